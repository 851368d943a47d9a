// Window framework under wine: the message routing of VIEW and DLGVIEW (with
// the default processing after "default" messages), the creation and
// self-deletion protocols, the context-menu sequence, the status log (line
// limit, lines handed over from other threads) and the histories' file-open
// dialog.

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>

#include "dlgview.h"
#include "edtlog.h"
#include "flhist.h"

namespace {

// Registered once for the whole ViewTest suite, and also used for the plain parent windows in the
// dialog command test, which have no view behind them.
const char szClass[] = "OrrinViewTest";

// A view that records every handler call with its arguments.
class RECVIEW : public VIEW {
public:
    // Calls in order of arrival. Windows sends messages of its own during creation, so tests clear
    // the list before a step, or look at one end of it instead of the whole.
    std::vector<std::string> rgsz;
    // Returned by FInitWnd; FALSE makes FCreate fail and destroy the window it has just made.
    BOOL fInitAnswer = TRUE;
    BOOL fQueryClose = TRUE;
    BOOL fPrepare = FALSE;
    HMENU hmenuContext = nullptr;
    // Points at a flag outside the object, because the object no longer exists when a test asks
    // whether it was deleted.
    bool *pfDeleted = nullptr;

    ~RECVIEW() override
    {
        if (pfDeleted)
            *pfDeleted = true;
    }
    // Creates a top-level window that is never made visible. The handle isn't stored here: the
    // view's address travels as the creation parameter, and Hwnd() is expected to give the window
    // once this returns.
    BOOL FCreate(int x, int y, int cx, int cy, VIEW *pviewParentNew) override
    {
        // Set before the window exists, so that handlers called during creation already find it.
        pviewParent = pviewParentNew;
        HWND hwndNew = CreateWindowExA(0, szClass, "", WS_OVERLAPPEDWINDOW, x, y, cx, cy, nullptr, nullptr,
                                       GetModuleHandleA(nullptr), this);
        if (hwndNew == nullptr)
            return FALSE;
        // The second step of creation: the message leads to FInitWnd, and an answer of 0 means the
        // view refuses, so the finished window is taken down again.
        if (SendMessageA(hwndNew, wmViewInit, 0, 0) == 0) {
            DestroyWindow(hwndNew);
            return FALSE;
        }
        return TRUE;
    }
    void Rec(const std::string &sz) { rgsz.push_back(sz); }
    static std::string S(long long a) { return std::to_string(a); }

    BOOL FInitWnd(LPARAM) override { Rec("FInitWnd"); return fInitAnswer; }
    void Command(int id, int code, HWND) override { Rec("Command " + S(id) + " " + S(code)); }
    // The answer of FSysCommand: TRUE means handled, so the default processing is skipped.
    BOOL fSysCommand = FALSE;
    BOOL FSysCommand(WPARAM cmd, int x, int y) override
    {
        Rec("FSysCommand " + S(cmd) + " " + S(x) + " " + S(y));
        return fSysCommand;
    }
    void Sized(int cx, int cy) override { Rec("Sized " + S(cx) + " " + S(cy)); }
    void Moved(int x, int y) override { Rec("Moved " + S(x) + " " + S(y)); }
    void CharInput(int ch, int c) override { Rec("CharInput " + S(ch) + " " + S(c)); }
    void KeyDown(WPARAM vk, LPARAM) override { Rec("KeyDown " + S(vk)); }
    void KeyUp(WPARAM vk, LPARAM) override { Rec("KeyUp " + S(vk)); }
    // The code is unsigned in NMHDR; the cast makes a code such as -551 appear as -551 and not as
    // 4294966745.
    void Notify(int idCtl, NMHDR *pnmhdr) override { Rec("Notify " + S(idCtl) + " " + S(static_cast<int>(pnmhdr->code))); }
    void Sizing(int edge, RECT *prc) override { Rec("Sizing " + S(edge) + " " + S(prc->right)); }
    void Moving(RECT *prc) override { Rec("Moving " + S(prc->left)); }
    void VScroll(int code, int pos) override { Rec("VScroll " + S(code) + " " + S(pos)); }
    void HScroll(int code, int pos) override { Rec("HScroll " + S(code) + " " + S(pos)); }
    void GotFocus() override { Rec("GotFocus"); }
    void LostFocus() override { Rec("LostFocus"); }
    void InitMenu(HMENU) override { Rec("InitMenu"); }
    void InitMenuPopup(HMENU, int i, BOOL fSystem) override { Rec("InitMenuPopup " + S(i) + " " + S(fSystem)); }
    void ActivateApp(BOOL fActive, DWORD tid) override { Rec("ActivateApp " + S(fActive) + " " + S(tid)); }
    BOOL FQueryEndSession() override { Rec("FQueryEndSession"); return TRUE; }
    void MouseButton(UINT wm, WPARAM, int x, int y) override { Rec("MouseButton " + S(wm) + " " + S(x) + " " + S(y)); }
    void MouseMove(WPARAM, int x, int y) override { Rec("MouseMove " + S(x) + " " + S(y)); }
    void MouseWheel(int keys, int delta, int x, int y) override
    {
        Rec("MouseWheel " + S(keys) + " " + S(delta) + " " + S(x) + " " + S(y));
    }
    void Timer(WPARAM id, LPARAM) override { Rec("Timer " + S(id)); }
    void Activate(BOOL fClick, BOOL fMin, HWND) override { Rec("Activate " + S(fClick) + " " + S(fMin)); }
    void Deactivate(BOOL fMin, HWND) override { Rec("Deactivate " + S(fMin)); }
    void EnableChanged(BOOL f) override { Rec("EnableChanged " + S(f)); }
    BOOL FQueryClose() override { Rec("FQueryClose"); return fQueryClose; }
    void Close() override { Rec("Close"); }
    void Destroyed() override { Rec("Destroyed"); VIEW::Destroyed(); }
    // Starts at a point that no test expects, so a handler that was never called can't pass for a
    // right answer.
    POINT ptContext = {-1, -1};
    // Copies the point during the call. A null menu ends the sequence here: neither preparation
    // nor release follows.
    HMENU HmenuContext(POINT *ppt) override
    {
        Rec("HmenuContext");
        ptContext = *ppt;
        return hmenuContext;
    }
    // With fPrepare left FALSE the view declines the menu, so no test has to dismiss a menu on the
    // screen.
    BOOL FPrepareContextMenu(HMENU, POINT *) override { Rec("FPrepareContextMenu"); return fPrepare; }
    void ReleaseContextMenu(HMENU) override { Rec("ReleaseContextMenu"); }
};

class ViewTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, since a class name can be registered only once
    // per module.
    static void SetUpTestSuite() { FRegisterViewClass(GetModuleHandleA(nullptr), szClass, CS_HREDRAW | CS_VREDRAW); }
};

// Builds an lParam from two signed 16-bit halves. Without the mask a negative low half would
// overwrite the high one. Pack(-5, -6) gives 0xFFFB and 0xFFFA0000, together 0xFFFAFFFB; the cast
// to uint32_t keeps the upper half of a 64-bit LPARAM zero, so the receiver has to restore the
// signs itself.
LPARAM Pack(int lo, int hi) { return static_cast<LPARAM>(static_cast<uint32_t>((lo & 0xFFFF) | (hi << 16))); }

TEST_F(ViewTest, RoutesMessagesToHandlersWithCrackedArguments)
{
    RECVIEW view;
    ASSERT_TRUE(view.FCreate(0, 0, 200, 100, nullptr));
    HWND hwnd = view.Hwnd();
    view.rgsz.clear();
    // The values are picked to show how arguments are split: negative mouse coordinates and the
    // wheel's -120 must come out signed, while the scroll position 40000, which is above 32767,
    // must come out unsigned. The expected result is 0 except for WM_QUERYENDSESSION, where 1
    // passes on the view's consent.
    struct { UINT wm; WPARAM wParam; LPARAM lParam; LRESULT lExpected; const char *sz; } rgcase[] = {
        {WM_MOVE, 0, Pack(10, 20), 0, "Moved 10 20"},
        {WM_SIZE, 0, Pack(300, 400), 0, "Sized 300 400"},
        {WM_COMMAND, MAKEWPARAM(1234, 5), 0, 0, "Command 1234 5"},
        {WM_KEYDOWN, 0x41, 0, 0, "KeyDown 65"},
        {WM_CHAR, 0x61, Pack(3, 0), 0, "CharInput 97 3"},
        {WM_TIMER, 7, 0, 0, "Timer 7"},
        {WM_MOUSEMOVE, 0, Pack(-5, -6), 0, "MouseMove -5 -6"},
        {WM_LBUTTONDOWN, 0, Pack(-1, 2), 0, "MouseButton 513 -1 2"},
        {WM_MBUTTONDBLCLK, 0, Pack(3, 4), 0, "MouseButton 521 3 4"},
        {WM_MOUSEWHEEL, MAKEWPARAM(8, static_cast<WORD>(-120)), Pack(-7, 9), 0, "MouseWheel 8 -120 -7 9"},
        {WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), 0, 0, "Activate 0 0"},
        {WM_ACTIVATE, MAKEWPARAM(WA_CLICKACTIVE, 1), 0, 0, "Activate 1 1"},
        {WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 1), 0, 0, "Deactivate 1"},
        {WM_ENABLE, 1, 0, 0, "EnableChanged 1"},
        {WM_SYSCOMMAND, 0xF0F0, Pack(-3, 4), 0, "FSysCommand 61680 -3 4"},
        {WM_KEYUP, 0x42, 0, 0, "KeyUp 66"},
        {WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 40000), 0, 0, "VScroll 5 40000"},
        {WM_HSCROLL, MAKEWPARAM(SB_LINEDOWN, 0), 0, 0, "HScroll 1 0"},
        {WM_SETFOCUS, 0, 0, 0, "GotFocus"},
        {WM_KILLFOCUS, 0, 0, 0, "LostFocus"},
        {WM_INITMENU, 0, 0, 0, "InitMenu"},
        {WM_INITMENUPOPUP, 0, Pack(2, 1), 0, "InitMenuPopup 2 1"},
        {WM_ACTIVATEAPP, 1, 77, 0, "ActivateApp 1 77"},
        {WM_ACTIVATEAPP, 0, 78, 0, "ActivateApp 0 78"},
        {WM_QUERYENDSESSION, 0, 0, 1, "FQueryEndSession"},
    };
    for (auto &c : rgcase) {
        view.rgsz.clear();
        LRESULT l = SendMessageA(hwnd, c.wm, c.wParam, c.lParam);
        ASSERT_FALSE(view.rgsz.empty()) << c.sz;
        // Compares the last record, so further calls made earlier during the same send don't
        // disturb the case.
        EXPECT_EQ(c.sz, view.rgsz.back());
        EXPECT_EQ(c.lExpected, l) << c.sz;
    }
    // The view lives on the stack and its window refers to it, so the window has to go before the
    // test returns.
    view.Destroy();
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(nullptr, view.Hwnd());
}

TEST_F(ViewTest, RoutesMessagesWithRecordArguments)
{
    RECVIEW view;
    ASSERT_TRUE(view.FCreate(0, 0, 200, 100, nullptr));
    HWND hwnd = view.Hwnd();
    NMHDR nmhdr = {hwnd, 4097, static_cast<UINT>(-551)};
    EXPECT_EQ(0, SendMessageA(hwnd, WM_NOTIFY, 4097, reinterpret_cast<LPARAM>(&nmhdr)));
    EXPECT_EQ("Notify 4097 -551", view.rgsz.back());
    RECT rc = {10, 20, 330, 440};
    // One rectangle serves both messages: Sizing records its right edge, 330, and Moving its left
    // edge, 10.
    EXPECT_EQ(0, SendMessageA(hwnd, WM_SIZING, WMSZ_BOTTOMRIGHT, reinterpret_cast<LPARAM>(&rc)));
    EXPECT_EQ("Sizing 8 330", view.rgsz.back());
    EXPECT_EQ(0, SendMessageA(hwnd, WM_MOVING, 0, reinterpret_cast<LPARAM>(&rc)));
    EXPECT_EQ("Moving 10", view.rgsz.back());

    // An activation code other than the three known ones goes to the default
    // processing without a handler.
    view.rgsz.clear();
    // Starts at 5 so that the 0 expected below shows that FWndProc wrote the result.
    LRESULT lResult = 5;
    // Called directly because SendMessageA would hide the return value, which is FALSE when the
    // default processing is still to run. The known codes WA_INACTIVE, WA_ACTIVE and
    // WA_CLICKACTIVE are 0 to 2, so 3 is the first unknown one.
    EXPECT_FALSE(view.FWndProc(WM_ACTIVATE, MAKEWPARAM(3, 0), 0, &lResult));
    EXPECT_EQ(0, lResult);
    EXPECT_TRUE(view.rgsz.empty());
    view.Destroy();
}

// "Default" messages reach the view and then the default window procedure,
// whose own reactions show that it ran.
TEST_F(ViewTest, DefaultProcessingFollowsTheHandler)
{
    RECVIEW view;
    ASSERT_TRUE(view.FCreate(100, 100, 300, 200, nullptr));
    HWND hwnd = view.Hwnd();

    // A system command the view leaves alone: the default procedure turns
    // SC_CLOSE into WM_CLOSE.
    view.rgsz.clear();
    SendMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    // 61536 is SC_CLOSE. The two later records come from the WM_CLOSE that the default procedure
    // sends. Close here just records, so the window survives for the next steps.
    EXPECT_EQ((std::vector<std::string>{"FSysCommand 61536 0 0", "FQueryClose", "Close"}), view.rgsz);
    // A system command the view handles goes no further.
    view.fSysCommand = TRUE;
    view.rgsz.clear();
    SendMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ((std::vector<std::string>{"FSysCommand 61536 0 0"}), view.rgsz);

    // The right button's release: the view sees it, then the default
    // procedure asks for the context menu.
    view.rgsz.clear();
    SendMessageA(hwnd, WM_RBUTTONUP, 0, Pack(7, 9));
    ASSERT_FALSE(view.rgsz.empty());
    EXPECT_EQ("MouseButton 517 7 9", view.rgsz.front());
    EXPECT_EQ("HmenuContext", view.rgsz.back());
    // The default procedure converts the point to screen coordinates for WM_CONTEXTMENU and the
    // view gets it back in client ones, so 7, 9 must survive the round trip.
    EXPECT_EQ(7, view.ptContext.x);
    EXPECT_EQ(9, view.ptContext.y);
    view.Destroy();
}

// The context menu's point arrives in screen coordinates and reaches the
// view in client coordinates.
TEST_F(ViewTest, ContextMenuPointInClientCoordinates)
{
    RECVIEW view;
    ASSERT_TRUE(view.FCreate(120, 80, 300, 200, nullptr));
    // The window's own position of 120, 80 can't serve as the base, since frame and caption shift
    // the client area; its origin is asked for and 30, 40 added to it.
    POINT ptClient0 = {0, 0};
    ClientToScreen(view.Hwnd(), &ptClient0);
    SendMessageA(view.Hwnd(), WM_CONTEXTMENU, 0, Pack(ptClient0.x + 30, ptClient0.y + 40));
    EXPECT_EQ(30, view.ptContext.x);
    EXPECT_EQ(40, view.ptContext.y);
    view.Destroy();
}

TEST_F(ViewTest, CloseGoesToCloseOrToTheDefaultProcessing)
{
    RECVIEW view;
    ASSERT_TRUE(view.FCreate(0, 0, 100, 100, nullptr));
    HWND hwnd = view.Hwnd();
    // With fQueryClose TRUE the message is handled with result 1 and ends in Close, which here
    // leaves the window standing. With FALSE, further down, Close is never called and the window
    // is destroyed.
    EXPECT_EQ(1, SendMessageA(hwnd, WM_CLOSE, 0, 0));
    EXPECT_EQ("Close", view.rgsz.back());
    EXPECT_TRUE(IsWindow(hwnd));

    view.fQueryClose = FALSE;
    view.rgsz.clear();
    SendMessageA(hwnd, WM_CLOSE, 0, 0);   // the default processing destroys the window
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ((std::vector<std::string>{"FQueryClose", "Destroyed"}), view.rgsz);
    EXPECT_EQ(nullptr, view.Hwnd());
}

TEST_F(ViewTest, RefusedInitDestroysTheNewWindow)
{
    RECVIEW view;
    view.fInitAnswer = FALSE;
    // FInitWnd's FALSE comes back as 0 from wmViewInit, FCreate destroys the window, and Destroyed
    // is therefore the last record.
    EXPECT_FALSE(view.FCreate(0, 0, 100, 100, nullptr));
    EXPECT_EQ(nullptr, view.Hwnd());
    EXPECT_EQ("Destroyed", view.rgsz.back());
}

TEST_F(ViewTest, DeleteSelfMessageDestroysAndDeletes)
{
    bool fDeleted = false;
    // Must come from new, because the message deletes it. After the send pview is dangling, so the
    // handle and the flag are kept in locals.
    RECVIEW *pview = new RECVIEW;
    pview->pfDeleted = &fDeleted;
    ASSERT_TRUE(pview->FCreate(0, 0, 100, 100, nullptr));
    HWND hwnd = pview->Hwnd();
    SendMessageA(hwnd, wmViewDeleteSelf, 0, 0);
    EXPECT_TRUE(fDeleted);
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(ViewTest, ContextMenuIsReleasedWhetherShownOrNot)
{
    RECVIEW view;
    ASSERT_TRUE(view.FCreate(0, 0, 100, 100, nullptr));
    SendMessageA(view.Hwnd(), WM_CONTEXTMENU, 0, Pack(5, 5));
    // Creation may record further calls, so just the last two are compared: after FInitWnd the
    // menu request adds HmenuContext and nothing else.
    EXPECT_EQ((std::vector<std::string>{"FInitWnd", "HmenuContext"}),
              std::vector<std::string>(view.rgsz.end() - 2, view.rgsz.end()));
    view.hmenuContext = CreatePopupMenu();
    view.rgsz.clear();
    SendMessageA(view.Hwnd(), WM_CONTEXTMENU, 0, Pack(5, 5));
    // Preparation is refused, yet the release still follows: a view that handed out a menu can
    // rely on getting it back.
    EXPECT_EQ((std::vector<std::string>{"HmenuContext", "FPrepareContextMenu", "ReleaseContextMenu"}), view.rgsz);
    // ReleaseContextMenu merely records here, so the menu still belongs to the test.
    DestroyMenu(view.hmenuContext);
    view.Destroy();
}

// Records the dialog callbacks and passes commands and the end on to DLGVIEW, so the tests see the
// base class's own decisions. With fKeepWindow set, EndDlg stops after recording.
class RECDLG : public DLGVIEW {
public:
    std::vector<std::string> rgsz;
    BOOL fKeepWindow = FALSE;   // EndDlg leaves the window (to see what reaches it afterwards)
    BOOL FInitDialog(HWND) override { rgsz.push_back("FInitDialog"); return TRUE; }
    BOOL FDlgCommand(int id, int code, HWND hwndCtl) override
    {
        if (code == 0)   // not the edit control's own notifications
            rgsz.push_back("FDlgCommand " + std::to_string(id));
        return DLGVIEW::FDlgCommand(id, code, hwndCtl);
    }
    void EndDlg(int nResult) override
    {
        rgsz.push_back("EndDlg " + std::to_string(nResult));
        if (!fKeepWindow)
            DLGVIEW::EndDlg(nResult);
    }
    HWND HwndParentGiven() const { return hwndParent; }
};

TEST_F(ViewTest, DialogViewLifecycleAndRouting)
{
    HINSTANCE hinst = GetModuleHandleA(nullptr);
    RECDLG dlg;
    // A failed creation must leave the object usable: the same dlg is created successfully on the
    // next line.
    EXPECT_FALSE(dlg.FCreateDlg(hinst, nullptr, 999));   // no such template
    ASSERT_TRUE(dlg.FCreateDlg(hinst, nullptr, 900));
    HWND hwndDlg = dlg.Hwnd();
    ASSERT_NE(nullptr, hwndDlg);
    EXPECT_EQ(hwndDlg, dlg.HwndDlg());
    EXPECT_EQ((std::vector<std::string>{"FInitDialog"}), dlg.rgsz);
    EXPECT_EQ(nullptr, dlg.HwndParentGiven());
    // The dialog's user slot holds the view's address, which ties the window to its view; Destroy
    // has to clear it again, as a later test checks.
    EXPECT_EQ(reinterpret_cast<LONG_PTR>(&dlg), GetWindowLongPtrA(hwndDlg, DWLP_USER));
    EXPECT_TRUE(dlg.FDlgProc(WM_KEYDOWN, VK_RETURN, 0));   // keys are swallowed
    EXPECT_FALSE(dlg.FDlgProc(WM_MOUSEMOVE, 0, 0));
    EXPECT_FALSE(dlg.FDlgCommand(1234, 0, nullptr));

    SendMessageA(hwndDlg, WM_COMMAND, IDCANCEL, 0);      // Cancel destroys the dialog
    EXPECT_FALSE(IsWindow(hwndDlg));
    EXPECT_EQ("EndDlg 0", dlg.rgsz.back());

    // Two more ways to end a dialog, each with a fresh view: WM_CLOSE from outside, and Destroy
    // called on the view, which must also forget both handles.
    RECDLG dlg2;
    ASSERT_TRUE(dlg2.FCreateDlg(hinst, nullptr, 900));
    HWND hwndDlg2 = dlg2.Hwnd();
    SendMessageA(hwndDlg2, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(hwndDlg2));

    RECDLG dlg3;
    ASSERT_TRUE(dlg3.FCreateDlg(hinst, nullptr, 900));
    dlg3.Destroy();
    EXPECT_EQ(nullptr, dlg3.Hwnd());
    EXPECT_EQ(nullptr, dlg3.HwndDlg());
}

TEST_F(ViewTest, DialogCommandsOkAndCancel)
{
    // OK ends the dialog with 1 and Cancel with 0, both reported as handled. For another id the
    // answer is FALSE and nothing ends.
    struct { int id; BOOL fResult; const char *szEnd; } rgcase[] = {
        {IDOK, TRUE, "EndDlg 1"}, {IDCANCEL, TRUE, "EndDlg 0"}, {901, FALSE, nullptr},
    };
    HINSTANCE hinst = GetModuleHandleA(nullptr);
    for (auto &c : rgcase) {
        RECDLG dlg;
        // Keeps the window up, so that FDlgCommand can be called and its effect read from the
        // records alone.
        dlg.fKeepWindow = TRUE;
        HWND hwndParent = CreateWindowExA(0, szClass, "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, hinst, nullptr);
        ASSERT_TRUE(dlg.FCreateDlg(hinst, hwndParent, 900));
        EXPECT_EQ(hwndParent, dlg.HwndParentGiven());
        HWND hwndDlg = dlg.Hwnd();
        dlg.rgsz.clear();
        EXPECT_EQ(c.fResult, dlg.FDlgCommand(c.id, 0, nullptr)) << c.id;
        if (c.szEnd != nullptr)
            EXPECT_EQ(c.szEnd, dlg.rgsz.back());
        else
            EXPECT_EQ(1u, dlg.rgsz.size());
        // EndDlg left the window up, so the test removes it while dlg still exists, and before the
        // window given as its parent.
        DestroyWindow(hwndDlg);
        DestroyWindow(hwndParent);
    }
}

// Destroy detaches the view from its dialog: whatever still reaches the
// dialog afterwards is answered without the view.
TEST_F(ViewTest, DestroyedDialogViewIsDetachedFromItsDialog)
{
    HINSTANCE hinst = GetModuleHandleA(nullptr);
    RECDLG dlg;
    dlg.fKeepWindow = TRUE;   // the dialog outlives the view's Destroy
    ASSERT_TRUE(dlg.FCreateDlg(hinst, nullptr, 900));
    HWND hwndDlg = dlg.Hwnd();
    dlg.Destroy();
    EXPECT_EQ("EndDlg 0", dlg.rgsz.back());
    EXPECT_EQ(nullptr, dlg.Hwnd());
    ASSERT_TRUE(IsWindow(hwndDlg));
    EXPECT_EQ(0, GetWindowLongPtrA(hwndDlg, DWLP_USER));
    dlg.rgsz.clear();
    // Called directly, as if the message had still reached the dialog. Without a view the answer
    // is TRUE even for WM_MOUSEMOVE, which an attached view answers with FALSE, and Cancel no
    // longer leads to EndDlg.
    EXPECT_EQ(TRUE, DLGVIEW::DlgViewProc(hwndDlg, WM_COMMAND, IDCANCEL, 0));
    EXPECT_EQ(TRUE, DLGVIEW::DlgViewProc(hwndDlg, WM_MOUSEMOVE, 0, 0));
    EXPECT_TRUE(dlg.rgsz.empty());
    EXPECT_TRUE(IsWindow(hwndDlg));
    DestroyWindow(hwndDlg);
}

// Gives each test an empty edit control of its own and reads the log back as lines.
class EdtlogTest : public ::testing::Test {
protected:
    HWND hwndEdit = nullptr;
    void SetUp() override
    {
        // A multiline control without ES_AUTOHSCROLL wraps at its width of 300 pixels, which the
        // test of wrapped lines depends on.
        hwndEdit = CreateWindowExA(0, "EDIT", "", WS_POPUP | ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY, 0, 0, 300,
                                   200, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(nullptr, hwndEdit);
    }
    void TearDown() override { DestroyWindow(hwndEdit); }
    // Splits the text at its real line breaks; wrapping on the screen adds none. For "a\r\nb\r\n"
    // the search finds 1 and then 4, and ich ends at 6, the text's size. Text after the last break
    // would leave ich short of the size and fail the check; an empty log gives no lines.
    std::vector<std::string> RgszLines()
    {
        // One character more for the terminating null. The reported length may exceed the real
        // one, so the string is cut at the null afterwards.
        std::string sz(static_cast<size_t>(GetWindowTextLengthA(hwndEdit)) + 1, '\0');
        GetWindowTextA(hwndEdit, &sz[0], static_cast<int>(sz.size()));
        sz.resize(strlen(sz.c_str()));
        std::vector<std::string> rgsz;
        size_t ich = 0;
        for (size_t ichEnd; (ichEnd = sz.find("\r\n", ich)) != std::string::npos; ich = ichEnd + 2)
            rgsz.push_back(sz.substr(ich, ichEnd - ich));
        EXPECT_EQ(ich, sz.size()) << "the text ends with a line break";
        return rgsz;
    }
};

TEST_F(EdtlogTest, KeepsTheLast128Lines)
{
    for (int i = 0; i < 128; i++)
        AppendEditLine(hwndEdit, ("line " + std::to_string(i)).c_str(), 128);
    std::vector<std::string> rgsz = RgszLines();
    ASSERT_EQ(128u, rgsz.size());
    EXPECT_EQ("line 0", rgsz.front());
    AppendEditLine(hwndEdit, "line 128", 128);
    AppendEditLine(hwndEdit, "line 129", 128);
    rgsz = RgszLines();
    ASSERT_EQ(128u, rgsz.size());
    EXPECT_EQ("line 2", rgsz.front());
    EXPECT_EQ("line 129", rgsz.back());
}

// The status window wraps long lines: a line shown on several rows is
// still one line, removed whole with its break. 128 such lines are more
// than the 30,000 characters an edit control takes by default.
TEST_F(EdtlogTest, WrappedLinesStayWholeWhenTheOldestGo)
{
    auto szLong = [](int i) {
        std::string sz = "line " + std::to_string(i);
        for (int j = 0; j < 40; j++)
            sz += " word" + std::to_string(j);
        return sz;
    };
    for (int i = 0; i < 131; i++)
        AppendEditLine(hwndEdit, szLong(i).c_str(), 128);
    // EM_GETLINECOUNT counts rows on the screen, not breaks. Without this check the test could
    // pass with a control that doesn't wrap at all.
    ASSERT_GT(SendMessageA(hwndEdit, EM_GETLINECOUNT, 0, 0), 2 * 128) << "the control wraps the lines";
    std::vector<std::string> rgsz = RgszLines();
    ASSERT_EQ(128u, rgsz.size());
    for (int i = 0; i < 128; i++)
        EXPECT_EQ(szLong(i + 3), rgsz[static_cast<size_t>(i)]);
}

const UINT wmLine = WM_APP + 5;
const int idDone = 1044;
// The window procedure has no other way to reach the fixture's control. It is set before the
// worker starts, so the first line already finds it.
HWND g_hwndEditTarget;
std::vector<std::string> g_rgszAtDone;   // the log when the completion arrived

// Runs on the test's thread, which owns the window, even though the worker sends the messages. The
// control is thus changed by one thread only.
LRESULT CALLBACK LineSinkProc(HWND hwnd, UINT wm, WPARAM wParam, LPARAM lParam)
{
    if (wm == wmLine) {
        // The pointer is into the sender's string, which stays valid because the sender waits
        // until this call returns.
        AppendEditLine(g_hwndEditTarget, reinterpret_cast<const char *>(lParam), 128);
        return 0;
    }
    if (wm == WM_COMMAND && LOWORD(wParam) == idDone) {
        // Takes the copy at the moment of the completion, so a line arriving later would be
        // missing from it and show up in the test's checks.
        std::vector<char> rgch(static_cast<size_t>(GetWindowTextLengthA(g_hwndEditTarget)) + 1);
        GetWindowTextA(g_hwndEditTarget, rgch.data(), static_cast<int>(rgch.size()));
        g_rgszAtDone.clear();
        std::string sz(rgch.data());
        for (size_t ich = 0; ich < sz.size();) {
            size_t ichEnd = sz.find("\r\n", ich);
            if (ichEnd == std::string::npos)
                break;
            g_rgszAtDone.push_back(sz.substr(ich, ichEnd - ich));
            ich = ichEnd + 2;
        }
        return 0;
    }
    return DefWindowProcA(hwnd, wm, wParam, lParam);
}

// A worker's way of reporting: lines, then the completion command, each sent.
DWORD WINAPI SendLinesThenComplete(void *pv)
{
    HWND hwnd = static_cast<HWND>(pv);
    // 200 lines exceed the limit of 128, so the test covers the hand-over and the trimming
    // together.
    for (int i = 0; i < 200; i++)
        FSendLine(hwnd, wmLine, ("worker " + std::to_string(i)).c_str());
    SendMessageA(hwnd, WM_COMMAND, idDone, 0);
    return 0;
}

// Lines handed over from another thread are all in the log when the
// completion command that follows them arrives (a posted line would still be
// queued then: sent messages are handled before posted ones). The window
// thread keeps handling sent messages while it waits.
TEST_F(EdtlogTest, LinesFromAnotherThreadArriveBeforeTheCompletionAfterThem)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = LineSinkProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "OrrinLineSink";
    RegisterClassA(&wc);
    HWND hwndSink = CreateWindowExA(0, "OrrinLineSink", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                    GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(nullptr, hwndSink);
    g_hwndEditTarget = hwndEdit;
    g_rgszAtDone.clear();
    HANDLE hthd = CreateThread(nullptr, 0, SendLinesThenComplete, hwndSink, 0, nullptr);
    DWORD tmsStart = GetTickCount();
    for (;;) {
        // WAIT_OBJECT_0 + 1 means that a sent message is waiting, so the loop goes on.
        // WAIT_OBJECT_0, the worker's end, leaves it, as do a timeout or an error. The unsigned
        // difference of ticks stays right when the counter wraps.
        DWORD dw = MsgWaitForMultipleObjects(1, &hthd, FALSE, 120000, QS_SENDMESSAGE);
        if (dw != WAIT_OBJECT_0 + 1 || GetTickCount() - tmsStart > 120000)
            break;
        MSG msg;
        // Peeking is what lets the sent messages run; its result isn't needed. Without it the
        // worker would stay blocked in its first send and the wait would run to its limit.
        PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    // A zero wait tells whether the loop ended because the worker finished or because the time ran
    // out.
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(hthd, 0));
    CloseHandle(hthd);
    ASSERT_EQ(128u, g_rgszAtDone.size());
    EXPECT_EQ("worker 72", g_rgszAtDone.front());
    EXPECT_EQ("worker 199", g_rgszAtDone.back());
    DestroyWindow(hwndSink);
    EXPECT_FALSE(FSendLine(hwndSink, wmLine, "to a window that is gone"));
}


// The file-open dialog of the histories, answered by a helper thread as a
// user would: type a name and press OK, or press Cancel.
struct BROWSEANSWER {
    std::string szTyped;        // empty: Cancel
    BOOL fAnswered;
    volatile LONG fReturned;    // set by the test once the browse call returned
    BOOL fGaveUp;               // no answer was taken in two minutes: cancelled
};

// Carries the process id into the window enumeration and the dialog found, or null, out of it.
struct FINDDLG {
    DWORD pid;
    HWND hwnd;
};

BOOL CALLBACK FFindFileDialog(HWND hwnd, LPARAM lParam)
{
    FINDDLG *pfind = reinterpret_cast<FINDDLG *>(lParam);
    char szClass[16] = "";
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    GetClassNameA(hwnd, szClass, sizeof(szClass));
    // "#32770" is the system's class for dialogs. Other programs have such windows too, hence the
    // process check. A class name cut to fit the 16-byte buffer is 15 characters long and can't
    // match by accident.
    if (pid == pfind->pid && strcmp(szClass, "#32770") == 0 && IsWindowVisible(hwnd)) {
        pfind->hwnd = hwnd;
        // FALSE stops the enumeration at the first match.
        return FALSE;
    }
    return TRUE;
}

HWND HwndFileDialog()
{
    FINDDLG find = {GetCurrentProcessId(), nullptr};
    EnumWindows(FFindFileDialog, reinterpret_cast<LPARAM>(&find));
    return find.hwnd;
}

// On a loaded machine the dialog may come late, or not yet take an answer
// when it shows: the helper answers until the browse call has returned,
// looking for the dialog again after each try, and cancels it after two
// minutes so that the test ends either way.
DWORD WINAPI AnswerFileDialog(void *pv)
{
    BROWSEANSWER *panswer = static_cast<BROWSEANSWER *>(pv);
    DWORD tmsStart = GetTickCount();
    // Exchanging 0 for 0 changes nothing; it is an atomic read of the flag.
    while (InterlockedCompareExchange(&panswer->fReturned, 0, 0) == 0) {
        HWND hwndDlg = HwndFileDialog();
        if (hwndDlg == nullptr) {
            Sleep(50);
            continue;
        }
        Sleep(200);
        if (GetTickCount() - tmsStart > 120000) {
            panswer->fGaveUp = TRUE;
            PostMessageA(hwndDlg, WM_COMMAND, IDCANCEL, 0);
        } else if (panswer->szTyped.empty()) {
            PostMessageA(hwndDlg, WM_COMMAND, IDCANCEL, 0);
        } else {
            GUITHREADINFO gti = {};
            gti.cbSize = sizeof(gti);
            // The focus belongs to the dialog's thread, so it is asked for by that thread's id.
            // gti starts zeroed, so a failed call also leaves hwndFocus null and leads to another
            // try, still under the time limit.
            GetGUIThreadInfo(GetWindowThreadProcessId(hwndDlg, nullptr), &gti);
            if (gti.hwndFocus == nullptr)
                continue;   // no field to type into yet
            // Sent, so the text is in the field before OK is posted. The buttons are posted, so
            // the helper doesn't wait while the dialog closes.
            SendMessageA(gti.hwndFocus, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(panswer->szTyped.c_str()));
            PostMessageA(hwndDlg, WM_COMMAND, IDOK, reinterpret_cast<LPARAM>(GetDlgItem(hwndDlg, IDOK)));
        }
        // Set after giving up as well, so it shows merely that a dialog was found and acted on;
        // the test checks fGaveUp separately.
        panswer->fAnswered = TRUE;
        // Time to close before the dialog is taken as still waiting.
        for (int i = 0; i < 60 && IsWindow(hwndDlg) && InterlockedCompareExchange(&panswer->fReturned, 0, 0) == 0; i++)
            Sleep(50);
    }
    return 0;
}

TEST(FlhistBrowse, ReturnsTheChosenPathOrNothing)
{
    char szTemp[MAX_PATH] = "";
    GetTempPathA(sizeof(szTemp), szTemp);
    std::string szDir = szTemp;
    std::string szData = szDir + "orrin_browse.dat", szBin = szDir + "orrin_browse.bin";
    // Empty files are enough: they make the typed names refer to something that exists.
    for (const std::string &sz : {szData, szBin}) {
        FILE *pfl = fopen(sz.c_str(), "w");
        ASSERT_NE(nullptr, pfl) << sz;
        fclose(pfl);
    }
    // Pairs of label and pattern, each ended by a null. The literal's own terminator supplies the
    // second null that closes the list.
    const char szFilterData[] = "Data Files (*.dat)\0*.dat\0All Files (*.*)\0*.*\0";
    struct { const char *szFilter; std::string szTyped, szExpected; } rgcase[] = {
        {szFilterData, szData, szData},
        {nullptr, szDir + "orrin_browse", szBin},   // no filter, no extension typed: the default "bin"
        {szFilterData, "", ""},                     // Cancel: nothing
    };
    for (auto &c : rgcase) {
        BROWSEANSWER answer = {c.szTyped, FALSE, 0, FALSE};
        // The helper has to run before SzBrowse is called, because that call doesn't return until
        // the dialog is closed.
        HANDLE hthd = CreateThread(nullptr, 0, AnswerFileDialog, &answer, 0, nullptr);
        char *sz = FLHIST::SzBrowse(nullptr, c.szFilter);
        // Tells the helper to stop; without it the wait below would never end.
        InterlockedExchange(&answer.fReturned, 1);
        WaitForSingleObject(hthd, INFINITE);
        CloseHandle(hthd);
        ASSERT_TRUE(answer.fAnswered) << "no file dialog appeared for \"" << c.szTyped << "\"";
        ASSERT_FALSE(answer.fGaveUp) << "the dialog took no answer for \"" << c.szTyped << "\"";
        if (c.szExpected.empty()) {
            EXPECT_EQ(nullptr, sz);
        } else {
            ASSERT_NE(nullptr, sz) << c.szTyped;
            // Windows file names ignore case, so the dialog may return the path in another case
            // than the typed one.
            EXPECT_EQ(0, _stricmp(c.szExpected.c_str(), sz)) << sz;
        }
        // The returned string belongs to the caller; after Cancel it is null, which free accepts.
        free(sz);
    }
    remove(szData.c_str());
    remove(szBin.c_str());
}

} // namespace
