// The power meter's device over Kelm and Mosk (pwrmosk.h).

#include "pwrmosk.h"

#include "kelm.h"
#include "mosk.h"

// Binds the meter's device interface to the Kelm and Mosk calls: FOpen obtains a handle, the query
// methods pass it on and Close gives it back. Handle 0 stands for closed, so the destructor may
// call Close again after the meter has done so. The assertion ties the meter's label buffer to the
// size the library uses.
static_assert(int(cchPwrLabel) == int(cchMoskRailLabel), "a rail label as the library gives it");

PWRDEVMOSK::~PWRDEVMOSK()
{
    Close();
}

bool PWRDEVMOSK::FOpen()
{
    HIF hifNew = 0;
    if (!KelmOpen(&hifNew, szConn.c_str()))
        return false;
    // Stored on success only, so a failed open leaves Close nothing to release.
    hif = hifNew;
    return true;
}

void PWRDEVMOSK::Close()
{
    if (hif != 0)
        KelmClose(hif);
    hif = 0;
}

bool PWRDEVMOSK::FCount(int *pcrail)
{
    return MoskGetPowerSupplyCount(hif, pcrail) != 0;
}

// The library fills unsigned words, whose bits are kept as signed values: 0xFFFFFFFF becomes -1. A
// null pkV is passed on as null, and the outputs are written only on success.
bool PWRDEVMOSK::FProps(int irail, int32_t *pkV, int32_t *pkI)
{
    uint32_t kV = 0, kI = 0;
    if (!MoskGetPowerSupplyProperties(hif, irail, pkV != nullptr ? &kV : nullptr, &kI, nullptr, nullptr))
        return false;
    if (pkV != nullptr)
        *pkV = int32_t(kV);
    *pkI = int32_t(kI);
    return true;
}

bool PWRDEVMOSK::FLabel(int irail, char *szLabel)
{
    return MoskGetPowerSupplyLabel(hif, irail, szLabel) != 0;
}

bool PWRDEVMOSK::FData(int irail, int32_t *prawV, int32_t *prawI)
{
    uint32_t rawV = 0, rawI = 0;
    if (!MoskGetPowerSupplyData(hif, irail, prawV != nullptr ? &rawV : nullptr, &rawI, nullptr, nullptr, nullptr))
        return false;
    if (prawV != nullptr)
        *prawV = int32_t(rawV);
    *prawI = int32_t(rawI);
    return true;
}
