#!/usr/bin/env bash
# run-fuzz.sh OUTDIR [SECONDS]
# Builds the tokenizer's and the device-table reader's libFuzzer targets with clang++ into OUTDIR and runs
# each for SECONDS (default 30) on its seed corpus (corpus/<target>/, read
# only; new inputs go to OUTDIR/corpus/<target>/). Exits nonzero when a build
# fails or a target finds a crash, leak or hang (artifacts in OUTDIR).
set -euo pipefail

if [ $# -lt 1 ]; then
    echo "usage: $0 OUTDIR [SECONDS]" >&2
    exit 2
fi
out=$1
secs=${2:-30}
here=$(cd "$(dirname "$0")" && pwd)
core=$(cd "$here/.." && pwd)
cxx=${CXX_FUZZ:-clang++}
# shellcheck source=../../../tools/fuzz-lib.sh
. "$here/../../../tools/fuzz-lib.sh"

if ! command -v "$cxx" >/dev/null 2>&1; then
    echo "run-fuzz: $cxx not found" >&2
    exit 2
fi

mkdir -p "$out"
out=$(cd "$out" && pwd)
targets=(fuzz_tok_devtbl fuzz_tok_devlist fuzz_tok_svf fuzz_tok_options fuzz_dvctbl_reader)
flags=(-std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -fno-omit-frame-pointer -I"$core" -I"$here" -I"$core/../../include")

# The tokenizer and the harnesses once, then one small object per target.
fuzz_objects "$out" "$core/tokenizer.cpp" "$core/tokscan.cpp" "$core/tokrdr.cpp" "$core/dtblread.cpp" "$here/tokfuzz.cpp"
fuzz_targets "$out" "$secs" "${targets[@]}"
