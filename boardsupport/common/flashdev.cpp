// A flash operation's device calls (flashdev.h).

#include "flashdev.h"

#include "bsxfer.h"
#include "kelm.h"
#include "mosk.h"
#include "tarv.h"
#include "vesk.h"

// Passes each device call of a flash operation to the client libraries, on the one handle that
// FOpen obtains and Close gives back, and turns their integer results into bool.
bool DEVFLASHPORTS::FOpen()
{
    HIF hifNew = 0;
    if (!KelmOpen(&hifNew, szConn.c_str()))
        return false;
    // Stored only on success, so a failed open leaves Close nothing to give back.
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

bool DEVFLASHPORTS::FPutRegRepeat(uint8_t reg, const uint8_t *pb, uint32_t cb)
{
    // The cancel state is polled during the transfer, on this same thread.
    return FPutRegBlock(hif, reg, pb, cb, [this] { return FCancelled(); });
}

bool DEVFLASHPORTS::FGetRegRepeat(uint8_t reg, uint8_t *pb, uint32_t cb)
{
    return FGetRegBlock(hif, reg, pb, cb, [this] { return FCancelled(); });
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
    // Zero makes a second Close harmless.
    hif = 0;
}
