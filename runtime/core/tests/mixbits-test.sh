#!/usr/bin/env bash
# mixbits-test.sh KORSIMS CONFIG AGENT32 AGENT64
# A 32-bit and a 64-bit program of the user's on one machine, each with the
# runtime of its own word size: the desktop program is 32-bit, a program of
# one's own is often 64-bit, and both reach the same boards through the same
# shared tables. Two agents (mixagent.exe of the win32 and of the win64
# tree) run at once in ONE 64-bit wine prefix, so under one wine server, as
# the two processes would under one Windows; a second 32-bit agent takes
# over after the first is killed. The script checks what each sees of the
# other's work, in the tables' bytes and through the public functions:
#  - the same boards with the same user names and the same table entries;
#  - a table entry added by one, renamed (removed, added under a new name)
#    by the other; a board opened and its port enabled by one, then by the
#    other: each sees the other's records and counts;
#  - a holder of either word size killed (SIGKILL of its wine process) in
#    the middle of an append, holding both tables' locks: the other takes
#    the locks, appends over the half-written record, and the dead holder's
#    opens no longer count.
# A layout that differed by word size shows in the records that one writes
# and the other reads. Needs a wine that runs 32-bit programs in a 64-bit
# prefix (the 32-bit guest, tools/vm32); anywhere else it fails.
set -u -o pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
. "$root/tests/support/korsim-start.sh"
. "$root/tools/wine-prefix.sh"
korsims=$1 cfg=$2 agent32=$3 agent64=$4
loader32=/usr/lib/wine/wine loader64=/usr/lib/wine/wine64
# Seconds for one answer: a hang catcher, not a measure (the test registers
# half its own limit; an agent's first start in the emulated guest is slow).
limit=${KOR_MIX_REPLY_LIMIT:-180}
t0=$SECONDS

nfail=0
fail() { echo "FAIL: $*"; nfail=$((nfail + 1)); }

for f in "$agent32" "$agent64" "$loader32" "$loader64"; do
    [ -e "$f" ] || { echo "FAIL: $f is missing (both Windows trees must be built; wine32 and wine64 installed)"; exit 1; }
done

# The agents' pipes and korsim's files on the machine's own disk (the
# build tree may be a shared folder, as in the guest).
dir=$(mktemp -d "${TMPDIR:-/tmp}/kor-mixbits-XXXXXX") || exit 1
declare -A fdin fdout pidof
cleanup() {
    for n in "${!pidof[@]}"; do kill -9 "${pidof[$n]}" 2>/dev/null; done
    korsim_stop
    rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

# The run's 64-bit prefix (the guest makes it before its job, beside the
# 32-bit one; elsewhere wine-run makes it, as for every 64-bit program, when
# it is not there yet) must have its 32-bit half: wine32 installed when it
# was made.
export WINEPREFIX=${KOR_WINEPREFIX_WIN64:-/tmp/kor-wine-win64} WINEDEBUG=-all
bash "$root/tools/wine-run" win64 cmd /c exit >/dev/null 2>&1 </dev/null
if [ ! -f "$WINEPREFIX/drive_c/windows/syswow64/kernel32.dll" ]; then
    echo "FAIL: the 64-bit wine prefix $WINEPREFIX cannot run 32-bit programs (made without wine32)"
    exit 1
fi
echo "prefix ready after $((SECONDS - t0)) s"

korsim_start "$korsims" "$cfg" "$dir" || exit 1
export YORL_NAMESPACE=mixbits-$$ YORL_DEVTBL=$dir/dvctbl.txt YORL_FWDIR=$dir/fw/
mkdir -p "$YORL_FWDIR"

# reply NAME: the agent's lines up to "." into $out; false when it ended or
# did not answer within the limit.
reply() {
    local n=$1 line
    out=
    while IFS= read -r -t "$limit" -u "${fdout[$n]}" line; do
        line=${line%$'\r'}
        [ "$line" = . ] && return 0
        out+=${out:+$'\n'}$line
    done
    echo "agent $n gave no answer; its errors:"
    cat "$dir/$n.err"
    return 1
}
# ask NAME COMMAND...: the answer in $out.
ask() {
    local n=$1
    shift
    echo "$*" >&"${fdin[$n]}" && reply "$n" || { out="<no answer>"; return 1; }
}
# start NAME LOADER EXE: the agent runs as the loader's own process, so the
# pid is the wine process a SIGKILL ends.
start() {
    local n=$1 fd
    mkfifo "$dir/$n.in" "$dir/$n.out"
    "$2" "$3" <"$dir/$n.in" >"$dir/$n.out" 2>"$dir/$n.err" &
    pidof[$n]=$!
    exec {fd}>"$dir/$n.in"
    fdin[$n]=$fd
    exec {fd}<"$dir/$n.out"
    fdout[$n]=$fd
    reply "$n"
}
# finish NAME [kill]: ends the agent (SIGKILL with "kill"), waits for it.
finish() {
    local n=$1 rc
    if [ "${2:-}" = kill ]; then kill -9 "${pidof[$n]}"; else echo quit >&"${fdin[$n]}"; fi
    { wait "${pidof[$n]}"; } 2>/dev/null
    rc=$?
    exec {fdin[$n]}>&- {fdout[$n]}<&-
    unset "pidof[$n]"
    return $rc
}
# expect WHAT ACTUAL EXPECTED
expect() {
    [ "$2" = "$3" ] && return 0
    fail "$1"
    echo "  got:      ${2//$'\n'/$'\n'            }"
    echo "  expected: ${3//$'\n'/$'\n'            }"
}
# has WHAT TEXT LINE: TEXT has the line LINE.
has() {
    grep -qxF -- "$3" <<<"$2" && return 0
    fail "$1: no line '$3' in:"
    echo "$2" | sed 's/^/    /'
}

sn1=210183000021 sn2=210183000022
board1="dvc MixOne sn=SN:$sn1 usr=MixOne dtp=10001"
board2="dvc MixTwo sn=SN:$sn2 usr=MixTwo dtp=10001"

start a32 "$loader32" "$agent32" && expect "the 32-bit agent" "$out" "ready 32-bit" || exit 1
start a64 "$loader64" "$agent64" && expect "the 64-bit agent" "$out" "ready 64-bit" || exit 1
echo "both agents ready after $((SECONDS - t0)) s"

# The same boards, the same user names, nobody holding them.
ask a32 enum; e32=$out
ask a64 enum; e64=$out
expect "the boards as the 64-bit process sees them" "$e64" "$e32"
has "32-bit enumeration" "$e32" "$board1 open=0 live"
has "32-bit enumeration" "$e32" "$board2 open=0 live"

# A table entry added by the 32-bit process, renamed by the 64-bit one.
ask a32 tbladd mixfirst SN:$sn1 10001; expect "32-bit add" "$out" ok
ask a64 dvtbl; expect "the 32-bit add in the 64-bit view" "$out" "count 1
rec 0 mixfirst SN:$sn1 10001"
ask a64 enum; has "64-bit enumeration" "$out" "dvc mixfirst sn=SN:$sn1 usr=MixOne dtp=10001 open=0 table"
ask a64 tblrem mixfirst; expect "64-bit remove" "$out" ok
ask a64 tbladd mixsecond SN:$sn2 10001; expect "64-bit add" "$out" ok
ask a32 dvtbl; expect "the 64-bit rename in the 32-bit view" "$out" "count 2
rec 0 - SN:$sn1 10001
rec 1 mixsecond SN:$sn2 10001"
ask a32 enum
has "32-bit enumeration after the rename" "$out" "dvc mixsecond sn=SN:$sn2 usr=MixTwo dtp=10001 open=0 table"
grep -q mixfirst <<<"$out" && fail "the removed entry is still listed: $out"

# A board opened with its port enabled by one, then by the other.
ask a32 open SN:$sn1; expect "32-bit open" "$out" ok
ask a64 enum; has "64-bit view of the 32-bit open" "$out" "$board1 open=1 live"
ask a64 dvtopn; dvto1=$(sed -n '1s/^dvto \([^ ]*\) 10001 cref 1 apt 1$/\1/p' <<<"$out")
[ -n "$dvto1" ] && [ "$(wc -l <<<"$out")" = 1 ] || fail "64-bit view of the 32-bit open's entry: $out"
ask a64 open SN:$sn1; expect "64-bit open beside it" "$out" ok
ask a32 dvtopn; expect "32-bit view of both opens" "$out" "dvto $dvto1 10001 cref 2 apt 2"
ask a32 enum; has "32-bit view of both opens" "$out" "$board1 open=2 live"

# The 32-bit holder killed in the middle of an append, holding both locks.
ask a32 hold half32; expect "32-bit hold" "$out" held
t1=$SECONDS
ask a64 tbladd blocked SN:$sn2 10001
case $out in fail\ tbladd*) ;; *) fail "64-bit add while the 32-bit process holds the table: $out" ;; esac
[ $((SECONDS - t1)) -ge 4 ] || fail "the 64-bit add did not wait for the 32-bit holder's lock"
finish a32 kill
ask a64 tbladd after32 SN:$sn2 10001; expect "64-bit add after the holder was killed" "$out" ok
ask a64 dvtbl; expect "the table after the 32-bit holder was killed" "$out" "count 3
rec 0 - SN:$sn1 10001
rec 1 mixsecond SN:$sn2 10001
rec 2 after32 SN:$sn2 10001"
ask a64 enum; has "64-bit opens after the 32-bit holder was killed" "$out" "$board1 open=1 live"
ask a64 dvtopn; expect "the open-device table after the 32-bit holder was killed" "$out" \
    "dvto $dvto1 10001 cref 1 apt 1"

# A new 32-bit process sees the same; the 64-bit holder killed likewise.
start b32 "$loader32" "$agent32" && expect "the second 32-bit agent" "$out" "ready 32-bit"
ask b32 dvtbl; expect "the table in a new 32-bit process" "$out" "count 3
rec 0 - SN:$sn1 10001
rec 1 mixsecond SN:$sn2 10001
rec 2 after32 SN:$sn2 10001"
ask b32 enum; has "new 32-bit process's view of the 64-bit open" "$out" "$board1 open=1 live"
ask a64 hold half64; expect "64-bit hold" "$out" held
finish a64 kill
ask b32 tbladd after64 SN:$sn1 10001; expect "32-bit add after the 64-bit holder was killed" "$out" ok
ask b32 dvtbl; expect "the table after the 64-bit holder was killed" "$out" "count 4
rec 0 - SN:$sn1 10001
rec 1 mixsecond SN:$sn2 10001
rec 2 after32 SN:$sn2 10001
rec 3 after64 SN:$sn1 10001"
ask b32 open SN:$sn1; expect "32-bit open after the 64-bit holder was killed" "$out" ok
ask b32 dvtopn; expect "the open-device table after the 64-bit holder was killed" "$out" \
    "dvto $dvto1 10001 cref 1 apt 1"
ask b32 enum; has "32-bit opens after the 64-bit holder was killed" "$out" \
    "dvc after64 sn=SN:$sn1 usr=MixOne dtp=10001 open=1 table"
finish b32 || fail "the second 32-bit agent did not end cleanly"

echo "$((SECONDS - t0)) s, $nfail failed"
[ "$nfail" = 0 ]
