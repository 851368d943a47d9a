#!/usr/bin/env bash
# Installs the Debian packages the builds, the simulator and the test suites
# need. Safe to run again: it only installs what is missing.
set -eu
pkgs="cmake ninja-build ccache g++ clang libclang-rt-14-dev googletest
      g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64
      wine wine64 wine32:i386 xvfb x11-apps imagemagick
      libusb-1.0-0-dev pkg-config
      iproute2 util-linux procps psmisc
      libssl-dev tshark
      openfpgaloader xc3sprog libftdi1-dev
      stress-ng"
missing=""
for p in $pkgs; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
SUDO=""; [ "$(id -u)" = 0 ] || SUDO=sudo
here=$(cd "$(dirname "$0")" && pwd)

# Whether this kernel runs 32-bit x86 programs: a program of 91 bytes (one
# ELF32 header, one loaded segment, the exit system call through int 0x80)
# tried before wine is there to try.
runs_32bit() {
    local f rc
    f=$(mktemp) || return 1
    printf '\177ELF\1\1\1\0\0\0\0\0\0\0\0\0\2\0\3\0\1\0\0\0\124\200\4\10\64\0\0\0'\
'\0\0\0\0\0\0\0\0\64\0\40\0\1\0\0\0\0\0\0\0\1\0\0\0\0\0\0\0\0\200\4\10\0\200\4\10'\
'\133\0\0\0\133\0\0\0\5\0\0\0\0\20\0\0\61\333\61\300\100\315\200' >"$f"
    chmod +x "$f"
    "$f" 2>/dev/null
    rc=$?
    rm -f "$f"
    return $rc
}

# guest_packages: where this kernel cannot run 32-bit programs, the win32
# suites run in an emulated guest made with these (tools/vm32). Without them
# that stage says so and the rest still runs.
guest_packages() {
    local vm="" p
    for p in qemu-system-x86 debootstrap e2fsprogs; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || vm="$vm $p"
    done
    [ -n "$vm" ] || return 0
    echo "install-deps: installing$vm (the 32-bit guest)"
    { $SUDO apt-get update -qq &&
      DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $vm >/dev/null; } ||
        { echo "install-deps: the guest's packages are not to be had; the win32 suites will not run"; return 1; }
}

# The guest first: its image (minutes to make, from the package sources) is
# then made in the background while the packages below install; the test
# driver's own call of image.sh waits for it and reuses it.
if [ "${KOR_VM32:-}" = 1 ] || ! runs_32bit; then
    if guest_packages && [ "$(id -u)" = 0 ]; then
        mkdir -p "$here/../build/logs"
        nohup bash "$here/vm32/image.sh" </dev/null >"$here/../build/logs/vm32-image-early.log" 2>&1 &
    fi
fi

if [ -n "$missing" ]; then
    echo "install-deps: installing$missing"
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        $SUDO dpkg --add-architecture i386
    fi
    $SUDO apt-get update -qq
    # The guest's packages above may still hold the package database: wait.
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -o DPkg::Lock::Timeout=900 -y -qq $missing >/dev/null
fi

# Where wine's 32-bit loader does not run either (tried now that it is there).
if ! /usr/lib/wine/wine --version >/dev/null 2>&1; then
    guest_packages || true
fi
