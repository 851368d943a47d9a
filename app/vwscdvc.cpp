// VWSCDVC: a scan-chain device row.

#include "vwscdvc.h"

#include <stdlib.h>
#include <string.h>

#include "app.h"
#include "flhist.h"
#include "resource.h"
#include "szload.h"

// Runs one device row as a child dialog: it paints the badge, keeps a combo of matching
// configuration files and passes actions to the parent window as WM_COMMAND. The parent handles
// each command before FSend returns, so the row can then read the combo again and update its
// Program controls. jtdvc supplies the name, bitmap id and filter text; FInitDialog works out the
// kind from it, so those fields must be set before the dialog opens. fHover links mouse tracking
// to painting, and fHasFile links the combo to the Program button.
VWSCDVC::VWSCDVC()
    : jtdvc(), ikind(ikindCpld), fsCheck(0), hmenuBar(nullptr), hmenu(nullptr), fHover(0), rgihist(), fHasFile(0)
{
}

VWSCDVC::~VWSCDVC()
{
    if (hmenuBar != nullptr)
        DestroyMenu(hmenuBar);
    free(jtdvc.szFilter);
}

void VWSCDVC::Activate(BOOL, BOOL, HWND) {}
void VWSCDVC::Deactivate(BOOL, HWND) {}

BOOL VWSCDVC::FInit()
{
    fHover = 0;
    if (!DLGVIEW::FInit())
        return FALSE;
    jtdvc.cbFilter = cbRowFilter;
    // Zeroed memory makes the filter an empty string until text is put in it; a failed allocation
    // makes FInit fail.
    jtdvc.szFilter = static_cast<char *>(calloc(cbRowFilter, 1));
    return jtdvc.szFilter != nullptr;
}

void VWSCDVC::Destroy()
{
    free(jtdvc.szFilter);
    // The destructor frees this pointer too, so it must be null after Destroy to avoid a double
    // free.
    jtdvc.szFilter = nullptr;
    DLGVIEW::Destroy();
}

BOOL VWSCDVC::FInitDialog(HWND)
{
    hmenuBar = LoadMenuA(g_app.Hinst(), MAKEINTRESOURCEA(IDM_DEVICE));
    // The popup belongs to hmenuBar and goes with it, so only the bar is destroyed in the
    // destructor.
    hmenu = hmenuBar ? GetSubMenu(hmenuBar, 1) : nullptr;
    EnableMenuItem(hmenu, IDC_MENU_PROGRAM, MF_BYCOMMAND | MF_GRAYED);
    EnableWindow(GetDlgItem(hwnd, IDC_ROW_PROGRAM), FALSE);
    fHasFile = 0;
    // The order matters: the check flags and the Erase item both depend on the kind found here.
    ikind = IkindFromBitmap(jtdvc.idbmpNormal);
    fsCheck = FsCheckFromKind(ikind);
    EnableMenuItem(hmenu, IDC_MENU_ERASE,
                   MF_BYCOMMAND | (FEraseOffered(ikind, jtdvc.szName) ? MF_ENABLED : MF_GRAYED));
    return TRUE;
}

BOOL VWSCDVC::FSend(int id)
{
    return SendMessageA(GetParent(hwnd), WM_COMMAND, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(hwnd)) != 0;
}

BOOL VWSCDVC::FDlgCommand(int id, int code, HWND)
{
    switch (id) {
    case IDC_ROW_BROWSE:
        return FBrowse();
    case IDC_ROW_PROGRAM:
    case IDC_MENU_PROGRAM:
        FProgram();
        return TRUE;
    case IDC_ROW_COMBO:
        return FConfigComboNotify(code);
    case IDC_MENU_ERASE:
        return FSend(IDC_SC_ERASE);
    case IDC_MENU_GETID:
        return FSend(IDC_SC_GETID);
    case IDC_MENU_LOOPID:
        return FSend(IDC_SC_LOOPID);
    default:
        return TRUE;
    }
}

BOOL VWSCDVC::FBrowse()
{
    // The parent may change the combo while handling this, so the Program state is worked out only
    // afterwards.
    FSend(IDC_SC_BROWSE);
    UpdateProgramState();
    return TRUE;
}

// Associate the selected file again (with its questions), then program.
BOOL VWSCDVC::FProgram()
{
    FConfigComboNotify(CBN_SELCHANGE);
    return FSend(IDC_SC_PROGRAM);
}

BOOL VWSCDVC::FConfigComboNotify(int code)
{
    if (code == CBN_DROPDOWN) {
        // CBN_DROPDOWN arrives before the list is shown, so a refill made by the parent here is
        // what the user sees.
        FSend(IDC_SC_REFILL);
        return TRUE;
    }
    if (code == CBN_SELCHANGE) {
        FSend(IDC_SC_ASSOCIATE);
        UpdateProgramState();
    }
    return FALSE;
}

int VWSCDVC::IcomboSel() const
{
    return static_cast<int>(SendDlgItemMessageA(hwnd, IDC_ROW_COMBO, CB_GETCURSEL, 0, 0));
}

void VWSCDVC::UpdateProgramState()
{
    // CB_GETCURSEL gives -1 when nothing is selected, so index 0 already counts as a file.
    fHasFile = IcomboSel() >= 0;
    EnableMenuItem(hmenu, IDC_MENU_PROGRAM, MF_BYCOMMAND | (fHasFile ? MF_ENABLED : MF_GRAYED));
    EnableWindow(GetDlgItem(hwnd, IDC_ROW_PROGRAM), fHasFile);
}

// Lists the history files that pass the filter, at most chistRowMax, and records in rgihist where
// each came from. If only history entries 1 and 3 match, rgihist starts 1, 3, and combo index 1
// leads back to entry 3. This needs a combo that keeps strings in the order added. Setting the
// selection by message sends no CBN_SELCHANGE, so fHasFile stays as it was until
// UpdateProgramState runs.
BOOL VWSCDVC::FillConfigCombo(const FLHIST *phist, const char *szSelect)
{
    HWND hwndCombo = GetDlgItem(hwnd, IDC_ROW_COMBO);
    SendMessageA(hwndCombo, CB_RESETCONTENT, 0, 0);
    SendMessageA(hwndCombo, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    const char *szDescription = jtdvc.szFilter ? jtdvc.szFilter : "";
    int icombo = 0;
    for (int ihist = 0; ihist < phist->Csz() && icombo < chistRowMax; ihist++) {
        const char *szPath = phist->SzGet(ihist);
        if (!FLHIST::FMatchesFilter(szPath, szDescription))
            continue;
        SendMessageA(hwndCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(SzFileNameOf(szPath)));
        rgihist[icombo] = ihist;
        // Full paths are compared although only file names are shown, so equal names in different
        // folders stay distinct.
        if (szSelect != nullptr && strcmp(szPath, szSelect) == 0)
            SendMessageA(hwndCombo, CB_SETCURSEL, static_cast<WPARAM>(icombo), 0);
        icombo++;
    }
    return TRUE;
}

void VWSCDVC::EnableControls(BOOL fEnable)
{
    EnableWindow(GetDlgItem(hwnd, IDC_ROW_COMBO), fEnable);
    EnableWindow(GetDlgItem(hwnd, IDC_ROW_BROWSE), fEnable);
    EnableWindow(GetDlgItem(hwnd, IDC_ROW_PROGRAM), fEnable && fHasFile);
}

// Painting, hover and clicks all use this rectangle, so they agree on the badge's edges. A control
// at client (10, 10)-(110, 60) gives (10, 17)-(107, 57).
RECT VWSCDVC::RcBadge() const
{
    RECT rc = {};
    HWND hwndBadge = GetDlgItem(hwnd, IDC_ROW_BADGE);
    GetWindowRect(hwndBadge, &rc);
    MapWindowPoints(nullptr, hwnd, reinterpret_cast<POINT *>(&rc), 2);
    rc.top += 7;
    rc.right -= 3;
    rc.bottom -= 3;
    return rc;
}

void VWSCDVC::Paint(HDC hdc, PAINTSTRUCT *)
{
    RECT rcClient;
    GetClientRect(hwnd, &rcClient);
    HBRUSH hbrWindow = CreateSolidBrush(GetSysColor(COLOR_WINDOW));
    FillRect(hdc, &rcClient, hbrWindow);
    const COLORREF rgbGreen = RGB(0, 112, 60);
    HBRUSH hbrGreen = CreateSolidBrush(rgbGreen);
    SetTextColor(hdc, fHover ? RGB(255, 255, 255) : RGB(0, 0, 0));
    SetBkColor(hdc, fHover ? rgbGreen : RGB(255, 255, 255));
    HGDIOBJ hbrOld = SelectObject(hdc, fHover ? hbrGreen : hbrWindow);
    RECT rc = RcBadge();
    RoundRect(hdc, rc.left, rc.top, rc.right, rc.bottom, 5, 5);
    int cx = rc.right - rc.left, cy = rc.bottom - rc.top;

    char szKind[cchSzLoad];
    // The kind strings must have consecutive ids in the order of the ikind values.
    SzLoadInto(IDS_KIND_FPGA + ikind, szKind);
    SIZE sizeKind;
    GetTextExtentPoint32A(hdc, szKind, static_cast<int>(strlen(szKind)), &sizeKind);
    HFONT hfontKind = CreateFontA(15, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 0, 0, "MS Sans Serif");
    HGDIOBJ hfontOld = SelectObject(hdc, hfontKind);
    TextOutA(hdc, rc.left + (cx - sizeKind.cx) / 2, rc.top + cy / 2 - sizeKind.cy / 2 - 6, szKind,
             static_cast<int>(strlen(szKind)));
    HFONT hfontName = CreateFontA(13, 0, 0, 0, 500, 0, 0, 0, 0, 0, 0, 0, 0, "MS Sans Serif");
    SelectObject(hdc, hfontName);
    SIZE sizeName;
    // The length is bounded by the array, so a name that fills it without a terminator is not
    // overrun.
    int cchName = static_cast<int>(strnlen(jtdvc.szName, sizeof(jtdvc.szName)));
    GetTextExtentPoint32A(hdc, jtdvc.szName, cchName, &sizeName);
    // A name wider than the badge goes below it, still centred: with cx 80 and a name of 100 it
    // starts 10 pixels left of the badge. Otherwise it is the second line inside.
    if (sizeName.cx > cx)
        TextOutA(hdc, rc.left - (sizeName.cx - cx) / 2, rc.bottom + 3, jtdvc.szName, cchName);
    else
        TextOutA(hdc, rc.left + (cx - sizeName.cx) / 2, rc.top + cy / 2 - sizeKind.cy / 2 + sizeKind.cy - 6,
                 jtdvc.szName, cchName);
    // The old font and brush go back first, because a GDI object must not be deleted while
    // selected into a DC.
    SelectObject(hdc, hfontOld);
    SelectObject(hdc, hbrOld);
    DeleteObject(hfontKind);
    DeleteObject(hfontName);
    DeleteObject(hbrGreen);
    DeleteObject(hbrWindow);
}

void VWSCDVC::MouseMove(WPARAM, int x, int y)
{
    RECT rc = RcBadge();
    BOOL fInside = rc.left <= x && x <= rc.right && rc.top <= y && y <= rc.bottom;
    // Capture keeps moves coming after the pointer leaves the window, which is how the hover state
    // gets cleared.
    if (fInside && GetCapture() != hwnd) {
        ReleaseCapture();
        SetCapture(hwnd);
    } else if (!fInside && GetCapture() == hwnd) {
        ReleaseCapture();
    }
    // Repainting only on a change avoids flicker on every move.
    if ((fInside != 0) != (fHover != 0)) {
        fHover = fInside ? 1 : 0;
        InvalidateRect(hwnd, &rc, TRUE);
    }
}

void VWSCDVC::MouseButton(UINT wm, WPARAM, int x, int y)
{
    RECT rc = RcBadge();
    if (wm != WM_RBUTTONDOWN || x < rc.left || x > rc.right || y < rc.top || y > rc.bottom)
        return;
    if (!fHover) {
        fHover = 1;
        SetCapture(hwnd);
        InvalidateRect(hwnd, &rc, TRUE);
    }
    POINT pt = {x, y};
    ClientToScreen(hwnd, &pt);
    // The popup position is in screen coordinates. The chosen item comes back to this window as
    // WM_COMMAND and so reaches FDlgCommand.
    TrackPopupMenuEx(hmenu, TPM_LEFTALIGN | TPM_LEFTBUTTON, pt.x, pt.y, hwnd, nullptr);
}

BOOL VWSCDVC::FDlgProc(UINT wm, WPARAM wParam, LPARAM lParam)
{
    // The casts keep the sign: under capture, x can lie left of the window, and 0xFFFB must read
    // as -5, not 65531.
    int x = static_cast<short>(LOWORD(lParam)), y = static_cast<short>(HIWORD(lParam));
    if (wm == WM_MOUSEMOVE) {
        MouseMove(wParam, x, y);
    } else if (wm >= WM_LBUTTONDOWN && wm <= WM_MBUTTONDBLCLK) {
        MouseButton(wm, wParam, x, y);
    } else if (wm == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC hdc = BeginPaint(hwnd, &ps);
        Paint(hdc, &ps);
        EndPaint(hwnd, &ps);
        // Handled: the dialog's default painting would validate, unpainted,
        // whatever another thread invalidated while this paint ran.
        return TRUE;
    } else if (wm == WM_EXITMENULOOP) {
        // The menu's own loop takes the mouse moves, so hover and capture are brought up to date
        // from the real pointer position once it ends.
        POINT pt;
        GetCursorPos(&pt);
        ScreenToClient(hwnd, &pt);
        MouseMove(0, pt.x, pt.y);
    }
    return DLGVIEW::FDlgProc(wm, wParam, lParam);
}
