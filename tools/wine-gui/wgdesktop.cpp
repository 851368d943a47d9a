// wgdesktop.exe READYFILE: holds wine's desktop of a test's prefix, once it is
// usable, for the test's programs (tools/wine-gui/with-display.sh).
//
// Wine starts a prefix's desktop process for the first top-level window and
// waits ten seconds for it. On a loaded machine the desktop can take longer,
// and a program that asked meanwhile gets no display driver: none of its
// top-level windows can be made for as long as it runs. This program makes
// one (not shown). When it cannot, it ends with 1 and the caller starts it
// again; when it can, it writes READYFILE and keeps the window until the
// prefix's server ends it, so that the desktop stays in use for the test.

#include <windows.h>

#include <stdio.h>

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: wgdesktop READYFILE\n");
        return 2;
    }
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "KorDesktopHold";
    RegisterClassA(&wc);
    HWND hwnd = CreateWindowExA(0, wc.lpszClassName, "", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, nullptr,
                                wc.hInstance, nullptr);
    if (hwnd == nullptr)
        return 1;
    FILE *pf = fopen(argv[1], "w");
    if (pf == nullptr || fputs("ready\n", pf) < 0 || fclose(pf) != 0)
        return 3;
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0)
        DispatchMessageA(&msg);
    return 0;
}
