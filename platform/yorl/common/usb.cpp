/* usb.cpp - ABSUSB, a USB device reached through its control pipe. */
#include "usbhost.h"

#include <new>

#include <string.h>

namespace {
// Keeps the state of one ABSUSB: the link with its host backend, the device list of the last
// Enumerate and the path last connected. Init builds it, Enumerate fills the list and
// GetSzDevPathByIdx reads a path from it. Connect opens a path, after which VendorRequest sends
// control transfers through the host. VendorRequest and GetSzDevPath fail with ercAbsNotInit while
// no device is connected.
struct USBIMPL : YBUSBLINK {
    std::vector<YBUSBDVC> rgdvc;   /* snapshot of the last Enumerate */
    std::string szPath;
};

YBUSBLINK *PlinkNew() { return new (std::nothrow) USBIMPL(); }
} // namespace

// pvImpl was stored from a YBUSBLINK *, so the cast must go back through that type before it steps
// down to USBIMPL.
#define PIMPL ((USBIMPL *)(YBUSBLINK *)pvImpl)

ABSUSB::ABSUSB() : pvImpl(NULL) {}

ABSUSB::~ABSUSB() { Term(); }

bool ABSUSB::Init() { return FYbusbLinkInit(&pvImpl, PlinkNew, "ABSUSB.Init"); }

bool ABSUSB::Term()
{
    YbusbLinkTerm(&pvImpl);
    return true;
}

bool ABSUSB::Enumerate(uint32_t *pcdvc)
{
    if (pcdvc == NULL)
        return FYorlFail(ercAbsInvalidParameter);
    *pcdvc = 0;
    if (pvImpl == NULL)
        return FYorlFail(ercAbsNotInit);
    if (FYorlFault("ABSUSB.Enumerate"))
        return FYorlFail(ercAbsFailed);
    if (!FYorlCheck(PIMPL->phost->ErcEnum(&PIMPL->rgdvc)))
        return false;
    *pcdvc = (uint32_t)PIMPL->rgdvc.size();
    return true;
}

bool ABSUSB::GetSzDevPathByIdx(uint32_t idvc, char *szPath, uint32_t cchPath)
{
    if (pvImpl == NULL)
        return FYorlFail(ercAbsNotInit);
    // Before the first Enumerate the list is empty, so every index is refused here.
    if (szPath == NULL || idvc >= PIMPL->rgdvc.size())
        return FYorlFail(ercAbsInvalidParameter);
    return FYorlCopyOut(PIMPL->rgdvc[idvc].szPath, szPath, cchPath);
}

bool ABSUSB::Connect(const char *szPath)
{
    if (pvImpl == NULL)
        return FYorlFail(ercAbsNotInit);
    if (!PIMPL->FConnect(szPath, "ABSUSB.Connect"))
        return false;
    // FConnect has refused a NULL path by now, so the assignment to std::string is valid.
    PIMPL->szPath = szPath;
    return true;
}

bool ABSUSB::GetSzDevPath(char *szPath, uint32_t cchPath)
{
    // szPath outlives a disconnect; testing fConnected keeps the old path from being reported.
    if (pvImpl == NULL || !PIMPL->fConnected)
        return FYorlFail(ercAbsNotInit);
    if (szPath == NULL)
        return FYorlFail(ercAbsInvalidParameter);
    return FYorlCopyOut(PIMPL->szPath, szPath, cchPath);
}

bool ABSUSB::Disconnect()
{
    if (pvImpl == NULL)
        return FYorlFail(ercAbsNotInit);
    /* An injected failure still closes the device, as a failing close does. */
    if (FYorlFault("ABSUSB.Disconnect")) {
        PIMPL->FDisconnect();
        return FYorlFail(ercAbsFailed);
    }
    return PIMPL->FDisconnect();
}

bool ABSUSB::VendorRequest(bool fIn, uint8_t bRequest, uint16_t wValue, uint16_t wIndex, uint16_t wLength,
                           void *pb, uint32_t *pcb, uint32_t tms)
{
    uint32_t cb = 0;
    if (pcb != NULL)
        *pcb = 0;
    if (pvImpl == NULL || !PIMPL->fConnected)
        return FYorlFail(ercAbsNotInit);
    if (wLength > 0 && pb == NULL)
        return FYorlFail(ercAbsInvalidParameter);
    ERC erc = PIMPL->phost->ErcControl(fIn, bRequest, wValue, wIndex, wLength, pb, &cb, tms);
    // The count is passed on even when erc is a failure, so a caller can see what the host
    // reported for a broken transfer.
    if (pcb != NULL)
        *pcb = cb;
    return FYorlCheck(erc);
}

uint32_t ABSUSB::CbVendorRequestMax()
{
    // Without a host the answer is 0xFFFF, the largest value wLength can hold.
    return pvImpl == NULL ? 0xFFFF : PIMPL->phost->CbControlMax();
}
