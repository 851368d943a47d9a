# fuzz-lib.sh: sourced by the run-fuzz.sh scripts. Compiles a fuzz build's
# shared objects and runs its libFuzzer targets side by side (each target
# keeps its own time limit; the stage's wall time is the longest target's,
# not their sum).
#
#   fuzz_objects OUTDIR SRC...   compiles every SRC (flags from the caller's
#                                "flags" array, fuzzer-no-link) into OUTDIR,
#                                at most one job per core; fills "objs"
#   fuzz_targets OUTDIR SECS TARGET...
#                                links OUTDIR/TARGET from $here/TARGET.cpp and
#                                "objs", runs each for SECS seconds on its
#                                corpus (OUTDIR/corpus/TARGET, new inputs, and
#                                $here/corpus/TARGET, read only); prints each
#                                target's report in the order given; nonzero
#                                when a link fails or a target finds a crash,
#                                leak or hang (artifacts in OUTDIR)

fuzz_jobs() { nproc 2>/dev/null || echo 2; }

# fuzz_name SRC: the object name of a source (its folder keeps names unique).
fuzz_name() { echo "$(basename "$(dirname "$1")")-$(basename "$1" .cpp).o"; }

fuzz_objects() {
    local out=$1 src pid status=0 max
    shift
    max=$(fuzz_jobs)
    local -a pids=()
    objs=()
    for src in "$@"; do
        objs+=("$out/$(fuzz_name "$src")")
        "$cxx" "${flags[@]/-fsanitize=fuzzer,/-fsanitize=fuzzer-no-link,}" -c "$src" -o "$out/$(fuzz_name "$src")" &
        pids+=($!)
        if [ "${#pids[@]}" -ge "$max" ]; then
            wait "${pids[0]}" || status=1
            pids=("${pids[@]:1}")
        fi
    done
    for pid in "${pids[@]}"; do wait "$pid" || status=1; done
    return $status
}

fuzz_targets() {
    local out=$1 secs=$2 t status=0 tmp
    shift 2
    local -a pids=()
    # Scratch files in memory: harnesses that rewrite a file per input
    # wait on the disk when several of them run at once.
    tmp=$(mktemp -d /dev/shm/kor-fuzz.XXXXXX 2>/dev/null) || tmp=$(mktemp -d "$out/tmp.XXXXXX")
    for t in "$@"; do
        (
            "$cxx" "${flags[@]}" "$here/$t.cpp" "${objs[@]}" -o "$out/$t" >"$out/$t.log" 2>&1 || exit 1
            mkdir -p "$out/corpus/$t"
            cd "$out" && TMPDIR="$tmp" "./$t" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 \
                -max_len=4096 -artifact_prefix="$out/$t-" -print_final_stats=1 \
                "$out/corpus/$t" "$here/corpus/$t" >"$out/$t.log" 2>&1
        ) &
        pids+=($!)
    done
    local i=0
    for t in "$@"; do
        echo "run-fuzz: $t for ${secs}s"
        if ! wait "${pids[$i]}"; then
            echo "run-fuzz: $t FAILED (see $out/$t.log)" >&2
            tail -n 40 "$out/$t.log" >&2
            status=1
        else
            grep -E "^stat::number_of_executed_units|^stat::new_units_added" "$out/$t.log" | sed "s/^/run-fuzz: $t /" || true
        fi
        i=$((i + 1))
    done
    rm -rf "$tmp"
    return $status
}
