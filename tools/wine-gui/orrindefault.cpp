// GUI scenarios of the Corvale plug-in's tabs on the board that ./run.sh
// shows (see orrinwork.h):
// - "bs-default-board" on sim/default.cfg: Board1 is a Corvale board, its
//   FPGA the first device of the chain. Flash -> Program loads the board's
//   design into the FPGA and programs the parallel flash, Test -> Start runs
//   the test design; the PROM beside the FPGA is never touched.
// - "bs-prom-first" on promfirst.cfg: a board that claims to be a Corvale but
//   whose first chain device is its PROM. The program refuses to load an
//   FPGA design into it (a status line says so), both tabs fail their start,
//   and the PROM keeps what it holds.
// The simulator tells what the board ended up with.

#include "orrinwork.h"

#include <windows.h>

#include "wgawait.h"
#include "wgdrive.h"
#include "wgsim.h"

using namespace wg;
using namespace orrin;

namespace {

enum { idProgFile = 1098, idProgram = 1124, idErase = 1129, idVerifyProg = 1003 };
enum { idTestStart = 1091, idTestStop = 1094 };

const char szFlashOk[] = "Flash configuration successful. Toggle board power to load from Flash.";
const char szFlashFailed[] = "Flash configuration failed.";
const char szNoTestImage[] = "Failed to program FPGA with test image.";
const char szNotFpga[] = "Device 1 of the scan chain is not an FPGA: the board's design was not loaded.";

struct BOARD {
    const char *szBoard;   // name on the simulator's control channel
    const char *szUser;
    bool fFpgaFirst;       // the FPGA is chain device 0 (nearest TDI)
};

// The page of the plug-in tab whose controls idA and idB it holds.
HWND HwndPageWith(const WORK &work, int idA, int idB)
{
    HWND hwndCtl = HwndFindId(work.orrin.hwndMain, idA);
    return hwndCtl != nullptr && HwndFindId(GetParent(hwndCtl), idB) != nullptr ? GetParent(hwndCtl) : nullptr;
}

// The PROM was neither erased nor programmed.
void CheckPromUntouched(WORK &work, const BOARD &board, const std::string &szWhat)
{
    std::string szErases = work.SzSim(std::string("PROM ") + board.szBoard, "erases");
    std::string szPages = work.SzSim(std::string("PROM ") + board.szBoard, "pages");
    Check(szErases == "0" && szPages == "0",
          szWhat + ": the PROM untouched (erases " + szErases + ", pages " + szPages + ")");
}

void CheckFpgaRuns(WORK &work, const BOARD &board, const std::string &szDesign, const std::string &szWhat)
{
    std::string szDone = work.SzSim(std::string("FPGA ") + board.szBoard, "done");
    std::string szRunning = work.SzSim(std::string("FPGA ") + board.szBoard, "design");
    Check(szDone == "1" && szRunning == szDesign,
          szWhat + ": the FPGA is configured with the " + szDesign + " design (done " + szDone + ", design " +
              szRunning + ")");
}

// Flash -> Program with a small image, verified.
void ProgramFlash(WORK &work, const BOARD &board)
{
    std::string szWhat = std::string(board.szUser) + " Flash";
    work.HwndShowTab("Flash");
    HWND hwndPage = nullptr;
    Check(FAwaitUi([&] { return (hwndPage = HwndPageWith(work, idProgram, idErase)) != nullptr; }),
          szWhat + ": the plug-in's \"Flash\" page");
    if (hwndPage == nullptr)
        return;
    std::vector<uint8_t> rgb(0x2345);
    for (size_t i = 0; i < rgb.size(); i++)
        rgb[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    std::string szFile = work.szDir + "\\default-board.bin";
    Check(FWriteHostFile(szFile, rgb), szWhat + ": image written");
    SetText(GetDlgItem(hwndPage, idProgFile), szFile);
    SendMessageA(GetDlgItem(hwndPage, idVerifyProg), BM_SETCHECK, BST_CHECKED, 0);
    Check(FAwaitUi([&] { return IsWindowEnabled(GetDlgItem(hwndPage, idProgram)) != FALSE; }),
          szWhat + ": \"Program\" enabled");
    size_t cline = work.Cline();
    ClickButton(GetDlgItem(hwndPage, idProgram));
    bool fEnded = FAwaitUi(
        [&] {
            return (FLineAfter(work, szFlashOk, cline) || FLineAfter(work, szFlashFailed, cline)) &&
                   IsWindowEnabled(GetDlgItem(hwndPage, idProgram));
        },
        std::chrono::seconds(120));
    Check(fEnded, szWhat + ": the operation ends, the page's controls back" + SzLinesAfter(work, cline));
    if (board.fFpgaFirst) {
        Check(FLineAfter(work, szFlashOk, cline) && !FLineAfter(work, szNotFpga, cline),
              szWhat + ": programmed" + SzLinesAfter(work, cline));
        // Only the board's design in the FPGA writes the parallel flash (the
        // page ends with the FPGA held in configuration reset).
        std::string szHost = g_szArtifacts + "/default-board-flash.sav";
        std::vector<uint8_t> rgbFlash;
        Check(work.simctl.FCmd("MEMSAVE " + std::string(board.szBoard) + " bpi " + szHost + " 0 " +
                               std::to_string(rgb.size())) &&
                  FReadHostFile(work.szDir + "\\default-board-flash.sav", &rgbFlash) && rgbFlash == rgb,
              szWhat + ": the parallel flash holds the image");
    } else {
        Check(FLineAfter(work, szNotFpga, cline) && FLineAfter(work, szFlashFailed, cline) &&
                  !FLineAfter(work, szFlashOk, cline),
              szWhat + ": refused, the PROM is no FPGA" + SzLinesAfter(work, cline));
    }
    CheckPromUntouched(work, board, szWhat);
}

// Test -> Start: the test design runs (or, refused, the start fails); Stop.
void StartTest(WORK &work, const BOARD &board)
{
    std::string szWhat = std::string(board.szUser) + " Test";
    work.HwndShowTab("Test");
    HWND hwndPage = nullptr;
    Check(FAwaitUi([&] { return (hwndPage = HwndPageWith(work, idTestStart, idTestStop)) != nullptr; }),
          szWhat + ": the plug-in's \"Test\" page");
    if (hwndPage == nullptr)
        return;
    HWND hwndStart = GetDlgItem(hwndPage, idTestStart), hwndStop = GetDlgItem(hwndPage, idTestStop);
    Check(FAwaitUi([&] { return IsWindowEnabled(hwndStart) != FALSE; }), szWhat + ": \"Start\" enabled");
    size_t cline = work.Cline();
    ClickButton(hwndStart);
    if (board.fFpgaFirst) {
        Check(work.FWaitLine("Test Started.", tmsConfigureFirst, cline), szWhat + ": started" + SzLinesAfter(work, cline));
        CheckFpgaRuns(work, board, "corvale", szWhat);
        Check(FAwaitUi([&] { return IsWindowEnabled(hwndStop) && IsWindowEnabled(work.orrin.Hwnd(idTab)); }),
              szWhat + ": \"Stop\" and the program's tabs enabled");
        cline = work.Cline();
        ClickButton(hwndStop);
        Check(work.FWaitLine("Test Stopped.", 60000, cline), szWhat + ": stopped");
    } else {
        Check(work.FWaitLine(szNoTestImage, 60000, cline) && FLineAfter(work, szNotFpga, cline),
              szWhat + ": refused, the PROM is no FPGA" + SzLinesAfter(work, cline));
        Check(!FLineAfter(work, "Test Started.", cline), szWhat + ": no \"Test Started.\"");
    }
    Check(FAwaitUi([&] { return IsWindowEnabled(hwndStart) && IsWindowEnabled(work.orrin.Hwnd(idTab)); }),
          szWhat + ": \"Start\" and the program's tabs enabled again");
    CheckPromUntouched(work, board, szWhat);
}

int RunBoard(const std::string &szSimCfg, const BOARD &board)
{
    WORK work;
    if (!work.FStartOn(szSimCfg, board.szUser))
        return 1;
    // The chain as the Config tab shows it.
    const char *szFirst = board.fFpgaFirst ? "   Device 1: XC3S500E" : "   Device 1: XCF04S";
    const char *szSecond = board.fFpgaFirst ? "   Device 2: XCF04S" : "   Device 2: XC3S500E";
    Check(work.FWaitLine(szFirst, 60000) && work.FWaitLine(szSecond, 60000),
          std::string(board.szUser) + ": the chain shown as " + szFirst + ", " + szSecond);
    // The board's designs and flash at a hundredth of their times.
    FSim(work, std::string("DOPT ") + board.szBoard + " timescale 1");
    CheckPromUntouched(work, board, std::string(board.szUser) + " at start");
    ProgramFlash(work, board);
    StartTest(work, board);
    Screenshot(g_szArtifacts, std::string("board-") + board.szUser);
    DWORD dwExit = work.orrin.Close();
    Check(dwExit == 0, std::string(board.szUser) + ": exit code 0 (" + std::to_string(dwExit) + ")");
    return cFail != 0;
}

} // namespace

int ScenarioDefaultBoard(const std::string &szSimCfg)
{
    return RunBoard(szSimCfg, {"usb1", "Board1", true});
}

int ScenarioPromFirst(const std::string &szSimCfg)
{
    return RunBoard(szSimCfg, {"pf1", "BsCorvalePromFirst", false});
}
