/*
 * ftdmgr.h - FTDMGR, the process's view of the FTDI interface list
 * (ftdimgr.h): the shared segment and the list and slot mutexes.
 *
 * Start-up maps the segment and readies the list mutex object; the named
 * mutexes themselves are made on the first call that needs them (the list
 * mutex on the first ftdimgr_lock, a slot's on the first claim or release of
 * that slot), so a process that never takes the FTDI road makes none.
 */
#ifndef FTDMGR_H
#define FTDMGR_H

#include "ftdimgr.h"

#include <atomic>

class ABSNMTX2;
class ABSSHM;

enum { cbShmFtdmgr = 84 * cftintfMax + 4 };

class FTDMGR {
public:
    constexpr FTDMGR()
        : pshm(nullptr), rgftintf(nullptr), pcftintf(nullptr), pnmtxListSpare(nullptr), pnmtxList(nullptr),
          rgpnmtxSlot{}
    {
    }

    /* Start-up: the segment and the list mutex object; nothing is cleared. */
    int FInit();
    /* One-time clear by the first process. */
    int FClearShm();
    void Term();

    /* The list mutex and a slot's mutex, made on first use; NULL when not
     * initialised or when the named mutex cannot be made (tried again on the
     * next call). */
    ABSNMTX2 *PnmtxList();
    ABSNMTX2 *PnmtxSlot(int islot);

    ABSSHM *pshm;
    FTINTF *rgftintf;
    uint32_t *pcftintf;
    /* Obtained and initialised at start-up, named by the first PnmtxList. */
    std::atomic<ABSNMTX2 *> pnmtxListSpare;
    std::atomic<ABSNMTX2 *> pnmtxList;
    std::atomic<ABSNMTX2 *> rgpnmtxSlot[cftintfMax];
};

extern FTDMGR ftdmgr;

#endif /* FTDMGR_H */
