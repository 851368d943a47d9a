/*
 * ftdmgr.cpp - the FTDI interface list: a shared segment of 64 FTINTF slots
 * and a count, one list mutex and one claim mutex per slot (named mutexes
 * that report an owner that ended without unlocking), each made when first
 * needed.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ftdmgr.h"
#include "vzcore.h"
#include "yorl.h"

// Keeps the FTDI interface records in memory shared between processes and hands out copies, so
// callers get no pointer into the segment. FInit maps the segment and must succeed before the list
// calls work; until then they return ftdmgrNotInit. The add, get, modify and remove calls take no
// mutex themselves: a caller brackets them with ftdimgr_lock and ftdimgr_unlock, as FTDIC does. A
// claim is a separate mutex tied to a slot's index, which is why a record stays in its slot for as
// long as it is listed.
FTDMGR ftdmgr;

namespace {

const char szShmFtdmgr[] = "/tmp/korvanel-orrin2-shm-ftdmgr";
const char szMtxFtdmgr[] = "/korvanel-orrin2-mtx-ftdmgr";

/* Names are compared within their 16 bytes; a name filling them is not terminated. */
size_t CchName(const char *sz) { size_t cch = 0; while (cch < 16 && sz[cch] != '\0') cch++; return cch; }
// The length test makes an unterminated 16-byte szName match nothing, even a slot holding the same
// 16 bytes.
bool FSameName(const char *szSlot, const char *szName)
{
    return strncmp(szSlot, szName, 16) == 0 && CchName(szName) < 16;
}

void NmtxFree(ABSNMTX2 *pnmtx)
{
    if (pnmtx == nullptr)
        return;
    pnmtx->Term();
    pabsfact->RlsABSNMTX2(pnmtx);
}

/* A named-mutex object, initialised but not yet named. */
ABSNMTX2 *PnmtxObtain()
{
    ABSNMTX2 *pnmtx = pabsfact->InstABSNMTX2();
    if (pnmtx != nullptr && !pnmtx->Init()) {
        NmtxFree(pnmtx);
        pnmtx = nullptr;
    }
    return pnmtx;
}

// The exchange takes the pointer out in one step, so two releases cannot both free the same
// object.
void NmtxRelease(std::atomic<ABSNMTX2 *> *ppnmtx) { NmtxFree(ppnmtx->exchange(nullptr)); }

/*
 * The mutex behind *ppnmtx, made and published by the first caller. Threads
 * that race here each make one; the first published wins and the others
 * give theirs back (a second handle on the same name, never locked).
 */
ABSNMTX2 *PnmtxOnDemand(std::atomic<ABSNMTX2 *> *ppnmtx, ABSNMTX2 *pnmtxNew, const char *szName)
{
    // The spare is NULL for a thread that came second to it, or after an earlier Create failed and
    // freed it; a fresh object is made then.
    if (pnmtxNew == nullptr)
        pnmtxNew = PnmtxObtain();
    if (pnmtxNew == nullptr)
        return nullptr;
    if (!pnmtxNew->Create(szName, false)) {
        NmtxFree(pnmtxNew);
        return nullptr;
    }
    ABSNMTX2 *pnmtxPrev = nullptr;
    // On failure compare_exchange_strong stores the pointer already published in pnmtxPrev, and
    // that is what a losing thread returns.
    if (ppnmtx->compare_exchange_strong(pnmtxPrev, pnmtxNew))
        return pnmtxNew;
    NmtxFree(pnmtxNew);
    return pnmtxPrev;
}

bool FInited() { return ftdmgr.rgftintf != nullptr; }

/* A record that may be listed: name of 12 or 13, a user name, pdid and a capability. */
bool FValid(const FTINTF *pftintf)
{
    // CchName gives 16 for an unterminated name, so such a record is refused here too.
    size_t cch = CchName(pftintf->szName);
    return (cch == 12 || cch == 13) && pftintf->szUsrName[0] != '\0' && pftintf->pdid != 0 &&
           (pftintf->dcapPub != 0 || pftintf->dcapPriv != 0);
}

/* Index of the used slot named szName, or -1. */
int IslotFind(const char *szName)
{
    // The count lives in shared memory, so it is capped before it bounds an index. Slots emptied
    // by a removal still lie below the count and are skipped.
    for (uint32_t islot = 0; islot < *ftdmgr.pcftintf && islot < cftintfMax; islot++)
        if (ftdmgr.rgftintf[islot].szName[0] != '\0' && FSameName(ftdmgr.rgftintf[islot].szName, szName))
            return int(islot);
    return -1;
}

int32_t ResFromErc(uint32_t erc)
{
    switch (erc) {
    case ercAbsTimeout: return ftdmgrTimeout;
    case ercAbsNotInit: return ftdmgrNotInit;
    case ercAbsAbandoned: return ftdmgrAbandoned;
    case ercAbsNotOwner: return ftdmgrNotOwner;
    default: return ftdmgrOsFailed;
    }
}

/* Copies every field with the strings cut to their fields. */
void CopyRecord(FTINTF *pdst, const FTINTF *psrc, bool fFlags)
{
    // Working on a local copy leaves the source untouched. With fFlags false the mode flag is
    // zeroed, as for a newly added record; otherwise it is carried over.
    FTINTF ftintf = *psrc;
    ftintf.szName[15] = '\0';
    ftintf.szUsrName[16] = '\0';
    ftintf.szProdName[30] = '\0';
    memset(ftintf.rgbPad, 0, sizeof(ftintf.rgbPad));
    if (!fFlags)
        ftintf.fsIntf = 0;
    *pdst = ftintf;
}

// The index found stays right only while the list does not change, so the caller should hold the
// list lock while using it.
int32_t ResSlotCheck(const char *szName, int *pislot)
{
    if (!FInited())
        return ftdmgrNotInit;
    if (szName == nullptr)
        return ftdmgrNullArg;
    if (szName[0] == '\0')
        return ftdmgrInvalidArg;
    *pislot = IslotFind(szName);
    return *pislot < 0 ? ftdmgrNotFound : ftdmgrOk;
}

} // namespace

int FTDMGR::FInit()
{
    Term();
    pnmtxListSpare.store(PnmtxObtain());
    bool fOk = pnmtxListSpare.load() != nullptr;
    void *pv = nullptr;
    if (fOk) {
        pshm = pabsfact->InstABSSHM();
        fOk = pshm != nullptr && pshm->Init() && pshm->Create(szShmFtdmgr, &pv, cbShmFtdmgr);
    }
    // Term also clears up a partial start, such as a segment object whose Create failed.
    if (!fOk) {
        Term();
        return 0;
    }
    rgftintf = static_cast<FTINTF *>(pv);
    // The count follows the 64 records of 84 bytes, at offset 5376.
    pcftintf = reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(pv) + 84 * cftintfMax);
    return 1;
}

ABSNMTX2 *FTDMGR::PnmtxList()
{
    ABSNMTX2 *pnmtx = pnmtxList.load();
    if (pnmtx != nullptr || !FInited())
        return pnmtx;
    return PnmtxOnDemand(&pnmtxList, pnmtxListSpare.exchange(nullptr), szMtxFtdmgr);
}

// The name comes from the index in hex, slot 10 giving the ending 0A, so all processes reach the
// same mutex for a slot. It outlives the record: a later record in that slot uses it as well.
ABSNMTX2 *FTDMGR::PnmtxSlot(int islot)
{
    ABSNMTX2 *pnmtx = rgpnmtxSlot[islot].load();
    if (pnmtx != nullptr || !FInited())
        return pnmtx;
    char szName[64];
    snprintf(szName, sizeof(szName), "/korvanel-orrin2-mtx-ftintf-%2.2X", islot);
    return PnmtxOnDemand(&rgpnmtxSlot[islot], nullptr, szName);
}

// Empties the list for every process that maps the segment, not just this one.
int FTDMGR::FClearShm()
{
    if (rgftintf == nullptr)
        return 0;
    memset(rgftintf, 0, sizeof(FTINTF) * cftintfMax);
    *pcftintf = 0;
    return 1;
}

// Can run on an object that is half built or already ended, since each pointer is tested or
// swapped for NULL. Clearing rgftintf is what makes FInited false again.
void FTDMGR::Term()
{
    if (pshm != nullptr) {
        pshm->Term();
        pabsfact->RlsABSSHM(pshm);
    }
    pshm = nullptr;
    rgftintf = nullptr;
    pcftintf = nullptr;
    NmtxRelease(&pnmtxListSpare);
    NmtxRelease(&pnmtxList);
    for (std::atomic<ABSNMTX2 *> &pnmtx : rgpnmtxSlot)
        NmtxRelease(&pnmtx);
}

extern "C" {

VZAPI int32_t VZCALL ftdimgr_lock(int32_t tmsTimeout)
{
    ABSNMTX2 *pnmtx = ftdmgr.PnmtxList();
    if (pnmtx == nullptr)
        return ftdmgrNotInit;
    // A negative timeout waits without limit. ftdmgrAbandoned comes back through the error path,
    // yet FTDIC goes on after it as after ftdmgrOk and unlocks later.
    if (pnmtx->Lock(tmsTimeout < 0 ? tmsInfinite : uint32_t(tmsTimeout)))
        return ftdmgrOk;
    return ResFromErc(pabsutil->GetLastErc());
}

VZAPI int32_t VZCALL ftdimgr_unlock(void)
{
    ABSNMTX2 *pnmtx = ftdmgr.PnmtxList();
    if (pnmtx == nullptr)
        return ftdmgrNotInit;
    if (pnmtx->Unlock())
        return ftdmgrOk;
    int32_t res = ResFromErc(pabsutil->GetLastErc());
    // Timeout and abandoned are outcomes of locking, so from an unlock they are reported as a
    // plain system failure.
    return res == ftdmgrTimeout || res == ftdmgrAbandoned ? ftdmgrOsFailed : res;
}

VZAPI int32_t VZCALL ftdimgr_add_interface(const FTINTF *pftintf)
{
    if (!FInited())
        return ftdmgrNotInit;
    if (pftintf == nullptr)
        return ftdmgrNullArg;
    if (!FValid(pftintf))
        return ftdmgrInvalidArg;
    int islotFree = -1;
    uint32_t cslot = *ftdmgr.pcftintf < uint32_t(cftintfMax) ? *ftdmgr.pcftintf : uint32_t(cftintfMax);
    for (uint32_t islot = 0; islot < cslot; islot++) {
        const FTINTF &ftintf = ftdmgr.rgftintf[islot];
        if (ftintf.szName[0] == '\0') {
            // The scan goes on after the first free slot, because a duplicate may sit further up.
            if (islotFree < 0)
                islotFree = int(islot);
        } else if (FSameName(ftintf.szName, pftintf->szName)) {
            return ftdmgrDuplicate;
        }
    }
    // Holes are filled before the list grows. With slots 0 to 2 counted and 1 emptied, the record
    // goes to slot 1 and the count stays 3; with no hole it goes to slot 3 and the count becomes
    // 4.
    if (islotFree < 0) {
        if (cslot >= cftintfMax)
            return ftdmgrFull;
        islotFree = int(cslot);
        *ftdmgr.pcftintf = cslot + 1;
    }
    CopyRecord(&ftdmgr.rgftintf[islotFree], pftintf, false);
    return ftdmgrOk;
}

VZAPI int32_t VZCALL ftdimgr_get_interface_list(FTINTF **prgftintf, uint32_t *pcftintf)
{
    if (!FInited())
        return ftdmgrNotInit;
    if (prgftintf == nullptr || pcftintf == nullptr)
        return ftdmgrNullArg;
    // Two passes: the first sizes the block, the second fills it. The list lock must be held
    // across both, or more records could be copied than were counted.
    uint32_t cslot = *ftdmgr.pcftintf < uint32_t(cftintfMax) ? *ftdmgr.pcftintf : uint32_t(cftintfMax);
    uint32_t cused = 0;
    for (uint32_t islot = 0; islot < cslot; islot++)
        cused += ftdmgr.rgftintf[islot].szName[0] != '\0';
    *prgftintf = nullptr;
    *pcftintf = 0;
    // An empty list is a success with a NULL pointer and a count of 0.
    if (cused == 0)
        return ftdmgrOk;
    FTINTF *rg = static_cast<FTINTF *>(malloc(sizeof(FTINTF) * cused));
    if (rg == nullptr)
        return ftdmgrNoMemory;
    uint32_t i = 0;
    for (uint32_t islot = 0; islot < cslot; islot++)
        if (ftdmgr.rgftintf[islot].szName[0] != '\0')
            CopyRecord(&rg[i++], &ftdmgr.rgftintf[islot], true);
    *prgftintf = rg;
    *pcftintf = cused;
    return ftdmgrOk;
}

VZAPI int32_t VZCALL ftdimgr_free_interface_list(FTINTF **prgftintf)
{
    if (prgftintf == nullptr)
        return ftdmgrNullArg;
    // free accepts NULL, so this also serves after an empty or failed get.
    free(*prgftintf);
    *prgftintf = nullptr;
    return ftdmgrOk;
}

VZAPI int32_t VZCALL ftdimgr_lock_interface(const char *szName, FTINTF *pftintf)
{
    int islot = -1;
    int32_t res = ResSlotCheck(szName, &islot);
    if (res != ftdmgrOk)
        return res;
    ABSNMTX2 *pnmtx = ftdmgr.PnmtxSlot(islot);
    if (pnmtx == nullptr)
        return ftdmgrNotInit;
    // A timeout of 0 tries once without waiting, so an interface claimed elsewhere is reported at
    // once.
    if (pnmtx->Lock(0))
        res = ftdmgrOk;
    else
        res = ResFromErc(pabsutil->GetLastErc());
    if ((res == ftdmgrOk || res == ftdmgrAbandoned) && pftintf != nullptr)
        CopyRecord(pftintf, &ftdmgr.rgftintf[islot], true);
    return res == ftdmgrNotOwner ? ftdmgrOsFailed : res;
}

// The slot is found by name, so the record must still be listed under that name. Removing or
// renaming it first gives ftdmgrNotFound and leaves the claim held.
VZAPI int32_t VZCALL ftdimgr_unlock_interface(const char *szName)
{
    int islot = -1;
    int32_t res = ResSlotCheck(szName, &islot);
    if (res != ftdmgrOk)
        return res;
    ABSNMTX2 *pnmtx = ftdmgr.PnmtxSlot(islot);
    if (pnmtx == nullptr)
        return ftdmgrNotInit;
    if (pnmtx->Unlock())
        return ftdmgrOk;
    res = ResFromErc(pabsutil->GetLastErc());
    return res == ftdmgrTimeout || res == ftdmgrAbandoned ? ftdmgrOsFailed : res;
}

VZAPI int32_t VZCALL ftdimgr_modify_interface(const char *szName, const FTINTF *pftintf)
{
    if (!FInited())
        return ftdmgrNotInit;
    if (szName == nullptr || pftintf == nullptr)
        return ftdmgrNullArg;
    if (szName[0] == '\0')
        return ftdmgrInvalidArg;
    int islot = IslotFind(szName);
    if (islot < 0)
        return ftdmgrNotFound;
    if (!FValid(pftintf))
        return ftdmgrInvalidArg;
    // The whole record is replaced, name and mode flag included, so the caller must supply both;
    // FModifyIntfs fills them in for each interface.
    CopyRecord(&ftdmgr.rgftintf[islot], pftintf, true);
    return ftdmgrOk;
}

VZAPI int32_t VZCALL ftdimgr_remove_interface(const FTINTF *pftintf)
{
    if (!FInited())
        return ftdmgrNotInit;
    if (pftintf == nullptr)
        return ftdmgrNullArg;
    int islot = -1;
    int32_t res = ResSlotCheck(pftintf->szName, &islot);
    if (res != ftdmgrOk)
        return res;
    // Only the name is cleared. The count and the other slots stay put, because moving records
    // would part them from their claim mutexes.
    memset(ftdmgr.rgftintf[islot].szName, 0, sizeof(ftdmgr.rgftintf[islot].szName));
    return ftdmgrOk;
}

// Needs no FInit and leaves szName alone, so the caller has to set the name before the record can
// be listed.
VZAPI int32_t VZCALL ftdimgr_get_interface_from_ua(const uint8_t *pbUa, uint32_t cbUa, FTINTF *pftintf)
{
    if (pbUa == nullptr || pftintf == nullptr)
        return ftdmgrNullArg;
    if (cbUa < cbFtua)
        return ftdmgrInvalidArg;
    /* The user area is foreign data: every copy stays inside its field. */
    memset(pftintf->szUsrName, 0, sizeof(pftintf->szUsrName));
    // Copies 16 bytes into a field already zeroed, so the byte at index 16 stays as terminator
    // whatever the device holds.
    memcpy(pftintf->szUsrName, pbUa + ibFtuaUsrName, 16);
    memset(pftintf->szProdName, 0, sizeof(pftintf->szProdName));
    memcpy(pftintf->szProdName, pbUa + ibFtuaProdName, 28);
    // memcpy is used because pbUa carries no promise of alignment for 32-bit reads.
    memcpy(&pftintf->dwReserved, pbUa + ibFtuaReserved, 4);
    memcpy(&pftintf->pdid, pbUa + ibFtuaPdid, 4);
    memcpy(&pftintf->dcapPub, pbUa + ibFtuaDcapPub, 4);
    memcpy(&pftintf->dcapPriv, pbUa + ibFtuaDcapPriv, 4);
    pftintf->fsIntf = 0;
    memset(pftintf->rgbPad, 0, sizeof(pftintf->rgbPad));
    return ftdmgrOk;
}

VZAPI int32_t VZCALL ftdimgr_get_korvanel_ua_size(int32_t *pcb)
{
    if (pcb == nullptr)
        return ftdmgrNullArg;
    *pcb = cbFtua;
    return ftdmgrOk;
}

} /* extern "C" */
