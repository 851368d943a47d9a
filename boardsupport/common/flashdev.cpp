// A flash operation's device calls (flashdev.h).

#include "flashdev.h"

#include "kelm.h"
#include "mosk.h"
#include "tarv.h"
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

bool DEVFLASHPORTS::FOpen()
{
    HIF hifNew = 0;
    if (!KelmOpen(&hifNew, szConn.c_str()))
        return false;
    hif = hifNew;
    return true;
}

bool DEVFLASHPORTS::FEnable()
{
    return VeskEnable(hif) != 0;
}

bool DEVFLASHPORTS::FConfigReset(bool fAssert)
{
    return MoskConfigReset(hif, fAssert ? 1 : 0) != 0;
}

bool DEVFLASHPORTS::FPutReg(uint8_t reg, uint8_t b)
{
    return VeskPutReg(hif, reg, b, 0) != 0;
}

bool DEVFLASHPORTS::FGetReg(uint8_t reg, uint8_t *pb)
{
    return VeskGetReg(hif, reg, pb, 0) != 0;
}

// Polls the running transfer to its end; once the owner asks to stop, the
// runtime's cancel goes out (once) and the transfer counts as failed. The
// buffer is in use until the end, so this returns only then.
bool DEVFLASHPORTS::FTransferDone(uint32_t cbWant, bool fIn)
{
    bool fCancelSent = false;
    uint32_t cbOut = 0, cbIn = 0;
    for (;;) {
        if (KelmGetTransResult(hif, &cbOut, &cbIn, tmsPoll))
            return !fCancelSent && (fIn ? cbIn : cbOut) >= cbWant;
        if (!FStillRunning())
            return false;
        if (!fCancelSent && FCancelled()) {
            KelmCancelTrans(hif);
            fCancelSent = true;
        }
    }
}

bool DEVFLASHPORTS::FPutRegRepeat(uint8_t reg, const uint8_t *pb, uint32_t cb)
{
    return VeskPutRegRepeat(hif, reg, pb, cb, 1) != 0 && FTransferDone(cb, false);
}

bool DEVFLASHPORTS::FGetRegRepeat(uint8_t reg, uint8_t *pb, uint32_t cb)
{
    return VeskGetRegRepeat(hif, reg, pb, cb, 1) != 0 && FTransferDone(cb, true);
}

void DEVFLASHPORTS::Disable()
{
    VeskDisable(hif);
}

void DEVFLASHPORTS::TarvDisable()
{
    ::TarvDisable(hif);
}

void DEVFLASHPORTS::Close()
{
    if (hif != 0)
        KelmClose(hif);
    hif = 0;
}
