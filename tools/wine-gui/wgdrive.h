// Helpers of the GUI test driver: a Windows console program that runs in the
// same wine prefix as the program under test and drives it from outside, as a
// user would: it finds windows, reads control texts (WM_GETTEXT, which works
// across processes), clicks buttons, switches tabs with the tab control's own
// messages and answers message boxes. Results are printed as "ok ..." and
// "FAIL ..." lines; any failure makes the scenario fail.
#ifndef WGDRIVE_H
#define WGDRIVE_H

#include <windows.h>

#include <string>
#include <vector>

namespace wg {

extern int cFail;

// A wait's limit: ten times longer in the emulated 32-bit guest
// (KOR_TEST_EMULATED=1), where a loaded host makes the program's every step
// many times slower than natively (with another test run beside it, the
// program's start and first chain took more than five times the limit),
// and longer by the test driver's factor under wine (KOR_TEST_WAIT_SCALE).
DWORD TmsWait(DWORD tms);

// A bound a scenario checks a duration against ("within seconds"): ten
// times longer in the emulated guest only; the driver's wait factor does
// not stretch what a check asserts.
DWORD TmsBound(DWORD tms);

// Whether the scenario takes its short form: the program's start-up and one
// operation of each page it covers, each checked in the simulator as the
// full form checks it. The emulated 32-bit guest (KOR_TEST_EMULATED=1,
// tools/vm32) runs the short forms: there the 32-bit program itself is what
// is shown (its start and end, its plug-ins loaded as 32-bit DLLs, its
// pages), every step costs many times its native time, and the scenarios'
// other steps (more files, boards, cancels, faults) show nothing a 32-bit
// build alone shows. The full forms run in the win64 tree, and in the win32
// tree where 32-bit programs run natively.
bool FShortForm();

// The pause between two looks at what a wait waits for (the program's
// status lines, windows, controls): tms natively, at least 200 ms in the
// emulated guest. Each look there is a message the 32-bit program must
// answer, a request to wine's server and many times its native time, all
// taken from the emulated processors the program itself needs; a step it
// takes there lasts seconds, so a look every 200 ms notices it as soon.
DWORD TmsPoll(DWORD tms);

void Check(bool f, const std::string &szWhat);
void Note(const std::string &sz);

// A started process; Wait gives its exit code, or STILL_ACTIVE on time-out
// (which a process may also end with: FEnded tells the two apart).
struct CHILDPROC {
    HANDLE hproc = nullptr;
    DWORD pid = 0;
    DWORD Wait(DWORD tms);
    bool FEnded(DWORD tms);
};

// Start szExe with the command-line arguments szArgs.
bool FStart(const std::string &szExe, CHILDPROC *pproc, const std::string &szArgs = "");

// Top-level windows of a process, optionally of one class.
std::vector<HWND> RghwndTop(DWORD pid, const char *szClass);
// Wait for a top-level window of the process (tms as TmsWait scales it); null
// on time-out, or at once when the process has ended.
HWND HwndWaitTop(CHILDPROC &proc, const char *szClass, DWORD tms);
// First descendant of hwndRoot with control id id (any depth).
HWND HwndFindId(HWND hwndRoot, int id);

std::string SzText(HWND hwnd);
// Text of tab i of a tab control in another process (the item record and
// its text buffer are placed in that process's memory).
std::string SzTabText(HWND hwndTab, int i);
std::vector<std::string> RgszLines(const std::string &sz);
RECT RcWindow(HWND hwnd);
// Send WM_SIZING (edge, rectangle) to a window of another process, as the
// system does while the user drags a frame edge, and return the rectangle
// the window made of it (wine carries the rectangle across).
RECT RcSizing(HWND hwnd, int edge, RECT rc);
bool FResponsive(HWND hwnd);
// Let the program handle what it has been sent (round trip through its queue).
void Settle(HWND hwnd);

// Registry set-up and checks (the prefix's registry, shared with the program).
bool FRegSetSz(HKEY hkeyRoot, const char *szKey, const char *szValue, const char *sz);
bool FRegSetDword(HKEY hkeyRoot, const char *szKey, const char *szValue, DWORD dw);
bool FRegGetSz(HKEY hkeyRoot, const char *szKey, const char *szValue, std::string *psz);
void RegWipeKey(HKEY hkeyRoot, const char *szKey);

// Screen picture as a test artifact, taken by the host's ImageMagick
// (best effort: a missing picture does not fail a scenario). In the
// emulated guest only once a check has failed: there each picture costs
// seconds of emulated time, and a passing run's pictures show nothing the
// win64 tree's do not.
void Screenshot(const std::string &szUnixDir, const std::string &szName);

// The stacks of every thread of process pid, as wine's debugger prints
// them, into szUnixDir/szName.txt (the whole prefix) and, for pid alone,
// into the log: a program that does not end says where its threads wait.
void NoteStacks(DWORD pid, const std::string &szUnixDir, const std::string &szName);

// The colour on the screen at (dx, dy) from the top-left corner of control
// id of hwndPage (a page's placeholder), and a wait (up to 30 s) until
// crWant shows there. The page must repaint on its own: a scenario never
// asks it to, so a picture left stale fails.
COLORREF CrAt(HWND hwndPage, int id, int dx, int dy);
// A colour as the logs write it (six hexadecimal digits, 0x00BBGGRR).
std::string SzColour(COLORREF cr);
bool FColourShows(HWND hwndPage, int id, int dx, int dy, COLORREF crWant);

} // namespace wg

#endif
