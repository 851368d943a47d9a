#!/usr/bin/env bash
# image.sh: makes (once) the guest image the 32-bit Windows programs run in
# where this machine's kernel cannot run 32-bit code, and prints its folder.
#
# The guest is a Debian amd64 system of the host's own release (so the
# Linux tree's programs, korsim first, run in it unchanged) with wine and its
# 32-bit loader, Xvfb and ctest. It is made with mmdebstrap from the host's
# own package sources and kept OUTSIDE the checkout, in
#   ${KOR_VM32_CACHE:-/var/cache/korvanel-vm32}/<key>/
# where <key> is a hash of everything that goes into it (this script with
# its package list, the job that makes its wine prefixes, the release).
# While those are unchanged the image is reused; a changed input makes a new
# one and the old ones are removed.
#
# The folder holds root.img (ext4, made with mke2fs -d from the tree, no
# mount needed), vmlinuz and initrd.img of the guest's kernel. The guest's
# /sbin/kor-init mounts the folders boot.sh shares and runs the job script of
# the shared tree (tools/vm32/guest-job.sh), so that script can change
# without a new image.
#
# Needs root, mmdebstrap and the package sources reachable (run it outside
# any network namespace). Exit code 0 with the folder on stdout; otherwise a
# reason on stderr. Progress goes to stderr and to <cache>/build.log.
set -u -o pipefail
here=$(cd "$(dirname "$0")" && pwd)
cache=${KOR_VM32_CACHE:-/var/cache/korvanel-vm32}

# What goes into the guest. Wine's X11 driver loads the X extension
# libraries of its own word size at run time, so they are named for both.
# binutils: a GUI scenario whose program does not end names the frames of
# our modules in the program's stacks (tools/wine-gui/symstacks.sh). No X
# clients or picture tools: nothing in the guest takes a screenshot, and
# they brought the manual pages' indexer, whose triggers ran on every
# package that followed.
xlibs="libxrender1 libxcursor1 libxi6 libxrandr2 libxinerama1 libxcomposite1 libxfixes3 libxxf86vm1"
packages="linux-image-amd64 kmod util-linux procps psmisc iproute2 cmake binutils
          xvfb libusb-1.0-0 fonts-wine fonts-liberation
          wine wine64 wine32:i386 $xlibs $(for p in $xlibs; do printf '%s:i386 ' "$p"; done)"
# The USB road through the guest's own USB stack (tools/vm32/usb-job.sh):
# the kernel's USB/IP host driver (vhci-hcd, in linux-image-amd64) attaches
# korsim's exported boards; lsusb, usbip and fxload judge them.
packages="$packages usbutils usbip fxload"

die() { echo "vm32 image: $*" >&2; exit 1; }

[ "$(id -u)" = 0 ] || die "needs root (mmdebstrap, chroot)"
command -v mmdebstrap >/dev/null || die "mmdebstrap is not installed"
command -v mke2fs >/dev/null || die "mke2fs is not installed"
. /etc/os-release
suite=${VERSION_CODENAME:-}
[ -n "$suite" ] || die "cannot tell the host's release"

# The host's package sources, for the guest's apt.
sources=()
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && grep -qE '^[[:space:]]*(deb|URIs:)' "$f" && sources+=("$f")
done
[ "${#sources[@]}" -gt 0 ] || die "no package source found in /etc/apt"

key=$( { cat "$0" "$here/prefix-job.sh"; echo "$suite"; } | sha256sum | cut -c1-16)
dir=$cache/$key
if [ -f "$dir/ready" ]; then echo "$dir"; exit 0; fi

mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9            # one build at a time; a second caller waits and reuses it
if [ -f "$dir/ready" ]; then echo "$dir"; exit 0; fi

log=$cache/build.log
: >"$log"
step() { echo "vm32 image: $*" >&2; echo "== $* (at $((SECONDS - t0)) s)" >>"$log"; }
work=$cache/work.$$
trap 'rm -rf "$work"' EXIT
rm -rf "$cache"/work.*
mkdir -p "$work"
rootfs=$work/root
t0=$SECONDS

# One pass of apt for the base system and the packages, its downloads side
# by side (debootstrap fetched one file after another, then apt the rest:
# half again as long). The kernel's first RAM disk needs the virtio disk
# driver and ext4 (with the checksum its metadata asks for), and nothing
# else: the 9p and USB modules are loaded from the root file system. With
# the usual "most" modules it was 35 MB, a hundred seconds to make and
# seconds of emulated work to unpack at every boot. It is made
# once, after the packages (INITRD=No: not by the kernel's own hook). A file
# system that is thrown away if this fails needs no syncs while the
# packages unpack. Above the usual priority, as the prefixes below: the
# host's own packages and the first builds unpack and compile beside it
# (under that load it took two and a half times as long as on an idle
# machine).
step "installing the base system, wine, Xvfb, ctest and a kernel (log: $log)"
# shellcheck disable=SC2016,SC2086
INITRD=No nice -n -5 mmdebstrap --mode=root --variant=minbase --architectures=amd64,i386 \
    --dpkgopt=force-unsafe-io --include="$(echo $packages | tr ' ' ',')" \
    --customize-hook='printf "virtio_pci\nvirtio_blk\ncrc32c_generic\next4\n" >>"$1/etc/initramfs-tools/modules"' \
    --customize-hook='sed -i "s/^MODULES=.*/MODULES=list/" "$1/etc/initramfs-tools/initramfs.conf"' \
    --customize-hook='chroot "$1" update-initramfs -c -k "$(ls "$1/lib/modules" | head -n 1)"' \
    "$suite" "$rootfs" "${sources[@]}" >>"$log" 2>&1 ||
    { tail -n 30 "$log" >&2; die "installing the guest's system failed"; }
rm -rf "$rootfs"/var/lib/apt/lists/* "$rootfs"/usr/share/doc/* "$rootfs"/usr/share/man/*

# The guest's first process: mounts what boot.sh shares and runs the job.
cat >"$rootfs/sbin/kor-init" <<'EOF'
#!/bin/sh
# The guest's init: file systems, the shared folders, then the job script of
# the shared tree; powers off when it ends.
PATH=/usr/sbin:/usr/bin:/sbin:/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev 2>/dev/null
mkdir -p /dev/pts /dev/shm
mount -t devpts devpts /dev/pts
mount -t tmpfs tmpfs /dev/shm
mount -t tmpfs -o size=3g tmpfs /tmp
mount -t tmpfs tmpfs /run
hostname korvm32
ip link set lo up
modprobe 9pnet_virtio; modprobe 9p
mkdir -p /kor/job
# Programs on the shared tree load as zero pages under wine without the
# page cache: cache=loose.
mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 korjob /kor/job
tree=$(cat /kor/job/tree)
mkdir -p "$tree"
mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144,cache=loose kortree "$tree"
/bin/bash "$tree/tools/vm32/guest-job.sh" </dev/null >/dev/ttyS1 2>&1
echo $? >/kor/job/rc
sync
umount "$tree" /kor/job
echo o >/proc/sysrq-trigger
sleep 60
EOF
chmod +x "$rootfs/sbin/kor-init"

step "making the disk image"
mkdir -p "$work/out"
kver=$(ls "$rootfs/lib/modules" | head -n 1)
cp "$rootfs/boot/vmlinuz-$kver" "$work/out/vmlinuz" && cp "$rootfs/boot/initrd.img-$kver" "$work/out/initrd.img" ||
    die "the guest has no kernel or initrd"
# Room for the wine prefixes made below (about a gigabyte) besides the work
# of a run.
size_mb=$(( $(du -sm "$rootfs" | cut -f1) + 2048 ))
mke2fs -q -t ext4 -L korvm32 -d "$rootfs" "$work/out/root.img" "${size_mb}M" >>"$log" 2>&1 ||
    { tail -n 20 "$log" >&2; die "mke2fs failed"; }
echo "$packages" >"$work/out/packages"
# The wine prefixes, made once in the new guest (tools/vm32/prefix-job.sh)
# rather than in every guest of every run. An image without them still
# works: the guest then makes its own. Above the usual priority: the test
# command builds beside it, and every guest waits for the image (minutes
# of emulated work, three times as long beside the builds).
step "making the wine prefixes in the guest"
( cd "$here/../.." && KOR_VM32_IMAGE=$work/out KOR_VM32_WRITABLE=1 KOR_VM32_TIMEOUT=1800 \
      nice -n -5 bash tools/vm32/boot.sh bash tools/vm32/prefix-job.sh ) >>"$log" 2>&1 ||
    step "the wine prefixes were not made; each guest makes its own"
touch "$work/out/ready"
rm -rf "$dir"
mv "$work/out" "$dir"
# Older images are of other inputs: remove them.
for old in "$cache"/*/; do
    [ "${old%/}" = "$dir" ] || rm -rf "$old"
done
step "ready in $((SECONDS - t0)) s: $dir"
echo "$dir"
