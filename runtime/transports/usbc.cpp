/*
 * usbc.cpp - USBC: start and end, the manager lock, opening and closing
 * handles, live enumeration, connection strings and the capability switch.
 */
#include <stdio.h>
#include <string.h>

#include <new>

#include "dtblmg.h"
#include "dvcmg.h"
#include "dvtmg.h"
#include "dvtopn.h"
#include "dvtp1.h"
#include "enmappend.h"
#include "magmg.h"
#include "magmtx.h"
#include "usbc.h"
#include "vzcore.h"
#include "yorl.h"

const TMAGTXT txtUsbc = {
    "USBC",
    "USBC::FUsbcLock",
    "USBC::FUsbcUnLock",
    "pdtblmg->FInit failed",
    "USBC::HifOpenEx DVT::FInit failed",
    "USBC::HifOpenEx DVT::FConnect failed",
    nullptr,
    "USBC::FClose FUsbcLock failed",
    "USBC::FClose if(pdvt == NULL)",
};

USBC usbc;    /* constant-initialised (constexpr constructor) */

namespace {
/* Forms of a device name, tried in this order. */
enum FORM { formNone, formConn, formMAC, formSN, formUsrName };
} // namespace

USBC::~USBC() {}

int USBC::FInit()
{
    /* A second start must not lose the first start's mutex. */
    USBC::Term();
    /* Empty catalogs (their entries are read up to the count only; clearing
     * every entry would touch 52 KB that a process may never use). */
    for (FWCAT *pcat : {&catHex, &catIic, &catImg})
        pcat->tickScan = 0, pcat->cfwimg = 0;
    szFwDir[0] = '\0';
    pmtxCat = PmtxMagNew(false, {"USBC::FInit() pmtxCat", "USBC::FInit() pmtxCat", "USBC::FInit() pmtxCat"});
    if (pmtxCat == nullptr)
        return 0;
    pmtxMag = PmtxMagNew(true, {"USBC::FInit() pmtxUsbc = pabsfact->InstABSMTX", "USBC::FInit() pmtxUsbc->Init failed",
                                 "USBC::FInit() pmtxUsbc->Create failed"});
    if (pmtxMag == nullptr) {
        USBC::Term();
        return 0;
    }
    const char *szFail = nullptr;
    if (!pabsutil->FGetFirmwareDir(szFwDir, sizeof(szFwDir) - 1)) {
        pmtxMag->Unlock();
        szFail = "USBC::FInit() failed to get firmware image path";
    } else if (!pmtxMag->Unlock())
        szFail = "USBC::FInit() pmtxUsbc->Unlock() failed";
    if (szFail == nullptr)
        return 1;
    FRecordErc(ercInternalError, szFail);
    FMagMtxRelease(&pmtxMag);
    USBC::Term();
    return 0;
}

void USBC::Term()
{
    FMagMtxRelease(&pmtxCat);
    if (!FMagMtxRelease(&pmtxMag))
        FRecordErc(ercInternalError, "USBC::Term pmtxUsbc");
}

CATLOCK::CATLOCK(USBC *pusbc) : pmtx(pusbc->pmtxCat), fLocked(false)
{
    fLocked = pmtx != nullptr && pmtx->Lock(tmsLockTimeout);
}

CATLOCK::~CATLOCK()
{
    if (fLocked)
        pmtx->Unlock();
}

/* ---- connection strings ---- */

int USBC::FSzDvcPathFromSzConn(char *szPath, const char *szConn, int cchPath)
{
    if (szPath == nullptr || szConn == nullptr || cchPath < (int)strlen(szConn) + 1)
        return 0;
    unsigned tpt, ptc;
    int ichPath = -1;
    static const char szWhite[] = " \t\r\n\v\f";
    if (sscanf(szConn, "#tpt_%04x#ptc_%04x#%n", &tpt, &ptc, &ichPath) == 2 && ichPath > 0)
        ichPath += (int)strspn(szConn + ichPath, szWhite);
    else
        ichPath = -1;
    if (ichPath > 0 && szConn[ichPath] != '\0') {
        /* the path is one word: white space before it is skipped, and it
         * ends at the first white space after it */
        size_t cch = strcspn(szConn + ichPath, szWhite);
        memcpy(szPath, szConn + ichPath, cch);
        szPath[cch] = '\0';
    } else {
        strcpy(szPath, szConn);
    }
    return 1;
}

/* ---- temporary connections ---- */

ABSUSB *USBC::PusbOpen(const char *szPath, const char *szFn, int ercConnect)
{
    char szMsg[128];
    ABSUSB *pusb = pabsfact->InstABSUSB();
    if (pusb == nullptr) {
        snprintf(szMsg, sizeof(szMsg), "%s InstABSUSB failed", szFn);
        FRecordErc(ercInternalError, szMsg);
        return nullptr;
    }
    if (!pusb->Init()) {
        snprintf(szMsg, sizeof(szMsg), "%s ABSUSB::Init failed", szFn);
        FRecordErc(ercInternalError, szMsg);
        pabsfact->RlsABSUSB(pusb);
        return nullptr;
    }
    if (szPath != nullptr && !pusb->Connect(szPath)) {
        snprintf(szMsg, sizeof(szMsg), "%s ABSUSB::Connect failed", szFn);
        FRecordErc(ercConnect, szMsg);
        pusb->Term();
        pabsfact->RlsABSUSB(pusb);
        return nullptr;
    }
    return pusb;
}

/* Disconnect, Term and release; *pfOk (when not NULL) takes the outcome:
 * a failed Disconnect fails the operation, Term and release are recorded. */
void USBC::UsbClose(ABSUSB *pusb, const char *szFn, int *pfOk)
{
    char szMsg[128];
    if (pusb == nullptr)
        return;
    if (pfOk == nullptr || !*pfOk) {
        pusb->Disconnect();
        pusb->Term();
        pabsfact->RlsABSUSB(pusb);
        return;
    }
    if (!pusb->Disconnect()) {
        snprintf(szMsg, sizeof(szMsg), "%s ABSUSB::Disconnect failed", szFn);
        FRecordErc(ercInternalError, szMsg);
        *pfOk = 0;
    }
    if (!pusb->Term()) {
        snprintf(szMsg, sizeof(szMsg), "%s ABSUSB::Term failed", szFn);
        FRecordErc(ercInternalError, szMsg);
    }
    if (!pabsfact->RlsABSUSB(pusb)) {
        snprintf(szMsg, sizeof(szMsg), "%s ABSFACT::RlsABSUSB failed", szFn);
        FRecordErc(ercInternalError, szMsg);
    }
}

/* ---- open and close ---- */

namespace {
/* Table pass of an open: an entry naming the device's serial text as its
 * connection string and the request as its name (or, for a serial-number
 * request, as its connection string). */
bool FTblMatch(const DTBLMG *pdtblmg, const char *szSN, const char *szConnect, bool fSN)
{
    DVC dvc;
    for (int i = 0; i < pdtblmg->CdvcMac() && pdtblmg->FGetDvc(i, &dvc); i++) {
        if (strncmp(dvc.szConn, szSN, sizeof(dvc.szConn)) != 0)
            continue;
        if (fSN ? strncmp(dvc.szConn, szConnect, sizeof(dvc.szConn)) == 0
                : strncmp(dvc.szName, szConnect, sizeof(dvc.szName)) == 0)
            return true;
    }
    return false;
}
} // namespace

/* What an open looks for among the attached devices. */
struct USBSEARCH {
    const char *szConnect;
    FORM form;                  /* formMAC, formSN or formUsrName */
    int fTbl;
    int fDisc;
};

namespace {
/* The form of a device name: the first check of the table that accepts it. */
FORM FormOf(MAG &mag, const char *szConnect)
{
    if (mag.FCheckSzConn(szConnect))
        return formConn;
    static const struct {
        FORM form;
        int (*pfnCheck)(const char *sz);
    } rgformchk[] = {
        {formMAC, MAG::FCheckSzMAC},
        {formSN, MAG::FCheckSzSN},
        {formUsrName, MAG::FCheckSzUsrName},
    };
    for (const auto &formchk : rgformchk)
        if (formchk.pfnCheck(szConnect))
            return formchk.form;
    return formNone;
}
} // namespace

/* A connection string names its device path: connect to it. */
int USBC::FConnectByConn(ABSUSB *pusb, const char *szConnect, char *szPath)
{
    if (!FSzDvcPathFromSzConn(szPath, szConnect, 261))
        return FRecordErc(ercInternalError, "USBC::HifOpenEx FSzDvcPathFromSzConn"), 0;
    if (!pusb->Connect(szPath))
        return FRecordErc(ercInvalidParameter, "USBC::HifOpenEx connection failed"), 0;
    return 1;
}

/* Whether the connected device is the one searched for: by the table entry
 * of its serial (fTbl), else by its own serial, MAC or user name (fDisc).
 * -1 when its serial cannot be read (the device is passed over). */
int USBC::FSearchMatch(ABSUSB *pusb, const USBSEARCH &search, const DTBLMG *pdtblmg)
{
    char szSN[16] = "";
    if ((search.fTbl || search.form == formSN) && !FGetSN(pusb, szSN))
        return -1;
    bool fMatch = false;
    if (pdtblmg != nullptr && search.form != formMAC)
        fMatch = FTblMatch(pdtblmg, szSN, search.szConnect, search.form == formSN);
    if (!search.fDisc || fMatch)
        return fMatch;
    if (search.form == formSN)
        return strcmp(szSN, search.szConnect) == 0;
    if (search.form == formMAC) {
        char szMAC[22];
        return FGetMAC(pusb, szMAC) && FCmpSzMAC(szMAC, search.szConnect);
    }
    char szUsr[17];
    return FGetText(pusb, 0xE2, szUsr, 16, nullptr) && strcmp(szUsr, search.szConnect) == 0;
}

/* A serial, MAC or user name: connect to each attached device in turn until
 * one matches; the device table (fTbl) is loaded into *ppdtblmg. The last
 * error is the one before each device's questions. */
int USBC::FConnectBySearch(ABSUSB *pusb, const USBSEARCH &search, DTBLMG **ppdtblmg, char *szPath)
{
    uint32_t cdvc = 0;
    if (!pusb->Enumerate(&cdvc))
        return FRecordErc(ercInternalError, "USBC::HifOpenEx ABSUSB::Enumerate failed"), 0;
    if (search.fTbl && (*ppdtblmg = PdtblmgLoad("USBC::HifOpenEx", dtpUsbFirmware)) == nullptr)
        return 0;
    for (uint32_t idvc = 0; idvc < cdvc; idvc++) {
        if (!pusb->GetSzDevPathByIdx(idvc, szPath, cchUsbPathMax))
            return FRecordErc(ercInternalError, "USBC::HifOpenEx ABSUSB::GetSzDevPathByIdx failed"), 0;
        if (!pusb->Connect(szPath))
            continue;
        int errSave = TvxGetLastError();
        int fMatch = FSearchMatch(pusb, search, *ppdtblmg);
        TvxSetLastErrorNoLog(errSave);
        if (fMatch == -1) {
            pusb->Disconnect();
            continue;
        }
        if (fMatch)
            return 1;
        if (!pusb->Disconnect() && !search.fDisc)
            return FRecordErc(ercInternalError, "USBC::HifOpenEx ABSUSB::Disconnect failed"), 0;
    }
    return 0;
}

/* The connected device validated (firmware as needed), then its transport. */
HIF USBC::HifOpenConnected(ABSUSB *pusb, char *szPath)
{
    if (!FDevValidate(pusb, szPath, 0))
        return FRecordErc(ercInternalError, "USBC::HifOpenEx FDevValidate failed"), hifNil;
    if (!pusb->GetSzDevPath(szPath, cchUsbPathMax))
        return FRecordErc(ercInternalError, "USBC::HifOpenEx GetSzDevPath failed"), hifNil;
    if (!pusb->Disconnect())
        return FRecordErc(ercInternalError, "USBC::HifOpenEx ABSUSB::Disconnect failed"), hifNil;
    DVTP1 *pdvt = new (std::nothrow) DVTP1();
    if (pdvt == nullptr)
        return FRecordErc(ercInsufficientResources, "USBC::HifOpenEx new DVTP1()"), hifNil;
    return HifAddDvt(pdvt, szPath, szPath);
}

HIF USBC::HifOpenEx(const char *szConnect, int fTbl, int fDisc)
{
    static const char szFn[] = "USBC::HifOpenEx";
    if (szConnect == nullptr || !FLock())
        return hifNil;
    HIF hif = hifNil;
    char szPath[cchUsbPathMax + 2] = "";
    ABSUSB *pusb = PusbOpen(nullptr, szFn, ercInternalError);
    FORM form = FormOf(*this, szConnect);
    DTBLMG *pdtblmg = nullptr;
    if (pusb != nullptr && form != formNone) {
        int fConnected = form == formConn
                             ? FConnectByConn(pusb, szConnect, szPath)
                             : FConnectBySearch(pusb, USBSEARCH{szConnect, form, fTbl, fDisc}, &pdtblmg, szPath);
        if (fConnected)
            hif = HifOpenConnected(pusb, szPath);
    }
    if (pusb) {
        pusb->Disconnect();
        pusb->Term();
        pabsfact->RlsABSUSB(pusb);
    }
    DtblmgFree(pdtblmg);
    FUnlock();
    return hif;
}

/* The close's unlock: a failure fails the close, with its own text. */
int USBC::FUnlockAfterClose(int fOk)
{
    if (pmtxMag == nullptr || !pmtxMag->Unlock()) {
        FRecordErc(ercInternalError, "Unlock failed in USBC::FClose");
        fOk = 0;
    }
    return fOk;
}

/* ---- enumeration ---- */

namespace {
bool FFilterPasses(uint32_t dinfoFilter, const void *pInfoSet, const EDVC &edvc, uint32_t dcapAvail)
{
    switch (dinfoFilter) {
    case 0: return true;
    case dinfoUsrName: return strcmp(edvc.szUsrName, (const char *)pInfoSet) == 0;
    case dinfoProdName: return strcmp(edvc.szProdName, (const char *)pInfoSet) == 0;
    case dinfoPDID: return edvc.pdid == *(const uint32_t *)pInfoSet;
    case dinfoSN: return MAG::FCmpSzSN(edvc.szSN, (const char *)pInfoSet) != 0;
    case dinfoMAC: return MAG::FCmpSzMAC(edvc.szMAC, (const char *)pInfoSet) != 0;
    case dinfoDcap: return (dcapAvail & *(const uint32_t *)pInfoSet) == *(const uint32_t *)pInfoSet;
    case dinfoConn: return strcmp(edvc.dvc.szConn, (const char *)pInfoSet) == 0;
    case dinfoProdId: return (uint16_t)(edvc.pdid >> 20) == *(const uint16_t *)pInfoSet;
    default: return false;
    }
}

} // namespace

/*
 * Live part of FEnum: each attached device that passes the filter is
 * appended to the enumeration list as soon as its record is complete, so
 * readers see devices arrive one by one and a failure later in the scan
 * keeps what was found before it.
 */
int USBC::FEnumLive(uint32_t dinfoFilter, void *pInfoSet, DVCMG *pdvcmgTbl, DVCMG *pdvcmg)
{
    static const char szFn[] = "USBC::FEnum";
    ABSUSB *pusb = PusbOpen(nullptr, szFn, ercInternalError);
    if (pusb == nullptr)
        return 0;
    uint32_t cdvc = 0;
    if (!pusb->Enumerate(&cdvc)) {
        FRecordErc(ercInternalError, "USBC::FEnum ABSUSB::Enumerate failed");
        UsbClose(pusb, szFn, nullptr);
        return 0;
    }
    int fOk = 1;
    DVCNODE node;
    for (uint32_t idvc = 0; idvc < cdvc && fOk; idvc++) {
        char szPath[cchUsbPathMax];
        if (!pusb->GetSzDevPathByIdx(idvc, szPath, sizeof(szPath)) || !pusb->Connect(szPath))
            continue;
        int errSave = TvxGetLastError();
        memset(&node, 0, sizeof(node));
        EDVC &edvc = node.edvc;
        if (!FDevIdentify(pusb, &edvc.pdid, nullptr)) {
            pusb->Disconnect();
            TvxSetLastErrorNoLog(errSave);
            continue;
        }
        FGetText(pusb, 0xE2, edvc.szUsrName, 16, nullptr);
        char szSN[16], szMAC[22];
        if (FGetSN(pusb, szSN))
            memcpy(edvc.szSN, szSN, sizeof(szSN));
        FGetText(pusb, 0xE1, edvc.szProdName, 28, nullptr);
        if (FGetMAC(pusb, szMAC))
            memcpy(edvc.szMAC, szMAC, sizeof(szMAC));
        TvxSetLastErrorNoLog(errSave);
        if (!FSzConnFromSzDvcPath(edvc.dvc.szConn, szPath, cchConnMax)) {
            pusb->Disconnect();
            FRecordErc(ercInternalError, "USBC::FEnum FSzConnFromSzDvcPath failed");
            fOk = 0;
            break;
        }
        uint32_t dcap = 0;
        bool fDcap = FGetDcapAvail(pusb, &dcap) != 0;
        TvxSetLastErrorNoLog(errSave);
        if (!FFilterPasses(dinfoFilter, pInfoSet, edvc, dcap)) {
            pusb->Disconnect();
            continue;
        }
        memcpy(edvc.dvc.szName, edvc.szUsrName, sizeof(edvc.szUsrName));
        edvc.dvc.dtp = dtpUsbFirmware;
        edvc.dcap = fDcap ? dcap : 0;
        edvc.cOpen = vzproc.pdvtopn ? vzproc.pdvtopn->CdvtoFindDev(dtpUsbFirmware, szPath) : 0;
        edvc.fsEdvc = (uint16_t)(fsedvcLive | fsedvcPdid | (fDcap ? fsedvcDcap : 0));
        if (!FSzDvcPathFromSzConn(node.szDvcPath, edvc.dvc.szConn, sizeof(node.szDvcPath)))
            node.szDvcPath[0] = '\0';
        TakeTblName(pdvcmgTbl, &edvc);
        fOk = FEnmAppend(pdvcmg, &node, "USBC::FEnum pmtxEnum->Lock() failed", "USBC::FEnum pmtxEnum->Unlock() failed",
                         "USBC::FEnum DVCMG::FAddNode failed");
        if (!pusb->Disconnect()) {
            FRecordErc(ercInternalError, "USBC::FEnum ABSUSB::Disconnect() failed");
            fOk = 0;
        }
    }
    int fClose = 1;
    UsbClose(pusb, szFn, &fClose);
    return fOk;
}


/*
 * A device table that cannot be read (another process holds its lock past
 * the wait, a broken file) is recorded and makes the result FALSE, but the
 * attached devices are still listed, under their own names: a failed table
 * must not hide the boards that are there.
 */
int USBC::FEnum(int fTbl, int fDisc, uint32_t dinfoFilter, void *pInfoSet, DVCMG *pdvcmg)
{
    if (dinfoFilter != 0 && pInfoSet == nullptr)
        return FRecordErc(ercInvalidParameter, "USBC::FEnum NULL pInfoSet and not dinfoNone"), 0;
    if (pdvcmg == nullptr)
        return FRecordErc(ercInvalidParameter, "USBC::FEnum NULL list"), 0;
    DVCMG *pdvcmgTbl = new (std::nothrow) DVCMG();
    if (pdvcmgTbl == nullptr)
        return FRecordErc(ercInsufficientResources, "USBC::FEnum failed to allocate memory for DVCMG"), 0;
    if (!pdvcmgTbl->FInit()) {
        FRecordErc(ercInternalError, "USBC::FEnum pdvcmgTbl->FInit failed");
        delete pdvcmgTbl;
        return 0;
    }
    int fTblOk = 1;
    if (fTbl) {
        DTBLMG *pdtblmg = PdtblmgLoad("USBC::FEnum", dtpUsbFirmware);
        fTblOk = pdtblmg != nullptr && FLoadTblNodes(pdtblmg, dinfoFilter, pInfoSet, pdvcmgTbl, true);
        DtblmgFree(pdtblmg);
    }
    int fOk = !fDisc || FEnumLive(dinfoFilter, pInfoSet, pdvcmgTbl, pdvcmg);
    /* Table entries whose device is not listed live come from the table alone. */
    fOk = fOk && FAppendTblOnly(pdvcmgTbl, pdvcmg);
    pdvcmgTbl->Term();
    delete pdvcmgTbl;
    return fOk && fTblOk;
}

/* ---- capability switch ---- */

int USBC::FEnable(const char *szConn, uint32_t dcapA, uint32_t dcapB)
{
    static const char szFn[] = "USBC::FEnable";
    if (szConn == nullptr || !FLock())
        return 0;
    int fOk = 0;
    ABSUSB *pusb = PusbOpen(szConn, szFn, ercInternalError);
    if (pusb) {
        fOk = FDevValidate(pusb, nullptr, dcapA | dcapB);
        UsbClose(pusb, szFn, &fOk);
    }
    FUnlock();
    return fOk;
}

int USBC::FDisable(const char *szConn, uint32_t dcapA, uint32_t dcapB)
{
    static const char szFn[] = "USBC::FDisable";
    if (szConn == nullptr || !FLock())
        return 0;
    int fOk = 0;
    ABSUSB *pusb = PusbOpen(szConn, szFn, ercInternalError);
    if (pusb) {
        fOk = FDevValidate(pusb, nullptr, dcapA & ~dcapB);
        if (!fOk)
            FRecordErc(ercInternalError, "USBC::FDisable FDevValidate failed");
        UsbClose(pusb, szFn, &fOk);
    }
    FUnlock();
    return fOk;
}

/* ---- start-up ---- */

int FUsbcStart()
{
    return magmg.FStartMag(tptUsb, ptcUsbc, &usbc);
}

void UsbcStop()
{
    usbc.Term();
}
