/* ownerrec.cpp - the owner record of this process, and whether the process
 * of a record has ended. */
#include "prcid.h"

#include "ownerwire.h"

#include <string.h>

using namespace ownerwire;

namespace {

#if defined(_WIN32)
const uint8_t ownerSelf = ownerWin32;
#else
const uint8_t ownerSelf = ownerPosix;
#endif

// Least significant byte first, whatever the host's own order: 0x12345678 is stored as 78 56 34
// 12.
void PutU32(uint8_t *pb, uint32_t dw)
{
    pb[0] = uint8_t(dw); pb[1] = uint8_t(dw >> 8); pb[2] = uint8_t(dw >> 16); pb[3] = uint8_t(dw >> 24);
}
uint32_t GetU32(const uint8_t *pb)
{
    return uint32_t(pb[0]) | (uint32_t(pb[1]) << 8) | (uint32_t(pb[2]) << 16) | (uint32_t(pb[3]) << 24);
}

} // namespace

void OwnerRecordSelf(uint8_t *pbOwner)
{
    memset(pbOwner, 0, cbOwner);
    uint32_t idProcess = IdProcessSelf();
    uint64_t tStart = 0;
    // Leaves the record all zero, kind included, when the start time is not known.
    if (PrcstProcess(idProcess, &tStart) != prcstRunning)
        return;
    pbOwner[0] = ownerSelf;
    PutU32(pbOwner + 1, idProcess);
    // The start time fills bytes 5 to 12, low half first.
    PutU32(pbOwner + 5, (uint32_t)tStart);
    PutU32(pbOwner + 9, (uint32_t)(tStart >> 32));
}

bool FOwnerRecordEnded(const uint8_t *pbOwner)
{
    uint32_t idProcess = GetU32(pbOwner + 1);
    // An id of another kind means nothing to this system's lookup, so such a record is not
    // reported as ended.
    if (pbOwner[0] != ownerSelf || idProcess == 0 || idProcess == IdProcessSelf())
        return false;
    uint64_t tStart = 0;
    switch (PrcstProcess(idProcess, &tStart)) {
    case prcstEnded:
        return true;
    case prcstRunning:
        // A different start time means that the id was reused, so the recorded owner has ended.
        return tStart != ((uint64_t)GetU32(pbOwner + 9) << 32 | GetU32(pbOwner + 5));
    default:
        return false;
    }
}

HOLDST HoldstRefuser(const uint8_t *pbOwner)
{
    if (pbOwner[0] == ownerNone)
        return holdstGone;
    // A process whose state cannot be told counts as held.
    return FOwnerRecordEnded(pbOwner) ? holdstEnded : holdstHeld;
}
