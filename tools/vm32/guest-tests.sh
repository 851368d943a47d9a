#!/usr/bin/env bash
# guest-tests.sh LOGDIR [SHARE]: run by the test driver in a 32-bit guest
# (through boot.sh --display) from the checkout's root. Runs the win32
# suites labelled guest32, those that only a 32-bit build can show: first
# all but the GUI scenarios, side by side, then the GUI scenarios one at a
# time (side by side on one display their pixel and timing checks failed now
# and then under the emulation). Every other suite runs in the win64 and
# Linux trees.
#
# Where the driver boots several guests, each runs one SHARE of the GUI
# scenarios (the names in LOGDIR/gui-share-SHARE.txt, one a line) on its own
# display; share 0 also runs the other suites. Without SHARE (or without its
# file) the guest runs them all.
#
# Each part's ctest output goes to LOGDIR/ctest-win32-PART.log, its seconds
# to LOGDIR/win32-PART.secs and its exit code to LOGDIR/win32-PART.rc (PART:
# rest, gui-SHARE); the exit code is 0 only when every part passed.
#
# A suite that fails gets a second run, as under wine on the host; a GUI
# scenario up to three runs: the newer self-test page's switch indicators on
# Miravo3 have been seen here not to follow the board within the scenario's
# wait (never natively or under wine64).
set -u -o pipefail
logdir=$1 share=${2:-0}
rc=0
part() {   # part NAME PARALLEL CTEST-ARGS...
    local name=$1 par=$2 t0=$SECONDS
    shift 2
    echo "== guest: win32 $name"
    # shellcheck disable=SC2086
    ctest --preset win32 -j "$par" --no-tests=ignore -L guest32 "$@" ${KOR_CTEST_ARGS:-} 2>&1 |
        tee "$logdir/ctest-win32-$name.log"
    local rcpart=${PIPESTATUS[0]}
    [ "$rcpart" = 0 ] || rc=1
    echo $((SECONDS - t0)) >"$logdir/win32-$name.secs"
    echo "$rcpart" >"$logdir/win32-$name.rc"
}
gui=()
if [ -f "$logdir/gui-share-$share.txt" ]; then
    mapfile -t names <"$logdir/gui-share-$share.txt"
    [ "${#names[@]}" -gt 0 ] && gui=(-R "^($(IFS='|'; echo "${names[*]}"))\$")
    # Another guest runs ctest in the same tree at the same time: this one
    # keeps its run records (last log, costs, failures) to itself.
    if [ "$share" != 0 ]; then
        mkdir -p build/win32/Testing
        mount -t tmpfs kortesting build/win32/Testing || rc=1
    fi
fi
[ "$share" = 0 ] && part rest 4 -LE gui --repeat until-pass:2
if [ "${#gui[@]}" -gt 0 ] || [ ! -f "$logdir/gui-share-$share.txt" ]; then
    part "gui-$share" 1 -L gui "${gui[@]}" --repeat until-pass:3
fi
exit $rc
