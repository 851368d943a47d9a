// usbipproto.h - the USB/IP protocol as the Linux kernel's USB/IP host
// driver (vhci-hcd) and the usbip tool speak it: the operations before an
// import (device list, import) and the URB messages after it. Every integer
// on this wire is big-endian.
//
// Before an import each request and reply starts with
//   u16 version (0x0111), u16 code, u32 status
// OP_REQ_DEVLIST has nothing more; OP_REP_DEVLIST adds u32 count and per
// device a DEVICE record (312 bytes) and one 4-byte record per interface
// (class, subclass, protocol, padding). OP_REQ_IMPORT adds the 32-byte bus
// id; OP_REP_IMPORT adds, when its status is 0, the DEVICE record alone.
// After a successful import the connection belongs to that device and
// carries 48-byte headers:
//   u32 command, u32 seqnum, u32 devid, u32 direction (0 out, 1 in), u32 ep
// then, for CMD_SUBMIT: u32 transfer_flags, s32 transfer_buffer_length,
//   s32 start_frame, s32 number_of_packets, s32 interval, u8 setup[8],
//   followed by the OUT data;
// RET_SUBMIT: s32 status, s32 actual_length, s32 start_frame,
//   s32 number_of_packets, s32 error_count, 8 bytes of padding, followed by
//   the IN data;
// CMD_UNLINK: u32 seqnum of the URB to unlink, 24 bytes of padding;
// RET_UNLINK: s32 status (-ECONNRESET: unlinked; 0: it had completed), 24
//   bytes of padding.
// The device leaves the bus when its connection closes.

#ifndef KOR_SIM_USBIPPROTO_H
#define KOR_SIM_USBIPPROTO_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "../wire/wirebytes.h"

namespace usbip {

constexpr uint16_t usbipVersion = 0x0111;
constexpr uint16_t portDefault = 3240;

enum : uint16_t {
    opReqDevlist = 0x8005,
    opRepDevlist = 0x0005,
    opReqImport = 0x8003,
    opRepImport = 0x0003,
};

enum : uint32_t {
    cmdSubmit = 1,
    cmdUnlink = 2,
    retSubmit = 3,
    retUnlink = 4,
};

enum : uint32_t {
    dirOut = 0,
    dirIn = 1,
};

// Speeds as the kernel numbers them (enum usb_device_speed).
enum : uint32_t {
    speedFull = 2,
    speedHigh = 3,
};

// URB status values (negated Linux errno numbers).
enum : int32_t {
    errPipe = -32,          // EPIPE: the endpoint stalled
    errNoDev = -19,         // ENODEV
    errConnReset = -104,    // ECONNRESET: unlinked
    errOverflow = -75,      // EOVERFLOW: the device sent more than the buffer holds
    errInval = -22,
};

constexpr size_t cbOpHeader = 8;
constexpr size_t cbPath = 256;
constexpr size_t cbBusId = 32;
constexpr size_t cbDeviceRecord = cbPath + cbBusId + 4 * 3 + 2 * 3 + 6;    // 312
constexpr size_t cbUrbHeader = 48;
constexpr int32_t cbUrbMax = 32 * 1024 * 1024;  // larger transfers are refused

static_assert(cbDeviceRecord == 312, "usbip_usb_device is 312 bytes");

// Numbers in the USB/IP headers are big-endian (network order).
using wirebytes::GetBe16;
using wirebytes::GetBe32;
using wirebytes::PutBe16;
using wirebytes::PutBe32;

// What the DEVICE record and the interface records say of one device.
struct DEVINFO {
    std::string szPath;     // sysfs-like path of the exporting side
    std::string szBusId;    // "1-<slot>"
    uint32_t busnum = 1;
    uint32_t devnum = 0;
    uint32_t speed = speedHigh;
    uint16_t idVendor = 0, idProduct = 0, bcdDevice = 0;
    uint8_t bDeviceClass = 0, bDeviceSubClass = 0, bDeviceProtocol = 0;
    uint8_t bConfigurationValue = 1, bNumConfigurations = 1, bNumInterfaces = 1;
    uint8_t bInterfaceClass = 0xFF, bInterfaceSubClass = 0, bInterfaceProtocol = 0;
};

// Writes the 312-byte DEVICE record of di at pb.
void PutDeviceRecord(uint8_t *pb, const DEVINFO &di);
// Reads one back (for test clients).
DEVINFO DiFromRecord(const uint8_t *pb);

} // namespace usbip

#endif
