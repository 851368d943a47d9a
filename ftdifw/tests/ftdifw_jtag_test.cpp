/*
 * ftdifw_jtag_test.cpp - the JTAG port of the 0x60 firmware library through
 * the runtime, on the simulated FT232H board whose MPSSE pins drive an FPGA:
 * the commands' answers, shifts of random lengths around every chunk limit
 * and random batch programs checked against the TAP model and against the
 * same operations sent one by one, broken batches, a cancelled batch, and a
 * second process that shares the interface.
 */
#include "ambrelload.h"
#include "await.h"
#include "dvt.h"
#include "emulated.h"
#include "fwinstall.h"
#include "fwtrans.h"
#include "jtagfix.h"
#include "jtagops.h"
#include "kor_child.h"
#include "korsimenv.h"
#include "tvxutil.h"
#include "voziri.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

KORSIM_ENVIRONMENT(KORSIM_CONFIG, "ftdifw", true);

namespace {

/* Client codes of firmware status 48 and up. */
const int ercFwHigh = 3080;

class FtdifwJtagCmd : public JTAGFIX {
protected:
    static void SetUpTestSuite()
    {
        std::string szName = std::string(szFw60Stem) + SzFwWordSize() + ".dll";
        ASSERT_TRUE(FInstallFw(szName, szName));
    }
};

TEST_F(FtdifwJtagCmd, CommandsAnswerAsThePortPropertiesSay)
{
    uint8_t rgb[8] = {};
    ASSERT_EQ(ErcCmd({ 2, 2, 0, 5 }, 5, rgb), 0);
    EXPECT_EQ(BYTES(rgb, rgb + 5), BYTES({ 0x01, 0x03, 0x00, 0x02, 0x80 }));
    EXPECT_EQ(ErcCmd({ 2, 2, 0, 3 }), 13);
    ASSERT_EQ(ErcCmd({ 2, 24, 0 }, 4, rgb), 0);
    EXPECT_EQ(DwAt(rgb), 0u);
    struct CMDCASE {
        BYTES rgbCmd;
        int erc;
    };
    const CMDCASE rgcase[] = {
        { { 2, 24, 1 }, 12 },                       /* port before length */
        { { 2, 24, 0, 0 }, ercFwHigh },             /* 51 */
        { { 2, 13, 0, 0, 0, 0, 0 }, 1 },            /* wait: not offered */
        { { 2, 13, 0, 0, 0, 0 }, ercFwHigh },
        { { 2, 12, 0, 1 }, 1 },                     /* buffered mode, flush: not offered */
        { { 2, 14, 0 }, 1 },
        { { 2, 15, 0, 5, 0 }, 1 },                  /* two-wire commands: not offered */
        { { 2, 15, 0, 1, 0 }, 1 },
        { { 2, 16, 0 }, 1 },
        { { 2, 17, 0, 1, 0, 0, 0, 0, 0 }, 1 },
        { { 2, 18, 0 }, 1 },
        { { 2, 19, 0, 0, 0, 0, 0, 0 }, 1 },
        { { 2, 20, 0 }, 1 },
        { { 2, 21, 0, 0 }, 1 },
        { { 2, 22, 0, 0, 0 }, 1 },
        { { 2, 21, 0, 0, 0 }, ercFwHigh },
        { { 2, 25, 0, 0, 0 }, 1 },
        { { 2, 26, 0 }, 1 },
        { { 2, 28, 0 }, 1 },
        { { 2, 29, 0, 0, 0, 0, 0 }, 1 },
        { { 2, 30, 0 }, 1 },
        { { 2, 27, 0, 0, 0, 0, 0 }, 1 },            /* general-purpose pins: not offered */
        { { 2, 31, 0, 0, 0 }, 1 },
        { { 2, 5, 0, 1, 0 }, ercFwHigh },
        { { 2, 6, 1 }, 12 },
        { { 2, 4, 0, 0 }, ercFwHigh },
        { { 2, 32, 0 }, ercFwHigh },                /* unknown command: 50 */
    };
    for (const CMDCASE &cc : rgcase)
        EXPECT_EQ(ErcCmd(cc.rgbCmd), cc.erc) << "command " << int(cc.rgbCmd[1]) << " length " << cc.rgbCmd.size();
    /* TCK: 30 MHz at most, 8 kHz at least, otherwise the next frequency at or below. */
    const uint32_t rgfreq[][2] = { { 40000000, 30000000 }, { 1000, 8000 }, { 7000000, 6000000 }, { 1000000, 1000000 } };
    for (auto &pf : rgfreq) {
        BYTES rgbCmd = { 2, 3, 0 }, rgbF = RgbLe({ pf[0] });
        rgbCmd.insert(rgbCmd.end(), rgbF.begin(), rgbF.end());
        ASSERT_EQ(ErcCmd(rgbCmd, 4, rgb), 0);
        EXPECT_EQ(DwAt(rgb), pf[1]);
        ASSERT_EQ(ErcCmd({ 2, 4, 0 }, 4, rgb), 0);
        EXPECT_EQ(DwAt(rgb), pf[1]);
    }
    std::vector<std::string> rgsz;
    Sim().FCmd("FTDI ft60", &rgsz);
    /* Pins: as enable left them, then as set (TDO released in Test-Logic-Reset). */
    ASSERT_EQ(ErcCmd({ 2, 6, 0 }, 4, rgb), 0);
    EXPECT_EQ(BYTES(rgb, rgb + 4), BYTES({ 1, 0, 1, 0 }));
    ASSERT_EQ(ErcCmd({ 2, 5, 0, 0, 7, 0 }), 0);
    ASSERT_EQ(ErcCmd({ 2, 6, 0 }, 4, rgb), 0);
    EXPECT_EQ(BYTES(rgb, rgb + 4), BYTES({ 0, 1, 1, 0 }));
    /* A TCK pulse by hand with TMS 0 leaves Test-Logic-Reset. */
    ASSERT_EQ(ErcCmd({ 2, 5, 0, 0, 0, 1 }), 0);
    ASSERT_EQ(ErcCmd({ 2, 5, 0, 0, 0, 0 }), 0);
    EXPECT_EQ(SzSimState(), "Run-Test/Idle");
    /* Clocks with TMS 1 go back. */
    BYTES rgbNone;
    TRANS tr;
    ASSERT_EQ(ErcPhase(7, RgbArgs({ 1, 0 }, 100000), rgbNone, nullptr, &tr), 0);
    EXPECT_EQ(tr.cbOut, 100000u);
    EXPECT_EQ(SzSimState(), "Test-Logic-Reset");
}

/* Every single-command engine, at lengths around its chunk limits and the
 * flush thresholds, at 10 MHz and at 1 MHz: TDO and the end state are the
 * TAP model's. */
TEST_F(FtdifwJtagCmd, ShiftsOfRandomLengthsAroundEveryLimitMatchTheTapModel)
{
    std::mt19937 rng(1234);
    const uint32_t rgcbitLimit[] = { 8, 4096 * 8, 8192 * 8, 7 * 20000, 20000, 8 * 60000, 9552, 19104, 1360, 2728 };
    for (uint32_t freq : { 10000000u, 1000000u }) {
        BYTES rgbCmd = { 2, 3, 0 }, rgbF = RgbLe({ freq }), rgbNone;
        rgbCmd.insert(rgbCmd.end(), rgbF.begin(), rgbF.end());
        ASSERT_EQ(ErcCmd(rgbCmd), 0);
        for (uint8_t op : { uint8_t(3), uint8_t(4), uint8_t(5), uint8_t(6), uint8_t(7), uint8_t(8), uint8_t(opPairs) }) {
            std::vector<uint32_t> rgn = { 1, 7, 9, uint32_t(1 + rng() % 100) };
            for (uint32_t cbit : rgcbitLimit)
                if (freq == 10000000u || cbit < 65536)
                    for (int d : { -1, 0, 1 })
                        rgn.push_back(cbit + d);
            for (uint32_t n : rgn) {
                if (op == opPairs && n > 100000)
                    continue;
                Reset();
                /* into Shift-DR: the IDCODE comes first, then what went in */
                std::vector<JOP> rgjop = { JopTms("0100") };
                TAPMODEL tapWalk(idcodeFpga);
                BYTES rgbIgnore;
                ModelRun(tapWalk, rgjop[0], rgbIgnore);
                rgjop.push_back(JopRandom(rng, tapWalk, op, n));
                BYTES rgbWant, rgbGot;
                for (const JOP &jop : rgjop) {
                    TAPMODEL tapBefore = tap;
                    ModelRun(tap, jop, rgbWant);
                    ASSERT_EQ(ErcSingle(jop, tapBefore, rgbGot), 0) << "op " << int(op) << " n " << n;
                }
                ASSERT_EQ(rgbGot.size(), rgbWant.size());
                size_t ibBad = 0;
                while (ibBad < rgbGot.size() && rgbGot[ibBad] == rgbWant[ibBad])
                    ibBad++;
                EXPECT_EQ(ibBad, rgbGot.size()) << "op " << int(op) << " n " << n << " at " << freq << " Hz";
                EXPECT_EQ(SzSimState(), TAPMODEL::SzTst(tap.tst)) << "op " << int(op) << " n " << n;
            }
        }
    }
}

/* A count of 0 (an SVF RUNTEST 0 sends a clock run of 0) is a phase that
 * ends with status 0 and moves nothing; TMS and TDI take their levels. */
TEST_F(FtdifwJtagCmd, ShiftsAndClockRunsOfZeroEndWithStatusZeroAndMoveNothing)
{
    struct ZEROCASE {
        uint8_t cmd;
        std::initializer_list<uint8_t> rgbArg;
        uint8_t bTms, bTdi;         /* GetPins after it */
    } const rgzc[] = {
        { 7, { 1, 1 }, 1, 1 },  { 8, { 0, 1 }, 1, 0 },  { 8, { 1, 0 }, 0, 0 }, { 9, { 1, 1 }, 1, 1 },
        { 10, { 0 }, 1, 0 },    { 10, { 1 }, 1, 0 },    { 11, { 0, 1 }, 1, 1 }, { 11, { 1, 0 }, 1, 0 },
    };
    for (const ZEROCASE &zc : rgzc) {
        Reset();
        uint64_t cclk = SimValue("clocks");
        BYTES rgbNone;
        TRANS tr;
        ASSERT_EQ(ErcPhase(zc.cmd, RgbArgs(zc.rgbArg, 0), rgbNone, nullptr, &tr), 0) << int(zc.cmd);
        EXPECT_EQ(tr.cbOut, 0u);
        EXPECT_EQ(tr.cbIn, 0u);
        EXPECT_EQ(SimValue("clocks"), cclk) << int(zc.cmd);
        EXPECT_EQ(SzSimState(), "Test-Logic-Reset");
        uint8_t rgb[4] = {};
        ASSERT_EQ(ErcCmd({ 2, 6, 0 }, 4, rgb), 0);
        EXPECT_EQ(rgb[0], zc.bTms) << int(zc.cmd);
        EXPECT_EQ(rgb[1], zc.bTdi) << int(zc.cmd);
    }
    BYTES rgbWalk = { 0x02 }, rgbId(4, 0);
    ASSERT_EQ(ErcPhase(11, RgbArgs({ 0, 0 }, 3), rgbWalk, nullptr), 0);
    ASSERT_EQ(ErcPhase(9, RgbArgs({ 0, 0 }, 32), BYTES(), &rgbId), 0);
    EXPECT_EQ(DwAt(rgbId.data()), idcodeFpga);
}

/* A shift step moves at most one chunk sized from the flush threshold T
 * (4096 below 4 MHz, 8192 from 4 MHz), one write to the chip each, so that
 * even at 8 kHz a cancel is seen within one chunk of seconds. */
TEST_F(FtdifwJtagCmd, ShiftStepsAreSizedFromTheFlushThresholdAtEveryTck)
{
    struct STEPCASE {
        uint8_t cmd;
        std::initializer_list<uint8_t> rgbArg;      /* before the u32 count; TMS and TDI 0, capture */
        bool fSnd, fRcv;
        uint32_t rgcbitLimit[2];                    /* at T = 4096 and T = 8192 */
    } const rgsc[] = {
        { 8, { 0, 0 }, true, false, { 32768, 65536 } },  { 8, { 1, 0 }, true, true, { 32768, 65536 } },
        { 9, { 0, 0 }, false, true, { 32768, 65536 } },  { 11, { 0, 0 }, true, false, { 9552, 19104 } },
        { 11, { 1, 0 }, true, true, { 4096, 8192 } },    { 10, { 0 }, true, false, { 1360, 2728 } },
        { 10, { 1 }, true, true, { 1360, 2728 } },
    };
    const uint32_t rgfreq[2] = { 8000, 10000000 };
    for (int ifreq = 0; ifreq < 2; ifreq++) {
        BYTES rgbCmd = { 2, 3, 0 }, rgbF = RgbLe({ rgfreq[ifreq] });
        rgbCmd.insert(rgbCmd.end(), rgbF.begin(), rgbF.end());
        ASSERT_EQ(ErcCmd(rgbCmd, 4), 0);
        for (const STEPCASE &sc : rgsc) {
            Reset();
            uint32_t cbitLimit = sc.rgcbitLimit[ifreq], n = 3 * cbitLimit + 5;
            /* TMS 0 everywhere: the chain idles in Run-Test/Idle */
            BYTES rgbSnd(sc.fSnd ? (sc.cmd == 10 ? (n + 3) / 4 : (n + 7) / 8) : 0, 0), rgbRcv((n + 7) / 8, 0);
            BYTES rgbArg(sc.rgbArg);
            BYTES rgbN = RgbLe({ n });
            rgbArg.insert(rgbArg.end(), rgbN.begin(), rgbN.end());
            uint64_t cwrite = SimValue("writes"), cclk = SimValue("clocks");
            ASSERT_EQ(ErcPhase(sc.cmd, rgbArg, rgbSnd, sc.fRcv ? &rgbRcv : nullptr), 0) << int(sc.cmd);
            EXPECT_EQ(SimValue("clocks") - cclk, n) << int(sc.cmd);
            EXPECT_EQ(SimValue("writes") - cwrite, 4u)
                << "command " << int(sc.cmd) << " capture " << sc.fRcv << " at " << rgfreq[ifreq] << " Hz";
        }
    }
}

TEST_F(FtdifwJtagCmd, RandomBatchProgramsGiveWhatTheSameOperationsGiveOneByOne)
{
    std::mt19937 rng(4321);
    for (uint32_t freq : { 10000000u, 1000000u }) {
        BYTES rgbCmd = { 2, 3, 0 }, rgbF = RgbLe({ freq });
        rgbCmd.insert(rgbCmd.end(), rgbF.begin(), rgbF.end());
        ASSERT_EQ(ErcCmd(rgbCmd), 0);
        uint32_t cbFlush = freq < 4000000 ? 4096 : 8192;
        /* around the batch's step budgets: data shifts, TMS shifts, TMS shifts with capture */
        std::vector<uint32_t> rgcbitBig;
        for (uint32_t cbit : { 8 * cbFlush, 8 * ((cbFlush / 3 * 7) / 8), 8 * ((cbFlush / 4 * 4) / 8), cbFlush })
            for (int d : { -1, 0, 1 })
                rgcbitBig.push_back(cbit + d);
        /* half the random programs under emulation, at both clock rates */
        const int cprog = FEmulatedRun() ? 6 : 12;
        for (int iprog = 0; iprog < cprog; iprog++) {
            Reset();
            std::vector<JOP> rgjop = RgjopRandom(rng, TAPMODEL(idcodeFpga), 5 + rng() % 40, rgcbitBig, false);
            SCOPED_TRACE("program " + std::to_string(iprog) + " at " + std::to_string(freq) + " Hz");
            ExpectBatchAsSingles(rgjop);
        }
    }
}

/* The operations of a batch are gathered into writes of the flush threshold:
 * a program of many short shifts (what a scan-chain library sends) costs the
 * chip's USB link a few large transfers, not one per operation. The reads
 * are gathered the same way; the TDO and the chain agree with the model. */
TEST_F(FtdifwJtagCmd, AProgramOfShortShiftsReachesTheChipInWritesOfTheFlushThreshold)
{
    BYTES rgbCmd = { 2, 3, 0 }, rgbF = RgbLe({ 10000000u });
    rgbCmd.insert(rgbCmd.end(), rgbF.begin(), rgbF.end());
    ASSERT_EQ(ErcCmd(rgbCmd), 0);
    const uint32_t cbFlush = 8192;
    Reset();
    std::mt19937 rng(77);
    std::vector<JOP> rgjop;
    for (int k = 0; k < 3000; k++) {
        JOP jop = JopRandom(rng, tap, k % 10 == 9 ? 6 : 5, 9);
        jop.fTms = false;
        rgjop.push_back(jop);
    }
    BYTES rgbWant, rgbTdo;
    TAPMODEL tapEnd = tap;
    for (const JOP &jop : rgjop)
        ModelRun(tapEnd, jop, rgbWant);
    uint64_t cwrite = SimValue("writes"), cbWritten = SimValue("written");
    ASSERT_EQ(ErcBatch(rgjop, rgbTdo), 0);
    EXPECT_TRUE(rgbTdo == rgbWant);
    EXPECT_EQ(SzSimState(), TAPMODEL::SzTst(tapEnd.tst));
    uint64_t cwriteBatch = SimValue("writes") - cwrite, cbBatch = SimValue("written") - cbWritten;
    EXPECT_GT(cbBatch, 2 * cbFlush);
    EXPECT_LE(cwriteBatch, cbBatch / cbFlush + 2) << cbBatch << " bytes of MPSSE commands";
}

TEST_F(FtdifwJtagCmd, BrokenBatchProgramsEndWithTheirCodeAndLaterReadsStayAligned)
{
    JOP jopRead;
    jopRead.op = 7;
    jopRead.n = 16;
    BYTES rgbOpsRead;
    AppendBatch(JopTms("0100"), rgbOpsRead);
    AppendBatch(jopRead, rgbOpsRead);
    struct BADCASE {
        const char *sz;
        BYTES rgbTail;          /* after the walk into Shift-DR and a 16-bit read */
        uint32_t cbTdoExtra;
        int erc;
    };
    const BADCASE rgcase[] = {
        { "operation 0", { 0 }, 0, 13 },
        { "operation 17", { 17 }, 0, 13 },
        { "operation 9 (batch property bit 0 clear)", { 9, 1, 0, 0, 0 }, 0, 32 },
        { "operation 10 (batch property bit 1 clear)", { 10, 0 }, 0, 32 },
        { "operation 13 (batch property bit 2 clear)", { 13 }, 0, 32 },
        { "operation 16 (batch property bit 3 clear)", { 16, 0 }, 0, 32 },
        { "TDI shift whose data ends early", { 5, 20, 0, 0, 0, 0, 0xAA, 0x55 }, 0, 13 },
        { "TDI capture of 0 bits with an exit bit", { 6, 0, 0, 0, 0, 1 }, 0, 13 },
        { "TDO capture with its count cut", { 7, 8, 0 }, 0, 13 },
        { "more TDO than the receive buffer takes", { 7, 8, 0, 0, 0, 0 }, 0, 13 },
    };
    for (const BADCASE &bc : rgcase) {
        Reset();
        BYTES rgbOps = rgbOpsRead;
        rgbOps.insert(rgbOps.end(), bc.rgbTail.begin(), bc.rgbTail.end());
        bool fTooSmall = bc.rgbTail.size() == 6 && bc.rgbTail[0] == 7;
        uint32_t cbTdo = 2 + (fTooSmall ? 1 : 0);
        BYTES rgbTdo(2, 0);
        TRANS tr;
        EXPECT_EQ(ErcPhase(23, RgbLe({ uint32_t(rgbOps.size()), cbTdo }), rgbOps, &rgbTdo, &tr), bc.erc) << bc.sz;
        /* The chip owes nothing: an IDCODE read from a fresh Capture-DR comes out whole. */
        Reset();
        BYTES rgbWalk = { 0x02 }, rgbId(4, 0);
        ASSERT_EQ(ErcPhase(11, RgbArgs({ 0, 0 }, 3), rgbWalk, nullptr), 0);
        ASSERT_EQ(ErcPhase(9, RgbArgs({ 0, 0 }, 32), BYTES(), &rgbId), 0);
        EXPECT_EQ(DwAt(rgbId.data()), idcodeFpga) << "after " << bc.sz;
    }
    /* Operations that only write are gathered in the buffer: the ones a broken
     * program consumed before its fault still reach the chip, as the final
     * status counts them (a walk into Shift-DR, then 8 bits with TMS 0). */
    for (const BADCASE &bc : rgcase) {
        if (bc.erc != 13 || bc.rgbTail.size() != 1)
            continue;
        Reset();
        JOP jopShift;
        jopShift.op = 5;
        jopShift.n = 8;
        jopShift.rgbData = { 0xA5 };
        BYTES rgbOps;
        AppendBatch(JopTms("0100"), rgbOps);
        AppendBatch(jopShift, rgbOps);
        size_t cbGood = rgbOps.size();
        rgbOps.insert(rgbOps.end(), bc.rgbTail.begin(), bc.rgbTail.end());
        TRANS tr;
        EXPECT_EQ(ErcPhase(23, RgbLe({ uint32_t(rgbOps.size()), 0 }), rgbOps, nullptr, &tr), bc.erc) << bc.sz;
        EXPECT_EQ(tr.cbOut, cbGood + 1) << bc.sz;
        EXPECT_EQ(SzSimState(), TAPMODEL::SzTst(tstDrShift)) << "after " << bc.sz;
    }
    /* One read-pins operation: one stream byte, one TDO byte (TMS 1, TDO released). */
    Reset();
    BYTES rgbOps = { 2 }, rgbTdo(1, 0);
    TRANS tr;
    ASSERT_EQ(ErcPhase(23, RgbLe({ 1, 1 }), rgbOps, &rgbTdo, &tr), 0);
    EXPECT_EQ(tr.cbOut, 1u);
    EXPECT_EQ(tr.cbIn, 1u);
    EXPECT_EQ(rgbTdo[0], 0x0A);
}

TEST_F(FtdifwJtagCmd, ACancelledBatchEndsWithCodeTwoAndTheNextCommandsAreClean)
{
    /* A long clock run behind a pending TDO read; cancelled while it runs. */
    JOP jopRead;
    jopRead.op = 7;
    jopRead.n = 12;
    JOP jopClock;
    jopClock.op = 8;
    jopClock.n = 0x7FFFFFFF;
    std::vector<JOP> rgjop = { JopTms("0100"), jopRead, jopClock };
    BYTES rgbOps;
    for (const JOP &jop : rgjop)
        AppendBatch(jop, rgbOps);
    BYTES rgbTdo(2, 0);
    TRANS tr;
    tr.rgbCmd = { 2, 23, 0 };
    BYTES rgbArgs = RgbLe({ uint32_t(rgbOps.size()), 2 });
    tr.rgbCmd.insert(tr.rgbCmd.end(), rgbArgs.begin(), rgbArgs.end());
    tr.pbSnd = rgbOps.data();
    tr.cbSnd = uint32_t(rgbOps.size());
    tr.pbRcv = rgbTdo.data();
    tr.cbRcv = 2;
    tr.cmdDone = 0x97;
    uint64_t cclkStart = SimValue("clocks");
    ASSERT_TRUE(FStart(hif, tr));
    /* cancelled once the clock run is under way, past the TMS and the read */
    EXPECT_TRUE(FAwait([&] {
        uint64_t cclk = SimValue("clocks");
        return cclk != ~uint64_t(0) && cclk > cclkStart + 4 + 12;
    })) << "the clock run never started";
    EXPECT_TRUE(TvxCancelTrans(hif));
    uint32_t cbOut = 0, cbIn = 0;
    EXPECT_FALSE(TvxGetTransResult(hif, &cbOut, &cbIn, 20000));
    EXPECT_EQ(TvxGetLastError(), 2);
    /* The pending read was collected: the TDO bytes are the IDCODE's low 12 bits. */
    uint8_t rgb[4] = {};
    ASSERT_EQ(ErcCmd({ 2, 6, 0 }, 4, rgb), 0);
    EXPECT_EQ(rgb[0], 0);       /* TMS 0: still clocking in Shift-DR */
    Reset();
    BYTES rgbWalk = { 0x02 }, rgbId(4, 0);
    ASSERT_EQ(ErcPhase(11, RgbArgs({ 0, 0 }, 3), rgbWalk, nullptr), 0);
    ASSERT_EQ(ErcPhase(9, RgbArgs({ 0, 0 }, 32), BYTES(), &rgbId), 0);
    EXPECT_EQ(DwAt(rgbId.data()), idcodeFpga);
}

/* A chip that answers only after the read-back gave up (5 s): the command
 * fails, and its late answer never shows up as data of a later command. */
TEST_F(FtdifwJtagCmd, AnAnswerThatComesAfterTheReadBackGaveUpNeverBecomesData)
{
    /* the pin read and a shift that reads: each times out, its answer comes late */
    struct LATECASE {
        uint8_t cmd;
        BYTES rgbArg;
    } const rglc[] = { { 6, {} }, { 9, RgbArgs({ 0, 0 }, 32) } };
    for (const LATECASE &lc : rglc) {
        Reset();
        ASSERT_TRUE(Sim().FCmd("FTFAULT ft60 mute on"));
        if (lc.cmd == 6) {
            uint8_t rgb[4] = {};
            EXPECT_EQ(ErcCmd({ 2, 6, 0 }, 4, rgb), 26);
        } else {
            BYTES rgbTdo(4, 0);
            EXPECT_NE(ErcPhase(lc.cmd, lc.rgbArg, BYTES(), &rgbTdo), 0);
        }
        ASSERT_TRUE(Sim().FCmd("FTFAULT ft60 mute off"));
        /* IDCODE: Capture-DR, then 32 bits read */
        for (int iround = 0; iround < 2; iround++) {
            Reset();
            BYTES rgbWalk = { 0x02 }, rgbId(4, 0);
            ASSERT_EQ(ErcPhase(11, RgbArgs({ 0, 0 }, 3), rgbWalk, nullptr), 0) << int(lc.cmd);
            ASSERT_EQ(ErcPhase(9, RgbArgs({ 0, 0 }, 32), BYTES(), &rgbId), 0) << int(lc.cmd);
            EXPECT_EQ(DwAt(rgbId.data()), idcodeFpga) << int(lc.cmd) << " round " << iround;
            uint8_t rgb[4] = {};
            ASSERT_EQ(ErcCmd({ 2, 6, 0 }, 4, rgb), 0);
            EXPECT_EQ(rgb[0], 0);       /* TMS as the read held it */
        }
    }
}

/* A second process on the same interface: it sees the port enabled, cannot
 * take its channel, and its disable leaves the first process's port alone. */
KOR_CHILD_ROLE(jtagneighbour)
{
    (void)argc;
    (void)argv;
    AMBREL ambrel;
    int hif = -1;
    if (!ambrel.FLoad() || !ambrel.pfnConnect("210183F60001", &hif))
        return 10;
    int rgsts[4] = {
        ambrel.Sts(hif, { 2, 0, 0 }),                        /* enable: the channel is taken */
        ambrel.Sts(hif, { 2, 6, 0 }),                        /* get pins: no channel here */
        ambrel.Sts(hif, { 2, 1, 0 }),                        /* disable: nothing of ours */
        ambrel.Sts(hif, { 2, 4, 0 }),                        /* the port bit is still set */
    };
    ambrel.pfnDisconnect(&hif);
    printf("child statuses %d %d %d %d\n", rgsts[0], rgsts[1], rgsts[2], rgsts[3]);
    return rgsts[0] == 3 && rgsts[1] == 26 && rgsts[2] == 0 && rgsts[3] == 0 ? 0 : 1;
}

TEST_F(FtdifwJtagCmd, ADisableFromAnotherProcessLeavesThisProcessesPortWorking)
{
    KorChild child;
    ASSERT_TRUE(child.Start("jtagneighbour"));
    int code = -1;
    ASSERT_TRUE(child.Wait(60000, &code));
    EXPECT_EQ(code, 0);
    BYTES rgbWalk = { 0x02 }, rgbId(4, 0);
    ASSERT_EQ(ErcPhase(11, RgbArgs({ 0, 0 }, 3), rgbWalk, nullptr), 0);
    ASSERT_EQ(ErcPhase(9, RgbArgs({ 0, 0 }, 32), BYTES(), &rgbId), 0);
    EXPECT_EQ(DwAt(rgbId.data()), idcodeFpga);
}

} // namespace
