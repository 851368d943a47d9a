// A page's hold on the program (bshold.h).

#include "bshold.h"

#include "bsboard.h"

namespace {

void LockHost(bool fLock)
{
    PFNBSLOCKHOST pfnLock = g_bsmod.pfnLockHost;
    if (pfnLock != nullptr)
        pfnLock(fLock ? 1 : 0);
}

} // namespace

void BSHOLD::Take()
{
    fHeld = true;
    LockHost(true);
}

void BSHOLD::Give()
{
    if (fHeld.exchange(false))
        LockHost(false);
}
