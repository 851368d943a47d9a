// GUI scenario of the newer self-test page (see orrinwork.h): the program on
// the Pentra and Miravo3 boards of boardsupport.cfg. On each board the user
// starts the peripheral test: the page loads the board's peripheral design
// through the program, its status lamp turns green, and the switches and
// buttons set on the simulated board show in the indicators (pixels at their
// places), also when changed while the test runs. The shorts test passes on
// the healthy board and, with a fault injected into one connector test,
// reports exactly that one. Stopping (the button, or leaving the tab)
// returns the page to idle; a second start finds the design already loaded
// (Miravo3). Then the memory run, on a board whose FPGA still runs the
// peripheral design: it loads the memory design, passes on the healthy
// board and names exactly the memory whose test is broken.

#include "orrinwork.h"

#include <windows.h>

#include <stdio.h>

#include <algorithm>

#include "orrinanswer.h"
#include "wgawait.h"
#include "wgdrive.h"
#include "wgsim.h"

using namespace wg;
using namespace orrin;

namespace {

// Whether szLine was logged after line clineBefore and before the line that
// reported the start: a line the step before wrote late may lie between.
bool FLoggedBeforeStart(const std::vector<std::string> &rgsz, size_t clineBefore, const std::string &szLine)
{
    auto itFrom = rgsz.begin() + std::min(clineBefore, rgsz.size());
    auto itStarted = std::find(itFrom, rgsz.end(), std::string("Test Started."));
    return itStarted != rgsz.end() && std::find(itFrom, itStarted, szLine) != itStarted;
}

enum {
    idStart = 1091, idMemory = 1092, idStop = 1094, idShorts = 1098, idMemText = 1133, idShortsText = 1134,
    idStatusLamp = 1014, idShortsLamp = 1023, idMemoryLamp = 1015, idSwitch0 = 1027, idSwitch7 = 1017,
    idButtonCentre = 1030, idButtonRight = 1022,
};

const COLORREF crGreen = RGB(0, 255, 0), crRed = RGB(255, 0, 0), crBlack = RGB(0, 0, 0);

struct BOARDCASE {
    const char *szBoard;        // name on the simulator's control channel
    const char *szUser;
    const char *szLoading;      // the line before the design is loaded
    bool fMiravo3;
    const char *szRightBit;     // the right button's bit in register 0x11
    const char *szMemDesign;    // the design of the memory run
};

// A memory run: the board option that breaks one of its tests (null: the
// healthy board) and the text the page shows at its end.
struct MEMCASE {
    const char *szFaultKey, *szFaultValue;
    bool fPass;
    const char *szText;
};

const char szM3Ram[] = "RAM:        Micron CellularRAM, 128-Mbit, version: 1 (ID: 0343)\r\n";
const char szM3Spi[] = "SPI Flash: Micron N25Q, 128-Mbit (ID: 20BA18)\r\n";
const char szM3Bpi[] = "BPI Flash: Micron Omneo P8P, 128-Mbit, Bottom Boot (ID: 8821)\r\n";

const MEMCASE rgmemPentra[] = {
    {nullptr, nullptr, true, "RAM test passed, Flash test passed"},
    {"testresult.02", "1", false, "RAM test failed, Flash test passed"},
    {"testresult.03", "1", false, "RAM test passed, Flash test failed"},
};

const std::string rgszMemMiravo3[] = {
    std::string(szM3Ram) + szM3Spi + szM3Bpi,
    std::string(szM3Ram) + "SPI Flash: Failed\r\n" + szM3Bpi,
    std::string("RAM:        Failed\r\n") + szM3Spi + szM3Bpi,
    std::string(szM3Ram) + szM3Spi + "BPI Flash: Failed\r\n",
};
const MEMCASE rgmemMiravo3[] = {
    {nullptr, nullptr, true, rgszMemMiravo3[0].c_str()},
    {"miravo3.failcmd", "0x13", false, rgszMemMiravo3[1].c_str()},
    {"miravo3.failcmd", "0x14", false, rgszMemMiravo3[2].c_str()},
    {"miravo3.failcmd", "0x12", false, rgszMemMiravo3[3].c_str()},
};

const BOARDCASE rgcase[] = {
    {"bs03", "BsPentra1", "Programming Test Configuration...", false, "0x02", "pentra"},
    {"bs04", "BsMiravo3v1", "Programming test configuration...", true, "0x10", "miravo3"},
};

std::string SzText(HWND hwndPage, int id)
{
    char sz[512] = "";
    GetDlgItemTextA(hwndPage, id, sz, sizeof(sz));
    return sz;
}

bool FTextShows(HWND hwndPage, int id, const std::string &szWant)
{
    return FAwaitUi([&] { return SzText(hwndPage, id) == szWant; });
}

// The design log's command lines since the last DLOGCLEAR.
int CcmdLogged(WORK &work, const BOARDCASE &bc, const std::string &szCmd)
{
    std::vector<std::string> rgsz;
    FSim(work, std::string("DLOG ") + bc.szBoard, &rgsz);
    int c = 0;
    for (const std::string &sz : rgsz)
        c += sz.find(" cmd " + szCmd + " ") != std::string::npos;
    return c;
}

// Presses "Test Shorts" and waits for the shorts lamp to show crWant.
void RunShorts(WORK &work, HWND hwndPage, const BOARDCASE &bc, COLORREF crWant, const std::string &szText,
               const std::string &szWhat)
{
    FSim(work, std::string("DLOGCLEAR ") + bc.szBoard);
    ClickButton(GetDlgItem(hwndPage, idShorts));
    // The lamp may still show the last run's colour: it is judged once this
    // run's test has reached the board.
    Check(FAwaitUi([&] { return CcmdLogged(work, bc, "26") >= 1; }), szWhat + ": the shorts test reached the board");
    Check(FColourShows(hwndPage, idShortsLamp, 7, 7, crWant), szWhat + " lamp");
    Check(CcmdLogged(work, bc, "26") == 1, szWhat + ": one shorts test reached the board");
    if (bc.fMiravo3) {
        Check(FTextShows(hwndPage, idShortsText, szText),
              szWhat + ": text \"" + SzText(hwndPage, idShortsText) + "\"");
        Check(CcmdLogged(work, bc, "10") == 1, szWhat + ": one VHDCI test reached the board");
    }
}

// The memory runs of a board, each started with "Run RAM/Flash Test" on an
// idle page: the lamp ends green or red, the text names what was tested,
// and the board's FPGA runs the memory design afterwards.
void RunMemory(WORK &work, HWND hwndPage, const BOARDCASE &bc)
{
    const MEMCASE *rgmem = bc.fMiravo3 ? rgmemMiravo3 : rgmemPentra;
    size_t cmem = bc.fMiravo3 ? sizeof(rgmemMiravo3) / sizeof(rgmemMiravo3[0])
                              : sizeof(rgmemPentra) / sizeof(rgmemPentra[0]);
    for (size_t i = 0; i < cmem; i++) {
        const MEMCASE &mc = rgmem[i];
        std::string szWhat = std::string(bc.szUser) + ": memory run " +
                             (mc.szFaultKey ? std::string(mc.szFaultKey) + " " + mc.szFaultValue : "healthy");
        if (mc.szFaultKey != nullptr)
            FSim(work, std::string("DOPT ") + bc.szBoard + " " + mc.szFaultKey + " " + mc.szFaultValue);
        size_t cline = work.Cline();
        HWND hwndMemory = GetDlgItem(hwndPage, idMemory);
        FClickEnabled(hwndMemory, szWhat);
        // The run ends with its lamp, the text and the buttons enabled again.
        bool fEnded = FAwaitTrue([&] {
            return IsWindowEnabled(hwndMemory) && IsWindowEnabled(GetDlgItem(hwndPage, idStart)) &&
                   SzText(hwndPage, idMemText) == mc.szText;
        }, TmsWait(60000));
        Check(fEnded, szWhat + ": text \"" + SzText(hwndPage, idMemText) + "\"");
        Check(FColourShows(hwndPage, idMemoryLamp, 7, 7, mc.fPass ? crGreen : crRed), szWhat + ": lamp");
        std::string szDesign = work.SzSim(std::string("FPGA ") + bc.szBoard, "design");
        Check(szDesign == bc.szMemDesign, szWhat + ": design " + szDesign);
        if (i == 0) {
            // The first run found the peripheral design and loaded its own.
            std::vector<std::string> rgsz = work.RgszLines();
            Check(std::find(rgsz.begin() + std::min(cline, rgsz.size()), rgsz.end(), bc.szLoading) != rgsz.end(),
                  szWhat + ": the memory design was loaded");
        }
        if (mc.szFaultKey != nullptr)
            FSim(work, std::string("DOPT ") + bc.szBoard + " " + mc.szFaultKey + " -");
    }
    std::string szPort = work.SzSim(std::string("STATE ") + bc.szBoard, "regport");
    Check(szPort == "0", std::string(bc.szUser) + ": the register port is released after the memory runs (regport " +
                             szPort + ")");
}

void RunBoard(WORK &work, const BOARDCASE &bc)
{
    std::string szWhat = bc.szUser;
    FSim(work, std::string("DOPT ") + bc.szBoard + " switches 0x01");
    FSim(work, std::string("DOPT ") + bc.szBoard + " buttons 0x01");
    Check(FSwitchTo(work.orrin, bc.szUser), szWhat + ": selected");
    HWND hwndPage = HwndShowPluginPage(work, "Test", idStart, idStop);
    Check(hwndPage != nullptr, szWhat + ": the Test page");
    HWND hwndStart = hwndPage != nullptr ? GetDlgItem(hwndPage, idStart) : nullptr;
    if (hwndPage == nullptr)
        return;
    Settle(work.orrin.hwndMain);
    Check(FColourShows(hwndPage, idStatusLamp, 7, 7, crRed), szWhat + ": idle status lamp red");
    Check(!IsWindowEnabled(GetDlgItem(hwndPage, idShorts)), szWhat + ": Test Shorts disabled while idle");

    size_t cline = work.Cline();
    Check(FClickAndWait(work, hwndPage, idStart, "Test Started."), szWhat + ": test started");
    std::vector<std::string> rgsz = work.RgszLines();
    bool fLoadedFirst = FLoggedBeforeStart(rgsz, cline, bc.szLoading);
    Check(fLoadedFirst, szWhat + ": the design is loaded first" + (fLoadedFirst ? "" : SzLinesAfter(work, cline)));
    std::string szDesign = work.SzSim(std::string("FPGA ") + bc.szBoard, "design");
    Check(szDesign == (bc.fMiravo3 ? "miravo3-gpio" : "pentra-gpio"), szWhat + ": design " + szDesign);
    Settle(work.orrin.hwndMain);
    Check(FAwaitUi([&] { return IsWindowEnabled(GetDlgItem(hwndPage, idStop)) && !IsWindowEnabled(hwndStart); }),
          szWhat + ": Stop enabled, Start disabled");
    Check(FColourShows(hwndPage, idStatusLamp, 7, 7, crGreen), szWhat + ": status lamp green");
    // Switch 0 on: its upper square black; switch 7 off: its lower square black.
    Check(FColourShows(hwndPage, idSwitch0, 7, 7, crBlack), szWhat + ": switch 0 shows on");
    Check(CrAt(hwndPage, idSwitch0, 7, 22) != crBlack, szWhat + ": switch 0's lower square empty");
    Check(FColourShows(hwndPage, idSwitch7, 7, 22, crBlack), szWhat + ": switch 7 shows off");
    // Button 0 (centre) pressed: filled; button 1 (right) released.
    Check(FColourShows(hwndPage, idButtonCentre, 7, 7, crBlack), szWhat + ": centre button pressed");
    Check(CrAt(hwndPage, idButtonRight, 7, 7) != crBlack, szWhat + ": right button released");
    // Changed on the board while the page shows them.
    FSim(work, std::string("DOPT ") + bc.szBoard + " buttons " + bc.szRightBit);
    FSim(work, std::string("DOPT ") + bc.szBoard + " switches 0x80");
    Check(FColourShows(hwndPage, idButtonRight, 7, 7, crBlack), szWhat + ": right button pressed on the board");
    Check(FColourShows(hwndPage, idButtonCentre, 7, 7, GetSysColor(COLOR_BTNFACE)),
          szWhat + ": centre button released on the board");
    Check(FColourShows(hwndPage, idSwitch7, 7, 7, crBlack), szWhat + ": switch 7 turned on");
    Check(FColourShows(hwndPage, idSwitch0, 7, 22, crBlack), szWhat + ": switch 0 turned off");

    // The shorts test: healthy, then with one connector test failing.
    RunShorts(work, hwndPage, bc, crGreen, "Zarp:   PASS\r\nVHDCI: PASS", szWhat + ": shorts passed");
    const char *szFault = bc.fMiravo3 ? " cmdresult.10 1" : " cmdresult.26 1";
    FSim(work, std::string("DOPT ") + bc.szBoard + szFault);
    RunShorts(work, hwndPage, bc, crRed, "Zarp:   PASS\r\nVHDCI: FAIL ", szWhat + ": shorts fault reported");
    FSim(work, std::string("DOPT ") + bc.szBoard + (bc.fMiravo3 ? " cmdresult.10 -" : " cmdresult.26 -"));

    if (bc.fMiravo3) {
        Check(FClickAndWait(work, hwndPage, idStop, "Test Stopped."), szWhat + ": test stopped");
        // Started again: the peripheral design is still there.
        cline = work.Cline();
        Check(FClickAndWait(work, hwndPage, idStart, "Test Started."), szWhat + ": test started again");
        rgsz = work.RgszLines();
        bool fUsed = FLoggedBeforeStart(rgsz, cline, "FPGA is programmed with test configuration...") &&
                     !FLoggedBeforeStart(rgsz, cline, bc.szLoading);
        Check(fUsed, szWhat + ": the design already loaded is used" + (fUsed ? "" : SzLinesAfter(work, cline)));
        Check(FColourShows(hwndPage, idStatusLamp, 7, 7, crGreen), szWhat + ": status lamp green again");
    }
    // Leaving the tab stops the test.
    cline = work.Cline();
    work.HwndShowTab("Register I/O");
    Check(work.FWaitLine("Test Stopped.", 60000, cline), szWhat + ": leaving the tab stops the test");
    work.HwndShowTab("Test");
    Settle(work.orrin.hwndMain);
    Check(FColourShows(hwndPage, idStatusLamp, 7, 7, crRed), szWhat + ": status lamp red again");
    Check(FColourShows(hwndPage, idSwitch0, 7, 22, GetSysColor(COLOR_BTNFACE)), szWhat + ": switches grey again");
    // The buttons and the port come back once the worker has ended, a little
    // after its last line.
    Check(FAwaitUi([&] { return IsWindowEnabled(hwndStart) && !IsWindowEnabled(GetDlgItem(hwndPage, idStop)); }),
          szWhat + ": Start enabled again");
    std::string szPort;
    FAwaitUi([&] { return (szPort = work.SzSim(std::string("STATE ") + bc.szBoard, "regport")) == "0"; });
    Check(szPort == "0", szWhat + ": the board's register port is released (regport " + szPort + ")");
    // The FPGA still runs the peripheral design.
    RunMemory(work, hwndPage, bc);
}

// Another board selected while the test runs: the page goes with its
// plug-in, its worker first, and the board's register port is free again.
void SwitchBoardWhileRunning(WORK &work, const BOARDCASE &bc, const BOARDCASE &bcNext)
{
    std::string szWhat = std::string(bc.szUser) + " (switched away)";
    Check(FSwitchTo(work.orrin, bc.szUser), szWhat + ": selected");
    HWND hwndPage = HwndShowPluginPage(work, "Test", idStart, idStop);
    Check(hwndPage != nullptr, szWhat + ": the Test page");
    if (hwndPage == nullptr)
        return;
    Settle(work.orrin.hwndMain);
    Check(FClickAndWait(work, hwndPage, idStart, "Test Started."), szWhat + ": test started");
    Check(FSwitchTo(work.orrin, bcNext.szUser), szWhat + ": another board selected while the test runs");
    std::string szPort;
    FAwaitUi([&] { return (szPort = work.SzSim(std::string("STATE ") + bc.szBoard, "regport")) == "0"; });
    Check(szPort == "0", szWhat + ": the board's register port is released (regport " + szPort + ")");
    HWND hwndNext = HwndShowPluginPage(work, "Test", idStart, idStop);
    HWND hwndNextStart = hwndNext != nullptr ? GetDlgItem(hwndNext, idStart) : nullptr;
    Check(hwndNextStart != nullptr && FAwaitUi([&] { return IsWindowEnabled(hwndNextStart) != FALSE; }),
          szWhat + ": the next board's Test page is ready");
}

} // namespace

int ScenarioWorkSelfTest2(const std::string &szSimCfg)
{
    WORK work;
    if (!work.FStartOn(szSimCfg, rgcase[0].szUser))
        return 1;
    for (const BOARDCASE &bc : rgcase)
        RunBoard(work, bc);
    SwitchBoardWhileRunning(work, rgcase[0], rgcase[1]);
    DWORD dwExit = work.orrin.Close();
    Check(dwExit == 0, "exit code 0 (" + std::to_string(dwExit) + ")");
    return cFail != 0;
}
