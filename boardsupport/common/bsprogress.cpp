// The progress bar of the program's main window (bsprogress.h).

#include "bsprogress.h"

#include <commctrl.h>

#include "bsboard.h"

namespace {

// A worker never waits long on a window thread that is busy ending.
void SendToBar(HWND hwnd, UINT wm, WPARAM wParam, LPARAM lParam)
{
    DWORD_PTR dwResult = 0;
    SendMessageTimeoutA(hwnd, wm, wParam, lParam, SMTO_NORMAL | SMTO_ABORTIFHUNG, 1000, &dwResult);
}

} // namespace

void BSPROGRESS::Attach(HWND hwndPage)
{
    HWND hwndMain = hwndPage != nullptr ? GetAncestor(hwndPage, GA_ROOT) : nullptr;
    hwndBar = hwndMain != nullptr ? FindWindowExA(hwndMain, nullptr, PROGRESS_CLASSA, nullptr) : nullptr;
}

void BSPROGRESS::SetRange(uint32_t n)
{
    if (n > 0xFFFF)
        n = 0xFFFF;
    if (g_bsmod.pfnSetProgressRange != nullptr)
        g_bsmod.pfnSetProgressRange(0, static_cast<int32_t>(n));
    if (HWND hwnd = hwndBar)
        SendToBar(hwnd, PBM_SETPOS, 0, 0);
}

void BSPROGRESS::SetPos(uint32_t i)
{
    if (HWND hwnd = hwndBar)
        SendToBar(hwnd, PBM_SETPOS, i > 0xFFFF ? 0xFFFF : i, 0);
}
