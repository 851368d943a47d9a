// GUI scenarios of the desktop program doing its work on simulated boards
// (work.cfg, with the plug-ins installed in the run's data folder): the
// Config tab identifies the chain and programs the FPGA (progress, cancel,
// unplug), Register I/O reads and writes registers in every number format,
// File I/O streams a file out and back, I/O Ex follows LEDs and switches the
// simulator changes, and boards are switched mid-way. The simulator confirms
// what the board ended up with.
#ifndef ORRINWORK_H
#define ORRINWORK_H

#include <windows.h>

#include <string>
#include <vector>

#include "ksimctl.h"
#include "orrinapp.h"

int ScenarioWorkConfig(const std::string &szSimCfg);
int ScenarioWorkRegsFiles(const std::string &szSimCfg);
int ScenarioWorkIoex(const std::string &szSimCfg);
int ScenarioWorkPlugins(const std::string &szSimCfg);
// The Config tab on a chain of CPLD, FPGA and PROM (chain.cfg, orrinchain.cpp).
int ScenarioChainPromCpld(const std::string &szSimCfg);
int ScenarioWorkBoardSupport(const std::string &szSimCfg);
// The "Flash" pages of the Corvale and Pentra plug-ins (orrinflash.cpp).
int ScenarioWorkFlash(const std::string &szSimCfg);
// The Miravo3 plug-in's Memory tab (memprog.cfg, orrinmemprog.cpp).
int ScenarioWorkMemProg(const std::string &szSimCfg);
// The power meter and graph of the Corvale and Pentra plug-ins (orrinpower.cpp).
int ScenarioWorkPower(const std::string &szSimCfg);
// The Miravo2 plug-in's Memory page (orrinmem.cpp).
int ScenarioBsMemory(const std::string &szSimCfg);
int ScenarioBsMemorySwitch(const std::string &szSimCfg);
// The Corvale plug-in's Flash and Test tabs on Board1 of sim/default.cfg, and
// on a board whose first chain device is no FPGA (orrindefault.cpp).
int ScenarioDefaultBoard(const std::string &szSimCfg);
int ScenarioPromFirst(const std::string &szSimCfg);
// The hold on the board in use: board switches and Config requests while an
// operation runs, and a chain read again after it was lost (orrinhost.cpp).
int ScenarioBsSwitchBusy(const std::string &szSimCfg);
int ScenarioBsHostLock(const std::string &szSimCfg);
int ScenarioBsChainLost(const std::string &szSimCfg);
// The Miravo2 and Miravo3 Memory pages and the self-test pages hold the
// program for their whole operation; the Miravo3 page's cancel of a stalled
// transfer (orrinhold.cpp).
int ScenarioBsMemoryHold(const std::string &szSimCfg);
int ScenarioBsMemProgHold(const std::string &szSimCfg);
int ScenarioBsSelfTestHold(const std::string &szSimCfg);
// The older self-test page on the boards of boardsupport.cfg (orrinselftest.cpp).
int ScenarioWorkSelfTest(const std::string &szSimCfg);
// The newer self-test page on the Pentra and Miravo3 boards of
// boardsupport.cfg (orrinselftest2.cpp).
int ScenarioWorkSelfTest2(const std::string &szSimCfg);
// The Corvale plug-in's Flash page when an operation is long, stalls or
// fails (orrinflashcancel.cpp), and the older self-test page's single tests
// (orrinselftest3.cpp).
int ScenarioWorkFlashCancel(const std::string &szSimCfg);
int ScenarioWorkSelfTestSingle(const std::string &szSimCfg);

// A configuration file of design szDesign for the work boards' FPGA.
bool FMakeBitFileFor(const std::string &szPath, const std::string &szDesign);

namespace orrin {

// Helpers the work scenarios share (orrinwork.cpp).
struct WORK {
    ORRIN orrin;
    KSIMCTL simctl;
    std::string szDir;   // Windows path of the scenario's own files
    mutable std::vector<std::string> rgszSeen;   // the status lines read so far

    ~WORK();
    // Registry with the run's data folder and the settings, the program
    // started and (fChain) the selected board's chain shown on the Config tab.
    bool FStart(const std::vector<std::pair<std::string, std::string>> &rgsetting = {}, bool fChain = true);
    // The program started on the board of szSimCfg whose user name is
    // szUser (its chain not awaited); a failed check when there is none.
    bool FStartOn(const std::string &szSimCfg, const std::string &szUser);
    // Every line the status window showed since the scenario first read it,
    // also those the window has dropped since (it keeps its newest lines
    // only), and waiting for one (up to tms). Cline() marks a point in it.
    std::vector<std::string> RgszLines() const;
    bool FWaitLine(const std::string &sz, DWORD tms = 20000, size_t clineBefore = 0) const;
    // The first of the lines rgszAny that shows (its index), or -1.
    int IWaitLine(const std::vector<std::string> &rgszAny, DWORD tms = 20000, size_t clineBefore = 0) const;
    size_t Cline() const { return RgszLines().size(); }
    // Show tab szName (as a click on it does); its page window.
    HWND HwndShowTab(const std::string &szName);
    // A message box of the program: wait for it, its text, then press idButton.
    std::string SzAnswerBox(int idButton, DWORD tms = 45000);
    // The scan-chain rows, top to bottom.
    std::vector<HWND> RghwndRows() const;
    // A "key value" line of a simulator answer.
    std::string SzSim(const std::string &szCmd, const std::string &szKey);
    // Program the FPGA row with the file of history entry 0; FALSE when the
    // request did not start.
    bool FStartProgram(HWND hwndRow);
};

// The longest wait for an operation that may configure the FPGA through the
// whole stack before its own work (a design for the page, the test image):
// 7 to 9 s on a quiet machine, more than a minute with every core taken.
constexpr DWORD tmsConfigureFirst = 150000;

// A status line seen after the first clineBefore lines; the lines after
// them, joined for a failure's text.
bool FLineAfter(const WORK &work, const std::string &szLine, size_t clineBefore);
std::string SzLinesAfter(const WORK &work, size_t clineBefore);
// A simulator command whose failure is a failed check (with korsim's reason).
bool FSim(WORK &work, const std::string &szCmd, std::vector<std::string> *prgsz = nullptr);
// Clicks the button once it is enabled. A page enables its buttons when its
// worker has ended, a little after the worker's last line (seconds after on
// a starved machine), and a click on a disabled button is lost: false, and
// a failed check naming szWhat, when it stays disabled for FAwaitUi's limit.
bool FClickEnabled(HWND hwndButton, const std::string &szWhat);
// A request (a self-test, a scan-chain operation) holds the program, its
// tabs disabled, until it has ended, a little after its last line; a click
// before then is not taken (the self-test pages' buttons even stay enabled
// meanwhile). True once the tabs are back.
bool FRequestBeforeEnded(const WORK &work);
// Clicks a button of the page (FClickEnabled) and waits for a status line
// after it.
bool FClickAndWait(WORK &work, HWND hwndPage, int id, const std::string &szLine, DWORD tms = tmsConfigureFirst);
// The user picks the board's item in the connect bar; true once the
// program's pages are rebuilt for it (orrinbs.cpp).
bool FSwitchTo(const ORRIN &orrin, const std::string &szItem);

// The serial of the board of szSimCfg whose user name is szUser ("" when
// there is none); the connect bar's item in use; the user picks item szItem
// of the connect bar's list once (false when there is no such item), as the
// list's own notification gives it (orrinhost.cpp).
std::string SzBoardSerial(const std::string &szSimCfg, const std::string &szUser);
std::string SzConnected(const ORRIN &orrin);
bool FPick(const ORRIN &orrin, const std::string &szItem);
// Shows tab szTab; the plug-in page there that holds controls idA and idB
// (up to 60 s), null when none.
HWND HwndShowPluginPage(WORK &work, const std::string &szTab, int idA, int idB);

// The folder of the scenario's pictures and files, as the program's Windows
// path ("Z:" + the host path).
std::string SzArtifactsWin();
// A child of hwndParent with id (direct child).
HWND HwndChild(HWND hwndParent, int id);
void SetText(HWND hwnd, const std::string &sz);
void ClickButton(HWND hwnd);
std::string SzHexOf(const std::vector<uint8_t> &rgb);
bool FWriteHostFile(const std::string &szPath, const std::vector<uint8_t> &rgb);
bool FReadHostFile(const std::string &szPath, std::vector<uint8_t> *prgb);

} // namespace orrin

#endif
