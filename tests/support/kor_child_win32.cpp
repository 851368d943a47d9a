/* kor_child_win32.cpp - child processes with CreateProcess and
 * TerminateProcess. */
#include "kor_child_os.h"

#include "await.h"

#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

struct KorChild::PROC {
    HANDLE hProcess;
};

namespace {

/* Quotes one argument the way the C runtime splits command lines. */
std::string SzQuoteArg(const std::string &sz)
{
    if (!sz.empty() && sz.find_first_of(" \t\"") == std::string::npos)
        return sz;
    std::string szOut = "\"";
    size_t cBackslash = 0;
    for (char ch : sz) {
        if (ch == '\\') {
            cBackslash++;
            continue;
        }
        if (ch == '"')
            szOut.append(cBackslash * 2 + 1, '\\');
        else
            szOut.append(cBackslash, '\\');
        cBackslash = 0;
        szOut += ch;
    }
    szOut.append(cBackslash * 2, '\\');
    return szOut + "\"";
}

}  // namespace

KorChild::PROC *PprocKorSpawn(const std::string &szPath, const std::vector<std::string> &vszArgv)
{
    std::string szCmd;
    for (const std::string &sz : vszArgv) {
        if (!szCmd.empty())
            szCmd += ' ';
        szCmd += SzQuoteArg(sz);
    }
    std::vector<char> vchCmd(szCmd.begin(), szCmd.end());
    vchCmd.push_back('\0');
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    /* Under wine a start can fail now and then while processes that were
     * just terminated are still being torn down, for as long as a loaded
     * machine takes to do so: tried again within the suites' generous wait
     * limit, each failure said. A program that is not there fails at once. */
    auto tEnd = std::chrono::steady_clock::now() + MsAwaitLimit(std::chrono::seconds(60));
    for (int iTry = 1;; iTry++) {
        if (CreateProcessA(szPath.c_str(), vchCmd.data(), NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi))
            break;
        DWORD err = GetLastError();
        fprintf(stderr, "child start failed (error %lu), try %d\n", (unsigned long)err, iTry);
        if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND || err == ERROR_BAD_EXE_FORMAT ||
            std::chrono::steady_clock::now() >= tEnd)
            return nullptr;
        Sleep(200);
    }
    CloseHandle(pi.hThread);
    return new KorChild::PROC{pi.hProcess};
}

bool FKorProcWait(KorChild::PROC *pproc, uint32_t tms, int *pcode)
{
    if (WaitForSingleObject(pproc->hProcess, tms) != WAIT_OBJECT_0)
        return false;
    DWORD dwCode = 0;
    GetExitCodeProcess(pproc->hProcess, &dwCode);
    *pcode = (int)dwCode;
    return true;
}

bool FKorProcKill(KorChild::PROC *pproc)
{
    if (!TerminateProcess(pproc->hProcess, 137))
        return false;
    return WaitForSingleObject(pproc->hProcess, INFINITE) == WAIT_OBJECT_0;
}

void KorProcFree(KorChild::PROC *pproc)
{
    CloseHandle(pproc->hProcess);
    delete pproc;
}

std::string KorSelfPath()
{
    char sz[MAX_PATH * 2];
    DWORD cch = GetModuleFileNameA(NULL, sz, sizeof(sz));
    if (cch == 0 || cch >= sizeof(sz))
        return std::string();
    return std::string(sz, cch);
}

void KorSetEnv(const char *szVar, const char *szValue)
{
    /* _putenv_s keeps the C runtime's copy and the process block in step. */
    _putenv_s(szVar, szValue == nullptr ? "" : szValue);
}

void KorSleepMs(uint32_t tms)
{
    Sleep(tms);
}
