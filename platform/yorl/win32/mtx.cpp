/*
 * mtx.cpp - Win32 process mutex: a recursive mutex of the process's own
 * memory (a slim lock and a condition variable), so that taking and giving
 * it back make no call into the system while nobody waits.
 *
 * A mutex object of the system costs a system call on every Lock and
 * Unlock, and the runtime takes two of them for every transfer result it
 * is asked for; under wine each is a request to the wine server, which
 * every program of the prefix shares.
 *
 * As with the system's mutex objects, a release made while others wait
 * goes to one of them: a thread that did not wait steps back until a
 * waiter has taken it (a thread that holds the mutex in short slices would
 * otherwise starve one that needs it briefly). A thread that finds the
 * owner thread ended takes the mutex as abandoned: a try looks at the
 * owner at once, a wait whenever tmsOwnerLook passed without a release.
 */
#include "check.h"

#include <new>

struct YBMTX {
    SRWLOCK lk;                    /* guards what follows */
    CONDITION_VARIABLE cv;         /* a release, for the waiters */
    DWORD tidOwner;                /* 0 when free */
    int cLevels;                   /* the owner's levels */
    int cWaiting;                  /* threads waiting to take it */
    bool fHandOver;                /* released while others waited: one of them is next */
};

namespace {

const DWORD tmsOwnerLook = 100;

/* True when thread tid has ended (or no such thread is left). The owner is
 * known by its identifier only: one the system gave again to a new thread
 * would keep a mutex that an ended thread left held, as long as that
 * thread runs. Taking a handle to every owner would cost the system call
 * this mutex is there to save. */
bool FThreadEnded(DWORD tid)
{
    HANDLE h = OpenThread(SYNCHRONIZE, FALSE, tid);
    if (h == NULL)
        return true;
    bool fEnded = WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
    CloseHandle(h);
    return fEnded;
}

/* Makes the caller the owner, with one level; called holding pmtx->lk. */
void TakeL(YBMTX *pmtx, DWORD tid)
{
    pmtx->tidOwner = tid;
    pmtx->cLevels = 1;
    pmtx->fHandOver = false;
}

} // namespace

ERC YbMtxCreate(bool fOwned, YBMTX **ppmtx)
{
    YBMTX *pmtx = new (std::nothrow) YBMTX;
    if (pmtx == NULL)
        return ercAbsOutOfMemory;
    InitializeSRWLock(&pmtx->lk);
    InitializeConditionVariable(&pmtx->cv);
    pmtx->tidOwner = fOwned ? GetCurrentThreadId() : 0;
    pmtx->cLevels = fOwned ? 1 : 0;
    pmtx->cWaiting = 0;
    pmtx->fHandOver = false;
    *ppmtx = pmtx;
    return ercAbsNone;
}

ERC YbMtxLock(YBMTX *pmtx, uint32_t tms)
{
    DWORD tid = GetCurrentThreadId();
    AcquireSRWLockExclusive(&pmtx->lk);
    if (pmtx->tidOwner == tid) {
        pmtx->cLevels++;
        ReleaseSRWLockExclusive(&pmtx->lk);
        return ercAbsNone;
    }
    if (pmtx->tidOwner == 0 && !pmtx->fHandOver) {
        TakeL(pmtx, tid);
        ReleaseSRWLockExclusive(&pmtx->lk);
        return ercAbsNone;
    }
    ULONGLONG tickEnd = GetTickCount64() + tms;
    ERC erc = ercAbsNone;
    /* A try looks at the owner at once; a wait once a look's time passed
     * without a release. */
    bool fLookAtOwner = tms == 0;
    bool fWaited = false;   /* a release handed over goes to those who waited for it */
    pmtx->cWaiting++;
    for (;;) {
        if (pmtx->tidOwner == 0 && (fWaited || !pmtx->fHandOver)) {
            TakeL(pmtx, tid);
            break;
        }
        if (fLookAtOwner && pmtx->tidOwner != 0) {
            /* outside the lock: OpenThread is a call into the system */
            DWORD tidOwner = pmtx->tidOwner;
            ReleaseSRWLockExclusive(&pmtx->lk);
            bool fEnded = FThreadEnded(tidOwner);
            AcquireSRWLockExclusive(&pmtx->lk);
            if (fEnded && pmtx->tidOwner == tidOwner) {
                TakeL(pmtx, tid);
                erc = ercAbsAbandoned;
                break;
            }
            if (pmtx->tidOwner == 0)
                continue;
        }
        DWORD tmsLeft = tmsOwnerLook;
        if (tms != tmsInfinite) {
            ULONGLONG tick = GetTickCount64();
            if (tick >= tickEnd) {
                erc = ercAbsTimeout;
                break;
            }
            if (tickEnd - tick < tmsLeft)
                tmsLeft = (DWORD)(tickEnd - tick);
        }
        /* returns at a release, a time-out or spuriously: the owner decides */
        fLookAtOwner = !SleepConditionVariableSRW(&pmtx->cv, &pmtx->lk, tmsLeft, 0) &&
                       GetLastError() == ERROR_TIMEOUT;
        fWaited = true;
    }
    pmtx->cWaiting--;
    /* The last waiter gave up: a free mutex is anybody's again. */
    if (pmtx->cWaiting == 0 && pmtx->tidOwner == 0)
        pmtx->fHandOver = false;
    ReleaseSRWLockExclusive(&pmtx->lk);
    return erc;
}

ERC YbMtxUnlock(YBMTX *pmtx)
{
    AcquireSRWLockExclusive(&pmtx->lk);
    if (pmtx->tidOwner != GetCurrentThreadId()) {
        ReleaseSRWLockExclusive(&pmtx->lk);
        return ercAbsNotOwner;
    }
    bool fWake = false;
    if (--pmtx->cLevels == 0) {
        pmtx->tidOwner = 0;
        fWake = pmtx->cWaiting > 0;
        pmtx->fHandOver = fWake;
    }
    ReleaseSRWLockExclusive(&pmtx->lk);
    if (fWake)
        WakeAllConditionVariable(&pmtx->cv);
    return ercAbsNone;
}

void YbMtxClose(YBMTX *pmtx)
{
    while (YbMtxUnlock(pmtx) == ercAbsNone) {
    }
    /* Still held or awaited by another thread: the memory is left to it. */
    AcquireSRWLockExclusive(&pmtx->lk);
    bool fInUse = pmtx->tidOwner != 0 || pmtx->cWaiting != 0;
    ReleaseSRWLockExclusive(&pmtx->lk);
    if (!fInUse)
        delete pmtx;
}
