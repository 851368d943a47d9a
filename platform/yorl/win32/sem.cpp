/*
 * sem.cpp - Win32 semaphore: the count is one word of the process, and a
 * waiter that finds it 0 sleeps on that word (WaitOnAddress), so a release
 * that finds no waiter and a wait that finds a count make no call into the
 * system. Where the system has no WaitOnAddress (before Windows 8) the
 * semaphore is a kernel semaphore object.
 *
 * A waiter counts itself in cWaiters before it looks at the count a last
 * time and sleeps while the word still reads 0; a releaser raises the count
 * before it looks for waiters. Both are sequentially consistent, so either
 * the releaser sees the waiter (and wakes it) or the waiter sees the count.
 */
#include "check.h"

#include <atomic>
#include <new>

struct YBSEM {
    HANDLE h;                      /* the kernel object, where there is no WaitOnAddress */
    std::atomic<LONG> c;
    std::atomic<LONG> cWaiters;
    LONG cMax;
};

namespace {

static_assert(sizeof(std::atomic<LONG>) == sizeof(LONG), "the word slept on is the count itself");

typedef BOOL(WINAPI *PFNWAITONADDRESS)(volatile VOID *, PVOID, SIZE_T, DWORD);
typedef VOID(WINAPI *PFNWAKEBYADDRESS)(PVOID);

struct ADDRWAIT {
    PFNWAITONADDRESS pfnWait;
    PFNWAKEBYADDRESS pfnWakeOne;
    PFNWAKEBYADDRESS pfnWakeAll;
};

/* The system's address waits, looked up once (all three or none). */
const ADDRWAIT &Addrwait()
{
    static const ADDRWAIT addrwait = [] {
        ADDRWAIT aw = {NULL, NULL, NULL};
        HMODULE hmod = GetModuleHandleA("kernelbase.dll");
        if (hmod != NULL) {
            aw.pfnWait = (PFNWAITONADDRESS)(void *)GetProcAddress(hmod, "WaitOnAddress");
            aw.pfnWakeOne = (PFNWAKEBYADDRESS)(void *)GetProcAddress(hmod, "WakeByAddressSingle");
            aw.pfnWakeAll = (PFNWAKEBYADDRESS)(void *)GetProcAddress(hmod, "WakeByAddressAll");
        }
        if (aw.pfnWait == NULL || aw.pfnWakeOne == NULL || aw.pfnWakeAll == NULL)
            aw = ADDRWAIT{NULL, NULL, NULL};
        return aw;
    }();
    return addrwait;
}

bool FTryTake(YBSEM *psem)
{
    LONG c = psem->c.load();
    while (c > 0) {
        if (psem->c.compare_exchange_weak(c, c - 1))
            return true;
    }
    return false;
}

} // namespace

ERC YbSemCreate(int32_t cInit, int32_t cMax, YBSEM **ppsem)
{
    HANDLE h = NULL;
    if (Addrwait().pfnWait == NULL && (h = CreateSemaphoreA(NULL, cInit, cMax, NULL)) == NULL)
        return ErcWinLast();
    if (h == NULL && (cMax <= 0 || cInit < 0 || cInit > cMax))
        return ercAbsInvalidParameter;
    YBSEM *psem = new (std::nothrow) YBSEM;
    if (psem == NULL) {
        if (h != NULL)
            CloseHandle(h);
        return ercAbsOutOfMemory;
    }
    psem->h = h;
    psem->c.store(cInit);
    psem->cWaiters.store(0);
    psem->cMax = cMax;
    *ppsem = psem;
    return ercAbsNone;
}

ERC YbSemRelease(YBSEM *psem, int32_t c)
{
    if (psem->h != NULL)
        return ReleaseSemaphore(psem->h, c, NULL) ? (ERC)ercAbsNone : ErcWinLast();
    if (c <= 0)
        return ercAbsInvalidParameter;
    LONG cCur = psem->c.load();
    do {
        if (c > psem->cMax - cCur)
            return ercAbsInvalidParameter;
    } while (!psem->c.compare_exchange_weak(cCur, cCur + c));
    if (psem->cWaiters.load() > 0) {
        if (c == 1)
            Addrwait().pfnWakeOne((PVOID)&psem->c);
        else
            Addrwait().pfnWakeAll((PVOID)&psem->c);
    }
    return ercAbsNone;
}

ERC YbSemWait(YBSEM *psem, uint32_t tms)
{
    if (psem->h != NULL)
        return ErcWait(WaitForSingleObject(psem->h, tms));
    if (FTryTake(psem))
        return ercAbsNone;
    if (tms == 0)
        return ercAbsTimeout;
    ULONGLONG tickEnd = GetTickCount64() + tms;
    ERC erc = ercAbsNone;
    psem->cWaiters.fetch_add(1);
    for (;;) {
        if (FTryTake(psem))
            break;
        DWORD tmsLeft = INFINITE;
        if (tms != tmsInfinite) {
            ULONGLONG tick = GetTickCount64();
            if (tick >= tickEnd) {
                erc = ercAbsTimeout;
                break;
            }
            tmsLeft = (DWORD)(tickEnd - tick);
        }
        LONG cZero = 0;
        /* returns at a wake-up, a time-out or spuriously: the count decides */
        Addrwait().pfnWait((volatile VOID *)&psem->c, &cZero, sizeof(cZero), tmsLeft);
    }
    psem->cWaiters.fetch_sub(1);
    return erc;
}

void YbSemClose(YBSEM *psem)
{
    if (psem->h != NULL)
        CloseHandle(psem->h);
    delete psem;
}
