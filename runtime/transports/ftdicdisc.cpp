/*
 * ftdicdisc.cpp - FTDIC's discovery: the refresh that keeps the interface
 * list in step with the D2XX driver, the probe of one device that is not
 * listed, and opening a device by its serial.
 */
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "ftdic.h"
#include "vzcore.h"
#include "yorl.h"

namespace {

/* A detail line of the debug log (level above 4), recorded with code 0. */
void LogDetail(const char *szFmt, ...)
{
    if (vzproc.bLogDetail <= 4)
        return;
    char szMsg[256];
    va_list va;
    va_start(va, szFmt);
    vsnprintf(szMsg, sizeof(szMsg), szFmt, va);
    va_end(va);
    FRecordErc(0, szMsg);
}

// The result is 0 whatever happens, so a caller can record the failure and return or assign it in
// one statement. szFmt must hold exactly one %s, for szArg.
int FRecordFmt(int erc, const char *szFmt, const char *szArg)
{
    char szMsg[256];
    snprintf(szMsg, sizeof(szMsg), szFmt, szArg);
    FRecordErc(erc, szMsg);
    return 0;
}

/* Bit of an interface letter in the usable mask; 12-character names need A;
 * another 13th character passes. */
bool FIntfUsable(const std::string &szName, uint8_t mask)
{
    // A name without a letter stands for the device's only interface, which is bit 0 of the mask.
    if (szName.size() == cchFtdiSerial)
        return mask & 1;
    // The letter picks its bit by distance from 'A': with mask 0x05, 'C' gives bit 2 and passes,
    // while 'B' gives bit 1 and is refused. The name must have at least 12 characters for this
    // index to be valid.
    char ch = szName[cchFtdiSerial];
    return ch < 'A' || ch > 'D' || (mask >> (ch - 'A')) & 1;
}

/* A record named szName with the values of a user area. */
bool FRecordFromUa(const uint8_t *pbUa, const std::string &szName, FTINTF *pftintf)
{
    memset(pftintf, 0, sizeof(*pftintf));
    if (ftdimgr_get_interface_from_ua(pbUa, cbFtua, pftintf) != ftdmgrOk)
        return false;
    // The name is written after the decoding, so the caller's name replaces whatever the user area
    // supplied, letter included.
    SzCopy(pftintf->szName, szName.c_str(), sizeof(pftintf->szName));
    return true;
}

} // namespace

// Tries the bare serial first and then the serial with A to D, and the first name that opens wins.
// A multi-interface device can therefore be reached through another interface when A does not
// open. When no name opens, the result is 0 with no error recorded, so the caller has to report
// it, as FProbe does. On success the caller owns the handle in *ph.
int FTDIC::FOpenBySzSN(const char *szSN, FT_HANDLE *ph)
{
    if (szSN == nullptr || ph == nullptr)
        return FRecordErc(ercInvalidParameter, "FTDIC::FOpenBySzSN szSNOpen or phftdi"), 0;
    if (strlen(szSN) != cchFtdiSerial)
        return FRecordErc(ercInvalidParameter, "FTDIC::FOpenBySzSN invalid serial number"), 0;
    const char *rgszSuffix[] = { "", "A", "B", "C", "D" };
    for (const char *szSuffix : rgszSuffix) {
        std::string szName = std::string(szSN) + szSuffix;
        if (ftd2xx.OpenEx((void *)szName.c_str(), FT_OPEN_BY_SERIAL_NUMBER, ph) == 0)
            return 1;
    }
    return 0;
}

/* ---- refresh of the interface list ---- */

namespace {

/* The refresh's copy of the list, with a seen flag a record. */
struct LISTSEEN {
    // Owned by this struct: the destructor gives the copy back on every way out of the refresh, so
    // no return path has to free it.
    FTINTF *rg = nullptr;
    uint32_t c = 0;
    std::vector<bool> rgfSeen;

    ~LISTSEEN() { ftdimgr_free_interface_list(&rg); }
    /* Marks the record named sz; false when the copy has none. */
    bool FMarkSeen(const std::string &sz)
    {
        // rgfSeen must already have c entries when this runs; FEnumAndUpdateCache sizes it right
        // after fetching the list.
        for (uint32_t i = 0; i < c; i++)
            if (strncmp(rg[i].szName, sz.c_str(), sizeof(rg[i].szName)) == 0) {
                rgfSeen[i] = true;
                return true;
            }
        return false;
    }
};

/* Steps 5 to 7: one serial a driver device, empty for a device not kept. */
int FReadSerials(D2XXAPI &ftd2xx, std::vector<std::string> *prgszSN)
{
    uint32_t cdevList = 0;
    if (ftd2xx.CreateDeviceInfoList(&cdevList) != 0)
        return FRecordErc(ercInternalError, "FTDIC::FEnumAndUpdateCache CreateDeviceInfoList"), 0;
    LogDetail("FEnumAndUpdateCache - CreateDeviceInfoList found %d devices", int(cdevList));
    // The vector keeps one slot per driver index, and a device skipped below leaves its slot
    // empty. The later steps pass over empty slots. A skipped device's record is not marked as
    // seen either, so FRemoveVanished decides about it by lock and open.
    prgszSN->assign(cdevList, std::string());
    for (uint32_t idev = 0; idev < cdevList; idev++) {
        uint32_t type = FT_DEVICE_UNKNOWN;
        char szSerial[64] = "";
        if (ftd2xx.GetDeviceInfoDetail(idev, nullptr, &type, nullptr, nullptr, szSerial, nullptr, nullptr) != 0) {
            LogDetail("FEnumAndUpdateCache - GetDeviceInfoDetail failed for device %d", int(idev));
            continue;
        }
        // The terminator is forced so that strlen below stays inside the buffer whatever the
        // driver wrote.
        szSerial[sizeof(szSerial) - 1] = '\0';
        if (type != FT_DEVICE_2232H && type != FT_DEVICE_4232H && type != FT_DEVICE_232H) {
            LogDetail("FEnumAndUpdateCache - device %d type %08X not supported", int(idev), unsigned(type));
            continue;
        }
        size_t cch = strlen(szSerial);
        // 12 characters are a plain serial, and 13 are a serial followed by an interface letter.
        if (cch != 12 && cch != 13) {
            LogDetail("FEnumAndUpdateCache - invalid serial number length device %d", int(idev));
            continue;
        }
        (*prgszSN)[idev] = szSerial;
    }
    return 1;
}

/* Steps 10.2 to 10.7: the usable mask and user area of serial s; false
 * (with the detail line) when s is skipped. */
bool FReadIntf(D2XXAPI &ftd2xx, const std::string &s, uint8_t *pmask, uint8_t *pbUa)
{
    // Opens the interface just long enough to read it. The checks run in order and stop at the
    // first failure, which sets szSkip; the handle is closed on both outcomes before the result is
    // decided.
    FT_HANDLE h = nullptr;
    uint32_t sts = ftd2xx.OpenEx((void *)s.c_str(), FT_OPEN_BY_SERIAL_NUMBER, &h);
    if (sts != 0) {
        LogDetail("FEnumAndUpdateCache - OpenEx failed on serial %s, erc = %d", s.c_str(), int(sts));
        return false;
    }
    uint32_t cbUa = 0, cbRead = 0;
    const char *szSkip = nullptr;
    // The mask is tested before the EEPROM is touched, so an interface that is not usable costs no
    // user area read. A user area larger than cbFtua is accepted, but only its first cbFtua bytes
    // are read.
    if (ftd2xx.GetIntfSupported(h, pmask) != 0)
        szSkip = "FEnumAndUpdateCache - GetIntfSupported failed on serial %s";
    else if (!FIntfUsable(s, *pmask))
        szSkip = "FEnumAndUpdateCache - skipped unsupported interface %s";
    else if (ftd2xx.EE_UASize(h, &cbUa) != 0 || cbUa < cbFtua)
        szSkip = "FEnumAndUpdateCache - EEPROM size mismatch for serial %s";
    else if (ftd2xx.EE_UARead(h, pbUa, cbFtua, &cbRead) != 0 || cbRead != cbFtua)
        szSkip = "FEnumAndUpdateCache - EEPROM read error for serial %s";
    // A failed close is recorded but does not discard the data already read. After a skip it is
    // not recorded at all, since the skip has its own detail line.
    if (ftd2xx.Close(h) != 0 && szSkip == nullptr)
        FRecordErc(ercInternalError, "FTDIC::FEnumAndUpdateCache failed to Close FTDI device");
    if (szSkip != nullptr) {
        LogDetail(szSkip, s.c_str());
        return false;
    }
    return true;
}

/* Steps 10.8 and 10.9: a record named sz with the user area's values. */
void AddIntf(const uint8_t *pbUa, const std::string &sz)
{
    FTINTF ftintf;
    // A failure is recorded and goes no further: the refresh carries on with the other interfaces
    // and can still succeed.
    if (!FRecordFromUa(pbUa, sz, &ftintf) || ftdimgr_add_interface(&ftintf) != ftdmgrOk)
        FRecordFmt(ercInternalError, "FTDIC::FEnumAndUpdateCache failed to add interface %s", sz.c_str());
    else
        LogDetail("FEnumAndUpdateCache - added interface %s to the list", sz.c_str());
}

/* Step 10.9: the later sibling interfaces of s, from the same user area,
 * without opening them; each sibling's entry is emptied. */
void AddSiblings(std::vector<std::string> &rgszSN, size_t is, uint8_t mask, const uint8_t *pbUa, LISTSEEN &list)
{
    // This reference stays valid because the loop starts at is + 1 and so never clears entry is; t
    // is a copy because its own entry is emptied at the end of the pass.
    const std::string &s = rgszSN[is];
    for (size_t it = is + 1; it < rgszSN.size(); it++) {
        const std::string t = rgszSN[it];
        if (t.empty() || t.compare(0, cchFtdiSerial, s, 0, cchFtdiSerial) != 0)
            continue;
        // With mask 0x03 read through interface A, a later B is added from the same user area,
        // while C fails the mask test. The mask test comes before FMarkSeen, so an unusable
        // sibling's record is not marked and is left to FRemoveVanished.
        if (t.size() == 13 && FIntfUsable(t, mask) && !list.FMarkSeen(t))
            AddIntf(pbUa, t);
        // Emptied even when the sibling was not added, so that AddNewIntfs does not open the
        // device again for it.
        rgszSN[it].clear();
    }
}

/* Step 10: the driver's serials that the list lacks are added. */
void AddNewIntfs(D2XXAPI &ftd2xx, std::vector<std::string> &rgszSN, LISTSEEN &list)
{
    for (size_t is = 0; is < rgszSN.size(); is++) {
        const std::string s = rgszSN[is];
        // FMarkSeen also sets the flag that keeps the record in FRemoveVanished. A serial already
        // in the list is never opened here.
        if (s.empty() || list.FMarkSeen(s))
            continue;
        uint8_t mask = 0;
        uint8_t rgbUa[cbFtua] = {};
        // On a failure the siblings keep their entries, so when A cannot be read, B gets its own
        // attempt in a later pass.
        if (!FReadIntf(ftd2xx, s, &mask, rgbUa))
            continue;
        AddIntf(rgbUa, s);
        if (s.size() == 13)
            AddSiblings(rgszSN, is, mask, rgbUa, list);
    }
}

/* Step 11: records the driver no longer reports are removed unless they
 * are claimed (open somewhere) or still open. */
int FRemoveVanished(D2XXAPI &ftd2xx, const LISTSEEN &list)
{
    int fOk = 1;
    for (uint32_t i = 0; fOk && i < list.c; i++) {
        if (list.rgfSeen[i])
            continue;
        const char *szName = list.rg[i].szName;
        // The claim is tried before the open, so a record in use elsewhere is recognised by the
        // timeout and its device is not touched.
        int32_t res = ftdimgr_lock_interface(szName, nullptr);
        if (res == ftdmgrTimeout)
            continue;       /* open somewhere: it stays */
        // An abandoned lock still counts as obtained, and therefore has to be released below like
        // any other.
        if (res != ftdmgrOk && res != ftdmgrAbandoned)
            return FRecordFmt(ercInternalError, "FTDIC::FEnumAndUpdateCache failed to lock interface %s", szName);
        FT_HANDLE h = nullptr;
        // An unmarked record may belong to a device that FReadSerials skipped. If it opens by name
        // the device is still there, so the record stays.
        if (ftd2xx.OpenEx((void *)szName, FT_OPEN_BY_SERIAL_NUMBER, &h) == 0) {
            ftd2xx.Close(h);
            ftdimgr_unlock_interface(szName);
            continue;
        }
        // The interface lock is released before the record goes, while the caller still holds the
        // list lock. A failure here or in the removal ends the loop through fOk, leaving later
        // records as they are.
        if (ftdimgr_unlock_interface(szName) != ftdmgrOk)
            fOk = FRecordFmt(ercInternalError, "FTDIC::FEnumAndUpdateCache failed to unlock interface %s", szName);
        if (ftdimgr_remove_interface(&list.rg[i]) != ftdmgrOk)
            fOk = FRecordFmt(ercInternalError, "FTDIC::FEnumAndUpdateCache failed to remove interface %s", szName);
        else
            LogDetail("FEnumAndUpdateCache - removed interface %s from the list", szName);
    }
    return fOk;
}

} // namespace

/* Steps 1 to 4: the driver's device count; *pfRead false when it is
 * unchanged within 5000 ms of the last refresh (the first always reads). */
int FTDIC::FDriverCountChanged(bool *pfRead)
{
    // Unsigned subtraction keeps the interval right when the tick counter wraps past zero.
    uint32_t tmsSince = pabsutil->GetTickMs() - tickRefresh;
    DWORD cdev = 0;
    if (ftd2xx.ListDevices(&cdev, nullptr, FT_LIST_NUMBER_ONLY) != 0)
        return FRecordErc(ercInternalError, "FTDIC::FEnumAndUpdateCache call to ListDevices failed"), 0;
    // For example, after a refresh, a count still at 2 some 3000 ms later needs no new read, while
    // a count of 3, or 5000 ms gone by, does.
    uint32_t cdevPrev = cdevLast;
    cdevLast = cdev;
    LogDetail("FEnumAndUpdateCache - cftdevPrev = %d, cfdevCur = %d", int(cdevPrev), int(cdev));
    *pfRead = !(fRefreshed && cdev == cdevPrev && tmsSince < 5000);
    return 1;
}

// Reads the driver's serials first, then takes the list lock and holds it from fetching the copy
// through adding to removing, so the changes are based on the list as it was copied. A result of 1
// can also mean that no read was needed.
int FTDIC::FEnumAndUpdateCache()
{
    bool fRead = false;
    if (!FDriverCountChanged(&fRead))
        return 0;
    if (!fRead)
        return 1;
    std::vector<std::string> rgszSN;
    if (!FReadSerials(ftd2xx, &rgszSN))
        return 0;
    int32_t res = ftdimgr_lock(-1);
    if (res != ftdmgrOk && res != ftdmgrAbandoned)
        return FRecordErc(ercInternalError, "FTDIC::FEnumAndUpdateCache ftdimgr_lock() failed"), 0;
    LISTSEEN list;
    if (ftdimgr_get_interface_list(&list.rg, &list.c) != ftdmgrOk) {
        ftdimgr_unlock();
        return FRecordErc(ercInternalError, "FTDIC::FEnumAndUpdateCache ftdimgr_get_interface_list() failed"), 0;
    }
    LogDetail("FEnumAndUpdateCache - interface list contains %d devices", int(list.c));
    list.rgfSeen.assign(list.c, false);
    // Adding must come before removing: it sets the seen flags, and without them FRemoveVanished
    // would test every record as if it had vanished. Records added here are not in the copy, so
    // the removal does not look at them.
    AddNewIntfs(ftd2xx, rgszSN, list);
    int fOk = FRemoveVanished(ftd2xx, list);
    ftdimgr_unlock();
    if (fOk) {
        // Taken after the work and only on success, so the 5000 ms count from the end of the last
        // complete refresh.
        tickRefresh = pabsutil->GetTickMs();
        fRefreshed = true;
    }
    return fOk;
}

// Opens the device by its serial, reads its user area and adds a record for each usable interface.
// The caller should pass an empty rgszAdded, because names are appended and its emptiness decides
// below whether a failed add is fatal. On success with fKeepOpen the caller owns pprobe->h and
// must close it.
int FTDIC::FProbe(const char *szSN, const char *szOp, bool fKeepOpen, FTPROBE *pprobe)
{
    char szMsg[160];
    auto fail = [&](int erc, const char *szDetail) {
        snprintf(szMsg, sizeof(szMsg), "FTDIC::%s %s", szOp, szDetail);
        FRecordErc(erc, szMsg);
        return 0;
    };
    memset(&pprobe->ftintf, 0, sizeof(pprobe->ftintf));
    pprobe->h = nullptr;
    FT_HANDLE h = nullptr;
    if (!FOpenBySzSN(szSN, &h))
        return fail(ercDeviceNotConnected, "failed to connect to device");
    uint8_t mask = 0;
    uint32_t type = FT_DEVICE_UNKNOWN, cbUa = 0, cbRead = 0;
    uint8_t rgbUa[cbFtua] = {};
    // szOp is more than message text: for "FEnable" the test for a device without usable
    // interfaces is left out, so a different name changes the behaviour.
    bool fInfo = strcmp(szOp, "FEnable") != 0;
    int fOk = 0;
    if (ftd2xx.GetIntfSupported(h, &mask) != 0)
        fail(ercDeviceNotConnected, "GetIntfSupported failed");
    else if (fInfo && (mask & 0x0F) == 0)
        fail(ercDeviceNotSupported, "none of this device's interfaces are supported");
    else if (ftd2xx.GetDeviceInfo(h, &type, nullptr, nullptr, nullptr) != 0)
        fail(ercDeviceNotConnected, "failed to get device type and description");
    else if (type != FT_DEVICE_2232H && type != FT_DEVICE_4232H && type != FT_DEVICE_232H)
        fail(ercDeviceNotSupported, "unsupported device type");
    else if (ftd2xx.EE_UASize(h, &cbUa) != 0 || cbUa < cbFtua)
        fail(ercDeviceNotSupported, "EEPROM UA size");
    else if (ftd2xx.EE_UARead(h, rgbUa, cbFtua, &cbRead) != 0 || cbRead != cbFtua)
        fail(ercDeviceNotConnected, "EEPROM UA read");
    else
        fOk = 1;
    // A failed probe closes the handle even when fKeepOpen is set. A close that fails after a good
    // probe is recorded, but the probe still counts as successful.
    if (!fOk || !fKeepOpen) {
        if (ftd2xx.Close(h) != 0 && fOk)
            fail(ercInternalError, "ftd2xx.Close() failed");
        h = nullptr;
    }
    if (!fOk)
        return 0;
    pprobe->h = h;
    FRecordFromUa(rgbUa, szSN, &pprobe->ftintf);
    std::vector<std::string> rgszName;
    // A 232H is listed under its bare serial. The others get one name per set bit, among four
    // letters for a 4232H and two for a 2232H: mask 0x05 gives A and C on a 4232H, but only A on a
    // 2232H.
    if (type == FT_DEVICE_232H)
        rgszName.push_back(szSN);
    else
        for (int ich = 0; ich < (type == FT_DEVICE_4232H ? 4 : 2); ich++)
            if ((mask >> ich) & 1)
                rgszName.push_back(std::string(szSN) + char('A' + ich));
    for (const std::string &szName : rgszName) {
        // The records of one device share the user area's values and differ only in their names.
        FTINTF ftintf = pprobe->ftintf;
        SzCopy(ftintf.szName, szName.c_str(), sizeof(ftintf.szName));
        if (ftdimgr_add_interface(&ftintf) == ftdmgrOk) {
            pprobe->rgszAdded.push_back(szName);
            continue;
        }
        fail(ercInternalError, "ftdimgr_add_interface() failed");
        // Fatal for a 232H, which has just one name, and for a caller keeping the handle when
        // nothing has been added yet. Otherwise the error is recorded and the remaining names are
        // tried, so a result of 1 does not promise that every interface was added.
        if (type == FT_DEVICE_232H || (fKeepOpen && pprobe->rgszAdded.empty())) {
            if (h != nullptr)
                ftd2xx.Close(h);
            pprobe->h = nullptr;
            return 0;
        }
    }
    return 1;
}
