/*
 * vzfake.cpp - the fake transport and manager of the core's tests.
 */
#include "vzfake.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>

#include "dtblmg.h"
#include "dvcmg.h"
#include "dvtmg.h"
#include "dvtopn.h"
#include "magmg.h"
#include "vzcore.h"
#include "yorl.h"

namespace {

// Replaces real devices with software, so the core can be tested without hardware. PmagfakeStart
// starts the runtime and registers a MAGFAKE, which opens connection strings with the prefix below
// and takes each new DVTFAKE through FInit, FConnect and HifAdd; FClose undoes these steps. A
// transaction goes through FXTrans: command, data, then done command, with the answers made up by
// FRun. Counters in shared memory record whether two transactions were ever inside the same device
// slot at once.
const char szPrefix[] = "FAKE:";
// Length of szPrefix without its terminator, used both to compare and to skip to the path; the two
// must change together.
const size_t cchPrefix = 5;

// Guards pshmBusy and pfakebusy, which are mapped on first use.
std::mutex mtxBusy;
// The manager made by PmagfakeStart, kept so that VzTestStop can delete it.
MAGFAKE *pmagfakeLive;
ABSSHM *pshmBusy;
FAKEBUSY *pfakebusy;

void PutLe32(uint8_t *pb, uint32_t dw)
{
    // Lowest byte first: 0x80000005 is stored as 05 00 00 80.
    for (int ib = 0; ib < 4; ib++)
        pb[ib] = (uint8_t)(dw >> (8 * ib));
}

} // namespace

std::atomic<int> DVTFAKE::cFirstOpener{0};
std::atomic<int> DVTFAKE::cLive{0};
std::atomic<int> DVTFAKE::fFailXInit{0};
// Entries after the third are zero. cprpPorts is the count reported to the caller, separate from
// how many entries a reply carries.
uint32_t DVTFAKE::rgprpPorts[15] = {0x00000003, 0x80000005, 0x00000007};
int DVTFAKE::cprpPorts = 3;

// Maps the counters once and then returns the same pointer. Null means the block could not be had;
// FXTrans then runs without counting.
FAKEBUSY *PfakebusyMap()
{
    std::lock_guard<std::mutex> lock(mtxBusy);
    if (pfakebusy)
        return pfakebusy;
    pshmBusy = pabsfact->InstABSSHM();
    void *pv = nullptr;
    if (pshmBusy && pshmBusy->Init() && pshmBusy->Create("/tmp/vztest-fakebusy", &pv, sizeof(FAKEBUSY)))
        pfakebusy = static_cast<FAKEBUSY *>(pv);
    return pfakebusy;
}

void FakebusyUnmap()
{
    std::lock_guard<std::mutex> lock(mtxBusy);
    if (pshmBusy) {
        pshmBusy->Term();
        pabsfact->RlsABSSHM(pshmBusy);
    }
    // Cleared so that the next PfakebusyMap maps afresh instead of returning a dead pointer.
    pshmBusy = nullptr;
    pfakebusy = nullptr;
}

DVTFAKE::DVTFAKE()
{
    dtp = dtpFake;
}

/* A transport whose own start fails takes nothing with it, as a real one
 * gives back what it had taken before it fails. */
int DVTFAKE::FXInit()
{
    if (fFailXInit)
        return 0;
    fHeld = true;
    cLive++;
    return 1;
}

/* Releases only what FXInit took, as the real transports do: the runtime's
 * Term calls it whenever both threads were started, also after an FInit
 * that failed before or in FXInit (a transaction thread that never came
 * to its loop). */
void DVTFAKE::XTerm()
{
    if (fHeld)
        cLive--;
    fHeld = false;
}

int DVTFAKE::FXConnect(int fFirstOpener)
{
    // Counted before the result is known, so a first opener whose connect fails counts too. Only
    // the path "fail-connect" is refused.
    if (fFirstOpener)
        cFirstOpener++;
    return strcmp(szDvcPath, "fail-connect") != 0;
}

void DVTFAKE::XDisconnect()
{
}

// Picks the counter slot from the path: "dev3" gives 3. A path of another form, or a number
// outside 0 to 15, falls into slot 15, so such devices share their counts with "dev15".
int DVTFAKE::IDevice()
{
    int idev = 15;
    if (sscanf(szDvcPath, "dev%d", &idev) != 1 || idev < 0 || idev > 15)
        idev = 15;
    return idev;
}

bool DVTFAKE::FCancelled()
{
    // A wait of zero only polls, so the loops that call this never block here.
    return PsemTransCancel()->Wait(0);
}

/* Run one command at the device; fills the status packet, returns its length. */
int DVTFAKE::FRun(uint8_t *rgbSts, const uint8_t *rgbCmd)
{
    // Byte 0 counts the bytes after it; then come apt, cmd, a byte that is not looked at here, and
    // the arguments from index 4. A count of 5 therefore means two arguments. The tests on n make
    // fields missing from a short packet read as zero.
    int n = rgbCmd[0];
    uint8_t apt = n >= 1 ? rgbCmd[1] : 0;
    uint8_t cmd = n >= 2 ? rgbCmd[2] : 0;
    const uint8_t *pbArg = rgbCmd + 4;
    int carg = n >= 3 ? n - 3 : 0;
    uint8_t bArg0 = carg > 0 ? pbArg[0] : 0;

    if (cmd == 2 && n == 4) {
        // The argument is the room for a reply, of which one byte is set aside and each entry
        // takes four: 13 gives (13 - 1) / 4 = 3 entries. The packet then has length byte 14 and 15
        // bytes in all. This is tested before apt, so it is answered for whatever apt was sent.
        int cprp = (bArg0 >= 1 ? bArg0 - 1 : 0) / 4;
        if (cprp > 15)
            cprp = 15;
        rgbSts[1] = 0;
        rgbSts[2] = (uint8_t)cprpPorts;
        for (int iprp = 0; iprp < cprp; iprp++)
            PutLe32(rgbSts + 3 + 4 * iprp, rgprpPorts[iprp]);
        rgbSts[0] = (uint8_t)(2 + 4 * cprp);
        return rgbSts[0] + 1;
    }
    if (apt != aptLoop) {
        rgbSts[0] = 1;
        rgbSts[1] = 50;
        return 2;
    }
    switch (cmd) {
    case cmdEcho:
        // The length byte leaves itself out: three arguments give 4 there, and 5 bytes are
        // returned.
        rgbSts[0] = (uint8_t)(1 + carg);
        rgbSts[1] = 0;
        memcpy(rgbSts + 2, pbArg, carg);
        return carg + 2;
    case cmdXfer:
        // Starts the sum afresh, so that cmdXferDone reports on the data phase that follows this
        // command.
        sumRcvd = 0;
        rgbSts[0] = 1;
        rgbSts[1] = 0;
        return 2;
    case cmdXferDone:
        rgbSts[0] = 10;
        rgbSts[1] = 0xC0;
        // Both byte counts go out lowest byte first, followed by the low byte of the sum over the
        // data sent, from which a test can tell that the bytes arrived.
        PutLe32(rgbSts + 2, cbDataOut);
        PutLe32(rgbSts + 6, cbDataIn);
        rgbSts[10] = (uint8_t)sumRcvd;
        return 11;
    case cmdFail:
        rgbSts[0] = 1;
        rgbSts[1] = bArg0;
        return 2;
    case cmdHang:
        // Ends only through a cancel, so a test must cancel the transaction or let something else
        // do so.
        while (!FCancelled())
            pabsutil->SleepMs(1);
        fCancelSent = 1;
        rgbSts[0] = 1;
        rgbSts[1] = ercTransferCancelled;
        return 2;
    case cmdSlow:
        // The first argument is the delay in steps of one millisecond, at most 255, with a look
        // for a cancel before each. The second argument comes back as the reply byte.
        for (int tms = 0; tms < bArg0; tms++) {
            if (FCancelled()) {
                fCancelSent = 1;
                rgbSts[0] = 1;
                rgbSts[1] = ercTransferCancelled;
                return 2;
            }
            pabsutil->SleepMs(1);
        }
        rgbSts[0] = 2;
        rgbSts[1] = 0;
        rgbSts[2] = carg > 1 ? pbArg[1] : 0;
        return 3;
    case cmdRaw:
        // The arguments become the whole status packet, length byte included, so a test can
        // present FProcessSts with a packet whose length byte disagrees with its real size.
        memcpy(rgbSts, pbArg, carg);
        return carg;
    default:
        rgbSts[0] = 1;
        rgbSts[1] = 50;
        return 2;
    }
}

int DVTFAKE::FCmdPhase(const uint8_t *rgbCmd, TFPRPLY *prply)
{
    uint8_t rgbSts[cbStsPktMax + 4] = {};
    int cbSts = FRun(rgbSts, rgbCmd);
    // The real length is passed beside the packet, independent of the length the packet claims in
    // its first byte.
    return FProcessSts(rgbSts, (uint32_t)cbSts, prply);
}

/* Both directions at once, in chunks; a cancel sends the abort and ends it short. */
void DVTFAKE::DataPhase()
{
    const uint32_t cbChunk = 64;
    // The command's first argument seeds the data sent back: byte i is seed + i modulo 256, so
    // seed 250 gives 3 at index 9.
    uint8_t seed = tfp.rgbCmd[0] >= 4 ? tfp.rgbCmd[4] : 0;
    uint32_t cbOut = 0, cbIn = 0, cchunk = 0;
    // Runs until both directions are done; one may finish early while the other goes on. With 200
    // bytes out and none in, the rounds move 64, 64, 64 and 8 bytes.
    while (cbOut < tfp.cbSnd || cbIn < tfp.cbRcv) {
        if (FCancelled()) {
            fCancelSent = 1;
            break;
        }
        for (uint32_t ib = 0; ib < cbChunk && cbOut < tfp.cbSnd; ib++)
            sumRcvd += tfp.pbSnd[cbOut++];
        for (uint32_t ib = 0; ib < cbChunk && cbIn < tfp.cbRcv; ib++, cbIn++)
            tfp.pbRcv[cbIn] = (uint8_t)(seed + cbIn);
        // Updated after each chunk, so the counts are also right when a cancel ends the loop
        // early.
        SetCbData(cbOut, cbIn);
        if (++cchunk % 1024 == 0)
            pabsutil->SleepMs(1);   /* about 64 KB per millisecond and direction */
    }
    // A direction that is short can only come from the cancel above. If both transfers are
    // complete, ercTrans is left as it was.
    bool fOutShort = cbOut < tfp.cbSnd, fInShort = cbIn < tfp.cbRcv;
    if (fOutShort && fInShort)
        ercTrans = ercDataSndLessRcvLess;
    else if (fOutShort)
        ercTrans = ercDataSndLess;
    else if (fInShort)
        ercTrans = ercDataRcvLess;
}

int DVTFAKE::FXTrans()
{
    int idev = IDevice();
    FAKEBUSY *pbusy = PfakebusyMap();
    if (pbusy) {
        // The add returns the earlier count, so anything but zero means another transaction is
        // already in this slot. The subtraction at the end must match it; a return in between
        // would make later transactions look like overlaps.
        if (__atomic_fetch_add(&pbusy->rgcInside[idev], 1, __ATOMIC_SEQ_CST) != 0)
            __atomic_fetch_add(&pbusy->rgcOverlap[idev], 1, __ATOMIC_SEQ_CST);
        __atomic_fetch_add(&pbusy->rgcTrans[idev], 1, __ATOMIC_SEQ_CST);
    }
    int fOk = 1;
    if (tfp.rgbCmd[0] != 0)
        fOk = FCmdPhase(tfp.rgbCmd, &tfp.rplyCmd);
    // A failed command skips the data and the done command. A short data phase leaves fOk set, so
    // the done command still runs, and the transaction fails at the end through ercTrans.
    if (fOk && (tfp.cbSnd != 0 || tfp.cbRcv != 0))
        DataPhase();
    if (fOk && tfp.rgbCmdDone[0] != 0)
        fOk = FCmdPhase(tfp.rgbCmdDone, &tfp.rplyCmdDone);
    if (pbusy)
        __atomic_fetch_sub(&pbusy->rgcInside[idev], 1, __ATOMIC_SEQ_CST);
    return fOk && ercTrans == 0;
}

int MAGFAKE::FCheckSzConn(const char *szConnect)
{
    return szConnect != nullptr && strncmp(szConnect, szPrefix, cchPrefix) == 0;
}

HIF MAGFAKE::HifOpenEx(const char *szConnect, int fTbl, int fDisc)
{
    // Recorded before the string is checked, so refused opens count as well.
    cOpenCalls++;
    szLastOpenEx = szConnect ? szConnect : "";
    fTblLast = fTbl;
    fDiscLast = fDisc;
    if (!FCheckSzConn(szConnect))
        return hifNil;
    const char *szPath = szConnect + cchPrefix;
    DVTFAKE *pdvt = new DVTFAKE;
    if (!pdvt->FInit()) {
        delete pdvt;
        return hifNil;
    }
    // Each failure from here on undoes just the steps already taken, in reverse order.
    if (!pdvt->FConnect(szPath, szPath)) {
        pdvt->Term();
        delete pdvt;
        return hifNil;
    }
    HIF hif = dvtmg.HifAdd(pdvt);
    // Once added, the transport belongs to its handle and is freed by FClose; if the add fails, it
    // must be freed here.
    if (hif == hifNil) {
        pdvt->Disconnect();
        pdvt->Term();
        delete pdvt;
    }
    return hif;
}

int MAGFAKE::FClose(HIF hif)
{
    // Taken out of the table first, so the handle no longer leads to a transport that is being
    // torn down. An unknown handle, or one closed before, ends in ercInvalidHif.
    DVT *pdvt = dvtmg.PdvtRemHif(hif);
    if (pdvt == nullptr) {
        TvxSetLastErrorLog(ercInvalidHif, "MAGFAKE::FClose");
        return 0;
    }
    pdvt->FDisableActiveApt();
    pdvt->Disconnect();
    pdvt->Term();
    delete pdvt;
    return 1;
}

int MAGFAKE::FEnable(const char *szConn, uint32_t dcapA, uint32_t dcapB)
{
    cEnable++;
    uint32_t dcap = dcapA | dcapB;
    // Both sets together must lie within the two supported capabilities; asking for none passes.
    if ((dcap & (dcapPub | dcapPriv)) == dcap)
        return 1;
    TvxSetLastErrorLog(ercNotSupported, "MAGFAKE::FEnable");
    return 0;
}

int MAGFAKE::FGetInfo(const char *szConnect, uint32_t dinfo, void *pInfoGet)
{
    if (dinfo != dinfoDcapDev || pInfoGet == nullptr)
        return 0;
    // The caller's buffer must have room for two 32-bit values.
    uint32_t rgdcap[2] = {dcapPub, dcapPriv};
    memcpy(pInfoGet, rgdcap, sizeof(rgdcap));
    return 1;
}

int MAGFAKE::FSzConnFromSzDvcPath(char *szConn, const char *szDvcPath, int cchConn)
{
    // snprintf returns the length it needed, so a truncated string counts as failure: "dev1"
    // becomes "FAKE:dev1", nine characters, and needs cchConn of at least 10.
    return snprintf(szConn, cchConn, "%s%s", szPrefix, szDvcPath) < cchConn;
}

namespace {

// Holds the enumeration lock for one append only, so others can look at the list while it grows.
// Returns 0 if the lock is not had in time.
int FAppendLocked(DVCMG *pdvcmg, const DVCNODE *pnode)
{
    if (!vzproc.pmtxEnum->Lock(tmsLockTimeout))
        return 0;
    int f = pdvcmg->FAddNode(pnode);
    vzproc.pmtxEnum->Unlock();
    return f;
}

/* Whether some node of the list carries serial szSN. */
int FListHasSN(const DVCMG *pdvcmg, const char *szSN, bool fLock)
{
    if (fLock && !vzproc.pmtxEnum->Lock(tmsLockTimeout))
        return 0;
    int f = 0;
    DVCNODE node;
    for (int i = 0; !f && pdvcmg->FGetNode(i, &node); i++)
        f = strncmp(node.edvc.szSN, szSN, sizeof(node.edvc.szSN)) == 0;
    if (fLock)
        vzproc.pmtxEnum->Unlock();
    return f;
}

} // namespace

// Builds the caller's list from two sources. Table entries are first gathered in a private list,
// live devices are then appended and matched against it, and last come the table entries that were
// not found live. A device known to both thus appears once, with its table name and both flags.
// cEnumInside has to be lowered on every way out.
int MAGFAKE::FEnum(int fTbl, int fDisc, uint32_t dinfoFilter, void *pInfoSet, DVCMG *pdvcmg)
{
    cEnumCalls++;
    cEnumInside++;
    if (pInfoSet == nullptr && dinfoFilter != 0) {
        TvxSetLastErrorLog(ercInvalidParameter, "MAGFAKE::FEnum");
        cEnumInside--;
        return 0;
    }
    DVCMG dvcmgTbl;
    dvcmgTbl.FInit();
    DVCNODE node;
    if (fTbl) {
        DTBLMG dtbl;
        if (dtbl.FInit() && dtbl.FEnumTbl(dtpFake)) {
            for (int i = 0; i < dtbl.CdvcMac(); i++) {
                memset(&node, 0, sizeof(node));
                dtbl.FGetDvc(i, &node.edvc.dvc);
                const DVC &dvc = node.edvc.dvc;
                // Filter 0 takes all entries, 1 compares the name with pInfoSet, and higher codes
                // match nothing.
                if (dinfoFilter > 1 || (dinfoFilter == 1 && strcmp(dvc.szName, (const char *)pInfoSet) != 0))
                    continue;
                // Entries with the same name and the same low 16 bits of dtp are listed once.
                if (dvcmgTbl.FFindDvc(dvc.dtp & 0xFFFF, dvc.szName))
                    continue;
                node.edvc.fsEdvc = fsedvcTable;
                // The connection string doubles as the serial, here and for live devices, and that
                // is what lets the two sources be matched.
                SzCopy(node.edvc.szSN, dvc.szConn, sizeof(node.edvc.szSN));
                dvcmgTbl.FAddNode(&node);
            }
        }
        dtbl.Term();
    }
    if (fDisc) {
        // Simulates a slow search in steps of 5 ms, so a test has time to stop it or to watch it
        // run.
        for (uint32_t tms = 0; tms < tmsDisc; tms += 5) {
            if (MAG::FIsEnumStopped()) {
                fDiscStopped++;
                break;
            }
            pabsutil->SleepMs(5);
        }
        for (const std::string &szPath : vszLive) {
            if (dinfoFilter != 0)
                break;    /* the fake knows no filter codes */
            memset(&node, 0, sizeof(node));
            EDVC &edvc = node.edvc;
            snprintf(edvc.dvc.szConn, sizeof(edvc.dvc.szConn), "%s%s", szPrefix, szPath.c_str());
            snprintf(edvc.dvc.szName, sizeof(edvc.dvc.szName), "usr-%s", szPath.c_str());
            edvc.dvc.dtp = dtpFake;
            SzCopy(edvc.szSN, edvc.dvc.szConn, sizeof(edvc.szSN));
            edvc.pdid = 0x1234;
            edvc.fsEdvc = fsedvcLive | fsedvcPdid;
            edvc.cOpen = vzproc.pdvtopn->CdvtoFindDev(dtpFake, szPath.c_str());
            DVCNODE nodeTbl;
            for (int i = 0; dvcmgTbl.FGetNode(i, &nodeTbl); i++) {
                if (strcmp(nodeTbl.edvc.dvc.szConn, edvc.szSN) == 0) {
                    // The name from the table replaces the made-up "usr-" name.
                    SzCopy(edvc.dvc.szName, nodeTbl.edvc.dvc.szName, sizeof(edvc.dvc.szName));
                    edvc.fsEdvc |= fsedvcTable;
                    break;
                }
            }
            FAppendLocked(pdvcmg, &node);
        }
    }
    DVCNODE nodeTbl;
    for (int i = 0; dvcmgTbl.FGetNode(i, &nodeTbl); i++) {
        if (!FListHasSN(pdvcmg, nodeTbl.edvc.dvc.szConn, true))
            FAppendLocked(pdvcmg, &nodeTbl);
    }
    dvcmgTbl.Term();
    cEnumInside--;
    return 1;
}

MAGFAKE *PmagfakeStart(const char *szNamespaceTag)
{
    // A tag always sets the namespace; without one, a value already in the environment is kept.
    // The process id keeps programs running at the same time apart: tag "settings" in process 42
    // gives "vzt-settings-42". It is set before DllInit, so the runtime starts with it in place.
    if (getenv("YORL_NAMESPACE") == nullptr || szNamespaceTag != nullptr) {
        char szNs[96];
        snprintf(szNs, sizeof(szNs), "vzt-%s-%u", szNamespaceTag ? szNamespaceTag : "core",
                 pabsutil ? pabsutil->GetIdProcess() : 0u);
#if defined(_WIN32)
        _putenv_s("YORL_NAMESPACE", szNs);
#else
        setenv("YORL_NAMESPACE", szNs, 1);
#endif
    }
    DllInit();
    if (!FVzStarted())
        return nullptr;
    MAGFAKE *pmag = new MAGFAKE;
    magmg.FAddMag(tptFake, ptcFake, pmag);
    pmagfakeLive = pmag;
    return pmag;
}

void VzTestStop()
{
    // The runtime goes down first, while the manager and the counters it may still use exist.
    // Deleting a null pointer does nothing, so a stop without a manager is fine.
    DllTerm();
    FakebusyUnmap();
    delete pmagfakeLive;
    pmagfakeLive = nullptr;
}

void SetCmd(TFP *ptfp, uint8_t apt, uint8_t cmd, std::initializer_list<uint8_t> args)
{
    uint8_t *pb = ptfp->rgbCmd;
    // Counts apt, cmd, the zero byte and the arguments, as FRun expects: two arguments give 5. The
    // count is one byte, so at most 252 arguments can be expressed, and they must also fit in
    // rgbCmd.
    pb[0] = (uint8_t)(3 + args.size());
    pb[1] = apt;
    pb[2] = cmd;
    pb[3] = 0;
    int ib = 4;
    for (uint8_t b : args)
        pb[ib++] = b;
}
