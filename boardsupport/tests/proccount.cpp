// Counting a process's threads, handles and windows (proccount.h).

#include "proccount.h"

#include <tlhelp32.h>
#include <winternl.h>

#include <algorithm>
#include <vector>

namespace {

// The system's handle table (information class 16): one entry per handle of
// every process, tagged with the owner's id (its low 16 bits).
struct SYSHANDLE {
    USHORT pid;
    USHORT backTrace;
    UCHAR type;
    UCHAR flags;
    USHORT handle;
    PVOID object;
    ULONG access;
};
struct SYSHANDLES {
    // The number of entries that follow; rgentry is declared with one element but runs on to
    // centry of them inside the caller's buffer.
    ULONG centry;
    SYSHANDLE rgentry[1];
};
const SYSTEM_INFORMATION_CLASS sicHandles = static_cast<SYSTEM_INFORMATION_CLASS>(16);

BOOL CALLBACK CountChild(HWND, LPARAM lParam)
{
    ++*reinterpret_cast<int *>(lParam);
    return TRUE;
}

struct TOPCOUNT {
    DWORD pid;
    int c;
};

BOOL CALLBACK CountTop(HWND hwnd, LPARAM lParam)
{
    TOPCOUNT *ptc = reinterpret_cast<TOPCOUNT *>(lParam);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid == ptc->pid) {
        ptc->c++;
        // EnumChildWindows goes down to children of children by itself, so CountChild needs no
        // recursion; it adds to the same counter as the top-level windows.
        EnumChildWindows(hwnd, CountChild, reinterpret_cast<LPARAM>(&ptc->c));
    }
    return TRUE;
}

// The ids of the process's threads at this moment; FALSE when the system
// gives no snapshot.
BOOL FThreadIdsOf(DWORD pid, std::vector<DWORD> *prgtid)
{
    prgtid->clear();
    HANDLE hsnap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (hsnap == INVALID_HANDLE_VALUE)
        return FALSE;
    THREADENTRY32 te = {};
    te.dwSize = sizeof(te);
    // A thread snapshot covers the whole system whatever id is passed to it, so the owner has to
    // be compared here.
    for (BOOL f = Thread32First(hsnap, &te); f; f = Thread32Next(hsnap, &te))
        if (te.th32OwnerProcessID == pid)
            prgtid->push_back(te.th32ThreadID);
    CloseHandle(hsnap);
    return TRUE;
}

} // namespace

int CThreadsOf(DWORD pid)
{
    std::vector<DWORD> rgtid;
    return FThreadIdsOf(pid, &rgtid) ? static_cast<int>(rgtid.size()) : -1;
}

int CHandlesOf(DWORD pid)
{
    std::vector<char> rgb(1 << 20);
    // The size needed is not known beforehand and grows with the system's load: the six tries use
    // 1, 2, 4, 8, 16 and 32 MB. Any status but 0 leads to the next try, and after the sixth the
    // answer is -1.
    for (int i = 0; i < 6; i++) {
        ULONG cbRet = 0;
        NTSTATUS st = NtQuerySystemInformation(sicHandles, rgb.data(), static_cast<ULONG>(rgb.size()), &cbRet);
        if (st == 0) {
            const SYSHANDLES *pht = reinterpret_cast<const SYSHANDLES *>(rgb.data());
            int c = 0;
            // The table keeps 16 bits of the id, so pid is cut to the same width; uncut, an id
            // above 65535 would match no entry.
            for (ULONG ientry = 0; ientry < pht->centry; ientry++)
                c += pht->rgentry[ientry].pid == static_cast<USHORT>(pid);
            return c;
        }
        rgb.resize(rgb.size() * 2);
    }
    return -1;
}

int CWindowsOf(DWORD pid)
{
    TOPCOUNT tc = {pid, 0};
    EnumWindows(CountTop, reinterpret_cast<LPARAM>(&tc));
    return tc.c;
}

THREADSET::~THREADSET()
{
    Close();
}

void THREADSET::Close()
{
    for (HANDLE h : rgh)
        CloseHandle(h);
    rgh.clear();
    rgtid.clear();
}

void THREADSET::Take(DWORD pid, const THREADSET *pthsExcept)
{
    // The handles of an earlier Take are closed first, so a set can be taken again without leaking
    // them.
    Close();
    std::vector<DWORD> rgtidNow;
    FThreadIdsOf(pid, &rgtidNow);
    for (DWORD tid : rgtidNow) {
        if (pthsExcept != nullptr &&
            std::find(pthsExcept->rgtid.begin(), pthsExcept->rgtid.end(), tid) != pthsExcept->rgtid.end())
            continue;
        // A thread that has ended between the snapshot and here is not held.
        HANDLE h = OpenThread(SYNCHRONIZE, FALSE, tid);
        if (h == nullptr)
            continue;
        // Both lists grow together, only after a successful open, so rgtid[i] is the id of the
        // thread behind rgh[i] and CThread counts held threads.
        rgtid.push_back(tid);
        rgh.push_back(h);
    }
}

int THREADSET::CAlive() const
{
    int c = 0;
    // A thread's handle becomes signalled when the thread ends. A wait of 0 ms therefore polls:
    // WAIT_TIMEOUT means it still runs. This is what the SYNCHRONIZE right in Take is for.
    for (HANDLE h : rgh)
        c += WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    return c;
}
