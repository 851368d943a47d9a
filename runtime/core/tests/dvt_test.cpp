/*
 * dvt_test.cpp - the transaction engine and the public functions around it,
 * driven through a fake manager and a fake transport.
 */
#include <gtest/gtest.h>

#include <string.h>
#if !defined(_WIN32)
#  include <sys/resource.h>
#endif

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "await.h"
#include "dvtmg.h"
#include "dvtopn.h"
#include "vzcore.h"
#include "vzfake.h"
#include "yorl.h"

namespace {

// Drives transactions, port enables, opens and closes through both the public functions and the
// transaction object, then checks the return value, the recorded last error and the fake device's
// counters. Each test begins with one open handle on dev0, held as hif and as pdvt; both lead to
// the same object, so a test may start a transaction through one and collect it through the other.
// The last error, the fsadm bits and the fake's static switches outlast a single call, so tests
// clear or restore them before the next check depends on them. Teardown stops the core first and
// then expects that no fake object is still alive.
class Dvt : public ::testing::Test {
protected:
    MAGFAKE *pmag = nullptr;
    HIF hif = 0;
    DVT *pdvt = nullptr;

    void SetUp() override
    {
        pmag = PmagfakeStart("dvt");
        ASSERT_NE(nullptr, pmag);
        hif = HifOpen("FAKE:dev0", &pdvt);
        ASSERT_NE(0u, hif);
        /* The open asked the managers before the fake one, which may have
         * recorded their own refusal of the text. */
        TvxSetLastErrorNoLog(0);
    }
    void TearDown() override
    {
        // Clears the switch even when a test left early on a failed ASSERT; otherwise the next
        // test's SetUp could not open its handle.
        DVTFAKE::fFailXInit = 0;
        // Tests normally leave hif open, so the stop has to close it. The live count below is
        // therefore meaningful only after this call.
        VzTestStop();
        EXPECT_EQ(0, DVTFAKE::cLive.load());
        TvxSetFsadm(fsadmDcapPub);
        TvxClrFsadm(fsadmDcapPriv);
    }
    /* Open szConnect. A busy machine may start a handle's transaction thread
     * later than the engine's one-second hand-off limit (that time is under
     * test here): the open is then refused after that whole wait, and is
     * tried again. An open refused sooner is refused for good. */
    static int FOpenOnBusyMachine(HIF *phif, const char *szConnect)
    {
        for (int itry = 0; itry < 30; itry++) {
            // Read anew for each try, so that one try's wait is not charged to the next. A refusal
            // after a few milliseconds returns 0 at once; one that took the full tmsSysTimeout
            // leads to another try, up to 30.
            auto tStart = std::chrono::steady_clock::now();
            if (TvxOpen(phif, szConnect))
                return 1;
            if (std::chrono::steady_clock::now() - tStart < std::chrono::milliseconds(tmsSysTimeout))
                return 0;
        }
        return 0;
    }
    static HIF HifOpen(const char *sz, DVT **ppdvt)
    {
        HIF hifNew = 0;
        if (!FOpenOnBusyMachine(&hifNew, sz) || !TvxGetDvt(hifNew, ppdvt))
            return 0;
        return hifNew;
    }
    static TFP TfpEcho(std::initializer_list<uint8_t> args)
    {
        TFP tfp;
        // A zeroed record has no data lengths, no reply entries and no completion command, and the
        // engine takes these as absent phases. A test then fills in only the parts it uses.
        memset(&tfp, 0, sizeof(tfp));
        SetCmd(&tfp, aptLoop, cmdEcho, args);
        return tfp;
    }
    static TFP TfpCmd(uint8_t cmd, std::initializer_list<uint8_t> args = {})
    {
        TFP tfp;
        memset(&tfp, 0, sizeof(tfp));
        SetCmd(&tfp, aptLoop, cmd, args);
        return tfp;
    }
    /* Poll the result with short waits, as a client that may cancel does. */
    static int FPollResult(HIF hifPoll, uint32_t *pcbOut = nullptr, uint32_t *pcbIn = nullptr)
    {
        // Only ercTransferPending keeps the loop going; another error is the transaction's own
        // result and ends it. The limit is 2000 waits of 25 ms, about 50 s, so a lost completion
        // fails the test instead of hanging it.
        for (int i = 0; i < 2000; i++) {
            if (TvxGetTransResult(hifPoll, pcbOut, pcbIn, 25))
                return 1;
            if (TvxGetLastError() != ercTransferPending)
                return 0;
        }
        return 0;
    }
    int CrefApt(const char *szPath)
    {
        int idvto = vzproc.pdvtopn->IdvtoFindDev(dtpFake, szPath);
        // A device without a record gives -100, a value no test expects, so a missing device
        // cannot pass for one whose lock count is 0.
        return idvto < 0 ? -100 : vzproc.pdvtopn->CrefDevApt(idvto);
    }
};

TEST_F(Dvt, CommandWithReturnBytes)
{
    uint8_t rgb[3] = {};
    TFP tfp = TfpEcho({0x11, 0x22, 0x33});
    // The reply bytes are dealt out to the entries in order: the first takes one byte, 0x11, and
    // the second takes the next two, 0x22 and 0x33, into rgb[1] and rgb[2].
    tfp.rplyCmd.crply = 2;
    tfp.rplyCmd.rgrply[0] = {1, &rgb[0]};
    tfp.rplyCmd.rgrply[1] = {2, &rgb[1]};
    ASSERT_TRUE(pdvt->FProcessTransaction(&tfp, 0));
    EXPECT_EQ(0x11, rgb[0]);
    EXPECT_EQ(0x22, rgb[1]);
    EXPECT_EQ(0x33, rgb[2]);
    EXPECT_EQ(0, TvxGetLastError());
}

TEST_F(Dvt, DataPhaseBothDirectionsWithCompletion)
{
    std::vector<uint8_t> vbSnd(1000), vbRcv(700, 0);
    uint32_t sum = 0;
    // The assignment inside the sum cuts the value to a byte before it is added: at ib = 37 the
    // product 259 is stored and summed as 3. The device returns a single byte, so only the low
    // byte of sum is compared later.
    for (size_t ib = 0; ib < vbSnd.size(); ib++)
        sum += vbSnd[ib] = (uint8_t)(ib * 7);
    uint8_t bSum = 0;
    TFP tfp = TfpCmd(cmdXfer, {0x40});
    tfp.cbSnd = (uint32_t)vbSnd.size();
    tfp.pbSnd = vbSnd.data();
    tfp.cbRcv = (uint32_t)vbRcv.size();
    tfp.pbRcv = vbRcv.data();
    // The leading 3 counts the bytes that follow it: the port, the command and one argument.
    const uint8_t rgbDone[] = {3, aptLoop, cmdXferDone, 0};
    memcpy(tfp.rgbCmdDone, rgbDone, sizeof(rgbDone));
    tfp.rplyCmdDone.crply = 1;
    tfp.rplyCmdDone.rgrply[0] = {1, &bSum};
    ASSERT_TRUE(pdvt->FDoTrans(&tfp));
    uint32_t cbOut = 0, cbIn = 0;
    ASSERT_TRUE(TvxGetTransResult(hif, &cbOut, &cbIn, tmsInfinite));
    EXPECT_EQ(1000u, cbOut);
    EXPECT_EQ(700u, cbIn);
    EXPECT_EQ((uint8_t)sum, bSum);
    // The device counts up from the command's argument 0x40 and wraps at a byte: index 191 holds
    // 0xFF and index 192 holds 0. Comparing each byte also shows lost or repeated pieces of the
    // data phase.
    for (size_t ib = 0; ib < vbRcv.size(); ib++)
        ASSERT_EQ((uint8_t)(0x40 + ib), vbRcv[ib]) << ib;
    EXPECT_EQ(1000u, pdvt->GetCbDataOut());
}

TEST_F(Dvt, DeviceStatusCodes)
{
    // Each pair is the device's status and the error the caller must see. The tested values up to
    // 47 come through unchanged, while 48 and 63 are both reported as 3080.
    const int rgcase[][2] = {{1, 1}, {5, 5}, {12, 12}, {13, 13}, {20, 20}, {47, 47}, {48, 3080}, {63, 3080}};
    for (const auto &c : rgcase) {
        TFP tfp = TfpCmd(cmdFail, {(uint8_t)c[0]});
        EXPECT_FALSE(pdvt->FProcessTransaction(&tfp, 0)) << c[0];
        EXPECT_EQ(c[1], TvxGetLastError()) << c[0];
        // Clearing the error first proves that the second collect reports the code from the kept
        // result, and not merely what the first failure left behind.
        TvxSetLastErrorNoLog(0);
        EXPECT_FALSE(TvxGetTransResult(hif, nullptr, nullptr, 0)) << c[0];
        EXPECT_EQ(c[1], TvxGetLastError()) << "reported again " << c[0];
    }
    // A failed transaction must not block the handle: the next one starts and succeeds without any
    // reset.
    TFP tfp = TfpEcho({});
    EXPECT_TRUE(pdvt->FProcessTransaction(&tfp, 0));
}

TEST_F(Dvt, MalformedStatusThroughTransport)
{
    TFP tfp = TfpCmd(cmdRaw, {0x05, 0xC0, 0x10, 0x00, 0x00, 0x00});
    EXPECT_FALSE(pdvt->FProcessTransaction(&tfp, 0));
    EXPECT_EQ(ercStsReceiveFailed, TvxGetLastError());
}

TEST_F(Dvt, PendingTransactionRules)
{
    // The hanging command keeps the handle busy, so the second start, a collect with no wait and
    // both port calls must each be refused as pending, without disturbing the first transaction.
    TFP tfp = TfpCmd(cmdHang);
    ASSERT_TRUE(pdvt->FDoTrans(&tfp));
    TFP tfp2 = TfpEcho({1});
    EXPECT_FALSE(pdvt->FDoTrans(&tfp2));
    EXPECT_EQ(ercTransferPending, TvxGetLastError());
    EXPECT_FALSE(pdvt->FGetTransResult(nullptr, nullptr, 0));
    EXPECT_EQ(ercTransferPending, TvxGetLastError());
    EXPECT_FALSE(pdvt->FEnableApt(1, aptLoop, 0));
    EXPECT_EQ(ercTransferPending, TvxGetLastError());
    EXPECT_FALSE(pdvt->FDisableApt(1, aptLoop, 0));
    EXPECT_EQ(ercTransferPending, TvxGetLastError());
    ASSERT_TRUE(pdvt->FCancelTrans());
    // The cancel does not consume the result; it still has to be collected before the handle takes
    // a new transaction. The 5000 ms bound turns a cancel that has no effect into a failure rather
    // than a hang.
    EXPECT_FALSE(pdvt->FGetTransResult(nullptr, nullptr, 5000));
    EXPECT_EQ(ercTransferCancelled, TvxGetLastError());
    uint8_t b = 0;
    TFP tfpSlow = TfpCmd(cmdSlow, {5, 0x5A});
    tfpSlow.rplyCmd.crply = 1;
    tfpSlow.rplyCmd.rgrply[0] = {1, &b};
    EXPECT_TRUE(pdvt->FDoTrans(&tfpSlow));
    EXPECT_TRUE(pdvt->FGetTransResult(nullptr, nullptr, tmsInfinite));
    EXPECT_EQ(0x5A, b);
}

TEST_F(Dvt, TimeoutCancelsAndNewTimeoutApplies)
{
    EXPECT_EQ(30000u, pdvt->GetTimeout());
    ASSERT_TRUE(TvxSetTransTimeout(hif, 30));
    uint32_t tms = 0;
    ASSERT_TRUE(TvxGetTransTimeout(hif, &tms));
    EXPECT_EQ(30u, tms);
    TFP tfp = TfpCmd(cmdHang);
    ASSERT_TRUE(pdvt->FDoTrans(&tfp));
    // This wait has no limit of its own, so it can end only because the transaction's 30 ms
    // time-out cancels the hung command. The check below confirms that the cancel reached the
    // transport.
    EXPECT_FALSE(pdvt->FGetTransResult(nullptr, nullptr, tmsInfinite));
    EXPECT_EQ(ercTransferCancelled, TvxGetLastError());
    EXPECT_TRUE(static_cast<DVTFAKE *>(pdvt)->FCancelSent());
    pdvt->SetTimeout(5000);
    // The command takes 60 ms, longer than the earlier limit of 30 ms, so it succeeds only if the
    // new limit of 5000 ms has replaced the old one.
    TFP tfpSlow = TfpCmd(cmdSlow, {60, 1});
    EXPECT_TRUE(pdvt->FProcessTransaction(&tfpSlow, 0));
}

/* The time-out thread sleeps on the time-out of the transaction it saw; one
 * that comes with a shorter time-out wakes it to sleep on that instead. */
TEST_F(Dvt, ShorterTimeoutAfterLongerOneApplies)
{
    /* long enough for the time-out thread to take it up with its 30 s */
    TFP tfpFirst = TfpCmd(cmdSlow, {60, 1});
    ASSERT_TRUE(pdvt->FProcessTransaction(&tfpFirst, 0));
    pdvt->SetTimeout(40);
    TFP tfp = TfpCmd(cmdHang);
    ASSERT_TRUE(pdvt->FDoTrans(&tfp));
    /* well short of the 30 s of the first transaction */
    EXPECT_FALSE(pdvt->FGetTransResult(nullptr, nullptr, 15000));
    EXPECT_EQ(ercTransferCancelled, TvxGetLastError());
    // The 60 ms transaction would be cancelled if the 40 ms limit still held. Having then seen a
    // transaction without a limit, the time-out thread must still take up the 40 ms of the one
    // that follows.
    pdvt->SetTimeout(tmsInfinite);
    TFP tfpSlow = TfpCmd(cmdSlow, {60, 1});
    EXPECT_TRUE(pdvt->FProcessTransaction(&tfpSlow, 0));
    pdvt->SetTimeout(40);
    ASSERT_TRUE(pdvt->FDoTrans(&tfp));
    EXPECT_FALSE(pdvt->FGetTransResult(nullptr, nullptr, 15000));
    EXPECT_EQ(ercTransferCancelled, TvxGetLastError());
}

#if !defined(_WIN32)
/* A transaction is one hand-off to the transaction thread and one back: on
 * transactions that take a while (longer than any spin) the client and the
 * transaction thread block once each, the time-out thread not at all (the
 * fake device's millisecond sleep is one more). */
TEST_F(Dvt, TransactionsBlockTwiceEach)
{
    TFP tfp = TfpCmd(cmdSlow, {1, 1});
    // One transaction before the first reading keeps start-up waits out of the measurement.
    ASSERT_TRUE(pdvt->FProcessTransaction(&tfp, 0));
    const int ctrans = 100;
    rusage ru0, ru1;
    getrusage(RUSAGE_SELF, &ru0);
    for (int i = 0; i < ctrans; i++)
        ASSERT_TRUE(pdvt->FProcessTransaction(&tfp, 0));
    getrusage(RUSAGE_SELF, &ru1);
    // The counter covers voluntary switches of the whole process. Client, transaction thread and
    // device sleep account for three per transaction; the bound of four leaves one spare, so 100
    // transactions may use 400 in all.
    long cswitch = ru1.ru_nvcsw - ru0.ru_nvcsw;
    EXPECT_LE(cswitch, ctrans * 4) << "blocking waits per transaction: " << double(cswitch) / ctrans;
}
#endif

TEST_F(Dvt, CancelFromAnotherThread)
{
    TFP tfp = TfpCmd(cmdHang);
    ASSERT_TRUE(pdvt->FDoTrans(&tfp));
    FAKEBUSY *pbusy = PfakebusyMap();
    ASSERT_NE(nullptr, pbusy);
    std::thread thd([this, pbusy] {
        /* the cancel meets the transaction at the device */
        EXPECT_TRUE(FAwait([&] { return __atomic_load_n(&pbusy->rgcInside[0], __ATOMIC_SEQ_CST) == 1; }));
        EXPECT_TRUE(TvxCancelTrans(hif));
    });
    // EXPECT and not ASSERT: leaving the test here would destroy a thread that has not been
    // joined, which terminates the whole process.
    EXPECT_FALSE(FPollResult(hif));
    EXPECT_EQ(ercTransferCancelled, TvxGetLastError());
    thd.join();
}

TEST_F(Dvt, CancelWhileIdleHasNoEffect)
{
    // A cancel that was remembered while idle would strike the next transaction. Two cancels are
    // followed by a 30 ms command, which leaves time for such a leftover to show.
    ASSERT_TRUE(pdvt->FCancelTrans());
    ASSERT_TRUE(pdvt->FCancelTrans());
    TFP tfp = TfpCmd(cmdSlow, {30, 7});
    EXPECT_TRUE(pdvt->FProcessTransaction(&tfp, 0));
}

TEST_F(Dvt, TimeoutDuringDataPhaseReportsShortfall)
{
    std::vector<uint8_t> vbRcv(8u << 20);
    // Starts at a value the device will not return: nothing is sent, so the completion reply
    // carries a sum of 0, and seeing 0 proves that the reply was stored.
    uint8_t bSum = 0xFF;
    TFP tfp = TfpCmd(cmdXfer, {0});
    tfp.cbRcv = (uint32_t)vbRcv.size();
    tfp.pbRcv = vbRcv.data();
    const uint8_t rgbDone[] = {3, aptLoop, cmdXferDone, 0};
    memcpy(tfp.rgbCmdDone, rgbDone, sizeof(rgbDone));
    tfp.rplyCmdDone.crply = 1;
    tfp.rplyCmdDone.rgrply[0] = {1, &bSum};
    // 5 ms is meant to be too short for 8 MiB (8388608 bytes), so the time-out falls within the
    // data phase. The caller then sees ercDataRcvLess and the partial count, not
    // ercTransferCancelled.
    pdvt->SetTimeout(5);
    ASSERT_TRUE(pdvt->FDoTrans(&tfp));
    uint32_t cbOut = 1, cbIn = 0;
    EXPECT_FALSE(pdvt->FGetTransResult(&cbOut, &cbIn, tmsInfinite));
    EXPECT_EQ(ercDataRcvLess, TvxGetLastError());
    EXPECT_EQ(0u, cbOut);
    EXPECT_LT(cbIn, vbRcv.size());
    EXPECT_EQ(0, bSum) << "the completion phase ran after the short data phase";
}

std::atomic<DVT *> pdvtSeen;
std::atomic<int> cCalls;

int VZCALL TransDoneCount(DVT *pdvt)
{
    pdvtSeen = pdvt;
    cCalls++;
    return 0;
}

TEST_F(Dvt, CompletionCallbackOnCollect)
{
    pdvtSeen = nullptr;
    cCalls = 0;
    TFP tfp = TfpEcho({});
    tfp.pfnTransDone = TransDoneCount;
    ASSERT_TRUE(pdvt->FDoTrans(&tfp));
    EXPECT_TRUE(pdvt->FGetTransResult(nullptr, nullptr, tmsInfinite));
    // The second collect returns the kept result again but must not run the callback again, hence
    // the count of one below.
    EXPECT_TRUE(pdvt->FGetTransResult(nullptr, nullptr, 0));
    EXPECT_EQ(pdvt, pdvtSeen.load());
    EXPECT_EQ(1, cCalls.load());
}

TEST_F(Dvt, EmbeddedRecordAndNoPhases)
{
    TFP *ptfp = pdvt->GetPtfp();
    memset(ptfp, 0, sizeof(*ptfp));
    // A null argument selects the record embedded in the object. With no phase filled in there is
    // nothing to transfer, and that counts as success.
    EXPECT_TRUE(pdvt->FProcessTransaction(nullptr, 0));
    uint8_t b = 0;
    SetCmd(ptfp, aptLoop, cmdEcho, {9});
    ptfp->rplyCmd.crply = 1;
    ptfp->rplyCmd.rgrply[0] = {1, &b};
    EXPECT_TRUE(pdvt->FProcessTransaction(nullptr, 0));
    EXPECT_EQ(9, b);
    // The record still has a null pbRcv, so a receive length of 4 has no buffer. The start itself
    // refuses it, before anything reaches the device.
    ptfp->cbRcv = 4;
    EXPECT_FALSE(pdvt->FDoTrans(nullptr));
    EXPECT_EQ(ercInvalidTFP, TvxGetLastError());
}

TEST_F(Dvt, ChannelSecurity)
{
    int fSecure = 7;
    EXPECT_TRUE(TvxIsDataChannelSecure(hif, &fSecure, 0));
    EXPECT_EQ(0, fSecure);
    EXPECT_FALSE(pdvt->FIsControlChannelSecure(nullptr, 0));
    EXPECT_EQ(ercInvalidParameter, TvxGetLastError());
    EXPECT_FALSE(TvxIsControlChannelSecure(0, &fSecure, 0));
    EXPECT_EQ(ercInvalidHif, TvxGetLastError());
    /* A pending transaction is collected without reporting its error. */
    TFP tfp = TfpCmd(cmdFail, {5});
    ASSERT_TRUE(pdvt->FDoTrans(&tfp));
    TvxSetLastErrorNoLog(0);
    EXPECT_TRUE(pdvt->FIsControlChannelSecure(&fSecure, tmsInfinite));
    EXPECT_EQ(0, TvxGetLastError());
    // The query waited for the transaction but did not use up its result: the device's code 5 is
    // still there for the regular collect.
    EXPECT_FALSE(pdvt->FGetTransResult(nullptr, nullptr, 0));
    EXPECT_EQ(5, TvxGetLastError());
}

TEST_F(Dvt, DisconnectedObjectRefuses)
{
    // Initialised but not opened through a manager, so it has no device behind it. The start is
    // refused at once, and Term pairs with FInit before the object goes out of scope.
    DVTFAKE dvt;
    ASSERT_TRUE(dvt.FInit());
    TFP tfp = TfpEcho({});
    EXPECT_FALSE(dvt.FDoTrans(&tfp));
    EXPECT_EQ(ercDeviceNotConnected, TvxGetLastError());
    dvt.Term();
}

TEST_F(Dvt, EnablePortRules)
{
    ASSERT_TRUE(pdvt->FEnableApt(0x1, aptLoop, 3));
    EXPECT_EQ(aptLoop, pdvt->AptActive());
    EXPECT_EQ(3, pdvt->PrtActive());
    EXPECT_EQ(1, CrefApt("dev0"));
    EXPECT_FALSE(pdvt->FEnableApt(0x1, aptLoop, 3));
    EXPECT_EQ(ercPortConflict, TvxGetLastError());
    TvxSetLastErrorNoLog(0);
    // With prtNone the call asks for no port of its own, so it shares the lock although port 3 is
    // active. The device's lock count runs 1, 2, 1, 0 through this test, and port 3 stays active
    // until its own disable.
    EXPECT_TRUE(pdvt->FEnableApt(0x1, aptLoop, prtNone));
    EXPECT_EQ(0, TvxGetLastError());
    EXPECT_EQ(2, CrefApt("dev0"));
    EXPECT_TRUE(pdvt->FDisableApt(0x1, aptLoop, prtNone));
    EXPECT_EQ(3, pdvt->PrtActive());
    EXPECT_TRUE(pdvt->FDisableApt(0x1, aptLoop, 3));
    EXPECT_EQ(aptNone, pdvt->AptActive());
    EXPECT_EQ(prtNone, pdvt->PrtActive());
    EXPECT_EQ(0, CrefApt("dev0"));
}

TEST_F(Dvt, UnbalancedDisableKeepsOtherHandlesLock)
{
    DVT *pdvt2 = nullptr;
    HIF hif2 = HifOpen("FAKE:dev0", &pdvt2);
    ASSERT_NE(0u, hif2);
    ASSERT_TRUE(pdvt->FEnableApt(0x1, aptLoop, 0));
    // This handle has enabled nothing. Its disable reports success but must give back only what
    // the handle itself took, so the device's count stays at 1.
    EXPECT_TRUE(pdvt2->FDisableApt(0x1, aptLoop, 0));
    EXPECT_TRUE(pdvt2->FDisableApt(0x800, 11, prtNone));
    EXPECT_EQ(1, CrefApt("dev0"));
    EXPECT_TRUE(pdvt->FDisableApt(0x1, aptLoop, 0));
    // One disable more than there were enables: the count must stop at 0 and not go negative.
    EXPECT_TRUE(pdvt->FDisableApt(0x1, aptLoop, 0));
    EXPECT_EQ(0, CrefApt("dev0"));
    EXPECT_TRUE(TvxClose(hif2));
}

TEST_F(Dvt, CapabilitySwitchRefusedWhileLocked)
{
    DVT *pdvt2 = nullptr;
    HIF hif2 = HifOpen("FAKE:dev0", &pdvt2);
    ASSERT_NE(0u, hif2);
    int cEnable = pmag->cEnable;
    ASSERT_TRUE(pdvt->FEnableApt(0x1, aptLoop, 0));   /* switch: reads the words */
    EXPECT_EQ(cEnable + 1, pmag->cEnable.load());
    EXPECT_TRUE(pdvt2->FEnableApt(0x1, aptLoop, prtNone));   /* in the mask: no switch */
    EXPECT_EQ(cEnable + 1, pmag->cEnable.load());
    EXPECT_TRUE(pdvt2->FDisableApt(0x1, aptLoop, prtNone));
    EXPECT_FALSE(pdvt2->FEnableApt(0x800, 11, 0));    /* private word not admitted */
    EXPECT_EQ(ercCapabilityConflict, TvxGetLastError());
    // With this the last lock on the device is gone. The enable refused above now succeeds, and
    // the manager's enable count rises a second time because the capability words are switched.
    ASSERT_TRUE(pdvt->FDisableApt(0x1, aptLoop, 0));
    EXPECT_TRUE(pdvt2->FEnableApt(0x800, 11, 0));
    EXPECT_EQ(cEnable + 2, pmag->cEnable.load());
    /* The manager's close gives the lock back with the bit it was enabled with. */
    EXPECT_TRUE(TvxClose(hif2));
    EXPECT_EQ(0, CrefApt("dev0"));
}

TEST_F(Dvt, PortPropertiesFollowFsadm)
{
    int32_t cprt = 0, cprp = 0;
    uint32_t rgprp[15] = {}, dprp = 0;
    ASSERT_TRUE(pdvt->FGetRgdprp(0x1, aptLoop, 3, &cprp, rgprp));
    EXPECT_EQ(3, cprp);
    EXPECT_EQ(0x80000005u, rgprp[1]);
    ASSERT_TRUE(pdvt->FGetPortCount(0x1, aptLoop, &cprt));
    EXPECT_EQ(2, cprt);
    struct PRPCASE {
        int32_t iprt;
        bool fOk;
        uint32_t dprp;
    };
    // The count is 2, yet port 2 is valid and port 1 is not: a hidden port keeps its number, and
    // the ports after it are not renumbered. An index must therefore not be checked against the
    // count alone.
    for (const PRPCASE &c : {PRPCASE{0, true, 3}, PRPCASE{1, false, 0}, PRPCASE{2, true, 7}, PRPCASE{-1, false, 0},
                             PRPCASE{3, false, 0}}) {
        EXPECT_EQ(c.fOk, pdvt->FGetPortProp(0x1, aptLoop, c.iprt, &dprp) != 0) << c.iprt;
        if (c.fOk)
            EXPECT_EQ(c.dprp, dprp);
        else
            EXPECT_EQ(ercInvalidPort, TvxGetLastError());
    }
    // Admits private capabilities, which makes port 1, with property word 0x80000005, visible and
    // raises the count from 2 to 3. TearDown clears the bit again.
    TvxSetFsadm(fsadmDcapPriv);
    ASSERT_TRUE(pdvt->FGetPortCount(0x1, aptLoop, &cprt));
    EXPECT_EQ(3, cprt);
    EXPECT_TRUE(pdvt->FGetPortProp(0x1, aptLoop, 1, &dprp));
    EXPECT_EQ(0x80000005u, dprp);
    EXPECT_EQ(0, CrefApt("dev0"));
    EXPECT_FALSE(pdvt->FGetRgdprp(0x1, aptLoop, 16, &cprp, rgprp));
    EXPECT_EQ(ercStsReceiveFailed, TvxGetLastError());
}

/* A protocol that reports more ports than one status packet can describe:
 * the queries of its properties fail as a status that cannot be received
 * (3077), not as a caller's mistake; 15 ports still work. */
TEST_F(Dvt, MoreThanFifteenPortsFailTheQueries)
{
    struct CASE {
        int cprp;
        int erc;   /* 0: the queries succeed */
    } rgcase[] = {{15, 0}, {16, ercStsReceiveFailed}, {255, ercStsReceiveFailed}};
    // The port count is static and shared by all tests. The loop uses EXPECT throughout, so a
    // failed case still reaches the line that restores it.
    int cprpSave = DVTFAKE::cprpPorts;
    for (const CASE &c : rgcase) {
        DVTFAKE::cprpPorts = c.cprp;
        int32_t cprt = -1;
        uint32_t dprp = 0;
        TvxSetLastErrorNoLog(0);
        EXPECT_EQ(c.erc == 0, pdvt->FGetPortCount(0x1, aptLoop, &cprt) != 0) << c.cprp;
        EXPECT_EQ(c.erc, TvxGetLastError()) << c.cprp;
        TvxSetLastErrorNoLog(0);
        EXPECT_EQ(c.erc == 0, pdvt->FGetPortProp(0x1, aptLoop, 0, &dprp) != 0) << c.cprp;
        EXPECT_EQ(c.erc, TvxGetLastError()) << c.cprp;
        // Failed queries too must give back the lock they took on the device.
        EXPECT_EQ(0, CrefApt("dev0")) << c.cprp;
    }
    DVTFAKE::cprpPorts = cprpSave;
}

TEST_F(Dvt, PublicFunctionsOnHandles)
{
    HIF hifBad = 0;
    EXPECT_FALSE(TvxOpen(&hifBad, "nobody"));
    EXPECT_EQ(ercConnectionFailed, TvxGetLastError());
    EXPECT_FALSE(TvxOpen(nullptr, "FAKE:dev0"));
    EXPECT_EQ(ercInvalidParameter, TvxGetLastError());
    EXPECT_FALSE(TvxClose(0));
    EXPECT_EQ(ercInvalidHif, TvxGetLastError());
    EXPECT_FALSE(TvxGetDvt(hif, nullptr));
    EXPECT_EQ(ercInvalidParameter, TvxGetLastError());
    EXPECT_FALSE(TvxGetTransTimeout(hif, nullptr));
    EXPECT_EQ(ercInvalidParameter, TvxGetLastError());
    // Starts with a valid pointer so that the null check below proves a failed lookup clears the
    // caller's variable.
    DVT *pdvtNone = pdvt;
    EXPECT_FALSE(TvxGetDvt(33, &pdvtNone));
    EXPECT_EQ(nullptr, pdvtNone);
    EXPECT_EQ(ercInvalidHif, TvxGetLastError());

    DVC dvc;
    memset(&dvc, 0, sizeof(dvc));
    // Marks the name to show that filling in the record leaves this field alone.
    strcpy(dvc.szName, "keep");
    ASSERT_TRUE(TvxGetDvcFromHif(hif, &dvc));
    EXPECT_STREQ("FAKE:dev0", dvc.szConn);
    EXPECT_STREQ("keep", dvc.szName);
    EXPECT_EQ((uint32_t)dtpFake, dvc.dtp);
    char szConn[cchConnMax];
    EXPECT_TRUE(pdvt->FGetSzConnect(szConn));
    EXPECT_STREQ("dev0", szConn);
    EXPECT_EQ((uint32_t)dtpFake, pdvt->GetDtp());
    pdvt->SetDwDscn(77);
    EXPECT_EQ(77u, pdvt->DwDscn());
}

TEST_F(Dvt, TransportWordsAndDeviceRecords)
{
    char sz[8];
    EXPECT_TRUE(TvxGetDtpString(0x10002, sz));
    EXPECT_STREQ("NET", sz);
    // The low half of the word names the transport. Here it is 0, which gives an empty string and
    // still succeeds, whereas the unknown transport 16 is an error.
    EXPECT_TRUE(TvxGetDtpString(0x10000, sz));
    EXPECT_STREQ("", sz);
    EXPECT_FALSE(TvxGetDtpString(16, sz));
    EXPECT_EQ(ercInvalidParameter, TvxGetLastError());
    EXPECT_EQ(2, TvxGetDtpCount());
    uint32_t dtp = 0;
    EXPECT_TRUE(TvxGetDtpFromIndex(1, &dtp));
    EXPECT_EQ(2u, dtp);
    TvxSetLastErrorNoLog(0);
    // Running past the last transport ends the enumeration: it returns false but records no error.
    EXPECT_FALSE(TvxGetDtpFromIndex(2, &dtp));
    EXPECT_EQ(0, TvxGetLastError());

    DVC dvc;
    memset(&dvc, 0, sizeof(dvc));
    strcpy(dvc.szConn, "FAKE:dev0");
    dvc.dtp = dtpFake;
    uint32_t rgdcap[2] = {};
    // The public query refuses this item as an invalid parameter; the system query below accepts
    // the same item for the same device.
    EXPECT_FALSE(TvxGetInfo(&dvc, dinfoDcapDev, rgdcap));
    EXPECT_EQ(ercInvalidParameter, TvxGetLastError());
    EXPECT_TRUE(TvxGetSysInfo(&dvc, dinfoDcapDev, rgdcap));
    EXPECT_EQ(0x800u, rgdcap[1]);
    dvc.dtp = tptFake;  /* transport only: the manager that knows the text */
    EXPECT_TRUE(TvxGetSysInfo(&dvc, dinfoDcapDev, rgdcap));
    TvxSetLastErrorNoLog(0);
    dvc.dtp = 0x30100;  /* no such protocol: fails without an error of its own */
    EXPECT_FALSE(TvxSetSysInfo(&dvc, 1, nullptr));
    EXPECT_EQ(0, TvxGetLastError());
    EXPECT_FALSE(TvxAddAccount(nullptr, "a", "b", 0));
    EXPECT_EQ(ercInvalidParameter, TvxGetLastError());
}

TEST_F(Dvt, OpenExMasks)
{
    HIF hifEx = 0;
    // With both masks zero the manager is asked to use neither the device table nor discovery. The
    // second open sets only the last mask, and only the discovery flag changes.
    ASSERT_TRUE(TvxOpenEx(&hifEx, "FAKE:dev1", 0, 0));
    EXPECT_EQ(0, pmag->fTblLast);
    EXPECT_EQ(0, pmag->fDiscLast);
    EXPECT_TRUE(TvxClose(hifEx));
    ASSERT_TRUE(TvxOpenEx(&hifEx, "FAKE:dev1", 0, 0x10100));
    EXPECT_EQ(0, pmag->fTblLast);
    EXPECT_EQ(1, pmag->fDiscLast);
    EXPECT_TRUE(TvxClose(hifEx));
    // This local hides the file's callback counter of the same name. An unchanged value shows that
    // the mask for protocol 2 kept the manager from being asked at all.
    int cCalls = pmag->cOpenCalls;
    EXPECT_FALSE(TvxOpenEx(&hifEx, "dev1", 0x20100, 0));   /* protocol 2 not registered */
    EXPECT_EQ(cCalls, pmag->cOpenCalls.load());
    EXPECT_EQ(ercConnectionFailed, TvxGetLastError());
}

TEST_F(Dvt, HandleTableFull)
{
    std::vector<HIF> vhif;
    // Starts at 1 because the fixture's handle already takes one of the 64 places; the loop opens
    // the other 63, stored at vhif[0] to vhif[62].
    for (int i = 1; i < 64; i++) {
        HIF hifNew = 0;
        ASSERT_TRUE(FOpenOnBusyMachine(&hifNew, ("FAKE:dev" + std::to_string(i % 4)).c_str())) << i;
        vhif.push_back(hifNew);
    }
    HIF hifMore = 0;
    EXPECT_FALSE(TvxOpen(&hifMore, "FAKE:dev1"));
    EXPECT_EQ(ercConnectionFailed, TvxGetLastError());
    ASSERT_TRUE(TvxClose(vhif[20]));
    ASSERT_TRUE(FOpenOnBusyMachine(&hifMore, "FAKE:dev1"));
    // The freed place is used again, so a new handle can carry the number of a closed one.
    EXPECT_EQ(vhif[20], hifMore);
    TFP tfp = TfpEcho({1});
    DVT *pdvtLast = nullptr;
    ASSERT_TRUE(TvxGetDvt(vhif[62], &pdvtLast));
    EXPECT_TRUE(pdvtLast->FProcessTransaction(&tfp, 0));
}

TEST_F(Dvt, FirstOpenerAndFailedConnect)
{
    int cFirst = DVTFAKE::cFirstOpener;
    DVT *pdvt2 = nullptr;
    HIF hif2 = HifOpen("FAKE:dev0", &pdvt2);
    ASSERT_NE(0u, hif2);
    // Only the open that finds the device unused counts as its first opener; a second handle on
    // dev0 leaves the counter as it was.
    EXPECT_EQ(cFirst, DVTFAKE::cFirstOpener.load());
    EXPECT_EQ(2, vzproc.pdvtopn->CdvtoFindDev(dtpFake, "dev0"));
    HIF hifFail = 0;
    EXPECT_FALSE(TvxOpen(&hifFail, "FAKE:fail-connect"));
    EXPECT_FALSE(vzproc.pdvtopn->FIsOpen(dtpFake, "fail-connect"));
    EXPECT_TRUE(TvxClose(hif2));
    EXPECT_EQ(1, vzproc.pdvtopn->CdvtoFindDev(dtpFake, "dev0"));
}

TEST_F(Dvt, AFailedOpenLeavesTheDeviceAsItWas)
{
    /* An open whose transport fails to start holds nothing afterwards. */
    int cLive = DVTFAKE::cLive;
    DVTFAKE::fFailXInit = 1;
    HIF hifFail = 0;
    EXPECT_FALSE(TvxOpen(&hifFail, "FAKE:dev1"));
    EXPECT_EQ(ercConnectionFailed, TvxGetLastError());
    DVTFAKE::fFailXInit = 0;
    EXPECT_EQ(cLive, DVTFAKE::cLive.load());
    EXPECT_FALSE(vzproc.pdvtopn->FIsOpen(dtpFake, "dev1"));
    /* the same device opens and closes afterwards as ever */
    DVT *pdvt1 = nullptr;
    HIF hif1 = HifOpen("FAKE:dev1", &pdvt1);
    ASSERT_NE(0u, hif1);
    EXPECT_EQ(cLive + 1, DVTFAKE::cLive.load());
    EXPECT_TRUE(TvxClose(hif1));
    EXPECT_EQ(cLive, DVTFAKE::cLive.load());
}

TEST_F(Dvt, CloseDuringHungTransaction)
{
    TFP tfp = TfpCmd(cmdHang);
    ASSERT_TRUE(pdvt->FDoTrans(&tfp));
    /* the close meets the transaction at the device, not before it */
    FAKEBUSY *pbusy = PfakebusyMap();
    ASSERT_NE(nullptr, pbusy);
    ASSERT_TRUE(FAwait([&] { return __atomic_load_n(&pbusy->rgcInside[0], __ATOMIC_SEQ_CST) == 1; }));
    // The command would otherwise hang until the 30 s time-out, so the close has to end the
    // transaction itself before the object can go.
    EXPECT_TRUE(TvxClose(hif));
    EXPECT_EQ(0, DVTFAKE::cLive.load());
    EXPECT_FALSE(vzproc.pdvtopn->FIsOpen(dtpFake, "dev0"));
}

TEST_F(Dvt, CloseWhileWaitingForBusyDevice)
{
    /* Handle 1 keeps the device busy until its time-out; handle 2's
     * transaction waits for the device mutex. Closing handle 2 abandons that
     * wait: its transaction never reaches the device. */
    DVT *pdvt2 = nullptr;
    HIF hif2 = HifOpen("FAKE:dev0", &pdvt2);
    ASSERT_NE(0u, hif2);
    FAKEBUSY *pbusy = PfakebusyMap();
    ASSERT_NE(nullptr, pbusy);
    // The busy counters are running totals, so the test compares against this starting value.
    int cTrans = pbusy->rgcTrans[0];
    /* long enough that handle 2 is surely closed before it ends */
    pdvt->SetTimeout(2000);
    TFP tfpHang = TfpCmd(cmdHang);
    ASSERT_TRUE(pdvt->FDoTrans(&tfpHang));
    /* handle 2 starts only once the device holds handle 1's transaction */
    ASSERT_TRUE(FAwait([&] {
        return __atomic_load_n(&pbusy->rgcTrans[0], __ATOMIC_SEQ_CST) == cTrans + 1 &&
               __atomic_load_n(&pbusy->rgcInside[0], __ATOMIC_SEQ_CST) == 1;
    }));
    TFP tfp2 = TfpEcho({1});
    ASSERT_TRUE(pdvt2->FDoTrans(&tfp2));
    EXPECT_TRUE(TvxClose(hif2));
    // Handle 1 ends by its own 2000 ms time-out; closing handle 2 must not touch it. The device
    // has then seen one new transaction and no overlap.
    EXPECT_FALSE(pdvt->FGetTransResult(nullptr, nullptr, tmsInfinite));
    EXPECT_EQ(ercTransferCancelled, TvxGetLastError());
    EXPECT_EQ(cTrans + 1, pbusy->rgcTrans[0]);
    EXPECT_EQ(0, pbusy->rgcOverlap[0]);
}

TEST_F(Dvt, UnloadClosesOpenHandles)
{
    DVT *pdvt2 = nullptr;
    ASSERT_NE(0u, HifOpen("FAKE:dev2", &pdvt2));
    TFP tfp = TfpCmd(cmdHang);
    ASSERT_TRUE(pdvt2->FDoTrans(&tfp));
    // Stops the core with two handles open, one of them inside a hung transaction; both objects
    // must be gone afterwards. From here on hif, pdvt and pdvt2 are stale.
    VzTestStop();
    EXPECT_EQ(0, DVTFAKE::cLive.load());
    EXPECT_EQ(nullptr, TvxGetPftdevcmg());
    // Starts the core again so that TearDown has a running one to stop.
    ASSERT_NE(nullptr, PmagfakeStart("dvt"));
}

} // namespace
