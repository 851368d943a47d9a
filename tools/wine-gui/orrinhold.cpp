// GUI scenarios of the plug-in pages that hold the program for their whole
// operation, on the boards of sim/configs/boardsupport.cfg (see orrinwork.h).
// While the operation runs, the program's tabs and connect bar are
// disabled, a board switch that gets through all the same is refused with
// its line (the connect bar shows the board in use, its plug-in stays), and
// the Config page's Program, pressed on its row, is refused with its line;
// the operation then ends as it would have, the board holds what it should,
// the FPGA still runs the plug-in's design, and afterwards the program's
// tabs, Config's Program and the switch work again.
// - "bs-memory-hold": the Miravo2 Memory page's flash erase (held on the
//   board by a flash that does not get ready until the checks are made).
// - "bs-memprog-hold": the Miravo3 Memory tab's erase of the parallel flash
//   (131 blocks at a quarter of their time); then a RAM write whose data transfer the
//   board stalls is cancelled with the window taking input all the while and
//   ends with its line, the next write works, and the program closed in the
//   same state ends within seconds.
// - "bs-selftest-hold": the Corvale self-test's flash test (12 s on the
//   board) and the Pentra self-test's memory run (its RAM test left busy
//   until the page gives it up); while the older page's monitor only shows
//   the board's inputs the program is not held.

#include "orrinwork.h"

#include <windows.h>

#include "wgawait.h"
#include "orrinanswer.h"
#include "wgdrive.h"

using namespace wg;
using namespace orrin;

namespace {

const char szSwitchRefused[] = "Another operation is running: the board in use stays selected until it has ended.";
const char szHostBusy[] = "A board operation is running: the scan-chain request was not started.";
const char szProgOk[] = "Programming Successful.";

// The board a scenario runs on, and the one it tries to switch to.
struct HOLDBOARD {
    const char *szBoard;   // name on the simulator's control channel
    const char *szUser;
    const char *szOther;
};

class HOLD {
public:
    HOLD(WORK &workIn, const HOLDBOARD &hbIn) : work(workIn), hb(hbIn) {}

    // The program on the board, its chain shown, the Config rows' file the
    // reference design; false when any of it is missing.
    bool FStart(const std::string &szSimCfg)
    {
        std::string szSerial = SzBoardSerial(szSimCfg, hb.szUser);
        Check(!szSerial.empty() && !SzBoardSerial(szSimCfg, hb.szOther).empty(), "the two boards in " + szSimCfg);
        std::string szBit = SzArtifactsWin() + "\\hold-reference.bit";
        Check(FMakeBitFileFor(szBit, "reference"), "hold-reference.bit written");
        if (szSerial.empty() || !work.FStart({{"DvcLast", "SN:" + szSerial}, {"ConfigFile1", szBit}}, false))
            return false;
        return FTakeBoard(0);
    }
    // The program switched to this board (after clineBefore): its chain shown,
    // the board and product the checks expect.
    bool FTakeBoard(size_t clineBefore)
    {
        bool fChain = work.FWaitLine("   Device 1: XC3S500E", TmsWait(60000), clineBefore);
        Check(fChain, std::string(hb.szUser) + ": its chain shown");
        szItemInUse = SzConnected(work.orrin);
        FAwaitUi([&] { return !SzText(work.orrin.Hwnd(idProduct)).empty(); });
        szProduct = SzText(work.orrin.Hwnd(idProduct));
        return fChain;
    }
    // The plug-in's page with controls idA and idB, shown (up to 60 s).
    HWND HwndPage(const std::string &szTab, int idA, int idB)
    {
        HWND hwndPage = HwndShowPluginPage(work, szTab, idA, idB);
        Check(hwndPage != nullptr, std::string(hb.szUser) + ": the \"" + szTab + "\" page");
        return hwndPage;
    }
    bool FTabsUsable() const
    {
        return IsWindowEnabled(work.orrin.Hwnd(idTab)) && IsWindowEnabled(GetParent(work.orrin.Hwnd(idCombo)));
    }
    // What the program lets through while the page holds it.
    void CheckHeld(HWND hwndPage, const std::string &szWhat)
    {
        Check(FAwaitUi([&] { return !IsWindowEnabled(work.orrin.Hwnd(idTab)) &&
                                  !IsWindowEnabled(GetParent(work.orrin.Hwnd(idCombo))); }),
              szWhat + ": the program's tabs and connect bar disabled while it runs");
        Screenshot(g_szArtifacts, "held");
        size_t cline = work.Cline();
        Check(FPick(work.orrin, hb.szOther), szWhat + ": " + hb.szOther + " picked in the connect bar");
        Check(work.FWaitLine(szSwitchRefused, TmsWait(60000), cline),
              szWhat + ": the switch is refused with a line" + SzLinesAfter(work, cline));
        Check(SzConnected(work.orrin) == szItemInUse && SzText(work.orrin.Hwnd(idProduct)) == szProduct &&
                  IsWindowVisible(hwndPage),
              szWhat + ": the board in use, its plug-in and the page stay (\"" + SzConnected(work.orrin) + "\")");
        Check(!FLineAfter(work, "Loading board information...", cline), szWhat + ": no plug-in was loaded");
        // The Config page's Program, as if the page could be reached.
        std::vector<HWND> rghwndRow = work.RghwndRows();
        Check(!rghwndRow.empty(), szWhat + ": the Config page's FPGA row");
        if (!rghwndRow.empty()) {
            cline = work.Cline();
            work.FStartProgram(rghwndRow[0]);
            Check(work.FWaitLine(szHostBusy, TmsWait(60000), cline),
                  szWhat + ": Config -> Program is refused with a line" + SzLinesAfter(work, cline));
        }
    }
    // Once the operation has ended: the program is given back, the FPGA
    // still ran szDesign until now, Config programs it, and (fSwitch) the
    // switch goes through.
    void CheckGivenBack(const std::string &szDesign, const std::string &szWhat, bool fSwitch)
    {
        Check(FAwaitUi([&] { return FTabsUsable(); }), szWhat + ": the program's tabs and connect bar enabled again");
        Check(SzFpga("design") == szDesign && SzFpga("done") == "1",
              szWhat + ": the FPGA still runs the page's design (" + SzFpga("design") + ")");
        HWND hwndConfig = work.HwndShowTab("Config");
        std::vector<HWND> rghwndRow = work.RghwndRows();
        Check(hwndConfig != nullptr && !rghwndRow.empty(), szWhat + ": the Config page and its row");
        if (!rghwndRow.empty()) {
            size_t cline = work.Cline();
            Check(work.FStartProgram(rghwndRow[0]), szWhat + ": Config -> Program starts");
            Check(work.FWaitLine(szProgOk, TmsWait(60000), cline) && !FLineAfter(work, szHostBusy, cline),
                  szWhat + ": programmed" + SzLinesAfter(work, cline));
            Check(SzFpga("design") == "reference" && SzFpga("done") == "1", szWhat + ": the FPGA runs the file's design");
            Check(FAwaitUi([&] { return FTabsUsable() && IsWindowEnabled(GetDlgItem(rghwndRow[0], 1002)); }),
                  szWhat + ": the Config page's controls back");
        }
        if (!fSwitch)
            return;
        HWND hwndOld = work.orrin.HwndSettingsPage();
        Check(FPick(work.orrin, hb.szOther) && work.orrin.HwndWaitSettingsPage(hwndOld, TmsWait(60000)) != hwndOld,
              szWhat + ": the switch to " + hb.szOther + " goes through");
    }
    std::string SzFpga(const std::string &szKey) { return work.SzSim(std::string("FPGA ") + hb.szBoard, szKey); }
    // A range of one of the board's memories.
    std::vector<uint8_t> RgbMem(const std::string &szMem, uint32_t addr, uint32_t cb)
    {
        std::string szName = std::string("hold-") + szMem + ".sav";
        std::vector<uint8_t> rgb;
        FSim(work, std::string("MEMSAVE ") + hb.szBoard + " " + szMem + " " + g_szArtifacts + "/" + szName + " " +
                       std::to_string(addr) + " " + std::to_string(cb));
        FReadHostFile(work.szDir + "\\" + szName, &rgb);
        return rgb;
    }
    // The board's memory szMem holds only 0xFF at the three addresses.
    void CheckBlank(const std::string &szMem, const std::string &szWhat)
    {
        for (uint32_t addr : {0u, 0x800000u, 0xFF0000u})
            Check(RgbMem(szMem, addr, 0x10000) == std::vector<uint8_t>(0x10000, 0xFF),
                  szWhat + ": the " + szMem + " is blank at " + std::to_string(addr));
    }
    void Sim(const std::string &szCmd) { FSim(work, szCmd); }
    // The page reads szLength bytes of the board's RAM into a new file, which
    // puts its memory design into the FPGA (the board's memories exist from
    // then on); true once a line beginning with szDone came and the page's
    // control idIdle is enabled again.
    bool FReadRam(HWND hwndPage, int idFile, int idLength, const char *szLength, int idRead, const std::string &szDone,
                  int idIdle)
    {
        std::string szFile = work.szDir + "\\hold-warmup.bin";
        DeleteFileA(szFile.c_str());
        SetText(GetDlgItem(hwndPage, idFile), szFile);
        SetText(GetDlgItem(hwndPage, idLength), szLength);
        size_t cline = work.Cline();
        ClickButton(GetDlgItem(hwndPage, idRead));
        bool fDone = FAwaitUi([&] {
            std::vector<std::string> rgsz = work.RgszLines();
            bool fLine = false;
            for (size_t i = cline; i < rgsz.size(); i++)
                fLine = fLine || rgsz[i].compare(0, szDone.size(), szDone) == 0;
            return fLine && IsWindowEnabled(GetDlgItem(hwndPage, idIdle));
        });
        Check(fDone, "the memory design loaded by a read" + SzLinesAfter(work, cline));
        return fDone;
    }

    WORK &work;
    const HOLDBOARD &hb;

private:
    std::string szItemInUse, szProduct;
};

const HOLDBOARD hbMiravo2 = {"bs05", "BsMiravo2v1", "BsMiravo1"};
const HOLDBOARD hbMiravo3 = {"bs04", "BsMiravo3v1", "BsPentra1"};
const HOLDBOARD hbCorvale = {"bs01", "BsCorvale1", "BsPentra1"};
const HOLDBOARD hbPentra = {"bs03", "BsPentra1", "BsCorvale1"};

// Miravo3 Memory tab controls.
enum {
    idcMpReadFile = 1099, idcMpWriteFile = 1100, idcMpReadLen = 1117, idcMpProgram = 1124, idcMpCancel = 1125,
    idcMpRead = 1127, idcMpErase = 1129, idcMpBpi = 1130, idcMpWrite = 1131, idcMpRam = 1139,
    idcMpVerifyWrite = 1004,
};

const char szMpCancelled[] = "Memory configuration cancelled.";

// The Miravo3 page's run has ended: its final line after clineBefore and
// its controls back; the lines of the run.
std::vector<std::string> RgszMpRun(WORK &work, HWND hwndPage, size_t clineBefore, DWORD tms)
{
    std::vector<std::string> rgsz;
    bool fEnded = FAwaitTrue(
        [&] {
            std::vector<std::string> rgszAll = work.RgszLines();
            rgsz.assign(rgszAll.begin() + std::min(clineBefore, rgszAll.size()), rgszAll.end());
            bool fEnd = false;
            for (const std::string &sz : rgsz)
                fEnd = fEnd || sz.compare(0, 4, "done") == 0 || sz == szMpCancelled ||
                       sz == "Memory configuration failed.";
            return fEnd && IsWindowEnabled(GetDlgItem(hwndPage, idcMpRead)) &&
                   !IsWindowEnabled(GetDlgItem(hwndPage, idcMpCancel));
        },
        TmsWait(tms));
    std::string szJoined;
    for (const std::string &sz : rgsz)
        szJoined += " | " + sz;
    Check(fEnded, "the run ends and the controls come back:" + szJoined);
    return rgsz;
}

// A RAM write of szFile whose first data piece the board stalls part-way;
// returns once the transfer stands still.
void StartStalledWrite(HOLD &hold, HWND hwndPage, const std::string &szFile)
{
    WORK &work = hold.work;
    hold.Sim(std::string("FAULT ") + hold.hb.szBoard + " stall 30000");
    SendMessageA(GetDlgItem(hwndPage, idcMpRam), BM_CLICK, 0, 0);
    SendMessageA(GetDlgItem(hwndPage, idcMpVerifyWrite), BM_SETCHECK, BST_UNCHECKED, 0);
    SetText(GetDlgItem(hwndPage, idcMpWriteFile), szFile);
    Settle(work.orrin.hwndMain);
    size_t cline = work.Cline();
    ClickButton(GetDlgItem(hwndPage, idcMpWrite));
    Check(FAwaitUi([&] {
              std::vector<std::string> rgsz = work.RgszLines();
              for (size_t i = cline; i < rgsz.size(); i++)
                  if (rgsz[i].compare(0, 24, "Configuring memory with:") == 0)
                      return true;
              return false;
          }),
          "stall: data are sent" + SzLinesAfter(work, cline));
    std::string szPhase;
    bool fStalled = FAwaitTrue(
        [&] {
            szPhase = work.SzSim(std::string("STATE ") + hold.hb.szBoard, "phase");
            return szPhase.find(" out=30000 ") != std::string::npos;
        },
        TmsWait(60000));
    Check(fStalled, "stall: the board's data phase stands still (" + szPhase + ")");
}

// Cancel on a stalled transfer: the window answers, the run ends with its
// line well before the runtime's transfer time-out, the next write works.
void CancelStalled(HOLD &hold, HWND hwndPage)
{
    WORK &work = hold.work;
    std::vector<uint8_t> rgb(0x100000);
    for (size_t i = 0; i < rgb.size(); i++)
        rgb[i] = static_cast<uint8_t>(i * 41 + (i >> 13) + 7);
    std::string szFile = work.szDir + "\\hold-stalled.bin";
    Check(FWriteHostFile(szFile, rgb), "hold-stalled.bin written");
    size_t cline = work.Cline();
    StartStalledWrite(hold, hwndPage, szFile);
    Check(IsWindowEnabled(GetDlgItem(hwndPage, idcMpCancel)) != FALSE, "stall: \"Cancel\" offered");
    DWORD tmsCancel = GetTickCount();
    ClickButton(GetDlgItem(hwndPage, idcMpCancel));
    Check(FTakesInput(work, TmsBound(3000)), "stall: the window takes input while the cancel is under way");
    std::vector<std::string> rgsz = RgszMpRun(work, hwndPage, cline, 60000);
    DWORD tmsTaken = GetTickCount() - tmsCancel;
    Note("the stalled write ended " + std::to_string(tmsTaken) + " ms after the cancel");
    Check(!rgsz.empty() && rgsz.back() == szMpCancelled, "stall: the run ends cancelled" + SzLinesAfter(work, cline));
    Check(tmsTaken < TmsBound(8000), "stall: the cancel does not wait for the transfer's time-out");
    hold.Sim(std::string("FAULT ") + hold.hb.szBoard + " clear");
    Check(FAwaitUi([&] { return hold.FTabsUsable(); }), "stall: the program's tabs usable again");

    // The board is usable again at once.
    cline = work.Cline();
    ClickButton(GetDlgItem(hwndPage, idcMpWrite));
    rgsz = RgszMpRun(work, hwndPage, cline, 120000);
    Check(!rgsz.empty() && rgsz.back().compare(0, 4, "done") == 0, "after the cancel: written again" + SzLinesAfter(work, cline));
    Check(hold.RgbMem("ram", 0, uint32_t(rgb.size())) == rgb, "after the cancel: the RAM holds the file");
}

void CloseStalled(HOLD &hold, HWND hwndPage)
{
    StartStalledWrite(hold, hwndPage, hold.work.szDir + "\\hold-stalled.bin");
    DWORD tmsClose = GetTickCount();
    DWORD dwExit = hold.work.orrin.Close();
    DWORD tmsTaken = GetTickCount() - tmsClose;
    Check(dwExit == 0, "closed while stalled: exit code 0 (" + std::to_string(dwExit) + ")");
    Check(tmsTaken < TmsBound(15000), "closed while stalled: the program ends within seconds (" +
                                         std::to_string(tmsTaken) + " ms)");
    Check(hold.work.SzSim(std::string("STATE ") + hold.hb.szBoard, "regport") == "0",
          "closed while stalled: the board's register port is released");
    hold.Sim(std::string("FAULT ") + hold.hb.szBoard + " clear");
}

} // namespace

int ScenarioBsMemoryHold(const std::string &szSimCfg)
{
    enum { idErase = 1115, idCancel = 1110 };
    WORK work;
    HOLD hold(work, hbMiravo2);
    if (!hold.FStart(szSimCfg))
        return 1;
    HWND hwndPage = hold.HwndPage("Memory", idErase, idCancel);
    if (hwndPage == nullptr)
        return 1;
    const std::string szBoard = hbMiravo2.szBoard;
    // A read of the RAM puts the memory design into the FPGA; then the whole
    // flash holds data.
    enum { idRead = 1004, idReadFile = 1098, idReadLength = 1117 };
    hold.FReadRam(hwndPage, idReadFile, idReadLength, "16", idRead, "Succesfully read RAM", idErase);
    hold.Sim("MEMFILL " + szBoard + " flash 0 0x1000000 0x00");
    hold.Sim("DOPT " + szBoard + " flash.erasenotready 1");
    size_t cline = work.Cline();
    ClickButton(GetDlgItem(hwndPage, idErase));
    Check(work.FWaitLine("Erasing flash (this may take up to 2 minutes)", tmsConfigureFirst, cline),
          "erase: the flash is erasing" + SzLinesAfter(work, cline));
    hold.CheckHeld(hwndPage, "erase");
    Check(IsWindowEnabled(GetDlgItem(hwndPage, idCancel)) && !FLineAfter(work, "Erase complete", cline),
          "erase: still running after the tries");
    hold.Sim("DOPT " + szBoard + " flash.erasenotready -");
    Check(FAwaitUi([&] { return FLineAfter(work, "Erase complete", cline) && IsWindowEnabled(GetDlgItem(hwndPage, idErase)); },
                 std::chrono::milliseconds(TmsWait(120000))),
          "erase: ends with \"Erase complete\"" + SzLinesAfter(work, cline));
    Check(!FLineAfter(work, szProgOk, cline), "erase: nothing was programmed during it");
    hold.CheckBlank("flash", "erase");
    hold.CheckGivenBack("miravo2-mem", "after the erase", true);
    DWORD dwExit = work.orrin.Close();
    Check(dwExit == 0, "exit code 0 (" + std::to_string(dwExit) + ")");
    return cFail != 0;
}

int ScenarioBsMemProgHold(const std::string &szSimCfg)
{
    WORK work;
    HOLD hold(work, hbMiravo3);
    if (!hold.FStart(szSimCfg))
        return 1;
    HWND hwndPage = hold.HwndPage("Memory", idcMpProgram, idcMpErase);
    if (hwndPage == nullptr)
        return 1;
    const std::string szBoard = hbMiravo3.szBoard;
    // A read of the RAM puts the memory design into the FPGA; then the whole
    // parallel flash holds data. Its 131 blocks are erased at a quarter of
    // their time.
    SendMessageA(GetDlgItem(hwndPage, idcMpRam), BM_CLICK, 0, 0);
    hold.FReadRam(hwndPage, idcMpReadFile, idcMpReadLen, "10", idcMpRead, "done", idcMpRead);
    hold.Sim("MEMFILL " + szBoard + " bpi 0 0x1000000 0x00");
    hold.Sim("DOPT " + szBoard + " timescale 25");
    SendMessageA(GetDlgItem(hwndPage, idcMpBpi), BM_CLICK, 0, 0);
    Settle(work.orrin.hwndMain);
    size_t cline = work.Cline();
    ClickButton(GetDlgItem(hwndPage, idcMpErase));
    std::string szBox = work.SzAnswerBox(IDYES);
    Check(szBox == "Are you sure you want to erase the entire flash?", "erase: asked \"" + szBox + "\"");
    Check(work.FWaitLine("Erasing memory...", tmsConfigureFirst, cline), "erase: erasing" + SzLinesAfter(work, cline));
    hold.CheckHeld(hwndPage, "erase");
    Check(IsWindowEnabled(GetDlgItem(hwndPage, idcMpCancel)) && !FLineAfter(work, "done", cline),
          "erase: still running after the tries (the checks above were made during it)");
    std::vector<std::string> rgsz = RgszMpRun(work, hwndPage, cline, 180000);
    Check(!rgsz.empty() && rgsz.back().compare(0, 4, "done") == 0, "erase: ends with \"done\"" + SzLinesAfter(work, cline));
    Check(!FLineAfter(work, szProgOk, cline), "erase: nothing was programmed during it");
    hold.CheckBlank("bpi", "erase");
    hold.Sim("DOPT " + szBoard + " timescale -");
    hold.CheckGivenBack("miravo3", "after the erase", false);

    hwndPage = hold.HwndPage("Memory", idcMpProgram, idcMpErase);
    if (hwndPage == nullptr)
        return 1;
    CancelStalled(hold, hwndPage);
    Screenshot(g_szArtifacts, "memprog-cancelled");
    CloseStalled(hold, hwndPage);
    return cFail != 0;
}

int ScenarioBsSelfTestHold(const std::string &szSimCfg)
{
    enum { idStart = 1091, idStop = 1094, idFlash = 1093, idMemory = 1092, idMemText = 1133 };
    WORK work;
    HOLD hold(work, hbCorvale);
    if (!hold.FStart(szSimCfg))
        return 1;
    HWND hwndPage = hold.HwndPage("Test", idStart, idStop);
    if (hwndPage == nullptr)
        return 1;
    Check(FClickAndWait(work, hwndPage, idStart, "Test Started."), "Corvale: test started");
    // The monitor only shows the board's inputs: the program is not held
    // (leaving the tab or switching boards stops it, saying so).
    Check(FAwaitUi([&] { return hold.FTabsUsable() && IsWindowEnabled(GetDlgItem(hwndPage, idFlash)); }),
          "Corvale: the program's tabs usable while the monitor runs");
    // The flash test at one and a half times its time (12 s of the 15 s the
    // page waits for it).
    hold.Sim("DOPT bs01 timescale 150");
    size_t cline = work.Cline();
    ClickButton(GetDlgItem(hwndPage, idFlash));
    Check(work.FWaitLine("Testing Flash (this may take up to 15 seconds)...", TmsWait(60000), cline),
          "Corvale: the flash test runs");
    hold.CheckHeld(hwndPage, "Corvale flash test");
    Check(!FLineAfter(work, "Flash test passed.", cline), "Corvale: the flash test still runs after the tries");
    Check(work.FWaitLine("Flash test passed.", TmsWait(60000), cline) && !FLineAfter(work, "Test Stopped.", cline),
          "Corvale: the flash test passes" + SzLinesAfter(work, cline));
    hold.Sim("DOPT bs01 timescale -");
    Check(FAwaitUi([&] { return hold.FTabsUsable(); }), "Corvale: the program given back after the test");
    Check(FClickAndWait(work, hwndPage, idStop, "Test Stopped."), "Corvale: test stopped");
    cline = work.Cline();
    hold.CheckGivenBack("corvale", "Corvale: after the flash test", true);

    // The newer page's memory run on Pentra, whose RAM test the design
    // leaves busy: the page gives it up after its 5 s and runs the flash
    // test.
    HOLD holdPentra(work, hbPentra);
    if (!holdPentra.FTakeBoard(cline))
        return 1;
    hwndPage = holdPentra.HwndPage("Test", idStart, idMemory);
    if (hwndPage == nullptr)
        return 1;
    holdPentra.Sim("DOPT bs03 fault.stuck.02 1");
    holdPentra.Sim("DLOGCLEAR bs03");
    cline = work.Cline();
    ClickButton(GetDlgItem(hwndPage, idMemory));
    Check(FAwaitUi([&] {
              std::vector<std::string> rgsz;
              FSim(work, "DLOG bs03", &rgsz);
              for (const std::string &sz : rgsz)
                  if (sz.compare(0, 6, "cmd 02") == 0)
                      return true;
              return false;
          }),
          "Pentra: the RAM test runs on the board");
    holdPentra.CheckHeld(hwndPage, "Pentra memory run");
    Check(SzText(GetDlgItem(hwndPage, idMemText)).find("Flash test") == std::string::npos,
          "Pentra: the memory run still runs after the tries");
    Check(FAwaitUi([&] { return SzText(GetDlgItem(hwndPage, idMemText)) == "RAM test failed, Flash test passed" &&
                              IsWindowEnabled(GetDlgItem(hwndPage, idMemory)); }),
          "Pentra: the memory run ends with its results (\"" + SzText(GetDlgItem(hwndPage, idMemText)) + "\")" +
              SzLinesAfter(work, cline));
    holdPentra.Sim("DOPT bs03 fault.stuck.02 -");
    holdPentra.CheckGivenBack("pentra", "Pentra: after the memory run", true);
    DWORD dwExit = work.orrin.Close();
    Check(dwExit == 0, "exit code 0 (" + std::to_string(dwExit) + ")");
    return cFail != 0;
}
