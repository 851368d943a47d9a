// The shared library itself, over the OS-abstraction library: set-up, the
// version text, and operations that end cleanly while no JTAG port exists.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <stdlib.h>
#include <vector>

#include "brisel.h"

#if defined(_WIN32)
#  include <windows.h>
#endif

namespace {

// Guards rgrepSeen, since Record may run on another thread than the test body that reads the list.
std::mutex mtxRep;
std::condition_variable cvRep;
std::vector<std::pair<int32_t, int32_t>> rgrepSeen;

uint8_t BRISELCALL Record(int32_t stc, int32_t lValue)
{
    std::lock_guard<std::mutex> lock(mtxRep);
    rgrepSeen.push_back({stc, lValue});
    cvRep.notify_all();
    return 1;
}

void SetDataDir()
{
#if defined(_WIN32)
    _putenv_s("YORL_DATADIR", BRISEL_DATA_DIR);
#else
    // The last argument 1 replaces a value already in the environment, so the test cannot pick up
    // another data folder.
    setenv("YORL_DATADIR", BRISEL_DATA_DIR, 1);
#endif
}

} // namespace

TEST(BriselDll, InitVersionAndOperationsWithoutAPort)
{
    SetDataDir();
    // Starts at a value that success does not leave, so the zero check proves that BriselInit
    // wrote it.
    uint32_t erc = 99;
    ASSERT_TRUE(BriselInit(&erc));
    EXPECT_EQ(erc, 0u);
    char szVersion[64] = "";
    EXPECT_TRUE(BriselGetBriselVersion(szVersion));
    EXPECT_STREQ(szVersion, "1.0.0.0");

    ASSERT_TRUE(BriselInitScanChain("#none#", Record, &erc));
    EXPECT_EQ(erc, 0u);
    {
        // The predicate is tested before sleeping, so a report that came before this point still
        // counts. Leaving the scope frees the mutex; otherwise a second Record would block through
        // the pause below and go unseen.
        std::unique_lock<std::mutex> lock(mtxRep);
        ASSERT_TRUE(cvRep.wait_for(lock, std::chrono::seconds(20), [] { return !rgrepSeen.empty(); }));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));   // a while in which no second report may come
    {
        std::lock_guard<std::mutex> lock(mtxRep);
        ASSERT_EQ(rgrepSeen.size(), 1u);
        EXPECT_EQ(rgrepSeen[0].first, stcFailed);
    }
    // Without a callback the call itself fails, whereas the unknown name above is accepted first
    // and fails through the report.
    EXPECT_FALSE(BriselInitScanChain("#none#", nullptr, &erc));
    EXPECT_EQ(erc, (uint32_t)ercInitScanChainFailed);
    int32_t c = -1;
    EXPECT_TRUE(BriselGetScdvcCount(&c, &erc));
    EXPECT_EQ(c, 0);
    EXPECT_FALSE(BriselAbortProg(&erc));
    EXPECT_EQ(erc, (uint32_t)ercAbortFailed);
    EXPECT_TRUE(BriselTerm(&erc));
    EXPECT_EQ(erc, 0u);
}

#if defined(_WIN32)
TEST(BriselDll, DevicePicturesAre35By35)
{
    HMODULE hmod = GetModuleHandleA("brisel.dll");
    ASSERT_NE(hmod, nullptr);
    for (int idbmp = 102; idbmp <= 115; idbmp++) {
        // Zero sizes without LR_DEFAULTSIZE load the picture at its stored size, so the checks
        // measure the resource itself.
        HBITMAP hbmp = (HBITMAP)LoadImageA(hmod, MAKEINTRESOURCEA(idbmp), IMAGE_BITMAP, 0, 0, 0);
        ASSERT_NE(hbmp, nullptr) << idbmp;
        BITMAP bm;
        ASSERT_NE(GetObjectA(hbmp, sizeof(bm), &bm), 0);
        EXPECT_EQ(bm.bmWidth, 35);
        EXPECT_EQ(bm.bmHeight, 35);
        DeleteObject(hbmp);
    }
}
#endif
