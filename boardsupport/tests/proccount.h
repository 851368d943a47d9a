// What a process holds, counted from any process of the same prefix: its
// threads, its kernel-object handles and its windows (top-level windows and
// all their descendants). Tests take these counts before and after a piece
// of work that must give everything back.
#ifndef PROCCOUNT_H
#define PROCCOUNT_H

#include <windows.h>

#include <vector>

int CThreadsOf(DWORD pid);
int CHandlesOf(DWORD pid);   // -1 when the system does not tell
int CWindowsOf(DWORD pid);

// Threads of a process held open by the test, so that their ids are not given
// to new threads while the set lives: the ones that ran when it was taken and
// were not in another such set (taken earlier, still held).
class THREADSET {
public:
    THREADSET() = default;
    THREADSET(const THREADSET &) = delete;
    THREADSET &operator=(const THREADSET &) = delete;
    ~THREADSET();
    void Take(DWORD pid, const THREADSET *pthsExcept = nullptr);
    int CAlive() const;      // how many of them still run
    int CThread() const { return static_cast<int>(rgtid.size()); }
private:
    std::vector<DWORD> rgtid;
    std::vector<HANDLE> rgh;
    void Close();
};

#endif
