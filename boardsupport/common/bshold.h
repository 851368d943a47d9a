// BSHOLD: a page's hold on the program (the host's pfnLockHost) for one
// operation that works through the board's FPGA: while it is held, the
// program's tabs and connect bar are disabled and its own chain requests
// and board switches are refused, so nothing reprograms the FPGA or takes
// the board away mid-way. The page takes it on the window thread when the
// operation starts; whoever sees the operation end (its worker, or the page
// when the start fails) gives it back. The host does not count its lock:
// a hold gives back only what it took, once, however many ends report.
#ifndef BSHOLD_H
#define BSHOLD_H

#include <atomic>

class BSHOLD {
public:
    BSHOLD() = default;
    BSHOLD(const BSHOLD &) = delete;
    BSHOLD &operator=(const BSHOLD &) = delete;

    // Locks the host (again, when already held: harmless).
    void Take();
    // Any thread: unlocks the host when this hold has it.
    void Give();
    bool FHeld() const { return fHeld; }

private:
    std::atomic<bool> fHeld{false};
};

#endif
