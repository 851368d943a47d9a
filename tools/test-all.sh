#!/usr/bin/env bash
# Builds the three builds (and the sanitizer trees of the tests that ask for
# them) and runs every test suite, natively and under wine, inside a private
# network namespace with only loopback up. Prints the time of each stage and
# ends with one "N passed, N failed" line over all suites.
#
# For work on one area: KOR_STAGES="build linux,test linux" runs only the
# stages named (comma-separated, names as printed), KOR_CTEST_ARGS="-R x"
# is passed to every ctest run. Several runs may go on at once: each takes
# a free display number and wine prefixes of its own.
set -u -o pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
export KOR_REQUIRE_VENDOR=1   # a test whose vendor file or peer tool is missing fails (tests/support/required.h)

# A 32-bit Windows program needs wine's 32-bit loader, a 32-bit Linux program:
# tried, not guessed. KOR_VM32=1 takes the guest even where it would run here.
can_run_32bit() { [ "${KOR_VM32:-}" != 1 ] && /usr/lib/wine/wine --version >/dev/null 2>&1; }

selected() { [ -z "${KOR_STAGES:-}" ] || [[ ",$KOR_STAGES," == *",$1,"* ]]; }

logdir=$root/build/logs
mkdir -p "$logdir"
: >"$logdir/run-start"   # the ctest logs newer than this are the run's
# The run's clock (test.sh starts it before the packages): the summary
# says when each stage ended, so that a run's road can be read from it.
export KOR_RUN_T0=${KOR_RUN_T0:-$(date +%s)}
run_clock() { echo $(( $(date +%s) - KOR_RUN_T0 )); }
# ended_at FILE: when FILE was last written, on the run's clock.
ended_at() { local t; t=$(stat -c %Y "$1" 2>/dev/null) && echo $((t - KOR_RUN_T0)) || echo '?'; }
if [ "${KOR_IN_NETNS:-}" != 1 ]; then
    # Where 32-bit programs cannot run, the guest32 suites run in a guest
    # (tools/vm32). Its image is made from the package sources, so outside
    # the namespace; made once and then reused. It is made in the background
    # beside the builds (a new one takes minutes), and the guest waits for
    # it only when it starts: LOGDIR/vm32-image.{dir,log,secs} and, last,
    # .rc (image.sh's exit code).
    # The USB stage runs in the same guest, on every machine.
    if { selected "test win32 (wine)" && ! can_run_32bit; } || selected "test usb (kernel)"; then
        rm -f "$logdir"/vm32-image.*
        ( t0=$SECONDS
          bash tools/vm32/image.sh >"$logdir/vm32-image.dir" 2>"$logdir/vm32-image.log"
          rc=$?
          echo $((SECONDS - t0)) >"$logdir/vm32-image.secs"
          echo "$rc" >"$logdir/vm32-image.rc.new" && mv "$logdir/vm32-image.rc.new" "$logdir/vm32-image.rc"
        ) </dev/null >/dev/null 2>&1 &
        export KOR_VM32_IMAGE_PENDING=$logdir/vm32-image
    fi
    exec unshare -n env KOR_IN_NETNS=1 bash "$0" "$@"
fi
ip link set lo up

# Free space where the trees are (MB): a disk that runs full fails stages in
# ways that look like faults of their own, so the summary names it.
disk_free_mb() { df -Pm "$root/build" 2>/dev/null | awk 'NR == 2 { print $4 }'; }
disk_at_start=$(disk_free_mb)

jobs=$(nproc)
# few_cores: below 4 cores the stages are placed otherwise (the win32 tree
# first, the USB stage after the win64 suites): there the one guest's run,
# not the win64 suites, is the longest road, and the USB stage's guest
# beside both the win64 and the Linux suites answered its board late.
few_cores=0; [ "$jobs" -lt 4 ] && few_cores=1
declare -a stage_names stage_secs stage_results stage_ends
passed=0; failed=0; status=0

stage() {   # stage NAME COMMAND... : runs and times one stage
    local name=$1; shift
    if [ -n "${KOR_STAGES:-}" ] && [[ ",$KOR_STAGES," != *",$name,"* ]]; then
        return 0
    fi
    local t0=$SECONDS
    echo "== $name"
    if "$@"; then stage_results+=(ok); else stage_results+=(FAILED); status=1; fi
    stage_names+=("$name"); stage_secs+=($((SECONDS - t0))); stage_ends+=("$(run_clock)")
}

# Stages beside the others (from 2 cores; KOR_OVERLAP=0 or 1 decides): a
# tree's suites run while the next tree builds, so that no core idles while
# a stage waits on its slowest suite. On 2 cores the stages one after
# another used 139 of the 204 CPU minutes a run of 1:42 had.
# The Linux tree's suites (no sanitizer; the load stage runs their
# timing-bound ones again beside a burner on every core) have a lane of
# their own, so that they do not wait for the win64 suites. The sanitizer
# trees' suites run one after the other in the lane of the win64 suites:
# two trees' suites at once beside the emulated guests starved the
# sanitizer trees' time-outs, and side by side after the win64 suites they
# ended no sooner (the tsan suites are bound by CPU). In the Linux tree's
# lane, beside the win64 suites, a fresh run showed no clear gain: what
# runs beside them takes longer, and the desktop program under wine, whose
# worker polls a named mutex every millisecond, costs more the longer a
# scenario lasts.
# Once the guests have ended, a sanitizer tree's suites need not wait for
# the suites before them in the lane: with a cold compiler cache the
# sanitizer trees are built last, the guests end before, and the suites
# waiting one for the other were the run's road to its end. The asan tree's
# suites also start once the last tree (tsan) is built, beside the fuzzers:
# the win64 suites' last minutes and the guests' last scenarios left half
# the processors idle (3.4 to 4.5 of 8 busy over two minutes on a new
# machine) while they waited, and after the fuzzers they were the road to
# the load stage. Each Linux tree's suites run in a network namespace of
# their own (own_netns), so that two trees' suites at once do not ask for
# the same addresses.
# bg_stage [--lane LANE] [--after-guests] [--or-after FILE] NAME COMMAND...
# queues one in LANE (default main; --after-guests: or once the guests have
# ended; --or-after: or once FILE is there), or runs it as a plain stage
# where nothing overlaps; join_stages waits for all queued, then prints each
# one's output and time in the order they were queued.
overlap=${KOR_OVERLAP:-}
[ -z "$overlap" ] && { [ "$jobs" -ge 2 ] && overlap=1 || overlap=0; }
declare -a bg_names=() bg_pids=()
declare -A bg_lane_last=()
bg_stage() {
    local lane=main after_guests= after_file=
    [ "$1" = --lane ] && { lane=$2; shift 2; }
    [ "$1" = --after-guests ] && { after_guests=1; shift; }
    [ "$1" = --or-after ] && { after_file=$2; shift 2; }
    local name=$1; shift
    selected "$name" || return 0
    if [ "$overlap" != 1 ]; then stage "$name" "$@"; return 0; fi
    local f=$logdir/bg-${#bg_names[@]} prev=
    [ -n "${bg_lane_last[$lane]:-}" ] && prev=$logdir/bg-${bg_lane_last[$lane]}.rc
    bg_lane_last[$lane]=${#bg_names[@]}
    rm -f "$f".*
    echo "== $name: queued beside the other stages; its output follows when it ends"
    ( set +e
      if [ -n "$prev" ]; then
          while [ ! -e "$prev" ] && ! { [ -n "$after_guests" ] && guests_ended; } &&
              ! { [ -n "$after_file" ] && [ -e "$after_file" ]; }; do sleep 1; done
      fi
      t0=$SECONDS; passed=0; failed=0
      "$@" >"$f.out" 2>&1; rc=$?
      echo "$passed $failed" >"$f.counts"; echo $((SECONDS - t0)) >"$f.secs"; echo "$rc" >"$f.rc" ) &
    bg_names+=("$name"); bg_pids+=($!)
}
guests_ended() {   # the 32-bit guests and the USB stage's guest, where started
    { [ -z "${guest_pid:-}" ] || [ -e "$logdir/stage-guest.rc" ]; } &&
        { [ -z "${usb_pid:-}" ] || [ -e "$logdir/stage-usb.rc" ]; }
}
join_stages() {
    local i f n
    for i in "${!bg_names[@]}"; do
        f=$logdir/bg-$i
        wait "${bg_pids[$i]}"
        echo "== ${bg_names[$i]}"
        cat "$f.out"
        read -r n _ <"$f.counts" 2>/dev/null && passed=$((passed + n))
        read -r _ n <"$f.counts" 2>/dev/null && failed=$((failed + n))
        stage_names+=("${bg_names[$i]}"); stage_secs+=("$(cat "$f.secs" 2>/dev/null || echo 0)"); stage_ends+=("$(ended_at "$f.rc")")
        if [ "$(cat "$f.rc" 2>/dev/null)" = 0 ]; then stage_results+=(ok); else stage_results+=(FAILED); status=1; fi
    done
    bg_names=(); bg_pids=(); bg_lane_last=()
}
# bg_wait NAME: waits for the queued stage NAME to end; its exit code.
bg_wait() {
    local i
    for i in "${!bg_names[@]}"; do
        [ "${bg_names[$i]}" = "$1" ] || continue
        while [ ! -e "$logdir/bg-$i.rc" ] && kill -0 "${bg_pids[$i]}" 2>/dev/null; do sleep 1; done
        [ "$(cat "$logdir/bg-$i.rc" 2>/dev/null)" = 0 ]
        return
    done
    return 1
}

# renice_tree NICE PID: PID and every process under it to NICE, each of
# their threads (a nice value is a thread's own; the processes and threads
# they start later inherit it).
renice_tree() {
    local nice=$1 pid=$2 child
    # shellcheck disable=SC2046
    renice -n "$nice" -p $(ls "/proc/$pid/task" 2>/dev/null || echo "$pid") >/dev/null 2>&1
    for child in $(ps -o pid= --ppid "$pid" 2>/dev/null); do renice_tree "$nice" "$child"; done
}

# packages_stage: test.sh has the packages the Linux trees do not need
# (wine, mingw-w64, the X server, the peer tools) installed in the
# background (tools/install-deps.sh --background, KOR_DEPS_PENDING) while
# the Linux tree builds; this waits for them. The stage's time is the
# installation's own.
packages_stage() {
    local pending=$KOR_DEPS_PENDING t0=$SECONDS pid
    pid=$(cat "$pending.pid" 2>/dev/null)
    while [ ! -e "$pending.rc" ] && [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; do sleep 1; done
    local rc secs
    rc=$(cat "$pending.rc" 2>/dev/null || echo "none")
    secs=$(cat "$pending.secs" 2>/dev/null || echo 0)
    echo "== packages: installed in ${secs}s beside the first builds (waited $((SECONDS - t0))s for them here)"
    stage_names+=("packages"); stage_secs+=("$secs"); stage_ends+=("$(ended_at "$pending.rc")")
    if [ "$rc" = 0 ]; then stage_results+=(ok); return 0; fi
    echo "packages: the installation ended with ${rc} (tools/install-deps.sh):"
    tail -n 30 "$pending.log" 2>/dev/null
    stage_results+=(FAILED); status=1
}

# The trees' configure steps are one process each (compiler checks, 10 to
# 30 s on a busy machine): all at once at the start, instead of each on the
# builds' road before its build. preconfigure PRESET [CMAKE-ARGS...] starts
# one; build then waits for it and configures again only when it failed or
# was started with other arguments.
declare -A preconf_args=() preconf_pid=()
preconfigure() {
    local preset=$1; shift
    preconf_args[$preset]="$*"
    rm -f "$logdir/configure-$preset".{log,rc}
    ( cmake --preset "$preset" "$@" >"$logdir/configure-$preset.log" 2>&1
      echo $? >"$logdir/configure-$preset.rc.new" && mv "$logdir/configure-$preset.rc.new" "$logdir/configure-$preset.rc"
    ) </dev/null &
    preconf_pid[$preset]=$!
}
# preconfigured PRESET CMAKE-ARGS...: 0 when build may skip configuring. A
# configure step that ended without its result (killed) is done again.
preconfigured() {
    local preset=$1 rc=$logdir/configure-$1.rc; shift
    [ -n "${preconf_args[$preset]+set}" ] && [ "${preconf_args[$preset]}" = "$*" ] || return 1
    while [ ! -e "$rc" ] && kill -0 "${preconf_pid[$preset]}" 2>/dev/null; do sleep 0.2; done
    [ -e "$rc" ] && [ "$(cat "$rc")" = 0 ]
}

build() {   # build PRESET [TARGET [CMAKE-ARGS...]]
    local preset=$1 target=${2:-all}
    shift $(( $# < 2 ? $# : 2 ))
    preconfigured "$preset" "$@" ||
        cmake --preset "$preset" "$@" >"$logdir/configure-$preset.log" 2>&1 ||
        { tail -n 40 "$logdir/configure-$preset.log"; return 1; }
    # The compilers yield to the suites, the guests and the guest's image
    # being made beside them: those wait on one another, a build does not.
    nice -n "${KOR_BUILD_NICE:-3}" cmake --build --preset "$preset" --target "$target" -j "$jobs" \
        >"$logdir/build-$preset.log" 2>&1 ||
        { grep -E -A5 'error|Error' "$logdir/build-$preset.log" | head -n 80; return 1; }
}

# run_ctest PRESET PARALLEL [RUNNER...]: RUNNER runs ctest elsewhere;
# CTEST_PART (-gui, -rest) picks the GUI scenarios or all other suites and
# names the log after them.
run_ctest() {
    local preset=$1 par=$2 log=$logdir/ctest-$1${CTEST_PART:-}.log filter=
    shift 2
    case ${CTEST_PART:-} in -gui) filter="-L gui" ;; -rest) filter="-LE gui" ;; -peer) filter="-L peer" ;; esac
    # shellcheck disable=SC2086
    "$@" ctest --preset "$preset" -j "$par" --no-tests="${CTEST_NO_TESTS:-ignore}" $filter ${CTEST_EXTRA:-} ${KOR_CTEST_ARGS:-} 2>&1 | tee "$log"
    local rc=${PIPESTATUS[0]}
    count_ctest "$log"
    return "$rc"
}

# A suite under wine that fails gets a second run: the GUI scenarios' checks
# of what the screen shows have been seen to outlast their waits on a loaded
# machine. A suite that fails twice fails the stage.
# Under wine the suites' own waits for another thread or process (not the
# bounds they check durations against) are as many times longer as their
# limits (wine_scale, below).
run_wine_ctest() { KOR_TEST_WAIT_SCALE=$wine_scale CTEST_EXTRA="--repeat until-pass:2" run_ctest "$@"; }

# reruns_passed: the suites of this run's ctest logs that failed and then
# passed on a run of their own (the wine suites get a second run), one
# "name (log)" a line: a failure that comes and goes shows in every run.
reruns_passed() {
    local log t
    for log in "$logdir"/ctest-*.log; do
        [ "$log" -nt "$logdir/run-start" ] || continue
        grep -oE 'Test +#[0-9]+: [^ ]+ \.+\*\*\*(Failed|Timeout|Exception)' "$log" |
            sed -E 's/^Test +#[0-9]+: ([^ ]+) .*/\1/' | sort -u |
            while read -r t; do
                grep -qF -- " - $t (" "$log" || echo "$t (${log##*/})"
            done
    done
}

count_ctest() {   # count_ctest LOG: adds a ctest run's counts to the totals
    local log=$1 line
    [ -f "$log" ] || return 0
    line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
    if [ -n "$line" ]; then
        local total nfail
        total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
        nfail=$(sed -E 's/.* ([0-9]+) tests failed.*/\1/' <<<"$line")
        passed=$((passed + total - nfail)); failed=$((failed + nfail))
    fi
}

# The peer tests (label peer: independent tools on the simulated FTDI boards)
# have a stage of their own; "test linux" runs the rest.
# own_netns COMMAND...: COMMAND in a network namespace of its own, loopback
# up. Each Linux tree's suites run so: the same suite of two trees asks for
# the same simulated network boards' addresses, and two trees' suites may
# run at once.
own_netns() { unshare -n bash -c 'ip link set lo up && exec "$@"' own_netns "$@"; }
test_linux() { CTEST_EXTRA="-LE peer" run_ctest linux "$jobs" own_netns; }
# A tree configured without libftdi1's headers has no peer tests: the stage
# fails then, as a referee that is missing does (unless KOR_CTEST_ARGS picks
# other suites).
test_peer() {
    local none=error
    [ -n "${KOR_CTEST_ARGS:-}" ] && none=ignore
    CTEST_PART=-peer CTEST_NO_TESTS=$none run_ctest linux "$jobs"
}

. tools/xvfb.sh
start_display() {
    [ -n "${DISPLAY:-}" ] && return 0
    start_xvfb 97 119 "$logdir/xvfb.log"
}

make_prefixes() {
    . tools/wine-prefix.sh
    export KOR_WINEPREFIX_WIN64=$wine_root/win64 KOR_WINEPREFIX_WIN32=$wine_root/win32
    WINEPREFIX=$KOR_WINEPREFIX_WIN64 wine_prefix_make /usr/lib/wine/wine64 || return 1
    if can_run_32bit; then
        WINEPREFIX=$KOR_WINEPREFIX_WIN32 WINEARCH=win32 wine_prefix_make /usr/lib/wine/wine || return 1
    fi
    # Keep one wineserver per prefix alive for the whole run.
    WINEPREFIX=$KOR_WINEPREFIX_WIN64 wineserver -p 2>/dev/null || true
}

run_win32() {   # where 32-bit programs run here: the whole win32 set
    if can_run_32bit; then
        run_wine_ctest win32 4
    else
        echo "win32: test programs built, not run; this machine cannot execute 32-bit programs" \
             "and no guest could be made (see the vm32 image stage)"
    fi
}

# vm32_image_wait: waits for the guest's image made in the background before
# the namespace (a new one takes minutes) and exports KOR_VM32_IMAGE; 1 when
# none was made.
vm32_image_wait() {
    local pending=${KOR_VM32_IMAGE_PENDING:-} limit=${KOR_VM32_IMAGE_WAIT:-3600} t0=$SECONDS
    [ -n "$pending" ] || return 1
    while [ ! -s "$pending.rc" ]; do
        if [ $((SECONDS - t0)) -ge "$limit" ]; then
            echo "vm32: the guest's image was not made within ${limit}s"
            return 1
        fi
        sleep 2
    done
    if [ "$(cat "$pending.rc")" != 0 ]; then
        tail -n 20 "$pending.log"
        return 1
    fi
    KOR_VM32_IMAGE=$(cat "$pending.dir")
    export KOR_VM32_IMAGE
}

# run_guest: where 32-bit programs cannot run, the suites labelled guest32
# (what only a 32-bit build can show; every other suite runs in the win64
# and Linux trees) run in the emulated guest: tools/vm32/guest-tests.sh
# writes each part's log, seconds and exit code into LOGDIR. The GUI
# scenarios, one at a time on a guest's display, are the longest road: on a
# machine with cores to spare (KOR_VM32_GUESTS, default 2 from 6 cores up)
# they are shared among that many guests, each with its own display and
# prefix, the longest first to the guest with the least to do (their guest
# seconds in cmake/TestCost.cmake; the first guest also runs the rest). A
# third guest on 8 cores made a fresh run longer: the machine is busy
# throughout, and each guest costs its boot, display and prefix (the run's
# processes took a quarter of an hour more CPU). The guests run at the
# suites' priority, above the builds': higher, they would starve the suites
# under wine beside them, whose limits allow for wine, not for that. Their
# start-up alone (the kernel, the display, wine's services and desktop:
# mostly one processor's work, 21 s on an idle machine, 170 to 230 s beside
# the builds and suites) runs above it, as the USB stage's guest does (where
# the run may raise a priority), until the guest's job starts.
guest_startup_priority() {   # guest_startup_priority K PID
    local k=$1 pid=$2
    while kill -0 "$pid" 2>/dev/null &&
        ! grep -q "the job's command starts" "$logdir/stage-guest-$k.out" 2>/dev/null; do
        sleep 1
    done
    renice_tree 0 "$pid"
}
run_guest() {
    rm -f "$logdir"/win32-rest.* "$logdir"/win32-gui* "$logdir"/ctest-win32-rest.log "$logdir"/ctest-win32-gui*.log \
        "$logdir"/gui-share-*.txt "$logdir"/stage-guest-*.out "$logdir"/guest-*.end
    if ! vm32_image_wait; then
        # Not a failure of the suites: this machine cannot make the image.
        echo "vm32: no guest image; the win32 suites will not run"
        return 0
    fi
    local nguest=${KOR_VM32_GUESTS:-1} k rc=0
    [ -z "${KOR_VM32_GUESTS:-}" ] && [ "$(nproc)" -ge 6 ] && nguest=2
    [ "$nguest" -ge 1 ] 2>/dev/null || nguest=1
    [ "$nguest" -gt 1 ] && gui_shares "$nguest"
    echo "win32: 32-bit programs do not run here; running the guest32 suites in $nguest guest(s) (tools/vm32)"
    # The guest starts its own display and wine prefixes; files the tests
    # read from outside the checkout are shared with it too.
    KOR_VM32_SHARES=$(sed -n 's/^KOR_VENDOR_DATA:PATH=//p' build/win32/CMakeCache.txt)
    export KOR_VM32_SHARES
    # Tests bound by round trips to the simulator take fewer rounds there
    # (tests/support/emulated.h); the GUI scenarios share a guest's one
    # display and prefix, one at a time. Their waits for what the program
    # brings about are ten times the native ones under the emulation, and
    # three times that again (KOR_TEST_WAIT_SCALE): beside another run the
    # guest's processors are starved as the wine suites' are (two runs at
    # once: a board's chain identified after more than 200 s).
    local -a pids=()
    for ((k = 0; k < nguest; k++)); do
        # The guests beside the first run GUI scenarios only, one at a time.
        local cpus=${KOR_VM32_CPUS:-}
        [ "$k" -gt 0 ] && [ -z "$cpus" ] && cpus=2
        ( renice -n -5 -p "$BASHPID" >/dev/null 2>&1
          KOR_VM32_CPUS=$cpus KOR_TEST_EMULATED=1 KOR_TEST_WAIT_SCALE=${KOR_VM32_WAIT_SCALE:-3} KOR_GUI_SERIAL=1 \
              bash tools/vm32/boot.sh --display \
              bash tools/vm32/guest-tests.sh "$logdir" "$k" >"$logdir/stage-guest-$k.out" 2>&1
          rc=$?; : >"$logdir/guest-$k.end"; exit $rc ) &
        pids+=($!)
        guest_startup_priority "$k" "$!" &
    done
    for ((k = 0; k < nguest; k++)); do
        wait "${pids[$k]}" || rc=1
        [ "$nguest" -gt 1 ] && echo "---- guest $k of $nguest"
        cat "$logdir/stage-guest-$k.out"
    done
    return $rc
}

# gui_shares N: LOGDIR/gui-share-K.txt for K < N, the guest32 GUI scenarios
# dealt out by their guest seconds (KOR_GUEST_GUI_COSTS in
# cmake/TestCost.cmake), the longest first to the least loaded share.
gui_shares() {
    local n=$1
    ctest --test-dir build/win32 -N -L guest32 -L gui 2>/dev/null | sed -n 's/^ *Test *#[0-9]*: //p' |
        awk -v n="$n" -v dir="$logdir" -v rest="${KOR_VM32_REST_SECONDS:-260}" '
            FNR == NR && /^set\(KOR_GUEST_GUI_COSTS/ { inguest = 1; next }
            FNR == NR && inguest && /^\)/ { inguest = 0; next }
            FNR == NR { if (inguest) for (i = 1; i <= NF; i++) if (split($i, kv, "=") == 2) cost[kv[1]] = kv[2]; next }
            { name[++m] = $1; c[m] = ($1 in cost) ? cost[$1] : 60 }
            END {
                for (k = 0; k < n; k++) { load[k] = (k == 0) ? rest : 0; printf "" >(dir "/gui-share-" k ".txt") }
                for (i = 1; i <= m; i++) for (j = i + 1; j <= m; j++)
                    if (c[j] > c[i]) { t = c[i]; c[i] = c[j]; c[j] = t; t = name[i]; name[i] = name[j]; name[j] = t }
                for (i = 1; i <= m; i++) {
                    best = 0
                    for (k = 1; k < n; k++) if (load[k] < load[best]) best = k
                    load[best] += c[i]
                    print name[i] >>(dir "/gui-share-" best ".txt")
                }
            }' cmake/TestCost.cmake -
}

# guest_stage NAME PART: the stage of one part of the guest's run, from what
# guest-tests.sh left in LOGDIR (PART gui: every guest's share; the stage
# lasts as long as the longest).
guest_stage() {
    local name=$1 part=$2 f secs=0 s res=ok
    local -a parts=("$part")
    if [ "$part" = gui ]; then
        parts=(gui-0)
        for f in "$logdir"/gui-share-*.txt; do
            [ -s "$f" ] || continue
            s=${f##*/gui-share-}; s=${s%.txt}
            [ "$s" = 0 ] || parts+=("gui-$s")
        done
    fi
    for f in "${parts[@]}"; do
        count_ctest "$logdir/ctest-win32-$f.log"
        s=$(cat "$logdir/win32-$f.secs" 2>/dev/null || echo 0)
        [[ "$s" =~ ^[0-9]+$ ]] || s=0
        [ "$s" -gt "$secs" ] && secs=$s
        [ "$(cat "$logdir/win32-$f.rc" 2>/dev/null)" = 0 ] || res=FAILED
    done
    # When it ended, on the host's clock (the guest's own runs apart): a
    # guest's end, for the rest less the first guest's GUI share after it.
    local end='?' e
    for f in "$logdir"/guest-*.end; do
        e=$(ended_at "$f")
        [[ "$e" =~ ^[0-9]+$ ]] && { [ "$end" = '?' ] || [ "$e" -gt "$end" ]; } && end=$e
    done
    if [ "$part" != gui ]; then
        end=$(ended_at "$logdir/guest-0.end")
        s=$(cat "$logdir/win32-gui-0.secs" 2>/dev/null || echo 0)
        [[ "$end" =~ ^[0-9]+$ ]] && [[ "$s" =~ ^[0-9]+$ ]] && end=$((end - s))
    fi
    stage_names+=("$name"); stage_secs+=("$secs"); stage_ends+=("$end")
    if [ "$vm32_image_result" != ok ]; then
        stage_results+=("not run")
    else
        stage_results+=("$res")
        [ "$res" = ok ] || status=1
    fi
}

# The load stage: the suites whose outcome hangs on timing (labels threads,
# processes and load: concurrency, other processes, time-outs) again in the
# Linux and sanitizer trees, several runs each (KOR_LOAD_REPEAT, 3), beside
# a CPU load on every core (stress-ng, else a busy loop of our own, each
# bounded by KOR_LOAD_SECONDS); every run must pass.
# It runs beside the guests' and the win64 suites' last work, once the Linux
# trees' suites and the fuzzers have ended (their suites and its own would
# have the same tree's addresses and scratch folders, and the fuzzers'
# load is not its own): its burners and suites at one low priority (nice
# 10), so that they
# share the cores among themselves as on a machine of their own and leave
# the guests (nice 0) what they ask for. Above the guests' priority the
# burners would starve them; after them the stage was the run's road to its
# end. At the lowest priority (19) another test run's compilers beside it
# starved its suites past their limits.
load_stage() {
    local reps=${KOR_LOAD_REPEAT:-3} limit=${KOR_LOAD_SECONDS:-1800} rc=0 preset i
    local -a loadpids=()
    if command -v stress-ng >/dev/null; then
        nice -n 10 stress-ng --cpu "$jobs" --timeout "${limit}s" --quiet &
        loadpids+=($!)
    else
        for i in $(seq "$jobs"); do
            nice -n 10 timeout "$limit" sh -c 'while :; do :; done' &
            loadpids+=($!)
        done
    fi
    # The three trees at once, each with half the cores' worth of suites:
    # more load on the suites than one tree at a time, and the burners'
    # CPU spent once for all three; each tree in a network namespace of its
    # own. The tsan tree's runs were the stage's longest (its three longest
    # suites take half a minute to a minute each there, three times over):
    # it has all the cores' worth (the stage 142 s against 166 s).
    local -a presets=() pids=()
    local par=$(( (jobs + 1) / 2 )) n
    for preset in linux linux-asan linux-tsan; do
        [ -f "build/$preset/CTestTestfile.cmake" ] || continue
        n=$par; [ "$preset" = linux-tsan ] && n=$jobs
        ( renice -n 10 -p "$BASHPID" >/dev/null
          CTEST_PART=-load CTEST_EXTRA="-L ^(threads|processes|load)\$ -LE peer --repeat until-fail:$reps" \
            run_ctest "$preset" "$n" own_netns \
            >"$logdir/load-$preset.out" 2>&1 ) &
        presets+=("$preset"); pids+=($!)
    done
    for i in "${!presets[@]}"; do
        wait "${pids[$i]}" || rc=1
        echo "---- ${presets[$i]}"
        cat "$logdir/load-${presets[$i]}.out"
        count_ctest "$logdir/ctest-${presets[$i]}-load.log"
    done
    kill "${loadpids[@]}" 2>/dev/null
    wait "${loadpids[@]}" 2>/dev/null
    return $rc
}

# Every area's fuzz script at once (each runs its targets side by side);
# their reports follow in a fixed order.
fuzz() {
    local f i=0 rc=0
    local -a scripts pids
    mapfile -t scripts < <(find "$root" -path "$root/build" -prune -o -name run-fuzz.sh -print | sort)
    [ "${#scripts[@]}" -gt 0 ] || { echo "no fuzz targets"; return 0; }
    mkdir -p "$logdir/fuzz"
    for f in "${scripts[@]}"; do
        bash "$f" "$root/build/fuzz" "${KOR_FUZZ_SECONDS:-30}" >"$logdir/fuzz/$i.out" 2>&1 &
        pids+=($!)
        i=$((i + 1))
    done
    for i in "${!scripts[@]}"; do
        wait "${pids[$i]}" || rc=1
        cat "$logdir/fuzz/$i.out"
    done
    return $rc
}

cleanup() {
    [ -n "${KOR_WINEPREFIX_WIN64:-}" ] && WINEPREFIX=$KOR_WINEPREFIX_WIN64 wineserver -k 2>/dev/null
    [ -n "${KOR_WINEPREFIX_WIN32:-}" ] && WINEPREFIX=$KOR_WINEPREFIX_WIN32 wineserver -k 2>/dev/null
    [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
    [ -n "${wine_root:-}" ] && rm -rf "$wine_root"
}
trap cleanup EXIT
wine_root=$(mktemp -d /tmp/kor-wine.XXXXXX)

# Where the guest32 suites run in the guest, they are the run's longest
# single road: korsim of the Linux tree (the guest runs the simulated boards
# from it) and the win32 tree are built first, the guest starts on them as
# soon as its image is there, and the other stages run beside it (the
# compilers at a lower priority).
windows_setup() {   # the in-guest choice and the Windows trees' configure steps: needs wine and mingw-w64
    in_guest=0
    if selected "test win32 (wine)" && ! can_run_32bit && [ -n "${KOR_VM32_IMAGE_PENDING:-}" ]; then in_guest=1; fi
    # The win32 tree is built everywhere. Where the guest runs its suites, only
    # the test programs labelled guest32 are built with it (the others run in the
    # win64 and Linux trees); the guest starts when they are there.
    # Under the guest's software emulation programs run several times slower.
    # Under wine the suites that start processes or talk to korsim take 4 to 40
    # times their native time (every process start, socket call and named
    # mutex is work of the wine server), some of them half their time limit on
    # a machine of their own: their limits (hang catchers) are five times the
    # native ones, so that a run beside others does not end them (two runs
    # and a third starting beside them: `brisel_e2edev_test` and
    # `tstold_sim_test`, 209 and 315 s alone, passed 900 s).
    wine_scale=${KOR_WINE_TIMEOUT_SCALE:-5}
    if can_run_32bit; then win32_scale=$wine_scale; win32_tests=; else win32_scale=${KOR_VM32_TIMEOUT_SCALE:-8}; win32_tests=guest32; fi
    win32_args=(-DKOR_BUILD_TESTS=ON -DKOR_TEST_TIMEOUT_SCALE=$win32_scale -DKOR_TESTS_LABEL=$win32_tests)
    win64_args=(-DKOR_TEST_TIMEOUT_SCALE=$wine_scale)
    { selected "build win64" || selected "build win64 mixagent"; } && preconfigure win64 "${win64_args[@]}"
    selected "build win32" && preconfigure win32 "${win32_args[@]}"
}
# The Linux trees' suites run again in the load stage, beside burners on
# every core and whatever else the machine runs: beside another test run two
# of them ran past their limits (hang catchers), starved, not hung. Their
# limits are twice the native ones.
linux_args=(-DKOR_TEST_TIMEOUT_SCALE=2)
build_win32() { build win32 all "${win32_args[@]}"; }
build_win64() { build win64 "${1:-all}" "${win64_args[@]}"; }
{ selected "build korsim" || selected "build linux"; } && preconfigure linux "${linux_args[@]}"
selected "build linux-asan" && preconfigure linux-asan "${linux_args[@]}"
selected "build linux-tsan" && preconfigure linux-tsan "${linux_args[@]}"
[ -z "${KOR_DEPS_PENDING:-}" ] && windows_setup
# korsim of the Linux tree first: the guest and the Windows trees' simulator
# tests run the simulated boards from it.
stage "build korsim"       build linux korsim "${linux_args[@]}"
# Where the other packages are still being installed, the Linux tree builds
# beside them (the cores would idle), then the Windows trees.
linux_early=0
if [ -n "${KOR_DEPS_PENDING:-}" ]; then
    # At the lowest priority until the packages are there (and the win64
    # tree is built, below): the installation and the guest's image (its
    # own packages, unpacked in a chroot) are the road to the guests, and
    # took a third longer beside compilers of the usual priority.
    if [ "$overlap" = 1 ] && selected "build linux"; then
        KOR_BUILD_NICE=19 bg_stage --lane linux "build linux" build linux all "${linux_args[@]}"
        linux_early=${bg_pids[-1]}
    else
        stage "build linux" build linux all "${linux_args[@]}"
    fi
    packages_stage
    windows_setup
fi
# linux_usual: the Linux tree's build started beside the packages back at the
# builds' usual priority (below, once the builds before it need the cores
# no more).
linux_usual() { [ "$linux_early" = 0 ] || renice_tree "${KOR_BUILD_NICE:-3}" "$linux_early"; }
# The win64 tree's suites under wine are the longest of the trees' and start
# as soon as it is built, beside the next build; each tree's suites so. The
# guests need the win32 tree; where their image is still being made (a new
# machine: it is there minutes after the packages) the win64 tree goes
# first, and the win32 tree is built while the image is finished. The Linux
# tree's build stays at the lowest priority until the win64 tree is built:
# nothing waits for the Linux tree before the guests start, while the win64
# suites, the road of a new machine's run beside the guests, wait for the
# win64 tree (built beside it at one priority, it took a seventh longer on a
# new machine: 455 s against 398 s).
# Below 4 cores the one guest's run is the road instead (its GUI scenarios
# one after another took 36 minutes on 2 cores): the win32 tree goes first,
# and the Linux tree's build stays at the lowest priority until the guest
# has started on it.
win64_first=0
if [ "$in_guest" = 1 ] && [ "$overlap" = 1 ] && [ "$few_cores" = 0 ] &&
    [ ! -s "${KOR_VM32_IMAGE_PENDING:-}.rc" ]; then
    win64_first=1
    stage "build win64"        build_win64
    linux_usual
    stage "display and wine"   eval 'start_display && make_prefixes'
    bg_stage "test win64 (wine)" run_wine_ctest win64 4
fi
[ "$few_cores" = 0 ] && linux_usual
guest_pid=
if [ "$in_guest" = 1 ]; then
    stage "build win32"    build_win32
    # The 64-bit half of the guest's 32/64-bit pair (voziri_mixbits_test).
    stage "build win64 mixagent" build_win64 mixagent
    echo "== test win32 (wine): the guest32 suites start in the guest; its output follows the other stages"
    rm -f "$logdir/stage-guest.rc"
    ( set +e; run_guest >"$logdir/stage-guest.out" 2>&1; echo $? >"$logdir/stage-guest.rc" ) &
    guest_pid=$!
fi
[ "$few_cores" = 1 ] && linux_usual
if [ "$win64_first" = 0 ]; then
    stage "build win64"        build_win64
    stage "display and wine"   eval 'start_display && make_prefixes'
    bg_stage "test win64 (wine)" run_wine_ctest win64 4
fi
if [ "$linux_early" != 0 ]; then
    echo "== build linux: waiting for the build started beside the packages"
    bg_wait "build linux"
elif [ -z "${KOR_DEPS_PENDING:-}" ]; then
    stage "build linux"    build linux all "${linux_args[@]}"
fi
# The USB boards through a real Linux USB stack: korsim's USB/IP export
# attached in the guest's kernel, judged by the kernel, lsusb and fxload.
# It runs in a guest of its own beside the other stages once the Linux tree
# (korsim, the test programs it runs over libusb) is built; a machine that
# cannot make the guest fails it.
# Above the other stages' priority (the guests' and the suites' 0, the
# builds' 3): a command packet on this road must reach the board and back
# within a real device's limit (half a second), through the emulated
# guest's kernel, the loopback and korsim; two runs side by side (load near
# 50 on 8 cores) starved it past that.
# Below 4 cores it waits for the win64 suites: beside them and the Linux
# suites on 2 cores a command packet came back late (`usb_e2e_test`, a
# second process's command failed to send), while after them it passed.
usb_pid=
if selected "test usb (kernel)"; then
    echo "== test usb (kernel): started in a guest of its own; its output follows the other stages"
    rm -f "$logdir"/stage-usb.*
    ( set +e
      [ "$few_cores" = 1 ] && bg_wait "test win64 (wine)"
      t0=$SECONDS
      renice -n -5 -p "$BASHPID" >/dev/null 2>&1
      if vm32_image_wait; then bash tools/vm32/usb-job.sh "$root/build/linux"
      else echo "usb: no guest image: the USB stage cannot run"; false; fi >"$logdir/stage-usb.out" 2>&1
      echo $? >"$logdir/stage-usb.rc"; echo $((SECONDS - t0)) >"$logdir/stage-usb.secs" ) &
    usb_pid=$!
fi
stage "test peer"          test_peer
bg_stage --lane linux "test linux" test_linux
[ "$in_guest" = 0 ] && stage "build win32" build_win32
rm -f "$logdir/builds-done"
stage "build linux-asan"   build linux-asan sanitized "${linux_args[@]}"
bg_stage --after-guests --or-after "$logdir/builds-done" "test linux-asan" run_ctest linux-asan "$jobs" own_netns
stage "build linux-tsan"   build linux-tsan sanitized "${linux_args[@]}"
bg_stage --after-guests "test linux-tsan" run_ctest linux-tsan "$jobs" own_netns
: >"$logdir/builds-done"
# The fuzzers (half a minute each, side by side) while the last suites run.
stage "fuzz"               fuzz
# The load stage makes its own load on every core, below the guests' and
# the win64 suites' priority (load_stage): beside their last work, once
# the Linux trees' suites have ended.
if [ -z "$guest_pid" ] && selected "test win32 (wine)"; then
    # Where 32-bit programs run here, the win32 suites follow the win64
    # suites (the GUI scenarios share the display and, some of them, run
    # one at a time), and the load stage follows them.
    join_stages
    stage "test win32 (wine)" run_win32
else
    for n in "test linux" "test linux-asan" "test linux-tsan"; do bg_wait "$n"; done
fi
stage "load"               load_stage
join_stages
[ -n "$usb_pid" ] && wait "$usb_pid"
[ -n "$guest_pid" ] && wait "$guest_pid"
if [ -n "${KOR_VM32_IMAGE_PENDING:-}" ]; then   # made in the background
    vm32_image_result="not made"
    [ "$(cat "$logdir/vm32-image.rc" 2>/dev/null)" = 0 ] && vm32_image_result=ok
    stage_names+=("vm32 image"); stage_secs+=("$(cat "$logdir/vm32-image.secs" 2>/dev/null || echo 0)")
    stage_ends+=("$(ended_at "$logdir/vm32-image.rc")")
    stage_results+=("$vm32_image_result")
fi
if [ -n "$usb_pid" ]; then
    echo "== test usb (kernel)"
    cat "$logdir/stage-usb.out"
    stage_names+=("test usb (kernel)"); stage_secs+=("$(cat "$logdir/stage-usb.secs" 2>/dev/null || echo 0)")
    stage_ends+=("$(ended_at "$logdir/stage-usb.rc")")
    if [ "$(cat "$logdir/stage-usb.rc" 2>/dev/null)" = 0 ]; then stage_results+=(ok); else stage_results+=(FAILED); status=1; fi
fi
if [ -n "$guest_pid" ]; then
    echo "== test win32 (wine) and test win32 GUI (wine), in the guest"
    cat "$logdir/stage-guest.out"
    guest_stage "test win32 (wine)" rest
    guest_stage "test win32 GUI (wine)" gui
    # A guest that did not end its command (boot.sh's exit code) fails the
    # run even where both parts had passed.
    if [ "$vm32_image_result" = ok ] && [ "$(cat "$logdir/stage-guest.rc" 2>/dev/null)" != 0 ]; then
        status=1
    fi
fi

# What each stage may take on a 2-core machine (seconds, ccache cold; a
# stage run beside others takes longer than these); the whole run, from
# test.sh's start with the packages and the guest's image, must stay within
# 75 minutes there. A stage over its budget is named at the end; that alone
# does not fail the run.
declare -A budget=(
    ["packages"]=300 ["vm32 image"]=600 ["build korsim"]=120 ["build linux"]=420 ["build win64"]=420 ["build win32"]=420 ["build win64 mixagent"]=120
    ["build linux-asan"]=360 ["build linux-tsan"]=300 ["display and wine"]=60
    ["test linux"]=300 ["test peer"]=60 ["test usb (kernel)"]=600 ["test linux-asan"]=360 ["test linux-tsan"]=540
    ["test win64 (wine)"]=720 ["test win32 (wine)"]=720 ["test win32 GUI (wine)"]=600
    ["load"]=600 ["fuzz"]=180
)
total_budget=4500
over=()
echo
echo "Stage times (budget on 2 cores; when the stage ended, from the run's start):"
for i in "${!stage_names[@]}"; do
    b=${budget[${stage_names[$i]}]:-}
    # A stage's time file left empty (a full disk) reads as unknown.
    s=${stage_secs[$i]}; [[ "$s" =~ ^[0-9]+$ ]] || s='?'
    printf '  %-22s %6ss  %-7s %-8s ended at %ss\n' "${stage_names[$i]}" "$s" "${b:+(${b}s)}" "${stage_results[$i]}" "${stage_ends[$i]:-?}"
    if [ -n "$b" ] && [ "$s" != '?' ] && [ "$s" -gt "$b" ]; then over+=("${stage_names[$i]}"); fi
done
run_secs=$(run_clock)
printf '  %-22s %6ss  (%ss)  from test.sh'"'"'s start; the stages alone: %ss\n' "total" "$run_secs" "$total_budget" "$SECONDS"
[ "$run_secs" -gt "$total_budget" ] && over+=("total")
# CPU of every process the run started (user and system), as the shell counts it.
times >"$logdir/times.txt"   # a builtin in this shell, not in a pipe's subshell
cpu=$(tail -n 1 "$logdir/times.txt")
echo "  CPU of the run's processes (user, system): $cpu on $jobs cores"
disk_at_end=$(disk_free_mb)
echo "  disk where the trees are: ${disk_at_start:-?} MB free at the start, ${disk_at_end:-?} MB at the end"
if [[ "$disk_at_end" =~ ^[0-9]+$ ]] && [ "$disk_at_end" -lt 1024 ]; then
    echo "  the disk is nearly full: failures above may be for want of space, not faults"
fi
# A wine process killed after its socket wait ended but before it took the
# outcome leaves that wait in the wine server, which then looks at the
# socket on every turn for as long as it runs (tests/support/simwine.sh).
kept=$(ss -tanp 2>/dev/null | grep -c 'users:(("wineserver[^)]*))')
if [ "$kept" -gt 0 ]; then
    echo "  the run's wine server kept $kept sockets of ended processes: a suite that kills processes under wine wants OWN_WINE_SERVER (tests/support/CMakeLists.txt)"
fi
if [ "${#over[@]}" -gt 0 ]; then
    echo "  over budget: $(IFS=,; echo "${over[*]}" | sed 's/,/, /g') (machine: $jobs cores, load $(cut -d' ' -f1-3 /proc/loadavg))"
fi
reruns=$(reruns_passed)
if [ -n "$reruns" ]; then
    echo "  passed only on a second run (a failure that comes and goes):"
    sed 's/^/    /' <<<"$reruns"
fi
echo
echo "$passed passed, $failed failed"
exit $status
