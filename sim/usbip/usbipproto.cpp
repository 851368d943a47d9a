// usbipproto.cpp - the DEVICE record of the USB/IP operations.

#include "usbipproto.h"

#include <cstring>

namespace usbip {

// Fills exactly cbDeviceRecord bytes at pb, which the caller must have room for. Numbers go out
// big-endian whatever the host's byte order.
void PutDeviceRecord(uint8_t *pb, const DEVINFO &di)
{
    memset(pb, 0, cbDeviceRecord);
    // An overlong path is cut to 255 bytes, so the zero left by the memset still ends it; the bus
    // id is cut to 31 in the same way.
    memcpy(pb, di.szPath.data(), di.szPath.size() < cbPath ? di.szPath.size() : cbPath - 1);
    memcpy(pb + cbPath, di.szBusId.data(), di.szBusId.size() < cbBusId ? di.szBusId.size() : cbBusId - 1);
    // The fixed fields start at offset 256 + 32 = 288 and take 24 bytes, ending at 312.
    uint8_t *p = pb + cbPath + cbBusId;
    PutBe32(p, di.busnum);
    PutBe32(p + 4, di.devnum);
    PutBe32(p + 8, di.speed);
    PutBe16(p + 12, di.idVendor);
    PutBe16(p + 14, di.idProduct);
    PutBe16(p + 16, di.bcdDevice);
    p[18] = di.bDeviceClass;
    p[19] = di.bDeviceSubClass;
    p[20] = di.bDeviceProtocol;
    p[21] = di.bConfigurationValue;
    p[22] = di.bNumConfigurations;
    p[23] = di.bNumInterfaces;
}

// The record holds no interface class, subclass or protocol, so those keep the DEVINFO defaults.
DEVINFO DiFromRecord(const uint8_t *pb)
{
    DEVINFO di;
    // strnlen stops at the field's end even when the sender left no terminating zero.
    di.szPath.assign(reinterpret_cast<const char *>(pb), strnlen(reinterpret_cast<const char *>(pb), cbPath));
    di.szBusId.assign(reinterpret_cast<const char *>(pb + cbPath),
                      strnlen(reinterpret_cast<const char *>(pb + cbPath), cbBusId));
    const uint8_t *p = pb + cbPath + cbBusId;
    di.busnum = GetBe32(p);
    di.devnum = GetBe32(p + 4);
    di.speed = GetBe32(p + 8);
    di.idVendor = GetBe16(p + 12);
    di.idProduct = GetBe16(p + 14);
    di.bcdDevice = GetBe16(p + 16);
    di.bDeviceClass = p[18];
    di.bDeviceSubClass = p[19];
    di.bDeviceProtocol = p[20];
    di.bConfigurationValue = p[21];
    di.bNumConfigurations = p[22];
    di.bNumInterfaces = p[23];
    return di;
}

} // namespace usbip
