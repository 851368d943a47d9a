// A scenario ends the program by closing it and takes an exit code other
// than 0 as a failure. Under wine a crashed program with a window gets a
// crash dialog that keeps it alive until someone closes it: a crash at the
// close would then look like a program that does not end (STILL_ACTIVE
// after the wait), and the stacks noted for it would be the dialog's. The
// prefixes are made without that dialog (tools/wine-prefix.sh); this
// scenario checks that a crash comes out as its exception code, with the
// debugger's report in the log, within the wait a scenario gives a close.

#include "orrincrash.h"

#include <windows.h>

#include <stdio.h>

#include <string>

#include "orrinapp.h"
#include "wgdrive.h"

using namespace wg;
using orrin::g_szArtifacts;

int CrashChildMain()
{
    // The window starts the prefix's desktop, as the program's main window
    // does: the dialog appears only with it.
    HWND hwnd = CreateWindowA("STATIC", "crash", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 100, nullptr,
                              nullptr, GetModuleHandleA(nullptr), nullptr);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
    printf("crash child: window %s, raising an access violation\n", hwnd != nullptr ? "shown" : "missing");
    fflush(stdout);
    RaiseException(EXCEPTION_ACCESS_VIOLATION, 0, 0, nullptr);
    return 0;
}

int ScenarioCrashReport()
{
    char szSelf[MAX_PATH];
    DWORD cch = GetModuleFileNameA(nullptr, szSelf, sizeof(szSelf));
    Check(cch > 0 && cch < sizeof(szSelf), "the driver's own path");
    CHILDPROC proc;
    if (!FStart(szSelf, &proc, "crash-child -")) {
        Check(false, "the crashing program starts");
        return 1;
    }
    DWORD tmsStart = GetTickCount();
    // The wait a scenario gives the program's end after its close.
    DWORD dwExit = proc.Wait(TmsWait(60000));
    if (dwExit == STILL_ACTIVE) {
        NoteStacks(proc.pid, g_szArtifacts, "crash-stacks");
        TerminateProcess(proc.hproc, 1);
    } else {
        Note("the crashed program ended " + std::to_string(GetTickCount() - tmsStart) + " ms after its start");
    }
    char szCode[16];
    snprintf(szCode, sizeof(szCode), "%08lx", static_cast<unsigned long>(dwExit));
    Check(dwExit == static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION),
          std::string("the crash ends the program with its exception code c0000005 (") + szCode +
              (dwExit == STILL_ACTIVE ? ": still running, held by the crash dialog" : "") + ")");
    CloseHandle(proc.hproc);
    return cFail != 0;
}
