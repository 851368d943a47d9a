/*
 * libusbhost.cpp - the libusb backend of the USB objects (Linux, real
 * devices). Devices are those with the configured vendor id; a device path
 * is "usb-<bus>-<port>[.<port>...]". The four logical endpoints are the bulk
 * endpoints of interface 0: the OUT endpoints in descriptor order are the
 * command and the data-out endpoint, the IN endpoints the status and the
 * data-in endpoint.
 */
#include "usbhost.h"
#include "libusblib.h"
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <vector>

namespace {

/* The library's calls; bound by the first ErcContext, which every path to
 * a libusb call goes through. */
const LUSBLIB *Lusb()
{
    ERC erc = 0;
    return PlusblibBind(&erc);
}

// Several libusb codes fold into one erc: a device that vanished and one not found both read as
// gone, busy and no access both as a failed claim. A code without a case becomes ercAbsFailed.
ERC ErcFromLibusb(int r)
{
    switch (r) {
    case LIBUSB_SUCCESS: return 0;
    case LIBUSB_ERROR_PIPE: return ercAbsPipeError;
    case LIBUSB_ERROR_NO_DEVICE:
    case LIBUSB_ERROR_NOT_FOUND: return ercAbsUsbDeviceGone;
    case LIBUSB_ERROR_BUSY:
    case LIBUSB_ERROR_ACCESS: return ercAbsClaimFailed;
    case LIBUSB_ERROR_TIMEOUT: return ercAbsIoTimeout;
    case LIBUSB_ERROR_NO_MEM: return ercAbsOutOfMemory;
    case LIBUSB_ERROR_INVALID_PARAM: return ercAbsInvalidParameter;
    default: return ercAbsFailed;
    }
}

// Translates the status of a finished transfer, which libusb keeps apart from its return codes. A
// stall gives the same ercAbsPipeError as LIBUSB_ERROR_PIPE above, so callers see one code for a
// halted endpoint.
ERC ErcFromStatus(libusb_transfer_status status)
{
    switch (status) {
    case LIBUSB_TRANSFER_COMPLETED: return 0;
    case LIBUSB_TRANSFER_STALL: return ercAbsPipeError;
    case LIBUSB_TRANSFER_NO_DEVICE: return ercAbsUsbDeviceGone;
    case LIBUSB_TRANSFER_CANCELLED: return ercAbsIoCancelled;
    case LIBUSB_TRANSFER_TIMED_OUT: return ercAbsIoTimeout;
    default: return ercAbsFailed;
    }
}

/* Where a device sits: its bus, then the ports from the root hub. */
std::vector<uint8_t> RgbPlaceOf(libusb_device *pdev)
{
    // USB allows at most 7 ports in a chain, so 8 bytes hold all of it. On an error cport is
    // negative and the loop adds nothing.
    uint8_t rgport[8];
    int cport = Lusb()->libusb_get_port_numbers(pdev, rgport, sizeof(rgport));
    std::vector<uint8_t> rgb;
    rgb.reserve(1 + sizeof(rgport));
    rgb.push_back(Lusb()->libusb_get_bus_number(pdev));
    for (int i = 0; i < cport; i++)
        rgb.push_back(rgport[i]);
    // Bytes compare by number where path text would not: ports 2.9 sort before 2.10, although
    // "2.10" is the smaller string.
    return rgb;
}

// Bus 3 with ports 1 and 4 gives "usb-3-1.4". ErcEnum hands this text out and ErcOpen finds the
// device by comparing it again, so both must build it here.
std::string SzPathOf(libusb_device *pdev)
{
    uint8_t rgport[8];
    int cport = Lusb()->libusb_get_port_numbers(pdev, rgport, sizeof(rgport));
    std::string sz = "usb-" + std::to_string(Lusb()->libusb_get_bus_number(pdev)) + "-";
    for (int i = 0; i < cport; i++)
        sz += (i ? "." : "") + std::to_string(rgport[i]);
    return sz;
}

// One record per logical endpoint. ptrans is allocated by the first submit, reused by later ones
// and freed in ErcClose. While a transfer runs libusb holds the address of fDone, so the record
// must not move.
struct XFER {
    libusb_transfer *ptrans = nullptr;
    bool fPending = false;
    bool fDone = false;
};

class LUSBHOST : public YBUSBHOST {
public:
    explicit LUSBHOST(uint16_t idVendor) : idVendor(idVendor) {}
    ~LUSBHOST() override
    {
        // The device handle lives in the context, so it has to be closed before libusb_exit ends
        // that context.
        ErcClose();
        if (pctx)
            Lusb()->libusb_exit(pctx);
    }

    ERC ErcEnum(std::vector<YBUSBDVC> *prgdvc) override;
    ERC ErcOpen(const std::string &szPath) override;
    ERC ErcClose() override;
    ERC ErcClaim() override;
    ERC ErcRelease() override;
    ERC ErcControl(bool fIn, uint8_t bRequest, uint16_t wValue, uint16_t wIndex, uint16_t wLength, void *pb,
                   uint32_t *pcb, uint32_t tms) override;
    uint32_t CbControlMax() const override;
    ERC ErcSubmit(uint8_t endp, void *pb, uint32_t cb) override;
    ERC ErcWait(const uint8_t *rgendp, uint32_t cendp, uint32_t tms, uint8_t *pendpDone) override;
    ERC ErcResult(uint8_t endp, uint32_t *pcb) override;
    ERC ErcCancel(uint8_t endp) override;
    ERC ErcResetEp(uint8_t endp) override;

private:
    ERC ErcContext();
    ERC ErcFreshContext();
    void FindEndpoints();
    static void LIBUSB_CALL Done(libusb_transfer *ptrans);

    uint16_t idVendor;
    libusb_context *pctx = nullptr;
    libusb_device_handle *ph = nullptr;
    bool fClaimed = false;
    // Indexed by logical endpoint: command, status, data out, data in. FindEndpoints overwrites
    // only the slots it finds a bulk endpoint for; the others keep the value they had.
    uint8_t rgbEpAddr[4] = {0x01, 0x81, 0x02, 0x82};
    XFER rgxfer[4];
};

ERC LUSBHOST::ErcContext()
{
    if (pctx != nullptr)
        return 0;
    ERC erc = 0;
    if (PlusblibBind(&erc) == nullptr)
        return erc;
    if (Lusb()->libusb_init(&pctx) != 0) {
        // Keeps "pctx is not null" equal to "the context is usable", so the next call tries the
        // start again.
        pctx = nullptr;
        return ercAbsFailed;
    }
    return 0;
}

/* A context lists the devices the kernel has when it starts, and learns of
 * later arrivals only from the device manager's announcements (udev): where
 * none runs, a long-lived context never sees a board that renumerated or
 * was plugged in since, and a search for it runs out of time. So while no
 * device is open, each listing starts from a fresh context. */
ERC LUSBHOST::ErcFreshContext()
{
    // With a device open the context must stay, because ph belongs to it; a listing then runs on
    // the existing one.
    if (ph == nullptr && pctx != nullptr) {
        Lusb()->libusb_exit(pctx);
        pctx = nullptr;
    }
    return ErcContext();
}

ERC LUSBHOST::ErcEnum(std::vector<YBUSBDVC> *prgdvc)
{
    prgdvc->clear();
    ERC erc = ErcFreshContext();
    if (erc != 0)
        return erc;
    libusb_device **rgpdev = nullptr;
    ssize_t cdev = Lusb()->libusb_get_device_list(pctx, &rgpdev);
    if (cdev < 0)
        return ErcFromLibusb((int)cdev);
    /* In the order of the bus and its ports, as the boards are plugged:
     * the library lists them in the order it learnt of them, which changes
     * with every replug and renumeration. */
    std::vector<libusb_device *> rgpdevSorted(rgpdev, rgpdev + cdev);
    std::stable_sort(rgpdevSorted.begin(), rgpdevSorted.end(),
                     [](libusb_device *pdevA, libusb_device *pdevB) { return RgbPlaceOf(pdevA) < RgbPlaceOf(pdevB); });
    for (libusb_device *pdev : rgpdevSorted) {
        libusb_device_descriptor desc;
        if (Lusb()->libusb_get_device_descriptor(pdev, &desc) != 0 || desc.idVendor != idVendor)
            continue;
        YBUSBDVC dvc;
        dvc.szPath = SzPathOf(pdev);
        dvc.idVendor = desc.idVendor;
        dvc.idProduct = desc.idProduct;
        libusb_device_handle *phDev = nullptr;
        // The serial number can only be read through an open handle. A device that has none, or
        // that cannot be opened, is still listed, with szSerial left empty.
        if (desc.iSerialNumber && Lusb()->libusb_open(pdev, &phDev) == 0) {
            unsigned char sz[128];
            int cch = Lusb()->libusb_get_string_descriptor_ascii(phDev, desc.iSerialNumber, sz, sizeof(sz));
            if (cch > 0)
                dvc.szSerial.assign((const char *)sz, (size_t)cch);
            Lusb()->libusb_close(phDev);
        }
        prgdvc->push_back(dvc);
    }
    // The 1 also drops the list's reference to each device, so the pointers in rgpdevSorted must
    // not be used after this.
    Lusb()->libusb_free_device_list(rgpdev, 1);
    return 0;
}

ERC LUSBHOST::ErcOpen(const std::string &szPath)
{
    // Besides ending the old session this sets ph to null, which is what lets ErcFreshContext
    // replace the context.
    ErcClose();
    ERC erc = ErcFreshContext();
    if (erc != 0)
        return erc;
    libusb_device **rgpdev = nullptr;
    ssize_t cdev = Lusb()->libusb_get_device_list(pctx, &rgpdev);
    if (cdev < 0)
        return ErcFromLibusb((int)cdev);
    // erc also steers the loop: "gone" means not found yet. Success or a different error from
    // libusb_open, such as no access, ends the search and is returned.
    erc = ercAbsUsbDeviceGone;
    for (ssize_t i = 0; i < cdev && erc == ercAbsUsbDeviceGone; i++) {
        libusb_device_descriptor desc;
        if (Lusb()->libusb_get_device_descriptor(rgpdev[i], &desc) != 0 || desc.idVendor != idVendor ||
            SzPathOf(rgpdev[i]) != szPath)
            continue;
        erc = ErcFromLibusb(Lusb()->libusb_open(rgpdev[i], &ph));
    }
    // An open handle holds its own reference to its device, so the list can be released here while
    // ph stays valid.
    Lusb()->libusb_free_device_list(rgpdev, 1);
    if (erc == 0)
        FindEndpoints();
    else
        ph = nullptr;
    return erc;
}

void LUSBHOST::FindEndpoints()
{
    libusb_config_descriptor *pcfg = nullptr;
    if (Lusb()->libusb_get_active_config_descriptor(Lusb()->libusb_get_device(ph), &pcfg) != 0 ||
        pcfg->bNumInterfaces == 0)
        return;
    const libusb_interface_descriptor &intf = pcfg->interface[0].altsetting[0];
    int cOut = 0, cIn = 0;
    for (int i = 0; i < intf.bNumEndpoints; i++) {
        const libusb_endpoint_descriptor &ep = intf.endpoint[i];
        // The low two bits of bmAttributes hold the transfer type; interrupt and isochronous
        // endpoints take no slot.
        if ((ep.bmAttributes & 3) != LIBUSB_TRANSFER_TYPE_BULK)
            continue;
        if (ep.bEndpointAddress & 0x80) {
            // The first IN endpoint goes to slot 1, the second to slot 3, and further ones are
            // ignored. Bulk endpoints 0x02, 0x81, 0x04, 0x83 in this order give the table {0x02,
            // 0x81, 0x04, 0x83}.
            if (cIn < 2)
                rgbEpAddr[cIn++ ? 3 : 1] = ep.bEndpointAddress;
        } else if (cOut < 2) {
            rgbEpAddr[cOut++ ? 2 : 0] = ep.bEndpointAddress;
        }
    }
    Lusb()->libusb_free_config_descriptor(pcfg);
}

ERC LUSBHOST::ErcClose()
{
    if (ph == nullptr)
        return 0;
    for (uint8_t endp = 0; endp < 4; endp++) {
        // A transfer may be freed only when libusb is done with it, and ErcCancel returns after
        // its callback has run. Resetting the record then drops a result nobody collected.
        ErcCancel(endp);
        if (rgxfer[endp].ptrans) {
            Lusb()->libusb_free_transfer(rgxfer[endp].ptrans);
            rgxfer[endp] = XFER();
        }
    }
    if (fClaimed)
        Lusb()->libusb_release_interface(ph, 0);
    fClaimed = false;
    Lusb()->libusb_close(ph);
    ph = nullptr;
    return 0;
}

ERC LUSBHOST::ErcClaim()
{
    if (ph == nullptr)
        return ercAbsNotInit;
    if (fClaimed)
        return 0;
    int r = Lusb()->libusb_claim_interface(ph, 0);
    // Apart from a vanished device, each failure is reported as a failed claim, whatever libusb's
    // reason.
    if (r != 0)
        return r == LIBUSB_ERROR_NO_DEVICE ? ercAbsUsbDeviceGone : ercAbsClaimFailed;
    fClaimed = true;
    return 0;
}

ERC LUSBHOST::ErcRelease()
{
    if (ph == nullptr || !fClaimed)
        return 0;
    // Cleared before the call, so ErcClose does not release a second time even if this release
    // fails.
    fClaimed = false;
    return ErcFromLibusb(Lusb()->libusb_release_interface(ph, 0));
}

ERC LUSBHOST::ErcControl(bool fIn, uint8_t bRequest, uint16_t wValue, uint16_t wIndex, uint16_t wLength, void *pb,
                         uint32_t *pcb, uint32_t tms)
{
    *pcb = 0;
    if (ph == nullptr)
        return ercAbsNotInit;
    // 0xC0 and 0x40 are vendor requests to the device, with bit 7 set for device to host. libusb
    // takes a timeout of 0 as no limit, hence the mapping of tmsInfinite.
    int r = Lusb()->libusb_control_transfer(ph, fIn ? 0xC0 : 0x40, bRequest, wValue, wIndex, (unsigned char *)pb,
                                            wLength, tms == tmsInfinite ? 0 : tms);
    if (r < 0)
        return ErcFromLibusb(r);
    *pcb = (uint32_t)r > wLength ? wLength : (uint32_t)r;
    return 0;
}

/* usbfs refuses a control transfer whose data stage is longer than a
 * memory page. */
uint32_t LUSBHOST::CbControlMax() const
{
    long cb = sysconf(_SC_PAGESIZE);
    // sysconf returns -1 on failure, which lands here too. At the upper end a 64 KiB page, 65536,
    // is cut to 65535, the largest value wLength can hold.
    if (cb < 64)
        return 4096;
    return cb > 0xFFFF ? 0xFFFF : (uint32_t)cb;
}

// libusb calls this from its event handling for each finished transfer, cancelled and failed ones
// included. It only raises the record's fDone; the outcome stays in ptrans until ErcResult reads
// it.
void LIBUSB_CALL LUSBHOST::Done(libusb_transfer *ptrans)
{
    *(bool *)ptrans->user_data = true;
}

ERC LUSBHOST::ErcSubmit(uint8_t endp, void *pb, uint32_t cb)
{
    if (ph == nullptr)
        return ercAbsNotInit;
    XFER &xfer = rgxfer[endp];
    // Only a running transfer blocks a new one; a completed one that was not collected is replaced
    // and its result is lost.
    if (xfer.fPending && !xfer.fDone)
        return ercAbsInvalidParameter;
    // libusb holds the length as an int, so a larger count would turn negative in the cast below.
    if (cb > 0x7FFFFFFF)
        return ercAbsInvalidParameter;
    if (xfer.ptrans == nullptr && (xfer.ptrans = Lusb()->libusb_alloc_transfer(0)) == nullptr)
        return ercAbsOutOfMemory;
    // Must precede the submit, since the callback is what sets it again.
    xfer.fDone = false;
    // The final 0 gives the transfer no time limit of its own: a time-out in ErcWait leaves it
    // running, to be waited for again or cancelled.
    libusb_fill_bulk_transfer(xfer.ptrans, ph, rgbEpAddr[endp], (unsigned char *)pb, (int)cb, Done, &xfer.fDone, 0);
    int r = Lusb()->libusb_submit_transfer(xfer.ptrans);
    if (r != 0)
        return ErcFromLibusb(r);
    xfer.fPending = true;
    return 0;
}

ERC LUSBHOST::ErcWait(const uint8_t *rgendp, uint32_t cendp, uint32_t tms, uint8_t *pendpDone)
{
    // The deadline is fixed once, so events for other endpoints do not lengthen the wait.
    uint64_t tickEnd = YbTickMs() + (tms == tmsInfinite ? 0 : tms);
    for (;;) {
        // Checked ahead of the deadline, so a completion delivered by the last round of event
        // handling still counts.
        ERC ercDone = ErcYbusbFindDone(rgxfer, rgendp, cendp, pendpDone);
        if (ercDone != ercAbsTimeout)
            return ercDone;
        uint64_t tick = YbTickMs();
        if (tms != tmsInfinite && tick >= tickEnd)
            return ercAbsTimeout;
        // An endless wait runs in slices of 100 ms, each followed by another look at the records.
        uint64_t tmsLeft = tms == tmsInfinite ? 100 : tickEnd - tick;
        if (pctx == nullptr)
            return ercAbsNotInit;
        // 1500 ms left becomes 1 s and 500000 us.
        timeval tv = {(time_t)(tmsLeft / 1000), (suseconds_t)(tmsLeft % 1000 * 1000)};
        Lusb()->libusb_handle_events_timeout(pctx, &tv);
    }
}

ERC LUSBHOST::ErcResult(uint8_t endp, uint32_t *pcb)
{
    XFER &xfer = rgxfer[endp];
    *pcb = 0;
    ERC ercCollect = ErcYbusbCollect(xfer);
    if (ercCollect != 0)
        return ercCollect;
    // The count is held between 0 and the submitted length and is set whatever the status, so a
    // cancelled transfer still reports the bytes it moved.
    int cb = xfer.ptrans->actual_length;
    *pcb = cb < 0 ? 0 : (uint32_t)cb > (uint32_t)xfer.ptrans->length ? (uint32_t)xfer.ptrans->length : (uint32_t)cb;
    return ErcFromStatus(xfer.ptrans->status);
}

ERC LUSBHOST::ErcCancel(uint8_t endp)
{
    XFER &xfer = rgxfer[endp];
    if (!xfer.fPending || xfer.fDone)
        return 0;
    // Cancelling is only a request: libusb keeps using the buffer until the callback has run, so
    // events are handled until then. fPending stays set, and ErcResult can still collect the
    // outcome, which is success if the transfer finished first.
    Lusb()->libusb_cancel_transfer(xfer.ptrans);
    while (!xfer.fDone)
        Lusb()->libusb_handle_events_completed(pctx, nullptr);
    return 0;
}

ERC LUSBHOST::ErcResetEp(uint8_t endp)
{
    ErcCancel(endp);
    // Drops the outcome of the cancelled or finished transfer, so a later ErcResult finds none.
    // The halt is then cleared with nothing in flight on the endpoint.
    rgxfer[endp].fPending = false;
    if (ph == nullptr)
        return ercAbsNotInit;
    return ErcFromLibusb(Lusb()->libusb_clear_halt(ph, rgbEpAddr[endp]));
}

} // namespace

YBUSBHOST *PybusbhostLibusbNew(uint16_t idVendor)
{
    return new (std::nothrow) LUSBHOST(idVendor);
}
