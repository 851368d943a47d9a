#!/usr/bin/env bash
# usb-job.sh [BUILD]: the USB boards through a real Linux USB stack.
#
# korsim exports its USB boards over USB/IP on loopback (sim/usbip); the
# emulated guest (boot.sh, image.sh) loads the kernel's USB/IP host driver
# (vhci-hcd), attaches every exported board with Debian's usbip tool, and the
# guest's kernel enumerates them as it would boards on a cable. Tools we did
# not write judge what it sees:
#   - the kernel's log: every board enumerated, no complaint about it;
#   - lsusb -v: ids, configuration, interface and endpoints of each board, as
#     its firmware gives them (compared with the list below);
#   - fxload: loads an Intel HEX image into the FX2 without firmware through
#     0xA0 (CPU held in reset through CPUCS, then released); the chip runs it
#     (the simulator's RAM and mode are checked), and after it renumerates
#     the guest finds the new device with the firmware's descriptors;
#   - unplugging a board drops it from the guest's bus, and it is attached
#     and enumerated again after the replug;
#   - the product's own Linux tree: its test programs run unchanged in the
#     guest with the libusb backend (KOR_SIM unset), find the boards on the
#     guest's bus and check the boards' end state through korsim's control
#     channel (KOR_SIM_CONTROL): see product_sets below.
# Each set of boards is a korsim of its own and the guest attaches one set at
# a time. The guest reaches only the exports and the korsims' control ports,
# each through a forwarded address of qemu's user networking
# (korsim-usbipfwd), all on the host's loopback: set K's export at
# 10.0.2.(100+2K):3240, its control port at 10.0.2.(101+2K):3241.
# Run as root inside the test's network namespace; BUILD is the Linux build
# tree (default build/linux). Exit code 0 when all holds.
#
# usb-job.sh --guest WORK BUILD is the part that runs in the guest.
set -u -o pipefail

# Set 0: the boards of the checks by the kernel and Debian's tools, their
# bus ids 1-<slot>, and what lsusb must print of each: ids, bcdDevice, serial
# and product strings ("-": none), interface class/subclass/protocol and
# endpoints (address:type:wMaxPacketSize).
boards_cfg() {
    cat <<'EOF'
board fixed
  serial 210183000001
  product KorvanelUsb2
  pdid 0x00700121
  fwver 0x0305
  caps 0x00000801 0x00000000
  usbproduct Korvanel Fixed
  jtagprops 0x00020003
  fpga XC3S500E 0x01C22093 6 s3e
  design none
board fx2
  serial 210183000002
  product VCabUsb1 V2.0
  pdid 0x30100203
  fwver 0x0300
  caps 0x00000001 0x00000000
  chip fx2
  revid 1
  legacyblock yes
board blank
  serial 210183000003
  chip fx2
  mode blank
  pdid 0
  revid 4
board fx3
  serial 210183000004
  chip fx3
  pdid 0x00200180
  fwver 0x0102
  caps 0x00000001 0x00000000
board slow
  serial 210183000005
  pdid 0x00700121
  fullspeed yes
EOF
}
expected_lsusb() {
    cat <<'EOF'
1-1 fff0:0007 bcd=3.05 serial=210183000001 product=Korvanel_Fixed if=ff/00/00 ep=01:2:0x0200,81:2:0x0200,02:2:0x0200,86:2:0x0200
1-2 fff0:0007 bcd=3.00 serial=210183000002 product=Korvanel_USB_board if=ff/00/00 ep=01:2:0x0200,81:2:0x0200,02:2:0x0200,86:2:0x0200
1-3 fff0:0007 bcd=a0.04 serial=- product=- if=ff/ff/ff ep=01:2:0x0200,81:2:0x0200,02:2:0x0200,04:2:0x0200,86:2:0x0200,88:2:0x0200
1-4 fff0:0007 bcd=1.02 serial=210183000004 product=Korvanel_USB_board if=ff/00/00 ep=01:2:0x0200,81:2:0x0200,02:2:0x0200,82:2:0x0200
1-5 fff0:0007 bcd=3.00 serial=210183000005 product=Korvanel_USB_board if=ff/00/00 ep=01:2:0x0040,81:2:0x0040,02:2:0x0040,86:2:0x0040
EOF
}
# Sets 1 up: the product's test programs and their boards: configuration
# (in the checkout, or in BUILD when it starts with "build:"), program, test
# filter, and the speed of the ports the boards sit on (full: every board of
# the configuration gets "fullspeed yes", as an FX2 behind a full-speed hub).
product_sets() {
    cat <<'EOF'
runtime/transports/tests/usbboards.cfg usb_e2e_test * high
runtime/transports/tests/usbroad.cfg usb_road_test * high
build:jtagchain/tests/e2e/e2eboards.cfg brisel_e2e_test *IdentifiesATwoAndAThreeDeviceChain*:*ProgrammingOneBoardLeavesTheOtherRunning*:*VendorBitConfiguresTheXc3s500e* high
runtime/transports/tests/usbroad.cfg usb_road_test *E2prom*:*TransfersOfEveryPacketLength* full
build:jtagchain/tests/e2e/e2eboards.cfg brisel_e2e_test *IdentifiesATwoAndAThreeDeviceChain* full
EOF
}
# The FX2 image fxload loads: code, and the firmware descriptor that tells the
# simulated chip what it runs (pdid 0x30100203, version 0x0300, caps 1 0).
fx2_image_bytes() {
    echo 0x02 0x00 0x20 0x00 0x00 0x00 0x00 0x00 \
        0x4B 0x53 0x49 0x4D 0x46 0x57 0x30 0x31 0x03 0x02 0x10 0x30 0x00 0x03 \
        0x01 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x80 0xFE 0x22
}

# ctl ADDRESS PORT COMMAND: a korsim control command; its data lines
# ("> " kept), exit code 0 for OK.
ctl() {
    local line rc=1
    exec 3<>"/dev/tcp/$1/$2" || return 1
    printf 'CONTROL\n%s\n' "$3" >&3
    while IFS= read -r -t 60 line <&3; do
        case $line in OK*) rc=0; break ;; ERR*) echo "$line"; break ;; *) echo "$line" ;; esac
    done
    exec 3<&- 3>&-
    return $rc
}

# sim_dump CTL: what a korsim holds of each of its boards (state, the end of
# its log), through the control function CTL, for a failure's report.
sim_dump() {
    local b
    for b in $("$1" BOARDS | awk '{ print $2 }'); do
        echo "    simulator's state of $b:"
        "$1" "STATE $b" | sed 's/^/      /'
        echo "    the end of $b's log:"
        "$1" "LOG $b" | tail -n 15 | sed 's/^/      /'
    done
}

if [ "${1:-}" = --guest ]; then
    # ---------------------------------------------------------- in the guest
    work=$2 build=$3
    root=$(cd "$(dirname "$0")/../.." && pwd)
    export PATH=/usr/sbin:/usr/bin:/sbin:/bin
    fail=0
    say() { echo "usb guest: $*"; }
    bad() { echo "usb guest: FAILED: $*"; fail=1; }
    set_no=0
    H=10.0.2.100         # the current set's export, forwarded to the host's loopback
    C=10.0.2.101         # its korsim's control port, likewise
    gctl() { ctl $C 3241 "$1"; }
    # wait_for SECONDS COMMAND...: until the command succeeds (bounded).
    wait_for() {
        local limit=$1; shift
        local t0=$SECONDS
        until "$@"; do
            [ $((SECONDS - t0)) -ge "$limit" ] && return 1
            sleep 0.2
        done
    }
    modprobe virtio_net && modprobe vhci-hcd || { bad "no virtio_net or vhci-hcd module"; exit 1; }
    modprobe usbmon && mount -t debugfs none /sys/kernel/debug || bad "no usbmon"
    # The virtio network device (named by the kernel: no udev here).
    has_nic() { nic=$(ip -o link show | awk -F': ' '$2 != "lo" { print $2; exit }'); [ -n "$nic" ]; }
    wait_for 30 has_nic && ip link set "$nic" up && ip addr add 10.0.2.15/24 dev "$nic" ||
        { bad "no network device"; ip -o link show; ls /sys/bus/virtio/devices/; exit 1; }
    dmesg -c >/dev/null

    exported() { usbip list -r "$H" 2>/dev/null | sed -n 's/^ *\([0-9][0-9]*-[0-9.]*\): .*/\1/p' | sort; }
    attached() { usbip port 2>/dev/null | sed -n 's|.*usbip://[^/]*/\([0-9.-]*\).*|\1|p' | sort; }
    # Attaches every exported board of the current set that is not attached
    # yet (a board that left the bus and came back is a new device), in the
    # order of their bus ids: a failed attach stops the round, so the boards
    # take the guest's ports in that order.
    attach_all() {
        local b
        for b in $(comm -23 <(exported) <(attached)); do
            usbip attach -r "$H" -b "$b" >/dev/null 2>&1 || break
        done
    }
    # The guest's device (sysfs name) of a remote bus id, once enumerated.
    local_dev() {
        local d
        d=$(usbip port 2>/dev/null | awk -v b="$1" 'index($0, "usbip://") && $NF ~ ("/" b "$") { print $1; exit }')
        [ -n "$d" ] && [ -f "/sys/bus/usb/devices/$d/bcdDevice" ] && echo "$d"
    }
    all_enumerated() {
        local b
        for b in $(exported); do local_dev "$b" >/dev/null || return 1; done
        [ -n "$(exported)" ]
    }
    none_attached() { [ -z "$(usbip port 2>/dev/null | grep 'usbip://')" ]; }
    # Takes set K: the boards of the set before are detached, K's attached.
    attacher=
    use_set() {
        [ -n "$attacher" ] && kill "$attacher" 2>/dev/null && wait "$attacher" 2>/dev/null
        local p
        for p in $(usbip port 2>/dev/null | sed -n 's/^Port \([0-9]*\):.*/\1/p'); do
            usbip detach -p "$((10#$p))" >/dev/null 2>&1
        done
        wait_for 60 none_attached || bad "set $set_no's boards stay attached"
        set_no=$1 H=10.0.2.$((100 + 2 * $1)) C=10.0.2.$((101 + 2 * $1))
        # An attach that fails (the kernel's port taken meanwhile) is tried again.
        attach_enumerated() { attach_all; all_enumerated; }
        wait_for 180 attach_enumerated || bad "not every board of set $1 was enumerated within 180 s"
        # Boards that come back (renumerated, replugged) are attached again.
        reattach &
        attacher=$!
    }
    # Attaches again, as soon as they are back, the boards of the current set
    # whose port of the guest's host controller fell free (a board that
    # renumerated or was replugged is a new device to import). The product
    # gives a renumerated board 5 s to come back, and every process the
    # emulated guest starts costs it some 0.3 s (usbip list and port more
    # than a second each): the loop reads the controller's port table with
    # the shell's own reads and starts nothing but usbip attach.
    reattach() {
        local -A owner=()
        local hub port sta rest p b fifo=/tmp/usb-reattach.$$ missing=()
        # Which port holds which board, once (usbip port).
        while read -r p b; do owner[$p]=$b; done < <(usbip port 2>/dev/null |
            awk '/^Port [0-9]+:/ { p = $2 + 0 } index($0, "usbip://") { n = split($NF, a, "/"); print p, a[n] }')
        rm -f "$fifo"; mkfifo "$fifo"; exec {tick}<>"$fifo"; rm -f "$fifo"
        free_ports() {
            free=" "
            while read -r hub port sta rest; do
                [ "$hub" = hs ] && [ "$sta" = 004 ] && free+="$((10#$port)) "
            done </sys/devices/platform/vhci_hcd.0/status
        }
        while :; do
            free_ports
            for p in "${!owner[@]}"; do
                case $free in *" $p "*) missing+=("${owner[$p]}"); unset "owner[$p]" ;; esac
            done
            local still=()
            for b in "${missing[@]}"; do
                local before=$free
                if usbip attach -r "$H" -b "$b" >/dev/null 2>&1; then
                    free_ports
                    for p in $before; do case $free in *" $p "*) ;; *) owner[$p]=$b ;; esac; done
                else
                    still+=("$b")
                fi
            done
            missing=("${still[@]}")
            read -r -t 0.1 -u "$tick" _
        done
    }
    # lsusb -v of one device, reduced to the line expected_lsusb gives.
    lsusb_line() {
        local b=$1 d
        d=$(local_dev "$b") || return 1
        lsusb -v -s "$(cat "/sys/bus/usb/devices/$d/busnum"):$(cat "/sys/bus/usb/devices/$d/devnum")" 2>/dev/null |
            awk -v b="$b" '
            function str() { s = ""; for (i = 3; i <= NF; i++) s = s (s ? "_" : "") $i; return s ? s : "-" }
            $1 == "idVendor" { vid = substr($2, 3) }
            $1 == "idProduct" { pid = substr($2, 3) }
            $1 == "bcdDevice" { bcd = $2 }
            $1 == "iProduct" { prod = str() }
            $1 == "iSerial" { ser = str() }
            $1 == "bInterfaceClass" { ic = sprintf("%02x", $2) }
            $1 == "bInterfaceSubClass" { isc = sprintf("%02x", $2) }
            $1 == "bInterfaceProtocol" { ipr = sprintf("%02x", $2) }
            $1 == "bEndpointAddress" { ea = substr($2, 3) }
            $1 == "bmAttributes" && ea != "" { et = $2 }
            $1 == "wMaxPacketSize" && ea != "" { eps = eps (eps ? "," : "") ea ":" et ":" $2; ea = "" }
            /Other Speed|Device Qualifier/ { exit }
            END { printf "%s %s:%s bcd=%s serial=%s product=%s if=%s/%s/%s ep=%s\n", b, vid, pid, bcd, ser, prod, ic, isc, ipr, eps }'
    }
    # vhci-hcd's "sendmsg failed" is its report that the server closed the
    # connection while it had a request to send: every unplug (the control
    # channel's, the unplug mid-transfer of usb_road_test, the end of a set)
    # closes it, and on a busy machine a request may be on its way then.
    complaints() {
        grep -iE 'usb|vhci' "$1" | grep -v 'vhci_hcd: sendmsg failed' |
            grep -iE "invalid|error|fail|unable|can't|cannot|bad |warn|overflow|babble|reset (high|full)-speed"
    }

    say "network device $nic"
    # ---- set 0: the kernel, lsusb, fxload
    use_set 0
    say "attached: $(exported | tr '\n' ' ')"
    [ "$(exported | wc -l)" = 5 ] || bad "the export lists $(exported | wc -l) boards, not 5"
    dmesg -c >"$work/dmesg-attach.txt"
    say "the kernel's log of the enumeration:"
    grep -E 'usb [0-9-]+:' "$work/dmesg-attach.txt" | sed 's/^/    /'
    n=$(grep -c 'New USB device found, idVendor=fff0, idProduct=0007' "$work/dmesg-attach.txt")
    [ "$n" = 5 ] || bad "the kernel reported $n new boards, not 5"
    # The board on a full-speed port runs at 12 Mbit/s, the others at 480.
    for b in $(exported); do
        want=480; [ "$b" = 1-5 ] && want=12
        d=$(local_dev "$b") && [ "$(cat "/sys/bus/usb/devices/$d/speed")" = "$want" ] ||
            bad "$b does not run at $want Mbit/s"
    done
    if complaints "$work/dmesg-attach.txt" >/dev/null; then
        bad "the kernel complained:"; complaints "$work/dmesg-attach.txt" | sed 's/^/    /'
    fi

    for b in $(exported); do lsusb_line "$b"; done >"$work/lsusb.txt"
    d=$(local_dev 1-1) && lsusb -v -s "$(cat /sys/bus/usb/devices/$d/busnum):$(cat /sys/bus/usb/devices/$d/devnum)" \
        >"$work/lsusb-v-1-1.txt" 2>&1
    if diff -u "$work/lsusb-expected.txt" "$work/lsusb.txt"; then say "lsusb -v: as expected"; else bad "lsusb -v differs"; fi

    d=$(local_dev 1-3) || bad "the FX2 without firmware is not there"
    if [ -n "${d:-}" ]; then
        node=$(printf '/dev/bus/usb/%03d/%03d' "$(cat /sys/bus/usb/devices/$d/busnum)" "$(cat /sys/bus/usb/devices/$d/devnum)")
        # Negative case first: a chip that ignores CPUCS never runs what
        # fxload loads, and the check of the chip's mode must say so.
        gctl "FAULT blank cpucs ignore" >/dev/null || bad "FAULT blank cpucs ignore failed"
        fxload -t fx2 -D "$node" -I "$work/fx2.hex" >"$work/fxload-cpucs.txt" 2>&1
        if gctl "STATE blank" | grep -x '> mode blank' >/dev/null; then
            say "negative case: an FX2 that ignores CPUCS does not run what fxload loaded: noticed"
        else
            bad "negative case: the FX2 that ignores CPUCS left its blank mode:"; gctl "STATE blank" | sed 's/^/    /'
        fi
        gctl "FAULT blank clear" >/dev/null
        if fxload -t fx2 -D "$node" -I "$work/fx2.hex" >"$work/fxload.txt" 2>&1; then
            say "fxload: loaded $work/fx2.hex into $node"
        else
            bad "fxload failed:"; sed 's/^/    /' "$work/fxload.txt"
        fi
        gctl "STATE blank" | grep -x '> mode app' >/dev/null || bad "the FX2 does not run the image"
        # The firmware renumerates: a disconnect, then the new device.
        gctl "RENUMERATE blank" >/dev/null || bad "RENUMERATE failed"
        fw_back() { [ "$(lsusb_line 1-3 | awk '{print $3}')" = bcd=3.00 ]; }
        if wait_for 120 fw_back; then
            say "back after renumeration: $(lsusb_line 1-3)"
            [ "$(lsusb_line 1-3)" = "1-3 fff0:0007 bcd=3.00 serial=210183000003 product=Korvanel_USB_board if=ff/00/00 ep=01:2:0x0200,81:2:0x0200,02:2:0x0200,86:2:0x0200" ] ||
                bad "the renumerated FX2's descriptors are not the firmware's"
        else
            bad "the FX2 did not come back with its firmware's descriptors"
        fi
    fi

    gone() { ! local_dev 1-2 >/dev/null; }
    # Negative case: bulk endpoints described with 64-byte packets at high
    # speed. After a replug the kernel must complain and lsusb show it.
    dmesg -c >"$work/dmesg-before-maxpacket.txt"
    if complaints "$work/dmesg-before-maxpacket.txt" >/dev/null; then
        bad "the kernel complained:"; complaints "$work/dmesg-before-maxpacket.txt" | sed 's/^/    /'
    fi
    gctl "FAULT fx2 maxpacket 64" >/dev/null || bad "FAULT fx2 maxpacket failed"
    gctl "UNPLUG fx2" >/dev/null && wait_for 60 gone && gctl "PLUG fx2" >/dev/null &&
        wait_for 120 local_dev 1-2 >/dev/null || bad "the board with the broken descriptor did not come back"
    neg=$(lsusb_line 1-2)
    dmesg -c >"$work/dmesg-maxpacket.txt"
    gctl "FAULT fx2 clear" >/dev/null
    if [ "$neg" != "$(grep '^1-2 ' "$work/lsusb-expected.txt")" ] && complaints "$work/dmesg-maxpacket.txt" >/dev/null; then
        say "negative case: wMaxPacketSize 64 noticed: $(complaints "$work/dmesg-maxpacket.txt" | head -n 1 | sed 's/^\[[^]]*\] //')"
    else
        bad "negative case: wMaxPacketSize 64 not noticed: lsusb '$neg', the kernel's log:"
        sed 's/^/    /' "$work/dmesg-maxpacket.txt"
    fi

    gctl "UNPLUG fx2" >/dev/null || bad "UNPLUG failed"
    wait_for 60 gone || bad "the unplugged board is still on the guest's bus"
    gctl "PLUG fx2" >/dev/null || bad "PLUG failed"
    wait_for 120 local_dev 1-2 >/dev/null || bad "the replugged board did not come back"
    [ "$(lsusb_line 1-2)" = "$(grep '^1-2 ' "$work/lsusb-expected.txt")" ] || bad "the replugged board's descriptors differ"
    say "unplugged and replugged: $(lsusb_line 1-2)"

    # ---- sets 1 up: the product's test programs through libusb
    k=0
    while read -r cfg prog filter speed; do
        k=$((k + 1))
        use_set "$k"
        say "$prog on $(exported | wc -l) boards of ${cfg#build:}, $speed speed ($filter)"
        cbPacket=512 mbps=480
        [ "$speed" = full ] && cbPacket=64 mbps=12
        for b in $(exported); do
            d=$(local_dev "$b") && [ "$(cat "/sys/bus/usb/devices/$d/speed")" = "$mbps" ] ||
                bad "$b of set $k does not run at $mbps Mbit/s"
        done
        tmp=/tmp/usb-set$k
        mkdir -p "$tmp/fw"
        # The kernel's own record of the run's URBs (usbmon, text form) on
        # the bus of vhci-hcd's high-speed root hub, where every board is
        # (found from the controller, not from a board: a board may be away).
        bus=
        for h in /sys/devices/platform/vhci_hcd.0/usb*; do
            [ "$(cat "$h/speed" 2>/dev/null)" = 480 ] && bus=$(cat "$h/busnum") && break
        done
        [ -n "$bus" ] || bad "no high-speed root hub of vhci-hcd"
        : >"$work/usbmon-$prog-$k.txt"
        cat "/sys/kernel/debug/usb/usbmon/${bus}u" >"$work/usbmon-$prog-$k.txt" &
        monpid=$!
        out="$work/$prog-$k.txt"
        if env -u KOR_SIM KOR_SIM_CONTROL="$C:3241" YORL_NAMESPACE="usbroad-$k" YORL_DEVTBL="$tmp/dvctbl.txt" \
            YORL_FWDIR="$tmp/fw/" YORL_DATADIR="$root/data/" KOR_TEST_TMP="$tmp" \
            "$build/bin/$prog" --gtest_filter="$filter" >"$out" 2>&1; then
            grep -E '^\[ +(OK|PASSED|SKIPPED) ' "$out" | sed 's/^/    /'
            ! grep -q '^\[  SKIPPED \]' "$out" || bad "$prog skipped tests"
        else
            bad "$prog:"; tail -n 60 "$out" | sed 's/^/    /'
            sim_dump gctl
        fi
        kill "$monpid" 2>/dev/null; wait "$monpid" 2>/dev/null
        # Every bulk transfer the product makes reaches the chip whole: on
        # the data-out endpoint, a packet shorter than the speed's (512 or 64
        # bytes) ends the chip's transaction, so only the last URB before the
        # next command may have a length that is not a multiple of it.
        read -r nout nsplit < <(awk -v cbp="$cbPacket" '$3 == "S" && $4 ~ /^Bo:/ {
                split($4, a, ":"); if (a[4] + 0 == 2) { n++; if (pend) bad++; pend = ($6 % cbp != 0) } else pend = 0 }
            END { print n + 0, bad + 0 }' "$work/usbmon-$prog-$k.txt")
        say "    usbmon: $nout bulk OUT data URBs, $nsplit split after a short one"
        [ "$nsplit" = 0 ] || bad "$prog split a bulk transfer after a short packet"
        [ "$prog" != brisel_e2e_test ] || [ "$nout" -gt 0 ] || bad "usbmon recorded no data URBs of $prog"
    done < <(product_sets)

    use_set_end() { [ -n "$attacher" ] && kill "$attacher" 2>/dev/null; }
    use_set_end
    dmesg >"$work/dmesg-end.txt"
    if complaints "$work/dmesg-end.txt" >/dev/null; then
        bad "the kernel complained:"; complaints "$work/dmesg-end.txt" | sed 's/^/    /'
    fi
    exit $fail
fi

# ------------------------------------------------------------------ on the host
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build/linux}" && pwd) || exit 1
say() { echo "usb: $*"; }
die() { echo "usb: $*" >&2; exit 1; }
for f in korsim korsim-usbipfwd usb_e2e_test usb_road_test brisel_e2e_test; do
    [ -x "$build/bin/$f" ] || die "$build/bin/$f is not built"
done
command -v qemu-system-x86_64 >/dev/null || die "qemu-system-x86_64 is not installed"

mkdir -p "$root/build"
work=$(mktemp -d "$root/build/usb-job.XXXXXX")
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
}
trap cleanup EXIT
boards_cfg >"$work/boards.cfg"
expected_lsusb >"$work/lsusb-expected.txt"
# Intel HEX of the image, 16 bytes a record.
read -r -a img <<<"$(fx2_image_bytes)"
for ((i = 0; i < ${#img[@]}; i += 16)); do
    rec=("${img[@]:i:16}")
    sum=$(( ${#rec[@]} + (i >> 8) + (i & 255) ))
    line=$(printf ':%02X%04X00' "${#rec[@]}" "$i")
    for b in "${rec[@]}"; do line+=$(printf '%02X' "$b"); sum=$((sum + b)); done
    printf '%s%02X\n' "$line" $(( (256 - sum % 256) % 256 ))
done >"$work/fx2.hex"
echo ":00000001FF" >>"$work/fx2.hex"

# One korsim per set, each with its export; the guest's forwarded addresses.
cfgs=("$work/boards.cfg")
while read -r cfg _ _ speed; do
    case $cfg in build:*) cfg=$build/${cfg#build:} ;; *) cfg=$root/$cfg ;; esac
    if [ "$speed" = full ]; then
        # The same boards on full-speed ports.
        [ -f "$cfg" ] || die "no $cfg"
        full=$work/set${#cfgs[@]}-full-${cfg##*/}
        awk '{ print } $1 == "board" { print "  fullspeed yes" }' "$cfg" >"$full"
        cfg=$full
    fi
    cfgs+=("$cfg")
done < <(product_sets)
nic="user,model=virtio-net-pci,restrict=on"
ctl_port0=
ctl_ports=()
for k in "${!cfgs[@]}"; do
    [ -f "${cfgs[$k]}" ] || die "no ${cfgs[$k]}"
    KORSIM_USBIP_PORT=0 KORSIM_USBIP_PORT_FILE="$work/usbip$k.port" \
        "$build/bin/korsim" --config "${cfgs[$k]}" --port-file "$work/korsim$k.port" >"$work/korsim$k.log" 2>&1 &
    pids+=($!)
    # Its port file comes once it listens: waited for while it lives (a busy
    # machine starts it late; one that failed ends at once).
    for _ in $(seq 1200); do
        [ -s "$work/korsim$k.port" ] || ! kill -0 "${pids[-1]}" 2>/dev/null && break
        sleep 0.1
    done
    [ -s "$work/korsim$k.port" ] || die "korsim did not start on ${cfgs[$k]}: $(cat "$work/korsim$k.log")"
    nic+=",guestfwd=tcp:10.0.2.$((100 + 2 * k)):3240-cmd:$build/bin/korsim-usbipfwd $(cat "$work/usbip$k.port")"
    nic+=",guestfwd=tcp:10.0.2.$((101 + 2 * k)):3241-cmd:$build/bin/korsim-usbipfwd $(cat "$work/korsim$k.port")"
    [ "$k" = 0 ] && ctl_port0=$(cat "$work/korsim$k.port")
    ctl_ports[k]=$(cat "$work/korsim$k.port")
    say "set $k: ${cfgs[$k]#$root/}, export 127.0.0.1:$(cat "$work/usbip$k.port")"
done

export KOR_VM32_NIC=$nic
# The vendor's files, shared read-only with the guest at their own path.
vendor=${KOR_VENDOR_DIR:-$root/../shared/testdata/vendor}
[ -f "$vendor/bscan_spi/bscan_spi_xc3s500e.bit" ] || die "the vendor's files are not in $vendor (KOR_VENDOR_DIR)"
export KOR_VENDOR_DIR=$(cd "$vendor" && pwd)
export KOR_VM32_SHARES=$KOR_VENDOR_DIR${KOR_VM32_SHARES:+:$KOR_VM32_SHARES}
# The guest's limit catches a hang: the stage takes under 3 minutes on an
# idle machine, 9 in a run of its own, and ran past 25 with another whole
# run beside it (the emulated guest gets what the other stages leave).
export KOR_VM32_CPUS=${KOR_VM32_CPUS:-2} KOR_VM32_MEM=${KOR_VM32_MEM:-2048} KOR_VM32_TIMEOUT=${KOR_VM32_TIMEOUT:-3600}
cd "$root" || exit 1
say "work folder $work"
bash "$here/boot.sh" bash "$here/usb-job.sh" --guest "$work" "$build"
rc=$?
[ "$rc" = 0 ] || say "FAILED: the guest's part ended with $rc"

# What the FX2 ended with, as the simulator holds it.
want=$(printf '%02X' $(fx2_image_bytes))
got=$(ctl 127.0.0.1 "$ctl_port0" "MEM blank fx2 0 $(( ${#want} / 2 ))" | sed -n 's/^> //p')
if [ "$got" = "$want" ]; then say "the FX2's RAM holds the image fxload loaded"; else say "FAILED: the FX2's RAM holds '$got'"; rc=1; fi
if ! ctl 127.0.0.1 "$ctl_port0" "STATE blank" | grep -x '> mode app' >/dev/null; then
    say "FAILED: the FX2 does not run the image; the simulator's state and log of it:"
    { ctl 127.0.0.1 "$ctl_port0" "STATE blank"; ctl 127.0.0.1 "$ctl_port0" "LOG blank"; } | sed 's/^/    /'
    rc=1
fi
# What the product left on its boards, as the simulators hold it: the FX2
# it loaded runs the image, the FPGA it configured from the vendor's .bit
# is DONE.
host_check() {
    local k=$1 board=$2 cmd=$3 want=$4 c
    for c in "${!cfgs[@]}"; do [ "${cfgs[$c]##*/}" = "$k" ] && break; done
    hctl() { ctl 127.0.0.1 "${ctl_ports[$c]}" "$1"; }
    if hctl "$cmd" | grep -x "> $want" >/dev/null; then
        say "$board ($k): $want"
    else
        say "FAILED: $board ($k) shows no '$want' for $cmd"; sim_dump hctl; rc=1
    fi
}
host_check usbroad.cfg fx2old "STATE fx2old" "mode app"
host_check e2eboards.cfg xf2 "FPGA xf2" "done 1"
[ "$rc" = 0 ] && say "all held"
exit "$rc"
