// Block transfers awaited on their own thread (bsxfer.h).

#include "bsxfer.h"

#include "vesk.h"
#include "vozerc.h"
#include "voziri.h"

namespace {

enum { tmsPoll = 25 };

// Not the end of the transfer yet (another thread may hold the handle's
// lock for a moment).
bool FStillRunning()
{
    int erc = TvxGetLastError();
    return erc == ercTransferPending || erc == ercApiLockTimeout;
}

} // namespace

bool FTransferDone(HIF hif, uint32_t cbWant, bool fIn, const std::function<bool()> &fnCancelled)
{
    bool fCancelSent = false;
    uint32_t cbOut = 0, cbIn = 0;
    for (;;) {
        if (KelmGetTransResult(hif, &cbOut, &cbIn, tmsPoll))
            return !fCancelSent && (fIn ? cbIn : cbOut) >= cbWant;
        if (!FStillRunning())
            return false;
        if (!fCancelSent && fnCancelled && fnCancelled()) {
            KelmCancelTrans(hif);
            fCancelSent = true;
        }
    }
}

bool FPutRegBlock(HIF hif, uint8_t reg, const uint8_t *pb, uint32_t cb, const std::function<bool()> &fnCancelled)
{
    return VeskPutRegRepeat(hif, reg, pb, cb, 1) != 0 && FTransferDone(hif, cb, false, fnCancelled);
}

bool FGetRegBlock(HIF hif, uint8_t reg, uint8_t *pb, uint32_t cb, const std::function<bool()> &fnCancelled)
{
    return VeskGetRegRepeat(hif, reg, pb, cb, 1) != 0 && FTransferDone(hif, cb, true, fnCancelled);
}
