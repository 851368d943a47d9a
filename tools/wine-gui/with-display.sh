#!/usr/bin/env bash
# with-display.sh BUILD PROGRAM [ARGS...]
# Runs a Windows program of BUILD under wine (tools/wine-run) on the display
# in DISPLAY, or on a private Xvfb started for it when there is none (wine
# creates no top-level window without a display). Exit code: the program's.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/tools/xvfb.sh"
private_display 120 160 "${KOR_TEST_TMP:-${TMPDIR:-/tmp}}" || exit 1
# The prefix's system processes (services, device host) outlive the program
# when the run keeps its wineserver: started here, by the program's first
# wine process, they would hold this test's output open and the test would
# never end. Started (or found running) first, with no output to hold.
# Scenarios run one at a time (KOR_GUI_SERIAL=1) run in the emulated guest,
# whose job started the prefix's processes so before its first command
# (tools/vm32/guest-job.sh, tools/wine-desktop.sh): there the wineboot that
# would find them running costs ten seconds of emulated time a scenario.
if [ "${KOR_GUI_SERIAL:-}" != 1 ]; then
    "$root/tools/wine-run" "$1" wineboot </dev/null >/dev/null 2>&1
fi
# On the private display the prefix is this test's own: its desktop is made
# and held before the program starts (wgdesktop.cpp, beside the program),
# so that the program never asks for it while it is still coming up. Each
# start that could not make a window is followed by another, up to a
# generous limit; after that the program runs anyway and fails on its own.
# The holder ends with the prefix's server (private_display_end).
if [ -n "${xvfb_pid:-}" ]; then
    probe=$(dirname "$2")/wgdesktop.exe
    if [ -f "$probe" ]; then
        ready=$(mktemp -u "${KOR_TEST_TMP:-${TMPDIR:-/tmp}}/kor-desktop.XXXXXX")
        limit=$((120 * ${KOR_TEST_WAIT_SCALE:-1}))
        (
            start=$SECONDS
            while [ $((SECONDS - start)) -lt "$limit" ]; do
                "$root/tools/wine-run" "$1" "$probe" "Z:${ready//\//\\}"
                [ -e "$ready" ] && exit 0
            done
            exit 1
        ) </dev/null >/dev/null 2>&1 &
        holder=$!
        while [ ! -e "$ready" ] && kill -0 "$holder" 2>/dev/null; do sleep 0.1; done
        [ -e "$ready" ] || echo "with-display: wine's desktop could not be used within $limit s" >&2
    else
        echo "with-display: $probe missing: wine's desktop not made before the program" >&2
    fi
fi
"$root/tools/wine-run" "$@"
rc=$?
if [ -n "${holder:-}" ]; then
    # No new start once the server is gone; the holder's program ends with it.
    kill "$holder" 2>/dev/null
    wait "$holder" 2>/dev/null
    rm -f "$ready"
fi
private_display_end
exit $rc
