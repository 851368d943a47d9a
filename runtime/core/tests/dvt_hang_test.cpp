/*
 * dvt_hang_test.cpp - closing handles and unloading while transactions
 * hang, wait for a busy device or are being handed over. Meant for
 * AddressSanitizer: nothing a DVT's threads touch may be freed before they
 * have ended.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <thread>
#include <vector>

#include "await.h"
#include "vzcore.h"
#include "vzfake.h"
#include "yorl.h"

namespace {

class Hang : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(nullptr, PmagfakeStart("hang")); }
    void TearDown() override
    {
        VzTestStop();
        EXPECT_EQ(0, DVTFAKE::cLive.load());
    }
    static DVT *PdvtOpen(const char *sz, HIF *phif)
    {
        DVT *pdvt = nullptr;
        if (!TvxOpen(phif, sz) || !TvxGetDvt(*phif, &pdvt))
            return nullptr;
        return pdvt;
    }
    static void StartHang(DVT *pdvt)
    {
        TFP tfp;
        memset(&tfp, 0, sizeof(tfp));
        SetCmd(&tfp, aptLoop, cmdHang);
        ASSERT_TRUE(pdvt->FDoTrans(&tfp));
    }
    /* True once cInside transactions are at fake device idev. */
    static bool FAwaitInside(int idev, int32_t cInside)
    {
        FAKEBUSY *pbusy = PfakebusyMap();
        return pbusy != nullptr &&
               FAwait([&] { return __atomic_load_n(&pbusy->rgcInside[idev], __ATOMIC_SEQ_CST) == cInside; });
    }
};

TEST_F(Hang, CloseRightAfterStart)
{
    for (int i = 0; i < 30; i++) {
        HIF hif = 0;
        DVT *pdvt = PdvtOpen("FAKE:dev0", &hif);
        ASSERT_NE(nullptr, pdvt) << "error " << TvxGetLastError();
        StartHang(pdvt);
        if (i % 2)
            pabsutil->SleepMs(1);   /* the close on either side of the hand-over */
        EXPECT_TRUE(TvxClose(hif));
    }
}

TEST_F(Hang, CloseWaiterOfBusyDevice)
{
    HIF hifBusy = 0, hifWait = 0;
    DVT *pdvtBusy = PdvtOpen("FAKE:dev1", &hifBusy);
    DVT *pdvtWait = PdvtOpen("FAKE:dev1", &hifWait);
    ASSERT_NE(nullptr, pdvtBusy);
    ASSERT_NE(nullptr, pdvtWait);
    /* The busy transaction holds the device until the test cancels it (no
     * time-out of its own that a late test could miss): the waiter's close
     * needs the device for its disconnect and so comes back once the
     * device is free, its own transaction cancelled on the way. */
    StartHang(pdvtBusy);
    ASSERT_TRUE(FAwaitInside(1, 1));
    StartHang(pdvtWait);
    std::atomic<int> fClosed{-1};
    std::thread thdClose([&] { fClosed = TvxClose(hifWait) ? 1 : 0; });
    /* The close takes the handle out of the table first, then disconnects. */
    DVT *pdvtSeen = nullptr;
    EXPECT_TRUE(FAwait([&] { return !TvxGetDvt(hifWait, &pdvtSeen); }));
    EXPECT_EQ(-1, fClosed.load()) << "the waiter's close came back while the device was held";
    EXPECT_EQ(1, __atomic_load_n(&PfakebusyMap()->rgcInside[1], __ATOMIC_SEQ_CST));
    EXPECT_TRUE(pdvtBusy->FCancelTrans());
    thdClose.join();
    EXPECT_EQ(1, fClosed.load());
    EXPECT_TRUE(TvxClose(hifBusy));
}

TEST_F(Hang, UnloadWithHungTransactions)
{
    /* Opened first: a connect waits for the device like a transaction. */
    std::vector<DVT *> vpdvt;
    for (const char *sz : {"FAKE:dev2", "FAKE:dev2", "FAKE:dev3"}) {
        HIF hif = 0;
        vpdvt.push_back(PdvtOpen(sz, &hif));
        ASSERT_NE(nullptr, vpdvt.back()) << sz << ": error " << TvxGetLastError();
    }
    for (DVT *pdvt : vpdvt)
        StartHang(pdvt);
    /* one of dev2's transactions and dev3's at the device, the other waiting */
    ASSERT_TRUE(FAwaitInside(2, 1));
    ASSERT_TRUE(FAwaitInside(3, 1));
    /* A handle that waited for another's transaction would wait out the
     * default time-out (30 s); the bound leaves room for a slow, loaded
     * sanitizer run. */
    uint32_t tickStart = pabsutil->GetTickMs();
    VzTestStop();
    EXPECT_LT(pabsutil->GetTickMs() - tickStart, 20000u) << "no handle waited for another's transaction";
    EXPECT_EQ(0, DVTFAKE::cLive.load());
    ASSERT_NE(nullptr, PmagfakeStart("hang"));
}

TEST_F(Hang, FailedInitReleasesEverything)
{
    /* A DVT that never connected is terminated and deleted cleanly. */
    DVTFAKE *pdvt = new DVTFAKE;
    ASSERT_TRUE(pdvt->FInit());
    pdvt->Term();
    pdvt->Term();
    delete pdvt;
}

} // namespace
