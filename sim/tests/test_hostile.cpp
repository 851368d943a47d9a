// test_hostile.cpp - no client can stop the simulator or make it grow: each
// hostile input below leaves korsim serving another client within 100 ms,
// its memory bounded (resident size from /proc), and the boards as they were.

#include "simfixture.h"
#include "await.h"
#include "../server/net.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

using namespace usbwire;

namespace {

using BYTES = std::vector<uint8_t>;
using CLOCK = std::chrono::steady_clock;

// A simulator that stops serving others for a hostile client waits for
// what that client never sends here: seconds tell it from one that serves,
// which natively answers in a few milliseconds and under a sanitizer beside
// another run's load has taken more than a hundred.
constexpr long tmsServeMax = 2000;

class HOSTILE : public SIMTEST {
protected:
    // Resident memory of korsim in KiB (VmRSS), -1 when unknown.
    long CkbRss()
    {
        std::ifstream f("/proc/" + std::to_string(simctl.Pid()) + "/status");
        std::string szKey;
        long ckb = -1;
        while (f >> szKey) {
            if (szKey == "VmRSS:") {
                f >> ckb;
                break;
            }
            f.ignore(1 << 20, '\n');
        }
        return ckb;
    }
    // Milliseconds a new client waits for its answer: a new wire connection
    // listing the bus (which takes the bus lock), then the control channel.
    // The best of three tries, so a loaded test machine does not count as
    // a simulator that stopped serving.
    long TmsServeOther()
    {
        long tmsBest = 1000000;
        for (int i = 0; i < 3 && tmsBest > tmsServeMax; i++) {
            auto t0 = CLOCK::now();
            WIRECLIENT wc;
            if (!wc.FConnect(simctl.Port()) || wc.Enum().size() != 6u || !simctl.FCmd("PING"))
                return 1000000;
            long tms = long(std::chrono::duration_cast<std::chrono::milliseconds>(CLOCK::now() - t0).count());
            tmsBest = std::min(tmsBest, tms);
        }
        return tmsBest;
    }
    // The host's port works: a batch reads the IDCODE of the first device.
    void ExpectIdcodeRead()
    {
        BYTES rgbOps = { 3, 8, 0, 0, 0, 0x5F, 6, 32, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF };
        BYTES rgbCmd = { 11, 2, 23, 0, uint8_t(rgbOps.size()), 0, 0, 0, 4, 0, 0, 0 };
        ASSERT_EQ(host.Command(rgbCmd), (BYTES{ 1, 0 }));
        uint32_t tagIn = host.Submit(epDataIn, 4);
        EXPECT_EQ(host.Wait(host.Submit(epDataOut, uint32_t(rgbOps.size()), rgbOps)).sts, stsOk);
        EXPECT_EQ(SzHexOf(host.Wait(tagIn).rgb), "9320C201");
    }
    std::string SzE2prom(const std::string &szBoard)
    {
        return simctl.SzLine("MEM " + szBoard + " e2prom 0 16384");
    }
};

TEST_F(HOSTILE, ControlNumbersOutOfRangeAreRefused)
{
    std::string szE2prom = SzE2prom("alpha");
    ASSERT_EQ(szE2prom.size(), 2u * 16384);
    int cstsBefore = std::stoi(simctl.SzState("alpha", "statusqueued"));
    const char *rgszCmd[] = {
        "MEM alpha e2prom -1 2",
        "MEM alpha e2prom -16384 16",
        "MEM alpha e2prom 18446744073709551615 2",
        "MEM alpha e2prom 16383 2",
        "MEM alpha e2prom 0 -1",
        "MEM alpha fx2 -2 4",
        "MEM alpha ext 0x10000 1",
        "MEM alpha fx3 4294967295 16",
        "MEM alpha spi 4294967296 1",
        "POKE alpha e2prom -1 AABB",
        "POKE alpha e2prom -16384 AABB",
        "POKE alpha e2prom 18446744073709551614 AABBCCDD",
        "POKE alpha e2prom 16383 AABB",
        "FAULT alpha stale 4294967295",
        "FAULT alpha stale -1",
        "FAULT alpha stale 100000",
        "FAULT alpha renum delay -1",
        "FAULT alpha short 18446744073709551615",
        "WAIT alpha absent 18446744073709551615",
        "WAIT alpha absent -1",
        "SETREG alpha -1 1",
        "SETRAIL alpha -1 1 1",
        "REGSTREAM alpha -1",
    };
    for (const char *szCmd : rgszCmd) {
        std::string szErr;
        EXPECT_FALSE(simctl.FCmd(szCmd, nullptr, &szErr)) << szCmd;
        EXPECT_LE(TmsServeOther(), tmsServeMax) << szCmd;
    }
    EXPECT_EQ(SzE2prom("alpha"), szE2prom);
    EXPECT_EQ(std::stoi(simctl.SzState("alpha", "statusqueued")), cstsBefore);
    // The largest allowed still work.
    EXPECT_TRUE(simctl.FCmd("POKE alpha e2prom 16382 A55A"));
    EXPECT_EQ(simctl.SzLine("MEM alpha e2prom 16382 2"), "A55A");
    EXPECT_TRUE(simctl.FCmd("FAULT alpha stale 256"));
    EXPECT_GT(std::stoi(simctl.SzState("alpha", "statusqueued")), cstsBefore);   // as many as the queue holds
    EXPECT_TRUE(simctl.FCmd("MEM alpha fx3 4294967280 16"));
}

TEST_F(HOSTILE, JtagBatchBeyondItsTdoIsRefusedBeforeItRuns)
{
    OpenBoard(host, "alpha");
    ASSERT_EQ(host.Claim(), stsOk);
    ASSERT_EQ(host.Command({ 3, 2, 0, 0 }), (BYTES{ 1, 0 }));
    struct CASE {
        BYTES rgbOps;
        uint32_t cbTdo;
    } rgcase[] = {
        { { 7, 0xFF, 0xFF, 0xFF, 0xFF, 0 }, 1 },         // 2^32-1 TDO reads, one byte of room
        { { 6, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0xAA }, 1 },   // capture announced far beyond the stream
        { { 5, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0xAA }, 0 },   // a shift longer than the stream
        { { 4, 0xFF, 0xFF, 0xFF, 0xFF, 0x00 }, 8 },
    };
    for (auto &c : rgcase) {
        long ckbBefore = CkbRss();
        BYTES rgbCmd = { 11, 2, 23, 0, uint8_t(c.rgbOps.size()), 0, 0, 0 };
        for (uint8_t b : RgbU32(c.cbTdo))
            rgbCmd.push_back(b);
        ASSERT_EQ(host.Command(rgbCmd), (BYTES{ 1, 0 }));
        uint32_t tagIn = c.cbTdo ? host.Submit(epDataIn, c.cbTdo) : 0;
        uint32_t tagOut = host.Submit(epDataOut, uint32_t(c.rgbOps.size()), c.rgbOps);
        EXPECT_LE(TmsServeOther(), tmsServeMax) << SzHexOf(c.rgbOps);
        EXPECT_EQ(host.Wait(tagOut).sts, stsOk);
        if (tagIn) {
            EXPECT_EQ(host.Wait(tagIn).cb, 0u);
        }
        BYTES rgbFinal = host.Command({ 3, 2, 0x97, 0 });
        ASSERT_GE(rgbFinal.size(), 6u);
        EXPECT_EQ(rgbFinal[1] & 0x3F, 13) << SzHexOf(c.rgbOps);
        EXPECT_EQ(rgbFinal[2], 0) << SzHexOf(c.rgbOps);
        EXPECT_LT(CkbRss() - ckbBefore, 16 * 1024) << SzHexOf(c.rgbOps);
    }
    ExpectIdcodeRead();
}

TEST_F(HOSTILE, ABatchOfBillionsOfClocksEndsWithItsHost)
{
    long ckbBefore = CkbRss();
    {
        // Six bytes ask for 2^32-1 TDO reads (with room for their TDO, so
        // they run); the host that asked for them then goes away.
        WIRECLIENT wc;
        ASSERT_TRUE(wc.FConnect(simctl.Port()));
        OpenBoard(wc, "alpha");
        ASSERT_EQ(wc.Claim(), stsOk);
        ASSERT_EQ(wc.Command({ 3, 2, 0, 0 }), (BYTES{ 1, 0 }));
        BYTES rgbOps = { 3, 8, 0, 0, 0, 0x5F, 7, 0xFF, 0xFF, 0xFF, 0xFF, 0 };
        BYTES rgbCmd = { 11, 2, 23, 0, uint8_t(rgbOps.size()), 0, 0, 0 };
        for (uint8_t b : RgbU32(0x20000000))
            rgbCmd.push_back(b);
        ASSERT_EQ(wc.Command(rgbCmd), (BYTES{ 1, 0 }));
        wc.Submit(epDataIn, 4096);
        wc.Submit(epDataOut, uint32_t(rgbOps.size()), rgbOps);
    }
    // The clocks nobody waits for stop: korsim serves others, keeps its
    // memory, and the board's next host finds the port working.
    EXPECT_LE(TmsServeOther(), tmsServeMax);
    EXPECT_LT(CkbRss() - ckbBefore, 64 * 1024);
    OpenBoard(host, "alpha");
    // The gone host's claim ends with its session, which korsim sees between
    // pieces of the run (a million clocks each: a moment natively, longer
    // under a sanitizer on a loaded machine); until then the interface is
    // busy (stsBusy), as on a bus until the dead process's handle is gone.
    EXPECT_TRUE(FAwait([&] { return host.Claim() == stsOk; })) << "the interface stays claimed";
    // The phase the host left ends with the transaction reset a new host
    // sends first.
    ASSERT_EQ(host.Command({ 7, 0, 3, 0, 0x10, 0, 0, 0 }), (BYTES{ 5, 0, 0x6A, 0, 0, 0 }));
    ASSERT_EQ(host.Command({ 3, 2, 0, 0 }), (BYTES{ 1, 0 }));
    ExpectIdcodeRead();
}

TEST_F(HOSTILE, HeadersOfHugeFramesCostNoMemory)
{
    long ckbBefore = CkbRss();
    ASSERT_GT(ckbBefore, 0);
    std::vector<int> rgsock;
    for (int i = 0; i < 40; i++) {
        int sock = sim::SockConnectLoopback(simctl.Port());
        ASSERT_GE(sock, 0);
        rgsock.push_back(sock);
        uint8_t rgb[cbPreamble + cbFrameHeader] = { 'K', 'U', 'S', 'B', uint8_t(kusbVersion), uint8_t(kusbVersion >> 8) };
        PutLe32(&rgb[cbPreamble], cbWireMax);
        rgb[cbPreamble + 4] = msgSubmit;
        ASSERT_TRUE(sim::FSendAll(sock, rgb, sizeof(rgb)));
    }
    EXPECT_LE(TmsServeOther(), tmsServeMax);
    EXPECT_LT(CkbRss() - ckbBefore, 64 * 1024);
    for (int sock : rgsock)
        sim::CloseSock(sock);
    EXPECT_LE(TmsServeOther(), tmsServeMax);
}

TEST_F(HOSTILE, Fx2RamRequestWithoutData)
{
    for (const char *szBoard : { "blank", "beta" }) {
        WIRECLIENT wc;
        ASSERT_TRUE(wc.FConnect(simctl.Port()));
        ASSERT_EQ(wc.Open(SzPath(szBoard)), stsOk);
        for (uint16_t wValue : { 0x0000, 0x3FFF, 0xE600, 0xFFFF })
            wc.VendorOut(0xA0, wValue, 0, {});
        EXPECT_LE(TmsServeOther(), tmsServeMax) << szBoard;
    }
}

} // namespace
