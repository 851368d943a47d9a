/*
 * ftdic.cpp - FTDIC: start and end, the manager lock, opening and closing
 * handles, enumeration, connection strings and the capability check.
 */
#include <stdio.h>
#include <string.h>

#include <new>

#include "dtblmg.h"
#include "dvcmg.h"
#include "dvtmg.h"
#include "dvtopn.h"
#include "dvtp2.h"
#include "enmappend.h"
#include "ftdic.h"
#include "magmg.h"
#include "magmtx.h"
#include "usbc.h"
#include "vzcore.h"
#include "yorl.h"

// The texts are matched to the fields of TMAGTXT by position, so their order must not change; the
// null entry keeps its place for that reason.
const TMAGTXT txtFtdic = {
    "FTDIC",
    "FTDIC::FLock",
    "FTDIC::FUnlock",
    "pdtblmg->FEnumTbl failed",
    "FTDIC::HifOpenEx DVT::FInit() failed",
    "FTDIC::HifOpenEx DVT::FConnect() failed",
    nullptr,
    "FTDIC::FClose FLock() failed",
    "FTDIC::FClose pdvt = NULL",
};

FTDIC ftdic;

namespace {

/* The maker's product ids registered with the driver at start-up. */
const uint16_t rgpidMaker[] = { 0x7000, 0x7001, 0x7003, 0x7002, 0x7004 };

enum FORM { formNone, formConn, formSN, formUsrName };

/* A copy of the interface list taken under the list lock. */
struct LISTCOPY {
    FTINTF *rg = nullptr;
    uint32_t c = 0;
    // The copy lives as long as this object, so a record pointer found in it must not be used
    // after the object goes out of scope.
    ~LISTCOPY() { ftdimgr_free_interface_list(&rg); }
    bool FTake()
    {
        int32_t res = ftdimgr_lock(-1);
        // An abandoned lock is held by the caller just like a normal one, so both results go on to
        // the unlock below.
        if (res != ftdmgrOk && res != ftdmgrAbandoned)
            return false;
        bool fOk = ftdimgr_get_interface_list(&rg, &c) == ftdmgrOk;
        ftdimgr_unlock();
        return fOk;
    }
};

} // namespace

// Each mask counts only when the process has the access bit for it. With dcapPub 0x3 and dcapPriv
// 0x4, public access alone gives 0x3 and both give 0x7.
uint32_t DcapUsable(uint32_t dcapPub, uint32_t dcapPriv)
{
    return (TvxTstFsadm(fsadmDcapPub) ? dcapPub : 0) | (TvxTstFsadm(fsadmDcapPriv) ? dcapPriv : 0);
}

// Returns the first record whose name agrees in the first cchFtdiSerial characters. Interfaces of
// one chip share these, so they all lead to the chip's first record. The result points into rg.
const FTINTF *PftintfOfSerial(const FTINTF *rg, uint32_t c, const char *szSN)
{
    for (uint32_t i = 0; i < c; i++)
        if (strncmp(rg[i].szName, szSN, cchFtdiSerial) == 0)
            return &rg[i];
    return nullptr;
}

FTDIC::~FTDIC() {}

// Creates the manager's mutex already locked, sets everything up under it and unlocks at the end.
// A failure skips the remaining steps, is recorded once and undoes the start, so pmtxMag is null
// again after a 0 result.
int FTDIC::FInit()
{
    FTDIC::Term();
    pmtxMag = PmtxMagNew(true, {"FTDIC::FInit InstABSMTX() failed", "FTDIC::FInit pmtxFtdic->Init() failed",
                                  "FTDIC::FInit pmtxFtdic->Create() failed"});
    if (pmtxMag == nullptr)
        return 0;
    // Null means that all went well so far; otherwise it holds the first failure, which later
    // steps do not overwrite.
    const char *szFail = nullptr;
    // Lives at function level because szFail may point to it until the error is recorded at the
    // end.
    char szMsg[96];
    if (!pabsutil->FGetFirmwareDir(szFwDir, sizeof(szFwDir) - 1))
        szFail = "FTDIC::FInit() failed to get path to dir containing firmware DLLs";
    tickScan = 0;
    fScanned = false;
    cfwdll = 0;
    cdevLast = 0;
    tickRefresh = 0;
    fRefreshed = false;
    if (szFail == nullptr && !ftd2xx.FInit())
        szFail = "FTDIC::FInit ftd2xx library initialization failed";
    // Stops at the first product id the driver refuses, so the message names exactly that one.
    for (size_t ipid = 0; szFail == nullptr && ipid < sizeof(rgpidMaker) / sizeof(rgpidMaker[0]); ipid++) {
        if (ftd2xx.SetVIDPID(UsbVidMaker(), rgpidMaker[ipid]) != 0) {
            snprintf(szMsg, sizeof(szMsg), "FTDIC::FInit ftd2xx.SetVIDPID(0x%04X, 0x%04X) failed", UsbVidMaker(),
                     rgpidMaker[ipid]);
            szFail = szMsg;
        }
    }
    // Unlocks after a failed step too. A failed unlock is reported only when nothing went wrong
    // before.
    if (!pmtxMag->Unlock() && szFail == nullptr)
        szFail = "FTDIC::FInit pmtxFtdic->Unlock() failed";
    if (szFail == nullptr)
        return 1;
    FRecordErc(ercInternalError, szFail);
    ftd2xx.Term();
    FMagMtxRelease(&pmtxMag);
    return 0;
}

void FTDIC::Term()
{
    // The mutex shows whether the manager was started, so a second call, or one without a start,
    // does nothing.
    if (pmtxMag == nullptr)
        return;
    ftd2xx.Term();
    FMagMtxRelease(&pmtxMag);
}

int FTDIC::FSzDvcPathFromSzConn(char *szPath, const char *szConn, int cchPath)
{
    // The buffer must hold the whole input, even when only part of it is copied; both copies below
    // rely on that.
    if (szPath == nullptr || szConn == nullptr || cchPath < int(strlen(szConn)) + 1)
        return FRecordErc(ercInvalidParameter, "FTDIC::FSzDvcPathFromSzConn"), 0;
    unsigned tpt = 0, ptc = 0;
    int cchPrefix = 0;
    // The closing # is not part of the count that sscanf returns, so two numbers alone do not
    // prove that it was there. cchPrefix becomes positive only once it has matched:
    // "#tpt_0001#ptc_0002#ABC" gives 19 and the path "ABC".
    if (sscanf(szConn, "#tpt_%04x#ptc_%04x#%n", &tpt, &ptc, &cchPrefix) == 2 && cchPrefix > 0 &&
        szConn[cchPrefix] != '\0') {
        // The path ends at the first blank, tab or line end.
        size_t cch = strcspn(szConn + cchPrefix, " \t\r\n");
        memcpy(szPath, szConn + cchPrefix, cch);
        szPath[cch] = '\0';
    } else {
        // A text without the prefix is taken as a path already and copied whole.
        memcpy(szPath, szConn, strlen(szConn) + 1);
    }
    return 1;
}

int FTDIC::FSzSNFromSzDvcPath(char *szSN, const char *szPath, int cchSN)
{
    if (szSN == nullptr || szPath == nullptr)
        return FRecordErc(ercInvalidParameter, "FTDIC::FSzSNFromSzDvcPath"), 0;
    // At least 16 bytes are demanded even for a shorter text, and more when the path needs it. The
    // path is itself the serial, so the copy below is all the work.
    if (cchSN < 16 || cchSN < int(strlen(szPath)) + 1)
        return FRecordErc(ercInvalidParameter, "FTDIC::FSzSNFromSzDvcPath cchSN"), 0;
    memcpy(szSN, szPath, strlen(szPath) + 1);
    return 1;
}

/* ---- open and close ---- */

namespace {

/* Table pass of an open: an entry "SN:" + the record's serial whose name is
 * the text (user name) or whose connection string is the text (serial). */
bool FTblMatch(const DTBLMG *pdtblmg, const FTINTF &ftintf, const char *szConnect, bool fSN)
{
    char szSN[16];
    // "SN:", 12 characters and the terminator fill the 16 bytes exactly. The precision also stops
    // the read of szName after 12 characters.
    snprintf(szSN, sizeof(szSN), "SN:%.12s", ftintf.szName);
    DVC dvc;
    for (int i = 0; i < pdtblmg->CdvcMac(); i++) {
        if (!pdtblmg->FGetDvc(i, &dvc))
            continue;
        // The table entry must be those 15 characters and nothing more; the test of the sixteenth
        // turns away entries that only begin alike.
        if (strncmp(dvc.szConn, szSN, 15) != 0 || dvc.szConn[15] != '\0')
            continue;
        if (fSN ? strcmp(dvc.szConn, szConnect) == 0 : strncmp(dvc.szName, szConnect, sizeof(dvc.szName)) == 0)
            return true;
    }
    return false;
}

/* A connection string: the record of its serial (1026 when none). */
const FTINTF *PftintfOfConn(FTDIC &ftdic, const LISTCOPY &list, const char *szConnect)
{
    // Goes from connection string to path, from path to serial and from serial to record, with an
    // error recorded for the step that fails. The record belongs to the list copy.
    char szPath[261], szSN[16];
    if (!ftdic.FSzDvcPathFromSzConn(szPath, szConnect, sizeof(szPath)))
        return FRecordErc(ercInternalError, "FTDIC::HifOpenEx FSzDvcPathFromSzConn() failed"), nullptr;
    if (!ftdic.FSzSNFromSzDvcPath(szSN, szPath, sizeof(szSN)))
        return FRecordErc(ercInternalError, "FTDIC::HifOpenEx FSzSNFromSzDvcPath() failed"), nullptr;
    const FTINTF *pftintf = PftintfOfSerial(list.rg, list.c, szSN);
    if (pftintf == nullptr)
        FRecordErc(ercInvalidParameter, "FTDIC::HifOpenEx connection failed");
    return pftintf;
}

/* A serial or user name: the first record that a table entry (pdtblmg)
 * or, with fDisc, the record itself matches; null records nothing. */
const FTINTF *PftintfSearch(const LISTCOPY &list, const DTBLMG *pdtblmg, const char *szConnect, bool fSN, int fDisc)
{
    for (uint32_t i = 0; i < list.c; i++) {
        const FTINTF &ftintf = list.rg[i];
        // The table is tried before the record's own data, and only when the caller loaded one. A
        // record matched here needs no look at the device's own user name.
        bool fMatch = pdtblmg != nullptr && FTblMatch(pdtblmg, ftintf, szConnect, fSN);
        // The search text carries the "SN:" prefix while the record holds the bare serial, hence
        // the step over 3 characters.
        if (!fMatch && fDisc)
            fMatch = fSN ? strncmp(ftintf.szName, szConnect + 3, cchFtdiSerial) == 0
                         : strncmp(ftintf.szUsrName, szConnect, sizeof(ftintf.szUsrName)) == 0;
        if (fMatch)
            return &ftintf;
    }
    return nullptr;
}

} // namespace

/* The device of a record: its firmware library, then its transport. */
HIF FTDIC::HifOpenIntf(const FTINTF &ftintf)
{
    char szPath[261];
    snprintf(szPath, sizeof(szPath), "%.12s", ftintf.szName);
    // The known firmware libraries must be gathered before PfwdllFind can choose one by the
    // device's pdid and capabilities.
    if (!FEnumFirmwareDll())
        return FRecordErc(ercInternalError, "FTDIC::HifOpenEx FEnumFirmwareDll() failed"), hifNil;
    const FWDLL *pfwdll = PfwdllFind(ftintf.pdid, ftintf.dcapPub, ftintf.dcapPriv);
    if (pfwdll == nullptr)
        return FRecordErc(ercCorruptInstallation, "FTDIC::HifOpenEx failed to find suitable firmware DLL for device"),
               hifNil;
    DVTP2 *pdvt = new (std::nothrow) DVTP2(pfwdll->szPath);
    if (pdvt == nullptr)
        return FRecordErc(ercInsufficientResources, "FTDIC::HifOpenEx new DVTP2()"), hifNil;
    // The transport is handed over here, and nothing in this method deletes it, whatever handle
    // comes back. The bare serial serves as both texts.
    return HifAddDvt(pdvt, szPath, szPath);
}

// Sorts the text into one of three forms, then under the manager's lock refreshes the device list,
// copies it, finds the record and opens it. Table and live data are searched as fTbl and fDisc
// say, but a connection string goes straight to its serial.
HIF FTDIC::HifOpenEx(const char *szConnect, int fTbl, int fDisc)
{
    if (szConnect == nullptr)
        return FRecordErc(ercInvalidParameter, "FTDIC::HifOpenEx szConnect = NULL"), hifNil;
    // The order decides for a text that fits more than one form: connection string first, then
    // serial, then user name.
    FORM form = FCheckSzConn(szConnect) ? formConn : FCheckSzSN(szConnect) ? formSN
                                                   : FCheckSzUsrName(szConnect) ? formUsrName : formNone;
    if (form == formNone)
        return hifNil;
    if (!FLock())
        return FRecordErc(ercInternalError, "FTDIC::HifOpenEx Flock() failed"), hifNil;
    LISTCOPY list;
    DTBLMG *pdtblmg = nullptr;
    const FTINTF *pftintf = nullptr;
    // Each step runs only when the one before it worked, and the refresh must come before the copy
    // or the open would search an old list. A failure leaves pftintf null, and the common exit
    // below still frees the table and unlocks.
    if (!FEnumAndUpdateCache())
        FRecordErc(ercInternalError, "FTDIC::HifOpenEx FEnumAndUpdateCache() failed");
    else if (!list.FTake())
        FRecordErc(ercInternalError, "FTDIC::HifOpenEx ftdimgr_lock failed");
    else if (form == formConn)
        pftintf = PftintfOfConn(*this, list, szConnect);
    else if (!fTbl || (pdtblmg = PdtblmgLoad("FTDIC::HifOpenEx", dtpUsbFtdi)) != nullptr)
        pftintf = PftintfSearch(list, pdtblmg, szConnect, form == formSN, fDisc);
    HIF hif = hifNil;
    // Done while the lock is held and the list copy is alive, since the record lies inside that
    // copy.
    if (pftintf != nullptr)
        hif = HifOpenIntf(*pftintf);
    DtblmgFree(pdtblmg);
    FUnlock();
    return hif;
}

/* The close's unlock: a failure fails a close that succeeded so far. */
int FTDIC::FUnlockAfterClose(int fOk)
{
    // An unlock error is not recorded when the close had failed before, so the earlier error stays
    // the last one.
    if (!FUnlock() && fOk)
        return FRecordErc(ercInternalError, "FTDIC::FClose FUnlock() failed"), 0;
    return fOk;
}

/* ---- enumeration ---- */

namespace {

bool FFilterPasses(uint32_t dinfoFilter, const void *pInfoSet, const FTINTF &ftintf, const char *szSN,
                   const char *szConn)
{
    // The filter is a single code and not a set of bits to combine; a value that is not listed
    // lets no device through. It also decides the type pInfoSet is read as, so the caller must
    // pass the matching one.
    switch (dinfoFilter) {
    case 0: return true;
    case dinfoUsrName: return strcmp(ftintf.szUsrName, (const char *)pInfoSet) == 0;
    case dinfoProdName: return strcmp(ftintf.szProdName, (const char *)pInfoSet) == 0;
    case dinfoPDID: return ftintf.pdid == *(const uint32_t *)pInfoSet;
    case dinfoSN: return MAG::FCmpSzSN((const char *)pInfoSet, szSN) != 0;
    case dinfoDcap: {
        uint32_t dcap = *(const uint32_t *)pInfoSet;
        // All wanted bits must be usable: a filter of 0x5 turns away a device with 0x4, and a
        // filter of 0 takes every device.
        return (DcapUsable(ftintf.dcapPub, ftintf.dcapPriv) & dcap) == dcap;
    }
    case dinfoConn: return strcmp(szConn, (const char *)pInfoSet) == 0;
    // The product id is the top 12 bits of pdid: 0x12345678 gives 0x123.
    case dinfoProdId: return uint16_t(ftintf.pdid >> 20) == *(const uint16_t *)pInfoSet;
    default: return false;
    }
}

} // namespace

namespace {

/* The live record of a chip from its first listed interface. */
void NodeOfIntf(const FTINTF &ftintf, const char *szSerial, const char *szSN, const char *szConn, DVCNODE *pnode)
{
    // Cleared first, so fields not set below are zero and not left from the previous device; the
    // caller reuses one node.
    memset(pnode, 0, sizeof(*pnode));
    EDVC &edvc = pnode->edvc;
    edvc.fsEdvc = fsedvcLive | fsedvcPdid | fsedvcDcap;
    // The user name stands in as the device name until TakeTblName looks for a table entry.
    SzCopy(edvc.dvc.szName, ftintf.szUsrName, sizeof(edvc.dvc.szName));
    SzCopy(edvc.dvc.szConn, szConn, sizeof(edvc.dvc.szConn));
    edvc.dvc.dtp = dtpUsbFtdi;
    SzCopy(edvc.szUsrName, ftintf.szUsrName, sizeof(edvc.szUsrName));
    SzCopy(edvc.szProdName, ftintf.szProdName, sizeof(edvc.szProdName));
    SzCopy(edvc.szSN, szSN, sizeof(edvc.szSN));
    edvc.pdid = ftintf.pdid;
    edvc.dcap = DcapUsable(ftintf.dcapPub, ftintf.dcapPriv);
    edvc.cOpen = vzproc.pdvtopn ? vzproc.pdvtopn->CdvtoFindDev(dtpUsbFtdi, szSerial) : 0;
}

} // namespace

/* Live pass: one record a chip of the refreshed list that passes the
 * filter, named after its table entry where it has one. */
int FTDIC::FEnumLive(uint32_t dinfoFilter, const void *pInfoSet, DVCMG *pdvcmgTbl, DVCMG *pdvcmg)
{
    LISTCOPY list;
    if (!FEnumAndUpdateCache())
        return FRecordErc(ercInternalError, "FTDIC::FEnum FEnumAndUpdateCache() failed"), 0;
    if (!list.FTake())
        return FRecordErc(ercInternalError, "FTDIC::FEnum ftdimgr_get_interface_list() failed"), 0;
    int fOk = 1;
    DVCNODE node;
    for (uint32_t i = 0; fOk && i < list.c; i++) {
        const FTINTF &ftintf = list.rg[i];
        // Only the i records before this one are searched, so the first interface of a chip is the
        // one that counts. For the serials A, A, B the second is found among the first one and
        // skipped, and B is taken.
        if (PftintfOfSerial(list.rg, i, ftintf.szName) != nullptr)
            continue;       /* another interface of a chip already taken */
        char szSerial[16], szSN[16], szConn[cchConnMax];
        snprintf(szSerial, sizeof(szSerial), "%.12s", ftintf.szName);
        snprintf(szSN, sizeof(szSN), "SN:%.12s", szSerial);
        if (!FSzConnFromSzDvcPath(szConn, szSerial, sizeof(szConn)))
            break;
        if (!FFilterPasses(dinfoFilter, pInfoSet, ftintf, szSN, szConn))
            continue;
        NodeOfIntf(ftintf, szSerial, szSN, szConn, &node);
        TakeTblName(pdvcmgTbl, &node.edvc);
        // A failed append ends the loop through fOk. Nodes appended before it stay in the list.
        fOk = FEnmAppend(pdvcmg, &node, "FTDIC::FEnum pmtxEnum->Lock() table add failed",
                         "FTDIC::FEnum pmtxEnum->Unlock() table add failed", "FTDIC::FEnum DVCMG::FAddNode failed");
    }
    return fOk;
}

// Gathers table entries in a private list, appends the live devices to pdvcmg with names from that
// list, and lastly hands the rest to FAppendTblOnly. The table is loaded first because the live
// pass needs its names.
int FTDIC::FEnum(int fTbl, int fDisc, uint32_t dinfoFilter, void *pInfoSet, DVCMG *pdvcmg)
{
    // Filter 0 compares nothing, so it is the one case in which pInfoSet may be null.
    if (pInfoSet == nullptr && dinfoFilter != 0)
        return FRecordErc(ercInvalidParameter, "FTDIC::FEnum"), 0;
    if (pdvcmg == nullptr)
        return FRecordErc(ercInternalError, "FTDIC::FEnum pdvcmg"), 0;
    DVCMG *pdvcmgTbl = new (std::nothrow) DVCMG();
    if (pdvcmgTbl == nullptr)
        return FRecordErc(ercInsufficientResources, "FTDIC::FEnum failed to allocate memory for DVCMG"), 0;
    int fOk = pdvcmgTbl->FInit();
    if (!fOk)
        FRecordErc(ercInternalError, "FTDIC::FEnum pdvcmgTbl->FInit() failed");
    if (fOk && fTbl) {
        DTBLMG *pdtblmg = PdtblmgLoad("FTDIC::FEnum", dtpUsbFtdi);
        fOk = pdtblmg != nullptr && FLoadTblNodes(pdtblmg, dinfoFilter, pInfoSet, pdvcmgTbl, false);
        DtblmgFree(pdtblmg);
    }
    if (fOk && fDisc)
        fOk = FEnumLive(dinfoFilter, pInfoSet, pdvcmgTbl, pdvcmg);
    fOk = fOk && FAppendTblOnly(pdvcmgTbl, pdvcmg);
    // Reached by successes and failures alike, after a failed FInit too, so the private list does
    // not outlive the call.
    pdvcmgTbl->Term();
    delete pdvcmgTbl;
    return fOk;
}

/* ---- capability check ---- */

int FTDIC::FEnable(const char *szConn, uint32_t dcapA, uint32_t dcapB)
{
    if (szConn == nullptr)
        return FRecordErc(ercInvalidParameter, "FTDIC::FEnable szConn"), 0;
    char szSN[16];
    if (!FSzSNFromSzDvcPath(szSN, szConn, sizeof(szSN)))
        return FRecordErc(ercInternalError, "FTDIC::FEnable FSzSNFromSzDvcPath() failed"), 0;
    // Two locks are taken, the manager's and then the list lock, and given back in the reverse
    // order. Keep this order when changing the method.
    if (!FLock())
        return 0;
    int fOk = 0;
    uint32_t dcapPub = 0, dcapPriv = 0;
    int32_t res = ftdimgr_lock(-1);
    if (res != ftdmgrOk && res != ftdmgrAbandoned) {
        FRecordErc(ercInternalError, "FTDIC::FEnable ftdimgr_lock() failed");
    } else {
        FTINTF *rg = nullptr;
        uint32_t c = 0;
        // Unlike LISTCOPY, this keeps the list lock until the end, so it also covers the probe
        // below.
        if (ftdimgr_get_interface_list(&rg, &c) != ftdmgrOk) {
            FRecordErc(ercInternalError, "FTDIC::FEnable ftdimgr_get_interface_list() failed");
        } else if (const FTINTF *pftintf = PftintfOfSerial(rg, c, szSN)) {
            // The masks are copied out because the record is gone once the list is freed.
            dcapPub = pftintf->dcapPub;
            dcapPriv = pftintf->dcapPriv;
            fOk = 1;
        } else {
            // A serial missing from the list is not refused yet: the device is probed directly,
            // and the probe's result decides.
            FTPROBE probe;
            fOk = FProbe(szSN, "FEnable", false, &probe);
            dcapPub = probe.ftintf.dcapPub;
            dcapPriv = probe.ftintf.dcapPriv;
        }
        ftdimgr_unlock();
        ftdimgr_free_interface_list(&rg);
    }
    // Both requests are checked as one: dcapA 0x1 and dcapB 0x8 ask for 0x9, and a device with
    // only 0x1 usable is refused.
    uint32_t dcap = dcapA | dcapB;
    if (fOk && (DcapUsable(dcapPub, dcapPriv) & dcap) != dcap)
        fOk = (FRecordErc(ercNotSupported, "FTDIC::FEnable capability not supported"), 0);
    // A failed unlock fails the call even when the capabilities were there.
    if (!FUnlock())
        fOk = 0;
    return fOk;
}

int FTDIC::FDisable(const char *szConn, uint32_t, uint32_t)
{
    // Only the argument is checked; FEnable switches nothing on, so there is nothing to undo.
    if (szConn == nullptr)
        return FRecordErc(ercInvalidParameter, "FTDIC::FDisable szConn"), 0;
    return 1;
}

int FTDIC::FAcctMgmt(int, const char *, const char *, const char *, int *, void *, int, int *, int *)
{
    // Answers 0 at once, with no error recorded and the output arguments untouched.
    return 0;
}

/* ---- start-up ---- */

int FFtdicStart()
{
    // Hands the one FTDIC object to the manager list under its transport and protocol type.
    return magmg.FStartMag(tptUsb, ptcFtdic, &ftdic);
}

void FtdicStop()
{
    // Also fine after a failed start, since Term returns at once when there is no mutex.
    ftdic.Term();
}
