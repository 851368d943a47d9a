// GUI scenario of the power meter (see orrinwork.h): the program on the
// Corvale and Pentra boards of sim/configs/boardsupport.cfg. On the "Power"
// tab the meter shows the simulated rails and follows a change of them, the
// graph window draws each rail in its colour at the row its current gives,
// "Save Buffer..." writes a CSV file (through the real save dialog) whose
// newest row matches the rails, and "Stop" ends the run. The short form
// (wgdrive.h) starts the meter on the Corvale board, checks its fields and
// stops it.

#include "orrinwork.h"

#include <windows.h>
#include <commctrl.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "wgdrive.h"

using namespace wg;
using namespace orrin;

namespace {

enum {
    idStart = 1110, idStop = 1094, idShowGraph = 1095, idSave = 1097, idChart = 1112,
};

struct RAILSIM {
    int32_t kV, kI, rawV, rawI;
    double V() const { return double(kV) * rawV / 1e6; }
    double I() const { return double(kI) * rawI / 1e6; }
};

std::vector<RAILSIM> RgrailOf(WORK &work, const std::string &szBoard)
{
    std::vector<std::string> rgsz;
    work.simctl.FCmd("RAILS " + szBoard, &rgsz);
    std::vector<RAILSIM> rgrail;
    for (const std::string &sz : rgsz) {
        std::istringstream is(sz);
        std::string szLabel;
        long long kV = 0, kI = 0, rawV = 0, rawI = 0;
        is >> szLabel >> kV >> kI >> rawV >> rawI;
        rgrail.push_back({int32_t(kV), int32_t(kI), int32_t(rawV), int32_t(rawI)});
    }
    return rgrail;
}

BOOL CALLBACK FindShowGraph(HWND hwnd, LPARAM lParam)
{
    if (GetDlgCtrlID(hwnd) != idShowGraph || SzText(hwnd) != "Show Graph")
        return TRUE;
    *reinterpret_cast<HWND *>(lParam) = GetParent(hwnd);
    return FALSE;
}

// The page of the "Power" tab: the parent of its "Show Graph" button.
HWND HwndPowerPage(const ORRIN &orrin)
{
    HWND hwndTab = orrin.Hwnd(idTab);
    int ctab = static_cast<int>(SendMessageA(hwndTab, TCM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < ctab; i++)
        if (SzTabText(hwndTab, i) == "Power")
            SendMessageA(hwndTab, TCM_SETCURFOCUS, i, 0);
    Settle(orrin.hwndMain);
    HWND hwndPage = nullptr;
    EnumChildWindows(orrin.hwndMain, FindShowGraph, reinterpret_cast<LPARAM>(&hwndPage));
    return hwndPage;
}

bool FWaitFor(const std::function<bool()> &fn, DWORD tms = 60000)
{
    DWORD tmsStart = GetTickCount();
    tms = TmsWait(tms);
    while (!fn()) {
        if (GetTickCount() - tmsStart > tms)
            return false;
        Sleep(50);
    }
    return true;
}

std::string SzFmt(const char *szFmt, double v)
{
    char sz[64];
    snprintf(sz, sizeof(sz), szFmt, v);
    return sz;
}

// The rails' fields show exactly what the simulated board reports.
bool FFieldsMatch(HWND hwndPage, const std::vector<RAILSIM> &rgrail, const int *rgidV, const int *rgidI,
                  const int *rgidP, const double *rgvNominal, std::string *pszDiff)
{
    pszDiff->clear();
    for (int i = 0; i < 4; i++) {
        double v = rgidV ? rgrail[i].V() : rgvNominal[i], a = rgrail[i].I();
        std::vector<std::pair<int, std::string>> rgfield = {{rgidI[i], SzFmt("%.0f", a * 1000)},
                                                            {rgidP[i], SzFmt("%.0f", v * 1000 * a)}};
        if (rgidV)
            rgfield.push_back({rgidV[i], SzFmt("%.3f", v)});
        for (auto &field : rgfield) {
            std::string szShown = SzText(GetDlgItem(hwndPage, field.first));
            if (szShown != field.second) {
                *pszDiff = "field " + std::to_string(field.first) + " \"" + szShown + "\", expected \"" +
                           field.second + "\"";
                return false;
            }
        }
    }
    return true;
}

const COLORREF rgcrRail[4] = {RGB(255, 140, 0), RGB(0, 0, 255), RGB(255, 20, 147), RGB(0, 128, 0)};

// The graph window: each rail's current trace crosses the column a little
// left of the newest sample at the row its current gives (100 mA per
// division, five divisions).
void CheckGraphPixels(HWND hwndGraph, const std::vector<RAILSIM> &rgrail, double cA, const std::string &szWhat)
{
    SetWindowPos(hwndGraph, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
    SetForegroundWindow(hwndGraph);
    RECT R;
    GetWindowRect(GetDlgItem(hwndGraph, idChart), &R);
    int x0 = R.left + 20, y0 = R.top + 20, W = R.right - R.left - 70, H = R.bottom - R.top - 40;
    int yB = y0 + H, xR = x0 + W;
    int x = xR - 2 - (W * 3) / 300;   // the fourth newest sample
    int rgyWant[4], rgyFound[4];
    COLORREF crBack = CLR_INVALID;
    // Until the samples of these currents have come and been painted (the
    // meter reads every 200 ms; a loaded machine paints late), up to 30 s.
    auto fShown = [&] {
        RedrawWindow(hwndGraph, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        Settle(hwndGraph);
        HDC hdc = GetDC(nullptr);
        bool fAll = true;
        for (int irail = 0; irail < 4; irail++) {
            rgyWant[irail] = static_cast<int>(yB - rgrail[irail].I() * H / (5 * cA));
            rgyFound[irail] = -1;
            for (int y = y0; y <= yB && rgyFound[irail] < 0; y++)
                for (int dx = -1; dx <= 1 && rgyFound[irail] < 0; dx++)
                    if (GetPixel(hdc, x + dx, y) == rgcrRail[irail])
                        rgyFound[irail] = y;
            fAll = fAll && rgyFound[irail] >= 0 && abs(rgyFound[irail] - rgyWant[irail]) <= 2;
        }
        crBack = GetPixel(hdc, x0 + 5, y0 + 3);
        ReleaseDC(nullptr, hdc);
        return fAll && crBack == RGB(0, 0, 0);
    };
    FWaitFor(fShown, 30000);
    Screenshot(g_szArtifacts, "power-graph-" + szWhat);
    for (int irail = 0; irail < 4; irail++)
        Check(rgyFound[irail] >= 0 && abs(rgyFound[irail] - rgyWant[irail]) <= 2,
              szWhat + ": graph: rail " + std::to_string(irail) + " drawn in its colour at row " +
                  std::to_string(rgyFound[irail]) + " (expected " + std::to_string(rgyWant[irail]) + ")");
    Check(crBack == RGB(0, 0, 0), szWhat + ": graph: black chart background");
}

// The real save dialog: the file name typed into its name field, then "Save".
bool FSaveThroughDialog(ORRIN &orrin, HWND hwndPage, const std::string &szWhat, const std::string &szPath)
{
    HWND hwndDlg = nullptr;
    FWaitFor([&] {
        for (HWND hwnd : RghwndTop(orrin.proc.pid, "#32770"))
            if (IsWindowVisible(hwnd) && SzText(hwnd) == "Save...")
                hwndDlg = hwnd;
        return hwndDlg != nullptr;
    });
    if (hwndDlg == nullptr)
        return false;
    // Closing the program while the plug-in's dialog is open waits for the
    // dialog: the plug-in (its page) stays, and so does the dialog.
    DWORD_PTR lr = 0;
    SendMessageTimeoutA(orrin.hwndMain, WM_CLOSE, 0, 0, SMTO_NORMAL, TmsWait(30000), &lr);
    Check(IsWindow(hwndPage) && IsWindow(hwndDlg) && orrin.proc.Wait(0) == STILL_ACTIVE,
          szWhat + ": a close while the save dialog is open leaves the program, its page and the dialog");
    HWND hwndName = nullptr;
    for (int id : {1148 /* cmb13 */, 1152 /* edt1 */}) {
        HWND hwnd = HwndFindId(hwndDlg, id);
        if (hwnd != nullptr && IsWindowVisible(hwnd)) {
            hwndName = hwnd;
            break;
        }
    }
    if (hwndName == nullptr)
        return false;
    SendMessageA(hwndName, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(szPath.c_str()));
    PostMessageA(hwndDlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(hwndDlg, IDOK)));
    return FWaitFor([&] { return !IsWindow(hwndDlg); });
}

struct BOARDPWR {
    const char *szUser, *szBoard, *szSerial, *szCaption;
    bool fVoltage;
    int rgidV[4], rgidI[4], rgidP[4];
    double rgvNominal[4];
    double cA;
};

// The graph window: beside the program's window, each rail drawn in its
// colour; "Show Graph" again opens no second one.
void CheckGraph(WORK &work, const BOARDPWR &bp, HWND hwndPage, const std::vector<RAILSIM> &rgrail)
{
    ORRIN &orrin = work.orrin;
    std::string szWhat = bp.szUser;
    ClickButton(GetDlgItem(hwndPage, idShowGraph));
    HWND hwndGraph = nullptr;
    FWaitFor([&] {
        for (HWND hwnd : RghwndTop(orrin.proc.pid, "#32770"))
            if (IsWindowVisible(hwnd) && SzText(hwnd) == bp.szCaption)
                hwndGraph = hwnd;
        return hwndGraph != nullptr;
    });
    Check(hwndGraph != nullptr, szWhat + ": graph window \"" + bp.szCaption + "\"");
    if (hwndGraph != nullptr) {
        // Placed beside the program's window, all of it on the screen's work area.
        RECT rcWork = {}, rcGraph = {}, rcMain = {};
        SystemParametersInfoA(SPI_GETWORKAREA, 0, &rcWork, 0);
        GetWindowRect(orrin.hwndMain, &rcMain);
        bool fOnScreen = FWaitFor([&] {
            GetWindowRect(hwndGraph, &rcGraph);
            return rcGraph.left >= rcWork.left && rcGraph.top >= rcWork.top && rcGraph.right <= rcWork.right &&
                   rcGraph.bottom <= rcWork.bottom;
        });
        char szRects[160];
        snprintf(szRects, sizeof(szRects), "graph (%ld,%ld)-(%ld,%ld), program (%ld,%ld)-(%ld,%ld), work area %ldx%ld",
                 rcGraph.left, rcGraph.top, rcGraph.right, rcGraph.bottom, rcMain.left, rcMain.top, rcMain.right,
                 rcMain.bottom, rcWork.right - rcWork.left, rcWork.bottom - rcWork.top);
        Check(fOnScreen, szWhat + ": the graph window lies on the work area: " + szRects);
        CheckGraphPixels(hwndGraph, rgrail, bp.cA, szWhat);
        ClickButton(GetDlgItem(hwndPage, idShowGraph));   // only focuses the open window
        Settle(orrin.hwndMain);
        int cgraph = 0;
        for (HWND hwnd : RghwndTop(orrin.proc.pid, "#32770"))
            cgraph += IsWindowVisible(hwnd) && SzText(hwnd) == bp.szCaption;
        Check(cgraph == 1, szWhat + ": \"Show Graph\" again opens no second window");
        PostMessageA(hwndGraph, WM_CLOSE, 0, 0);
        Check(FWaitFor([&] { return !IsWindow(hwndGraph); }), szWhat + ": graph window closed");
    }
}

// "Save Buffer..." through the save dialog; the newest row is the rails now.
void CheckSavedBuffer(WORK &work, const BOARDPWR &bp, HWND hwndPage, const std::vector<RAILSIM> &rgrail)
{
    ORRIN &orrin = work.orrin;
    std::string szWhat = bp.szUser;
    std::string szCsv = work.szDir + "\\power-" + szWhat + ".csv";
    DeleteFileA(szCsv.c_str());
    ClickButton(GetDlgItem(hwndPage, idSave));
    Check(FSaveThroughDialog(orrin, hwndPage, szWhat, szCsv), szWhat + ": file name given in the save dialog");
    std::ifstream is;
    Check(FWaitFor([&] {
              is.close();
              is.clear();
              is.open(szCsv);
              return is.good();
          }),
          szWhat + ": CSV file written");
    std::string szHeader, szRow;
    std::getline(is, szHeader);
    std::getline(is, szRow);
    size_t crow = 2;
    for (std::string sz; std::getline(is, sz);)
        crow++;
    std::string szWant;
    for (int i = 0; i < 4; i++) {
        double v = bp.fVoltage ? rgrail[i].V() : bp.rgvNominal[i], a = rgrail[i].I();
        szWant += (i ? "," : "") + (bp.fVoltage ? SzFmt("%f,", v) : "") + SzFmt("%f,", a) + SzFmt("%f", v * a);
    }
    if (!szRow.empty() && szRow.back() == '\r')
        szRow.pop_back();
    Check(szHeader.compare(0, 4, "3.3V") == 0 && crow > 5, szWhat + ": CSV header and " + std::to_string(crow - 1) + " rows");
    Check(szRow == szWant, szWhat + ": the newest CSV row \"" + szRow + "\" matches the rails \"" + szWant + "\"");
}

void CheckBoardPower(WORK &work, const BOARDPWR &bp)
{
    ORRIN &orrin = work.orrin;
    std::string szWhat = bp.szUser;
    HWND hwndPage = HwndPowerPage(orrin);
    Check(hwndPage != nullptr, szWhat + ": the Power tab");
    if (hwndPage == nullptr)
        return;
    work.simctl.FCmd(std::string("SETRAIL ") + bp.szBoard + " 1 1800 120");
    size_t cline = work.Cline();
    ClickButton(GetDlgItem(hwndPage, idStart));
    Check(work.FWaitLine("Power meter started.", 60000, cline), szWhat + ": \"Power meter started.\"");
    Check(FWaitFor([&] { return !IsWindowEnabled(GetDlgItem(hwndPage, idStart)) &&
                                IsWindowEnabled(GetDlgItem(hwndPage, idStop)); }),
          szWhat + ": Start disabled, Stop enabled");
    std::string szDiff;
    std::vector<RAILSIM> rgrail = RgrailOf(work, bp.szBoard);
    const int *rgidV = bp.fVoltage ? bp.rgidV : nullptr;
    Check(rgrail.size() == 4 &&
              FWaitFor([&] { return FFieldsMatch(hwndPage, rgrail, rgidV, bp.rgidI, bp.rgidP, bp.rgvNominal, &szDiff); }),
          szWhat + ": the fields show the simulated rails " + szDiff);
    // A change on the board reaches the fields within a few readings (the
    // short form, wgdrive.h, reads the first).
    if (!FShortForm()) {
        work.simctl.FCmd(std::string("SETRAIL ") + bp.szBoard + " 1 1750 390");
        rgrail = RgrailOf(work, bp.szBoard);
        Check(FWaitFor([&] { return FFieldsMatch(hwndPage, rgrail, rgidV, bp.rgidI, bp.rgidP, bp.rgvNominal, &szDiff); }),
              szWhat + ": the fields follow SETRAIL " + szDiff);
    }
    Screenshot(g_szArtifacts, "power-page-" + szWhat);
    if (!FShortForm()) {
        CheckGraph(work, bp, hwndPage, rgrail);
        CheckSavedBuffer(work, bp, hwndPage, rgrail);
    }

    cline = work.Cline();
    ClickButton(GetDlgItem(hwndPage, idStop));
    Check(work.FWaitLine("Power meter stopped.", 60000, cline), szWhat + ": \"Power meter stopped.\"");
    Check(FWaitFor([&] { return IsWindowEnabled(GetDlgItem(hwndPage, idStart)) &&
                                SzText(GetDlgItem(hwndPage, bp.rgidI[0])) == "-"; }),
          szWhat + ": Start enabled again, the fields show \"-\"");
}

} // namespace

int ScenarioWorkPower(const std::string &)
{
    static const BOARDPWR rgbp[] = {
        {"BsCorvale1", "bs01", "SN:210183000C01", "Corvale Power", true,
         {1098, 1101, 1104, 1107}, {1099, 1102, 1105, 1108}, {1100, 1103, 1106, 1109}, {3.3, 1.8, 1.0, 2.5}, 0.1},
        {"BsPentra1", "bs03", "SN:210183000C03", "Pentra Power", false,
         {0, 0, 0, 0}, {1099, 1101, 1103, 1107}, {1100, 1102, 1108, 1106}, {3.3, 2.5, 1.8, 1.2}, 0.2},
    };
    for (const BOARDPWR &bp : rgbp) {
        // The short form: the Corvale board's meter (the Pentra plug-in
        // loads in the short form of work-boardsupport-flash).
        if (FShortForm() && &bp != &rgbp[0])
            break;
        WORK work;
        if (!work.FStart({{"DvcLast", bp.szSerial}}, false))
            return 1;
        Check(work.FWaitLine("Board information loaded.", 60000), std::string(bp.szUser) + ": plug-in loaded");
        CheckBoardPower(work, bp);
        DWORD dwExit = work.orrin.Close();
        Check(dwExit == 0, std::string(bp.szUser) + ": exit code 0 (" + std::to_string(dwExit) + ")");
    }
    return cFail != 0;
}
