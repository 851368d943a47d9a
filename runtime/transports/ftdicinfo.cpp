/*
 * ftdicinfo.cpp - FTDIC's information codes: answered from the interface
 * list (or a probe of an unlisted device); settings written to the device's
 * EEPROM user area (and program data for the serial), then to every listed
 * interface of the device, all of them claimed meanwhile.
 */
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "dvtopn.h"
#include "ftdic.h"
#include "usbc.h"
#include "vzcore.h"
#include "yorl.h"

namespace {

int FRecordOp(int erc, const char *szOp, const char *szDetail, const char *szArg = nullptr)
{
    char szMsg[192], szDetailFull[128];
    snprintf(szDetailFull, sizeof(szDetailFull), szDetail, szArg ? szArg : "");
    snprintf(szMsg, sizeof(szMsg), "FTDIC::%s %s", szOp, szDetailFull);
    FRecordErc(erc, szMsg);
    return 0;
}

/* Common start: the serial of the request's text. */
bool FSerialOfConn(FTDIC &ftdic, const char *szConnect, const char *szOp, char *szPath, char *szSN)
{
    if (!ftdic.FSzDvcPathFromSzConn(szPath, szConnect, 261))
        return FRecordOp(ercInternalError, szOp, "FSzDvcPathFromSzConn() failed"), false;
    if (!ftdic.FSzSNFromSzDvcPath(szSN, szPath, 16))
        return FRecordOp(ercInternalError, szOp, "FSzSNFromSzDvcPath() failed"), false;
    return true;
}

/* Copies text into a fixed field of the user area: at most cchField - 1 characters, terminated. */
void PutUaText(uint8_t *pbUa, int ib, int cchField, const char *sz)
{
    memset(pbUa + ib, 0, size_t(cchField));
    size_t cch = strlen(sz);
    memcpy(pbUa + ib, sz, cch < size_t(cchField - 1) ? cch : size_t(cchField - 1));
}

/* FGetInfo's answer to a code from the device's values. */
int FAnswerCode(FTDIC &ftdic, const FTINTF &ftintf, const char *szPath, const char *szConnect, uint32_t dinfo,
                void *pInfoGet)
{
    int fOk = 1;
    switch (dinfo) {
    case dinfoUsrName: SzCopy((char *)pInfoGet, ftintf.szUsrName, 17); break;
    case dinfoProdName: SzCopy((char *)pInfoGet, ftintf.szProdName, 29); break;
    case dinfoPDID: memcpy(pInfoGet, &ftintf.pdid, 4); break;
    case dinfoSN: snprintf((char *)pInfoGet, 16, "SN:%.12s", szPath); break;
    case dinfoDcap: {
        uint32_t dcap = DcapUsable(ftintf.dcapPub, ftintf.dcapPriv);
        memcpy(pInfoGet, &dcap, 4);
        break;
    }
    case dinfoConn: memcpy(pInfoGet, szConnect, strlen(szConnect) + 1); break;
    case dinfoProdId: {
        uint16_t prodid = uint16_t(ftintf.pdid >> 20);
        memcpy(pInfoGet, &prodid, 2);
        break;
    }
    case dinfoOpenCount: {
        int32_t cOpen = vzproc.pdvtopn ? vzproc.pdvtopn->CdvtoFindDev(dtpUsbFtdi, szPath) : 0;
        memcpy(pInfoGet, &cOpen, 4);
        break;
    }
    case dinfoFWVER: {
        uint16_t fwver = 0;
        fOk = ftdic.FFwverFromFwidAndDcap(ftintf.pdid, ftintf.dcapPub, ftintf.dcapPriv, &fwver);
        if (fOk)
            memcpy(pInfoGet, &fwver, 2);
        break;
    }
    case dinfoDcapDev: {
        uint32_t rgdcap[2] = { ftintf.dcapPub, ftintf.dcapPriv };
        memcpy(pInfoGet, rgdcap, 8);
        break;
    }
    default:
        fOk = (FRecordErc(ercNotSupported, "FTDIC::FGetInfo unsupported device attribute"), 0);
    }
    return fOk;
}

} // namespace

int FTDIC::FGetInfo(const char *szConnect, uint32_t dinfo, void *pInfoGet)
{
    if (szConnect == nullptr || (pInfoGet == nullptr && dinfo != 0))
        return FRecordErc(ercInvalidParameter, "FTDIC::FGetInfo NULL szConnect or pInfoGet"), 0;
    char szPath[261], szSN[16];
    if (!FSerialOfConn(*this, szConnect, "FGetInfo", szPath, szSN))
        return 0;
    if (!FLock())
        return FRecordErc(ercInternalError, "FTDIC::FGetInfo FLock() failed"), 0;
    int32_t res = ftdimgr_lock(-1);
    if (res != ftdmgrOk && res != ftdmgrAbandoned) {
        FRecordErc(ercInternalError, "FTDIC::FGetInfo ftdimgr_lock() failed");
        FUnlock();
        return 0;
    }
    FTINTF *rg = nullptr;
    uint32_t c = 0;
    FTINTF ftintf;
    int fOk = 0;
    if (ftdimgr_get_interface_list(&rg, &c) != ftdmgrOk) {
        ftdimgr_unlock();
        FRecordErc(ercInternalError, "FTDIC::FGetInfo ftdimgr_get_interface_list() failed");
    } else if (const FTINTF *pftintf = PftintfOfSerial(rg, c, szSN)) {
        ftintf = *pftintf;
        ftdimgr_unlock();
        fOk = 1;
    } else {
        FTPROBE probe;
        fOk = FProbe(szSN, "FGetInfo", false, &probe);
        ftintf = probe.ftintf;
        ftdimgr_unlock();
    }
    if (fOk)
        fOk = FAnswerCode(*this, ftintf, szPath, szConnect, dinfo, pInfoGet);
    ftdimgr_free_interface_list(&rg);
    if (!FUnlock())
        fOk = (FRecordErc(ercInternalError, "FTDIC::FGetInfo FUnlock() failed"), 0);
    return fOk;
}

/* ---- FSetInfo ---- */

namespace {

/* One setting, from the list copy to the release of its claims. */
struct SETINFO {
    FTDIC &ftdic;
    const char *szSN;
    FTINTF *rg = nullptr;                   /* the copy of the interface list */
    uint32_t c = 0;
    FTINTF ftintf;                          /* the device's values, updated */
    std::vector<std::string> rgszName;      /* the device's interfaces */
    std::vector<std::string> rgszClaimed;
    FT_HANDLE h = nullptr;
    uint8_t rgbUa[cbFtua] = {};

    SETINFO(FTDIC &ftdicIn, const char *szSNIn) : ftdic(ftdicIn), szSN(szSNIn) { memset(&ftintf, 0, sizeof(ftintf)); }
};

const char szSetOp[] = "FSetInfo";

/* Step 5: the listed interfaces of the device, at most 4; the first gives the values. */
bool FCollectIntfs(SETINFO &si)
{
    for (uint32_t i = 0; i < si.c; i++) {
        if (strncmp(si.rg[i].szName, si.szSN, cchFtdiSerial) != 0)
            continue;
        if (si.rgszName.size() == 4)
            return FRecordErc(ercInternalError, "FTDIC::FSetInfo found more than 4 interfaces corresponding to device"),
                   false;
        if (si.rgszName.empty())
            si.ftintf = si.rg[i];
        si.rgszName.push_back(std::string(si.rg[i].szName, strnlen(si.rg[i].szName, sizeof(si.rg[i].szName))));
    }
    return true;
}

/* Step 6: an unlisted device is probed; its handle stays open for the writes. */
bool FProbeIntfs(SETINFO &si)
{
    FTPROBE probe;
    if (!si.ftdic.FProbe(si.szSN, szSetOp, true, &probe))
        return false;
    si.ftintf = probe.ftintf;
    si.h = probe.h;
    si.rgszName = probe.rgszAdded;
    return true;
}

/* Step 7: claim every interface; one open anywhere stops the setting. */
bool FClaimIntfs(SETINFO &si)
{
    for (const std::string &szName : si.rgszName) {
        int32_t res = ftdimgr_lock_interface(szName.c_str(), nullptr);
        if (res != ftdmgrOk && res != ftdmgrAbandoned)
            return FRecordOp(ercDeviceInUse, szSetOp, "failed to lock interface %s", szName.c_str()), false;
        si.rgszClaimed.push_back(szName);
    }
    return true;
}

/* Step 8: a handle to the first interface (unless the probe kept one) and the user area. */
bool FReadUa(SETINFO &si)
{
    D2XXAPI &ftd2xx = si.ftdic.ftd2xx;
    if (si.h == nullptr && ftd2xx.OpenEx((void *)si.rgszName[0].c_str(), FT_OPEN_BY_SERIAL_NUMBER, &si.h) != 0) {
        si.h = nullptr;
        return FRecordOp(ercDeviceNotConnected, szSetOp, "failed to open handle to interface %s",
                         si.rgszName[0].c_str()), false;
    }
    uint32_t cbUa = 0, cbRead = 0;
    if (ftd2xx.EE_UASize(si.h, &cbUa) != 0 || cbUa < cbFtua)
        return FRecordErc(ercInternalError, "FTDIC::FSetInfo EEPROM UA size"), false;
    if (ftd2xx.EE_UARead(si.h, si.rgbUa, cbFtua, &cbRead) != 0 || cbRead != cbFtua)
        return FRecordErc(ercInternalError, "FTDIC::FSetInfo EEPROM UA read"), false;
    return true;
}

/* Step 9, one function a code: the value into the user area and the record. */
bool FSetUsrName(SETINFO &si, const void *pInfoSet)
{
    if (!MAG::FCheckSzUsrName((const char *)pInfoSet))
        return FRecordErc(ercInvalidParameter, "FTDIC::FSetInfo invalid username"), false;
    PutUaText(si.rgbUa, ibFtuaUsrName, 17, (const char *)pInfoSet);
    SzCopy(si.ftintf.szUsrName, (const char *)pInfoSet, sizeof(si.ftintf.szUsrName));
    return true;
}

bool FSetProdName(SETINFO &si, const void *pInfoSet)
{
    if (!MAG::FCheckSzProdName((const char *)pInfoSet))
        return FRecordErc(ercInvalidParameter, "FTDIC::FSetInfo invalid product name"), false;
    PutUaText(si.rgbUa, ibFtuaProdName, 29, (const char *)pInfoSet);
    SzCopy(si.ftintf.szProdName, (const char *)pInfoSet, sizeof(si.ftintf.szProdName));
    return true;
}

bool FSetPdid(SETINFO &si, const void *pInfoSet)
{
    /* A product id of 0 would take the device off every list: refused before anything is written. */
    if (*(const uint32_t *)pInfoSet == 0)
        return FRecordErc(ercInvalidParameter, "FTDIC::FSetInfo invalid pdid"), false;
    memcpy(si.rgbUa + ibFtuaPdid, pInfoSet, 4);
    memcpy(&si.ftintf.pdid, pInfoSet, 4);
    return true;
}

/* The serial lives in the program data (step 10 writes it at once). */
bool FSetSN(SETINFO &si, const void *pInfoSet)
{
    if (!MAG::FCheckSzSN((const char *)pInfoSet))
        return FRecordErc(ercInvalidParameter, "FTDIC::FSetInfo invalid serial number"), false;
    char szMfr[64] = "", szMfrId[64] = "", szDesc[64] = "", szSerial[64] = "";
    FT_PROGRAM_DATA pd;
    memset(&pd, 0, sizeof(pd));
    pd.Signature2 = 0xFFFFFFFF;
    pd.Version = 5;
    pd.Manufacturer = szMfr;
    pd.ManufacturerId = szMfrId;
    pd.Description = szDesc;
    pd.SerialNumber = szSerial;
    if (si.ftdic.ftd2xx.EE_Read(si.h, &pd) != 0)
        return FRecordErc(ercInternalError, "FTDIC::FSetInfo EERead failed"), false;
    SzCopy(szSerial, (const char *)pInfoSet + 3, 13);
    if (si.ftdic.ftd2xx.EE_Program(si.h, &pd) != 0)
        return FRecordErc(ercConnectionFailed, "FTDIC::FSetInfo EEProgram failed"), false;
    return true;
}

struct SETCODE {
    uint32_t dinfo;
    bool (*pfnSet)(SETINFO &si, const void *pInfoSet);
};
const SETCODE rgsetcode[] = {
    {dinfoUsrName, FSetUsrName},
    {dinfoProdName, FSetProdName},
    {dinfoPDID, FSetPdid},
    {dinfoSN, FSetSN},
};

bool FApplyCode(SETINFO &si, uint32_t dinfo, const void *pInfoSet)
{
    for (const SETCODE &code : rgsetcode)
        if (code.dinfo == dinfo)
            return code.pfnSet(si, pInfoSet);
    return FRecordErc(ercNotSupported, "FTDIC::FSetInfo unsupported device attribute"), false;
}

/* Steps 11 and 12: the user area back, then the handle closed. */
bool FWriteUa(SETINFO &si)
{
    if (si.ftdic.ftd2xx.EE_UAWrite(si.h, si.rgbUa, cbFtua) != 0)
        return FRecordErc(ercConnectionFailed, "FTDIC::FSetInfo EEUAWrite failed"), false;
    si.ftdic.ftd2xx.Close(si.h);
    si.h = nullptr;
    return true;
}

/* Step 13: the updated record under each interface's own name and mode flag. */
bool FModifyIntfs(SETINFO &si)
{
    for (const std::string &szName : si.rgszName) {
        FTINTF ftintfName = si.ftintf;
        SzCopy(ftintfName.szName, szName.c_str(), sizeof(ftintfName.szName));
        for (uint32_t i = 0; i < si.c; i++)
            if (strncmp(si.rg[i].szName, szName.c_str(), sizeof(si.rg[i].szName)) == 0)
                ftintfName.fsIntf = si.rg[i].fsIntf;   /* each record keeps its own mode flag */
        if (ftdimgr_modify_interface(szName.c_str(), &ftintfName) != ftdmgrOk)
            return FRecordOp(ercInternalError, szSetOp, "failed to modify interface %s", szName.c_str()), false;
    }
    return true;
}

/* Step 14 (before FUnlock): the handle, the claims, the list lock and the copy. */
void ReleaseSetInfo(SETINFO &si, int fOk)
{
    if (si.h != nullptr)
        si.ftdic.ftd2xx.Close(si.h);
    for (const std::string &szName : si.rgszClaimed)
        if (ftdimgr_unlock_interface(szName.c_str()) != ftdmgrOk && fOk)
            FRecordOp(ercInternalError, szSetOp, "failed to unlock interface %s", szName.c_str());
    ftdimgr_unlock();
    ftdimgr_free_interface_list(&si.rg);
}

} // namespace

int FTDIC::FSetInfo(const char *szConnect, uint32_t dinfo, void *pInfoSet)
{
    if (szConnect == nullptr || pInfoSet == nullptr)
        return FRecordErc(ercInvalidParameter, "FTDIC::FSetInfo NULL szConnect or pInfoSet"), 0;
    char szPath[261], szSN[16];
    if (!FSerialOfConn(*this, szConnect, szSetOp, szPath, szSN))
        return 0;
    if (!FLock())
        return FRecordErc(ercInternalError, "FTDIC::FSetInfo FLock() failed"), 0;
    int32_t res = ftdimgr_lock(-1);
    if (res != ftdmgrOk && res != ftdmgrAbandoned) {
        FRecordErc(ercInternalError, "FTDIC::FSetInfo ftdimgr_lock() failed");
        FUnlock();
        return 0;
    }
    SETINFO si(*this, szSN);
    int fOk = 0;
    if (ftdimgr_get_interface_list(&si.rg, &si.c) != ftdmgrOk)
        FRecordErc(ercInternalError, "FTDIC::FSetInfo ftdimgr_get_interface_list() failed");
    else if (FCollectIntfs(si) && (!si.rgszName.empty() || FProbeIntfs(si)) && FClaimIntfs(si) && FReadUa(si) &&
             FApplyCode(si, dinfo, pInfoSet) && FWriteUa(si))
        fOk = FModifyIntfs(si);
    ReleaseSetInfo(si, fOk);
    if (!FUnlock())
        fOk = (FRecordErc(ercInternalError, "FTDIC::FSetInfo FUnlock() failed"), 0);
    return fOk;
}
