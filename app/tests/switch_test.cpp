// The main window's pages through the start-up identification and board
// switches, under wine: the program's own objects and windows, with a
// scripted device manager, the settings in memory, a scan-chain library
// double whose operations end when the test says (scdouble.h) and two small
// plug-ins (testplugin.cpp). The test plays the window thread itself, so it
// decides when the completions the worker sends are handled: it can hold
// them back while the user switches boards, as a busy or slow machine does.
// Whatever the order, the tabs end as the page list of the selected board's
// plug-in, once, with that plug-in alone loaded. The library may also refuse
// an identification outright; the failure then reaches the window thread as
// any other, which never waits for ever on the worker meanwhile (a watchdog
// bounds every step).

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
// the test's registry and device manager (app.cpp: APP::FInit). SzStart
// returns the step that failed, with the thread's last error, or an empty
// text: a start-up refused on a busy machine then says where.
class APPRIG {
public:
    static std::string SzStart(REGSTORE *preg, const KELMFNS *pkelm)
    {
        auto szFailed = [](const char *szStep) {
            DWORD err = GetLastError();   // before the text's allocations
            return std::string(szStep) + " failed, last error " + std::to_string(err);
        };
        g_app = APP();
        g_app.hinst = GetModuleHandleA(nullptr);
        INITCOMMONCONTROLSEX icc = {sizeof(icc), 0xFF};
        InitCommonControlsEx(&icc);
        static BOOL fViewClass = FRegisterViewClass(g_app.hinst, SzLoad(IDS_SCCLASS), CS_HREDRAW | CS_VREDRAW);
        if (!fViewClass)
            return szFailed("registering the view class");
        g_app.pappset = new APPSET(preg);
        if (!g_app.pappset->FLoad())
            return szFailed("loading the settings");
        if (!g_app.FRegisterMainClass())
            return szFailed("registering the main window's class");
        g_app.pwrkthd = new WRKTHD;
        if (!g_app.pwrkthd->FInit())
            return szFailed("starting the worker");
        g_app.pdvclst = new DVCLST(pkelm, g_app.pappset);
        g_app.pdvclst->FInit();
        g_app.psclib = new SCLIB;
        if (!g_app.psclib->FInit())
            return szFailed("starting the scan-chain library");
        if (!g_app.FCreateMainWnd(SW_SHOWNOACTIVATE))
            return szFailed("creating the main window");
        g_app.Pvwapp()->Start();
        return std::string();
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

// A message another thread sent to this one waits to be handled.
bool FSentWaiting()
{
    return (HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE) != 0;
}

// Every step of the window thread must come back: one that has not after
// tmsHang hangs. The watchdog reports it and frees the window thread the one
// way a hung hand-over leaves: it holds the hand-over mutex until the step
// has come back, so that the hand-over's bounded wait for it gives up.
class WATCHDOG {
public:
    enum { tmsHang = 60000 };

    explicit WATCHDOG(std::string szStepNew) : szStep(std::move(szStepNew))
    {
        hevtBack = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        hthd = CreateThread(nullptr, 0, ThreadProc, this, 0, nullptr);
    }

    ~WATCHDOG()
    {
        SetEvent(hevtBack);
        if (hthd != nullptr) {
            WaitForSingleObject(hthd, INFINITE);
            CloseHandle(hthd);
        }
        CloseHandle(hevtBack);
        EXPECT_FALSE(fHung) << szStep << ": the window thread hung";
    }

    WATCHDOG(const WATCHDOG &) = delete;
    WATCHDOG &operator=(const WATCHDOG &) = delete;

private:
    std::string szStep;
    HANDLE hevtBack = nullptr;
    HANDLE hthd = nullptr;
    bool fHung = false;

    static DWORD WINAPI ThreadProc(void *pv)
    {
        WATCHDOG *pwd = static_cast<WATCHDOG *>(pv);
        if (WaitForSingleObject(pwd->hevtBack, tmsHang) != WAIT_TIMEOUT)
            return 0;
        pwd->fHung = true;
        HANDLE hmtx = CreateMutexA(nullptr, FALSE, "mtrans");
        if (hmtx != nullptr && FTakeMutex(hmtx, tmsHang)) {
            WaitForSingleObject(pwd->hevtBack, tmsHang);
            ReleaseMutex(hmtx);
        }
        if (hmtx != nullptr)
            CloseHandle(hmtx);
        return 0;
    }
};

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
    stepRefuse,   // the library is to refuse the next identification outright
    stepStartRefused,   // (first step only, set before the start) the library
                        // refused the start-up identification outright; its
                        // failure is on its way to the window thread, not handled yet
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
    // The library refuses the switch's identification: the failure ends the
    // operation and then goes to the window, whose handling loads the
    // default plug-in and identifies the chain again from the Config page.
    {"PickBoardWhoseIdentificationIsRefused", 0, {{stepSettle, 0}, {stepRefuse, 0}, {stepPick, 1}, {stepSettle, 0}}, 1},
    // The library refuses the start-up identification, and the user picks a
    // board while that failure is on its way (no operation runs then).
    {"PickWhileStartupRefusalIsReported", 0, {{stepStartRefused, 0}, {stepPick, 1}, {stepHandle, 0}}, 1},
};

void PrintTo(const SWITCHCASE &sc, std::ostream *pos) { *pos << sc.szName; }

// The program started on board iboardStart, its start-up identification held.
class RigTest : public ::testing::Test {
protected:
    MEMREG memreg;
    bool fStarted = false;
    std::string szStartFailed;   // the step of the start-up that failed
    int cRefusedBefore = 0;   // identifications the library refused before this test

    void Start(int iboardStart, bool fRefuseStartup = false)
    {
        char szExe[MAX_PATH] = "";
        GetModuleFileNameA(nullptr, szExe, MAX_PATH);
        std::string szData(szExe);
        szData = szData.substr(0, szData.find_last_of('\\')) + "\\switchtest";
        memreg.Set(regrootLocalMachine, SZ_REG_DATAPATH, szData);
        memreg.Set(regrootCurrentUser, SZ_REG_DVCLAST, rgboard[iboardStart].szSerial);
        for (const BOARD &board : rgboard)
            ScdSetChain(board.szConn, board.rgidcode);
        ScdSetFreeRun(false);
        cRefusedBefore = ScdCopRefused();
        ScdRefuseNext(fRefuseStartup ? 1 : 0);
        szStartFailed = APPRIG::SzStart(&memreg, &kelmfnsBoards);
        fStarted = szStartFailed.empty();
    }

    void TearDown() override
    {
        ScdSetFreeRun(true);
        FAwait([] { return ScdCopRunning() == 0; }, true);
        APPRIG::Stop();
    }
};

class SwitchTest : public RigTest, public ::testing::WithParamInterface<SWITCHCASE> {
protected:
    void SetUp() override
    {
        const SWITCHCASE &sc = GetParam();
        Start(sc.iboardStart, !sc.rgstep.empty() && sc.rgstep[0].kind == stepStartRefused);
    }
};

TEST_P(SwitchTest, TabsAreTheSelectedBoardsPagesOnce)
{
    const SWITCHCASE &sc = GetParam();
    ASSERT_TRUE(fStarted) << szStartFailed;
    if (sc.rgstep.empty() || sc.rgstep[0].kind != stepStartRefused) {
        ASSERT_TRUE(FAwait([] { return ScdCopHeld() == 1; }, false)) << "the start-up identification runs";
    }
    const std::string szLoading = SzLoad(IDS_LOADINGBOARD);
    for (size_t istep = 0; istep < sc.rgstep.size(); istep++) {
        const STEP &step = sc.rgstep[istep];
        WATCHDOG watchdog("step " + std::to_string(istep + 1));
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
        case stepRefuse:
            ScdRefuseNext(1);
            break;
        case stepStartRefused:
            ASSERT_EQ(0u, istep);
            ASSERT_TRUE(FAwait(
                [&] { return ScdCopRefused() > cRefusedBefore && !g_app.Pwrkthd()->FBusy() && FSentWaiting(); }, false));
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
    {
        WATCHDOG watchdog("the end");
        FAwait([&] { return ScdCopRunning() == 0 && !g_app.Pwrkthd()->FBusy() && RgszTabs() == rgszWant; }, true);
    }
    EXPECT_EQ(SzJoin(rgszWant), SzJoin(RgszTabs()));
    EXPECT_EQ(SzJoin(RgszTabs()), SzJoin(RgszPageTable())) << "the page table matches the tabs";
    for (int i = 0; i < g_app.Pvwapp()->Cpage(); i++)
        EXPECT_TRUE(IsWindow(g_app.Pvwapp()->HwndPage(i))) << "page " << i;
    // One plug-in in use: the selected board's.
    int cTestboard = CLine("Testboard: loaded") - CLine("Testboard: ended");
    int cUnknown = CLine("Unknown: loaded") - CLine("Unknown: ended");
    EXPECT_EQ(sc.iboardEnd == 0 ? 1 : 0, cTestboard);
    EXPECT_EQ(sc.iboardEnd == 0 ? 0 : 1, cUnknown);
    int cRefuse = 0;
    for (const STEP &step : sc.rgstep)
        cRefuse += step.kind == stepRefuse || step.kind == stepStartRefused;
    EXPECT_EQ(cRefuse, ScdCopRefused() - cRefusedBefore) << "identifications refused";
}

INSTANTIATE_TEST_SUITE_P(Orders, SwitchTest, ::testing::ValuesIn(rgcase),
                         [](const ::testing::TestParamInfo<SWITCHCASE> &info) { return info.param.szName; });

// A window of the test's own that asks the worker for chain identifications
// and notes their completions, and whether each came while the window
// thread was still handing a request over. Its handler of a failed
// identification asks again at once, as the Config page does after a board
// support has loaded.
struct PROBE {
    std::vector<std::pair<int, int>> rgcmd;   // (command, value) as they came
    int cInHandOver = 0;                      // completions handled inside a hand-over
    bool fInHandOver = false;
    bool fAskAgain = false;                   // the nested request was handed over
    HWND hwnd = nullptr;

    static PROBE *pprobe;

    static LRESULT CALLBACK WndProc(HWND hwnd, UINT wm, WPARAM wParam, LPARAM lParam)
    {
        if (wm != WM_COMMAND || pprobe == nullptr)
            return DefWindowProcA(hwnd, wm, wParam, lParam);
        pprobe->rgcmd.emplace_back(static_cast<int>(wParam), static_cast<int>(lParam));
        pprobe->cInHandOver += pprobe->fInHandOver;
        if (static_cast<int>(wParam) == cmdDoneInitChain && lParam != 0)
            pprobe->fAskAgain = pprobe->FInitChain("the handler's own request");
        return 0;
    }

    // Hand an identification over, bounded by a watchdog.
    bool FInitChain(const char *szWhat)
    {
        WATCHDOG watchdog(szWhat);
        bool fOuter = fInHandOver;
        fInHandOver = true;
        bool f = g_app.Pwrkthd()->FInitChain(hwnd) != 0;
        fInHandOver = fOuter;
        return f;
    }
};

PROBE *PROBE::pprobe;

class HandOverTest : public RigTest {
protected:
    PROBE probe;

    void SetUp() override
    {
        Start(0);
        WNDCLASSA wc = {};
        wc.lpfnWndProc = PROBE::WndProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "SwitchTestProbe";
        RegisterClassA(&wc);
        probe.hwnd = CreateWindowExA(0, "SwitchTestProbe", "", 0, 0, 0, 10, 10, HWND_MESSAGE, nullptr,
                                     wc.hInstance, nullptr);
        PROBE::pprobe = &probe;
    }

    void TearDown() override
    {
        RigTest::TearDown();
        PROBE::pprobe = nullptr;
        if (probe.hwnd != nullptr)
            DestroyWindow(probe.hwnd);
    }
};

// The library refuses an identification; the handler of its failure asks
// for another one, which the worker takes and runs: the window thread is
// never left waiting for a worker that waits for it, and every completion
// comes after its own hand-over has returned.
TEST_F(HandOverTest, RequestFromTheRefusalsHandlerIsTaken)
{
    ASSERT_TRUE(fStarted) << szStartFailed;
    ASSERT_NE(nullptr, probe.hwnd);
    {
        WATCHDOG watchdog("start-up");
        ScdSetFreeRun(true);
        ASSERT_TRUE(FAwait([] { return ScdCopRunning() == 0 && !g_app.Pwrkthd()->FBusy() &&
                                       RgszTabs() == RgszPagesOf(0); }, true))
            << "the start-up identification and the board support's own";
        ScdSetFreeRun(false);
    }
    const int copStarted = ScdCopStarted();
    const int cRefused = ScdCopRefused();
    ScdRefuseNext(1);
    ASSERT_TRUE(probe.FInitChain("the refused request"));
    {
        WATCHDOG watchdog("the refusal's handling");
        ASSERT_TRUE(FAwait([&] { return ScdCopHeld() == 1; }, true)) << "the handler's request runs";
        EXPECT_TRUE(probe.fAskAgain);
        EXPECT_EQ(cRefused + 1, ScdCopRefused());
        EXPECT_EQ(copStarted + 1, ScdCopStarted()) << "one identification started: the handler's";
        ASSERT_TRUE(ScdFReleaseOne());
        ASSERT_TRUE(FAwait([&] { return probe.rgcmd.size() >= 2 && !g_app.Pwrkthd()->FBusy(); }, true));
    }
    const std::vector<std::pair<int, int>> rgcmdWant = {{cmdDoneInitChain, ercDoneInitChain}, {cmdDoneInitChain, 0}};
    EXPECT_EQ(rgcmdWant, probe.rgcmd);
    EXPECT_EQ(0, probe.cInHandOver) << "completions handled before their hand-over returned";
    EXPECT_EQ(static_cast<int>(rgboard[0].rgidcode.size()), g_app.Pwrkthd()->Cidcode()) << "the chain read";
}

} // namespace
