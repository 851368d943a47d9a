// The desktop program under test (see orrinapp.h).

#include "orrinapp.h"

#include <algorithm>
#include <vector>

using namespace wg;

namespace orrin {

const char szKeyShared[] = "Software\\Korvanel\\Shared";
const char szKeyStapol[] = "Software\\Korvanel\\Stapol";
const char szKeyRev[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Korvanel Software\\Components";
const char szDataPath[] = "C:\\korvanel-data";

std::string g_szExe, g_szArtifacts;

void PrepareRegistry(bool fDataPath)
{
    RegWipeKey(HKEY_CURRENT_USER, szKeyStapol);
    RegWipeKey(HKEY_LOCAL_MACHINE, szKeyShared);
    if (fDataPath)
        Check(FRegSetSz(HKEY_LOCAL_MACHINE, szKeyShared, "DataPath", szDataPath), "registry: DataPath set");
    FRegSetDword(HKEY_LOCAL_MACHINE, szKeyRev, "VErareDiruzavavid", 0x01020000);
    FRegSetDword(HKEY_LOCAL_MACHINE, szKeyRev, "VOrariVezevod", 0x03040000);
}

std::string SzStapol(const char *szValue)
{
    std::string sz;
    return FRegGetSz(HKEY_CURRENT_USER, szKeyStapol, szValue, &sz) ? sz : "<missing>";
}

// The program ended before its window (the check has failed already): what
// this display and wine say about it. The driver makes a window of its own
// on the same display, and the program is started once more with wine's
// error messages on (the runs keep them off), which name a display or a
// desktop that cannot take windows, or a library that did not load.
static void NoteWhyNoWindow(const std::string &szArgs)
{
    HWND hwnd = CreateWindowExA(0, "STATIC", "probe", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
    if (hwnd != nullptr) {
        printf("     the driver's own window on this display: made\n");
        DestroyWindow(hwnd);
    } else {
        printf("     the driver's own window on this display: not made (error %lu)\n",
               static_cast<unsigned long>(GetLastError()));
    }
    char szDebug[256] = "";
    DWORD cch = GetEnvironmentVariableA("WINEDEBUG", szDebug, sizeof(szDebug));
    SetEnvironmentVariableA("WINEDEBUG", "err+all,fixme-all");
    printf("     started again with wine's error messages on:\n");
    fflush(stdout);
    CHILDPROC procAgain;
    if (wg::FStart(g_szExe, &procAgain, szArgs)) {
        HWND hwndAgain = HwndWaitTop(procAgain, "TabDlgApp", 20000);
        if (hwndAgain != nullptr || !procAgain.FEnded(0)) {
            printf("     the second start %s\n", hwndAgain != nullptr ? "showed its window" : "did not end");
            TerminateProcess(procAgain.hproc, 1);
        } else {
            printf("     the second start ended with code 0x%lx\n", static_cast<unsigned long>(procAgain.Wait(0)));
        }
        procAgain.Wait(TmsWait(30000));
        CloseHandle(procAgain.hproc);
    }
    SetEnvironmentVariableA("WINEDEBUG", cch > 0 && cch < sizeof(szDebug) ? szDebug : nullptr);
}

bool ORRIN::FStart(const std::string &szArgs)
{
    if (!wg::FStart(g_szExe, &proc, szArgs)) {
        Check(false, "start " + g_szExe);
        return false;
    }
    hwndMain = HwndWaitTop(proc, "TabDlgApp", 20000);
    Check(hwndMain != nullptr, "main window \"TabDlgApp\" appears");
    if (hwndMain == nullptr) {
        if (proc.FEnded(0)) {
            printf("     the program ended with code 0x%lx before it showed a window\n",
                   static_cast<unsigned long>(proc.Wait(0)));
            NoteWhyNoWindow(szArgs);
        }
        return false;
    }
    // The pages come once the selected board is loaded, which may first
    // identify its scan chain.
    hwndPage = HwndWaitSettingsPage(nullptr);
    Check(hwndPage != nullptr, "Settings page found");
    return hwndPage != nullptr;
}

// Each look at a window of another process is a request to the wine
// server: a search through every page's controls costs a hundred and more,
// and the scenarios look at the status window many times a second while
// they wait. The main window's own controls (tab control, status window,
// progress bar, ids of their own) are among its direct children.
HWND ORRIN::Hwnd(int id) const
{
    if (id == idTab || id == idStatus || id == idProgress) {
        HWND hwnd = GetDlgItem(hwndMain, id);
        if (hwnd != nullptr)
            return hwnd;
    }
    return wg::HwndFindId(hwndMain, id);
}

HWND ORRIN::HwndSettingsPage() const
{
    HWND hwndCheck = HwndFindId(hwndMain, idHideStatus);
    return hwndCheck ? GetParent(hwndCheck) : nullptr;
}

HWND ORRIN::HwndWaitSettingsPage(HWND hwndOld, DWORD tms) const
{
    tms = TmsWait(tms);
    DWORD tmsStart = GetTickCount();
    for (;;) {
        Settle(hwndMain);
        HWND hwnd = HwndSettingsPage();
        if ((hwnd != nullptr && hwnd != hwndOld) || GetTickCount() - tmsStart > tms)
            return hwnd;
        Sleep(TmsPoll(50));
    }
}

void ORRIN::Click(int id) const
{
    SendMessageA(Hwnd(id), BM_CLICK, 0, 0);
    Settle(hwndMain);
}

int ORRIN::CyMain() const
{
    RECT rc = RcWindow(hwndMain);
    return rc.bottom - rc.top;
}

DWORD ORRIN::Close()
{
    // Natively the program ends some seconds after the close (most of it
    // the window system's wait for its windows to go); in the emulated
    // 32-bit guest every step of it is many times slower, so the limit
    // scales there as every other wait does. A program that hangs on its
    // way out stays STILL_ACTIVE after the limit too, and its threads'
    // stacks are kept (the caller's checks and clean-up end it). How long
    // the end took is noted, so that a log shows how near the limit a run
    // came.
    PostMessageA(hwndMain, WM_CLOSE, 0, 0);
    DWORD tmsStart = GetTickCount();
    DWORD dwExit = proc.Wait(TmsWait(60000));
    if (dwExit == STILL_ACTIVE)
        NoteStacks(proc.pid, g_szArtifacts, "close-stacks");
    else
        Note("the program ended " + std::to_string(GetTickCount() - tmsStart) + " ms after the close");
    return dwExit;
}

int ORRIN::ICloseChecked(const std::string &szWhat)
{
    DWORD dwExit = Close();
    Check(dwExit == 0, (szWhat.empty() ? "" : szWhat + ": ") + "exit code 0 (" + std::to_string(dwExit) + ")");
    return cFail != 0;
}

void CheckBanner(const ORRIN &orrin)
{
    std::vector<std::string> rgsz = RgszLines(SzText(orrin.Hwnd(idStatus)));
    Check(rgsz.size() >= 5, "banner has 5 lines (" + std::to_string(rgsz.size()) + ")");
    const char *rgszExpected[] = {
        "===== Korvanel Orrin  =====",
        "  Orrin System  Rev 1.2",
        "  Orrin Runtime Rev 3.4",
        "  Orrin Application Rev 2.0.0.0",
    };
    for (size_t i = 0; i < 4 && i < rgsz.size(); i++)
        Check(rgsz[i] == rgszExpected[i], "banner line " + std::to_string(i) + ": \"" + rgsz[i] + "\"");
}

// The device manager's dialog runs modally inside the program's call; the
// driver closes any window it shows and checks that the program goes on.
std::string SzOpenDeviceManager(ORRIN &orrin)
{
    std::vector<HWND> rghwndBefore = RghwndTop(orrin.proc.pid, nullptr);
    PostMessageA(orrin.hwndPage, WM_COMMAND, MAKEWPARAM(idDvcMg, BN_CLICKED),
                 reinterpret_cast<LPARAM>(orrin.Hwnd(idDvcMg)));
    HWND hwndDlg = nullptr;
    // The runtime always shows its dialog; a loaded machine shows it late.
    for (DWORD tmsStart = GetTickCount(); hwndDlg == nullptr && GetTickCount() - tmsStart < TmsWait(30000);) {
        Sleep(100);
        for (HWND hwnd : RghwndTop(orrin.proc.pid, nullptr))
            if (IsWindowVisible(hwnd) && hwnd != orrin.hwndMain &&
                std::find(rghwndBefore.begin(), rghwndBefore.end(), hwnd) == rghwndBefore.end())
                hwndDlg = hwnd;
    }
    std::string szCaption;
    if (hwndDlg != nullptr) {
        szCaption = SzText(hwndDlg);
        Note("device manager dialog: \"" + szCaption + "\"");
        Screenshot(g_szArtifacts, "device-manager");
        Check(GetWindow(hwndDlg, GW_OWNER) == orrin.hwndPage || GetWindow(hwndDlg, GW_OWNER) == orrin.hwndMain,
              "device manager dialog owned by the program's window");
        Check(!IsWindowEnabled(orrin.hwndMain), "main window disabled while the device manager runs");
        PostMessageA(hwndDlg, WM_CLOSE, 0, 0);
        for (DWORD tmsStart = GetTickCount(); IsWindow(hwndDlg) && GetTickCount() - tmsStart < TmsWait(30000);)
            Sleep(100);
        Check(!IsWindow(hwndDlg), "device manager dialog closed");
    } else {
        Note("device manager returned without a dialog");
    }
    Check(FResponsive(orrin.hwndMain), "program responsive after \"Device Manager...\"");
    Check(IsWindowEnabled(orrin.hwndMain), "main window enabled again after the device manager");
    return szCaption;
}

} // namespace orrin
