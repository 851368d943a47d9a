// GUI scenarios of the program's hold on the board in use, on the boards of
// sim/configs/boardsupport.cfg with the plug-ins installed (see orrinwork.h):
// - "bs-switch-busy": another board is picked in the connect bar while a
//   File I/O upload runs on a board known by its chain (Miravo2 - 500). The
//   switch is refused with a line, the connect bar shows the board in use
//   again, its plug-in stays and the upload ends with its line; afterwards
//   the switch loads the other board's plug-in (Miravo - 200), identified by
//   that board's own chain. The connect bar's list drops down several items
//   high.
// - "bs-host-lock": while the Corvale plug-in erases its flash (through the
//   design it loaded into the FPGA), the program's tabs and connect bar are
//   disabled, and neither a board switch nor a Config program gets through:
//   the erase ends, the flash is blank and the FPGA was not reprogrammed.
//   Once the erase has ended both work again.
// - "bs-chain-lost": the chain becomes unreadable (TDO stuck, as on a board
//   without power), the Flash page's program fails saying that no device was
//   found; with the chain back, Config -> Program reads the chain again
//   instead of programming blind, gives the controls back, and the next
//   Program configures the FPGA.
// The simulator tells what each board ended up with.

#include "orrinwork.h"

#include <windows.h>
#include <commctrl.h>

#include <algorithm>

#include "wgawait.h"
#include "wgdrive.h"
#include "wgsim.h"

using namespace wg;
using namespace orrin;

namespace orrin {

std::string SzBoardSerial(const std::string &szSimCfg, const std::string &szUser)
{
    for (const SIMBOARD &board : RgboardRead(szSimCfg))
        if (board.szUser == szUser)
            return board.szSerial;
    return "";
}

// Text of item i of a combo box of the program (the wide form arrives intact).
static std::string SzComboItem(HWND hwndCombo, int i)
{
    WCHAR wsz[300] = L"";
    if (SendMessageW(hwndCombo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(wsz)) == CB_ERR)
        return "";
    char sz[300] = "";
    WideCharToMultiByte(CP_ACP, 0, wsz, -1, sz, sizeof(sz), nullptr, nullptr);
    return sz;
}

std::string SzConnected(const ORRIN &orrin)
{
    HWND hwndCombo = orrin.Hwnd(idCombo);
    return SzComboItem(hwndCombo, static_cast<int>(SendMessageA(hwndCombo, CB_GETCURSEL, 0, 0)));
}

// The user picks item szItem of the connect bar's list (as the list's own
// notification gives it); false when the list has no such item.
bool FPick(const ORRIN &orrin, const std::string &szItem)
{
    HWND hwndCombo = orrin.Hwnd(idCombo);
    int citem = static_cast<int>(SendMessageA(hwndCombo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < citem; i++) {
        if (SzComboItem(hwndCombo, i) != szItem)
            continue;
        SendMessageA(hwndCombo, CB_SETCURSEL, i, 0);
        SendMessageA(GetParent(hwndCombo), WM_COMMAND, MAKEWPARAM(idCombo, CBN_SELENDOK),
                     reinterpret_cast<LPARAM>(hwndCombo));
        Settle(orrin.hwndMain);
        return true;
    }
    return false;
}

HWND HwndShowPluginPage(WORK &work, const std::string &szTab, int idA, int idB)
{
    HWND hwndPage = nullptr;
    FAwaitUi([&] {
        work.HwndShowTab(szTab);
        HWND hwndCtl = HwndFindId(work.orrin.hwndMain, idA);
        if (hwndCtl != nullptr && HwndFindId(GetParent(hwndCtl), idB) != nullptr && IsWindowVisible(hwndCtl))
            hwndPage = GetParent(hwndCtl);
        return hwndPage != nullptr;
    });
    return hwndPage;
}

} // namespace orrin

namespace {

// The program's tabs and connect bar enabled: its request has ended, a
// little after the request's last line, and a switch of boards is taken.
bool FTabsAndConnectBarBack(const WORK &work)
{
    return FAwaitUi([&] {
        return IsWindowEnabled(work.orrin.Hwnd(idTab)) && IsWindowEnabled(GetParent(work.orrin.Hwnd(idCombo)));
    });
}

enum { idFileUpload = 1004, idFileStart = 1048, idFileReg = 1049, idFileUlCombo = 1060, idFileEntire = 1129 };
enum { idFlProgFile = 1098, idFlProgram = 1124, idFlCancel = 1125, idFlErase = 1129 };
enum { idInitChain = 1001 };

const char szSwitchRefused[] = "Another operation is running: the board in use stays selected until it has ended.";
const char szHostBusy[] = "A board operation is running: the scan-chain request was not started.";
const char szChainChanged[] = "The scan chain is no longer the one shown: initializing it again.";
const char szNoChain[] = "No device was found in the scan chain: the board's design was not loaded.";
const char szProgOk[] = "Programming Successful.";

// The dropped-down list of the connect bar shows several boards at once.
void CheckDropDownHeight(WORK &work)
{
    HWND hwndCombo = work.orrin.Hwnd(idCombo);
    int citem = static_cast<int>(SendMessageA(hwndCombo, CB_GETCOUNT, 0, 0));
    int cyItem = static_cast<int>(SendMessageA(hwndCombo, CB_GETITEMHEIGHT, 0, 0));
    SendMessageA(hwndCombo, CB_SHOWDROPDOWN, TRUE, 0);
    HWND hwndList = nullptr;
    FAwaitUi([&] {
        for (HWND hwnd : RghwndTop(work.orrin.proc.pid, "ComboLBox"))
            if (IsWindowVisible(hwnd))
                hwndList = hwnd;
        return hwndList != nullptr;
    });
    Check(hwndList != nullptr, "connect bar: the list drops down");
    if (hwndList != nullptr) {
        Settle(work.orrin.hwndMain);
        Screenshot(g_szArtifacts, "connect-list");
        RECT rc;
        GetClientRect(hwndList, &rc);
        int cshown = cyItem > 0 ? (rc.bottom - rc.top) / cyItem : 0;
        Check(citem >= 8 && cshown >= 6, "connect bar: the dropped-down list shows " + std::to_string(cshown) +
                                             " of " + std::to_string(citem) + " boards at once (item height " +
                                             std::to_string(cyItem) + ")");
    }
    SendMessageA(hwndCombo, CB_SHOWDROPDOWN, FALSE, 0);
    Settle(work.orrin.hwndMain);
}

// Every message box the program shows while fn() is false is noted and
// answered with OK; fn()'s last value (up to 60 s).
template <typename FN> bool FAwaitAnsweringBoxes(WORK &work, std::vector<std::string> *prgszBox, FN fn)
{
    return FAwaitUi([&] {
        for (HWND hwnd : RghwndTop(work.orrin.proc.pid, "#32770")) {
            HWND hwndText = GetDlgItem(hwnd, 0xFFFF);
            if (hwndText == nullptr || !IsWindowVisible(hwnd))
                continue;
            prgszBox->push_back(SzText(hwndText));
            PostMessageA(hwnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(hwnd, IDOK)));
            Settle(work.orrin.hwndMain);
        }
        return fn();
    });
}

// The Config page's controls and the program's tabs are usable.
bool FConfigUsable(const WORK &work, HWND hwndConfig)
{
    std::vector<HWND> rghwndRow = work.RghwndRows();
    return !rghwndRow.empty() && IsWindowEnabled(work.orrin.Hwnd(idTab)) &&
           IsWindowEnabled(GetDlgItem(hwndConfig, idInitChain)) &&
           IsWindowEnabled(GetDlgItem(rghwndRow[0], 1003));
}

std::string SzFpga(WORK &work, const std::string &szBoard, const std::string &szKey)
{
    return work.SzSim("FPGA " + szBoard, szKey);
}

} // namespace

int ScenarioBsSwitchBusy(const std::string &szSimCfg)
{
    WORK work;
    const std::string szBoard = "bs05";
    const int cbUpload = 512 * 1024;   // 64 blocks, within what the control channel shows of the sink
    std::string szSerial = SzBoardSerial(szSimCfg, "BsMiravo2v1");
    Check(!szSerial.empty() && !SzBoardSerial(szSimCfg, "BsMiravo1").empty(), "the two boards in " + szSimCfg);
    std::string szUp = SzArtifactsWin() + "\\upload.bin";
    std::vector<uint8_t> rgbUp(cbUpload);
    for (size_t i = 0; i < rgbUp.size(); i++)
        rgbUp[i] = static_cast<uint8_t>(i * 29 + (i >> 11));
    Check(FWriteHostFile(szUp, rgbUp), "upload.bin written");
    if (szSerial.empty() || !work.FStart({{"DvcLast", "SN:" + szSerial}, {"DataFile1", szUp}}, false))
        return 1;
    Check(work.FWaitLine("   Device 1: XC3S500E", 60000), "Miravo2 - 500: its chain shown");
    Check(FAwaitUi([&] { return SzText(work.orrin.Hwnd(idProduct)) == "Miravo2 - 500"; }),
          "Miravo2 - 500: product \"" + SzText(work.orrin.Hwnd(idProduct)) + "\"");
    std::string szItemInUse = SzConnected(work.orrin);
    CheckDropDownHeight(work);
    Check(SzConnected(work.orrin) == szItemInUse, "connect bar: the board in use still selected after the list closed");

    // The upload, held by the board in its first block until the switch
    // has been tried.
    size_t cbBefore = work.simctl.SzLine("REGSTREAM " + szBoard + " 0x42").size() / 2;
    FSim(work, "FAULT " + szBoard + " stall 100");
    HWND hwndFile = work.HwndShowTab("File I/O");
    Check(hwndFile != nullptr, "File I/O page shown");
    if (hwndFile == nullptr)
        return 1;
    HWND hwndUl = GetDlgItem(hwndFile, idFileUlCombo);
    SendMessageA(hwndFile, WM_COMMAND, MAKEWPARAM(idFileUlCombo, CBN_DROPDOWN), reinterpret_cast<LPARAM>(hwndUl));
    SendMessageA(hwndUl, CB_SETCURSEL, 0, 0);
    SendMessageA(hwndFile, WM_COMMAND, MAKEWPARAM(idFileUlCombo, CBN_SELCHANGE), reinterpret_cast<LPARAM>(hwndUl));
    SetText(GetDlgItem(hwndFile, idFileReg), "0x42");
    SetText(GetDlgItem(hwndFile, idFileStart), "0");
    SendMessageA(GetDlgItem(hwndFile, idFileEntire), BM_SETCHECK, BST_CHECKED, 0);
    SendMessageA(hwndFile, WM_COMMAND, idFileEntire, 0);
    Check(FAwaitUi([&] { return IsWindowEnabled(GetDlgItem(hwndFile, idFileUpload)) != FALSE; }), "Upload enabled");
    size_t cline = work.Cline();
    ClickButton(GetDlgItem(hwndFile, idFileUpload));
    Check(FAwaitUi([&] { return work.simctl.SzLine("REGSTREAM " + szBoard + " 0x42").size() / 2 == cbBefore + 100; }),
          "the upload runs (held in its first block)");

    Check(FPick(work.orrin, "BsMiravo1"), "BsMiravo1 picked in the connect bar");
    Check(work.FWaitLine(szSwitchRefused, 60000, cline), "the switch is refused with a line" + SzLinesAfter(work, cline));
    Screenshot(g_szArtifacts, "switch-refused");
    Check(SzConnected(work.orrin) == szItemInUse,
          "the connect bar shows the board in use again (\"" + SzConnected(work.orrin) + "\")");
    Check(SzText(work.orrin.Hwnd(idProduct)) == "Miravo2 - 500" && IsWindowVisible(hwndFile),
          "the board in use keeps its plug-in and pages (product \"" + SzText(work.orrin.Hwnd(idProduct)) + "\")");
    Check(!FLineAfter(work, "Loading board information...", cline), "no plug-in was loaded");
    FSim(work, "FAULT " + szBoard + " clear");

    // The upload ends with its line (the held block may have timed out
    // meanwhile on a slow machine: then it ends as failed).
    const std::string szUploaded = "Successfully read " + std::to_string(cbUpload) + " bytes from " + szUp + ".";
    const std::string szFailed = "Failed to read " + std::to_string(cbUpload) + " bytes from " + szUp + ".";
    Check(FAwaitUi([&] { return FLineAfter(work, szUploaded, cline) || FLineAfter(work, szFailed, cline); },
                 std::chrono::seconds(120)),
          "the upload ends with its line" + SzLinesAfter(work, cline));
    if (FLineAfter(work, szUploaded, cline)) {
        size_t cbGot = work.simctl.SzLine("REGSTREAM " + szBoard + " 0x42").size() / 2;
        Check(cbGot == cbBefore + cbUpload,
              "the board received the whole upload (" + std::to_string(cbGot - cbBefore) + " bytes)");
    }
    Check(FAwaitUi([&] { return IsWindowEnabled(GetDlgItem(hwndFile, idFileUpload)) != FALSE; }),
          "File I/O controls enabled again");
    Check(FTabsAndConnectBarBack(work), "the program's tabs and connect bar enabled again");

    // Now the switch goes through, and the plug-in is the new board's.
    cline = work.Cline();
    HWND hwndOld = work.orrin.HwndSettingsPage();
    Check(FPick(work.orrin, "BsMiravo1"), "BsMiravo1 picked again");
    Check(work.orrin.HwndWaitSettingsPage(hwndOld, 60000) != hwndOld, "the pages rebuilt for BsMiravo1");
    Check(work.FWaitLine("   Device 1: XC3S200", 60000, cline), "BsMiravo1: its chain shown" + SzLinesAfter(work, cline));
    Check(FAwaitUi([&] { return SzText(work.orrin.Hwnd(idProduct)) == "Miravo - 200"; }),
          "BsMiravo1: product \"" + SzText(work.orrin.Hwnd(idProduct)) + "\"");
    Check(!FLineAfter(work, szSwitchRefused, cline), "the switch after the upload is not refused");
    DWORD dwExit = work.orrin.Close();
    Check(dwExit == 0, "exit code 0 (" + std::to_string(dwExit) + ")");
    return cFail != 0;
}

int ScenarioBsHostLock(const std::string &szSimCfg)
{
    WORK work;
    const std::string szBoard = "bs01";
    std::string szSerial = SzBoardSerial(szSimCfg, "BsCorvale1");
    std::string szBit = SzArtifactsWin() + "\\host-lock.bit";
    Check(FMakeBitFileFor(szBit, "reference"), "host-lock.bit written");
    if (szSerial.empty() || !work.FStart({{"DvcLast", "SN:" + szSerial}, {"ConfigFile1", szBit}}, false))
        return 1;
    Check(work.FWaitLine("   Device 1: XC3S500E", 60000), "BsCorvale1: its chain shown");
    std::string szItemInUse = SzConnected(work.orrin);
    std::string szProduct = SzText(work.orrin.Hwnd(idProduct));
    // The whole-chip erase takes 30 s (three tenths of its data-sheet time).
    FSim(work, "DOPT " + szBoard + " timescale 30");
    HWND hwndFlash = HwndShowPluginPage(work, "Flash", idFlProgram, idFlErase);
    Check(hwndFlash != nullptr, "the Corvale plug-in's Flash page");
    if (hwndFlash == nullptr)
        return 1;
    size_t cline = work.Cline();
    ClickButton(GetDlgItem(hwndFlash, idFlErase));
    std::string szBox = work.SzAnswerBox(IDYES);
    Check(szBox == "Are you sure you want to erase the entire flash?", "erase: asked \"" + szBox + "\"");
    Check(work.FWaitLine("Erasing Flash memory...", tmsConfigureFirst, cline), "erase: the flash is erasing" + SzLinesAfter(work, cline));
    auto fErasing = [&] { return IsWindowEnabled(GetDlgItem(hwndFlash, idFlCancel)) && !FLineAfter(work, "done", cline); };
    Check(fErasing(), "erase: running");
    Check(FAwaitUi([&] { return !IsWindowEnabled(work.orrin.Hwnd(idTab)) && !IsWindowEnabled(GetParent(work.orrin.Hwnd(idCombo))); }),
          "erase: the program's tabs and connect bar disabled while it runs");
    Screenshot(g_szArtifacts, "erase-running");

    // A switch that gets through anyway (the list's notification) is refused.
    size_t clineTry = work.Cline();
    Check(FPick(work.orrin, "BsPentra1"), "BsPentra1 picked in the connect bar");
    Check(work.FWaitLine(szSwitchRefused, 60000, clineTry), "erase: the switch is refused with a line");
    Check(SzConnected(work.orrin) == szItemInUse && SzText(work.orrin.Hwnd(idProduct)) == szProduct &&
              IsWindowVisible(hwndFlash),
          "erase: the board in use, its plug-in and the Flash page stay");
    // So is the Config page's Program, should the page be reached.
    HWND hwndConfig = work.HwndShowTab("Config");
    std::vector<HWND> rghwndRow = work.RghwndRows();
    if (hwndConfig != nullptr && IsWindowVisible(hwndConfig) && !rghwndRow.empty()) {
        clineTry = work.Cline();
        work.FStartProgram(rghwndRow[0]);
        Check(work.FWaitLine(szHostBusy, 60000, clineTry),
              "erase: Config -> Program is refused with a line" + SzLinesAfter(work, clineTry));
    }
    Check(fErasing(), "erase: still running after the tries (the checks above were made during it)");

    Check(FAwaitUi([&] { return FLineAfter(work, "done", cline) && IsWindowEnabled(GetDlgItem(hwndFlash, idFlErase)); },
                 std::chrono::seconds(180)),
          "erase: ends with \"done\"" + SzLinesAfter(work, cline));
    Check(!FLineAfter(work, szProgOk, cline) && SzFpga(work, szBoard, "design") != "reference",
          "erase: the FPGA was not reprogrammed during it (design " + SzFpga(work, szBoard, "design") + ")");
    for (uint32_t addr : {0u, 0x1000000u, 0x1FF0000u}) {
        std::string szHost = g_szArtifacts + "/host-lock-flash.sav";
        std::vector<uint8_t> rgb;
        Check(work.simctl.FCmd("MEMSAVE " + szBoard + " bpi " + szHost + " " + std::to_string(addr) + " 65536") &&
                  FReadHostFile(work.szDir + "\\host-lock-flash.sav", &rgb) && rgb == std::vector<uint8_t>(65536, 0xFF),
              "erase: the flash is blank at " + std::to_string(addr));
    }
    Check(FTabsAndConnectBarBack(work), "after the erase: the program's tabs and connect bar enabled again");

    // The host given back: Config programs the FPGA, the switch goes through.
    hwndConfig = work.HwndShowTab("Config");
    rghwndRow = work.RghwndRows();
    Check(hwndConfig != nullptr && !rghwndRow.empty(), "after the erase: the Config page and its row");
    if (!rghwndRow.empty()) {
        cline = work.Cline();
        Check(work.FStartProgram(rghwndRow[0]), "after the erase: Config -> Program starts");
        Check(work.FWaitLine(szProgOk, 60000, cline) && !FLineAfter(work, szHostBusy, cline),
              "after the erase: programmed" + SzLinesAfter(work, cline));
        Check(SzFpga(work, szBoard, "design") == "reference" && SzFpga(work, szBoard, "done") == "1",
              "after the erase: the FPGA runs the file's design");
    }
    Check(FTabsAndConnectBarBack(work), "after the program: the program's tabs and connect bar enabled again");
    HWND hwndOld = work.orrin.HwndSettingsPage();
    Check(FPick(work.orrin, "BsPentra1") && work.orrin.HwndWaitSettingsPage(hwndOld, 60000) != hwndOld,
          "after the erase: the switch to BsPentra1 goes through");
    DWORD dwExit = work.orrin.Close();
    Check(dwExit == 0, "exit code 0 (" + std::to_string(dwExit) + ")");
    return cFail != 0;
}

int ScenarioBsChainLost(const std::string &szSimCfg)
{
    WORK work;
    const std::string szBoard = "bs01";
    std::string szSerial = SzBoardSerial(szSimCfg, "BsCorvale1");
    std::string szBit = SzArtifactsWin() + "\\chain-lost.bit";
    Check(FMakeBitFileFor(szBit, "reference"), "chain-lost.bit written");
    std::string szImage = SzArtifactsWin() + "\\chain-lost.bin";
    Check(FWriteHostFile(szImage, std::vector<uint8_t>(0x1000, 0x5A)), "chain-lost.bin written");
    if (szSerial.empty() || !work.FStart({{"DvcLast", "SN:" + szSerial}, {"ConfigFile1", szBit}}, false))
        return 1;
    Check(work.FWaitLine("   Device 1: XC3S500E", 60000), "BsCorvale1: its chain shown");
    FSim(work, "DOPT " + szBoard + " timescale 1");
    HWND hwndConfig = work.HwndShowTab("Config");
    std::vector<HWND> rghwndRow = work.RghwndRows();
    Check(hwndConfig != nullptr && rghwndRow.size() == 1, "the Config page with the FPGA's row");
    if (hwndConfig == nullptr || rghwndRow.empty())
        return 1;

    // The chain unreadable: the Flash page's program fails, saying why.
    FSim(work, "FAULT " + szBoard + " stucktdo 1");
    HWND hwndFlash = HwndShowPluginPage(work, "Flash", idFlProgram, idFlErase);
    Check(hwndFlash != nullptr, "the Corvale plug-in's Flash page");
    if (hwndFlash == nullptr)
        return 1;
    SetText(GetDlgItem(hwndFlash, idFlProgFile), szImage);
    Check(FAwaitUi([&] { return IsWindowEnabled(GetDlgItem(hwndFlash, idFlProgram)) != FALSE; }), "Flash: Program enabled");
    size_t cline = work.Cline();
    ClickButton(GetDlgItem(hwndFlash, idFlProgram));
    Check(FAwaitUi([&] { return FLineAfter(work, "Flash configuration failed.", cline) &&
                              IsWindowEnabled(GetDlgItem(hwndFlash, idFlProgram)); }),
          "Flash: the program fails" + SzLinesAfter(work, cline));
    Check(FLineAfter(work, szNoChain, cline) &&
              !FLineAfter(work, "Device 1 of the scan chain is not an FPGA: the board's design was not loaded.", cline),
          "Flash: the line says that no device was found" + SzLinesAfter(work, cline));
    FSim(work, "FAULT " + szBoard + " stucktdo off");

    // Config -> Program with the rows of the chain read before: the chain
    // is read again, no box, the controls come back.
    hwndConfig = work.HwndShowTab("Config");
    rghwndRow = work.RghwndRows();
    Check(hwndConfig != nullptr && rghwndRow.size() == 1, "the Config page with its row again");
    if (hwndConfig == nullptr || rghwndRow.empty())
        return 1;
    cline = work.Cline();
    work.FStartProgram(rghwndRow[0]);
    std::vector<std::string> rgszBox;
    bool fBack = FAwaitAnsweringBoxes(work, &rgszBox, [&] {
        return FLineAfter(work, "   Device 1: XC3S500E", cline) && FConfigUsable(work, hwndConfig);
    });
    Screenshot(g_szArtifacts, "chain-read-again");
    Check(fBack, "Config: the chain read again, the controls back" + SzLinesAfter(work, cline));
    Check(FLineAfter(work, szChainChanged, cline), "Config: the line says the chain is read again");
    std::string szBoxes;
    for (const std::string &sz : rgszBox)
        szBoxes += " \"" + sz + "\"";
    Check(rgszBox.empty(), "Config: no message box (" + szBoxes + ")");

    // The next Program configures the FPGA.
    rghwndRow = work.RghwndRows();
    if (!rghwndRow.empty()) {
        cline = work.Cline();
        Check(work.FStartProgram(rghwndRow[0]), "Config: Program starts");
        Check(FAwaitAnsweringBoxes(work, &rgszBox, [&] { return FLineAfter(work, szProgOk, cline) && FConfigUsable(work, hwndConfig); }),
              "Config: programmed, the controls back" + SzLinesAfter(work, cline));
        Check(SzFpga(work, szBoard, "design") == "reference" && SzFpga(work, szBoard, "done") == "1",
              "Config: the FPGA runs the file's design (design " + SzFpga(work, szBoard, "design") + ")");
    }
    DWORD dwExit = work.orrin.Close();
    Check(dwExit == 0, "exit code 0 (" + std::to_string(dwExit) + ")");
    return cFail != 0;
}
