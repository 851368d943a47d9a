// The program's progress bar as a plug-in's long operations move it. The
// host's callback sets the bar's range; the position is set on the bar
// itself, the progress control among the main window's children (it lives
// on the window thread, and a worker's position reaches it as a message).
#ifndef BSPROGRESS_H
#define BSPROGRESS_H

#include <windows.h>

#include <atomic>
#include <stdint.h>

class BSPROGRESS {
public:
    // Window thread: the bar of the main window that holds hwndPage.
    void Attach(HWND hwndPage);
    // Any thread: range 0 to n (at most 0xFFFF), the bar back at 0.
    void SetRange(uint32_t n);
    // Any thread: the position, at most the range.
    void SetPos(uint32_t i);

private:
    std::atomic<HWND> hwndBar{nullptr};
};

#endif
