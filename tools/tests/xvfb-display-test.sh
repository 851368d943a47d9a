#!/bin/sh
# Display numbers of runs side by side (tools/xvfb.sh): wrappers of several
# runs that start at once each get a number and an X server of their own,
# which lives until its own wrapper ends it; a lock left by a killed server
# does not hold its number.
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../xvfb.sh"
tmp=$(mktemp -d "${TMPDIR:-/tmp}/xvfb-test.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
fail=0
check() { if eval "$1"; then echo "ok   $2"; else echo "FAIL $2"; fail=1; fi; }
# A free range far from the runs' own (93..119, 120..160, 200..239).
first=300 last=330

# Four wrappers of four runs at once: each writes its number, then holds its
# server until told to end.
for i in 1 2 3 4; do
    (
        DISPLAY=
        private_display $first $last "$tmp/run$i" || exit 1
        echo "${DISPLAY#:} $xvfb_pid" >"$tmp/got$i"
        i_=0
        while [ ! -e "$tmp/end" ] && [ $i_ -lt 600 ]; do sleep 0.1; i_=$((i_ + 1)); done
        private_display_end
    ) &
done
i_=0
while [ "$(cat "$tmp"/got* 2>/dev/null | wc -l)" -lt 4 ] && [ $i_ -lt 600 ]; do sleep 0.1; i_=$((i_ + 1)); done
check '[ "$(cat "$tmp"/got* | wc -l)" -eq 4 ]' "four wrappers got a display"
check '[ "$(cut -d" " -f1 "$tmp"/got* | sort -u | wc -l)" -eq 4 ]' "four different numbers"
for f in "$tmp"/got*; do
    n=$(cut -d" " -f1 "$f") pid=$(cut -d" " -f2 "$f")
    check 'kill -0 "$pid" 2>/dev/null && [ -e /tmp/.X11-unix/X$n ]' "the server on :$n is its wrapper's and alive"
done
touch "$tmp/end"
wait

# A lock naming a process that is gone: the number is free again.
n=$last
sh -c 'exit 0' & dead=$!
wait $dead
printf '%10d\n' "$dead" >/tmp/.X$n-lock
check '! display_taken $n' "a dead server's lock does not hold :$n"
rm -f /tmp/.X$n-lock
exit $fail
