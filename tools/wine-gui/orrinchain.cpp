// GUI scenario of the desktop program's Config tab on a board whose chain
// holds a CoolRunner-II CPLD, a Spartan-3E FPGA and its Platform Flash PROM
// (chain.cfg): the rows' file boxes offer the history's files that fit each
// device, the PROM asks before taking a file made for the JTAG start-up
// clock, the CPLD is programmed from a .jed, its IDCODE read once and in a
// loop, and erased, an SVF file checks the chain's IDCODEs, the PROM is programmed from an .mcs (cancelled mid-way,
// then again) and the FPGA configures from it at the next power-on; the PROM
// erased, it no longer does; the board unplugged during a PROM download gives
// a clear error. The simulator confirms what each device ended up with.
// The short form (wgdrive.h) identifies the chain and programs the CPLD.

#include "orrinwork.h"

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <functional>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bitgen.h"
#include "cr2gen.h"
#include "mcsgen.h"
#include "wgawait.h"
#include "vendordata.h"
#include "wgdrive.h"

using namespace wg;
using namespace orrin;

namespace {

const char szBoard[] = "chain1";
const char szSerial[] = "SN:210183000C01";
// A row's request while another still runs: the program starts nothing and says so.
const char szScRefused[] = "Another operation is running: the scan-chain request was not started.";

enum { irowCpld = 0, irowFpga = 1, irowProm = 2 };
enum { idRowBrowse = 1001, idRowProgram = 1002, idRowCombo = 1003 };
enum { idMenuErase = 40019, idMenuGetId = 40022, idMenuLoopId = 40023, idCmdEscape = 40024 };
enum { idLoopCount = 1008, idLoopRun = 1009 };

// The files of the scenario, in the history in this order.
struct FILES {
    std::string szBit;    // a Spartan-3E .bit made for the JTAG start-up clock
    std::string szMcs;    // the PROM file of a design that starts up on CCLK
    std::string szJed;    // a design for the CPLD
    std::string szSvf;    // an SVF file (offered to every device) that checks the chain's IDCODEs
    std::string szSvfBad; // one that expects another version of the PROM
    std::vector<uint8_t> rgbPromImage;
    std::vector<uint8_t> rgfuse;
    bool fVendorJed = false;                      // szJed is the vendor's top.jed
    std::vector<std::vector<uint8_t>> rgrowJed;   // the rows the vendor's SVF of it programs
};

BGSPEC BgspecOf(bool fJtagClock)
{
    BGSPEC bgspec;
    bgspec.strPart = "3s500efg320";
    bgspec.idcode = 0x01C22093;
    bgspec.strDesign = "refio";
    bgspec.fJtagClock = fJtagClock;
    bgspec.cwordFrames = 16000;    // 64 KB: 125 pages of the PROM
    bgspec.strDate = "2026/12/10";
    bgspec.strTime = "12:00:00";
    return bgspec;
}

// SVF of the whole chain: after a reset every device shows its IDCODE; one
// scan reads the three, the PROM's (nearest TDO) first, and expects
// szIdcodeProm of the PROM, all 32 bits (the others without their version).
std::string StrSvfIdcodes(const std::string &szIdcodeProm)
{
    return "// the IDCODEs of the chain\r\n"
           "TRST OFF;\r\nENDIR IDLE;\r\nENDDR IDLE;\r\nSTATE RESET;\r\nSTATE IDLE;\r\n"
           "SDR 96 TDI (000000000000000000000000) TDO (06E5E09301C22093" + szIdcodeProm + ")\r\n"
           "    MASK (0FFFFFFF0FFFFFFFFFFFFFFF);\r\n"
           "STATE RESET;\r\n";
}

bool FMakeFiles(const std::string &szDir, FILES *pfiles)
{
    pfiles->szBit = szDir + "\\jtagclk.bit";
    pfiles->szMcs = szDir + "\\boot.mcs";
    pfiles->szJed = szDir + "\\cpld.jed";
    pfiles->szSvf = szDir + "\\chain.svf";
    pfiles->szSvfBad = szDir + "\\badid.svf";
    BGSPEC bgspecJtag = BgspecOf(true), bgspecCclk = BgspecOf(false);
    std::vector<uint8_t> rgbJtag, rgbCclk;
    if (!FBuildConfigData(bgspecJtag, &rgbJtag) || !FBuildConfigData(bgspecCclk, &rgbCclk))
        return false;
    pfiles->rgbPromImage = RgbPromImage(rgbCclk);
    std::string szMcs = StrMcs(pfiles->rgbPromImage);
    const CR2PART *ppart = PpartCr2("XC2C64A");
    if (ppart == nullptr)
        return false;
    pfiles->rgfuse = RgfuseOfSeed(ppart->cfuse, 19);
    std::string szJed = StrJedec("XC2C64A", pfiles->rgfuse, true);
    // the vendor's design as JEDEC file, with the rows its own SVF of it programs, where they are at hand
    vendordata::BYTES rgbJed, rgbSvf;
    if (vendordata::FHere() && vendordata::FReadFile(vendordata::SzFile("hackrf-xc2c64a/top.jed"), &rgbJed) &&
        vendordata::FReadFile(vendordata::SzFile("hackrf-xc2c64a/default.svf"), &rgbSvf)) {
        pfiles->rgrowJed = vendordata::RgrowCpldOfSvf(std::string(rgbSvf.begin(), rgbSvf.end()), ppart->crow,
                                                      ppart->cbitRow, ppart->cbitAddr);
        pfiles->fVendorJed = std::all_of(pfiles->rgrowJed.begin(), pfiles->rgrowJed.end(),
                                         [](const std::vector<uint8_t> &row) { return !row.empty(); });
        if (pfiles->fVendorJed)
            szJed.assign(rgbJed.begin(), rgbJed.end());
    }
    std::string szSvf = StrSvfIdcodes("05046093");
    std::string szSvfBad = StrSvfIdcodes("15046093");   // another version of the PROM
    return FWriteHostFile(pfiles->szBit, BitFileFromData(bgspecJtag, rgbJtag)) &&
           FWriteHostFile(pfiles->szMcs, std::vector<uint8_t>(szMcs.begin(), szMcs.end())) &&
           FWriteHostFile(pfiles->szJed, std::vector<uint8_t>(szJed.begin(), szJed.end())) &&
           FWriteHostFile(pfiles->szSvf, std::vector<uint8_t>(szSvf.begin(), szSvf.end())) &&
           FWriteHostFile(pfiles->szSvfBad, std::vector<uint8_t>(szSvfBad.begin(), szSvfBad.end()));
}

// The entries of a row's file box after it dropped down (it refills from
// the history then).
std::vector<std::string> RgszComboAfterDrop(HWND hwndRow)
{
    HWND hwndCombo = GetDlgItem(hwndRow, idRowCombo);
    SendMessageA(hwndRow, WM_COMMAND, MAKEWPARAM(idRowCombo, CBN_DROPDOWN), reinterpret_cast<LPARAM>(hwndCombo));
    std::vector<std::string> rgsz;
    int citem = static_cast<int>(SendMessageA(hwndCombo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < citem; i++) {
        // Text of another process's combo: the wide form arrives intact.
        WCHAR wsz[300] = L"";
        SendMessageW(hwndCombo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(wsz));
        char sz[300] = "";
        WideCharToMultiByte(CP_ACP, 0, wsz, -1, sz, sizeof(sz), nullptr, nullptr);
        rgsz.push_back(sz);
    }
    return rgsz;
}

std::string SzJoin(const std::vector<std::string> &rgsz)
{
    std::string sz;
    for (const std::string &szItem : rgsz)
        sz += (sz.empty() ? "" : ", ") + szItem;
    return sz;
}

// Choose the entry szName in the row's file box, as a user picks it from
// the list (the program associates the file, possibly asking first; the
// notification is posted so that its question can be answered).
bool FChooseFile(WORK &work, HWND hwndRow, const std::string &szName)
{
    std::vector<std::string> rgsz = RgszComboAfterDrop(hwndRow);
    auto it = std::find(rgsz.begin(), rgsz.end(), szName);
    if (it == rgsz.end())
        return false;
    HWND hwndCombo = GetDlgItem(hwndRow, idRowCombo);
    SendMessageA(hwndCombo, CB_SETCURSEL, static_cast<WPARAM>(it - rgsz.begin()), 0);
    PostMessageA(hwndRow, WM_COMMAND, MAKEWPARAM(idRowCombo, CBN_SELCHANGE), reinterpret_cast<LPARAM>(hwndCombo));
    Settle(work.orrin.hwndMain);
    return true;
}

int PosProgress(const WORK &work)
{
    return static_cast<int>(SendMessageA(work.orrin.Hwnd(idProgress), PBM_GETPOS, 0, 0));
}

// Wait for the first of the lines (after clineBefore); its index, or -1.
int IWaitLines(const WORK &work, const std::vector<std::string> &rgszEnd, size_t clineBefore, DWORD tms,
               int *pposMax = nullptr)
{
    tms = TmsWait(tms);
    DWORD tmsStart = GetTickCount();
    do {
        if (pposMax != nullptr)
            *pposMax = std::max(*pposMax, PosProgress(work));
        std::vector<std::string> rgsz = work.RgszLines();
        for (size_t iline = std::min(clineBefore, rgsz.size()); iline < rgsz.size(); iline++)
            for (size_t i = 0; i < rgszEnd.size(); i++)
                if (rgsz[iline] == rgszEnd[i])
                    return static_cast<int>(i);
        Sleep(TmsPoll(20));
    } while (GetTickCount() - tmsStart < tms);
    return -1;
}

bool FHasLine(const std::vector<std::string> &rgsz, const std::string &sz, size_t clineBefore)
{
    return std::find(rgsz.begin() + std::min(clineBefore, rgsz.size()), rgsz.end(), sz) != rgsz.end();
}

bool FHasLine(const WORK &work, const std::string &sz, size_t clineBefore)
{
    return FHasLine(work.RgszLines(), sz, clineBefore);
}

// Click the row's Program button and wait for the end of the request:
// TRUE when it ended with "Programming Successful.".
bool FProgramRow(WORK &work, HWND hwndRow, const std::string &szWhat, int *pposMax)
{
    size_t cline = work.Cline();
    HWND hwndProgram = GetDlgItem(hwndRow, idRowProgram);
    Check(FAwaitUi([&] { return IsWindowEnabled(hwndProgram) != FALSE; }), szWhat + ": the row's Program button is enabled");
    ClickButton(hwndProgram);
    int iend = IWaitLines(work, {"Programming Successful.", "Programming Failed."}, cline, 120000, pposMax);
    Check(iend >= 0, szWhat + ": the request ends");
    return iend == 0;
}

// A device-menu command of a row (as chosen from the badge's popup menu),
// given as a user gives it: once the page takes requests again (the tab
// control enabled: no operation running), and again when the program answers
// that another operation is running, a minute at most. The window takes
// requests again when it handles the last one's completion, which the worker
// sends a moment before it is free for the next: a command given at once (as
// only a program can) may find it busy. fnOutcome(cline) waits for the
// command's outcome from log line cline on: its index, iRefused for the
// refusal line, -1 for none.
int IPostRowCommand(WORK &work, HWND hwndRow, int idCmd, const std::function<int(size_t)> &fnOutcome, int iRefused)
{
    DWORD tmsStart = GetTickCount();
    for (;;) {
        FRequestBeforeEnded(work);
        size_t cline = work.Cline();
        PostMessageA(hwndRow, WM_COMMAND, MAKEWPARAM(idCmd, 0), 0);
        int iend = fnOutcome(cline);
        if (iend != iRefused)
            return iend;
        if (GetTickCount() - tmsStart >= TmsWait(60000)) {
            printf("     the program refused the command for %lu ms: \"%s\"\n",
                   static_cast<unsigned long>(GetTickCount() - tmsStart), szScRefused);
            return -1;
        }
        Sleep(TmsPoll(50));
    }
}

// The index of the line ending the row's command, or -1.
int IMenuCommand(WORK &work, HWND hwndRow, int idCmd, const std::vector<std::string> &rgszEnd)
{
    std::vector<std::string> rgszWait = rgszEnd;
    rgszWait.push_back(szScRefused);
    return IPostRowCommand(
        work, hwndRow, idCmd, [&](size_t cline) { return IWaitLines(work, rgszWait, cline, 60000); },
        static_cast<int>(rgszEnd.size()));
}

// The "key value" line of a simulator answer.
std::string SzSimKey(WORK &work, const std::string &szCmd, const std::string &szKey)
{
    return work.SzSim(szCmd, szKey);
}

// The board powered off and on again (cable out and in), as a user does to
// have the FPGA load from its PROM.
bool FPowerCycle(WORK &work)
{
    std::string szBoardArg = szBoard;
    return work.simctl.FCmd("UNPLUG " + szBoardArg) && work.simctl.FCmd("WAIT " + szBoardArg + " absent") &&
           work.simctl.FCmd("PLUG " + szBoardArg) && work.simctl.FCmd("WAIT " + szBoardArg + " present");
}

std::vector<uint8_t> CpldRow(WORK &work, unsigned irow)
{
    std::string sz = work.simctl.SzLine("CPLDROW " + std::string(szBoard) + " " + std::to_string(irow));
    std::vector<uint8_t> row;
    for (char ch : sz)
        row.push_back(ch == '1');
    return row;
}

// The program's "Loop Device ID" dialog, if it is shown.
HWND HwndLoopDialog(const WORK &work)
{
    for (HWND hwnd : RghwndTop(work.orrin.proc.pid, "#32770"))
        if (IsWindowVisible(hwnd) && SzText(hwnd) == "Loop Device ID")
            return hwnd;
    return nullptr;
}

// The row's Loop Device ID command, posted until the program takes it: its
// dialog, null if none came; *pcline the log's length when it was posted.
HWND HwndOpenLoopDialog(WORK &work, HWND hwndRow, size_t *pcline)
{
    HWND hwndLoop = nullptr;
    auto fnOutcome = [&](size_t cline) {
        *pcline = cline;
        bool fRefused = false;
        FAwaitUi([&] {
            hwndLoop = HwndLoopDialog(work);
            fRefused = hwndLoop == nullptr && FLineAfter(work, szScRefused, cline);
            return hwndLoop != nullptr || fRefused;
        });
        return hwndLoop != nullptr ? 0 : fRefused ? 1 : -1;
    };
    return IPostRowCommand(work, hwndRow, idMenuLoopId, fnOutcome, 1) == 0 ? hwndLoop : nullptr;
}

// A right click on the row's badge: whether the device menu appeared (its
// items' states are the program's own and cannot be read from another
// process; the window-free rules of them are tested natively). The menu is
// closed again with Escape.
bool FOpenDeviceMenu(WORK &work, HWND hwndRow, const std::string &szPicture)
{
    RECT rc = RcWindow(GetDlgItem(hwndRow, 1007));
    POINT pt = {(rc.left + rc.right) / 2, (rc.top + 7 + rc.bottom - 3) / 2};
    ScreenToClient(hwndRow, &pt);
    PostMessageA(hwndRow, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(pt.x, pt.y));
    HWND hwndMenu = nullptr;
    DWORD tmsStart = GetTickCount();
    while (hwndMenu == nullptr && GetTickCount() - tmsStart < TmsWait(60000)) {
        for (HWND hwnd : RghwndTop(work.orrin.proc.pid, "#32768"))
            if (IsWindowVisible(hwnd))
                hwndMenu = hwnd;
        if (hwndMenu == nullptr)
            Sleep(30);
    }
    if (hwndMenu == nullptr)
        return false;
    Sleep(300);   // the menu painted for the picture
    Screenshot(g_szArtifacts, szPicture);
    PostMessageA(hwndMenu, WM_KEYDOWN, VK_ESCAPE, 0);
    PostMessageA(hwndRow, WM_RBUTTONUP, 0, MAKELPARAM(pt.x, pt.y));
    Settle(work.orrin.hwndMain);
    return true;
}

// The rows are made one after another around their status lines: the check
// waits for the third.
void CheckRows(WORK &work, std::vector<HWND> *prghwndRow, const std::string &szWhat)
{
    FAwaitUi([&] { return (*prghwndRow = work.RghwndRows()).size() == 3; });
    Check(prghwndRow->size() == 3, szWhat + ": three device rows (" + std::to_string(prghwndRow->size()) + ")");
}

// The controls of a request come back once the window has handled its
// completion, a moment after its last line: wait for them.
bool FControlsBack(WORK &work, HWND hwndRow)
{
    return FAwaitUi([&] {
        return IsWindowEnabled(work.orrin.Hwnd(idTab)) && IsWindowEnabled(GetDlgItem(hwndRow, idRowProgram));
    });
}

// The rows before any request: each file box lists the history's files that
// fit its device, each badge opens its device menu, and the PROM questions a
// file made for the JTAG start-up clock.
void CheckRowChoices(WORK &work, const std::vector<HWND> &rghwndRow, const FILES &files)
{
    // Each row's file box lists the history's files that fit the device,
    // by file name.
    struct { int irow; std::vector<std::string> rgsz; } rgcombo[] = {
        {irowCpld, {"cpld.jed", "chain.svf", "badid.svf"}},
        {irowFpga, {"jtagclk.bit", "chain.svf", "badid.svf"}},
        {irowProm, {"jtagclk.bit", "boot.mcs", "chain.svf", "badid.svf"}},
    };
    for (auto &combo : rgcombo) {
        std::vector<std::string> rgsz = RgszComboAfterDrop(rghwndRow[combo.irow]);
        Check(rgsz == combo.rgsz, "file box of row " + std::to_string(combo.irow + 1) + ": " + SzJoin(rgsz));
        Check(!IsWindowEnabled(GetDlgItem(rghwndRow[combo.irow], idRowProgram)),
              "row " + std::to_string(combo.irow + 1) + ": Program disabled before a file is chosen");
    }

    // The device menus open from the badges.
    struct { int irow; const char *szPicture; } rgmenu[] = {
        {irowCpld, "chain-menu-cpld"}, {irowFpga, "chain-menu-fpga"}, {irowProm, "chain-menu-prom"},
    };
    for (auto &menu : rgmenu)
        Check(FOpenDeviceMenu(work, rghwndRow[menu.irow], menu.szPicture),
              "row " + std::to_string(menu.irow + 1) + ": a right click on the badge opens the device menu");
    Check(FResponsive(work.orrin.hwndMain) && work.RghwndRows().size() == 3, "the device menus closed again");

    // A .bit made for the JTAG start-up clock is questioned for the PROM;
    // No leaves the box without a choice and Program disabled.
    HWND hwndProm = rghwndRow[irowProm];
    size_t cline = work.Cline();
    Check(FChooseFile(work, hwndProm, "jtagclk.bit"), "PROM: jtagclk.bit chosen");
    std::string szBox = work.SzAnswerBox(IDNO);
    Check(szBox == "Startup clock for this file is 'JTAG CLK' instead of 'CCLK'.  Problems will likely occur.  \n"
                   "Associate config file with device anyway?",
          "PROM: the start-up clock question \"" + szBox + "\"");
    Settle(work.orrin.hwndMain);
    Check(FAwaitUi([&] { return SendDlgItemMessageA(hwndProm, idRowCombo, CB_GETCURSEL, 0, 0) == CB_ERR; }),
          "PROM: after No the file box has no choice");
    Check(!IsWindowEnabled(GetDlgItem(hwndProm, idRowProgram)), "PROM: after No Program stays disabled");
    Check(!FHasLine(work, "Set Config file for XCF04S:  \"" + files.szBit + "\"", cline),
          "PROM: the refused file is not set");
}

} // namespace

int ScenarioChainPromCpld(const std::string &)
{
    WORK work;
    std::string szDir = SzArtifactsWin();
    FILES files;
    Check(FMakeFiles(szDir, &files), "the scenario's configuration files");
    if (!work.FStart({{"DvcLast", szSerial}, {"ConfigFile1", files.szBit}, {"ConfigFile2", files.szMcs},
                      {"ConfigFile3", files.szJed}, {"ConfigFile4", files.szSvf},
                      {"ConfigFile5", files.szSvfBad}}))
        return 1;
    ORRIN &orrin = work.orrin;
    Check(work.FWaitLine("   Device 3: XCF04S"), "start: status line \"   Device 3: XCF04S\"");
    // The lines before it, read once (each read of the status window is a
    // message the program answers).
    std::vector<std::string> rgszStart = work.RgszLines();
    for (const char *sz : {"Found device ID: 05046093", "Found device ID: 01c22093", "Found device ID: 06e5e093",
                           "   Device 1: XC2C64A", "   Device 2: XC3S500E"})
        Check(FHasLine(rgszStart, sz, 0), std::string("start: status line \"") + sz + "\"");
    std::vector<HWND> rghwndRow;
    CheckRows(work, &rghwndRow, "start");
    Check(SzSimKey(work, std::string("FPGA ") + szBoard, "done") == "0", "start: the FPGA is not configured");
    Screenshot(g_szArtifacts, "chain-identified");
    if (rghwndRow.size() != 3)
        return 1;

    if (!FShortForm())
        CheckRowChoices(work, rghwndRow, files);

    // The CPLD from its .jed: programmed, its array holds the design, the
    // chain reads its IDCODE; then erased.
    HWND hwndProm = rghwndRow[irowProm], hwndCpld = rghwndRow[irowCpld];
    size_t cline = work.Cline();
    Check(FChooseFile(work, hwndCpld, "cpld.jed"), "CPLD: cpld.jed chosen");
    Check(work.FWaitLine("Set Config file for XC2C64A:  \"" + files.szJed + "\"", 60000, cline),
          "CPLD: status line \"Set Config file for XC2C64A: ...\"");
    int posMax = 0;
    cline = work.Cline();
    Check(FProgramRow(work, hwndCpld, "CPLD", &posMax), "CPLD: \"Programming Successful.\"");
    std::vector<std::string> rgszCpld = work.RgszLines();
    Check(FHasLine(rgszCpld, "Preparing to program XC2C64A...", cline) && FHasLine(rgszCpld, "Erasing device...", cline) &&
              FHasLine(rgszCpld, "Programming...", cline),
          "CPLD: the lines of the request (preparing, erasing, programming)");
    Check(posMax > 0, "CPLD: the progress bar moved (" + std::to_string(posMax) + ")");
    Check(SzSimKey(work, std::string("CPLD ") + szBoard, "done") == "1", "CPLD: the simulator's CPLD is DONE");
    Check(SzSimKey(work, std::string("CPLD ") + szBoard, "programshort") == "0" &&
              SzSimKey(work, std::string("CPLD ") + szBoard, "eraseshort") == "0",
          "CPLD: no erase or program cycle cut short");
    const CR2PART &part = *PpartCr2("XC2C64A");
    bool fSame = true;
    if (files.fVendorJed) {
        // the vendor's top.jed: exactly the rows the vendor's SVF of the design programs
        for (unsigned irow = 0; irow < part.crow; irow++)
            fSame = fSame && CpldRow(work, irow) == files.rgrowJed[irow];
        Check(fSame, "CPLD: every row of the array is the row the vendor's default.svf programs");
    } else {
        // a design of our own, placed by the map file the program reads (the wrapper's data folder)
        const char *szDataDir = getenv("YORL_DATADIR");
        CR2LAYOUT lay = LayoutCr2(part, szDataDir != nullptr ? szDataDir : "");
        Check(!lay.FEmpty(), "CPLD: the map file of XC2C64A reads");
        fSame = !lay.FEmpty();
        for (unsigned irow = 0; irow < part.crow; irow++)
            fSame = fSame && CpldRow(work, irow) == RowProgrammed(part, lay, files.rgfuse, irow, 0);
        Check(fSame, "CPLD: every row of the array holds the file's design");
    }
    Screenshot(g_szArtifacts, "chain-cpld-programmed");
    if (FShortForm())
        return orrin.ICloseChecked();
    Check(IMenuCommand(work, hwndCpld, idMenuGetId, {"Device ID: 06e5e093", "Failed to get device ID."}) == 0,
          "CPLD: Get Device ID reads 06e5e093");
    // Loop Device ID: the dialog offers 100 rounds; 7 asked, 7 read.
    HWND hwndLoop = HwndOpenLoopDialog(work, hwndCpld, &cline);
    Check(hwndLoop != nullptr && SzText(GetDlgItem(hwndLoop, idLoopCount)) == "100",
          "CPLD: the \"Loop Device ID\" dialog offers 100 iterations");
    if (hwndLoop != nullptr) {
        Screenshot(g_szArtifacts, "chain-loop-dialog");
        SendMessageA(GetDlgItem(hwndLoop, idLoopCount), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("7"));
        PostMessageA(hwndLoop, WM_COMMAND, MAKEWPARAM(idLoopRun, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(hwndLoop, idLoopRun)));
    }
    Check(IWaitLines(work, {"Device ID:  06e5e093 -  successfully looped 7 iterations.", "Failed to loop device ID."},
                     cline, 60000) == 0,
          "CPLD: \"Device ID:  06e5e093 -  successfully looped 7 iterations.\"");
    Check(FHasLine(work, "Looping device ID of XC2C64A...", cline), "CPLD: \"Looping device ID of XC2C64A...\"");
    Check(IMenuCommand(work, hwndCpld, idMenuErase, {"Erase Succesful.", "Erase Failed."}) == 0,
          "CPLD: \"Erase Succesful.\"");
    Check(SzSimKey(work, std::string("CPLD ") + szBoard, "done") == "0", "CPLD: erased, not DONE");
    Check(CpldRow(work, 5) == std::vector<uint8_t>(part.cbitRow, 1), "CPLD: erased cells read 1");
    Check(FControlsBack(work, hwndCpld), "CPLD: tab control and row enabled again after the erase");

    // An SVF file played through the FPGA's row: its TDO checks pass; one
    // expecting another PROM version fails.
    HWND hwndFpga = rghwndRow[irowFpga];
    Check(FChooseFile(work, hwndFpga, "chain.svf"), "SVF: chain.svf chosen");
    Check(FProgramRow(work, hwndFpga, "SVF", nullptr), "SVF: the IDCODE checks pass, \"Programming Successful.\"");
    // A file chosen enables Program whether or not the request before has
    // ended; a click before its end is refused.
    Check(FControlsBack(work, hwndFpga), "SVF: tab control and row enabled again");
    Check(FChooseFile(work, hwndFpga, "badid.svf"), "SVF: badid.svf chosen");
    cline = work.Cline();
    ClickButton(GetDlgItem(hwndFpga, idRowProgram));
    std::string szBox = work.SzAnswerBox(IDOK, 30000);
    Check(szBox == "Programming Failed.", "SVF: a TDO mismatch, message box \"" + szBox + "\"");
    Check(work.FWaitLine("Programming Failed.", 60000, cline), "SVF: status line \"Programming Failed.\"");
    Check(SzSimKey(work, std::string("FPGA ") + szBoard, "done") == "0", "SVF: the FPGA is left as it was");

    // The PROM from its .mcs: cancelled mid-way (Escape), then programmed.
    cline = work.Cline();
    Check(FChooseFile(work, hwndProm, "boot.mcs"), "PROM: boot.mcs chosen");
    Check(work.FWaitLine("Set Config file for XCF04S:  \"" + files.szMcs + "\"", 60000, cline),
          "PROM: status line \"Set Config file for XCF04S: ...\" without a question");
    cline = work.Cline();
    ClickButton(GetDlgItem(hwndProm, idRowProgram));
    DWORD tmsStart = GetTickCount();
    while (PosProgress(work) < 5 && GetTickCount() - tmsStart < TmsWait(60000))
        Sleep(20);
    Check(PosProgress(work) >= 5, "PROM cancel: the download runs");
    Check(!IsWindowEnabled(orrin.Hwnd(idTab)), "PROM cancel: the tab control is disabled during the download");
    // The CPLD's device menu stays usable meanwhile; what is chosen there
    // is refused while the download runs.
    std::string szErases = SzSimKey(work, std::string("CPLD ") + szBoard, "erases");
    SendMessageA(hwndCpld, WM_COMMAND, MAKEWPARAM(idMenuErase, 0), 0);
    SendMessageA(hwndCpld, WM_COMMAND, MAKEWPARAM(idMenuGetId, 0), 0);
    PostMessageA(orrin.hwndMain, WM_COMMAND, idCmdEscape, 0);
    szBox = work.SzAnswerBox(IDOK, 30000);
    Check(szBox == "Programming Failed.", "PROM cancel: message box \"" + szBox + "\"");
    Check(work.FWaitLine("Programming Failed.", 60000, cline), "PROM cancel: status line \"Programming Failed.\"");
    std::string szUsed = SzSimKey(work, std::string("PROM ") + szBoard, "used");
    Check(szUsed != std::to_string(files.rgbPromImage.size()),
          "PROM cancel: the image is not all in the flash (" + szUsed + " bytes used)");
    Check(FControlsBack(work, hwndProm), "PROM cancel: controls enabled again");
    Check(!FHasLine(work, "Getting device ID of XC2C64A...", cline) && !FHasLine(work, "Erase Succesful.", cline) &&
              SzSimKey(work, std::string("CPLD ") + szBoard, "erases") == szErases,
          "PROM cancel: the CPLD's menu commands during the download were refused (CPLD erases " + szErases + ")");
    // Cancelled while the PROM is being erased, before any page is written.
    cline = work.Cline();
    ClickButton(GetDlgItem(hwndProm, idRowProgram));
    Check(work.FWaitLine("Erasing device...", 60000, cline), "PROM cancel in the erase: the erase runs");
    PostMessageA(orrin.hwndMain, WM_COMMAND, idCmdEscape, 0);
    szBox = work.SzAnswerBox(IDOK, 30000);
    Check(szBox == "Programming Failed.", "PROM cancel in the erase: message box \"" + szBox + "\"");
    Check(!FHasLine(work, "Programming Successful.", cline), "PROM cancel in the erase: no success line");
    posMax = 0;
    Check(FProgramRow(work, hwndProm, "PROM", &posMax), "PROM again: \"Programming Successful.\"");
    Check(posMax > 0, "PROM: the progress bar moved (" + std::to_string(posMax) + ")");
    Check(SzSimKey(work, std::string("PROM ") + szBoard, "used") == std::to_string(files.rgbPromImage.size()),
          "PROM: the flash holds the whole image");
    Check(SzSimKey(work, std::string("PROM ") + szBoard, "isp") == "0", "PROM: out of ISP mode");
    Check(work.simctl.SzLine("PROMMEM " + std::string(szBoard) + " 4096 16") ==
              SzHexOf(std::vector<uint8_t>(files.rgbPromImage.begin() + 4096, files.rgbPromImage.begin() + 4112)),
          "PROM: flash bytes 4096..4111 are the file's");
    Check(SzSimKey(work, std::string("FPGA ") + szBoard, "done") == "0",
          "PROM: the FPGA waits for the next power-on");
    Screenshot(g_szArtifacts, "chain-prom-programmed");

    // Power off and on: the FPGA configures from the PROM.
    Check(FPowerCycle(work), "simulator: the board powered off and on");
    Check(SzSimKey(work, std::string("FPGA ") + szBoard, "done") == "1", "power-on: the FPGA is DONE");
    Check(SzSimKey(work, std::string("FPGA ") + szBoard, "design") == "refio", "power-on: the FPGA runs the PROM's design");

    // The chain identified again after the power cycle; the PROM erased, the
    // FPGA stays unconfigured at the next power-on.
    HWND hwndConfig = GetParent(GetParent(hwndProm));
    cline = work.Cline();
    Check(FAwaitUi([&] { return IsWindowEnabled(GetDlgItem(hwndConfig, 1001)) != FALSE; }),
          "after the power cycle: Initialize Chain enabled");
    ClickButton(GetDlgItem(hwndConfig, 1001));
    // 2 minutes: the identification after a power cycle took over 30 s once on a loaded 2-core machine.
    Check(work.FWaitLine("   Device 3: XCF04S", 120000, cline), "after the power cycle: the chain identified again");
    Settle(orrin.hwndMain);
    CheckRows(work, &rghwndRow, "after the power cycle");
    if (rghwndRow.size() != 3)
        return 1;
    hwndProm = rghwndRow[irowProm];
    Check(IMenuCommand(work, hwndProm, idMenuErase, {"Erase Succesful.", "Erase Failed."}) == 0,
          "PROM: \"Erase Succesful.\"");
    Check(SzSimKey(work, std::string("PROM ") + szBoard, "used") == "0", "PROM: erased, the flash is blank");
    // The erase ends a little after its line, and a request before its end
    // is refused; the row has no file yet, so only the tab control shows it.
    Check(FRequestBeforeEnded(work),
          "PROM: tab control enabled again after the erase");
    Check(FPowerCycle(work), "simulator: the board powered off and on again");
    Check(SzSimKey(work, std::string("FPGA ") + szBoard, "done") == "0",
          "power-on with the PROM erased: the FPGA stays unconfigured");
    Screenshot(g_szArtifacts, "chain-prom-erased");

    // Unplugged during a PROM download: a clear error, no hang.
    cline = work.Cline();
    Check(FChooseFile(work, hwndProm, "boot.mcs"), "PROM unplug: boot.mcs chosen");
    ClickButton(GetDlgItem(hwndProm, idRowProgram));
    tmsStart = GetTickCount();
    while (PosProgress(work) < 5 && GetTickCount() - tmsStart < TmsWait(60000))
        Sleep(20);
    Check(PosProgress(work) >= 5, "PROM unplug: the download runs");
    Check(work.simctl.FCmd(std::string("UNPLUG ") + szBoard), "simulator: board unplugged during the PROM download");
    szBox = work.SzAnswerBox(IDOK, 30000);
    Check(szBox == "Programming Failed.", "PROM unplug: message box \"" + szBox + "\"");
    Check(work.FWaitLine("Programming Failed.", 60000, cline), "PROM unplug: status line \"Programming Failed.\"");
    Check(FResponsive(orrin.hwndMain) && FControlsBack(work, hwndProm),
          "PROM unplug: program responsive, controls enabled again");
    Screenshot(g_szArtifacts, "chain-prom-unplugged");
    Check(work.simctl.FCmd(std::string("PLUG ") + szBoard) && work.simctl.FCmd("WAIT " + std::string(szBoard) + " present"),
          "simulator: board plugged again");

    // Closed during a PROM download: the download is stopped before the
    // program's window goes, the program ends cleanly and the board is free.
    cline = work.Cline();
    ClickButton(GetDlgItem(hwndConfig, 1001));
    Check(work.FWaitLine("   Device 3: XCF04S", 60000, cline), "close: the chain identified again");
    CheckRows(work, &rghwndRow, "close");
    if (rghwndRow.size() != 3)
        return 1;
    hwndProm = rghwndRow[irowProm];
    Check(FChooseFile(work, hwndProm, "boot.mcs"), "close: boot.mcs chosen for the PROM");
    Check(FAwaitUi([&] { return IsWindowEnabled(GetDlgItem(hwndProm, idRowProgram)) != FALSE; }),
          "close: the PROM's Program enabled");
    cline = work.Cline();
    ClickButton(GetDlgItem(hwndProm, idRowProgram));
    Check(FAwaitUi([&] { return PosProgress(work) >= 5; }), "close: the PROM download runs");
    DWORD dwExit = orrin.Close();
    Check(dwExit == 0, "closed during the PROM download: exit code 0 (" + std::to_string(dwExit) + ")");
    std::string szPorts = SzSimKey(work, std::string("STATE ") + szBoard, "jtagports");
    Check(szPorts == "0", "closed during the PROM download: the board's JTAG port is released (" + szPorts + ")");
    std::string szIsp = SzSimKey(work, std::string("PROM ") + szBoard, "isp");
    Check(!szIsp.empty(), "closed during the PROM download: the simulator answers for the PROM (isp " + szIsp + ")");
    std::string szHist = SzStapol("ConfigFile2") + " " + SzStapol("ConfigFile3");
    Check(szHist == files.szMcs + " " + files.szJed, "the file history is kept: " + szHist);
    return cFail != 0;
}
