/*
 * tmag.cpp - TMAG: the steps all transport managers share.
 */
#include <stdio.h>
#include <string.h>

#include <new>

#include "dtblmg.h"
#include "dvt.h"
#include "dvcmg.h"
#include "dvtmg.h"
#include "enmappend.h"
#include "magmtx.h"
#include "tmag.h"
#include "usbc.h"    /* the device-information codes */
#include "vzcore.h"

namespace {
// Carries out the bookkeeping shared by the transport managers: connection strings, the
// device-table passes of an enumeration, and the life of a transport from open to close. In an
// enumeration, table entries are first loaded as records, then live devices borrow names from
// them, and entries with no live match are appended last; the serial number ties these passes
// together. On open, a transport is initialised, connected and entered in the handle table, or
// deleted if a step fails. Close undoes this under the manager's mutex.
const char szConnFormat[] = "#tpt_%04x#ptc_%04x#";

// szFmt must hold exactly one %s, which receives szMag; a message over 159 characters is cut.
void RecordFmt(int erc, const char *szMag, const char *szFmt)
{
    char szMsg[160];
    snprintf(szMsg, sizeof(szMsg), szFmt, szMag);
    FRecordErc(erc, szMsg);
}
} // namespace

int TMAG::FLock()
{
    return FMagLock(pmtxMag, ptxt->szLockFail);
}

int TMAG::FUnlock()
{
    return FMagUnlock(pmtxMag, ptxt->szUnlockFail);
}

/* ---- connection strings ---- */

int TMAG::FCheckSzConn(const char *szConnect)
{
    if (szConnect == nullptr)
        return RecordFmt(ercInvalidParameter, ptxt->szMag, "%s::FCheckSzConn"), 0;
    unsigned tptConn = 0, ptcConn = 0;
    // Both numbers must be read and both must equal this manager's pair; the path behind them is
    // not looked at.
    return sscanf(szConnect, szConnFormat, &tptConn, &ptcConn) == 2 && tptConn == tpt && ptcConn == ptc;
}

int TMAG::FCheckSzConnTbl(const char *szConn)
{
    return FCheckSzSN(szConn);
}

int TMAG::FSzConnFromSzDvcPath(char *szConn, const char *szDvcPath, int cchConn)
{
    if (szConn == nullptr || szDvcPath == nullptr)
        return RecordFmt(ercInvalidParameter, ptxt->szMag, "%s::FSzConnFromSzDvcPath"), 0;
    // The prefix takes 19 characters with four-digit codes and the terminator one more, so a
    // 30-character path needs cchConn of at least 50.
    if (cchConn < int(strlen(szDvcPath)) + 20)
        return RecordFmt(ercInvalidParameter, ptxt->szMag, "%s::FSzConnFromSzDvcPath cchConn"), 0;
    snprintf(szConn, size_t(cchConn), "#tpt_%04x#ptc_%04x#%s", unsigned(tpt), unsigned(ptc), szDvcPath);
    return 1;
}

/* ---- device table ---- */

DTBLMG *TMAG::PdtblmgLoad(const char *szFn, uint32_t dtp) const
{
    char szMsg[160];
    DTBLMG *pdtblmg = new (std::nothrow) DTBLMG();
    if (pdtblmg == nullptr) {
        snprintf(szMsg, sizeof(szMsg), "%s failed to allocate memory for DTBLMG", szFn);
        FRecordErc(ercInsufficientResources, szMsg);
        return nullptr;
    }
    // Both failures share one exit below, so the half-built table is freed before null is
    // returned.
    const char *szFail = nullptr;
    if (!pdtblmg->FInit())
        szFail = ptxt->szTblInitFail;
    else if (!pdtblmg->FEnumTbl(dtp))
        szFail = "pdtblmg->FEnumTbl failed";
    if (szFail == nullptr)
        return pdtblmg;
    snprintf(szMsg, sizeof(szMsg), "%s %s", szFn, szFail);
    FRecordErc(ercInternalError, szMsg);
    DtblmgFree(pdtblmg);
    return nullptr;
}

void TMAG::DtblmgFree(DTBLMG *pdtblmg)
{
    if (pdtblmg == nullptr)
        return;
    pdtblmg->Term();
    delete pdtblmg;
}

int TMAG::FLoadTblNodes(const DTBLMG *pdtblmg, uint32_t dinfoFilter, const void *pInfoSet, DVCMG *pdvcmgTbl,
                         bool fUniqueNames) const
{
    // A filter on anything but the name is no error: it succeeds with nothing added.
    if (dinfoFilter != 0 && dinfoFilter != dinfoName)
        return 1;
    int fOk = 1;
    DVCNODE node;
    for (int i = 0; fOk && i < pdtblmg->CdvcMac(); i++) {
        // Cleared on each round so that no field of the previous entry leaks into this record.
        memset(&node, 0, sizeof(node));
        if (!pdtblmg->FGetDvc(i, &node.edvc.dvc))
            break;
        const DVC &dvc = node.edvc.dvc;
        if (dinfoFilter == dinfoName && strncmp(dvc.szName, (const char *)pInfoSet, sizeof(dvc.szName)) != 0)
            continue;
        if (fUniqueNames && pdvcmgTbl->FFindDvc(tpt, dvc.szName))
            continue;
        // The table's connection string doubles as the record's serial number.
        SzCopy(node.edvc.szSN, dvc.szConn, sizeof(node.edvc.szSN));
        node.edvc.fsEdvc = fsedvcTable;
        if (!pdvcmgTbl->FAddNode(&node)) {
            RecordFmt(ercInsufficientResources, ptxt->szMag, "%s::FEnum failed to allocate memory for DVCMG");
            fOk = 0;
        }
    }
    return fOk;
}

void TMAG::TakeTblName(DVCMG *pdvcmgTbl, EDVC *pedvc)
{
    // Without this, a device with no serial would match a table entry whose connection string is
    // empty.
    if (pedvc->szSN[0] == '\0')
        return;
    DVCNODE nodeTbl;
    for (int i = 0; pdvcmgTbl->FGetNode(i, &nodeTbl); i++) {
        if (strncmp(nodeTbl.edvc.dvc.szConn, pedvc->szSN, sizeof(pedvc->szSN)) == 0) {
            SzCopy(pedvc->dvc.szName, nodeTbl.edvc.dvc.szName, sizeof(pedvc->dvc.szName));
            pedvc->fsEdvc |= fsedvcTable;
            return;
        }
    }
}

// Run this after the live devices are in pdvcmg, or they would be taken for absent and listed from
// the table.
int TMAG::FAppendTblOnly(DVCMG *pdvcmgTbl, DVCMG *pdvcmg) const
{
    char szLock[96], szUnlock[96], szAdd[96];
    snprintf(szLock, sizeof(szLock), "%s::FEnum pmtxEnum->Lock() table add failed 2", ptxt->szMag);
    snprintf(szUnlock, sizeof(szUnlock), "%s::FEnum pmtxEnum->Unlock() table add failed 3", ptxt->szMag);
    snprintf(szAdd, sizeof(szAdd), "%s::FEnum DVCMG::FAddNode failed", ptxt->szMag);
    int fOk = 1;
    DVCNODE nodeTbl;
    for (int i = 0; fOk && pdvcmgTbl->FGetNode(i, &nodeTbl); i++) {
        if (!FEnmHasSN(pdvcmg, nodeTbl.edvc.dvc.szConn))
            fOk = FEnmAppend(pdvcmg, &nodeTbl, szLock, szUnlock, szAdd);
    }
    return fOk;
}

/* ---- open and close ---- */

HIF TMAG::HifAddDvt(DVT *pdvt, const char *szConn, const char *szPath) const
{
    const char *szFail = nullptr;
    if (!pdvt->FInit())
        szFail = ptxt->szDvtInitFail;
    else if (!pdvt->FConnect(szConn, szPath))
        szFail = ptxt->szDvtConnectFail;
    if (szFail != nullptr) {
        // No Disconnect here, as no connection was made; the later failure path has one to undo.
        pdvt->Term();
        delete pdvt;
        FRecordErc(ercInternalError, szFail);
        return hifNil;
    }
    HIF hif = dvtmg.HifAdd(pdvt);
    if (hif == hifNil) {
        pdvt->Disconnect();
        pdvt->Term();
        delete pdvt;
        if (ptxt->szHifAddFail != nullptr)
            FRecordErc(ercInternalError, ptxt->szHifAddFail);
    }
    return hif;
}

void TMAG::ReleaseApt(DVT *pdvt)
{
    uint8_t apt = pdvt->AptActive();
    int32_t prt = pdvt->PrtActive();
    // Ports 2 to 33 map to mask bits 0 to 31, so port 5 gives 1 << 3 = 8; others pass 0, which
    // also avoids an invalid shift. The result is ignored, so closing goes on regardless.
    if (apt != aptNone || prt != prtNone)
        pdvt->FDisableApt(apt >= 2 && apt < 34 ? 1u << (apt - 2) : 0, apt, prt);
}

int TMAG::FClose(HIF hif)
{
    if (!FLock())
        return FRecordErc(ercInternalError, ptxt->szCloseLockFail), 0;
    int fOk = 1;
    // Taken out of the table before deletion, so no later lookup can return a dead transport.
    DVT *pdvt = dvtmg.PdvtRemHif(hif);
    if (pdvt == nullptr) {
        FRecordErc(ercInvalidHif, ptxt->szCloseNoHif);
        fOk = 0;
    } else {
        // The port is released first, while the transport is still connected.
        ReleaseApt(pdvt);
        pdvt->Disconnect();
        pdvt->Term();
        delete pdvt;
    }
    return FUnlockAfterClose(fOk);
}
