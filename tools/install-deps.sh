#!/usr/bin/env bash
# Installs the Debian packages the builds, the simulator and the test suites
# need. Safe to run again: it only installs what is missing.
#
# --guest-image: also begins the emulated guest's image in the background.
# --background: installs only what the Linux trees' builds need before it
# returns and the rest (wine, mingw-w64, the X server, the peer tools: most
# of the time) in the background, so that the test command builds beside
# it: build/logs/deps.{log,pid} at once, deps.secs and deps.rc (the exit
# code, written last) when it has ended.
set -eu
guest_image=0; background=0
for a in "$@"; do
    case $a in
        --guest-image) guest_image=1 ;;
        --background) background=1 ;;
        *) echo "install-deps: unknown option $a" >&2; exit 2 ;;
    esac
done
# Without the packages they only recommend (wine's media, GL and codec
# libraries of both word sizes, ghostscript: half the packages, none of
# them used), but with what the windows under test need of them: wine's
# and the X server's fonts, and the X extension libraries wine's X11 driver
# loads at run time, of both word sizes.
xlibs="libxrender1 libxcursor1 libxi6 libxrandr2 libxinerama1 libxcomposite1 libxfixes3 libxxf86vm1"
pkgs="cmake ninja-build ccache g++ clang libclang-rt-14-dev googletest
      g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64
      wine wine64 wine32:i386 xvfb x11-apps imagemagick
      fonts-wine fonts-liberation xfonts-base $xlibs $(for p in $xlibs; do printf '%s:i386 ' "$p"; done)
      libusb-1.0-0-dev pkg-config
      iproute2 util-linux procps psmisc
      libssl-dev tshark
      openfpgaloader xc3sprog libftdi1-dev
      stress-ng"
# Wine's 32-bit loader and the X libraries of its word size only where this
# kernel runs 32-bit programs, and not for a run that takes the emulated
# guest anyway (KOR_VM32=1): elsewhere the 32-bit programs run in the
# guest, whose image has its own, and the host's copies (a hundred i386
# packages) would only slow the installation and the image beside it.
# Tried, not guessed: a 93-byte i386 program that exits 0.
kernel_runs_32bit() {
    local probe rc
    probe=$(mktemp "${TMPDIR:-/tmp}/kor-elf32.XXXXXX") || return 1
    printf '\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00\x01\x00\x00\x00\x54\x80\x04\x08\x34\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x80\x04\x08\x00\x80\x04\x08\x5d\x00\x00\x00\x5d\x00\x00\x00\x05\x00\x00\x00\x00\x10\x00\x00\x31\xdb\xb8\x01\x00\x00\x00\xcd\x80' >"$probe"
    chmod +x "$probe"
    "$probe" 2>/dev/null; rc=$?
    rm -f "$probe"
    [ "$rc" = 0 ]
}
if [ "${KOR_VM32:-}" = 1 ] || ! kernel_runs_32bit; then
    pkgs=$(tr ' \n' '\n\n' <<<"$pkgs" | grep -v ':i386$' | tr '\n' ' ')
    need_i386=0
else
    need_i386=1
fi
# What the Linux trees' builds need (the rest is for the Windows trees and
# the suites): with --background these come first.
build_pkgs="cmake ninja-build ccache g++ clang libclang-rt-14-dev googletest libusb-1.0-0-dev libftdi1-dev pkg-config libssl-dev"
missing_of() {
    local p out=""
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || out="$out $p"
    done
    echo "$out"
}
# shellcheck disable=SC2086
missing=$(missing_of $pkgs)
SUDO=""; [ "$(id -u)" = 0 ] || SUDO=sudo
here=$(cd "$(dirname "$0")" && pwd)
logs=$here/../build/logs
# Another installation running (a second test run started beside this one on
# a fresh machine) holds apt's locks: every apt-get here waits for them.
apt_get() { $SUDO apt-get -o DPkg::Lock::Timeout=900 "$@"; }

# An installation killed part way (a run stopped while its packages were
# installing in the background) leaves dpkg interrupted, and apt then
# refuses every installation until it is finished. Another apt working now
# holds the lock: that one is left to finish its own.
finish_interrupted() {
    if [ -n "$(ls -A /var/lib/dpkg/updates 2>/dev/null)" ] || [ -n "$(dpkg --audit 2>/dev/null)" ]; then
        echo "install-deps: finishing the installation an earlier run left part way"
        DEBIAN_FRONTEND=noninteractive $SUDO dpkg --configure -a >/dev/null 2>&1 ||
            echo "install-deps: dpkg --configure -a did not end well (another installation running?)"
    fi
}

# guest_packages: the emulated guest (tools/vm32) is made with these. The USB
# stage ("test usb (kernel)") runs in it on every machine, and fails without
# it; the win32 suites too where this kernel cannot run 32-bit programs.
guest_packages() {
    local vm="" p
    for p in qemu-system-x86 mmdebstrap e2fsprogs; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || vm="$vm $p"
    done
    [ -n "$vm" ] || return 0
    echo "install-deps: installing$vm (the emulated guest)"
    finish_interrupted
    { apt_get update -qq &&
      DEBIAN_FRONTEND=noninteractive apt_get install -y -qq --no-install-recommends $vm >/dev/null; } ||
        { echo "install-deps: the guest's packages are not to be had; the guest's stages will not run"; return 1; }
}

# The guest first: for the test command (--guest-image) its image (minutes
# to make, from the package sources) is then made in the background while
# the packages below install; the test driver's own call of image.sh waits
# for it and reuses it.
if guest_packages && [ "$(id -u)" = 0 ] && [ "$guest_image" = 1 ]; then
    mkdir -p "$logs"
    nohup bash "$here/vm32/image.sh" </dev/null >"$logs/vm32-image-early.log" 2>&1 &
fi

apt_install() {   # apt_install PACKAGE...
    [ $# -gt 0 ] || return 0
    echo "install-deps: installing $*"
    finish_interrupted
    if [ "$need_i386" = 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
        $SUDO dpkg --add-architecture i386
    fi
    apt_get update -qq
    DEBIAN_FRONTEND=noninteractive apt_get install -y -qq --no-install-recommends \
        "$@" >/dev/null
}

if [ "$background" = 1 ]; then
    mkdir -p "$logs"
    rm -f "$logs"/deps.*
    # shellcheck disable=SC2086
    apt_install $(missing_of $build_pkgs)
    # shellcheck disable=SC2086
    rest=$(missing_of $pkgs)
    [ -n "$rest" ] || exit 0
    echo "install-deps: installing$rest in the background (build/logs/deps.log)"
    # shellcheck disable=SC2086
    ( t0=$SECONDS; set +e
      apt_install $rest
      rc=$?
      echo $((SECONDS - t0)) >"$logs/deps.secs"
      echo "$rc" >"$logs/deps.rc.new" && mv "$logs/deps.rc.new" "$logs/deps.rc"
    ) </dev/null >"$logs/deps.log" 2>&1 &
    echo $! >"$logs/deps.pid"
    exit 0
fi
# shellcheck disable=SC2086
apt_install $missing
