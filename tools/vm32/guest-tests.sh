#!/usr/bin/env bash
# guest-tests.sh LOGDIR: run by the test driver in the 32-bit guest (through
# boot.sh --display) from the checkout's root. Runs the win32 suites labelled
# guest32, those that only a 32-bit build can show: first all but the GUI
# scenarios, side by side, then the GUI scenarios one at a time (side by
# side their pixel and timing checks failed now and then under the
# emulation). Every other suite runs in the win64 and Linux trees.
#
# Each part's ctest output goes to LOGDIR/ctest-win32-PART.log, its seconds
# to LOGDIR/win32-PART.secs and its exit code to LOGDIR/win32-PART.rc (PART:
# rest, gui); the exit code is 0 only when both parts passed.
#
# A suite that fails gets a second run, as under wine on the host; a GUI
# scenario up to three runs: the newer self-test page's switch indicators on
# Miravo3 have been seen here not to follow the board within the scenario's
# wait (never natively or under wine64).
set -u -o pipefail
logdir=$1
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
part rest 4 -LE gui --repeat until-pass:2
part gui 1 -L gui --repeat until-pass:3
exit $rc
