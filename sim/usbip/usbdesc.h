// usbdesc.h - the standard USB descriptors a simulated board shows on a real
// USB bus, and the requests of chapter 9 its chip answers by itself.
//
// What the chip runs when it enumerates decides its descriptors:
// - the maker's firmware (fixed, FX2 RAM image, FX3 application or the
//   maker's FX3 boot loader): the board's vendor and product ids, its
//   firmware version as bcdDevice, manufacturer, product and serial
//   strings, one configuration with one vendor-specific interface and the
//   firmware's four bulk endpoints: command OUT, status IN, data OUT, data
//   IN, in this order;
// - an FX2 whose CPU runs nothing of the maker's (no firmware, or the host's
//   loader, which does not enumerate anew): the chip's own default device,
//   with the ids its boot E2PROM gives, no strings and the chip's default
//   endpoints, which no CPU serves (they NAK).
// Bulk endpoints are 512 bytes at high speed and 64 at full speed, as USB 2.0
// requires; the default pipe is 64 bytes at either speed.

#ifndef KOR_SIM_USBDESC_H
#define KOR_SIM_USBDESC_H

#include "usbipproto.h"

#include <cstdint>
#include <string>
#include <vector>

namespace usbdesc {

// What decides the descriptors (a snapshot of the board when it enumerates).
struct CHIPVIEW {
    bool fMakerFw = true;       // the maker's firmware enumerated (else the FX2's own core)
    bool fFx3 = false;
    bool fHighSpeed = true;
    uint16_t idVendor = 0, idProduct = 0;
    uint16_t bcdDevice = 0;
    std::string szSerial, szProduct;
    uint16_t cbBulkDescribed = 0;   // a fault: the bulk endpoints' wMaxPacketSize shown (0: the right one)
};

constexpr uint8_t lepNone = 0xFF;   // an endpoint no firmware serves

struct ENDPOINT {
    uint8_t bAddress;           // 0x80 set: IN
    uint8_t lep;                // the firmware's logical endpoint (usbwire.h), or lepNone
};

struct DESCSET {
    std::vector<uint8_t> rgbDevice;
    std::vector<uint8_t> rgbConfig;         // at the speed the device runs
    std::vector<uint8_t> rgbOtherSpeed;     // the configuration at the other speed (type 7)
    std::vector<uint8_t> rgbQualifier;
    std::vector<std::string> rgszString;    // index 1 up; empty: no strings
    std::vector<ENDPOINT> rgep;
    uint16_t cbMaxPacketBulk = 512;
    usbip::DEVINFO di;                      // ids and classes for the USB/IP records
};

DESCSET DescsetOf(const CHIPVIEW &cv);

// String descriptor idx (0: the language list) or empty when there is none.
std::vector<uint8_t> RgbStringDesc(const DESCSET &ds, uint8_t idx);

// Logical endpoint of an endpoint address, lepNone when no firmware serves it;
// false when the device has no such endpoint.
bool FEndpoint(const DESCSET &ds, uint8_t bAddress, uint8_t &lep);

} // namespace usbdesc

#endif
