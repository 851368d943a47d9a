/*
 * usbcalls.cpp - the libusb calls the tools make on libftdi's usb_dev: the
 * handle of an open chip gives its device and descriptors (those of the
 * simulated chip's EEPROM identity). Every other handle goes on to libusb.
 */
#include "ftshim.h"

#include <dlfcn.h>
#include <string.h>

#include <libusb.h>

// Sorts pointers with PchipOfUsb, which tells whether one belongs to an open simulated chip and
// whether it is a handle or a device. A tool turns its handle into a device, reads the device
// descriptor from that, then passes the string indexes found there back with the handle. The istr
// values tie those last two steps together. Pointers that are not recognised take the forwarding
// path at the end of each call.
#define FTSHIM_API extern "C" __attribute__((visibility("default")))

using namespace ftshim;

namespace {

/* libusb's own entry of that name. */
template <typename FN>
FN PfnNext(const char *szName)
{
    // RTLD_NEXT starts the search after this library; a plain lookup could find the function
    // defined here and recurse without end.
    return reinterpret_cast<FN>(dlsym(RTLD_NEXT, szName));
}

/* The chip's release number, by which hosts tell the parts apart. */
uint16_t BcdDevice(ULONG type)
{
    switch (type) {
    case FT_DEVICE_2232H: return 0x0700;
    case FT_DEVICE_4232H: return 0x0800;
    case FT_DEVICE_232H: return 0x0900;
    case FT_DEVICE_2232C: return 0x0500;
    default: return 0x0600;
    }
}

enum { istrManufacturer = 1, istrProduct = 2, istrSerial = 3 };

} // namespace

FTSHIM_API libusb_device *libusb_get_device(libusb_device_handle *dev_handle)
{
    bool fHandle = false;
    // The device pointer is the handle's address plus one: CTX declares bHandle and bDevice as
    // adjacent bytes, so their order there must not change.
    if (PchipOfUsb(dev_handle, &fHandle) != nullptr && fHandle)
        return reinterpret_cast<libusb_device *>(reinterpret_cast<unsigned char *>(dev_handle) + 1);
    static auto pfn = PfnNext<libusb_device *(*)(libusb_device_handle *)>("libusb_get_device");
    return pfn != nullptr ? pfn(dev_handle) : nullptr;
}

FTSHIM_API int libusb_get_device_descriptor(libusb_device *dev, struct libusb_device_descriptor *desc)
{
    // Starts as true, the value that forwards, so only an explicit answer of "device" leads to the
    // simulated descriptor.
    bool fHandle = true;
    const CHIP *pchip = PchipOfUsb(dev, &fHandle);
    if (pchip != nullptr && !fHandle) {
        memset(desc, 0, sizeof(*desc));
        desc->bLength = LIBUSB_DT_DEVICE_SIZE;
        desc->bDescriptorType = LIBUSB_DT_DEVICE;
        desc->bcdUSB = 0x0200;
        desc->bMaxPacketSize0 = 64;
        desc->idVendor = pchip->vid;
        desc->idProduct = pchip->pid;
        desc->bcdDevice = BcdDevice(pchip->type);
        desc->iManufacturer = istrManufacturer;
        desc->iProduct = istrProduct;
        // Index 0 means "no string" in a USB descriptor, so a chip without a serial does not
        // advertise one.
        desc->iSerialNumber = pchip->szSerial.empty() ? 0 : istrSerial;
        desc->bNumConfigurations = 1;
        return LIBUSB_SUCCESS;
    }
    static auto pfn = PfnNext<int (*)(libusb_device *, struct libusb_device_descriptor *)>(
        "libusb_get_device_descriptor");
    return pfn != nullptr ? pfn(dev, desc) : LIBUSB_ERROR_NOT_SUPPORTED;
}

FTSHIM_API int libusb_get_string_descriptor_ascii(libusb_device_handle *dev_handle, uint8_t desc_index,
                                                  unsigned char *data, int length)
{
    bool fHandle = false;
    const CHIP *pchip = PchipOfUsb(dev_handle, &fHandle);
    if (pchip != nullptr && fHandle) {
        std::string sz;
        switch (desc_index) {
        case istrManufacturer: sz = "FTDI"; break;
        case istrProduct: sz = pchip->szDesc; break;
        case istrSerial: sz = pchip->szSerial; break;
        default: return LIBUSB_ERROR_INVALID_PARAM;
        }
        if (length <= 0)
            return LIBUSB_ERROR_INVALID_PARAM;
        // Keeps one byte for the terminator: with length 5, a seven-character string gives 4
        // characters, a zero and the result 4. The check above keeps length - 1 from going
        // negative and turning into a huge size_t.
        int cch = int(sz.size()) < length - 1 ? int(sz.size()) : length - 1;
        memcpy(data, sz.data(), size_t(cch));
        data[cch] = 0;
        return cch;
    }
    static auto pfn = PfnNext<int (*)(libusb_device_handle *, uint8_t, unsigned char *, int)>(
        "libusb_get_string_descriptor_ascii");
    return pfn != nullptr ? pfn(dev_handle, desc_index, data, length) : LIBUSB_ERROR_NOT_SUPPORTED;
}
