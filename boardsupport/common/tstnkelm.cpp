// The newer self-test page's device calls (tstnkelm.h).

#include "tstnkelm.h"

#include "kelm.h"
#include "vesk.h"

bool TSTNPORTKELM::FPutReg(uint8_t reg, uint8_t b)
{
    return VeskPutReg(hif, reg, b, 0) != 0;
}

bool TSTNPORTKELM::FGetReg(uint8_t reg, uint8_t *pb)
{
    return VeskGetReg(hif, reg, pb, 0) != 0;
}

bool TSTNPORTKELM::FOpen()
{
    return KelmOpen(&hif, SzConn()) != 0;
}

void TSTNPORTKELM::Close()
{
    KelmClose(hif);
    // KelmClose still needs the handle, so it is cleared only afterwards; a register call made
    // before the next FOpen then passes 0 rather than a handle already closed.
    hif = 0;
}

bool TSTNPORTKELM::FEnable()
{
    return VeskEnable(hif) != 0;
}

void TSTNPORTKELM::Disable()
{
    VeskDisable(hif);
}

void TSTNPORTKELM::SetTransTimeout(uint32_t tms)
{
    KelmSetTransTimeout(hif, tms);
}
