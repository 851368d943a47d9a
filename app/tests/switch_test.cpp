// The main window's pages through the start-up identification and board
// switches, under wine: the program's own objects and windows, with a
// scripted device manager, the settings in memory, a scan-chain library
// double whose operations end when the test says (scdouble.h) and two small
// plug-ins (testplugin.cpp). The test plays the window thread itself, so it
// decides when the completions the worker sends are handled: it can hold
// them back while the user switches boards, as a busy or slow machine does.
// Whatever the order, the tabs end as the page list of the selected board's
// plug-in, once, with that plug-in alone loaded.

#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app.h"
#include "appset.h"
#include "dvclst.h"
#include "memreg.h"
#include "resource.h"
#include "scdouble.h"
#include "sclib.h"
#include "strtext.h"
#include "szload.h"
#include "view.h"
#include "vwapp.h"
#include "vwconn.h"
#include "wrkthd.h"

// Start-up and shut-down of the program's objects as WinMain has them, with
// the test's registry and device manager (app.cpp: APP::FInit).
class APPRIG {
public:
    static bool FStart(REGSTORE *preg, const KELMFNS *pkelm)
    {
        g_app = APP();
        g_app.hinst = GetModuleHandleA(nullptr);
        INITCOMMONCONTROLSEX icc = {sizeof(icc), 0xFF};
        InitCommonControlsEx(&icc);
        static BOOL fViewClass = FRegisterViewClass(g_app.hinst, SzLoad(IDS_SCCLASS), CS_HREDRAW | CS_VREDRAW);
        g_app.pappset = new APPSET(preg);
        if (!fViewClass || !g_app.pappset->FLoad() || !g_app.FRegisterMainClass())
            return false;
        g_app.pwrkthd = new WRKTHD;
        if (!g_app.pwrkthd->FInit())
            return false;
        g_app.pdvclst = new DVCLST(pkelm, g_app.pappset);
        g_app.pdvclst->FInit();
        g_app.psclib = new SCLIB;
        if (!g_app.psclib->FInit() || !g_app.FCreateMainWnd(SW_SHOWNOACTIVATE))
            return false;
        g_app.Pvwapp()->Start();
        return true;
    }

    static void Stop()
    {
        if (g_app.pwrkthd == nullptr || g_app.pdvclst == nullptr || g_app.psclib == nullptr)
            return;
        if (g_app.Pvwapp() != nullptr)
            g_app.FUnloadBoardSupport();
        g_app.StopWork();
        g_app.DestroyMainWnd();
        g_app.Term();
    }
};

namespace {

// The boards of the scripted device manager. Both report the generic
// product number 1 and are told apart by their chains: the first by the
// IDCODEs of a known board (the plug-in "003 - Testboard.dll"), the second by
// a chain no plug-in is for ("000 - Unknown.dll").
struct BOARD {
    const char *szConn, *szUser, *szSerial;
    uint32_t pdid;
    std::vector<uint32_t> rgidcode;
};

const BOARD rgboard[] = {
    {"TST:board0", "Board0", "210183000T00", 0x00100109, {0x05045093, 0x01414093}},
    {"TST:board1", "Board1", "210183000T01", 0x00100109, {0x06D4C093}},
};

int KELMCALL EnumBoards(int *pcdvc, uint32_t, uint32_t, uint32_t, void *)
{
    *pcdvc = static_cast<int>(sizeof(rgboard) / sizeof(rgboard[0]));
    return TRUE;
}

int KELMCALL GetBoard(int i, DVC *pdvc)
{
    snprintf(pdvc->szName, sizeof(pdvc->szName), "%s", rgboard[i].szUser);
    snprintf(pdvc->szConn, sizeof(pdvc->szConn), "%s", rgboard[i].szConn);
    return TRUE;
}

int KELMCALL GetBoardInfo(DVC *pdvc, uint32_t kinfo, void *pv)
{
    for (const BOARD &board : rgboard) {
        if (strcmp(board.szConn, pdvc->szConn) != 0)
            continue;
        switch (kinfo) {
        case kinfoUserName: strcpy(static_cast<char *>(pv), board.szUser); return TRUE;
        case kinfoProductName: strcpy(static_cast<char *>(pv), "KorvanelUsb2"); return TRUE;
        case kinfoSerial: strcpy(static_cast<char *>(pv), board.szSerial); return TRUE;
        case kinfoPdid: memcpy(pv, &board.pdid, 4); return TRUE;
        default: return FALSE;
        }
    }
    return FALSE;
}

int KELMCALL FreeBoards() { return TRUE; }

const KELMFNS kelmfnsBoards = {EnumBoards, GetBoard, GetBoardInfo, FreeBoards};

const std::vector<std::string> rgszOwnPages = {"Config", "Register I/O", "File I/O", "I/O Ex", "Settings"};

std::vector<std::string> RgszPagesOf(int iboard)
{
    std::vector<std::string> rgsz = rgszOwnPages;
    if (iboard == 0)
        rgsz.push_back("Test");
    return rgsz;
}

// Handle every queued message of this thread (the program's message loop).
void Pump()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// Wait up to 60 s for f; with fHandle the window thread's messages are
// handled meanwhile, without it nothing reaches the windows (a window
// thread still busy elsewhere).
bool FAwait(const std::function<bool()> &f, bool fHandle)
{
    DWORD tmsStart = GetTickCount();
    while (!f()) {
        if (GetTickCount() - tmsStart > 60000)
            return false;
        if (fHandle) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
            Pump();
        } else {
            Sleep(1);
        }
    }
    return true;
}

std::vector<std::string> RgszTabs()
{
    std::vector<std::string> rgsz;
    HWND hwndTab = g_app.Pvwapp()->HwndTab();
    int ctab = static_cast<int>(SendMessageA(hwndTab, TCM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < ctab; i++) {
        char sz[cchPageName] = "";
        TCITEMA tci = {};
        tci.mask = TCIF_TEXT;
        tci.pszText = sz;
        tci.cchTextMax = sizeof(sz);
        SendMessageA(hwndTab, TCM_GETITEMA, i, reinterpret_cast<LPARAM>(&tci));
        rgsz.push_back(sz);
    }
    return rgsz;
}

std::vector<std::string> RgszPageTable()
{
    std::vector<std::string> rgsz;
    for (int i = 0; i < g_app.Pvwapp()->Cpage(); i++)
        rgsz.push_back(g_app.Pvwapp()->SzPageName(i));
    return rgsz;
}

std::string SzJoin(const std::vector<std::string> &rgsz)
{
    std::string sz;
    for (const std::string &szItem : rgsz)
        sz += szItem + ";";
    return sz;
}

int CLine(const std::string &szLine)
{
    HWND hwndStatus = g_app.Pvwapp()->HwndStatus();
    std::string sz(static_cast<size_t>(GetWindowTextLengthA(hwndStatus)) + 1, '\0');
    GetWindowTextA(hwndStatus, &sz[0], static_cast<int>(sz.size()));
    int c = 0;
    for (size_t ich = sz.find(szLine + "\r\n"); ich != std::string::npos; ich = sz.find(szLine + "\r\n", ich + 1))
        c += ich == 0 || sz[ich - 1] == '\n';
    return c;
}

// What the test does, in order.
enum STEPKIND {
    stepEnd,      // the oldest host identification ends; its completion is not handled yet
    stepPick,     // the user picks board i in the connect bar
    stepRefused,  // the user picks board i while the board is in use: refused
    stepHandle,   // the window thread handles what the ended operations sent it
    stepSettle,   // every operation runs to its end, its completion handled
};

struct STEP {
    STEPKIND kind;
    int iboard;
};

struct SWITCHCASE {
    const char *szName;
    int iboardStart;
    std::vector<STEP> rgstep;
    int iboardEnd;
};

const SWITCHCASE rgcase[] = {
    // The start-up identification has ended, its completion is on its way,
    // and the user picks a board.
    {"PickSameBoardBeforeStartupCompletion", 0, {{stepEnd, 0}, {stepPick, 0}, {stepHandle, 0}}, 0},
    {"PickOtherBoardBeforeStartupCompletion", 1, {{stepEnd, 0}, {stepPick, 0}, {stepHandle, 0}}, 0},
    {"PickUnknownBoardBeforeStartupCompletion", 0, {{stepEnd, 0}, {stepPick, 1}}, 1},
    // ... and the switch's identification ends too before either
    // completion is handled.
    {"PickAndItsEndBeforeStartupCompletion", 1, {{stepEnd, 0}, {stepPick, 0}, {stepEnd, 0}, {stepHandle, 0}}, 0},
    // The usual orders: the pick while the start-up identification runs is
    // refused; after the start-up it switches.
    {"PickWhileStartupRuns", 0, {{stepRefused, 1}}, 0},
    {"PickOtherBoardAfterStartup", 0, {{stepSettle, 0}, {stepPick, 1}}, 1},
    {"PickBackAfterSwitch", 0, {{stepSettle, 0}, {stepPick, 1}, {stepSettle, 0}, {stepPick, 0}}, 0},
};

void PrintTo(const SWITCHCASE &sc, std::ostream *pos) { *pos << sc.szName; }

class SwitchTest : public ::testing::TestWithParam<SWITCHCASE> {
protected:
    MEMREG memreg;
    bool fStarted = false;

    void SetUp() override
    {
        char szExe[MAX_PATH] = "";
        GetModuleFileNameA(nullptr, szExe, MAX_PATH);
        std::string szData(szExe);
        szData = szData.substr(0, szData.find_last_of('\\')) + "\\switchtest";
        memreg.Set(regrootLocalMachine, SZ_REG_DATAPATH, szData);
        memreg.Set(regrootCurrentUser, SZ_REG_DVCLAST, rgboard[GetParam().iboardStart].szSerial);
        for (const BOARD &board : rgboard)
            ScdSetChain(board.szConn, board.rgidcode);
        ScdSetFreeRun(false);
        fStarted = APPRIG::FStart(&memreg, &kelmfnsBoards);
    }

    void TearDown() override
    {
        ScdSetFreeRun(true);
        FAwait([] { return ScdCopRunning() == 0; }, true);
        APPRIG::Stop();
    }
};

TEST_P(SwitchTest, TabsAreTheSelectedBoardsPagesOnce)
{
    const SWITCHCASE &sc = GetParam();
    ASSERT_TRUE(fStarted);
    ASSERT_TRUE(FAwait([] { return ScdCopHeld() == 1; }, false)) << "the start-up identification runs";
    const std::string szLoading = SzLoad(IDS_LOADINGBOARD);
    for (const STEP &step : sc.rgstep) {
        switch (step.kind) {
        case stepEnd:
            // The worker hands the request to the library on its own thread.
            ASSERT_TRUE(FAwait([] { return ScdCopHeld() > 0; }, false));
            ASSERT_TRUE(ScdFReleaseOne());
            ASSERT_TRUE(FAwait([] { return !g_app.Pwrkthd()->FBusy(); }, false)) << "the operation ended";
            break;
        case stepPick:
        case stepRefused: {
            int cLoading = CLine(szLoading);
            HWND hwndConn = g_app.Pvwapp()->PvwConn()->Hwnd();
            HWND hwndCombo = GetDlgItem(hwndConn, IDC_CONN_COMBO);
            SendMessageA(hwndCombo, CB_SETCURSEL, static_cast<WPARAM>(step.iboard), 0);
            SendMessageA(hwndConn, WM_COMMAND, MAKEWPARAM(IDC_CONN_COMBO, CBN_SELENDOK),
                         reinterpret_cast<LPARAM>(hwndCombo));
            bool fAccepted = step.kind == stepPick;
            ASSERT_EQ(cLoading + (fAccepted ? 1 : 0), CLine(szLoading)) << "board " << step.iboard << " picked";
            ASSERT_EQ(fAccepted ? 0 : 1, CLine(SzLoad(IDS_SWITCH_REFUSED))) << "board " << step.iboard << " picked";
            break;
        }
        case stepHandle:
            ASSERT_TRUE(FAwait([] { return ScdCopRunning() == ScdCopHeld(); }, true));
            break;
        case stepSettle:
            ScdSetFreeRun(true);
            ASSERT_TRUE(FAwait([] { return ScdCopRunning() == 0 && !g_app.Pwrkthd()->FBusy(); }, true));
            ScdSetFreeRun(false);
            break;
        }
    }
    // The rest runs on: the chain operations end as they come.
    ScdSetFreeRun(true);
    std::vector<std::string> rgszWant = RgszPagesOf(sc.iboardEnd);
    FAwait([&] { return ScdCopRunning() == 0 && !g_app.Pwrkthd()->FBusy() && RgszTabs() == rgszWant; }, true);
    EXPECT_EQ(SzJoin(rgszWant), SzJoin(RgszTabs()));
    EXPECT_EQ(SzJoin(RgszTabs()), SzJoin(RgszPageTable())) << "the page table matches the tabs";
    for (int i = 0; i < g_app.Pvwapp()->Cpage(); i++)
        EXPECT_TRUE(IsWindow(g_app.Pvwapp()->HwndPage(i))) << "page " << i;
    // One plug-in in use: the selected board's.
    int cTestboard = CLine("Testboard: loaded") - CLine("Testboard: ended");
    int cUnknown = CLine("Unknown: loaded") - CLine("Unknown: ended");
    EXPECT_EQ(sc.iboardEnd == 0 ? 1 : 0, cTestboard);
    EXPECT_EQ(sc.iboardEnd == 0 ? 0 : 1, cUnknown);
}

INSTANTIATE_TEST_SUITE_P(Orders, SwitchTest, ::testing::ValuesIn(rgcase),
                         [](const ::testing::TestParamInfo<SWITCHCASE> &info) { return info.param.szName; });

} // namespace
