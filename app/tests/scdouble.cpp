// The scan-chain library double (scdouble.h): chain initialisations on
// operation threads that the test releases; every other chain operation
// fails at once, as on a board without a chain.

#include "scdouble.h"

#include <windows.h>

#include <deque>
#include <map>
#include <string.h>

#include "brisel.h"

namespace {

// Plays chain initialisations on real threads that wait for an event, so that a test decides when
// each one goes on. BriselInitScanChain copies the chain set for the connection into an OPER and
// holds it in rgoperHeld, or releases it at once in free run; OperationThread then reports through
// the callback. The lock guards the state shared by all threads, except the running count, which
// uses interlocked calls. A chain must be set before the initialisation that should find it.
struct OPER {
    HANDLE hevtGo;
    StatusCallback pfnStatus;
    std::vector<uint32_t> rgidcode;
};

struct SCD {
    CRITICAL_SECTION cs;
    std::map<std::string, std::vector<uint32_t>> mpchain;
    // Oldest first. Each entry belongs to its thread, which deletes it, so it must leave the queue
    // under the same lock under which its event is set.
    std::deque<OPER *> rgoperHeld;
    bool fFreeRun = false;
    bool fAbort = false;
    int copStarted = 0;
    int copRefuse = 0;
    int copRefused = 0;
    volatile LONG copRunning = 0;
    SCD() { InitializeCriticalSection(&cs); }
} g_scd;

struct LOCK {
    LOCK() { EnterCriticalSection(&g_scd.cs); }
    ~LOCK() { LeaveCriticalSection(&g_scd.cs); }
};

DWORD WINAPI OperationThread(void *pv)
{
    OPER *poper = static_cast<OPER *>(pv);
    WaitForSingleObject(poper->hevtGo, INFINITE);
    bool fAbort;
    {
        LOCK lock;
        // Read once after the release, so a later abort no longer stops this operation. The lock
        // is dropped before the callbacks, which may therefore wait for a thread that calls in
        // here.
        fAbort = g_scd.fAbort;
    }
    bool fGoOn = true;
    // A callback that returns 0 stops the reporting; no final status follows then.
    for (size_t i = 0; fGoOn && !fAbort && i < poper->rgidcode.size(); i++)
        fGoOn = poper->pfnStatus(stcIdcode, static_cast<int32_t>(poper->rgidcode[i])) != 0;
    // An empty chain, also that of a connection never set, ends as failed just like an aborted
    // operation.
    if (fAbort || poper->rgidcode.empty())
        poper->pfnStatus(stcFailed, ercInitScanChainFailed);
    else if (fGoOn)
        poper->pfnStatus(stcDone, 0);
    CloseHandle(poper->hevtGo);
    delete poper;
    // Comes last, so a running count of 0 means that no callback is still in progress.
    InterlockedDecrement(&g_scd.copRunning);
    return 0;
}

int32_t Result(uint32_t *perc, uint32_t erc)
{
    if (perc != nullptr)
        *perc = erc;
    return erc == ercBriselNone;
}

// An operation other than the initialisation: it ends at once, failed.
int32_t FailOperation(uint32_t *perc, StatusCallback pfnStatus)
{
    if (perc != nullptr)
        *perc = ercDeviceUnknown;
    if (pfnStatus != nullptr)
        pfnStatus(stcFailed, ercDeviceUnknown);
    return pfnStatus != nullptr;
}

} // namespace

void ScdSetChain(const std::string &szConn, const std::vector<uint32_t> &rgidcode)
{
    LOCK lock;
    g_scd.mpchain[szConn] = rgidcode;
}

int ScdCopStarted()
{
    LOCK lock;
    return g_scd.copStarted;
}

bool ScdFReleaseOne()
{
    LOCK lock;
    if (g_scd.rgoperHeld.empty())
        return false;
    // The thread may wake at once, but it needs this lock before it can delete its entry, so the
    // pop below is in time.
    SetEvent(g_scd.rgoperHeld.front()->hevtGo);
    g_scd.rgoperHeld.pop_front();
    return true;
}

void ScdSetFreeRun(bool fFree)
{
    LOCK lock;
    g_scd.fFreeRun = fFree;
    // Cleared for either argument; until then an abort also fails the operations started after it.
    g_scd.fAbort = false;
    for (; fFree && !g_scd.rgoperHeld.empty(); g_scd.rgoperHeld.pop_front())
        SetEvent(g_scd.rgoperHeld.front()->hevtGo);
}

void ScdRefuseNext(int c)
{
    LOCK lock;
    // Replaces what is left of an earlier number instead of adding to it.
    g_scd.copRefuse = c;
}

int ScdCopRefused()
{
    LOCK lock;
    return g_scd.copRefused;
}

// Exchanging 0 for 0 changes nothing and serves as an atomic read.
int ScdCopRunning() { return static_cast<int>(InterlockedCompareExchange(&g_scd.copRunning, 0, 0)); }

int ScdCopHeld()
{
    LOCK lock;
    return static_cast<int>(g_scd.rgoperHeld.size());
}

extern "C" {

int32_t BRISELCALL BriselInit(uint32_t *perc) { return Result(perc, ercBriselNone); }
int32_t BRISELCALL BriselTerm(uint32_t *perc) { return Result(perc, ercBriselNone); }
int32_t BRISELCALL BriselSetMode(SCMODE, uint32_t *perc) { return Result(perc, ercBriselNone); }

int32_t BRISELCALL BriselInitScanChain(const char *szDvc, StatusCallback pfnStatus, uint32_t *perc)
{
    if (szDvc == nullptr || pfnStatus == nullptr)
        return Result(perc, ercInitScanChainFailed);
    {
        LOCK lock;
        // A refused call creates no thread and makes no callback, and it is not counted as
        // started.
        if (g_scd.copRefuse > 0) {
            g_scd.copRefuse--;
            g_scd.copRefused++;
            return Result(perc, ercInitScanChainFailed);
        }
    }
    // A manual-reset event stays set, so a release given before the thread reaches its wait is not
    // lost.
    OPER *poper = new OPER{CreateEventA(nullptr, TRUE, FALSE, nullptr), pfnStatus, {}};
    LOCK lock;
    auto it = g_scd.mpchain.find(szDvc);
    if (it != g_scd.mpchain.end())
        poper->rgidcode = it->second;
    g_scd.copStarted++;
    // Raised before the thread exists, because this count is read without the lock.
    InterlockedIncrement(&g_scd.copRunning);
    if (g_scd.fFreeRun)
        SetEvent(poper->hevtGo);
    else
        g_scd.rgoperHeld.push_back(poper);
    HANDLE hthd = CreateThread(nullptr, 0, OperationThread, poper, 0, nullptr);
    if (hthd == nullptr) {
        InterlockedDecrement(&g_scd.copRunning);
        // The lock has been held since the push, so the last entry is still this one and fFreeRun
        // has not changed.
        if (!g_scd.fFreeRun)
            g_scd.rgoperHeld.pop_back();
        CloseHandle(poper->hevtGo);
        delete poper;
        return Result(perc, ercInitScanChainFailed);
    }
    // Closing the handle does not end the thread; it runs on and cleans up its OPER itself.
    CloseHandle(hthd);
    return Result(perc, ercBriselNone);
}

// Held operations end as stopped ones.
int32_t BRISELCALL BriselAbortProg(uint32_t *perc)
{
    LOCK lock;
    g_scd.fAbort = true;
    for (; !g_scd.rgoperHeld.empty(); g_scd.rgoperHeld.pop_front())
        SetEvent(g_scd.rgoperHeld.front()->hevtGo);
    return Result(perc, ercBriselNone);
}

// The chain is read and shown by its IDCODEs alone: no device rows.
int32_t BRISELCALL BriselGetScdvcCount(int32_t *pcscdvc, uint32_t *perc)
{
    // Success with a count of 0, even for a chain that has just reported IDCODEs.
    if (pcscdvc != nullptr)
        *pcscdvc = 0;
    return Result(perc, ercBriselNone);
}

int32_t BRISELCALL BriselGetJtdvc(int32_t, JTDVC *, uint32_t *perc) { return Result(perc, ercDeviceUnknown); }

int32_t BRISELCALL BriselSetConfigFile(const char *, int32_t, uint32_t, uint32_t *perc)
{
    return Result(perc, ercDeviceUnknown);
}

int32_t BRISELCALL BriselProgramDvc(const char *, int32_t, StatusCallback pfnStatus, uint32_t *perc)
{
    return FailOperation(perc, pfnStatus);
}

int32_t BRISELCALL BriselEraseDvc(const char *, int32_t, StatusCallback pfnStatus, uint32_t *perc)
{
    return FailOperation(perc, pfnStatus);
}

int32_t BRISELCALL BriselGetIDCODE(const char *, int32_t, int32_t, StatusCallback pfnStatus, uint32_t *perc)
{
    return FailOperation(perc, pfnStatus);
}

} // extern "C"
