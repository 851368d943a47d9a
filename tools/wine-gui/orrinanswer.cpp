// A busy program as the user sees it (orrinanswer.h).

#include "orrinanswer.h"

#include <commctrl.h>

#include "wgdrive.h"

namespace orrin {

bool FTakesInput(const WORK &work, DWORD tms)
{
    HWND hwndStatus = work.orrin.Hwnd(idStatus);
    if (hwndStatus == nullptr)
        return false;
    // A selection of the status text, moved back and forth (a line the
    // program appends meanwhile moves it too: post again).
    static int ich = 0;
    DWORD tmsStart = GetTickCount();
    while (GetTickCount() - tmsStart < tms) {
        ich = ich == 1 ? 2 : 1;
        PostMessageA(hwndStatus, EM_SETSEL, static_cast<WPARAM>(ich), ich + 1);
        DWORD tmsPost = GetTickCount();
        while (GetTickCount() - tmsPost < 500 && GetTickCount() - tmsStart < tms) {
            DWORD_PTR dwSel = 0;
            if (SendMessageTimeoutA(hwndStatus, EM_GETSEL, 0, 0, SMTO_NORMAL, 1000, &dwSel) != 0 &&
                LOWORD(dwSel) == ich && HIWORD(dwSel) == ich + 1)
                return true;
            Sleep(20);
        }
    }
    return false;
}

bool FAwaitTrue(const std::function<bool()> &fn, DWORD tms)
{
    DWORD tmsStart = GetTickCount();
    while (!fn()) {
        if (GetTickCount() - tmsStart >= tms)
            return false;
        Sleep(50);
    }
    return true;
}

int PosBar(const WORK &work)
{
    return static_cast<int>(SendMessageA(work.orrin.Hwnd(idProgress), PBM_GETPOS, 0, 0));
}

int PosBarMax(const WORK &work)
{
    return static_cast<int>(SendMessageA(work.orrin.Hwnd(idProgress), PBM_GETRANGE, FALSE, 0));
}

} // namespace orrin
