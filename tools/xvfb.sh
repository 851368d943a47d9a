# xvfb.sh - sourced by the wrappers that run windows under wine (POSIX sh).
#
# private_display FIRST LAST PREFIX-ROOT: when DISPLAY is empty, starts Xvfb on
# the first free display number of FIRST..LAST (each wrapper its own range;
# start_xvfb below), exports DISPLAY and sets xvfb_pid. The wine programs then run in prefixes of
# their own below PREFIX-ROOT, one per display number: wine's desktop process,
# shared by every program of a prefix, keeps the display of the program that
# started it, so a shared prefix would put these windows on another display,
# or on none. Does nothing when a display is there.
# display_taken N: an X server holds display N: its lock names a live
# process (or is still being written), or its socket is there without a
# lock. The lock of a server that was killed holds nothing: the X server
# started on that number removes it, as a run killed with its displays
# would otherwise take numbers away for good.
display_taken() {
    if [ -e "/tmp/.X$1-lock" ]; then
        _pid=$(tr -d ' \n' <"/tmp/.X$1-lock" 2>/dev/null)
        [ -z "$_pid" ] || [ -d "/proc/$_pid" ]
        return
    fi
    [ -e "/tmp/.X11-unix/X$1" ]
}

# start_xvfb FIRST LAST LOG: starts Xvfb on the first free display number of
# FIRST..LAST, exports DISPLAY and sets xvfb_pid; 1 when none is free.
# Every run on this machine takes its numbers one at a time (a lock of the
# machine's, not of the run's: two runs side by side would otherwise start
# two servers on one number, and the run whose server lost would draw on
# the other's until that one ended). A server that did not come up (an X
# server outside our runs took the number meanwhile) moves on to the next.
# A server still starting is waited for up to five minutes (it ends at once
# when it cannot have the number): wine's desktop started before the server
# is up has no display for as long as its wine server runs, and every window
# of that prefix fails then (the ten seconds this once waited are short for
# an emulated guest beside a busy host). The machine's lock is let go as soon
# as the server's own lock names it: the other runs see the number taken
# from then on, and need not wait for this server's start.
start_xvfb() {
    xvfb_pid=
    exec 8>>/tmp/.kor-display.lock
    flock 8
    for _n in $(seq "$1" "$2"); do
        if display_taken "$_n"; then continue; fi
        Xvfb :$_n -screen 0 1280x1024x24 -nolisten tcp >"$3" 2>&1 8>&- &
        xvfb_pid=$!
        _i=0
        _held=1
        while [ ! -e /tmp/.X11-unix/X$_n ] && [ $_i -lt 3000 ] && kill -0 "$xvfb_pid" 2>/dev/null; do
            if [ $_held = 1 ] && [ "$(tr -d ' \n' 2>/dev/null <"/tmp/.X$_n-lock")" = "$xvfb_pid" ]; then
                flock -u 8
                _held=0
            fi
            sleep 0.1; _i=$((_i + 1))
        done
        if [ -e /tmp/.X11-unix/X$_n ] && kill -0 "$xvfb_pid" 2>/dev/null; then
            exec 8>&-
            DISPLAY=:$_n
            export DISPLAY
            return 0
        fi
        kill "$xvfb_pid" 2>/dev/null
        wait "$xvfb_pid" 2>/dev/null
        xvfb_pid=
        [ $_held = 1 ] || flock 8
    done
    exec 8>&-
    echo "no free display number in $1..$2" >&2
    return 1
}

private_display() {
    xvfb_pid=
    [ -n "${DISPLAY:-}" ] && return 0
    mkdir -p "$3"
    start_xvfb "$1" "$2" /dev/null || return 1
    private_prefix "$3/wine-x${DISPLAY#:}"
    return 0
}

# private_display_end: ends the wine servers of the private prefixes and the
# Xvfb that private_display started.
private_display_end() {
    if [ -n "${xvfb_pid:-}" ]; then
        # Ended before the number is free again: the next wrapper on this
        # number takes the same prefix.
        private_prefix_end
        kill "$xvfb_pid" 2>/dev/null
        wait "$xvfb_pid" 2>/dev/null
        xvfb_pid=
    fi
}

# private_prefix STEM: the wine programs started from here on run in
# prefixes of their own, STEM-win64 and STEM-win32, with a wine server of
# their own; a new one starts as a copy of the run's prefix of its build,
# where the run has one (tools/wine-run). private_prefix_end ends their
# servers.
private_prefix() {
    KOR_WINEPREFIX_TEMPLATE_WIN64=${KOR_WINEPREFIX_WIN64:-} KOR_WINEPREFIX_TEMPLATE_WIN32=${KOR_WINEPREFIX_WIN32:-}
    KOR_WINEPREFIX_WIN64=$1-win64 KOR_WINEPREFIX_WIN32=$1-win32
    export KOR_WINEPREFIX_WIN64 KOR_WINEPREFIX_WIN32 KOR_WINEPREFIX_TEMPLATE_WIN64 KOR_WINEPREFIX_TEMPLATE_WIN32
}

private_prefix_end() {
    for _pfx in "$KOR_WINEPREFIX_WIN64" "$KOR_WINEPREFIX_WIN32"; do
        [ -d "$_pfx" ] && WINEPREFIX=$_pfx wineserver -k 2>/dev/null && WINEPREFIX=$_pfx timeout 60 wineserver -w 2>/dev/null
    done
}
