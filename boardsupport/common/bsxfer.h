// Block transfers through a design's register port, run overlapped and
// awaited on the thread that started them: that thread polls the end and,
// once its owner asks to stop, sends the runtime's cancel itself, so a
// transfer the board has stalled ends then and not at the runtime's
// time-out. (A cancel from another thread would have to win the handle's
// lock from this thread's polling.) The buffer is in use until the call
// returns.
#ifndef BSXFER_H
#define BSXFER_H

#include <stdint.h>

#include <functional>

#include "kelm.h"

// Waits for the transfer running on hif to end; true when it ended whole
// (cbWant bytes in, or out) without a cancel. fnCancelled is polled between
// waits of 25 ms; once it is true the cancel goes out (once), and the call
// still returns only at the transfer's end.
bool FTransferDone(HIF hif, uint32_t cbWant, bool fIn, const std::function<bool()> &fnCancelled);

// VeskPutRegRepeat / VeskGetRegRepeat of cb bytes through reg, overlapped,
// then FTransferDone.
bool FPutRegBlock(HIF hif, uint8_t reg, const uint8_t *pb, uint32_t cb, const std::function<bool()> &fnCancelled);
bool FGetRegBlock(HIF hif, uint8_t reg, uint8_t *pb, uint32_t cb, const std::function<bool()> &fnCancelled);

#endif
