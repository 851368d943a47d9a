#!/usr/bin/env bash
# run-fuzz.sh OUTDIR [SECONDS]
# Builds the board-support plug-ins' flash image readers (Intel HEX, .bit) as
# a libFuzzer target with clang++ into OUTDIR/boardsupport and runs it for
# SECONDS, at most 10, on its seed corpus (corpus/fuzz_flashimg/, read only;
# new inputs go to OUTDIR/boardsupport/corpus/fuzz_flashimg/). Exits nonzero when the build
# fails or the target finds a crash, leak or hang.
set -euo pipefail

if [ $# -lt 1 ]; then
    echo "usage: $0 OUTDIR [SECONDS]" >&2
    exit 2
fi
secs=${2:-10}
[ "$secs" -gt 10 ] && secs=10
here=$(cd "$(dirname "$0")" && pwd)
common=$(cd "$here/../common" && pwd)
cxx=${CXX_FUZZ:-clang++}
command -v "$cxx" >/dev/null 2>&1 || { echo "run-fuzz: $cxx not found" >&2; exit 2; }
# shellcheck source=../../tools/fuzz-lib.sh
. "$here/../../tools/fuzz-lib.sh"

mkdir -p "$1/boardsupport"
out=$(cd "$1/boardsupport" && pwd)
flags=(-std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -fno-omit-frame-pointer -I"$common")
fuzz_objects "$out" "$common/flashimg.cpp"
fuzz_targets "$out" "$secs" fuzz_flashimg
