// The GUI driver's waits for what the program under test brings about.
#ifndef WGAWAIT_H
#define WGAWAIT_H

#include <chrono>

#include "await.h"
#include "wgdrive.h"

namespace wg {

// FAwait (await.h) for the driver's conditions, polled as TmsPoll says.
template <class FN>
bool FAwaitUi(FN fn, std::chrono::milliseconds msLimit = MsAwaitLimit(std::chrono::seconds(60)))
{
    return FAwait(fn, msLimit, std::chrono::milliseconds(TmsPoll(2)));
}

} // namespace wg

#endif
