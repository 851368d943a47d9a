// GUI scenario of the older self-test page's single tests on the Corvale
// board bs01 of sim/configs/boardsupport.cfg (see orrinwork.h), at the
// design's own pace (the flash test takes its 8 s, the RAM test its 2 s):
// while a test runs the window takes input, each test ends with its result
// and lamp, and "Stop Test" during a test ends the run at once instead of
// after the test, with no result reported for it and the board's register
// port released. The program then closes normally.

#include "orrinwork.h"

#include <windows.h>

#include "orrinanswer.h"
#include "wgdrive.h"

using namespace wg;
using namespace orrin;

namespace {

enum { idStart = 1091, idStop = 1094, idRam = 1092, idFlash = 1093, idRamLamp = 1015, idFlashLamp = 1016 };

const char szBoard[] = "bs01";
const COLORREF crGreen = RGB(0, 255, 0);

bool FHasLineAfter(const WORK &work, size_t cline, const std::string &sz)
{
    std::vector<std::string> rgsz = work.RgszLines();
    for (size_t i = cline; i < rgsz.size(); i++)
        if (rgsz[i] == sz)
            return true;
    return false;
}

// The board's design has been given the test's command.
bool FCommandGiven(WORK &work, const std::string &szEvent)
{
    std::vector<std::string> rgsz;
    FSim(work, std::string("DLOG ") + szBoard, &rgsz);
    for (const std::string &sz : rgsz)
        if (sz.compare(0, szEvent.size(), szEvent) == 0)
            return true;
    return false;
}

void RunSingle(WORK &work, HWND hwndPage, int idButton, int idLamp, const char *szEvent, const char *szPassed)
{
    // The board's log is cleared once the test before has ended.
    HWND hwndButton = GetDlgItem(hwndPage, idButton);
    Check(FRequestBeforeEnded(work), std::string(szPassed) + ": the test before has ended");
    FSim(work, std::string("DLOGCLEAR ") + szBoard);
    size_t cline = work.Cline();
    if (!FClickEnabled(hwndButton, szPassed))
        return;
    Check(FAwaitTrue([&] { return FCommandGiven(work, szEvent); }, TmsWait(60000)),
          std::string(szPassed) + ": the test runs on the board");
    Check(FTakesInput(work, TmsBound(3000)), std::string(szPassed) + ": the window takes input while the test runs");
    Check(work.FWaitLine(szPassed, TmsWait(60000), cline), szPassed);
    Check(FColourShows(hwndPage, idLamp, 7, 7, crGreen), std::string(szPassed) + ": its lamp green");
}

} // namespace

int ScenarioWorkSelfTestSingle(const std::string &szSimCfg)
{
    WORK work;
    if (!work.FStartOn(szSimCfg, "BsCorvale1"))
        return 1;
    // The plug-in's tabs come once the board is loaded.
    HWND hwndPage = HwndShowPluginPage(work, "Test", idStart, idStop);
    Check(hwndPage != nullptr, "the Test page");
    HWND hwndStart = hwndPage != nullptr ? GetDlgItem(hwndPage, idStart) : nullptr;
    if (hwndPage == nullptr)
        return 1;
    Check(FClickAndWait(work, hwndPage, idStart, "Test Started."), "test started");

    RunSingle(work, hwndPage, idFlash, idFlashLamp, "cmd 03", "Flash test passed.");
    RunSingle(work, hwndPage, idRam, idRamLamp, "cmd 02", "RAM test passed.");

    // "Stop Test" while the flash test runs: the run ends now, without the
    // test's result.
    Check(FRequestBeforeEnded(work), "stop: the RAM test has ended");
    size_t cline = work.Cline();
    FClickEnabled(GetDlgItem(hwndPage, idFlash), "stop: the flash test");
    Check(work.FWaitLine("Testing Flash (this may take up to 15 seconds)...", TmsWait(60000), cline),
          "stop: the flash test runs");
    DWORD tmsStop = GetTickCount();
    ClickButton(GetDlgItem(hwndPage, idStop));
    Check(work.FWaitLine("Test Stopped.", TmsWait(60000), cline), "stop: test stopped");
    DWORD tmsTaken = GetTickCount() - tmsStop;
    Check(tmsTaken < TmsBound(4000), "stop: at once, not after the test (" + std::to_string(tmsTaken) + " ms)");
    Check(!FHasLineAfter(work, cline, "Flash test passed."), "stop: no result for the stopped test");
    Check(FAwaitTrue([&] { return IsWindowEnabled(hwndStart) != FALSE; }, TmsWait(60000)), "stop: Start enabled again");
    Check(work.SzSim(std::string("STATE ") + szBoard, "regport") == "0", "stop: the register port is released");

    DWORD dwExit = work.orrin.Close();
    Check(dwExit == 0, "exit code 0 (" + std::to_string(dwExit) + ")");
    return cFail != 0;
}
