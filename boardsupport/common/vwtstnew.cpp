// VWTSTNEW, the newer self-test page's window (vwtstnew.h).

#include "vwtstnew.h"

#include "bsboard.h"
#include "bspump.h"
#include "bsutil.h"

#include <new>

namespace {

// Shows a TSTNEW's indicators in a dialog page and carries calls both ways: button clicks go in to
// ptst, and its worker reaches the page, the host and the log through the overrides at the end.
// FInit must have made ptst before the dialog, command and paint methods run, since they use it
// unchecked. FInitDialog stores each indicator's position once, and Paint later combines it with
// the state of the moment. A run has to be over before the window or this object goes, which
// LeavePage sees to.
const COLORREF rgbGrey = RGB(200, 200, 200);

// How an indicator of state st is drawn: a grey or black outline, and the
// fill of a circle or the square of a switch.
enum SQUARE { sqLowerEmpty, sqUpperBlack, sqLowerBlack };

struct INDLOOK {
    bool fGreyPen;
    COLORREF rgbFill;   // circles; CLR_INVALID: the face colour
    SQUARE sq;          // switches
};

bool FSwitch(int iind)
{
    return iind >= iindSwitch0 && iind < iindSwitch0 + cindSwitch;
}

// The switch range is tested first, so the open-ended button test gets only what is left, and
// lower indexes are results. A button in state stDown is a black disc with a black outline, while
// one neither up nor down has a grey outline and no fill of its own.
INDLOOK LookOf(int32_t st, int iind)
{
    if (FSwitch(iind))
        return {st == stOff, CLR_INVALID, st == stUp ? sqUpperBlack : st == stDown ? sqLowerBlack : sqLowerEmpty};
    if (iind >= iindButton0)
        return {st != stUp && st != stDown, st == stDown ? RGB(0, 0, 0) : CLR_INVALID, sqLowerEmpty};
    switch (st) {
    case stOff: return {true, CLR_INVALID, sqLowerEmpty};
    case stBusy: return {false, RGB(255, 255, 0), sqLowerEmpty};
    case stGood: return {false, RGB(0, 255, 0), sqLowerEmpty};
    case stBad: return {false, RGB(255, 0, 0), sqLowerEmpty};
    default: return {false, CLR_INVALID, sqLowerEmpty};
    }
}

} // namespace

VWTSTNEW::VWTSTNEW(TSTNKIND kindIn) : kind(kindIn) {}

VWTSTNEW::~VWTSTNEW()
{
    // The worker calls back into this object, so it must end while the overrides and hold still
    // exist.
    LeavePage();
    ptst.reset();
}

BOOL VWTSTNEW::FInit()
{
    if (!DLGVBS::FInit())
        return FALSE;
    // The nothrow form gives null when memory runs out, which becomes a FALSE return. LeavePage
    // tests ptst because the destructor still runs after that.
    ptst.reset(new (std::nothrow) TSTNEW(kind, *this, g_bsmod.szTestImage));
    return ptst != nullptr;
}

// The run ends and its worker is waited for; a page that is gone holds
// nothing.
void VWTSTNEW::LeavePage()
{
    // SetText and similar calls from the worker send messages to this window's thread. The wait
    // has to serve them, or each thread would wait for the other.
    if (ptst)
        ptst->LeavePage(PumpSentMessages);
    hold.Give();
}

void VWTSTNEW::Destroy()
{
    LeavePage();
    DLGVBS::Destroy();
}

BOOL VWTSTNEW::FInitDialog(HWND)
{
    RECT rcPage;
    GetWindowRect(hwnd, &rcPage);
    for (int i = 0; i < ptst->Cind(); i++) {
        TSTIND &ind = ptst->Ind(i);
        RECT rc = {0, 0, 0, 0};
        GetWindowRect(GetDlgItem(hwnd, ind.idCtl), &rc);
        // Both rectangles are in screen coordinates: a placeholder at 340 on a page at 300 gives x
        // = 40. Paint uses the result as client coordinates, so the page must have no border or
        // caption.
        ind.x = rc.left - rcPage.left;
        ind.y = rc.top - rcPage.top;
    }
    ptst->PageCreated();
    SetStates(FALSE);
    return TRUE;
}

BOOL VWTSTNEW::FDlgProc(UINT wm, WPARAM wParam, LPARAM lParam)
{
    if (wm == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC hdc = BeginPaint(hwnd, &ps);
        Paint(hdc, &ps);
        EndPaint(hwnd, &ps);
        // Handled: the dialog's default painting would validate, unpainted,
        // whatever a worker invalidated while this paint ran.
        return TRUE;
    }
    return DLGVBS::FDlgProc(wm, wParam, lParam);
}

BOOL VWTSTNEW::FDlgCommand(int id, int, HWND)
{
    switch (id) {
    case idcTstStart:
        ptst->StartPeripherals(PumpSentMessages);
        break;
    case idcTstMemory:
        ptst->StartMemory(PumpSentMessages);
        break;
    case idcTstStop:
        ptst->RequestStop();
        break;
    case idcTstShorts:
        ptst->RequestShorts();
        break;
    default:
        break;
    }
    // Ids not listed above also count as handled and are not passed to the base class.
    return TRUE;
}

void VWTSTNEW::SetStates(BOOL fRunning)
{
    ptst->SetStates(fRunning != FALSE);
}

void VWTSTNEW::RequestStop()
{
    ptst->RequestStop();
}

void VWTSTNEW::Paint(HDC hdc, PAINTSTRUCT *)
{
    HPEN hpenBlack = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    HPEN hpenGrey = CreatePen(PS_SOLID, 1, rgbGrey);
    // System colour brushes and stock brushes belong to Windows, so unlike the pens they are not
    // deleted below.
    HBRUSH hbrFace = GetSysColorBrush(COLOR_BTNFACE);
    HBRUSH hbrBlack = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    HGDIOBJ hpenOld = SelectObject(hdc, hpenBlack);
    HGDIOBJ hbrOld = SelectObject(hdc, hbrFace);
    for (int i = 0; i < ptst->Cind(); i++) {
        const TSTIND &ind = ptst->Ind(i);
        // The state is passed by value, so outline and fill come from one reading even if a worker
        // changes it meanwhile.
        INDLOOK look = LookOf(ind.st, i);
        SelectObject(hdc, look.fGreyPen ? hpenGrey : hpenBlack);
        HBRUSH hbrFill = nullptr;
        if (look.rgbFill != CLR_INVALID)
            hbrFill = CreateSolidBrush(look.rgbFill);
        SelectObject(hdc, hbrFill ? hbrFill : hbrFace);
        int x = ind.x, y = ind.y;
        if (FSwitch(i)) {
            Rectangle(hdc, x, y, x + cpxInd, y + cpySwitch);
            // The square sits at the top or flush with the bottom. If cpySwitch were 30 and cpxInd
            // 10, a switch at y = 50 would have its lower square from 70 to 80.
            int yTop = look.sq == sqUpperBlack ? y : y + cpySwitch - cpxInd;
            SelectObject(hdc, look.sq == sqLowerEmpty ? hbrFace : hbrBlack);
            Rectangle(hdc, x, yTop, x + cpxInd, yTop + cpxInd);
        } else
            Ellipse(hdc, x, y, x + cpxInd, y + cpxInd);
        // A brush must not be deleted while it is selected into a DC, so the face brush takes its
        // place first.
        SelectObject(hdc, hbrFace);
        if (hbrFill)
            DeleteObject(hbrFill);
    }
    SelectObject(hdc, hbrOld);
    SelectObject(hdc, hpenOld);
    DeleteObject(hpenBlack);
    DeleteObject(hpenGrey);
}

// The worker's calls.

const char *VWTSTNEW::SzConn()
{
    return g_bsmod.szConn;
}

void VWTSTNEW::SleepMs(uint32_t ms)
{
    Sleep(ms);
}

void VWTSTNEW::Log(uint32_t ids)
{
    char sz[cchBsString];
    PFNBSLOG pfnLog = g_bsmod.pfnLog;
    if (pfnLog)
        pfnLog(SzLoadInto(ids, sz));
}

bool VWTSTNEW::FConfigure(const std::string &szPath)
{
    PFNBSCONFIGUREFPGA pfnConfigure = g_bsmod.pfnConfigureFpga;
    // Only the low byte of the host's answer counts: 0x100 would be a failure. A host without the
    // function also gives false.
    return pfnConfigure && (pfnConfigure(0, szPath.c_str()) & 0xFF) != 0;
}

void VWTSTNEW::LockHost(bool fLock)
{
    if (fLock)
        hold.Take();
    else
        hold.Give();
}

bool VWTSTNEW::FPageAlive()
{
    return hwnd != nullptr && IsWindow(hwnd);
}

void VWTSTNEW::SetText(int idc, const std::string &sz)
{
    SetDlgItemTextA(hwnd, idc, sz.c_str());
}

void VWTSTNEW::EnableCtl(int idc, bool fEnable)
{
    EnableWindow(GetDlgItem(hwnd, idc), fEnable);
}

void VWTSTNEW::Invalidate(const TSTNRECT *prc)
{
    if (!prc) {
        InvalidateFromAnyThread(hwnd, nullptr, TRUE);
        return;
    }
    RECT rc = {prc->l, prc->t, prc->r, prc->b};
    InvalidateFromAnyThread(hwnd, &rc, TRUE);
}
