// GUI scenario of the older self-test page (see orrinwork.h): the program on
// the Miravo2, Miravo, Corvale, Tullen2 and Tullen boards of
// boardsupport.cfg. On each board the user starts the test: the page loads
// the test design through the program, its status lamp turns green and the
// switches and buttons set on the simulated board show in the indicators
// (pixels at their places). On the boards with memory tests (the bus tests
// of Miravo2 and Miravo, the command tests of Corvale) every test passes on
// the healthy board, and with a fault injected into one of them the page
// reports exactly that test as failed; the simulator confirms what reached
// the board. Stopping returns the page to idle. The short form (wgdrive.h)
// starts and stops the test on the Miravo board and runs its RAM test.

#include "orrinwork.h"

#include <windows.h>
#include <commctrl.h>

#include <stdio.h>
#include <string.h>

#include "wgawait.h"
#include "wgdrive.h"
#include "wgsim.h"

using namespace wg;
using namespace orrin;

namespace {

enum {
    idStart = 1091, idStop = 1094, idRam = 1092, idFlash = 1093, idShorts = 1098,
    idStatusLamp = 1014, idRamLamp = 1015, idFlashLamp = 1016, idShortsLamp = 1023,
    idSwitch0 = 1027, idSwitch7 = 1017,
};

const COLORREF crGreen = RGB(0, 255, 0), crRed = RGB(255, 0, 0), crBlack = RGB(0, 0, 0);

// How the user ends the test: "Stop Test", leaving the tab (the program
// calls the page's stop entry), or selecting another board while the test
// runs (the program unloads the plug-in).
enum ENDING { endStop, endLeaveTab, endSwitchBoard };

// One test button of the page: its lamp, the lines it ends with, the board
// option that breaks what it tests, and the design-log events one run of it
// leaves on the board.
struct TESTCASE {
    int idButton, idLamp;
    const char *szPassed, *szFailed;
    const char *szFaultKey, *szFaultValue;
    const char *szEvent;
    int cevent;
};

struct BOARDCASE {
    const char *szBoard;   // name on the simulator's control channel
    const char *szUser;
    const char *szButtons;            // the buttons register set on the board
    int idPressed, idReleased;        // an indicator of a pressed and of a released button
    const char *szTimeScale;          // the design's time scale for the run (null: as specified)
    std::vector<TESTCASE> rgtest;
    ENDING ending;
};

const TESTCASE tstMiravo2Ram = {idRam, idRamLamp, "RAM test passed.", "RAM test failed.", "fault.ramstuck", "0x40",
                                "ram write", 25};
const TESTCASE tstMiravo2Flash = {idFlash, idFlashLamp, "Flash test passed.", "Flash test failed.",
                                  "fault.flashstuck", "0x02", "flash erase", 7};
const TESTCASE tstMiravoRam = {idRam, idRamLamp, "RAM Test passed.", "RAM Test failed.", "fault.ramstuck", "0x40",
                               "ram write", 25};
const TESTCASE tstMiravoFlash = {idFlash, idFlashLamp, "Flash Test passed.", "Flash Test failed.",
                                 "fault.flashstuck", "0x02", "flash erase", 7};
// Corvale's design runs each test on command and answers with its result.
const TESTCASE tstCorvaleRam = {idRam, idRamLamp, "RAM test passed.", "RAM test failed.", "testresult.02", "1",
                                "cmd 02", 1};
const TESTCASE tstCorvaleFlash = {idFlash, idFlashLamp, "Flash test passed.", "Flash test failed.", "testresult.03",
                                  "1", "cmd 03", 1};
const TESTCASE tstCorvaleShorts = {idShorts, idShortsLamp, "Short test passed.", "Short test failed.",
                                   "testresult.09", "1", "cmd 09", 1};

// Buttons: Miravo2 and Miravo read bits 4 to 7 (bit 7 the leftmost, id
// 1020; bit 4 id 1030); Corvale bits 0 to 6 (bit 4 id 1020, bit 0 id 1021).
const BOARDCASE rgcase[] = {
    {"bs06", "BsMiravo2v2", "0x80", 1020, 1030, nullptr, {tstMiravo2Ram, tstMiravo2Flash}, endStop},
    {"bs07", "BsMiravo1", "0x80", 1020, 1030, "10", {tstMiravoRam, tstMiravoFlash}, endStop},
    {"bs01", "BsCorvale1", "0x10", 1020, 1021, "10", {tstCorvaleRam, tstCorvaleFlash, tstCorvaleShorts},
     endStop},
    {"bs10", "BsTullen2v1", "0x80", 1020, 1030, nullptr, {}, endLeaveTab},
    {"bs13", "BsTullen2", "0x80", 1020, 1030, nullptr, {}, endSwitchBoard},
};

// The line the test ended with is the expected one and nothing else came.
void CheckLastLine(WORK &work, const std::string &szWant, const std::string &szWhat)
{
    std::vector<std::string> rgsz = work.RgszLines();
    std::string szLast = rgsz.empty() ? "" : rgsz.back();
    Check(szLast == szWant, szWhat + ": last line \"" + szLast + "\", expected \"" + szWant + "\"");
}

// Presses a test's button and checks the line it ends with (nothing after
// it), its lamp, and what the test left on the board.
void RunTest(WORK &work, HWND hwndPage, const BOARDCASE &bc, const TESTCASE &tc, bool fPass)
{
    std::string szWant = fPass ? tc.szPassed : tc.szFailed;
    std::string szWhat = std::string(bc.szUser) + ": \"" + szWant + "\"";
    Check(FRequestBeforeEnded(work), szWhat + ": the test before has ended");
    FSim(work, std::string("DLOGCLEAR ") + bc.szBoard);
    Check(FClickAndWait(work, hwndPage, tc.idButton, szWant), szWhat);
    CheckLastLine(work, szWant, szWhat);
    Check(FColourShows(hwndPage, tc.idLamp, 7, 7, fPass ? crGreen : crRed), szWhat + ": its lamp");
    std::vector<std::string> rgszLog;
    FSim(work, std::string("DLOG ") + bc.szBoard, &rgszLog);
    int cevent = 0;
    for (const std::string &sz : rgszLog)
        cevent += sz.compare(0, strlen(tc.szEvent), tc.szEvent) == 0;
    Check(cevent == tc.cevent, szWhat + ": " + std::to_string(cevent) + " \"" + tc.szEvent + "\" on the board, expected " +
                                   std::to_string(tc.cevent));
}

void RunBoard(WORK &work, const BOARDCASE &bc)
{
    std::string szWhat = bc.szUser;
    FSim(work, std::string("DOPT ") + bc.szBoard + " switches 0x01");
    FSim(work, std::string("DOPT ") + bc.szBoard + " buttons " + bc.szButtons);
    if (bc.szTimeScale != nullptr)
        FSim(work, std::string("DOPT ") + bc.szBoard + " timescale " + bc.szTimeScale);
    Check(FSwitchTo(work.orrin, bc.szUser), szWhat + ": selected");
    // The plug-in adds its pages after the program's own: awaited (a
    // single look found the program's pages alone now and then in the
    // emulated guest).
    HWND hwndPage = HwndShowPluginPage(work, "Test", idStart, idStop);
    HWND hwndStart = hwndPage ? GetDlgItem(hwndPage, idStart) : nullptr;
    std::string szTabs;
    HWND hwndTab = work.orrin.Hwnd(idTab);
    for (int i = 0; i < SendMessageA(hwndTab, TCM_GETITEMCOUNT, 0, 0); i++)
        szTabs += SzTabText(hwndTab, i) + ";";
    Check(hwndPage != nullptr, szWhat + ": the Test page (tabs " + szTabs + ")");
    if (hwndPage == nullptr)
        return;
    Settle(work.orrin.hwndMain);
    Check(FColourShows(hwndPage, idStatusLamp, 7, 7, crRed), szWhat + ": idle status lamp red");

    Check(FClickAndWait(work, hwndPage, idStart, "Test Started."), szWhat + ": test started");
    Settle(work.orrin.hwndMain);
    Check(FAwaitUi([&] { return IsWindowEnabled(GetDlgItem(hwndPage, idStop)) && !IsWindowEnabled(hwndStart); }),
          szWhat + ": Stop enabled, Start disabled");
    Check(FColourShows(hwndPage, idStatusLamp, 7, 7, crGreen), szWhat + ": status lamp green (" +
                                                                     SzColour(CrAt(hwndPage, idStatusLamp, 7, 7)) + ")");
    // Switch 0 on: its upper half black; switch 7 off: its lower half black.
    Check(FColourShows(hwndPage, idSwitch0, 7, 7, crBlack), szWhat + ": switch 0 shows on");
    Check(CrAt(hwndPage, idSwitch0, 7, 22) != crBlack, szWhat + ": switch 0's lower half empty");
    Check(FColourShows(hwndPage, idSwitch7, 7, 22, crBlack), szWhat + ": switch 7 shows off");
    // The button set on the board pressed (filled), another released.
    Check(FColourShows(hwndPage, bc.idPressed, 7, 7, crBlack), szWhat + ": the button set shows pressed");
    Check(CrAt(hwndPage, bc.idReleased, 7, 7) != crBlack, szWhat + ": another button released");
    // Changed on the board while the page shows it.
    FSim(work, std::string("DOPT ") + bc.szBoard + " switches 0x80");
    Check(FColourShows(hwndPage, idSwitch7, 7, 7, crBlack), szWhat + ": switch 7 turned on");
    Check(FColourShows(hwndPage, idSwitch0, 7, 22, crBlack), szWhat + ": switch 0 turned off");

    // Each test passes on the healthy board; then, one fault at a time,
    // exactly the broken test fails and the others still pass. The short
    // form runs the first test on the healthy board.
    for (const TESTCASE &tc : bc.rgtest)
        if (!FShortForm() || &tc == &bc.rgtest.front())
            RunTest(work, hwndPage, bc, tc, true);
    for (const TESTCASE &tcBroken : bc.rgtest) {
        if (FShortForm())
            break;
        FSim(work, std::string("DOPT ") + bc.szBoard + " " + tcBroken.szFaultKey + " " + tcBroken.szFaultValue);
        for (const TESTCASE &tc : bc.rgtest)
            RunTest(work, hwndPage, bc, tc, &tc != &tcBroken);
        FSim(work, std::string("DOPT ") + bc.szBoard + " " + tcBroken.szFaultKey + " -");
    }
    if (bc.szTimeScale != nullptr)
        FSim(work, std::string("DOPT ") + bc.szBoard + " timescale -");

    if (bc.ending == endSwitchBoard) {
        // The page goes with its plug-in: its monitor stops first, and the
        // board is free for the next program.
        size_t cline = work.Cline();
        Check(FSwitchTo(work.orrin, rgcase[0].szUser), szWhat + ": another board selected while the test runs");
        Check(work.FWaitLine("Test Stopped.", 60000, cline), szWhat + ": test stopped by the board switch");
        // The monitor gives the port back as it ends, after its last line.
        std::string szPort;
        FAwaitUi([&] { return (szPort = work.SzSim(std::string("STATE ") + bc.szBoard, "regport")) == "0"; });
        Check(szPort == "0", szWhat + ": the board's register port is released (regport " + szPort + ")");
        return;
    }
    if (bc.ending == endLeaveTab) {
        size_t cline = work.Cline();
        work.HwndShowTab("Register I/O");
        Check(work.FWaitLine("Test Stopped.", 60000, cline), szWhat + ": leaving the tab stops the test");
        work.HwndShowTab("Test");
        Settle(work.orrin.hwndMain);
    } else {
        Check(FClickAndWait(work, hwndPage, idStop, "Test Stopped."), szWhat + ": test stopped");
    }
    Check(FColourShows(hwndPage, idStatusLamp, 7, 7, crRed), szWhat + ": status lamp red again");
    Check(FColourShows(hwndPage, idSwitch0, 7, 22, GetSysColor(COLOR_BTNFACE)), szWhat + ": switches grey again");
    // The buttons come back once the worker has ended, a little after its last line.
    Check(FAwaitUi([&] { return IsWindowEnabled(hwndStart) && !IsWindowEnabled(GetDlgItem(hwndPage, idStop)); }),
          szWhat + ": Start enabled again");
    // Stopping an idle page logs nothing.
    size_t cline = work.Cline();
    work.HwndShowTab("Register I/O");
    work.HwndShowTab("Test");
    Settle(work.orrin.hwndMain);
    Check(work.Cline() == cline, szWhat + ": leaving the idle page logs nothing");
}

} // namespace

int ScenarioWorkSelfTest(const std::string &szSimCfg)
{
    // The short form: the Miravo board alone (the Miravo2 plug-in's pages
    // run in bs-memory).
    const BOARDCASE &bcShort = rgcase[1];
    WORK work;
    if (!work.FStartOn(szSimCfg, FShortForm() ? bcShort.szUser : rgcase[0].szUser))
        return 1;
    for (const BOARDCASE &bc : rgcase)
        if (!FShortForm() || &bc == &bcShort)
            RunBoard(work, bc);
    DWORD dwExit = work.orrin.Close();
    Check(dwExit == 0, "exit code 0 (" + std::to_string(dwExit) + ")");
    return cFail != 0;
}
