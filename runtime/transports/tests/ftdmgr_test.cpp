/*
 * ftdmgr_test.cpp - the FTDI interface list's mutexes, made on first use:
 * threads that race to the process's first ftdimgr_lock all end up on one
 * list mutex (run under ThreadSanitizer too).
 */
#include "ftdimgr.h"
#include "vzfake.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(Ftdmgr, ThreadsRacingToTheFirstLockShareOneListMutex)
{
    ASSERT_NE(PmagfakeStart("ftdmgr"), nullptr);
    const int cthd = 4, cround = 200;
    std::atomic<int> cReady{0};
    std::atomic<int> cFail{0};
    int cInside = 0, cOverlap = 0, cDone = 0;   /* guarded by the list mutex only */
    std::vector<std::thread> vthd;
    for (int ithd = 0; ithd < cthd; ithd++) {
        vthd.emplace_back([&] {
            cReady.fetch_add(1);
            while (cReady.load() < cthd) {
            }
            for (int iround = 0; iround < cround; iround++) {
                int32_t res = ftdimgr_lock(-1);
                if (res != ftdmgrOk) {
                    cFail.fetch_add(1);
                    continue;
                }
                cOverlap += cInside;
                cInside++;
                cDone++;
                cInside--;
                if (ftdimgr_unlock() != ftdmgrOk)
                    cFail.fetch_add(1);
            }
        });
    }
    for (std::thread &thd : vthd)
        thd.join();
    EXPECT_EQ(cFail.load(), 0);
    EXPECT_EQ(cOverlap, 0);
    EXPECT_EQ(cDone, cthd * cround);
    /* Unlocking what this thread does not hold. */
    EXPECT_EQ(ftdimgr_unlock(), ftdmgrNotOwner);
    VzTestStop();
}

} // namespace
