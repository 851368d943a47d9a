/*
 * netc.cpp - NETC: start and end, the manager lock, opening and closing
 * handles and the capability switch.
 */
#include <stdio.h>
#include <string.h>

#include <new>

#include "dtblmg.h"
#include "dvtmg.h"
#include "magmg.h"
#include "magmtx.h"
#include "netc.h"
#include "netdisc.h"
#include "netdvtp3.h"
#include "netset.h"
#include "vzcore.h"
#include "vzfsadm.h"
#include "yorl.h"

const TMAGTXT txtNetc = {
    "NETC",
    "NETC::FLock failed to acquire lock within timeout period",
    "NETC::FUnlock failed to unlock mutex",
    "pdtblmg->FInit failed",
    "NETC::HifOpenEx DVT::FInit failed",
    "NETC::HifOpenEx DVT::FConnect failed",
    "NETC::HifOpenEx dvtmg.HifAdd failed",
    "NETC::FClose failed to lock mutex",
    "NETC::FClose if(pdvt == NULL)",
};

NETC netc;    /* constant-initialised (constexpr constructor) */

namespace {
const char szPortDefault[] = "33890";

/* The data connection's TLS: a modifier decides (and ENABLE_TLS
 * insists), else the process-wide switch asks for it. */
int DtlsOf(int fModifier, int fTls)
{
    if (fModifier)
        return fTls ? dtlsRequired : dtlsOff;
    return netset.fDataTls.load() != 0 ? dtlsWanted : dtlsOff;
}

/* Forms of a device name, tried in this order. */
enum FORM { formNone, formMAC, formSN, formServer, formUsrName };

FORM FormOf(const char *szConnect, NETSZPARTS *pparts)
{
    if (MAG::FCheckSzMAC(szConnect))
        return formMAC;
    if (MAG::FCheckSzSN(szConnect))
        return formSN;
    int ercSave = TvxGetLastError();
    if (NETC::FSzConnToParts(szConnect, pparts) && pparts->szHost[0] != '\0' &&
        (pparts->szAccount[0] != '\0' || pparts->szPassword[0] != '\0' || pparts->szPort[0] != '\0'))
        return formServer;
    TvxSetLastErrorNoLog(ercSave);
    if (MAG::FCheckSzUsrName(szConnect))
        return formUsrName;
    return formNone;
}
} // namespace

NETC::~NETC() {}

int NETC::FInit()
{
    NETC::Term();
    netset.Reset();
    pmtxMag = PmtxMagNew(false, {"NETC::FInit() failed to get instance of ABSMTX",
                                  "NETC::FInit() failed to initialize mutex", "NETC::FInit() failed to create mutex"});
    return pmtxMag != nullptr;
}

void NETC::Term()
{
    FMagMtxRelease(&pmtxMag);
}

ABSTCPIP *NETC::PtcpipNew(const char *szGetFail, const char *szInitFail)
{
    ABSTCPIP *ptcpip = pabsfact->InstABSTCPIP();
    if (ptcpip == nullptr)
        return FRecordErc(ercInternalError, szGetFail), nullptr;
    if (!ptcpip->Init()) {
        pabsfact->RlsABSTCPIP(ptcpip);
        return FRecordErc(ercInternalError, szInitFail), nullptr;
    }
    return ptcpip;
}

int NETC::FTcpipRelease(ABSTCPIP *ptcpip, const char *szTermFail, const char *szRlsFail)
{
    if (ptcpip == nullptr)
        return 1;
    ptcpip->Close();
    int fOk = 1;
    if (!ptcpip->Term()) {
        if (szTermFail != nullptr)
            FRecordErc(ercInternalError, szTermFail);
        fOk = 0;
    }
    if (!pabsfact->RlsABSTCPIP(ptcpip)) {
        if (szRlsFail != nullptr && fOk)
            FRecordErc(ercInternalError, szRlsFail);
        fOk = 0;
    }
    return fOk;
}

/* Builds the strings of the opened device and hands the connection to its
 * transport; 0 with the connection still the caller's when the strings do
 * not fit, else the connection is the transport's (released on failure). */
HIF NETC::HifCreateTransport(ABSTCPIP *ptcpip, const char *szAccount, const char *szPassword, const char *szHost,
                             const char *szPort, int fDataTlsUse)
{
    char szConn[cchConnMax + 16], szPath[cchDvcPathMax + 16];
    int cchConn = snprintf(szConn, sizeof(szConn), "%s:%s@%s:%s", szAccount, szPassword, szHost, szPort);
    int cchPath = snprintf(szPath, sizeof(szPath), "%s:%s", szHost, szPort);
    if (cchConn < 0 || cchConn >= cchConnMax || cchPath < 0 || cchPath >= cchDvcPathMax) {
        FRecordErc(ercInvalidParameter, "NETC::HifOpenEx connection string too long");
        return 0;
    }
    DVTP3 *pdvt = new (std::nothrow) DVTP3(ptcpip, fDataTlsUse);
    if (pdvt == nullptr) {
        FRecordErc(ercInsufficientResources, "NETC::HifOpenEx new DVTP3()");
        return 0;
    }
    HIF hif = HifAddDvt(pdvt, szConn, szPath);
    return hif != hifNil ? hif : (HIF)-1;
}

/* What an open by serial, MAC or user name looks for, and the account of a
 * table entry of the name (used for a discovered device too). */
struct NETSEARCH {
    const char *szConnect;
    FORM form;
    int fTbl;
    int fDisc;
    NETSZPARTS partsTbl;
    int fTblParsed;             /* partsTbl holds a parsed table entry */
};

namespace {
/* The text a search that the flags do not allow records; null when allowed. */
const char *SzSearchRefused(FORM form, int fTbl, int fDisc)
{
    if (!fTbl && !fDisc)
        return "NETC::HifOpenEx fTbl and fDisc but MAC, SN, or UsrName was supplied";
    if (form == formMAC && !fDisc)
        return "NETC::HifOpenEx MAC address specified but fDisc is false";
    if (form == formSN && !fDisc)
        return "NETC::HifOpenEx serial number specified but fDisc is false";
    return nullptr;
}

/* Whether a discovered device's answer carries the name searched for. */
int FDiscMatch(const NETSEARCH &search, const ENUMRESP &er)
{
    switch (search.form) {
    case formMAC: return MAG::FCmpSzMAC(er.szMAC, search.szConnect);
    case formSN: return strncmp(er.szSN, search.szConnect + 3, 12) == 0 && strlen(er.szSN) == 12;
    default: return strcmp(er.szUsrName, search.szConnect) == 0;
    }
}
} // namespace

/* The results below: a handle, 0 with the connection still the caller's,
 * or (HIF)-1 when the connection is gone with a failed transport. */

/* A server text: connect to it and open. */
HIF NETC::HifOpenServer(ABSTCPIP *ptcpip, const NETSZPARTS &parts)
{
    if (!FConnect(ptcpip, parts.szHost, parts.szPort, parts.szAccount, parts.szPassword, parts.fModifier,
                  parts.fTls)) {
        /* A refused account stays the caller's answer. */
        FRecordErc(TvxGetLastError() == ercAuthenticationFailed ? ercAuthenticationFailed : ercConnectionFailed,
                   "NETC::HifOpenEx failed to connect to device");
        return 0;
    }
    return HifCreateTransport(ptcpip, parts.szAccount, parts.szPassword, parts.szHost, parts.szPort,
                              DtlsOf(parts.fModifier, parts.fTls));
}

/* A user name: the table entries of that name in order, the first that
 * connects is opened. */
HIF NETC::HifOpenFromTbl(ABSTCPIP *ptcpip, const DTBLMG *pdtblmg, NETSEARCH *psearch)
{
    NETSZPARTS &partsTbl = psearch->partsTbl;
    HIF hifNew = 0;
    for (int idvc = 0; idvc < pdtblmg->CdvcMac() && hifNew == 0; idvc++) {
        DVC dvc;
        if (!pdtblmg->FGetDvc(idvc, &dvc) || strcmp(dvc.szName, psearch->szConnect) != 0 ||
            !FSzConnToParts(dvc.szConn, &partsTbl))
            continue;
        psearch->fTblParsed = 1;
        if (partsTbl.szPort[0] == '\0')
            strcpy(partsTbl.szPort, szPortDefault);
        if (!FConnect(ptcpip, partsTbl.szHost, partsTbl.szPort, partsTbl.szAccount, partsTbl.szPassword,
                      partsTbl.fModifier, partsTbl.fTls))
            continue;
        hifNew = HifCreateTransport(ptcpip, partsTbl.szAccount, partsTbl.szPassword, partsTbl.szHost,
                                    partsTbl.szPort, DtlsOf(partsTbl.fModifier, partsTbl.fTls));
    }
    return hifNew;
}

/* Discovery: the answering devices in order, the first that carries the
 * name and connects (with the table entry's account) is opened. */
HIF NETC::HifOpenDiscovered(ABSTCPIP *ptcpip, const NETSEARCH &search, NETDISC **ppdisc)
{
    NETDISC *pdisc = *ppdisc = new (std::nothrow) NETDISC();
    if (pdisc == nullptr)
        return FRecordErc(ercInsufficientResources, "NETC::HifOpenEx"), 0;
    if (!pdisc->FStart("NETC::HifOpenEx"))
        return 0;
    const NETSZPARTS &partsTbl = search.partsTbl;
    HIF hifNew = 0;
    ENUMRESP er;
    while (hifNew == 0 && pdisc->FNext(&er, netset.tmsEnum)) {
        if (!FDiscMatch(search, er))
            continue;
        if (!FConnect(ptcpip, er.szIPv4, er.szPort, partsTbl.szAccount, partsTbl.szPassword, 0, 0))
            continue;
        if (!pdisc->FStop()) {
            FRecordErc(ercInternalError, "NETC::HifOpenEx failed to stop browsing for korvanel-orrin service");
            return (HIF)-1;
        }
        int fDataTlsUse = DtlsOf(search.fTblParsed && partsTbl.fModifier, partsTbl.fTls);
        hifNew = HifCreateTransport(ptcpip, partsTbl.szAccount, partsTbl.szPassword, er.szIPv4, er.szPort,
                                    fDataTlsUse);
    }
    return hifNew;
}

/* A serial, MAC or user name: the table first (fTbl), then discovery (fDisc). */
HIF NETC::HifOpenSearch(ABSTCPIP *ptcpip, NETSEARCH *psearch, DTBLMG **ppdtblmg, NETDISC **ppdisc)
{
    if (const char *szRefused = SzSearchRefused(psearch->form, psearch->fTbl, psearch->fDisc))
        return FRecordErc(ercInvalidParameter, szRefused), 0;
    HIF hifNew = 0;
    if (psearch->fTbl) {
        if ((*ppdtblmg = PdtblmgLoad("NETC::HifOpenEx", dtpNetwork)) == nullptr)
            return 0;
        if (psearch->form == formUsrName)
            hifNew = HifOpenFromTbl(ptcpip, *ppdtblmg, psearch);
    }
    if (hifNew == 0 && psearch->fDisc)
        hifNew = HifOpenDiscovered(ptcpip, *psearch, ppdisc);
    return hifNew;
}

HIF NETC::HifOpenEx(const char *szConnect, int fTbl, int fDisc)
{
    if (!FLock()) {
        FRecordErc(ercInternalError, "NETC::HifOpenEx failed to lock mutex");
        return 0;
    }
    ABSTCPIP *ptcpip = nullptr;
    DTBLMG *pdtblmg = nullptr;
    NETDISC *pdisc = nullptr;
    HIF hifNew = 0;
    if (szConnect == nullptr)
        FRecordErc(ercInvalidParameter, "NETC::HifOpenEx szConnect is NULL");
    else
        ptcpip = PtcpipNew("NETC::HifOpenEx failed to get ABSTCPIP instance", "NETC::HifOpenEx failed to init ABSTCPIP");
    if (ptcpip != nullptr) {
        NETSZPARTS parts;
        FORM form = FormOf(szConnect, &parts);
        if (form == formNone) {
            FRecordErc(ercInvalidParameter, "NETC::HifOpenEx szConnect is invalid for this device type");
        } else if (form == formServer) {
            hifNew = HifOpenServer(ptcpip, parts);
        } else {
            NETSEARCH search = {szConnect, form, fTbl, fDisc, {}, 0};
            hifNew = HifOpenSearch(ptcpip, &search, &pdtblmg, &pdisc);
        }
    }
    /* A handle owns the connection; (HIF)-1 has released it. */
    if (hifNew == 0 && ptcpip != nullptr)
        FTcpipRelease(ptcpip, nullptr, nullptr);
    if (pdisc != nullptr) {
        pdisc->FStop();
        delete pdisc;
    }
    DtblmgFree(pdtblmg);
    FUnlock();
    return hifNew != (HIF)-1 ? hifNew : 0;
}

void NETC::ReleaseApt(DVT *pdvt)
{
    pdvt->FDisableActiveApt();
}

/* The close's result does not depend on the unlock. */
int NETC::FUnlockAfterClose(int fOk)
{
    FUnlock();
    return fOk;
}

int NETC::FEnable(const char *szConn, uint32_t dcapA, uint32_t dcapB)
{
    if (szConn == nullptr)
        return FRecordErc(ercInvalidParameter, "NETC::FEnable szConn is NULL"), 0;
    uint32_t rgdcap[2] = {0, 0};
    if (!FGetInfo(szConn, dinfoDcapDev, rgdcap))
        return 0;
    uint32_t fsadm = FsadmGet();
    uint32_t dcapMask = ((fsadm & fsadmDcapPub) ? rgdcap[0] : 0) | ((fsadm & fsadmDcapPriv) ? rgdcap[1] : 0);
    if (((dcapA | dcapB) & ~dcapMask) != 0)
        return FRecordErc(ercNotSupported, "NETC::FEnable capability not supported"), 0;
    return 1;
}

int NETC::FDisable(const char *szConn, uint32_t dcapA, uint32_t dcapB)
{
    (void)dcapA;
    (void)dcapB;
    if (szConn == nullptr)
        return FRecordErc(ercInvalidParameter, "NETC::FDisable szConn is NULL"), 0;
    return 1;
}

/* ---- start-up ---- */

int FNetcStart()
{
    return magmg.FStartMag(tptNet, ptcNetc, &netc);
}

void NetcStop() { netc.Term(); }
