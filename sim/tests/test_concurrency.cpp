// test_concurrency.cpp - several hosts on one board at once: the claim keeps
// their transactions apart, and the control channel can look on meanwhile.

#include "simfixture.h"

#include "await.h"
#include "emulated.h"

#include <atomic>
#include <thread>

using namespace usbwire;

namespace {

using BYTES = std::vector<uint8_t>;

// One claimed stream-loopback transaction; returns whether the bytes came back.
bool FLoopback(WIRECLIENT &wc, uint8_t bSeed, size_t cb)
{
    while (wc.Claim() == stsBusy)
        std::this_thread::yield();
    BYTES rgbOut(cb);
    for (size_t i = 0; i < cb; i++)
        rgbOut[i] = uint8_t(bSeed + i);
    BYTES rgbCmd = { 11, 11, 3, 0 };
    for (uint8_t b : RgbU32(uint32_t(cb))) rgbCmd.push_back(b);
    for (uint8_t b : RgbU32(uint32_t(cb))) rgbCmd.push_back(b);
    bool fOk = wc.Command(rgbCmd) == BYTES{ 1, 0 };
    uint32_t tagIn = wc.Submit(epDataIn, uint32_t(cb));
    uint32_t tagOut = wc.Submit(epDataOut, uint32_t(cb), rgbOut);
    fOk = fOk && wc.Wait(tagOut).cb == cb;
    fOk = fOk && wc.Wait(tagIn).rgb == rgbOut;
    fOk = fOk && wc.Command({ 3, 11, 0x83, 0 }).size() == 10;
    wc.Release();
    return fOk;
}

TEST_F(SIMTEST, ClaimedTransactionsNeverInterleave)
{
    OpenBoard(host, "alpha");
    ASSERT_EQ(host.Claim(), stsOk);
    ASSERT_EQ(host.Command({ 3, 11, 0, 0 }), (BYTES{ 1, 0 }));
    ASSERT_EQ(host.Release(), stsOk);
    ASSERT_TRUE(simctl.FCmd("LOGCLEAR alpha"));

    constexpr int chost = 4, ctrans = 15;
    std::string szPath = SzPath("alpha");
    uint16_t port = simctl.Port();
    std::atomic<int> cfail(0);
    std::vector<std::thread> rgth;
    for (int ihost = 0; ihost < chost; ihost++) {
        rgth.emplace_back([&, ihost] {
            WIRECLIENT wc;
            if (!wc.FConnect(port) || wc.Open(szPath) != stsOk) {
                cfail++;
                return;
            }
            for (int i = 0; i < ctrans; i++)
                if (!FLoopback(wc, uint8_t(ihost * 40 + i), 300 + 97 * ihost))
                    cfail++;
        });
    }
    // The control channel and another host's enumeration run alongside.
    WIRECLIENT wcEnum;
    ASSERT_TRUE(wcEnum.FConnect(port));
    for (int i = 0; i < 20; i++) {
        EXPECT_EQ(wcEnum.Enum().size(), 6u);
        EXPECT_FALSE(simctl.SzState("alpha", "phase").empty());
    }
    for (auto &th : rgth)
        th.join();
    EXPECT_EQ(cfail.load(), 0);

    // Every transfer command is followed by its own completion.
    std::vector<std::string> rgsz;
    ASSERT_TRUE(simctl.FCmd("LOG alpha", &rgsz));
    int ctransfer = 0;
    bool fOpen = false;
    for (auto &sz : rgsz) {
        if (sz.compare(0, 10, "CMD 0B0B03") == 0) {
            EXPECT_FALSE(fOpen);
            fOpen = true;
            ctransfer++;
        } else if (sz == "CMD 030B8300") {
            EXPECT_TRUE(fOpen);
            fOpen = false;
        }
    }
    EXPECT_EQ(ctransfer, chost * ctrans);
}

// Bits LSB first into bytes, as the batch packs one operation's TDO.
BYTES RgbPacked(const std::vector<bool> &rgf)
{
    BYTES rgb((rgf.size() + 7) / 8, 0);
    for (size_t i = 0; i < rgf.size(); i++)
        if (rgf[i])
            rgb[i / 8] = uint8_t(rgb[i / 8] | (1u << (i % 8)));
    return rgb;
}

// A long JTAG run on one board holds up no other board, as real boards are
// independent: while a batch of tens of millions of TDO reads runs on
// alpha, a host of beta goes on with its transactions. The batch's TDO is
// the chain's all the same.
TEST_F(SIMTEST, LongBatchOnOneBoardHoldsUpNoOther)
{
    const uint32_t cclk = FSmallDataRun() ? 3000000 : 50000000;
    OpenBoard(host, "alpha");
    ASSERT_EQ(host.Claim(), stsOk);
    ASSERT_EQ(host.Command({ 3, 2, 0, 0 }), (BYTES{ 1, 0 }));

    std::atomic<bool> fBatchDone(false);
    std::atomic<int> ctransB(0), cfailB(0);
    std::string szPathB = SzPath("beta");
    uint16_t port = simctl.Port();
    std::thread thB([&] {
        WIRECLIENT wc;
        if (!wc.FConnect(port) || wc.Open(szPathB) != stsOk || wc.Claim() != stsOk) {
            cfailB++;
            return;
        }
        while (!fBatchDone) {
            if (wc.Command({ 3, 2, 0, 0 }) != BYTES{ 1, 0 } || wc.Command({ 3, 2, 1, 0 }) != BYTES{ 1, 0 })
                cfailB++;
            ctransB++;
        }
    });
    ASSERT_TRUE(FAwait([&] { return ctransB > 0 || cfailB > 0; }));

    // To Shift-DR with the capture of the first bit, then the run with TMS
    // and TDI low: the IDCODEs of both devices, then the zeros shifted in.
    BYTES rgbOps = { 4, 9, 0, 0, 0, 0x5F, 0x00, 7 };
    for (uint8_t b : RgbU32(cclk)) rgbOps.push_back(b);
    rgbOps.push_back(0);
    const uint64_t dr = 0x0504509301C22093ull;
    std::vector<bool> rgfTms(8, true), rgfRun(cclk, false);
    rgfTms.push_back(dr & 1);
    for (uint32_t i = 0; i < 63; i++)
        rgfRun[i] = (dr >> (i + 1)) & 1;
    BYTES rgbWant = RgbPacked(rgfTms), rgbRun = RgbPacked(rgfRun);
    rgbWant.insert(rgbWant.end(), rgbRun.begin(), rgbRun.end());
    BYTES rgbCmd = { 11, 2, 23, 0 };
    for (uint8_t b : RgbU32(uint32_t(rgbOps.size()))) rgbCmd.push_back(b);
    for (uint8_t b : RgbU32(uint32_t(rgbWant.size()))) rgbCmd.push_back(b);
    ASSERT_EQ(host.Command(rgbCmd), (BYTES{ 1, 0 }));
    // The first bytes of TDO come once the whole run is done; the rest is
    // read afterwards.
    uint32_t tagFirst = host.Submit(epDataIn, 8);
    int ctransBefore = ctransB;
    uint32_t tagOut = host.Submit(epDataOut, uint32_t(rgbOps.size()), rgbOps);
    WXFER xferIn = host.Wait(tagFirst);
    int ctransDuring = ctransB - ctransBefore;
    fBatchDone = true;
    thB.join();

    EXPECT_EQ(host.Wait(tagOut).sts, stsOk);
    WXFER xferRest = host.Wait(host.Submit(epDataIn, uint32_t(rgbWant.size() - 8)));
    EXPECT_EQ(xferIn.sts, stsOk);
    EXPECT_EQ(xferRest.sts, stsOk);
    xferIn.rgb.insert(xferIn.rgb.end(), xferRest.rgb.begin(), xferRest.rgb.end());
    EXPECT_TRUE(xferIn.rgb == rgbWant) << SzHexOf(BYTES(xferIn.rgb.begin(), xferIn.rgb.begin() + 16));
    BYTES rgbDone = { 9, 0xC0 };
    for (uint8_t b : RgbU32(uint32_t(rgbOps.size()))) rgbDone.push_back(b);
    for (uint8_t b : RgbU32(uint32_t(rgbWant.size()))) rgbDone.push_back(b);
    EXPECT_EQ(SzHexOf(host.Command({ 3, 2, 0x97, 0 })), SzHexOf(rgbDone));
    EXPECT_EQ(cfailB.load(), 0);
    // Beta's host finished many transactions before alpha's batch ended (a
    // bus held for the whole batch lets it finish the one under way at most).
    EXPECT_GE(ctransDuring, 10);
}

} // namespace
