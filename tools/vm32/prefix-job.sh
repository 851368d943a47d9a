#!/usr/bin/env bash
# prefix-job.sh: run once by image.sh in the new guest, its disk writable
# (boot.sh with KOR_VM32_WRITABLE=1). Makes the wine prefixes of both builds
# as the guest's job would make them for every run (tools/wine-prefix.sh),
# with Xvfb running as there, and keeps them in the image under
# /opt/kor-wine/<hash of wine-prefix.sh>/{win32,win64}: the guest's job uses
# them in place (the disk is a snapshot there) instead of minutes of emulated
# work each boot. A tree whose wine-prefix.sh differs finds none and makes
# its own.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/tools/wine-prefix.sh"
dir=/opt/kor-wine/$(sha256sum "$root/tools/wine-prefix.sh" | cut -c1-16)
. "$root/tools/xvfb.sh"
if ! start_xvfb 0 0 /tmp/xvfb.log; then
    echo "Xvfb did not come up:" >&2
    cat /tmp/xvfb.log >&2
    exit 1
fi
rm -rf "$dir" "$dir.new"
mkdir -p "$dir.new"
WINEPREFIX=$dir.new/win32 WINEARCH=win32 wine_prefix_make /usr/lib/wine/wine &
p32=$!
WINEPREFIX=$dir.new/win64 wine_prefix_make /usr/lib/wine/wine64
rc=$?
wait "$p32" || rc=1
kill "$xvfb_pid" 2>/dev/null
if [ "$rc" = 0 ] && [ -f "$dir.new/win32/system.reg" ] && [ -f "$dir.new/win64/system.reg" ]; then
    mv "$dir.new" "$dir"
    echo "wine prefixes ready: $dir"
else
    rm -rf "$dir.new"
    echo "the wine prefixes could not be made" >&2
    rc=1
fi
sync
exit $rc
