// VWIOEX: the I/O Ex page, its polling thread, mouse input and painting.

#include "vwioex.h"

#include <stdio.h>
#include <string.h>

#include <initializer_list>

#include "app.h"
#include "dvclst.h"
#include "kelm.h"
#include "numfmt.h"
#include "resource.h"
#include "strtext.h"
#include "szload.h"
#include "vesk.h"
#include "vwapp.h"
#include "wrkthd.h"

namespace {

// Indicators, shared by every I/O Ex page. Placeholder ids are listed left
// to right as the dialog places them.
IOIND rgindLed[cledIoex], rgindSwitch[cswitchIoex], rgindButton[cbuttonIoex], rgindLightBar[csegIoex], indStatus;

// Listed from bit 7 down to bit 0, so FInit reads it backwards: rgindLed[0] gets 1166, the
// rightmost placeholder.
const uint16_t rgidLed[] = {1131, 1132, 1133, 1134, 1149, 1164, 1165, 1166};   // LED 7..0
// The groups follow the order in which FPass reads the registers (4, 3, 2). Entries 0-7, 8-15 and
// 16-23 of rgindLightBar therefore belong to one register each, and Paint picks the colour by the
// same split.
const uint16_t rgidBar[] = {1135, 1136, 1137, 1138, 1167, 1168, 1169, 1170,    // reg 4 bits 7..0
                            1187, 1188, 1189, 1190, 1191, 1192, 1193, 1194,    // reg 3
                            1199, 1200, 1201, 1208, 1209, 1210, 1211, 1212};   // reg 2
// Group 0 goes with rgbButton[0] and register 8, group 1 with rgbButton[1] and register 7.
// Changing the group order here means changing rgreg in FPass too.
const uint16_t rgidButton[] = {1171, 1172, 1173, 1174, 1179, 1180, 1181, 1182,   // reg 8 bits 7..0
                               1175, 1176, 1177, 1178, 1183, 1184, 1185, 1186};  // reg 7
const uint16_t rgidSwitch[] = {1147, 1148, 1150, 1151, 1152, 1153, 1154, 1155,   // reg 6 bits 7..0
                               1156, 1157, 1158, 1159, 1160, 1161, 1162, 1163};  // reg 5

// Entry i of a group of 8 entries per register: bit i % 8, placed at 7 - bit.
uint16_t IdPlaceholder(const uint16_t *rgid, int i)
{
    // For i = 9 the group starts at 8 and the bit is 1, so the index is 8 + 7 - 1 = 14; in rgidBar
    // that is 1193, bit 1 of register 3.
    return rgid[(i / 8) * 8 + 7 - (i % 8)];
}

void InitIndicator(IOIND *pind, uint16_t idCtl, uint32_t st)
{
    pind->idCtl = idCtl;
    pind->st = st;
}

// Rectangle of an element from its placeholder, in page coordinates.
void PlaceIndicator(HWND hwndPage, IOIND *pind, int cx, int cy)
{
    // Only the top left corner comes from the placeholder control; the size is the caller's. The
    // corner is relative to the page's window rectangle, which matches the client coordinates used
    // for painting and mouse input as long as the page has no border or caption.
    RECT rcCtl, rcPage;
    GetWindowRect(GetDlgItem(hwndPage, pind->idCtl), &rcCtl);
    GetWindowRect(hwndPage, &rcPage);
    pind->rc.left = rcCtl.left - rcPage.left;
    pind->rc.top = rcCtl.top - rcPage.top;
    pind->rc.right = pind->rc.left + cx;
    pind->rc.bottom = pind->rc.top + cy;
}

// All four edges count as inside, unlike PtInRect, which leaves out the right and bottom ones. A
// 17-wide button at left 10 accepts x from 10 to 27.
BOOL FInRect(const RECT &rc, int x, int y)
{
    return rc.left <= x && x <= rc.right && rc.top <= y && y <= rc.bottom;
}

// The caller's buffer must be as large as DVC::szConn, because the whole field is copied. The last
// byte is then forced to zero so that the result is terminated.
BOOL FGetSelectedConn(char *szConn)
{
    const DVC *pdvc = g_app.Pdvclst()->PdvcSel();
    if (pdvc == nullptr || pdvc->szConn[0] == '\0')
        return FALSE;
    memcpy(szConn, pdvc->szConn, sizeof(pdvc->szConn));
    szConn[sizeof(pdvc->szConn) - 1] = '\0';
    return TRUE;
}

// Called from the window thread and from the polling thread, so the text is loaded into a buffer
// on the caller's own stack.
void StatusLine(UINT ids)
{
    char sz[cchSzLoad];
    g_app.Pvwapp()->AppendStatusLine(SzLoadInto(ids, sz));
}

// Bits of the wParam of wmIoexUpdate; one message can carry both.
enum { fsUpdText = 1, fsUpdSendFailed = 2 };

} // namespace

VWIOEX::VWIOEX()
    : bLed(0), rgbButton(), rgbSwitch(), rgbLightBar(), rgbToFpga(), rgbFromFpga(), rcChanged(), hmtxIoex(nullptr),
      hmtxIoexThread(nullptr), hthd(nullptr), tidIo(0), hif(0), fRunning(0), rgfRegOk(), fNewText(0), ifmt(0), szFromFpga(),
      fSendFailed(0)
{
}

// The polling thread uses this object and both mutexes, so it has to be stopped and waited for
// before the handles are closed.
VWIOEX::~VWIOEX()
{
    StopIo();
    WaitThreadEnd();
    if (hmtxIoex)
        CloseHandle(hmtxIoex);
    if (hmtxIoexThread)
        CloseHandle(hmtxIoexThread);
}

void VWIOEX::Activate(BOOL, BOOL, HWND) {}
void VWIOEX::Deactivate(BOOL, HWND) {}

BOOL VWIOEX::FInit()
{
    if (!DLGVIEW::FInit())
        return FALSE;
    bLed = 0;
    memset(rgbButton, 0, sizeof(rgbButton));
    memset(rgbSwitch, 0, sizeof(rgbSwitch));
    memset(rgbLightBar, 0, sizeof(rgbLightBar));
    for (int i = 0; i < 4; i++) {
        // Address and value pairs in the layout VeskPutRegSet is given: registers 9 to 12, all
        // values 0.
        rgbToFpga[2 * i] = static_cast<uint8_t>(9 + i);
        rgbToFpga[2 * i + 1] = 0;
    }
    // The mutex is named, so every page that opens it shares one lock. CreateMutex grants the
    // requested ownership only when it creates the object; when the name already exists this
    // thread owns nothing and must not release it.
    hmtxIoex = CreateMutexA(nullptr, TRUE, "Ioex");
    if (hmtxIoex && GetLastError() != ERROR_ALREADY_EXISTS)
        ReleaseMutex(hmtxIoex);
    // Held by a polling thread for its whole run, so that runs sharing this name follow one
    // another. It is separate from hmtxIoex, which is taken for short stretches only.
    hmtxIoexThread = CreateMutexA(nullptr, TRUE, "IoexThread");
    if (hmtxIoexThread && GetLastError() != ERROR_ALREADY_EXISTS)
        ReleaseMutex(hmtxIoexThread);
    fRunning = 0;
    for (int i = 0; i < cledIoex; i++)
        InitIndicator(&rgindLed[i], rgidLed[7 - i], stDark);
    for (int i = 0; i < csegIoex; i++)
        InitIndicator(&rgindLightBar[i], IdPlaceholder(rgidBar, i), stDark);
    for (int i = 0; i < cbuttonIoex; i++)
        InitIndicator(&rgindButton[i], IdPlaceholder(rgidButton, i), stUp);
    for (int i = 0; i < cswitchIoex; i++)
        InitIndicator(&rgindSwitch[i], IdPlaceholder(rgidSwitch, i), stDown);
    InitIndicator(&indStatus, IDC_IOEX_STATUS, stStopped);
    return hmtxIoex != nullptr && hmtxIoexThread != nullptr;
}

BOOL VWIOEX::FInitDialog(HWND)
{
    ResetIndicators(FALSE);
    for (auto &ind : rgindLed)
        PlaceIndicator(hwnd, &ind, 15, 15);
    for (auto &ind : rgindLightBar)
        PlaceIndicator(hwnd, &ind, 6, 15);
    for (auto &ind : rgindButton)
        PlaceIndicator(hwnd, &ind, 17, 17);
    for (auto &ind : rgindSwitch)
        PlaceIndicator(hwnd, &ind, 15, 15);
    PlaceIndicator(hwnd, &indStatus, 15, 15);
    // The area the polling thread repaints when a read register changes: from the leftmost LED to
    // the rightmost, and from the top of the light bar to the bottom of the LEDs. It relies on the
    // dialog placing the light bar above the LEDs and within their width.
    rcChanged.left = rgindLed[7].rc.left;
    rcChanged.right = rgindLed[0].rc.right;
    rcChanged.top = rgindLightBar[0].rc.top;
    rcChanged.bottom = rgindLed[0].rc.bottom;
    InvalidateRect(hwnd, nullptr, TRUE);
    HWND hwndCombo = GetDlgItem(hwnd, IDC_IOEX_FORMAT);
    SendMessageA(hwndCombo, CB_RESETCONTENT, 0, 0);
    // The order fixes the meaning of ifmt in the switch of FPass: 0 unsigned, 1 signed, 2
    // hexadecimal, 3 binary.
    for (UINT ids : {IDS_FMT_DECIMAL, IDS_FMT_SIGNED, IDS_FMT_HEX, IDS_FMT_BINARY})
        SendMessageA(hwndCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(SzLoad(ids)));
    SendMessageA(hwndCombo, CB_SETCURSEL, 0, 0);
    EnableWindow(GetDlgItem(hwnd, IDC_IOEX_SEND), FALSE);
    ifmt = 0;
    return TRUE;
}

// Makes every register group usable again and clears the marks of failed ones. It runs before a
// polling thread is created or after it has ended, so no pass works on the states at the same
// time.
void VWIOEX::ResetIndicators(BOOL fRunningNew)
{
    // A failed switch remembers its position in its state, so it returns to up or down in step
    // with its bit in rgbSwitch. Buttons and lamps simply go back to released and dark.
    for (auto &ind : rgindSwitch)
        ind.st = ind.st == stOnFailed ? uint32_t(stUp) : ind.st == stOffFailed ? uint32_t(stDown) : ind.st;
    for (auto &ind : rgindButton)
        if (ind.st == stOff)
            ind.st = stUp;
    for (auto &ind : rgindLed)
        if (ind.st == stOff)
            ind.st = stDark;
    for (auto &ind : rgindLightBar)
        if (ind.st == stOff)
            ind.st = stDark;
    // One flag per register group; FPass clears a flag when a transfer fails and then skips that
    // group for the rest of the run.
    memset(rgfRegOk, 1, sizeof(rgfRegOk));
    fNewText = 0;
    InvalidateRect(hwnd, nullptr, TRUE);
    EnableWindow(GetDlgItem(hwnd, IDC_IOEX_TOFPGA), TRUE);
    EnableWindow(GetDlgItem(hwnd, IDC_IOEX_FROMFPGA), TRUE);
    EnableWindow(GetDlgItem(hwnd, IDC_IOEX_START), !fRunningNew);
    EnableWindow(GetDlgItem(hwnd, IDC_IOEX_STOP), fRunningNew);
}

// Stop: the thread sees the cleared flag at its next pass and ends.
void VWIOEX::StopIo()
{
    // The handle is null if FInit never got as far as creating it, and the destructor still calls
    // this. The thread holds the mutex during a pass, so the call may wait for the current one to
    // finish.
    if (hmtxIoex != nullptr && FTakeMutex(hmtxIoex, INFINITE)) {
        fRunning = 0;
        ReleaseMutex(hmtxIoex);
    }
}

// Wait until the polling thread has ended, handling what it sends meanwhile.
void VWIOEX::WaitThreadEnd()
{
    // Must not be called with hmtxIoex held: the thread needs that mutex to see the cleared flag
    // and to close the device, so both would wait forever.
    while (hthd != nullptr) {
        DWORD dw = MsgWaitForMultipleObjects(1, &hthd, FALSE, INFINITE, QS_SENDMESSAGE);
        if (dw == WAIT_OBJECT_0 + 1) {
            MSG msg;
            // Peeking makes the system deliver pending sent messages even though nothing is
            // removed. The filter leaves posted messages and input in the queue for the normal
            // message loop.
            PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
            continue;
        }
        CloseHandle(hthd);
        hthd = nullptr;
    }
}

void VWIOEX::Destroy()
{
    // Only requests the end; the destructor does the waiting.
    StopIo();
    DLGVIEW::Destroy();
}

// Starts a run, or returns FALSE while the previous thread is still alive. A finished thread whose
// wmIoexEnded has not been handled yet is closed here; that late message then carries an old
// thread id and is ignored.
BOOL VWIOEX::FStartIo()
{
    if (hthd != nullptr) {
        if (WaitForSingleObject(hthd, 0) != WAIT_OBJECT_0)
            return FALSE;   // the last run is still ending
        CloseHandle(hthd);
        hthd = nullptr;
    }
    if (!FTakeMutex(hmtxIoex, INFINITE))
        return FALSE;
    fRunning = 1;   // before the thread exists, so a stop right after the start is never lost
    fSendFailed = 0;
    ReleaseMutex(hmtxIoex);
    // Done before the thread exists, because its first pass reads the group flags set here.
    ResetIndicators(TRUE);
    hthd = CreateThread(nullptr, 0, ThreadProc, this, 0, &tidIo);
    if (hthd == nullptr) {
        // Without a thread no wmIoexEnded will come, so the flag and the buttons are put back at
        // once.
        StopIo();
        ResetIndicators(FALSE);
        return FALSE;
    }
    return TRUE;
}

DWORD WINAPI VWIOEX::ThreadProc(void *pv)
{
    static_cast<VWIOEX *>(pv)->IoThread();
    return 0;
}

// Only stores the value; the next FPass sees that it differs from what was last sent and writes
// it. An invalid text leaves the old value in place.
BOOL VWIOEX::FReadToFpgaValue()
{
    char sz[513] = "";
    GetDlgItemTextA(hwnd, IDC_IOEX_TOFPGA, sz, sizeof(sz));
    BOOL fValid = FALSE;
    int val = ValFromSzChecked(sz, &fValid);
    if (!fValid) {
        StatusLine(IDS_NOT_A_VALUE);
        return TRUE;
    }
    if (FTakeMutex(hmtxIoex, INFINITE)) {
        // Lowest byte first: 258 (0x102) puts 2, 1, 0 and 0 into registers 9 to 12. The lock keeps
        // a pass from sending a half-updated value.
        for (int i = 0; i < 4; i++)
            rgbToFpga[2 * i + 1] = static_cast<uint8_t>(static_cast<uint32_t>(val) >> (8 * i));
        ReleaseMutex(hmtxIoex);
    }
    return TRUE;
}

BOOL VWIOEX::FDlgCommand(int id, int, HWND)
{
    switch (id) {
    case IDC_IOEX_START:
        FStartIo();
        break;
    case IDC_IOEX_SEND:
        FReadToFpgaValue();
        break;
    case IDC_IOEX_STOP:
        StopIo();
        break;
    case IDC_IOEX_FORMAT:
        if (FTakeMutex(hmtxIoex, INFINITE)) {
            ifmt = static_cast<int32_t>(SendDlgItemMessageA(hwnd, IDC_IOEX_FORMAT, CB_GETCURSEL, 0, 0));
            // Makes the next pass format the text again even if the registers have not changed.
            fNewText = 1;
            ReleaseMutex(hmtxIoex);
        }
        break;
    case IDC_IOEX_TOFPGA: {
        char sz[513] = "";
        GetDlgItemTextA(hwnd, IDC_IOEX_TOFPGA, sz, sizeof(sz));
        // Send is available only while there is text to convert.
        EnableWindow(GetDlgItem(hwnd, IDC_IOEX_SEND), sz[0] != '\0');
        break;
    }
    default:
        break;
    }
    return TRUE;
}

BOOL VWIOEX::FDlgProc(UINT wm, WPARAM wParam, LPARAM lParam)
{
    switch (wm) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC hdc = BeginPaint(hwnd, &ps);
        Paint(hdc, &ps);
        EndPaint(hwnd, &ps);
        // Handled: the dialog's default painting would validate, unpainted,
        // whatever was invalidated while this paint ran.
        return TRUE;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
        // The casts keep the sign: while the mouse is captured it can be left of or above the
        // page, and 0xFFFB has to arrive as -5.
        MouseButton(wm, wParam, static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
        break;
    case wmIoexUpdate:
        if (wParam & fsUpdText) {
            char sz[cchFromFpga] = "";
            // The text is copied out under the lock and shown after it is released, so the polling
            // thread is not held up by the edit control.
            if (FTakeMutex(hmtxIoex, INFINITE)) {
                memcpy(sz, szFromFpga, sizeof(sz));
                ReleaseMutex(hmtxIoex);
            }
            SetDlgItemTextA(hwnd, IDC_IOEX_FROMFPGA, sz);
        }
        if (wParam & fsUpdSendFailed) {
            // After a failed write the group is skipped for the rest of the run, so further input
            // is locked out until ResetIndicators enables the edit again.
            EnableWindow(GetDlgItem(hwnd, IDC_IOEX_SEND), FALSE);
            EnableWindow(GetDlgItem(hwnd, IDC_IOEX_TOFPGA), FALSE);
        }
        return TRUE;
    case wmIoexEnded:
        // The end of a run that an earlier start already replaced changes nothing.
        if (hthd == nullptr || static_cast<DWORD>(wParam) != tidIo)
            return TRUE;
        // The thread posts this message just before it returns, so the wait is short. It comes
        // before the mutex is taken, as WaitThreadEnd requires.
        WaitThreadEnd();
        if (FTakeMutex(hmtxIoex, INFINITE)) {
            ResetIndicators(FALSE);
            ReleaseMutex(hmtxIoex);
        }
        return TRUE;
    default:
        break;
    }
    return DLGVIEW::FDlgProc(wm, wParam, lParam);
}

// Body of the polling thread: opens and enables the selected device, tests it, then runs FPass
// about ten times a second until fRunning is cleared. Every way out releases the run mutex and
// posts wmIoexEnded with the thread id, which is what makes the page offer Start again.
void VWIOEX::IoThread()
{
    HWND hwndPage = hwnd;
    // What this run last wrote. rgbLastTo starts at zero, so a nonzero value kept from an earlier
    // run is sent again in the first pass.
    uint8_t rgbLast[4] = {}, rgbLastTo[4] = {};
    BOOL fFirst = TRUE;
    // Waits here while another run that shares the mutex name is still going.
    FTakeMutex(hmtxIoexThread, INFINITE);
    char szConn[sizeof(DVC::szConn)];
    HIF hifRun = 0;
    BOOL fOpen = FGetSelectedConn(szConn) && KelmOpen(&hifRun, szConn);
    if (!fOpen || !VeskEnable(hifRun)) {
        // The device is open but could not be enabled, so it only needs closing.
        if (fOpen)
            KelmClose(hifRun);
        g_app.Pvwapp()->AppendStatusLine(SZ_XF_NOCONNECT);
        ReleaseMutex(hmtxIoexThread);
        PostMessageA(hwndPage, wmIoexEnded, GetCurrentThreadId(), 0);
        return;
    }
    FTakeMutex(hmtxIoex, INFINITE);
    hif = hifRun;
    uint8_t b = 0;
    // Register 0 is expected to answer with the complement of what was written: 0xA5 in, 0x5A out.
    // A wrong answer only changes the status lamp and the message; polling goes on either way.
    BOOL fTest = VeskPutReg(hifRun, 0, 0xA5, FALSE) && VeskGetReg(hifRun, 0, &b, FALSE) && b == 0x5A;
    indStatus.st = fTest ? stOn : stNoTest;
    ReleaseMutex(hmtxIoex);
    StatusLine(fTest ? IDS_IOEX_STARTED : IDS_IOEX_NOTEST);
    InvalidateFromAnyThread(hwndPage, nullptr, TRUE);
    for (;;) {
        // Held for the whole pass, register transfers included, so painting and mouse input see
        // the states either before a pass or after it.
        FTakeMutex(hmtxIoex, INFINITE);
        if (!fRunning) {
            indStatus.st = stStopped;
            ReleaseMutex(hmtxIoex);
            InvalidateFromAnyThread(hwndPage, nullptr, TRUE);
            break;
        }
        BOOL fChanged = FALSE;
        // Compared after the pass, so the page is told once, in the pass where sending fails, and
        // not again in each later one.
        uint8_t fSendFailedBefore = fSendFailed;
        BOOL fOk = FPass(hifRun, rgbLast, rgbLastTo, fFirst, &fChanged);
        fFirst = FALSE;
        // Nothing is posted while the text is still empty, for example when the first read failed.
        // The flag is cleared under the same lock, so a format change made afterwards is kept for
        // the next pass.
        WPARAM fsUpd = fNewText && szFromFpga[0] ? fsUpdText : 0;
        if (fSendFailed && !fSendFailedBefore)
            fsUpd |= fsUpdSendFailed;
        fNewText = 0;
        ReleaseMutex(hmtxIoex);
        // Repaints and messages follow the release, because the window thread needs the same mutex
        // to handle them.
        if (fChanged)
            InvalidateFromAnyThread(hwndPage, &rcChanged, TRUE);
        if (!fOk)
            InvalidateFromAnyThread(hwndPage, nullptr, TRUE);
        if (fsUpd)
            PostMessageA(hwndPage, wmIoexUpdate, fsUpd, 0);
        // Reported only in the pass where a group fails; from then on the group is skipped and no
        // longer makes the pass fail.
        if (!fOk)
            StatusLine(IDS_IOEX_INVALID);
        // The mutex is free during this pause, which gives the window thread its turn.
        Sleep(100);
    }
    // The device is disabled and closed before the run mutex is released, so a waiting run opens
    // it only after this one has let go.
    FTakeMutex(hmtxIoex, INFINITE);
    VeskDisable(hifRun);
    KelmClose(hifRun);
    hif = 0;
    ReleaseMutex(hmtxIoex);
    ReleaseMutex(hmtxIoexThread);
    PostMessageA(hwndPage, wmIoexEnded, GetCurrentThreadId(), 0);
}

// One exchange with the device; the caller holds hmtxIoex. Each register group is handled on its
// own: when a transfer fails, its flag is cleared, its indicators turn grey and the other groups
// carry on. Returns FALSE if any group failed in this pass, and sets *pfChanged when LEDs or light
// bar segments need repainting.
BOOL VWIOEX::FPass(HIF hifPass, uint8_t *rgbLast, uint8_t *rgbLastTo, BOOL fFirst, BOOL *pfChanged)
{
    BOOL fOk = TRUE;
    // Buttons (registers 8, 7) and switches (6, 5): written when changed, and on the first pass.
    static const uint8_t rgreg[4] = {8, 7, 6, 5};
    const uint8_t rgbNow[4] = {rgbButton[0], rgbButton[1], rgbSwitch[0], rgbSwitch[1]};
    for (int i = 0; i < 4; i++) {
        // The four output groups must be numbered in the order of rgreg. MouseButton tests the
        // same flags through igrpBtn8 and igrpSw6.
        int igrp = igrpBtn8 + i;
        if (!rgfRegOk[igrp] || (!fFirst && rgbNow[i] == rgbLast[i]))
            continue;
        rgbLast[i] = rgbNow[i];
        if (VeskPutReg(hifPass, rgreg[i], rgbNow[i], FALSE))
            continue;
        rgfRegOk[igrp] = 0;
        fOk = FALSE;
        for (int j = 0; j < 8; j++) {
            // i = 1 covers buttons 8 to 15, i = 2 switches 0 to 7 and i = 3 switches 8 to 15.
            IOIND &ind = i < 2 ? rgindButton[(i % 2) * 8 + j] : rgindSwitch[(i % 2) * 8 + j];
            if (i < 2)
                ind.st = stOff;
            else
                ind.st = ind.st == stUp ? uint32_t(stOnFailed) : ind.st == stDown ? uint32_t(stOffFailed) : ind.st;
        }
    }
    if (rgfRegOk[igrpTo]) {
        BOOL fDiffer = FALSE;
        // The odd entries of rgbToFpga are the values; the even ones are register addresses and
        // never change.
        for (int i = 0; i < 4; i++)
            fDiffer = fDiffer || rgbToFpga[2 * i + 1] != rgbLastTo[i];
        if (fDiffer) {
            for (int i = 0; i < 4; i++)
                rgbLastTo[i] = rgbToFpga[2 * i + 1];
            if (!VeskPutRegSet(hifPass, rgbToFpga, 4, FALSE)) {
                rgfRegOk[igrpTo] = 0;
                // IoThread turns this into the message that locks the input controls.
                fSendFailed = 1;
                fOk = FALSE;
            }
        }
    }
    // LEDs (register 1) and the light bar (4, 3, 2).
    static const uint8_t rgregRead[4] = {1, 4, 3, 2};
    for (int i = 0; i < 4; i++) {
        int igrp = igrpLed + i;
        if (!rgfRegOk[igrp])
            continue;
        // Register 4 (i = 1) fills segments 0 to 7, register 3 segments 8 to 15 and register 2
        // segments 16 to 23.
        IOIND *rgind = i == 0 ? rgindLed : &rgindLightBar[(i - 1) * 8];
        uint8_t *pbKept = i == 0 ? &bLed : &rgbLightBar[i - 1];
        uint8_t b = 0;
        if (!VeskGetReg(hifPass, rgregRead[i], &b, FALSE)) {
            rgfRegOk[igrp] = 0;
            fOk = FALSE;
            for (int j = 0; j < 8; j++)
                rgind[j].st = stOff;
            continue;
        }
        if (b != *pbKept || fFirst) {
            *pbKept = b;
            // Bit j drives entry j: a value of 5 lights entries 0 and 2 and darkens the other six.
            for (int j = 0; j < 8; j++)
                rgind[j].st = (b >> j) & 1 ? stOn : stDark;
            *pfChanged = TRUE;
        }
    }
    if (rgfRegOk[igrpFrom]) {
        static const uint8_t rgregFrom[4] = {13, 14, 15, 16};
        uint8_t rgb[4] = {};
        if (!VeskGetRegSet(hifPass, rgregFrom, rgb, 4, FALSE)) {
            rgfRegOk[igrpFrom] = 0;
            fOk = FALSE;
        } else if (memcmp(rgb, rgbFromFpga, 4) != 0 || fNewText || szFromFpga[0] == '\0') {
            // Reached when the value changed, the format changed or there is no text yet; IoThread
            // posts the text to the page because of this flag.
            fNewText = 1;
            memcpy(rgbFromFpga, rgb, 4);
            // Register 13 is the lowest byte: 1, 2, 0, 0 gives 513. The top byte is made unsigned
            // before the shift, so a set bit 7 does not run into the sign of an int.
            uint32_t val = rgb[0] | (rgb[1] << 8) | (rgb[2] << 16) | (static_cast<uint32_t>(rgb[3]) << 24);
            switch (ifmt) {
            // With all bits set, the first three formats give 4294967295, -1 and ffffffff.
            case 0: snprintf(szFromFpga, sizeof(szFromFpga), "%u", val); break;
            case 1: snprintf(szFromFpga, sizeof(szFromFpga), "%d", static_cast<int32_t>(val)); break;
            case 2: snprintf(szFromFpga, sizeof(szFromFpga), "%x", val); break;
            default: FSzFromVal(static_cast<int>(val), nfmtBin, szFromFpga); break;
            }
        }
    }
    return fOk;
}

// Changes only the indicator and its bit; the next FPass sends the new byte. Buttons act while
// held, switches toggle on each press. Clicks made while no run is active are kept and go out in
// the first pass of the next one.
void VWIOEX::MouseButton(UINT wm, WPARAM, int x, int y)
{
    if (!FTakeMutex(hmtxIoex, INFINITE))
        return;
    // The second press of a quick pair arrives as a double click instead of a button-down, so it
    // has to count as a press too.
    if (wm == WM_LBUTTONDOWN || wm == WM_LBUTTONDBLCLK) {
        BOOL fDone = FALSE;
        for (int i = 0; i < cbuttonIoex && !fDone; i++) {
            IOIND &ind = rgindButton[i];
            if (!rgfRegOk[igrpBtn8 + i / 8] || !FInRect(ind.rc, x, y) || ind.st != stUp)
                continue;
            ind.st = stDown;
            // Button 10 sets bit 2 of rgbButton[1], which goes to register 7.
            rgbButton[i / 8] |= static_cast<uint8_t>(1 << (i % 8));
            InvalidateRect(hwnd, &ind.rc, TRUE);
            ReleaseCapture();
            // The capture brings the button-up to this page even if the mouse has left it;
            // otherwise the button would stay down.
            SetCapture(hwnd);
            fDone = TRUE;
        }
        for (int i = 0; i < cswitchIoex && !fDone; i++) {
            IOIND &ind = rgindSwitch[i];
            RECT rcBody = ind.rc;
            // A switch is drawn as two boxes of 15 pixels, and ind.rc is only the upper one. A
            // click on either half toggles it.
            rcBody.bottom += 15;
            if (!rgfRegOk[igrpSw6 + i / 8] || !FInRect(rcBody, x, y))
                continue;
            if (ind.st == stDown) {
                ind.st = stUp;
                rgbSwitch[i / 8] |= static_cast<uint8_t>(1 << (i % 8));
            } else if (ind.st == stUp) {
                ind.st = stDown;
                rgbSwitch[i / 8] &= static_cast<uint8_t>(~(1 << (i % 8)));
            }
            InvalidateRect(hwnd, &rcBody, TRUE);
            ReleaseCapture();
            fDone = TRUE;
        }
    } else if (wm == WM_LBUTTONUP) {
        BOOL fDown = FALSE, fUnavailable = FALSE;
        // The release goes to the button that is down, wherever the mouse is now.
        for (int i = 0; i < cbuttonIoex; i++) {
            IOIND &ind = rgindButton[i];
            fUnavailable = fUnavailable || ind.st == stOff;
            if (ind.st == stDown && !fDown) {
                ind.st = stUp;
                rgbButton[i / 8] &= static_cast<uint8_t>(~(1 << (i % 8)));
                InvalidateRect(hwnd, &ind.rc, TRUE);
                ReleaseCapture();
                fDown = TRUE;
            }
        }
        // If the write failed while a button was held, FPass has turned it to stOff and no button
        // is down any more, yet the capture must still be given up.
        if (!fDown && fUnavailable)
            ReleaseCapture();
    }
    ReleaseMutex(hmtxIoex);
}

// Draws every indicator from its state under the lock, so one picture never mixes two passes. Grey
// outlines mark groups whose transfers have failed.
void VWIOEX::Paint(HDC hdc, PAINTSTRUCT *)
{
    if (!FTakeMutex(hmtxIoex, INFINITE))
        return;
    // A system brush, which belongs to Windows; it is therefore not in the list of objects deleted
    // at the end.
    HBRUSH hbrFace = GetSysColorBrush(COLOR_BTNFACE);
    HBRUSH hbrBlack = CreateSolidBrush(RGB(0, 0, 0)), hbrRed = CreateSolidBrush(RGB(255, 0, 0));
    HBRUSH hbrGreen = CreateSolidBrush(RGB(0, 255, 0)), hbrYellow = CreateSolidBrush(RGB(255, 255, 0));
    HPEN hpenGrey = CreatePen(PS_SOLID, 1, RGB(200, 200, 200)), hpenBlack = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    // The original objects are kept so that they can be selected back before the new ones are
    // deleted; a pen or brush still selected in a device context must not be deleted.
    HGDIOBJ hbrOld = SelectObject(hdc, hbrFace), hpenOld = SelectObject(hdc, hpenBlack);
    auto Shape = [&](const RECT &rc, HBRUSH hbr, HPEN hpen, BOOL fEllipse) {
        SelectObject(hdc, hbr);
        SelectObject(hdc, hpen);
        if (fEllipse)
            Ellipse(hdc, rc.left, rc.top, rc.right, rc.bottom);
        else
            Rectangle(hdc, rc.left, rc.top, rc.right, rc.bottom);
    };
    // Green means running with the test passed, yellow running with the test failed, red stopped.
    Shape(indStatus.rc, indStatus.st == stOn ? hbrGreen : indStatus.st == stNoTest ? hbrYellow : hbrRed, hpenBlack,
          TRUE);
    for (const auto &ind : rgindLed)
        Shape(ind.rc, ind.st == stOn ? hbrGreen : hbrFace, ind.st == stOff ? hpenGrey : hpenBlack, TRUE);
    for (int i = 0; i < csegIoex; i++) {
        const IOIND &ind = rgindLightBar[i];
        // One colour per register: 4 green, 3 yellow, 2 red.
        HBRUSH hbrLit = i < 8 ? hbrGreen : i < 16 ? hbrYellow : hbrRed;
        Shape(ind.rc, ind.st == stOn ? hbrLit : hbrFace, ind.st == stOff ? hpenGrey : hpenBlack, FALSE);
    }
    for (const auto &ind : rgindButton) {
        BOOL fOff = ind.st == stOff;
        Shape(ind.rc, hbrFace, fOff ? hpenGrey : hpenBlack, FALSE);
        // The round cap sits one pixel inside the square frame and is filled black while pressed.
        RECT rcIn = {ind.rc.left + 1, ind.rc.top + 1, ind.rc.right - 1, ind.rc.bottom - 1};
        Shape(rcIn, ind.st == stDown ? hbrBlack : hbrFace, fOff ? hpenGrey : hpenBlack, TRUE);
    }
    for (const auto &ind : rgindSwitch) {
        BOOL fOff = ind.st == stOnFailed || ind.st == stOffFailed;
        RECT rcBody = ind.rc;
        rcBody.bottom += 15;
        Shape(rcBody, hbrFace, fOff ? hpenGrey : hpenBlack, FALSE);
        RECT rcUpper = ind.rc, rcLower = {ind.rc.left, ind.rc.bottom, ind.rc.right, ind.rc.bottom + 15};
        // The black box shows the position, upper for on and lower for off. A failed switch gets
        // an empty grey box, so its position is not shown although its state still holds it.
        if (ind.st == stUp)
            Shape(rcUpper, hbrBlack, hpenBlack, FALSE);
        else if (ind.st == stDown)
            Shape(rcLower, hbrBlack, hpenBlack, FALSE);
        else
            Shape(rcUpper, hbrFace, hpenGrey, FALSE);
    }
    SelectObject(hdc, hbrOld);
    SelectObject(hdc, hpenOld);
    for (HGDIOBJ h : {(HGDIOBJ)hbrBlack, (HGDIOBJ)hbrRed, (HGDIOBJ)hbrGreen, (HGDIOBJ)hbrYellow, (HGDIOBJ)hpenGrey,
                      (HGDIOBJ)hpenBlack})
        DeleteObject(h);
    ReleaseMutex(hmtxIoex);
}
