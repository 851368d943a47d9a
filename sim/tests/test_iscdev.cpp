// test_iscdev.cpp - the CPLD and PROM models without the wire: the
// configuration lines that make them, their IEEE 1149.1 behaviour (IR
// capture, IDCODE after reset, BYPASS for what they do not know), cycles
// that are cut short, protection, and random TCK/TMS/TDI traffic they must
// survive.

#include "model/board.h"
#include "model/chain.h"
#include "model/iscreport.h"
#include "model/xc2c.h"
#include "model/xcf.h"
#include "model/xcfp.h"
#include "server/config.h"

#include <gtest/gtest.h>

#include <memory>

using namespace sim;

namespace {

uint64_t usNow = 0;
uint64_t UsTest() { return usNow; }

// Clocks a TMS string (TDI 0).
void Walk(CHAIN &chain, const char *szTms)
{
    for (const char *pch = szTms; *pch; pch++)
        chain.FClock(*pch == '1', false);
}

// Shifts n bits of v into the IR or DR of a one-device chain from Run-Test/Idle; returns what came out.
uint64_t Shift(CHAIN &chain, bool fIr, uint64_t v, unsigned n)
{
    Walk(chain, fIr ? "1100" : "100");
    uint64_t vOut = 0;
    for (unsigned k = 0; k < n; k++) {
        vOut |= uint64_t(chain.FTdo()) << k;
        chain.FClock(k + 1 == n, (v >> k) & 1);
    }
    Walk(chain, "10");
    return vOut;
}

// An XC2C32A on the chain, powered, in Run-Test/Idle and ISC mode with ISC_PROGRAM.
XC2C *PxcProgramming(CHAIN &chain)
{
    auto pxc2cOwn = std::make_unique<XC2C>(*PgeomXc2c("XC2C32A"), 0x06E1C093, UsTest);
    XC2C *pxc2c = pxc2cOwn.get();
    chain.AddDevice(std::move(pxc2cOwn));
    chain.PowerOn();
    Walk(chain, "111110");
    Shift(chain, true, XC2C::irIscEnable, 8);
    Shift(chain, true, XC2C::irIscProgram, 8);
    return pxc2c;
}

// From Run-Test/Idle: row irow of an XC2C32A with every cell 0 into the DR, then Update-DR.
void ShiftRowZeros(CHAIN &chain, unsigned irow)
{
    unsigned gray = irow ^ (irow >> 1);
    std::vector<uint8_t> rgbit(260 + 6, 0);
    for (unsigned i = 0; i < 6; i++)
        rgbit[260 + i] = (gray >> (5 - i)) & 1;
    Walk(chain, "100");
    for (size_t k = 0; k < rgbit.size(); k++)
        chain.FClock(k + 1 == rgbit.size(), rgbit[k]);
    Walk(chain, "1");
}

TEST(IscConfig, LinesMakeTheModels)
{
    std::vector<BOARDCFG> rgcfg;
    std::string szErr;
    ASSERT_TRUE(FParseConfig("board b\n  cpld XC2C32A 0x06E1C093\n  prom XCF01S 0x05044093\n"
                             "  prom XCF32P 0x05059093\n", rgcfg, szErr)) << szErr;
    ASSERT_EQ(rgcfg[0].rgjdevcfg.size(), 3u);
    EXPECT_EQ(rgcfg[0].rgjdevcfg[0].szKind, "cpld");
    EXPECT_EQ(rgcfg[0].rgjdevcfg[2].cbitIr, 16u);
    BOARD bd(rgcfg[0]);
    EXPECT_NE(dynamic_cast<XC2C *>(bd.chain.Pjdev(0)), nullptr);
    EXPECT_NE(dynamic_cast<XCF *>(bd.chain.Pjdev(1)), nullptr);
    EXPECT_NE(dynamic_cast<XCFP *>(bd.chain.Pjdev(2)), nullptr);
    for (const char *sz : {"board b\n  cpld XC9572 0x1\n", "board b\n  prom XCF04S\n", "board b\n  prom XCF99S 1\n",
                           "board b\n  cpld XC2C64A zz\n"}) {
        rgcfg.clear();
        EXPECT_FALSE(FParseConfig(sz, rgcfg, szErr)) << sz;
    }
}

TEST(IscModels, StandardBehaviourAfterReset)
{
    CHAIN chain;
    chain.AddDevice(std::make_unique<XC2C>(*PgeomXc2c("XC2C64A"), 0x06E5E093, UsTest));
    chain.PowerOn();
    Walk(chain, "111110");
    EXPECT_EQ(Shift(chain, false, 0, 32), 0x06E5E093u);          // IDCODE after reset
    EXPECT_EQ(Shift(chain, true, 0xFF, 8) & 3, 1u);              // IR capture ..01
    EXPECT_EQ(Shift(chain, false, 0, 2), 0u);                    // BYPASS: one bit capturing 0
    EXPECT_EQ(Shift(chain, true, 0x5A, 8) & 3, 1u);              // an unknown opcode
    EXPECT_EQ(Shift(chain, false, 0x3, 2), 2u);                  // the captured 0, then the first bit in
    EXPECT_EQ(chain.Pjdev(0)->CbitDr(), 1u);
}

// A row is programmed while the TAP stays in Run-Test/Idle after its update:
// time spent elsewhere (here Pause-IR) does not count, time in Run-Test/Idle
// adds up until the next instruction ends the cycle.
TEST(IscModels, CpldHoldsARowOnlyAfterItsTimeInRunTestIdle)
{
    CHAIN chain;
    XC2C *pxc2c = PxcProgramming(chain);
    struct IDLECASE {
        unsigned irow;
        uint64_t usIdle, usPause;   // after the update: in Run-Test/Idle, then in Pause-IR
        bool fHeld;
    } const rgic[] = {
        { 3, 0, 20000, false }, { 4, 5000, 20000, false }, { 5, 10000, 0, true }, { 6, 6000, 0, false },
    };
    unsigned cshort = 0;
    for (const IDLECASE &ic : rgic) {
        ShiftRowZeros(chain, ic.irow);
        Walk(chain, "0");               // Run-Test/Idle
        usNow += ic.usIdle;
        Walk(chain, "11010");           // Select-DR, Select-IR, Capture-IR, Exit1-IR, Pause-IR
        usNow += ic.usPause;
        Walk(chain, "110");             // Exit2-IR, Update-IR (the cycle ends), Run-Test/Idle
        cshort += ic.fHeld ? 0 : 1;
        EXPECT_EQ(pxc2c->CProgramShort(), cshort) << "row " << ic.irow;
        EXPECT_EQ(pxc2c->Row(ic.irow), BITS(260, ic.fHeld ? 0 : 1)) << "row " << ic.irow;
        Shift(chain, true, XC2C::irIscProgram, 8);
    }
}

TEST(IscModels, CpldEraseCutShortLeavesTheArray)
{
    CHAIN chain;
    // program row 3 with zeros: 10 ms in Run-Test/Idle
    XC2C *pxc2c = PxcProgramming(chain);
    ShiftRowZeros(chain, 3);
    Walk(chain, "0");
    usNow += 10000;
    EXPECT_EQ(pxc2c->Row(3), BITS(260, 0));
    // an erase given 50 ms, then the next instruction: nothing erased
    Shift(chain, true, XC2C::irIscErase, 8);
    usNow += 50000;
    Shift(chain, true, XC2C::irIscInit, 8);
    EXPECT_EQ(pxc2c->CEraseShort(), 1u);
    EXPECT_EQ(pxc2c->Row(3), BITS(260, 0));
    // clocks count too: 100000 TCK in Run-Test/Idle erase it
    Shift(chain, true, XC2C::irIscErase, 8);
    for (int i = 0; i < 100000; i++)
        chain.FClock(false, false);
    Shift(chain, true, XC2C::irIscDisable, 8);
    EXPECT_EQ(pxc2c->CErases(), 1u);
    EXPECT_EQ(pxc2c->Row(3), BITS(260, 1));
}

// Shifts a CPLD row (cells, then the address of row irow, most significant bit first) from Run-Test/Idle
// through Update-DR; returns the cells that came out.
BITS ShiftRow(CHAIN &chain, const XC2CGEOM &geom, const BITS &rgbitCells, unsigned irow)
{
    unsigned gray = irow ^ (irow >> 1);
    BITS rgbit = rgbitCells;
    for (unsigned i = 0; i < geom.cbitAddr; i++)
        rgbit.push_back((gray >> (geom.cbitAddr - 1 - i)) & 1);
    BITS rgbitOut;
    Walk(chain, "100");
    for (size_t k = 0; k < rgbit.size(); k++) {
        rgbitOut.push_back(chain.FTdo() ? 1 : 0);
        chain.FClock(k + 1 == rgbit.size(), rgbit[k]);
    }
    Walk(chain, "10");
    rgbitOut.resize(geom.cbitRow);
    return rgbitOut;
}

TEST(IscModels, CpldTakesEveryEnableOfItsIscSet)
{
    // opcode, DONE kept while in ISC mode (on the fly)
    struct { uint64_t ir; bool fDoneKept; } rgcase[] = {
        {XC2C::irIscEnableOtf, true}, {XC2C::irIscEnable, false}, {XC2C::irIscEnableX, false},
    };
    for (auto &c : rgcase) {
        CHAIN chain;
        auto pxc2cOwn = std::make_unique<XC2C>(*PgeomXc2c("XC2C64A"), 0x06E5E093, UsTest);
        XC2C *pxc2c = pxc2cOwn.get();
        chain.AddDevice(std::move(pxc2cOwn));
        chain.PowerOn();
        const XC2CGEOM &geom = pxc2c->Geom();
        Walk(chain, "111110");
        // a configured device: its done cell programmed
        Shift(chain, true, XC2C::irIscEnable, 8);
        Shift(chain, true, XC2C::irIscProgram, 8);
        BITS rgbitDoneRow(geom.cbitRow, 1);
        rgbitDoneRow[geom.ibitDone] = 0;
        ShiftRow(chain, geom, rgbitDoneRow, geom.crow - 2);
        usNow += 10000;
        Shift(chain, true, XC2C::irIscDisable, 8);
        ASSERT_TRUE(pxc2c->FDone());

        EXPECT_EQ(Shift(chain, true, c.ir, 8) & 0x0C, 0x04u) << c.ir;     // capture: DONE, not yet ISC
        EXPECT_EQ(Shift(chain, true, XC2C::irIscRead, 8) & 0x0C, c.fDoneKept ? 0x0Cu : 0x08u) << c.ir;
        EXPECT_TRUE(pxc2c->FIsc()) << c.ir;
        // ISC_READ works in this mode: the done row reads back
        ShiftRow(chain, geom, BITS(geom.cbitRow, 0), geom.crow - 2);
        EXPECT_EQ(ShiftRow(chain, geom, BITS(geom.cbitRow, 0), 0), rgbitDoneRow) << c.ir;
        Shift(chain, true, XC2C::irIscDisable, 8);
        EXPECT_FALSE(pxc2c->FIsc()) << c.ir;
        EXPECT_TRUE(pxc2c->FDone()) << c.ir;
    }
}

TEST(IscModels, CpldCaptureAndUpdateWithoutAShiftChangeNothing)
{
    CHAIN chain;
    auto pxc2cOwn = std::make_unique<XC2C>(*PgeomXc2c("XC2C32A"), 0x06E1C093, UsTest);
    XC2C *pxc2c = pxc2cOwn.get();
    chain.AddDevice(std::move(pxc2cOwn));
    chain.PowerOn();
    const XC2CGEOM &geom = pxc2c->Geom();
    Walk(chain, "111110");
    Shift(chain, true, XC2C::irIscEnable, 8);
    Shift(chain, true, XC2C::irIscProgram, 8);
    BITS rgbitRow5(geom.cbitRow, 1);
    for (unsigned k = 0; k < geom.cbitRow; k += 3)
        rgbitRow5[k] = 0;
    ShiftRow(chain, geom, rgbitRow5, 5);
    usNow += 10000;
    // ISC_PROGRAM: Capture-DR, Exit1-DR, Update-DR and 10 ms: no row programmed
    Walk(chain, "10110");
    usNow += 10000;
    Shift(chain, true, XC2C::irIscRead, 8);
    for (unsigned irow = 0; irow < geom.crow; irow++)
        ASSERT_EQ(pxc2c->Row(irow), irow == 5 ? rgbitRow5 : BITS(geom.cbitRow, 1)) << "row " << irow;
    EXPECT_EQ(pxc2c->CRowsProgrammed(), 1u);
    // ISC_READ: the address of row 5 latched; a pass without a shift keeps it
    ShiftRow(chain, geom, BITS(geom.cbitRow, 0), 5);
    Walk(chain, "10110");
    EXPECT_EQ(ShiftRow(chain, geom, BITS(geom.cbitRow, 0), 5), rgbitRow5);
}

TEST(IscModels, PromOutsideIspIgnoresProgrammingAndRandomTrafficIsSurvived)
{
    CHAIN chain;
    chain.AddDevice(std::make_unique<XCF>(*PgeomXcf("XCF02S"), 0x05045093, UsTest));
    chain.AddDevice(std::make_unique<XC2C>(*PgeomXc2c("XC2C256"), 0x06D4E093, UsTest));
    chain.AddDevice(std::make_unique<XCFP>("XCF08P", 0x05057093, UsTest));
    chain.PowerOn();
    XCF *pxcf = dynamic_cast<XCF *>(chain.Pjdev(0));
    uint32_t x = 12345;
    for (int i = 0; i < 400000; i++) {
        x = x * 1103515245u + 12345u;
        chain.FClock((x >> 16) % 3 == 0, (x >> 20) & 1);
        if (i % 1000 == 0)
            usNow += 700;
    }
    // whatever it did, the PROM answers its IDCODE after a reset
    Walk(chain, "11111010");
    uint64_t v = 0;
    for (int k = 0; k < 32; k++) {
        chain.FClock(false, false);
        v |= uint64_t(chain.FTdo()) << k;
    }
    EXPECT_EQ(uint32_t(v), 0x05045093u);
    EXPECT_EQ(pxcf->Array().size(), 256u * 1024);
}

} // namespace
