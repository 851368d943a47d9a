// Helpers of the GUI test driver (see wgdrive.h).

#include "wgdrive.h"

#include "emulated.h"

#include <stdlib.h>

#include <commctrl.h>
#include <sddl.h>
#include <stdio.h>

namespace wg {

int cFail = 0;

DWORD TmsBound(DWORD tms)
{
    return FEmulatedRun() ? tms * 10 : tms;
}

DWORD TmsWait(DWORD tms)
{
    return TmsBound(tms) * DWORD(NWaitScale());
}

bool FShortForm()
{
    return FEmulatedRun();
}

DWORD TmsPoll(DWORD tms)
{
    return FEmulatedRun() && tms < 200 ? 200 : tms;
}

void Check(bool f, const std::string &szWhat)
{
    printf("%s %s\n", f ? "ok  " : "FAIL", szWhat.c_str());
    fflush(stdout);
    if (!f)
        cFail++;
}

void Note(const std::string &sz)
{
    printf("     %s\n", sz.c_str());
    fflush(stdout);
}

bool CHILDPROC::FEnded(DWORD tms)
{
    return WaitForSingleObject(hproc, tms) == WAIT_OBJECT_0;
}

DWORD CHILDPROC::Wait(DWORD tms)
{
    if (!FEnded(tms))
        return STILL_ACTIVE;
    DWORD dwExit = 0;
    GetExitCodeProcess(hproc, &dwExit);
    return dwExit;
}

bool FStart(const std::string &szExe, CHILDPROC *pproc, const std::string &szArgs)
{
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    std::string szCmd = "\"" + szExe + "\"" + (szArgs.empty() ? "" : " " + szArgs);
    if (!CreateProcessA(szExe.c_str(), &szCmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return false;
    CloseHandle(pi.hThread);
    pproc->hproc = pi.hProcess;
    pproc->pid = pi.dwProcessId;
    WaitForInputIdle(pi.hProcess, 10000);
    return true;
}

namespace {

struct TOPSEARCH {
    DWORD pid;
    const char *szClass;
    std::vector<HWND> rghwnd;
};

BOOL CALLBACK FCollectTop(HWND hwnd, LPARAM lParam)
{
    TOPSEARCH *ps = reinterpret_cast<TOPSEARCH *>(lParam);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid != ps->pid)
        return TRUE;
    char szClass[256] = "";
    GetClassNameA(hwnd, szClass, sizeof(szClass));
    if (ps->szClass == nullptr || strcmp(szClass, ps->szClass) == 0)
        ps->rghwnd.push_back(hwnd);
    return TRUE;
}

struct IDSEARCH {
    int id;
    HWND hwnd;
};

BOOL CALLBACK FFindId(HWND hwnd, LPARAM lParam)
{
    IDSEARCH *ps = reinterpret_cast<IDSEARCH *>(lParam);
    if (GetDlgCtrlID(hwnd) == ps->id) {
        ps->hwnd = hwnd;
        return FALSE;
    }
    return TRUE;
}

} // namespace

std::vector<HWND> RghwndTop(DWORD pid, const char *szClass)
{
    TOPSEARCH s = {pid, szClass, {}};
    EnumWindows(FCollectTop, reinterpret_cast<LPARAM>(&s));
    return s.rghwnd;
}

HWND HwndWaitTop(CHILDPROC &proc, const char *szClass, DWORD tms)
{
    tms = TmsWait(tms);
    DWORD tmsStart = GetTickCount();
    do {
        for (HWND hwnd : RghwndTop(proc.pid, szClass))
            if (IsWindowVisible(hwnd))
                return hwnd;
        if (proc.FEnded(100))
            return nullptr;
    } while (GetTickCount() - tmsStart <= tms);
    return nullptr;
}

HWND HwndFindId(HWND hwndRoot, int id)
{
    IDSEARCH s = {id, nullptr};
    EnumChildWindows(hwndRoot, FFindId, reinterpret_cast<LPARAM>(&s));
    return s.hwnd;
}

std::string SzText(HWND hwnd)
{
    LRESULT cch = SendMessageA(hwnd, WM_GETTEXTLENGTH, 0, 0);
    std::string sz(static_cast<size_t>(cch) + 1, '\0');
    SendMessageA(hwnd, WM_GETTEXT, sz.size(), reinterpret_cast<LPARAM>(&sz[0]));
    sz.resize(strlen(sz.c_str()));
    return sz;
}

std::string SzTabText(HWND hwndTab, int i)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(hwndTab, &pid);
    HANDLE hproc = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (hproc == nullptr)
        return "<no access>";
    const size_t cchText = 256;
    char *pbRemote = static_cast<char *>(
        VirtualAllocEx(hproc, nullptr, sizeof(TCITEMA) + cchText, MEM_COMMIT, PAGE_READWRITE));
    std::string sz = "<no item>";
    if (pbRemote != nullptr) {
        TCITEMA tci = {};
        tci.mask = TCIF_TEXT;
        tci.pszText = pbRemote + sizeof(TCITEMA);
        tci.cchTextMax = cchText;
        char szText[cchText] = "";
        WriteProcessMemory(hproc, pbRemote, &tci, sizeof(tci), nullptr);
        WriteProcessMemory(hproc, pbRemote + sizeof(TCITEMA), szText, cchText, nullptr);
        if (SendMessageA(hwndTab, TCM_GETITEMA, i, reinterpret_cast<LPARAM>(pbRemote)) &&
            ReadProcessMemory(hproc, pbRemote + sizeof(TCITEMA), szText, cchText - 1, nullptr))
            sz = szText;
        VirtualFreeEx(hproc, pbRemote, 0, MEM_RELEASE);
    }
    CloseHandle(hproc);
    return sz;
}

std::vector<std::string> RgszLines(const std::string &sz)
{
    std::vector<std::string> rgsz;
    size_t ich = 0;
    for (size_t ichEnd; (ichEnd = sz.find("\r\n", ich)) != std::string::npos; ich = ichEnd + 2)
        rgsz.push_back(sz.substr(ich, ichEnd - ich));
    if (ich < sz.size())
        rgsz.push_back(sz.substr(ich));
    return rgsz;
}

RECT RcWindow(HWND hwnd)
{
    RECT rc = {};
    GetWindowRect(hwnd, &rc);
    return rc;
}

// Wine carries the rectangle of WM_SIZING across processes itself (as it
// does for the other messages whose lParam points at a RECT).
RECT RcSizing(HWND hwnd, int edge, RECT rc)
{
    SendMessageA(hwnd, WM_SIZING, static_cast<WPARAM>(edge), reinterpret_cast<LPARAM>(&rc));
    return rc;
}

bool FResponsive(HWND hwnd)
{
    DWORD_PTR dw = 0;
    return SendMessageTimeoutA(hwnd, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &dw) != 0;
}

void Settle(HWND hwnd)
{
    FResponsive(hwnd);
    Sleep(200);   // paints and posted messages; checks after it wait for what they need
    FResponsive(hwnd);
}

namespace {

// A key of the registry root hkeyRoot. The current user's key is opened
// under HKEY_USERS by the user's SID each time: under wine the process's
// cached HKEY_CURRENT_USER handle has been seen to go stale in the driver
// after another process's modal dialog (every later access failing with
// ERROR_INVALID_HANDLE).
class ROOTKEY {
public:
    explicit ROOTKEY(HKEY hkeyRoot) : hkey(hkeyRoot)
    {
        if (hkeyRoot != HKEY_CURRENT_USER)
            return;
        std::string szSid = SzUserSid();
        if (!szSid.empty() && RegOpenKeyExA(HKEY_USERS, szSid.c_str(), 0, KEY_ALL_ACCESS, &hkeyOwn) == ERROR_SUCCESS)
            hkey = hkeyOwn;
    }
    ~ROOTKEY()
    {
        if (hkeyOwn != nullptr)
            RegCloseKey(hkeyOwn);
    }
    ROOTKEY(const ROOTKEY &) = delete;
    ROOTKEY &operator=(const ROOTKEY &) = delete;
    HKEY Hkey() const { return hkey; }

private:
    static std::string SzUserSid()
    {
        HANDLE htoken = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &htoken))
            return "";
        BYTE rgb[512];
        DWORD cb = 0;
        std::string szSid;
        char *pszSid = nullptr;
        if (GetTokenInformation(htoken, TokenUser, rgb, sizeof(rgb), &cb) &&
            ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER *>(rgb)->User.Sid, &pszSid)) {
            szSid = pszSid;
            LocalFree(pszSid);
        }
        CloseHandle(htoken);
        return szSid;
    }

    HKEY hkey;
    HKEY hkeyOwn = nullptr;
};

} // namespace

bool FRegSetSz(HKEY hkeyRoot, const char *szKey, const char *szValue, const char *sz)
{
    ROOTKEY root(hkeyRoot);
    HKEY hkey;
    if (RegCreateKeyExA(root.Hkey(), szKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hkey, nullptr) != ERROR_SUCCESS)
        return false;
    LONG lerr = RegSetValueExA(hkey, szValue, 0, REG_SZ, reinterpret_cast<const BYTE *>(sz),
                               static_cast<DWORD>(strlen(sz) + 1));
    RegCloseKey(hkey);
    return lerr == ERROR_SUCCESS;
}

bool FRegSetDword(HKEY hkeyRoot, const char *szKey, const char *szValue, DWORD dw)
{
    ROOTKEY root(hkeyRoot);
    HKEY hkey;
    if (RegCreateKeyExA(root.Hkey(), szKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hkey, nullptr) != ERROR_SUCCESS)
        return false;
    LONG lerr = RegSetValueExA(hkey, szValue, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&dw), sizeof(dw));
    RegCloseKey(hkey);
    return lerr == ERROR_SUCCESS;
}

bool FRegGetSz(HKEY hkeyRoot, const char *szKey, const char *szValue, std::string *psz)
{
    ROOTKEY root(hkeyRoot);
    HKEY hkey;
    if (RegOpenKeyExA(root.Hkey(), szKey, 0, KEY_READ, &hkey) != ERROR_SUCCESS)
        return false;
    char sz[1024] = "";
    DWORD cb = sizeof(sz) - 1, dwType = 0;
    LONG lerr = RegQueryValueExA(hkey, szValue, nullptr, &dwType, reinterpret_cast<BYTE *>(sz), &cb);
    RegCloseKey(hkey);
    if (lerr != ERROR_SUCCESS || dwType != REG_SZ)
        return false;
    *psz = sz;
    return true;
}

void RegWipeKey(HKEY hkeyRoot, const char *szKey)
{
    ROOTKEY root(hkeyRoot);
    RegDeleteTreeA(root.Hkey(), szKey);
    RegDeleteKeyA(root.Hkey(), szKey);
}

// Wine starts a Unix program given by its Unix path; the driver waits for it.
void Screenshot(const std::string &szUnixDir, const std::string &szName)
{
    if (szUnixDir.empty() || (FEmulatedRun() && cFail == 0))
        return;
    std::string szCmd = "/usr/bin/import -window root " + szUnixDir + "/" + szName + ".png";
    // The picture program gets the null device for its standard handles: it
    // must not take over the driver's output, whose later lines would be lost.
    SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
    HANDLE hnul = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                              OPEN_EXISTING, 0, nullptr);
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    if (hnul != INVALID_HANDLE_VALUE) {
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = si.hStdOutput = si.hStdError = hnul;
    }
    PROCESS_INFORMATION pi = {};
    BOOL fStarted = CreateProcessA(nullptr, &szCmd[0], nullptr, nullptr, hnul != INVALID_HANDLE_VALUE, 0, nullptr,
                                   nullptr, &si, &pi);
    if (hnul != INVALID_HANDLE_VALUE)
        CloseHandle(hnul);
    if (!fStarted) {
        Note("screenshot " + szName + " not taken");
        return;
    }
    WaitForSingleObject(pi.hProcess, 15000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

void NoteStacks(DWORD pid, const std::string &szUnixDir, const std::string &szName)
{
    if (szUnixDir.empty())
        return;
    std::string szFile = "Z:";
    for (char ch : szUnixDir + "/" + szName + ".txt")
        szFile += ch == '/' ? '\\' : ch;
    SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
    HANDLE hout = CreateFileA(szFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
    if (hout == INVALID_HANDLE_VALUE) {
        Note("stacks: " + szFile + " not written");
        return;
    }
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = si.hStdError = hout;
    std::string szCmd = "winedbg --command \"bt all\"";
    PROCESS_INFORMATION pi = {};
    BOOL fStarted = CreateProcessA(nullptr, &szCmd[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    CloseHandle(hout);
    if (!fStarted) {
        Note("stacks: the debugger did not start");
        return;
    }
    if (WaitForSingleObject(pi.hProcess, 120000) != WAIT_OBJECT_0)
        TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);

    // The debugger heads each thread's stack with "Backtracing for thread
    // TTTT in process PPPP (...)", the ids in hexadecimal.
    char szProcess[32];
    snprintf(szProcess, sizeof(szProcess), " in process %04lx ", static_cast<unsigned long>(pid));
    FILE *pf = fopen(szFile.c_str(), "r");
    if (pf == nullptr)
        return;
    Note("stacks of process " + std::to_string(pid) + " (all processes: " + szUnixDir + "/" + szName + ".txt):");
    char szLine[1024];
    bool fOurs = false;
    while (fgets(szLine, sizeof(szLine), pf) != nullptr) {
        std::string sz = szLine;
        while (!sz.empty() && (sz.back() == '\n' || sz.back() == '\r'))
            sz.pop_back();
        if (sz.compare(0, 16, "Backtracing for ") == 0)
            fOurs = sz.find(szProcess) != std::string::npos;
        if (fOurs)
            Note(sz);
    }
    fclose(pf);
}

namespace {

// The nearest visible top-level window over pt above the page's own
// top-level window. WindowFromPoint passes over disabled and transparent
// windows (a program's main window under its modal dialog, say), which
// still hide the page on the screen.
HWND HwndAbove(HWND hwndPage, POINT pt)
{
    HWND hwndRoot = GetAncestor(hwndPage, GA_ROOT);
    for (HWND hwnd = GetWindow(hwndRoot, GW_HWNDPREV); hwnd != nullptr; hwnd = GetWindow(hwnd, GW_HWNDPREV)) {
        RECT rc;
        if (IsWindowVisible(hwnd) && GetWindowRect(hwnd, &rc) && PtInRect(&rc, pt))
            return hwnd;
    }
    return nullptr;
}

// A screen pixel shows the page only where no other window lies over it.
// Any window other than the page that is found there is named once in the
// log; one of another program (the suites run several programs on one
// display) is also lowered below the page's program by raising the
// program. The program's own windows (its dialogs, owned by the main
// window) are only named.
void UncoverAt(HWND hwndPage, POINT pt)
{
    HWND hwndAt = HwndAbove(hwndPage, pt);
    if (hwndAt == nullptr)
        hwndAt = WindowFromPoint(pt);
    if (hwndAt == nullptr || hwndAt == hwndPage || IsChild(hwndPage, hwndAt))
        return;
    HWND hwndOwner = GetAncestor(hwndPage, GA_ROOTOWNER);
    HWND hwndCover = GetAncestor(hwndAt, GA_ROOTOWNER);
    bool fForeign = hwndOwner != nullptr && hwndCover != hwndOwner;
    static HWND hwndNoted = nullptr;
    if (hwndAt != hwndNoted) {
        hwndNoted = hwndAt;
        char szClass[128] = "", szTitle[128] = "";
        GetClassNameA(hwndAt, szClass, sizeof(szClass));
        GetWindowTextA(hwndAt, szTitle, sizeof(szTitle));
        Note(std::string(fForeign ? "a window of another program" : "another window of the program") +
             " lies over the page: class \"" + szClass + "\", title \"" + szTitle + "\"" +
             (fForeign ? "; raising the page's program" : ""));
    }
    if (fForeign)
        SetWindowPos(hwndOwner, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

} // namespace

COLORREF CrAt(HWND hwndPage, int id, int dx, int dy)
{
    RECT rc;
    if (!GetWindowRect(GetDlgItem(hwndPage, id), &rc))
        return CLR_INVALID;
    POINT pt = {rc.left + dx, rc.top + dy};
    UncoverAt(hwndPage, pt);
    HDC hdc = GetDC(nullptr);
    COLORREF cr = GetPixel(hdc, pt.x, pt.y);
    ReleaseDC(nullptr, hdc);
    return cr;
}

std::string SzColour(COLORREF cr)
{
    char sz[16];
    snprintf(sz, sizeof(sz), "%06lX", static_cast<unsigned long>(cr));
    return sz;
}

namespace {

// After a colour did not show: what lies at the point, whether the page
// still has a region waiting to be painted, and whether a repaint asked
// for now shows the colour (the page then kept a stale picture) or not
// (the page draws another state).
void NoteColourMissing(HWND hwndPage, int id, int dx, int dy, COLORREF crWant)
{
    COLORREF crSeen = CrAt(hwndPage, id, dx, dy);
    RECT rcCtl = {0, 0, 0, 0}, rcUpdate = {0, 0, 0, 0};
    GetWindowRect(GetDlgItem(hwndPage, id), &rcCtl);
    POINT pt = {rcCtl.left + dx, rcCtl.top + dy};
    HWND hwndAt = WindowFromPoint(pt);
    char szClass[128] = "";
    if (hwndAt)
        GetClassNameA(hwndAt, szClass, sizeof(szClass));
    HWND hwndAbove = HwndAbove(hwndPage, pt);
    char szAbove[128] = "";
    if (hwndAbove)
        GetClassNameA(hwndAbove, szAbove, sizeof(szAbove));
    bool fPending = GetUpdateRect(hwndPage, &rcUpdate, FALSE) != FALSE;
    InvalidateRect(hwndPage, nullptr, FALSE);
    bool fAfter = false;
    for (int i = 0; i < 100 && !fAfter; i++) {
        Sleep(50);
        fAfter = CrAt(hwndPage, id, dx, dy) == crWant;
    }
    Note("control " + std::to_string(id) + " at (" + std::to_string(dx) + "," + std::to_string(dy) + "): " +
         SzColour(crSeen) + " where " + SzColour(crWant) + " was awaited; window there: class \"" + szClass + "\"" +
         (hwndAt == hwndPage ? " (the page)" : "") + "; window over the program's there: " +
         (hwndAbove ? std::string("class \"") + szAbove + "\"" : std::string("none")) + "; page update region " +
         (fPending ? "pending" : "empty") + "; after a repaint request the colour " +
         (fAfter ? "shows (the picture was stale)" : "still does not show"));
}

} // namespace

bool FColourShows(HWND hwndPage, int id, int dx, int dy, COLORREF crWant)
{
    // 30 s: in the emulated 32-bit guest a page's first poll of the board
    // can take longer than 10 s.
    for (int i = 0; i < 600; i++) {
        if (CrAt(hwndPage, id, dx, dy) == crWant)
            return true;
        Sleep(50);
    }
    NoteColourMissing(hwndPage, id, dx, dy, crWant);
    return false;
}

} // namespace wg
