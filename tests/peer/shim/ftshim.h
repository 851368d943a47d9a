/*
 * ftshim.h - the libftdi calls of the JTAG tools that referee our FTDI road,
 * served over the D2XX stand-in (test code, loaded with LD_PRELOAD).
 *
 * A D2XX device is one channel; libftdi opens a USB device (a chip) and
 * picks a channel with ftdi_set_interface. The chip list groups the D2XX
 * channels into chips: channels of a multi-channel part carry the chip's
 * serial and description followed by the channel letter (" A" for the
 * description).
 */
#ifndef KOR_FTSHIM_H
#define KOR_FTSHIM_H

#include <stdint.h>

#include <string>
#include <vector>

#include "ftd2xx.h"

struct ftdi_context;

namespace ftshim {

/* One chip: its USB identity and its channels' locations (index = channel). */
struct CHIP {
    uint16_t vid = 0, pid = 0;
    ULONG type = 0;                 /* FT_DEVICE_... */
    std::string szSerial, szDesc;
    std::vector<DWORD> rglocid;
    uint8_t bus = 1, addr = 0;      /* the USB bus address libftdi would see */
};

/* The chips on the simulated bus now, in D2XX list order. */
std::vector<CHIP> RgchipList();

/* The open state of a context that libftdi keeps outside its record. */
struct CTX {
    FT_HANDLE h = nullptr;
    unsigned ichan = 0;             /* channel of ftdi_set_interface */
    UCHAR latency = 16;
    UCHAR chEvent = 0, fEvent = 0, chError = 0, fError = 0;
    CHIP chip;                      /* the open chip */
    /* What usb_dev and libusb_get_device of it point at: the tools read the
     * chip's descriptors through them (usbcalls.cpp). */
    unsigned char bHandle = 0, bDevice = 0;
};

/* The shim's state of a context (made on first use); nullptr for nullptr. */
CTX *PctxOf(struct ftdi_context *ftdi);
void ForgetCtx(struct ftdi_context *ftdi);

/* The open chip whose usb_dev handle (or device of it) pv is; nullptr when
 * pv is none of ours. */
const CHIP *PchipOfUsb(const void *pv, bool *pfHandle);

/* The libftdi chip type of a D2XX device type. */
int TypeOfDevice(ULONG type);

} // namespace ftshim

#endif
