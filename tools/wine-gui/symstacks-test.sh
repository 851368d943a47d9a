#!/usr/bin/env bash
# symstacks-test.sh BIN-DIR: checks symstacks.sh on stacks as the wine
# debugger writes them, for frames in the GUI driver of BIN-DIR: a top
# frame inside a function (named, demangled, with its line), a return
# address at a function's first byte (the call is the byte before it, in
# whatever comes before), and a frame of a module whose file is not there
# (left out).
set -u
here=$(cd "$(dirname "$0")" && pwd)
bin=$1
exe=$bin/orrindrv.exe
fail() { echo "FAIL $*"; exit 1; }
command -v nm >/dev/null && command -v objdump >/dev/null && command -v addr2line >/dev/null ||
    { echo "binutils are not installed: nothing to check"; exit 0; }
base=$(objdump -p "$exe" | awk '$1 == "ImageBase" {print $2; exit}')
[ -n "$base" ] || fail "no image base in $exe"
fn=$(nm "$exe" | awk '$2 ~ /^[Tt]$/ && $3 ~ /_Z19ScenarioCrashReportv$/ {print $1; exit}')
[ -n "$fn" ] || fail "ScenarioCrashReport not found in $exe"
offIn=$(printf '%x' $((0x$fn - 0x$base + 16)))
offRet=$(printf '%x' $((0x$fn - 0x$base)))
stacks=$(mktemp)
trap 'rm -f "$stacks"' EXIT
cat >"$stacks" <<END
Backtracing for thread 0024 in process 0020 (Z:\\bin\\orrindrv.exe):
=>0 0x00000140001234 in orrindrv (+0x$offIn) (0x0000000021fab0)
  1 0x00000140005678 in orrindrv (+0x$offRet) (0x0000000021fb00)
  2 0x0000007b627e49 in kernel32 (+0x27e49) (0000000000000000)
END
out=$(bash "$here/symstacks.sh" "$stacks" "$bin")
echo "$out"
[ "$(echo "$out" | head -1)" = "thread 0024 in process 0020 (Z:\\bin\\orrindrv.exe):" ] || fail "the thread's line first"
[ "$(echo "$out" | wc -l)" = 3 ] || fail "the thread and its two frames of our module, nothing else"
echo "$out" | sed -n 2p | grep -q "orrindrv+0x$offIn  ScenarioCrashReport() .*orrincrash.cpp:" ||
    fail "the top frame names its function and line"
echo "$out" | sed -n 3p | grep -q "orrindrv+0x$offRet  " && ! echo "$out" | sed -n 3p | grep -q "ScenarioCrashReport" ||
    fail "a return address at a function's first byte belongs to the call before it, not to that function"
echo "ok   symstacks.sh names the frames of our modules"
