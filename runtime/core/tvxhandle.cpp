/*
 * tvxhandle.cpp - public functions of open, close and a handle's DVT.
 */
#include "dvt.h"
#include "dvtmg.h"
#include "mag.h"
#include "magmg.h"
#include "vzcore.h"

namespace {

// Opens devices by text and serves the handles that result. An open walks the transport bits from
// 1 up to this last one, asking each manager in turn until one returns a handle. The other
// functions map the handle to its DVT through dvtmg, then either call the DVT itself or find its
// manager again from the DVT's transport word. Opens share the library's last error, which they
// clear and later restore or replace.
const uint32_t tptLast = 0x8000;

// The DVT's word must hold both transport and protocol, since the exact lookup is used. Callers
// treat a null result as an internal error.
MAG *PmagOfDvt(DVT *pdvt)
{
    uint32_t dtp = pdvt->GetDtp();
    return magmg.PmagFromTptPtc(dtp & 0xFFFF, dtp >> 16);
}

/* Whether a transport mask selects manager (tpt, ptc): transport in bits 15-0, protocols in 31-16. */
int FMaskSelects(uint32_t dtpMask, uint32_t tpt, uint32_t ptc)
{
    uint32_t ptcMask = dtpMask >> 16;
    // With transport 2, mask 0x00000002 selects every protocol, while 0x00040002 selects only
    // managers whose protocol has bit 4. A mask of 0 selects none.
    return (dtpMask & 0xFFFF & tpt) != 0 && (ptcMask == 0 || (ptc & ptcMask) != 0);
}

/* An open clears the last error while the managers try the text, so that
 * an account a device refused (3063) is told apart from a device that was
 * not found; the earlier error comes back when the open recorded none. */
int ErcClearForOpen()
{
    int erc = TvxGetLastError();
    TvxSetLastErrorNoLog(0);
    return erc;
}

int FOpened(int ercBefore)
{
    // An error recorded during a successful open is kept; the earlier one returns only if the slot
    // is still 0.
    if (TvxGetLastError() == 0)
        TvxSetLastErrorNoLog(ercBefore);
    return 1;
}

void RecordNotFound(const char *szMsg)
{
    // Relies on ErcClearForOpen: without it, an old authentication failure would be reported for
    // this open. The earlier error is not restored after a failed open.
    FRecordErc(TvxGetLastError() == ercAuthenticationFailed ? ercAuthenticationFailed : ercConnectionFailed, szMsg);
}

} // namespace

extern "C" VZAPI int VZCALL TvxOpen(HIF *phif, const char *szConnect)
{
    if (!FVzStarted())
        return 0;
    if (phif == nullptr || szConnect == nullptr) {
        FRecordErc(ercInvalidParameter, "TvxOpen");
        return 0;
    }
    *phif = hifNil;
    int ercBefore = ErcClearForOpen();
    // Lower transport bits are tried first, so they win when several managers could open the text.
    // The counter must be wider than 16 bits: shifting 0x8000 has to give 0x10000 to end the loop,
    // not 0.
    for (uint32_t tpt = 1; tpt <= tptLast; tpt <<= 1) {
        uint8_t cmag = magmg.CmagFromTpt(tpt);
        for (uint8_t imag = 0; imag < cmag; imag++) {
            MAG *pmag = magmg.PmagFromTptIndex(tpt, imag, nullptr);
            // Each attempt overwrites *phif, so after a failed search it still holds hifNil.
            if (pmag && (*phif = pmag->HifOpen(szConnect)) != hifNil)
                return FOpened(ercBefore);
        }
    }
    RecordNotFound("TvxOpen - device not found");
    return 0;
}

extern "C" VZAPI int VZCALL TvxOpenEx(HIF *phif, const char *szConnect, uint32_t dtpTbl, uint32_t dtpDisc)
{
    if (!FVzStarted())
        return 0;
    if (phif == nullptr || szConnect == nullptr) {
        FRecordErc(ercInvalidParameter, "TvxOpenEx");
        return 0;
    }
    *phif = hifNil;
    int ercBefore = ErcClearForOpen();
    for (uint32_t tpt = 1; tpt <= tptLast; tpt <<= 1) {
        uint8_t cmag = magmg.CmagFromTpt(tpt);
        for (uint8_t imag = 0; imag < cmag; imag++) {
            uint16_t ptc = 0;
            MAG *pmag = magmg.PmagFromTptIndex(tpt, imag, &ptc);
            if (pmag == nullptr)
                continue;
            int fTbl = FMaskSelects(dtpTbl, tpt, ptc);
            int fDisc = FMaskSelects(dtpDisc, tpt, ptc);
            // A manager that neither mask selects is still tried if it recognises the connection
            // string; a selected one is tried without that check.
            if (!fTbl && !fDisc && !pmag->FCheckSzConn(szConnect))
                continue;
            if ((*phif = pmag->HifOpenEx(szConnect, fTbl, fDisc)) != hifNil)
                return FOpened(ercBefore);
        }
    }
    RecordNotFound("TvxOpenEx - device not found");
    return 0;
}

extern "C" VZAPI int VZCALL TvxClose(HIF hif)
{
    if (!FVzStarted())
        return 0;
    // Closing is the manager's work, so the handle is resolved to its DVT and then to the manager.
    // An unknown handle and a missing manager record different errors.
    DVT *pdvt = dvtmg.PdvtFromHif(hif);
    if (pdvt == nullptr) {
        FRecordErc(ercInvalidHif, "KelmClose");
        return 0;
    }
    MAG *pmag = PmagOfDvt(pdvt);
    if (pmag == nullptr) {
        FRecordErc(ercInternalError, "KelmClose");
        return 0;
    }
    return pmag->FClose(hif);
}

extern "C" VZAPI int VZCALL TvxGetDvt(HIF hif, DVT **ppdvt)
{
    if (!FVzStarted())
        return 0;
    if (ppdvt == nullptr) {
        FRecordErc(ercInvalidParameter, "TvxGetDvt");
        return 0;
    }
    *ppdvt = dvtmg.PdvtFromHif(hif);
    // For an unknown handle, the caller's pointer has already been set to null.
    if (*ppdvt == nullptr) {
        FRecordErc(ercInvalidHif, "KelmGetDvt");
        return 0;
    }
    return 1;
}

extern "C" VZAPI int VZCALL TvxGetDvcFromHif(HIF hif, DVC *pdvc)
{
    if (!FVzStarted())
        return 0;
    if (pdvc == nullptr) {
        FRecordErc(ercInvalidParameter, "KelmGetDvcFromHif pdvc = NULL");
        return 0;
    }
    DVT *pdvt = dvtmg.PdvtFromHif(hif);
    if (pdvt == nullptr) {
        FRecordErc(ercInvalidHif, "KelmGetDvcFromHif");
        return 0;
    }
    MAG *pmag = PmagOfDvt(pdvt);
    if (pmag == nullptr) {
        FRecordErc(ercInternalError, "KelmGetDvcFromHif PmagFromTptPtc failed");
        return 0;
    }
    char szDvcPath[cchConnMax];
    pdvt->FGetSzConnect(szDvcPath);
    // The DVT supplies a device path, while a record holds a connection string, so the manager has
    // to convert it.
    if (!pmag->FSzConnFromSzDvcPath(pdvc->szConn, szDvcPath, cchConnMax)) {
        FRecordErc(ercInternalError, "KelmGetDvcFromHif FSzConnFromSzDvcPath failed");
        return 0;
    }
    // Set only after the conversion succeeded. The record's name is not filled in here, so the
    // caller must not expect one.
    pdvc->dtp = pdvt->GetDtp();
    return 1;
}

extern "C" VZAPI int VZCALL TvxGetTransResult(HIF hif, uint32_t *pcbOut, uint32_t *pcbIn, uint32_t tmsWait)
{
    // A library that is not started and an unknown handle both end as a null DVT, and this
    // function records no error for either.
    DVT *pdvt = FVzStarted() ? dvtmg.PdvtFromHif(hif) : nullptr;
    return pdvt && pdvt->FGetTransResult(pcbOut, pcbIn, tmsWait);
}

extern "C" VZAPI int VZCALL TvxCancelTrans(HIF hif)
{
    DVT *pdvt = FVzStarted() ? dvtmg.PdvtFromHif(hif) : nullptr;
    return pdvt && pdvt->FCancelTrans();
}

extern "C" VZAPI int VZCALL TvxSetTransTimeout(HIF hif, uint32_t tms)
{
    DVT *pdvt = FVzStarted() ? dvtmg.PdvtFromHif(hif) : nullptr;
    if (pdvt == nullptr)
        return 0;
    pdvt->SetTimeout(tms);
    return 1;
}

extern "C" VZAPI int VZCALL TvxGetTransTimeout(HIF hif, uint32_t *ptms)
{
    if (!FVzStarted())
        return 0;
    if (ptms == nullptr) {
        FRecordErc(ercInvalidParameter, "TvxGetTransTimeout");
        return 0;
    }
    DVT *pdvt = dvtmg.PdvtFromHif(hif);
    // An unknown handle returns 0 without recording an error here, whereas a null ptms records
    // one.
    if (pdvt == nullptr)
        return 0;
    *ptms = pdvt->GetTimeout();
    return 1;
}

extern "C" VZAPI int VZCALL TvxIsControlChannelSecure(HIF hif, int *pfSecure, uint32_t tmsWait)
{
    if (!FVzStarted())
        return 0;
    DVT *pdvt = dvtmg.PdvtFromHif(hif);
    if (pdvt == nullptr) {
        FRecordErc(ercInvalidHif, "TvxIsControlChannelSecure couldn't get DVT for specified HIF");
        return 0;
    }
    // The return value is the DVT's own result; pfSecure and tmsWait are passed on unchanged.
    return pdvt->FIsControlChannelSecure(pfSecure, tmsWait);
}

extern "C" VZAPI int VZCALL TvxIsDataChannelSecure(HIF hif, int *pfSecure, uint32_t tmsWait)
{
    if (!FVzStarted())
        return 0;
    DVT *pdvt = dvtmg.PdvtFromHif(hif);
    if (pdvt == nullptr) {
        FRecordErc(ercInvalidHif, "TvxIsDataChannelSecure couldn't get DVT for specified HIF");
        return 0;
    }
    // Asked separately from the control channel, so one answer must not be taken for the other.
    return pdvt->FIsDataChannelSecure(pfSecure, tmsWait);
}
