/*
 * await.h - waiting in a test for what another thread or process brings
 * about.
 *
 * The suites run beside each other on loaded machines and in an emulated
 * guest, where a thread may not be scheduled for a second or more: a fixed
 * sleep before a check is a guess about the scheduler. FAwait polls the
 * condition until it holds; its limit only bounds a test that fails anyway,
 * so it is generous.
 */
#ifndef KOR_AWAIT_H
#define KOR_AWAIT_H

#include <chrono>
#include <thread>

#include "emulated.h"

// A wait's limit, five times longer in the emulated guest, where a loaded
// host makes every step of a test many times slower than natively, and
// longer by the driver's factor under wine (NWaitScale).
inline std::chrono::milliseconds MsAwaitLimit(std::chrono::milliseconds ms)
{
    return (FEmulatedRun() ? ms * 5 : ms) * NWaitScale();
}

// True as soon as fn() holds; false when it still does not after msLimit.
template <class FN>
bool FAwait(FN fn, std::chrono::milliseconds msLimit = MsAwaitLimit(std::chrono::seconds(60)),
            std::chrono::milliseconds msPoll = std::chrono::milliseconds(2))
{
    auto tEnd = std::chrono::steady_clock::now() + msLimit;
    while (!fn()) {
        if (std::chrono::steady_clock::now() >= tEnd)
            return fn();
        std::this_thread::sleep_for(msPoll);
    }
    return true;
}

// Milliseconds since t0, for checks that only hold while little time passed.
inline long long MsSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
}

#endif
