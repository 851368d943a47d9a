/*
 * ftdicalls.cpp - the libftdi entry points the referee tools import, over
 * the D2XX stand-in. Results follow libftdi's documentation: 0 or a count
 * on success, its negative codes on failure, with error_str set.
 */
#include "ftshim.h"

#include <stdlib.h>
#include <string.h>

#include <map>
#include <memory>
#include <mutex>

#include <ftdi.h>

// Serves libftdi calls by keeping a CTX beside each ftdi_context and passing the work to the D2XX
// handle in it. An open call lists the chips, picks one and lets OpenChip store the handle; reads,
// writes and settings then reach it through PctxOf, and Close clears it. The channel must be
// chosen before the open, since OpenChip takes it from the CTX. Fail leaves the text that
// ftdi_get_error_string returns. mtxCtx guards the map alone, not the calls made on a handle.
#define FTSHIM_API extern "C" __attribute__((visibility("default")))

namespace ftshim {

namespace {

std::mutex mtxCtx;
// The unique_ptr keeps each CTX at one address while the map changes; usb_dev points into it, so
// it must not move.
std::map<struct ftdi_context *, std::unique_ptr<CTX>> mpctx;

// Stores the pointer, not a copy, so szError must outlive the context; the callers here pass
// literals. With a null ftdi just the code comes back.
int Fail(struct ftdi_context *ftdi, int code, const char *szError)
{
    if (ftdi != nullptr)
        ftdi->error_str = szError;
    return code;
}

bool FOpen(struct ftdi_context *ftdi)
{
    CTX *pctx = PctxOf(ftdi);
    return pctx != nullptr && pctx->h != nullptr;
}

// May be called repeatedly: with no handle it just clears the fields and returns 0. The CTX itself
// stays, with its channel and characters, for another open.
int Close(struct ftdi_context *ftdi)
{
    CTX *pctx = PctxOf(ftdi);
    if (pctx == nullptr)
        return -3;
    if (pctx->h != nullptr)
        FT_Close(pctx->h);
    pctx->h = nullptr;
    ftdi->usb_dev = nullptr;
    return 0;
}

bool FMatch(const CHIP &chip, int vendor, int product, const char *szDesc, const char *szSerial)
{
    return chip.vid == vendor && chip.pid == product && (szDesc == nullptr || chip.szDesc == szDesc) &&
           (szSerial == nullptr || chip.szSerial == szSerial);
}

int OpenChip(struct ftdi_context *ftdi, const CHIP &chip)
{
    CTX *pctx = PctxOf(ftdi);
    if (pctx->ichan >= chip.rglocid.size())
        return Fail(ftdi, -5, "unable to claim device");
    FT_HANDLE h = nullptr;
    FT_STATUS sts = FT_OpenEx((PVOID)(uintptr_t)chip.rglocid[pctx->ichan], FT_OPEN_BY_LOCATION, &h);
    if (sts == FT_DEVICE_NOT_OPENED)
        return Fail(ftdi, -5, "unable to claim device");
    if (sts != FT_OK)
        return Fail(ftdi, -4, "usb_open() failed");
    pctx->h = h;
    pctx->chip = chip;
    // Not a real libusb handle, just an address that PchipOfUsb can map back to this CTX.
    ftdi->usb_dev = reinterpret_cast<struct libusb_device_handle *>(&pctx->bHandle);
    ftdi->type = ftdi_chip_type(TypeOfDevice(chip.type));
    ftdi->max_packet_size = 512;
    /* As libftdi does at open: the chip reset, and its default rate. */
    FT_ResetDevice(h);
    FT_SetBaudRate(h, 9600);
    ftdi->baudrate = 9600;
    // The read timeout is the latency, which bounds the wait of ftdi_read_data when nothing has
    // come; writes may take 5000 ms.
    FT_SetTimeouts(h, pctx->latency, 5000);
    return 0;
}

} // namespace

// Finds the CTX of ftdi or makes a fresh one on first use; null comes back for a null ftdi alone.
// The lock ends with the return, while the pointer holds until ForgetCtx. The mutex is not
// recursive, so a caller must not hold it.
CTX *PctxOf(struct ftdi_context *ftdi)
{
    if (ftdi == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> lock(mtxCtx);
    std::unique_ptr<CTX> &pctx = mpctx[ftdi];
    if (!pctx)
        pctx.reset(new CTX);
    return pctx.get();
}

// Destroys the CTX, so pointers from PctxOf or PchipOfUsb dangle afterwards. ftdi_deinit therefore
// runs Close first, while the handle can still be reached.
void ForgetCtx(struct ftdi_context *ftdi)
{
    std::lock_guard<std::mutex> lock(mtxCtx);
    mpctx.erase(ftdi);
}

// Compares addresses only, without reading through pv, so a foreign pointer just yields null. A
// match needs an open handle; *pfHandle is written on a match only and tells bHandle from bDevice.
const CHIP *PchipOfUsb(const void *pv, bool *pfHandle)
{
    std::lock_guard<std::mutex> lock(mtxCtx);
    for (auto &kv : mpctx) {
        CTX &ctx = *kv.second;
        if (ctx.h != nullptr && (pv == &ctx.bHandle || pv == &ctx.bDevice)) {
            *pfHandle = pv == &ctx.bHandle;
            return &ctx.chip;
        }
    }
    return nullptr;
}

} // namespace ftshim

using namespace ftshim;

FTSHIM_API int ftdi_init(struct ftdi_context *ftdi)
{
    if (ftdi == nullptr)
        return -3;
    memset(ftdi, 0, sizeof(*ftdi));
    ftdi->usb_read_timeout = 5000;
    ftdi->usb_write_timeout = 5000;
    ftdi->type = TYPE_BM;
    ftdi->baudrate = -1;
    ftdi->readbuffer_chunksize = 4096;
    ftdi->writebuffer_chunksize = 4096;
    ftdi->max_packet_size = 0;
    ftdi->interface = 0;
    ftdi->index = INTERFACE_A;
    ftdi->in_ep = 0x02;
    ftdi->out_ep = 0x81;
    ftdi->bitbang_mode = 1;
    ftdi->module_detach_mode = AUTO_DETACH_SIO_MODULE;
    // A struct at the same address may have left a CTX behind; dropping it gives the new context
    // default settings.
    ForgetCtx(ftdi);
    PctxOf(ftdi);
    return 0;
}

FTSHIM_API struct ftdi_context *ftdi_new(void)
{
    struct ftdi_context *ftdi = static_cast<struct ftdi_context *>(calloc(1, sizeof(struct ftdi_context)));
    if (ftdi != nullptr && ftdi_init(ftdi) != 0) {
        free(ftdi);
        return nullptr;
    }
    return ftdi;
}

FTSHIM_API void ftdi_deinit(struct ftdi_context *ftdi)
{
    if (ftdi == nullptr)
        return;
    Close(ftdi);
    ForgetCtx(ftdi);
}

// The free pairs with the calloc in ftdi_new; a context that ftdi_init set up in the caller's own
// memory must end with ftdi_deinit instead.
FTSHIM_API void ftdi_free(struct ftdi_context *ftdi)
{
    ftdi_deinit(ftdi);
    free(ftdi);
}

FTSHIM_API int ftdi_set_interface(struct ftdi_context *ftdi, enum ftdi_interface interface)
{
    if (ftdi == nullptr)
        return -2;
    if (FOpen(ftdi))
        return Fail(ftdi, -3, "Interface can not be changed on an already open device");
    if (interface < INTERFACE_ANY || interface > INTERFACE_D)
        return Fail(ftdi, -1, "Unknown interface");
    // INTERFACE_ANY means the first channel. For INTERFACE_B (2) ichan is 1, index 2, in_ep 4 and
    // out_ep 0x83.
    unsigned ichan = interface == INTERFACE_ANY ? 0 : unsigned(interface) - 1;
    PctxOf(ftdi)->ichan = ichan;
    ftdi->interface = int(ichan);
    ftdi->index = int(ichan) + 1;
    ftdi->in_ep = int(2 * ichan + 2);
    ftdi->out_ep = int(0x81 + 2 * ichan);
    return 0;
}

FTSHIM_API int ftdi_usb_open_desc_index(struct ftdi_context *ftdi, int vendor, int product, const char *description,
                                        const char *serial, unsigned int index)
{
    if (ftdi == nullptr)
        return -11;
    // index counts down on matching chips alone, since && skips it otherwise: with index 1 the
    // first match is passed over and the second opened.
    for (const CHIP &chip : RgchipList())
        if (FMatch(chip, vendor, product, description, serial) && index-- == 0)
            return OpenChip(ftdi, chip);
    return Fail(ftdi, -3, "device not found");
}

FTSHIM_API int ftdi_usb_open_desc(struct ftdi_context *ftdi, int vendor, int product, const char *description,
                                  const char *serial)
{
    return ftdi_usb_open_desc_index(ftdi, vendor, product, description, serial, 0);
}

FTSHIM_API int ftdi_usb_open(struct ftdi_context *ftdi, int vendor, int product)
{
    return ftdi_usb_open_desc_index(ftdi, vendor, product, nullptr, nullptr, 0);
}

FTSHIM_API int ftdi_usb_open_bus_addr(struct ftdi_context *ftdi, uint8_t bus, uint8_t addr)
{
    if (ftdi == nullptr)
        return -11;
    // addr is the number RgchipList gave by list position, starting at 2, so it holds only while
    // the list of chips stays the same.
    for (const CHIP &chip : RgchipList())
        if (chip.bus == bus && chip.addr == addr)
            return OpenChip(ftdi, chip);
    return Fail(ftdi, -3, "device not found");
}

FTSHIM_API int ftdi_usb_close(struct ftdi_context *ftdi)
{
    return Close(ftdi);
}

FTSHIM_API int ftdi_usb_reset(struct ftdi_context *ftdi)
{
    if (!FOpen(ftdi))
        return Fail(ftdi, -2, "USB device unavailable");
    return FT_ResetDevice(PctxOf(ftdi)->h) == FT_OK ? 0 : Fail(ftdi, -1, "FTDI reset failed");
}

namespace {

int Purge(struct ftdi_context *ftdi, ULONG mask)
{
    if (!FOpen(ftdi))
        return Fail(ftdi, -3, "USB device unavailable");
    return FT_Purge(PctxOf(ftdi)->h, mask) == FT_OK ? 0 : Fail(ftdi, -1, "FTDI purge failed");
}

} // namespace

/* libftdi's "rx" is what the chip holds for the host. */
FTSHIM_API int ftdi_tciflush(struct ftdi_context *ftdi)
{
    return Purge(ftdi, FT_PURGE_RX);
}

FTSHIM_API int ftdi_tcoflush(struct ftdi_context *ftdi)
{
    return Purge(ftdi, FT_PURGE_TX);
}

FTSHIM_API int ftdi_tcioflush(struct ftdi_context *ftdi)
{
    return Purge(ftdi, FT_PURGE_RX | FT_PURGE_TX);
}

FTSHIM_API int ftdi_usb_purge_buffers(struct ftdi_context *ftdi)
{
    return Purge(ftdi, FT_PURGE_RX | FT_PURGE_TX);
}

FTSHIM_API int ftdi_set_baudrate(struct ftdi_context *ftdi, int baudrate)
{
    if (!FOpen(ftdi))
        return Fail(ftdi, -3, "USB device unavailable");
    if (baudrate <= 0)
        return Fail(ftdi, -1, "Silly baudrate <= 0.");
    if (FT_SetBaudRate(PctxOf(ftdi)->h, ULONG(baudrate)) != FT_OK)
        return Fail(ftdi, -2, "Setting new baudrate failed");
    ftdi->baudrate = baudrate;
    return 0;
}

FTSHIM_API int ftdi_write_data(struct ftdi_context *ftdi, const unsigned char *buf, int size)
{
    if (!FOpen(ftdi))
        return Fail(ftdi, -666, "USB device unavailable");
    if (size <= 0)
        return 0;
    DWORD cbDone = 0;
    if (FT_Write(PctxOf(ftdi)->h, (LPVOID)buf, DWORD(size), &cbDone) != FT_OK)
        return Fail(ftdi, -1, "usb bulk write failed");
    // Can be less than size when the write timeout runs out, so callers must look at the count.
    return int(cbDone);
}

/* What has come, at most size bytes; else what comes within the latency
 * time (the chip sends its buffer when the latency timer runs out), which
 * may be nothing, as libftdi answers 0 after a packet of status bytes. */
FTSHIM_API int ftdi_read_data(struct ftdi_context *ftdi, unsigned char *buf, int size)
{
    if (!FOpen(ftdi))
        return Fail(ftdi, -666, "USB device unavailable");
    if (size <= 0)
        return 0;
    CTX *pctx = PctxOf(ftdi);
    DWORD cbReady = 0, cbDone = 0;
    if (FT_GetQueueStatus(pctx->h, &cbReady) != FT_OK)
        return Fail(ftdi, -1, "usb bulk read failed");
    // With 10 bytes waiting and size 4096 it asks for 10, which are there already. With none
    // waiting it asks for all 4096, and FT_Read gives up after the read timeout with what has
    // come. With size or more waiting it asks for size.
    DWORD cbWant = cbReady > 0 && cbReady < DWORD(size) ? cbReady : DWORD(size);
    if (FT_Read(pctx->h, buf, cbWant, &cbDone) != FT_OK)
        return Fail(ftdi, -1, "usb bulk read failed");
    return int(cbDone);
}

FTSHIM_API int ftdi_read_data_set_chunksize(struct ftdi_context *ftdi, unsigned int chunksize)
{
    if (ftdi == nullptr)
        return -1;
    ftdi->readbuffer_chunksize = chunksize;
    return 0;
}

FTSHIM_API int ftdi_write_data_set_chunksize(struct ftdi_context *ftdi, unsigned int chunksize)
{
    if (ftdi == nullptr)
        return -1;
    ftdi->writebuffer_chunksize = chunksize;
    return 0;
}

FTSHIM_API int ftdi_set_bitmode(struct ftdi_context *ftdi, unsigned char bitmask, unsigned char mode)
{
    if (!FOpen(ftdi))
        return Fail(ftdi, -2, "USB device unavailable");
    if (FT_SetBitMode(PctxOf(ftdi)->h, bitmask, mode) != FT_OK)
        return Fail(ftdi, -1, "unable to configure bitbang mode. Perhaps not a BM/2232C type chip?");
    ftdi->bitbang_mode = mode;
    ftdi->bitbang_enabled = mode == BITMODE_RESET ? 0 : 1;
    return 0;
}

FTSHIM_API int ftdi_set_latency_timer(struct ftdi_context *ftdi, unsigned char latency)
{
    if (latency < 1)
        return Fail(ftdi, -1, "latency out of range. Only valid for 1-255");
    if (!FOpen(ftdi))
        return Fail(ftdi, -3, "USB device unavailable");
    CTX *pctx = PctxOf(ftdi);
    /* D2XX takes 2 to 255 ms: 1 ms, which the tools like, becomes 2. */
    if (FT_SetLatencyTimer(pctx->h, latency < 2 ? 2 : latency) != FT_OK)
        return Fail(ftdi, -2, "unable to set latency timer");
    pctx->latency = latency;
    FT_SetTimeouts(pctx->h, latency, 5000);
    return 0;
}

namespace {

int SetChars(struct ftdi_context *ftdi)
{
    if (!FOpen(ftdi))
        return Fail(ftdi, -2, "USB device unavailable");
    CTX *pctx = PctxOf(ftdi);
    // D2XX sets both characters in one call, so the CTX remembers each pair; setting one would
    // otherwise reset the other.
    if (FT_SetChars(pctx->h, pctx->chEvent, pctx->fEvent, pctx->chError, pctx->fError) != FT_OK)
        return Fail(ftdi, -1, "setting special character failed");
    return 0;
}

} // namespace

FTSHIM_API int ftdi_set_event_char(struct ftdi_context *ftdi, unsigned char eventch, unsigned char enable)
{
    // Stored before SetChars tests for an open device: on a closed one the call returns -2, but
    // the values go out with the next SetChars on an open one.
    if (CTX *pctx = PctxOf(ftdi)) {
        pctx->chEvent = eventch;
        pctx->fEvent = enable;
    }
    return SetChars(ftdi);
}

FTSHIM_API int ftdi_set_error_char(struct ftdi_context *ftdi, unsigned char errorch, unsigned char enable)
{
    if (CTX *pctx = PctxOf(ftdi)) {
        pctx->chError = errorch;
        pctx->fError = enable;
    }
    return SetChars(ftdi);
}

FTSHIM_API const char *ftdi_get_error_string(struct ftdi_context *ftdi)
{
    // Never null, so a caller can print it directly; after ftdi_init and before any failure it is
    // an empty string.
    return ftdi == nullptr || ftdi->error_str == nullptr ? "" : ftdi->error_str;
}
