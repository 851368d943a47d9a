#!/usr/bin/env bash
# run-fuzz.sh OUTDIR [SECONDS]
# Builds the network manager's libFuzzer target (answers of network devices
# and discovery answers, read by the client) with clang++ into OUTDIR/net
# and runs it for SECONDS, at most 10, on its seed corpus
# (corpus/<target>/, read only; new inputs go to OUTDIR/net/corpus/<target>/).
# Exits nonzero when the build fails or the target finds a crash, leak or
# hang (artifacts in OUTDIR/net).
set -euo pipefail

if [ $# -lt 1 ]; then
    echo "usage: $0 OUTDIR [SECONDS]" >&2
    exit 2
fi
secs=${2:-10}
[ "$secs" -gt 10 ] && secs=10
here=$(cd "$(dirname "$0")" && pwd)
tpt=$(cd "$here/.." && pwd)
root=$(cd "$tpt/../.." && pwd)
cxx=${CXX_FUZZ:-clang++}
# shellcheck source=../../../tools/fuzz-lib.sh
. "$root/tools/fuzz-lib.sh"

if ! command -v "$cxx" >/dev/null 2>&1; then
    echo "run-fuzz: $cxx not found" >&2
    exit 2
fi

mkdir -p "$1/net"
out=$(cd "$1/net" && pwd)
targets=(fuzz_net_answers)
flags=(-std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fno-sanitize=vptr
       -fno-omit-frame-pointer -I"$tpt" -I"$root/runtime/core" -I"$root/include" -I"$here")

# The manager's protocol, account and discovery parts once, with the
# stand-in connection; then the target.
fuzz_objects "$out" "$tpt/netcproto.cpp" "$tpt/netcacct.cpp" "$tpt/netcparse.cpp" "$tpt/netdisc.cpp" "$tpt/netdnssd.cpp" \
    "$tpt/netsock.cpp" "$here/netfuzz.cpp"
fuzz_targets "$out" "$secs" "${targets[@]}"
