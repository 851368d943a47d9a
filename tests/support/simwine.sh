#!/bin/sh
# simwine.sh KORSIMS CONFIG TAG PROGRAM [ARGS...]
# Runs a test program against simulated boards, natively or under wine
# (PROGRAM is then e.g. "tools/wine-run win64 prog.exe").
# KORSIMS: candidate paths of korsim separated by ':' (korsim-start.sh).
# Starts korsim on CONFIG, gives the program KOR_SIM and a private runtime
# name space, device table and firmware folder -- before it starts, because
# the shipped runtime reads them when it is loaded -- and ends korsim after it.
# KOR_SIM_DISPLAY=xvfb: a program that shows windows gets a private Xvfb and
# wine prefix when there is no display (tools/xvfb.sh).
# KOR_SIM_WINE_SERVER=own: the program's wine processes get a prefix and a
# wine server of their own, ended with it. A process killed between the end
# of a socket wait and its taking the outcome leaves that wait behind in
# wine's server, which then looks at the socket for as long as it runs: a
# whole processor, and every program of the prefix waits longer for it.
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/korsim-start.sh"
. "$here/../../tools/xvfb.sh"
korsims=$1 cfg=$2 tag=$3
shift 3
root=${KOR_TEST_TMP:-${TMPDIR:-/tmp}}
mkdir -p "$root"
dir=$(mktemp -d "$root/simenv-$tag-XXXXXX") || exit 1
xvfb_pid=
own_server=
trap 'korsim_stop; private_display_end; [ -n "$own_server" ] && private_prefix_end; rm -rf "$dir"; exit 143' TERM INT HUP
if ! korsim_start "$korsims" "$cfg" "$dir"; then
    rm -rf "$dir"
    exit 1
fi
YORL_NAMESPACE=simt-$tag-$$
YORL_DEVTBL=$dir/dvctbl.txt
YORL_FWDIR=$dir/fw/
mkdir -p "$YORL_FWDIR"
export YORL_NAMESPACE YORL_DEVTBL YORL_FWDIR
if [ "${KOR_SIM_DISPLAY:-}" = xvfb ]; then
    private_display 200 239 "$root" || exit 1
fi
if [ "${KOR_SIM_WINE_SERVER:-}" = own ] && [ -z "$xvfb_pid" ]; then
    private_prefix "$root/wine-own-$tag"
    own_server=1
fi
"$@"
rc=$?
korsim_stop
private_display_end
[ -n "$own_server" ] && private_prefix_end
rm -rf "$dir"
exit $rc
