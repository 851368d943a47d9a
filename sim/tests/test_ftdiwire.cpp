// test_ftdiwire.cpp - the FTDI boards of the simulator: their configuration
// directives, the chip's EEPROM and identity, and a korsim that survives any
// client on the FTDI wire (truncated, oversized and unknown requests, a
// client that vanishes holding a channel).

#include "server/config.h"
#include "simctl.h"
#include "await.h"
#include "ftdiwire.h"
#include "ftdi/mpsse.h"
#include "model/chain.h"
#include "model/idcodedev.h"
#include "model/xfpga.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace sim;
using namespace ftdiwire;

namespace {

const char szBoards[] = "board ft\n"
                        "  ftdi 2232h\n"
                        "  serial 210183F0AB01\n"
                        "  user Ft\n"
                        "  pdid 0x00600160\n"
                        "  caps 1 0\n"
                        "  ftdijtag A\n"
                        "  ftdififo A B\n"
                        "  jtag DEV 0x01C22093 6 9\n";

struct CFGCASE {
    const char *szText;
    bool fOk;
};

TEST(FtdiConfig, DirectivesAreCheckedAndFillTheChip)
{
    const CFGCASE rgcase[] = {
        { "board a\nftdi 2232h\nftdijtag B\nftdififo A B\nftdiloc 0x2000\nftdiword0 0x0808\nftdiua no\n", true },
        { "board a\nftdi 9999\n", false },
        { "board a\nftdijtag A B\n", false },
        { "board a\nftdififo E\n", false },
        { "board a\nftdiword0 0x10000\n", false },
        { "board a\nftdidesc 0123456789012345678901234567890123456789X\n", false },
        { "board a\nftdiua maybe\n", false },
        { "board a\nftdibogus 1\n", false },
    };
    for (const CFGCASE &cc : rgcase) {
        std::vector<BOARDCFG> rgcfg;
        std::string szErr;
        EXPECT_EQ(FParseConfig(cc.szText, rgcfg, szErr), cc.fOk) << cc.szText << szErr;
    }
    std::vector<BOARDCFG> rgcfg;
    std::string szErr;
    ASSERT_TRUE(FParseConfig(szBoards, rgcfg, szErr)) << szErr;
    EXPECT_EQ(rgcfg[0].ftdi.ftt, ftt2232h);
    EXPECT_EQ(rgcfg[0].ftdi.ichanJtag, 0);
    EXPECT_EQ(rgcfg[0].ftdi.rgichanFifo.size(), 2u);
}

int SockFtdi(uint16_t port)
{
    int sock = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(sock, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) != 0) {
        close(sock);
        return -1;
    }
    uint8_t rgb[8];
    memcpy(rgb, kftdMagic, 4);
    PutLe16(rgb + 4, kftdVersion);
    PutLe16(rgb + 6, 0);
    if (send(sock, rgb, 8, MSG_NOSIGNAL) != 8) {
        close(sock);
        return -1;
    }
    return sock;
}

/* fmsgOpen's payload for a channel of the board's chip, by serial. */
std::vector<uint8_t> RgbOpenChannel(char chChannel)
{
    const char szSerial[] = "210183F0AB01";
    std::vector<uint8_t> rgb = { openBySerial, 13, 0 };
    rgb.insert(rgb.end(), szSerial, szSerial + 12);
    rgb.push_back(uint8_t(chChannel));
    return rgb;
}

bool FSendFrame(int sock, uint8_t type, const std::vector<uint8_t> &rgbPayload, uint32_t cbClaimed = 0)
{
    std::vector<uint8_t> rgb(9);
    PutLe32(&rgb[0], cbClaimed ? cbClaimed : uint32_t(5 + rgbPayload.size()));
    rgb[4] = type;
    PutLe32(&rgb[5], 7);
    rgb.insert(rgb.end(), rgbPayload.begin(), rgbPayload.end());
    return send(sock, rgb.data(), rgb.size(), MSG_NOSIGNAL) == ssize_t(rgb.size());
}

/* The answer's payload, or empty when the connection ended. */
std::vector<uint8_t> RgbAnswer(int sock)
{
    uint8_t rgbHeader[9];
    std::vector<uint8_t> rgb;
    if (recv(sock, rgbHeader, 9, MSG_WAITALL) != 9)
        return rgb;
    rgb.resize(GetLe32(rgbHeader) - 5);
    if (!rgb.empty() && recv(sock, rgb.data(), rgb.size(), MSG_WAITALL) != ssize_t(rgb.size()))
        rgb.clear();
    return rgb;
}

/* Each wire case runs against a simulator of its own with the board above. */
class FtdiWire : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string szErr;
        ASSERT_TRUE(simctl.FStart(szBoards, &szErr)) << szErr;
    }
    SIMCTL simctl;
};

TEST_F(FtdiWire, KorsimSurvivesMalformedRequestsAndVanishingClients)
{
    /* Every request type with a truncated payload, before and after an open. */
    int sock = SockFtdi(simctl.Port());
    ASSERT_GE(sock, 0);
    for (uint8_t type = 1; type <= 24; type++) {
        ASSERT_TRUE(FSendFrame(sock, type, { 1 }));
        EXPECT_GE(RgbAnswer(sock).size(), 4u) << int(type);
    }
    ASSERT_TRUE(FSendFrame(sock, fmsgOpen, RgbOpenChannel('A')));
    std::vector<uint8_t> rgb = RgbAnswer(sock);
    ASSERT_EQ(rgb.size(), 4u);
    EXPECT_EQ(GetLe32(rgb.data()), ftOk);
    for (uint8_t type = 1; type <= 24; type++) {
        if (type == fmsgCycle || type == fmsgClose || type == fmsgOpen || type == fmsgEeErase)
            continue;
        ASSERT_TRUE(FSendFrame(sock, type, { 1 }));
        EXPECT_GE(RgbAnswer(sock).size(), 4u) << int(type);
    }
    /* A read asking for more than the wire carries is cut, an EEPROM read past the end reads 0xFFFF. */
    std::vector<uint8_t> rgbRead(4);
    PutLe32(rgbRead.data(), 0xFFFFFFFF);
    ASSERT_TRUE(FSendFrame(sock, fmsgRead, rgbRead));
    EXPECT_GE(RgbAnswer(sock).size(), 8u);
    ASSERT_TRUE(FSendFrame(sock, fmsgEeRead, { 0xF0, 0xFF, 0x20, 0x00 }));
    rgb = RgbAnswer(sock);
    ASSERT_EQ(rgb.size(), 4u + 2 + 64);
    EXPECT_EQ(rgb[6], 0xFF);
    ASSERT_TRUE(FSendFrame(sock, fmsgEeWrite, { 0x7F, 0x00, 0x02, 0x00, 1, 2, 3, 4 }));
    rgb = RgbAnswer(sock);
    EXPECT_EQ(GetLe32(rgb.data()), ftEepromWriteFailed);
    /* The client vanishes holding channel A: the channel is free again. */
    close(sock);
    EXPECT_TRUE(FAwait([&] {
        std::vector<std::string> rgsz;
        simctl.FCmd("FTDI ft", &rgsz);
        return std::find(rgsz.begin(), rgsz.end(), "A.open 0") != rgsz.end();
    }));
    /* A frame claiming more than the limit closes that connection only. */
    sock = SockFtdi(simctl.Port());
    ASSERT_TRUE(FSendFrame(sock, fmsgList, {}, cbFtWireMax + 1));
    EXPECT_TRUE(RgbAnswer(sock).empty());
    close(sock);
    EXPECT_TRUE(simctl.FCmd("PING"));
    std::vector<std::string> rgsz;
    ASSERT_TRUE(simctl.FCmd("FTDI ft", &rgsz));
    EXPECT_NE(std::find(rgsz.begin(), rgsz.end(), "eeprom valid"), rgsz.end());
    EXPECT_NE(std::find(rgsz.begin(), rgsz.end(), "serial 210183F0AB01"), rgsz.end());
    EXPECT_FALSE(simctl.FCmd("FTDI nosuchboard"));
    EXPECT_FALSE(simctl.FCmd("EEPOKE ft 0x200 00"));
}

/* The MPSSE engine's pins on a chain of a Spartan-3E, a PROM and a
 * Spartan-6; fFast: runs of whole bytes in Shift-DR are offered to the
 * chain's fast path, else every clock goes one by one (the reference). */
class CHAINPORT : public MPSSEPORT {
public:
    explicit CHAINPORT(bool fFastIn) : fFast(fFastIn)
    {
        chain.AddDevice(std::make_unique<XFPGA>("XC3S500E", 0x01C22093, 6, xfamS3E, "none"));
        chain.AddDevice(std::make_unique<IDCODEDEV>("XCF04S", 0x05045093, 8, 0xFE));
        chain.AddDevice(std::make_unique<XFPGA>("XC6SLX9", 0x04001093, 6, xfamS6, "none"));
        chain.PowerOn();
    }
    bool FClock(bool fTms, bool fTdi) override { return chain.FClock(fTms, fTdi); }
    bool FTdo() override { return chain.FTdo(); }
    bool FInput(int) override { return true; }
    bool FShiftDrRun(const uint8_t *rgbitTdi, size_t cclk, uint8_t *rgbitTdo) override
    {
        if (!fFast || chain.Tap() != TAP_DRSHIFT)
            return false;
        chain.ShiftDrRun(rgbitTdi, cclk, rgbitTdo);
        cclkFast += cclk;
        return true;
    }
    CHAIN chain;
    const bool fFast;
    uint64_t cclkFast = 0;
};

/* Random MPSSE programs (TMS walks into every state, data commands of every
 * kind, bit commands, pin writes that lift TMS or release TDI) run on two
 * engines, one with the fast path and one clock by clock: every answer
 * byte, the clock count, the pins and the chain's state agree after every
 * command. */
TEST(FtdiMpsse, TheFastPathGivesWhatClockByClockGives)
{
    std::mt19937 rng(4321);
    CHAINPORT portRef(false), portFast(true);
    MPSSE mpsseRef(&portRef), mpsseFast(&portFast);
    mpsseRef.Reset();
    mpsseFast.Reset();
    auto Run = [&](const std::vector<uint8_t> &rgbCmd) {
        std::vector<uint8_t> rgbRef, rgbFast;
        bool fImmRef = false, fImmFast = false;
        mpsseRef.Write(rgbCmd.data(), rgbCmd.size(), rgbRef, fImmRef);
        mpsseFast.Write(rgbCmd.data(), rgbCmd.size(), rgbFast, fImmFast);
        ASSERT_EQ(rgbRef, rgbFast) << "command " << int(rgbCmd[0]) << " clock " << mpsseRef.Cclk();
        ASSERT_EQ(mpsseRef.Cclk(), mpsseFast.Cclk());
        ASSERT_EQ(mpsseRef.TnsWire(), mpsseFast.TnsWire());
        ASSERT_EQ(mpsseRef.BLow(), mpsseFast.BLow());
        ASSERT_EQ(portRef.chain.Tap(), portFast.chain.Tap());
        ASSERT_EQ(portRef.chain.FTdo(), portFast.chain.FTdo());
    };
    Run({ 0x8A, 0x97, 0x8D, 0x86, 0x02, 0x00, 0x80, 0x08, 0x0B });
    const uint8_t rgopBytes[] = { 0x19, 0x11, 0x18, 0x10, 0x39, 0x3D, 0x31, 0x35, 0x3C, 0x34, 0x2C, 0x28, 0x24, 0x20 };
    const uint8_t rgopBits[] = { 0x1B, 0x13, 0x3F, 0x3B, 0x2E, 0x2A };
    for (int iround = 0; iround < 400 && !::testing::Test::HasFatalFailure(); iround++) {
        /* TMS walk from Test-Logic-Reset into Shift-DR, Shift-IR or elsewhere */
        Run({ 0x4B, 0x05, 0x7F });
        static const std::vector<uint8_t> rgbWalkDr = { 0x4B, 0x03, 0x02 }, rgbWalkIr = { 0x4B, 0x04, 0x06 },
                                          rgbWalkPause = { 0x4B, 0x05, 0x0A };
        unsigned kWalk = rng() % 6;
        Run(kWalk < 4 ? rgbWalkDr : kWalk == 4 ? rgbWalkIr : rgbWalkPause);
        for (int icmd = 0; icmd < 6 && !::testing::Test::HasFatalFailure(); icmd++) {
            unsigned k = rng() % 10;
            std::vector<uint8_t> rgbCmd;
            if (k < 6) {
                uint8_t op = rgopBytes[rng() % sizeof(rgopBytes)];
                size_t cbData = 1 + rng() % (rng() % 4 == 0 ? 2000 : 40);
                rgbCmd = { op, uint8_t(cbData - 1), uint8_t((cbData - 1) >> 8) };
                if (op & 0x10)
                    for (size_t ib = 0; ib < cbData; ib++)
                        rgbCmd.push_back(uint8_t(rng()));
            } else if (k < 8) {
                uint8_t op = rgopBits[rng() % sizeof(rgopBits)];
                rgbCmd = { op, uint8_t(rng() % 8) };
                if (op & 0x10)
                    rgbCmd.push_back(uint8_t(rng()));
            } else if (k == 8) {
                /* TMS high (no fast path) or low, TDI driven or released */
                uint8_t bVal = uint8_t(rng() % 2 ? 0x08 : 0x00) | uint8_t(rng() % 2 ? 0x02 : 0x00);
                rgbCmd = { 0x80, bVal, uint8_t(rng() % 2 ? 0x0B : 0x09) };
            } else {
                rgbCmd = { 0x6F, 0x00, uint8_t(rng() % 2 ? 0x80 : 0x00) };  /* leave with one TMS 0 bit */
            }
            Run(rgbCmd);
        }
        Run({ 0x80, 0x08, 0x0B });
    }
    EXPECT_GT(portFast.cclkFast, 100000u);
    EXPECT_EQ(portRef.cclkFast, 0u);
}

/* Resident memory of a process in KiB (VmRSS), -1 when unknown. */
long CkbRss(int pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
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

/* 40 connections each announce a frame of the largest size and send no more:
 * korsim takes the payload as it comes, so the headers cost it no memory,
 * and it goes on serving. */
TEST_F(FtdiWire, HeadersOfHugeFramesCostNoMemory)
{
    long ckbBefore = CkbRss(simctl.Pid());
    ASSERT_GT(ckbBefore, 0);
    std::vector<int> rgsock;
    for (int i = 0; i < 40; i++) {
        int sock = SockFtdi(simctl.Port());
        ASSERT_GE(sock, 0);
        rgsock.push_back(sock);
        ASSERT_TRUE(FSendFrame(sock, fmsgWrite, { 1, 2, 3 }, cbFtWireMax));
    }
    /* a list on another connection is answered: every header before it was taken */
    int sockOther = SockFtdi(simctl.Port());
    ASSERT_GE(sockOther, 0);
    ASSERT_TRUE(FSendFrame(sockOther, fmsgList, {}));
    EXPECT_GE(RgbAnswer(sockOther).size(), 4u);
    close(sockOther);
    /* the headers are read by their connections' threads: watch for a while */
    long ckbMax = 0;
    for (int i = 0; i < 100; i++) {
        ckbMax = std::max(ckbMax, CkbRss(simctl.Pid()) - ckbBefore);
        usleep(10000);
    }
    EXPECT_LT(ckbMax, 64 * 1024);
    for (int sock : rgsock)
        close(sock);
    EXPECT_TRUE(simctl.FCmd("PING"));
}

/* The status of a request answered by a status first; 0xFFFFFFFF when the
 * connection ended. */
uint32_t StsOf(int sock, uint8_t type, const std::vector<uint8_t> &rgbPayload, std::vector<uint8_t> *prgb = nullptr)
{
    if (!FSendFrame(sock, type, rgbPayload))
        return 0xFFFFFFFFu;
    std::vector<uint8_t> rgb = RgbAnswer(sock);
    if (prgb)
        *prgb = rgb;
    return rgb.size() >= 4 ? GetLe32(rgb.data()) : 0xFFFFFFFFu;
}

// A connection whose process ended but which stays open (as some systems
// keep a killed process's connections for a while) gives its channel back
// when another host reports its owner ended; a record that matches no
// connection exactly, or that names nobody, closes nothing.
TEST_F(FtdiWire, ConnectionsOfAnEndedOwnerGiveTheirChannelBackWhenReported)
{
    const std::vector<uint8_t> rgbDead = { ownerwire::ownerPosix, 0x34, 0x12, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8 };
    const std::vector<uint8_t> rgbLive = { ownerwire::ownerPosix, 0x35, 0x12, 0, 0, 1, 2, 3, 4, 5, 6, 7, 9 };
    const std::vector<uint8_t> rgbChanA = RgbOpenChannel('A'), rgbChanB = RgbOpenChannel('B');
    const std::vector<uint8_t> rgbNoChan = { openBySerial, 3, 0, 'x', 'y', 'z' };

    int sockDead = SockFtdi(simctl.Port()), sockDeadB = SockFtdi(simctl.Port()), sockOther = SockFtdi(simctl.Port());
    ASSERT_GE(sockDead, 0);
    ASSERT_GE(sockDeadB, 0);
    ASSERT_GE(sockOther, 0);
    EXPECT_EQ(StsOf(sockDead, fmsgOwner, rgbDead), ftOk);
    EXPECT_EQ(StsOf(sockDeadB, fmsgOwner, rgbDead), ftOk);
    EXPECT_EQ(StsOf(sockOther, fmsgOwner, rgbLive), ftOk);
    EXPECT_EQ(StsOf(sockOther, fmsgOwner, { 1, 2 }), ftInvalidParameter);

    std::vector<uint8_t> rgb;
    EXPECT_EQ(StsOf(sockOther, fmsgHolder, rgbChanA, &rgb), ftOk);
    EXPECT_EQ(rgb, std::vector<uint8_t>(4 + cbOwner, 0)) << "nobody holds channel A";
    EXPECT_EQ(StsOf(sockOther, fmsgHolder, rgbNoChan), ftDeviceNotFound);
    EXPECT_EQ(StsOf(sockOther, fmsgHolder, { openBySerial, 9 }), ftInvalidParameter);

    ASSERT_EQ(StsOf(sockDead, fmsgOpen, rgbChanA), ftOk);
    ASSERT_EQ(StsOf(sockDeadB, fmsgOpen, rgbChanB), ftOk);
    ASSERT_EQ(StsOf(sockDead, fmsgBitMode, { 0x0B, 0x02 }), ftOk);
    EXPECT_EQ(StsOf(sockOther, fmsgOpen, rgbChanA), ftDeviceNotOpened);
    EXPECT_EQ(StsOf(sockOther, fmsgHolder, rgbChanA, &rgb), ftOk);
    EXPECT_EQ(std::vector<uint8_t>(rgb.begin() + 4, rgb.end()), rgbDead);

    for (const std::vector<uint8_t> &rgbRec :
         { std::vector<uint8_t>(cbOwner, 0), rgbLive, std::vector<uint8_t>(rgbDead.begin(), rgbDead.end() - 1) }) {
        EXPECT_EQ(StsOf(sockOther, fmsgOwnerEnded, rgbRec), rgbRec.size() == cbOwner ? ftOk : ftInvalidParameter);
        EXPECT_EQ(StsOf(sockOther, fmsgOpen, rgbChanA), ftDeviceNotOpened)
            << "still held after a record of size " << rgbRec.size();
    }
    // Its own record closes nothing of the requester.
    EXPECT_EQ(StsOf(sockDead, fmsgOwnerEnded, rgbDead), ftOk);
    EXPECT_EQ(StsOf(sockDead, fmsgPing, {}), ftOk);
    EXPECT_EQ(StsOf(sockOther, fmsgOpen, rgbChanA), ftDeviceNotOpened);

    // Reported by another: every connection of that owner goes, with both
    // its channels; the new holder finds channel A as a fresh open.
    EXPECT_EQ(StsOf(sockOther, fmsgOwnerEnded, rgbDead), ftOk);
    EXPECT_EQ(StsOf(sockOther, fmsgOpen, rgbChanA), ftOk);
    EXPECT_EQ(StsOf(sockOther, fmsgGetPins, {}, &rgb), ftOk);
    EXPECT_EQ(StsOf(sockDead, fmsgPing, {}), 0xFFFFFFFFu) << "the ended owner's connection is closed";
    EXPECT_EQ(StsOf(sockDeadB, fmsgPing, {}), 0xFFFFFFFFu) << "the ended owner's connection is closed";
    std::vector<std::string> rgsz;
    ASSERT_TRUE(simctl.FCmd("FTDI ft", &rgsz));
    EXPECT_NE(std::find(rgsz.begin(), rgsz.end(), "A.open 1"), rgsz.end());
    EXPECT_NE(std::find(rgsz.begin(), rgsz.end(), "B.open 0"), rgsz.end());
    close(sockDead);
    close(sockDeadB);
    close(sockOther);
    EXPECT_TRUE(simctl.FCmd("PING"));
}


// A write with a read: the bytes go to the engine, then what the chip has
// sent by then comes back in the same answer (cut at the asked size); answers
// the latency timer holds do not, and the answer says how long they wait.
TEST_F(FtdiWire, AWriteReadAnswersWithWhatTheWriteMadeReadable)
{
    int sock = SockFtdi(simctl.Port());
    ASSERT_GE(sock, 0);
    auto payload = [](uint32_t cbMax, std::vector<uint8_t> rgbCmd) {
        std::vector<uint8_t> rgb(4);
        PutLe32(rgb.data(), cbMax);
        rgb.insert(rgb.end(), rgbCmd.begin(), rgbCmd.end());
        return rgb;
    };
    std::vector<uint8_t> rgb;
    EXPECT_EQ(StsOf(sock, fmsgWriteRead, payload(16, { 0x81, 0x87 }), &rgb), ftInvalidHandle);
    EXPECT_EQ(rgb.size(), 16u) << "a refusal has every field";
    ASSERT_EQ(StsOf(sock, fmsgOpen, RgbOpenChannel('A')), ftOk);
    ASSERT_EQ(StsOf(sock, fmsgBitMode, { 0x00, 0x02 }), ftOk);

    const uint32_t cbAny = UINT32_MAX;
    struct WRCASE {
        const char *szWhat;
        uint32_t cbMax;
        std::vector<uint8_t> rgbCmd;
        uint32_t cbBack;    /* bytes in the answer */
        bool fHeld;         /* the answer tells of a hold */
        uint32_t cbAfter;   /* readable after it (cbAny: when the timer ran out) */
    } const rgwc[] = {
        { "pins read, send immediate", 16, { 0x81, 0x87 }, 1, false, 0 },
        { "two reads, room for one", 1, { 0x81, 0x81, 0x87 }, 1, false, 1 },
        { "no send immediate", 16, { 0x81 }, 0, true, cbAny },
        { "nothing to answer", 16, { 0x80, 0x00, 0x0B }, 0, false, 0 },
    };
    for (const WRCASE &wc : rgwc) {
        SCOPED_TRACE(wc.szWhat);
        ASSERT_EQ(StsOf(sock, fmsgPurge, { 3, 0, 0, 0 }), ftOk);
        ASSERT_EQ(StsOf(sock, fmsgWriteRead, payload(wc.cbMax, wc.rgbCmd), &rgb), ftOk);
        ASSERT_EQ(rgb.size(), 16u + wc.cbBack);
        EXPECT_EQ(GetLe32(&rgb[4]), wc.rgbCmd.size());
        EXPECT_EQ(GetLe32(&rgb[8]), wc.cbBack);
        EXPECT_EQ(GetLe32(&rgb[12 + wc.cbBack]) > 0, wc.fHeld);
        std::vector<uint8_t> rgbQueue;
        ASSERT_EQ(StsOf(sock, fmsgQueue, {}, &rgbQueue), ftOk);
        if (wc.cbAfter != cbAny) {
            EXPECT_EQ(GetLe32(&rgbQueue[4]), wc.cbAfter);
        }
    }
    // Bytes that do not make a whole request are refused before any is taken.
    EXPECT_EQ(StsOf(sock, fmsgWriteRead, { 1, 0 }, &rgb), ftInvalidParameter);
    EXPECT_EQ(rgb.size(), 16u);
    close(sock);
    EXPECT_TRUE(simctl.FCmd("PING"));
}

} // namespace
