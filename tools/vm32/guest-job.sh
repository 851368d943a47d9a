#!/usr/bin/env bash
# guest-job.sh: run by the 32-bit guest's init (see image.sh) with the job
# folder boot.sh shares at /kor/job: runs the job's command in its folder,
# with the job's KOR_*/YORL_* variables, and exits with its exit code.
set -u
job=/kor/job
export HOME=/root TMPDIR=/tmp LANG=C.UTF-8
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
# shellcheck disable=SC1091
. "$job/env"
cd "$(cat "$job/cwd")" || exit 125
if [ -f "$job/shares" ]; then
    while read -r tag dir; do
        mkdir -p "$dir"
        mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144,cache=loose,ro "$tag" "$dir" ||
            echo "vm32 guest: $dir is not shared" >&2
    done <"$job/shares"
fi

xvfb_pid=
if [ "$(cat "$job/display")" = 1 ]; then
    echo "vm32 guest: starting Xvfb and the wine prefixes ($(cut -d' ' -f1 /proc/uptime) s after the boot)"
    # Up before any wine program: the prefix's desktop keeps the display
    # it started with, none if the server was not up yet.
    . "$(cat "$job/tree")/tools/xvfb.sh"
    if ! start_xvfb 0 0 /tmp/xvfb.log; then
        echo "vm32 guest: Xvfb did not come up:"
        cat /tmp/xvfb.log
        exit 125
    fi
    . "$(cat "$job/tree")/tools/wine-prefix.sh"
    # The prefixes the image was made with (tools/vm32/prefix-job.sh), where
    # this tree's wine-prefix.sh made them: used in place, the disk being a
    # snapshot of the image. Otherwise they are made here, as below.
    made=/opt/kor-wine/$(sha256sum "$(cat "$job/tree")/tools/wine-prefix.sh" | cut -c1-16)
    if [ -f "$made/win32/system.reg" ] && [ -f "$made/win64/system.reg" ]; then
        export KOR_WINEPREFIX_WIN32=$made/win32 KOR_WINEPREFIX_WIN64=$made/win64
    else
        export KOR_WINEPREFIX_WIN32=/tmp/wine/win32 KOR_WINEPREFIX_WIN64=/tmp/wine/win64
        mkdir -p /tmp/wine
    fi
    # The 64-bit prefix (with its 32-bit half: the 32/64-bit pair of
    # voziri_mixbits_test runs in it) is begun beside the 32-bit one where
    # the job runs the win32 suites (guest-tests.sh without a share, or
    # share 0): each prefix is minutes of emulated work, mostly on one
    # processor, and the test would wait that long for it. It is made as
    # tools/wine-run makes a prefix (under its lock, moved in whole), so the
    # first program that needs it waits for it to be ready; its wine
    # services write nowhere (a made prefix only starts them so). A share of
    # GUI scenarios alone needs none.
    eval "set -- $(cat "$job/cmd")"
    case "${2:-}" in
        */guest-tests.sh)
            if [ "${4:-0}" = 0 ]; then
                bash "$(cat "$job/tree")/tools/wine-run" win64 cmd /c exit >/dev/null 2>&1 </dev/null &
            fi ;;
    esac
    # Made before the command: the services wine starts in a new prefix
    # inherit the output of the program that started them.
    if [ ! -f "$KOR_WINEPREFIX_WIN32/system.reg" ]; then
        WINEPREFIX=$KOR_WINEPREFIX_WIN32 WINEARCH=win32 wine_prefix_make /usr/lib/wine/wine
    fi
    # One wine server for the whole job, and its desktop. Wine's first
    # window of a prefix starts the desktop process and waits a while for
    # it; one that was not up in time (the guest starved by a busy host)
    # leaves the desktop without a display for as long as the server runs,
    # and every GUI scenario of the job failed so. The build's GUI driver
    # tries a window; with none, the server and its desktop start again.
    # Its output goes to a file, shown when it failed: on the guest's
    # terminal wine's console would wrap every character in cursor moves (a
    # pipe would stay open as long as a wine service it started lives).
    probe=$(cat "$job/tree")/build/win32/bin/orrindrv.exe
    for try in 1 2 3; do
        WINEPREFIX=$KOR_WINEPREFIX_WIN32 wineserver -p 2>/dev/null
        bash "$(cat "$job/tree")/tools/wine-desktop.sh" win32
        [ -f "$probe" ] || break
        bash "$(cat "$job/tree")/tools/wine-run" win32 "$probe" desktop </dev/null >/tmp/probe.log 2>&1 && break
        cat /tmp/probe.log
        echo "vm32 guest: wine's desktop has no display (try $try); its wine server starts again"
        WINEPREFIX=$KOR_WINEPREFIX_WIN32 wineserver -k 2>/dev/null
        WINEPREFIX=$KOR_WINEPREFIX_WIN32 wineserver -w 2>/dev/null
    done
fi

echo "vm32 guest: the job's command starts ($(cut -d' ' -f1 /proc/uptime) s after the boot)"
# Through a pipe: the guest's serial line is a terminal, and programs (ctest)
# would colour their output for it.
eval "$(cat "$job/cmd")" 2>&1 | cat
rc=${PIPESTATUS[0]}

if [ -n "$xvfb_pid" ]; then
    WINEPREFIX=$KOR_WINEPREFIX_WIN32 wineserver -k 2>/dev/null
    [ -d "$KOR_WINEPREFIX_WIN64" ] && WINEPREFIX=$KOR_WINEPREFIX_WIN64 wineserver -k 2>/dev/null
    kill "$xvfb_pid" 2>/dev/null
fi
exit $rc
