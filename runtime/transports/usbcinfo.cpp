/*
 * usbcinfo.cpp - the device-information codes of USB devices: FGetInfo and
 * FSetInfo, each over a temporary connection to the device (the open count
 * and the firmware catalogues need none).
 */
#include <stdio.h>
#include <string.h>

#include <vector>

#include "dvtopn.h"
#include "usbc.h"
#include "vzcore.h"
#include "yorl.h"

namespace {
/* Codes answered by one vendor read: a text of at most cb characters
 * (fText), else exactly cb bytes. */
struct GETREQ {
    // One row per attribute read by a single request. For a text row cb leaves out the terminator,
    // so the caller's buffer needs cb + 1 bytes: 17 for the 16-character user name. szFail is the
    // text recorded when the read fails.
    uint32_t dinfo;
    bool fText;
    uint8_t bReq;
    uint16_t cb;
    const char *szFail;
};
const GETREQ rggetreq[] = {
    {dinfoUsrName, true, 0xE2, 16, "USBC:FGetUsrName"},
    {dinfoProdName, true, 0xE1, 28, "USBC:FGetProdName"},
    {dinfoOldVersionName, true, 0xE0, 64, "USBC:FGetOldVersionName"},
    {dinfoIPV4Config, false, 0xEE, 1561, "USBC:FGetIPV4Config"},
    {dinfoIPV4Status, false, 0xEF, 1569, "USBC:FGetIPV4Status"},
    {dinfoUsbSpeed, false, 0xDD, 6, "USBC:FGetUsbSpeed"},
    {dinfoUsbVbusCurrent, false, 0xD9, 5, "USBC:FGetUsbVbusCurrent"},
    {dinfoUsbVID, false, 0xDB, 2, "USBC:FGetUsbVID"},
    {dinfoUsbPID, false, 0xDC, 2, "USBC:FGetUsbPID"},
    {dinfoFirmwareMemParam, false, 0xB1, 16, "USBC::FGetFirmwareMemParam"},
    {dinfoUpdateStatus, false, 0xBA, 4, "USBC::FGetUpdateStatus"},
};

// Returns nullptr for a code outside the table, which sends FGetInfoDev on to its switch.
const GETREQ *PgetreqOf(uint32_t dinfo)
{
    for (const GETREQ &getreq : rggetreq)
        if (getreq.dinfo == dinfo)
            return &getreq;
    return nullptr;
}

// The caller's buffer must hold 4 + count * sizeof(FWIMG) bytes; nothing here checks its size. The
// count comes first, so with an empty catalogue only those four bytes, holding 0, are written.
void CopyCatalog(const FWCAT &cat, void *pInfoGet)
{
    uint32_t c = (uint32_t)cat.cfwimg;
    memcpy(pInfoGet, &c, 4);
    memcpy((uint8_t *)pInfoGet + 4, cat.rgfwimg, sizeof(FWIMG) * c);
}
} // namespace

int USBC::FGetInfo(const char *szConnect, uint32_t dinfo, void *pInfoGet)
{
    static const char szFn[] = "USBC::FGetInfo";
    // From here on each branch falls through to the FUnlock at the end. An early return added in
    // between would leave the lock held.
    if (!FLock())
        return 0;
    int fOk = 0;
    char szPath[cchConnMax];
    if (szConnect == nullptr || !FSzDvcPathFromSzConn(szPath, szConnect, sizeof(szPath))) {
        FRecordErc(ercInternalError, "USBC::FGetInfo FSzDvcPathFromSzConn failed");
    } else if (pInfoGet == nullptr && dinfo != dinfoFX2Loader) {
        FRecordErc(ercInvalidParameter, "USBC::FGetInfo NULL pInfoGet");
    } else if (dinfo == dinfoOpenCount) {
        // Without an open-device table the count is 0. The answer is a success either way and
        // needs no connection.
        int32_t c = vzproc.pdvtopn ? vzproc.pdvtopn->CdvtoFindDev(dtpUsbFirmware, szPath) : 0;
        memcpy(pInfoGet, &c, 4);
        fOk = 1;
    } else if (dinfo == dinfoHexCatalog || dinfo == dinfoIicCatalog || dinfo == dinfoImgCatalog) {
        // The lock object lives until the end of this branch, so listing the images and copying
        // the list happen under one hold. Failing to get the lock is still reported as success,
        // with a count of 0.
        CATLOCK lock(this);
        if (!lock.FLocked())
            memset(pInfoGet, 0, 4);   /* no image listed */
        else if (dinfo == dinfoHexCatalog)
            EnumFirmwareHex(), CopyCatalog(catHex, pInfoGet);
        else if (dinfo == dinfoIicCatalog)
            EnumFirmwareIic(), CopyCatalog(catIic, pInfoGet);
        else
            EnumFirmwareImg(), CopyCatalog(catImg, pInfoGet);
        fOk = 1;
    } else if (ABSUSB *pusb = PusbOpen(szPath, szFn, ercInternalError)) {
        fOk = FGetInfoDev(pusb, szConnect, dinfo, pInfoGet);
        // fOk goes in by address, so closing can still change the result that is returned.
        UsbClose(pusb, szFn, &fOk);
    }
    FUnlock();
    return fOk;
}

int USBC::FGetInfoDev(ABSUSB *pusb, const char *szConnect, uint32_t dinfo, void *pv)
{
    char *sz = (char *)pv;
    // The table is tried first; the switch below handles only codes that need conversion, several
    // requests or a structure of their own.
    if (const GETREQ *pgetreq = PgetreqOf(dinfo))
        return pgetreq->fText ? FGetText(pusb, pgetreq->bReq, sz, pgetreq->cb, pgetreq->szFail)
                              : FGetExact(pusb, pgetreq->bReq, pv, pgetreq->cb, pgetreq->szFail);
    switch (dinfo) {
    case dinfoPDID:
    case dinfoProdId: {
        uint32_t pdid = 0;
        int f = FDevIdentify(pusb, &pdid, nullptr);
        if (dinfo == dinfoPDID)
            memcpy(pv, &pdid, 4);
        else {
            // The product id is the top 12 bits of the PDID: 0x12345678 >> 20 gives 0x123. Both
            // codes store their value before f is tested, so the output is written on failure too,
            // as 0 if FDevIdentify left pdid alone.
            uint16_t w = (uint16_t)(pdid >> 20);
            memcpy(pv, &w, 2);
        }
        if (!f)
            FRecordErc(ercNotSupported, "USBC::FDevIdentify");
        return f;
    }
    case dinfoSN: return FGetSN(pusb, sz);
    case dinfoMAC: return FGetMAC(pusb, sz);
    case dinfoIP: {
        std::vector<uint8_t> rgb(1569);
        sz[0] = '\0';
        if (!FGetExact(pusb, 0xEF, rgb.data(), 1569, "USBC:FGetIPV4Status"))
            return 0;
        // Sixteen is the longest dotted address, 15 characters, plus its terminator; the caller's
        // buffer must be that large.
        snprintf(sz, 16, "%u.%u.%u.%u", rgb[1], rgb[2], rgb[3], rgb[4]);
        return 1;
    }
    case dinfoDcap: {
        uint32_t dcap = 0;
        int f = FGetDcapAvail(pusb, &dcap);
        memcpy(pv, &dcap, 4);
        return f;
    }
    case dinfoConn: strcpy(sz, szConnect); return 1;
    case dinfoFWVER: return FGetFWVER(pusb, (uint16_t *)pv);
    case dinfoDcapCur: {
        uint32_t dcap = 0;
        int f = FGetDcapCur(pusb, &dcap);
        memcpy(pv, &dcap, 4);
        return f;
    }
    case dinfoFWVERRom: return FGetFWVERRom(pusb, (uint16_t *)pv);
    case dinfoDcapDev: {
        uint32_t rgdcap[2];
        int f = FGetDcapDev(pusb, &rgdcap[0], &rgdcap[1]);
        memcpy(pv, rgdcap, 8);
        return f;
    }
    case dinfoUsbBootProdName:
    case dinfoUsbProdName: {
        bool fBoot = dinfo == dinfoUsbBootProdName;
        // The buffer needs 65 bytes: the device must deliver exactly 64, and the byte zeroed after
        // them terminates a name that fills the field.
        memset(sz, 0, 65);
        if (FGetExact(pusb, fBoot ? 0xDE : 0xDF, sz, 64,
                      fBoot ? "USBC::FGetUsbBootProdName" : "USBC::FGetUsbProdName"))
            return 1;
        sz[0] = '\0';      /* a short answer leaves no part of a name */
        return 0;
    }
    case dinfoE2PROMFile: return FE2PROMReadFile(pusb, sz);
    case dinfoReadEepromData: {
        // Here pv is both request and result: wValue and cb come from the caller's structure, and
        // the bytes read go to the buffer its pb points to.
        FWUPDREQ *preq = (FWUPDREQ *)pv;
        return FFwUpdateStep(pusb, true, 0xB8, preq->wValue, preq->pb, preq->cb, "USBC::FReadEepromData");
    }
    case dinfoReadFX3Eeprom: return FReadFX3Mem(pusb, (FX3XFER *)pv, true);
    case dinfoReadFX3SpiFlash: return FReadFX3Mem(pusb, (FX3XFER *)pv, false);
    case dinfoFX3SpiFlash: return FIsFX3SpiFlashReady(pusb, (int *)pv);
    // This code succeeds even when the revision cannot be read; GetFX2RevClass then answers 3, so
    // the caller has to look at the value.
    case dinfoFX2RevClass: *(uint8_t *)pv = GetFX2RevClass(pusb); return 1;
    default: return FRecordErc(ercNotSupported, "USBC::FGetInfo unsupported device attribute"), 0;
    }
}

int USBC::FSetInfo(const char *szConnect, uint32_t dinfo, void *pInfoSet)
{
    static const char szFn[] = "USBC::FSetInfo";
    if (!FLock())
        return 0;
    int fOk = 0;
    char szPath[cchConnMax];
    // These codes carry no value, so a null pInfoSet is accepted for them. A new command without a
    // value must be added here, or a null pointer is refused before the device is opened.
    bool fNoValue = dinfo == 1100 || dinfo == 1111 || dinfo == dinfoFX2Loader || dinfo == dinfoReNumerate ||
                    dinfo == dinfoReset;
    if (szConnect == nullptr || !FSzDvcPathFromSzConn(szPath, szConnect, sizeof(szPath))) {
        FRecordErc(ercInternalError, "USBC::FSetInfo FSzDvcPathFromSzConn failed");
    } else if (pInfoSet == nullptr && !fNoValue) {
        FRecordErc(ercInvalidParameter, "USBC::FSetInfo NULL pInfoSet");
    } else if (ABSUSB *pusb = PusbOpen(szPath, szFn, ercInternalError)) {
        fOk = FSetInfoDev(pusb, dinfo, pInfoSet);
        UsbClose(pusb, szFn, &fOk);
    }
    FUnlock();
    return fOk;
}

int USBC::FSetInfoDev(ABSUSB *pusb, uint32_t dinfo, void *pv)
{
    const char *sz = (const char *)pv;
    uint8_t rgb[64];
    // The zero fill pads short values, because the requests below send a fixed length. A user name
    // "LAB" goes out as three letters and thirteen zeros.
    memset(rgb, 0, sizeof(rgb));
    switch (dinfo) {
    case dinfoUsrName:
        if (!FCheckSzUsrName(sz))
            return FRecordErc(ercInvalidParameter, "USBC::FSetUsrName"), 0;
        memcpy(rgb, sz, strlen(sz));
        return FSendVendReq(pusb, 0xE3, rgb, 16);
    case dinfoProdName:
        // Up to 28 characters fit, filling the field with no terminator; FGetText adds one when
        // the name is read back.
        if (strlen(sz) >= 29)
            return FRecordErc(ercInvalidParameter, "USBC::FSetProdName"), 0;
        memcpy(rgb, sz, strlen(sz));
        // The E2PROM is written only if the request fails. Address and tag must match those
        // FReadE2PROMParams uses for this field, or the stored value will not be found valid. The
        // PDID and ROM version cases below work the same way.
        return FSendVendReq(pusb, 0xE1, rgb, 28) || FSetE2PROMField(pusb, 0x3FA0, 0xABCD, rgb, 28);
    case dinfoPDID:
        memcpy(rgb, pv, 4);
        return FSendVendReq(pusb, 0xE9, rgb, 4) || FSetE2PROMField(pusb, 0x3FF0, 0xABCD, rgb, 4);
    case dinfoSN:
        if (!FCheckSzSN(sz))
            return FRecordErc(ercInvalidParameter, "USBC::FSetSN"), 0;
        // Skips the "SN:" prefix, which FGetSN puts in front on reading; the device stores only
        // the 12 characters after it.
        return FSendVendReq(pusb, 0xE5, sz + 3, 12);
    // The extra 0 is wValue and selects the other FSendVendReq overload, which does not fall back
    // to the old-firmware path.
    case dinfoIPV4Config: return FSendVendReq(pusb, 0xEE, 0, pv, 1561);
    case dinfoFWVERRom:
        memcpy(rgb, pv, 2);
        return FSendVendReq(pusb, 0xEB, rgb, 2) || FSetE2PROMField(pusb, 0x3FF8, 0xABCD, rgb, 2);
    case dinfoUsbBootProdName:
    case dinfoUsbProdName: {
        bool fBoot = dinfo == dinfoUsbBootProdName;
        if (strlen(sz) > 64)
            return FRecordErc(ercInvalidParameter, fBoot ? "USBC::FSetUsbBootProdName" : "USBC::FSetUsbProdName"), 0;
        memcpy(rgb, sz, strlen(sz));
        if (FSendVendReq(pusb, fBoot ? 0xDE : 0xDF, rgb, 64))
            return 1;
        return FRecordErc(ercControlTransferFailed, fBoot ? "USBC::FSetUsbBootProdName failed to set USB product name"
                                                          : "USBC::FSetUsbProdName failed to set USB product name"),
               0;
    }
    case dinfoUsbVID:
    case dinfoUsbPID: {
        bool fVid = dinfo == dinfoUsbVID;
        memcpy(rgb, pv, 2);
        if (FSendVendReq(pusb, fVid ? 0xDB : 0xDC, rgb, 2))
            return 1;
        return FRecordErc(ercControlTransferFailed, fVid ? "USBC::FSetUsbVID failed to set USB Vendor ID"
                                                         : "USBC::FSetUsbPID failed to set USB Product ID"),
               0;
    }
    // This step goes through the write-key handshake, whereas the later update steps go through
    // FFwUpdateStep, which sends no key.
    case dinfoBeginFirmwareUpdate: return FSendVendReq(pusb, 0xB0, nullptr, 0);
    case dinfoHighAddress: return FFwUpdateStep(pusb, false, 0xB2, *(const uint16_t *)pv, nullptr, 0, "USBC::FSetHighAddress");
    case dinfoLoadPageBuffer:
    case dinfoEraseFlashPage:
    case dinfoWritePageBuffer:
    case dinfoVerifyPageBuffer: {
        // The request byte and the failure text both come from the distance to
        // dinfoLoadPageBuffer, so the code values must keep their spacing. Offset 0 sends 0xB3, 1
        // sends 0xB4, 3 sends 0xB6 and 4 sends 0xB7. Slot 2 is null because 0xB5 is the fill
        // request, which carries data and has its own case.
        static const char *const rgszFail[] = {"USBC::FLoadPageBuffer", "USBC::FEraseFlashPage", nullptr,
                                               "USBC::FWritePageBuffer", "USBC::FVerifyPageBuffer"};
        const FWUPDREQ *preq = (const FWUPDREQ *)pv;
        return FFwUpdateStep(pusb, false, (uint8_t)(0xB3 + (dinfo - dinfoLoadPageBuffer)), preq->wValue, nullptr, 0,
                             rgszFail[dinfo - dinfoLoadPageBuffer]);
    }
    case dinfoFillPageBuffer:
    case dinfoWriteEepromData: {
        const FWUPDREQ *preq = (const FWUPDREQ *)pv;
        bool fFill = dinfo == dinfoFillPageBuffer;
        return FFwUpdateStep(pusb, false, fFill ? 0xB5 : 0xB9, preq->wValue, preq->pb, preq->cb,
                             fFill ? "USBC::FFillPageBuffer" : "USBC::FWriteEepromData");
    }
    case dinfoEndFirmwareUpdate: return FFwUpdateStep(pusb, false, 0xBB, 0, nullptr, 0, "USBC::FEndFirmwareUpdate");
    case dinfoFX2HexFile: return FDownloadFX2HexFile(pusb, sz);
    case dinfoE2PROMFile: return FE2PROMWriteFile(pusb, sz);
    case dinfoFX2Loader: return FLoadFX2Loader(pusb);
    case dinfoWriteFX3Eeprom: return FWriteFX3Mem(pusb, (FX3XFER *)pv, true);
    case dinfoFX3SpiFlash: return FWriteFX3Mem(pusb, (FX3XFER *)pv, false);
    case dinfoEraseFX3SpiFlashBlock: return FEraseFX3SpiFlashBlock(pusb, (const uint16_t *)pv);
    case dinfoReNumerate: return FSendReNumerate(pusb);
    case dinfoReset: return FDevReset(pusb);
    default: return FRecordErc(ercNotSupported, "USBC::FSetInfo unsupported device attribute"), 0;
    }
}

/* One request of the firmware-update protocol; all data bytes must move. */
int USBC::FFwUpdateStep(ABSUSB *pusb, bool fIn, uint8_t bReq, uint16_t wValue, uint8_t *pb, uint16_t cb,
                        const char *szFail)
{
    uint32_t cbDone = 0;
    // A null pb is fine for steps without data. For those cb is 0, and the test below then asks
    // that no bytes were moved.
    if (cb > 0 && pb == nullptr)
        return FRecordErc(ercInvalidParameter, szFail), 0;
    if (FVendReq(pusb, fIn, bReq, wValue, 0, cb, pb, &cbDone) && cbDone == cb)
        return 1;
    return FRecordErc(ercControlTransferFailed, szFail), 0;
}
