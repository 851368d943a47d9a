#!/usr/bin/env bash
# run-fuzz.sh OUTDIR [SECONDS]
# Builds korsim's wire and control-channel libFuzzer targets with clang++ into
# OUTDIR/sim and runs each for SECONDS, at most 12 (the simulator's share of
# the fuzz stage), on its seed corpus (corpus/<target>/, read only; new
# inputs go to OUTDIR/sim/corpus/<target>/). Exits nonzero when a build fails
# or a target finds a crash, leak or hang (artifacts in OUTDIR/sim).
set -euo pipefail

if [ $# -lt 1 ]; then
    echo "usage: $0 OUTDIR [SECONDS]" >&2
    exit 2
fi
secs=${2:-12}
[ "$secs" -gt 12 ] && secs=12
here=$(cd "$(dirname "$0")" && pwd)
sim=$(cd "$here/.." && pwd)
cxx=${CXX_FUZZ:-clang++}
# shellcheck source=../../tools/fuzz-lib.sh
. "$sim/../tools/fuzz-lib.sh"

if ! command -v "$cxx" >/dev/null 2>&1; then
    echo "run-fuzz: $cxx not found" >&2
    exit 2
fi

mkdir -p "$1/sim"
out=$(cd "$1/sim" && pwd)
targets=(fuzz_sim_wire fuzz_sim_control)
flags=(-std=c++17 -g -O1 -pthread -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -fno-omit-frame-pointer -I"$sim" -I"$here")

# The simulator once (without its main), then one small object per target.
fuzz_objects "$out" "$sim"/model/*.cpp "$sim"/fw/*.cpp "$sim"/server/*.cpp "$sim"/ftdi/*.cpp "$sim"/net/netcfg.cpp "$here/simfuzz.cpp"
fuzz_targets "$out" "$secs" "${targets[@]}"
