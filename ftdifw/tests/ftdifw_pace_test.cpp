/*
 * ftdifw_pace_test.cpp - the JTAG port of the 0x60 firmware library on an
 * FT232H that keeps the real chip's pace (its clocks go out at the set TCK,
 * its answers come when their clocks have run), its pins on a CoolRunner-II.
 * A phase that only writes ends when its clocks are out: the CPLD programmed
 * row by row at a low TCK, with the programming time slept after each row's
 * phases as a host does, holds exactly the rows of the vendor's SVF. An
 * abort that comes while the chip still clocks such a phase out takes the
 * closing pin read's answer before the phase ends.
 */
#include "ambrelload.h"
#include "await.h"
#include "fwinstall.h"
#include "fwtrans.h"
#include "jtagfix.h"
#include "korsimenv.h"
#include "tvxutil.h"
#include "vendordata.h"
#include "voziri.h"

#include <gtest/gtest.h>

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

KORSIM_ENVIRONMENT(KORSIM_CONFIG, "ftdipace", true);

namespace {

const unsigned cbitRow = 274, cbitAddr = 7, crow = 98;
const uint32_t idcodeCpld = 0x06E5E093;

/* The row data of the vendor's SVF: every SDR after ISC_PROGRAM (0xEA) up to
 * the next instruction, as bits (the first shifted first). */
std::vector<std::vector<uint8_t>> RgrowSvf(const std::string &szPath)
{
    /* the statements, comment lines left out */
    std::ifstream ifs(szPath);
    std::string szLine, sz;
    while (std::getline(ifs, szLine)) {
        size_t ich = szLine.find_first_not_of(" \t");
        if (ich != std::string::npos && szLine.compare(ich, 2, "//") != 0 && szLine[ich] != '!')
            sz += szLine + " ";
    }
    std::vector<std::vector<uint8_t>> rgrow;
    bool fProgram = false;
    std::stringstream ss(sz);
    std::string szStmt;
    while (std::getline(ss, szStmt, ';')) {
        szStmt.erase(0, szStmt.find_first_not_of(" \t\r"));
        if (szStmt.compare(0, 4, "SIR ") == 0)
            fProgram = szStmt.find("TDI (ea)") != std::string::npos;
        else if (fProgram && szStmt.compare(0, 4, "SDR ") == 0) {
            size_t ichTdi = szStmt.find("TDI (");
            size_t ichClose = szStmt.find(')', ichTdi);
            std::string szHex;
            for (char ch : szStmt.substr(ichTdi + 5, ichClose - ichTdi - 5))
                if (isxdigit((unsigned char)ch))
                    szHex += ch;
            std::vector<uint8_t> rgbit;
            for (size_t inib = szHex.size(); inib-- > 0;) {
                unsigned nib = unsigned(strtoul(std::string(1, szHex[inib]).c_str(), nullptr, 16));
                for (int k = 0; k < 4; k++)
                    rgbit.push_back((nib >> k) & 1);
            }
            rgbit.resize(cbitRow + cbitAddr);
            rgrow.push_back(rgbit);
        }
    }
    return rgrow;
}

/* Bits packed LSB first. */
BYTES RgbPack(const std::vector<uint8_t> &rgbit, size_t ibit, size_t cbit)
{
    BYTES rgb((cbit + 7) / 8, 0);
    for (size_t k = 0; k < cbit; k++)
        rgb[k / 8] = uint8_t(rgb[k / 8] | (rgbit[ibit + k] << (k % 8)));
    return rgb;
}

std::string SzValue(const std::vector<std::string> &rgsz, const std::string &szKey)
{
    for (const std::string &sz : rgsz)
        if (sz.compare(0, szKey.size() + 1, szKey + " ") == 0)
            return sz.substr(szKey.size() + 1);
    return "";
}

class FtdifwPace : public JTAGFIX {
protected:
    FtdifwPace()
    {
        szSerial = "210183F60C01";
        szBoard = "ftcpld";
    }
    static void SetUpTestSuite()
    {
        std::string szName = std::string(szFw60Stem) + SzFwWordSize() + ".dll";
        ASSERT_TRUE(FInstallFw(szName, szName));
    }
    /* TMS bits (LSB first) with TDI low. */
    int ErcTms(uint8_t bTms, uint32_t cbit) { return ErcPhase(11, RgbArgs({ 0, 0 }, cbit), { bTms }, nullptr); }
    /* From Run-Test/Idle: the bits into the IR (fIr) or the DR, back to Run-Test/Idle. Every
     * phase only writes; the last one ends when its clocks are out. */
    void Scan(bool fIr, const std::vector<uint8_t> &rgbit)
    {
        uint32_t cbit = uint32_t(rgbit.size());
        ASSERT_EQ(ErcTms(fIr ? 0x03 : 0x01, fIr ? 4 : 3), 0);
        ASSERT_EQ(ErcPhase(8, RgbArgs({ 0, 0 }, cbit - 1), RgbPack(rgbit, 0, cbit - 1), nullptr), 0);
        ASSERT_EQ(ErcPhase(8, RgbArgs({ 0, 1 }, 1), RgbPack(rgbit, cbit - 1, 1), nullptr), 0);
        ASSERT_EQ(ErcTms(0x01, 2), 0);
    }
    void Ir(uint8_t op)
    {
        std::vector<uint8_t> rgbit;
        for (int k = 0; k < 8; k++)
            rgbit.push_back((op >> k) & 1);
        Scan(true, rgbit);
    }
    static void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    void SetTck(uint32_t freq)
    {
        uint8_t rgbRet[4] = {};
        BYTES rgbCmd = { 2, 3, 0 }, rgbF = RgbLe({ freq });
        rgbCmd.insert(rgbCmd.end(), rgbF.begin(), rgbF.end());
        ASSERT_EQ(ErcCmd(rgbCmd, 4, rgbRet), 0);
        ASSERT_EQ(DwAt(rgbRet), freq);
        ASSERT_EQ(SimValue("paced"), 1u);
        ASSERT_EQ(SimValue("tck"), freq);
    }
};

/* A shift that only writes ends with a pin read whose answer comes when its
 * clocks are out. The host aborts it once its bytes are with the chip, which
 * then still clocks the last of them (the FT232H's 1 KB receive buffer: 1 s at
 * 8 kHz): the phase ends with code 2 and the bits sent only once that answer
 * is in, and the next read of the port gets its own bytes, not that answer
 * ahead of them. */
TEST_F(FtdifwPace, AnAbortWhileTheClosingPinReadIsOnItsWayTakesItsAnswer)
{
    ASSERT_NO_FATAL_FAILURE(SetTck(8000));
    AMBREL ambrel;
    ASSERT_TRUE(ambrel.FLoad());
    int hifLib = -1;
    ASSERT_TRUE(ambrel.pfnConnect(szSerial, &hifLib));

    /* One chunk (8 x 4096 bits at a threshold of 4096), TMS 0: Run-Test/Idle. Tried
     * again when this thread was held so long that the chip had clocked
     * everything out before the abort went out. */
    const uint32_t cbit = 32768;
    BYTES rgbSnd = RgbPattern(cbit / 8, 7);
    uint8_t rgbSts[64] = {}, cbSts = 0;
    uint64_t usClocking = 0, cclkRun = 0;
    std::chrono::microseconds usToEnd(0);
    for (int itry = 0; itry < 3 && usClocking == 0; itry++) {
        uint64_t cclkStart = SimValue("clocks");
        BYTES rgbCmd = { 2, 8, 0, 0, 0 }, rgbN = RgbLe({ cbit });
        rgbCmd.insert(rgbCmd.end(), rgbN.begin(), rgbN.end());
        ASSERT_TRUE(ambrel.FSend(hifLib, rgbCmd));
        ASSERT_TRUE(ambrel.pfnReadCmdSts(hifLib, rgbSts, sizeof(rgbSts), &cbSts, 10000));
        ASSERT_EQ(cbSts, 2);
        ASSERT_EQ(rgbSts[1], 0);
        ASSERT_TRUE(ambrel.pfnInitReadWrite(hifLib, nullptr, rgbSnd.data(), 0, uint32_t(rgbSnd.size())));
        /* every byte handed to the chip */
        uint32_t cbRcvd = 0, cbSent = 0;
        ASSERT_TRUE(FAwait([&] { return ambrel.pfnGetTransSts(hifLib, &cbRcvd, &cbSent) != 0; }));
        ASSERT_EQ(cbSent, rgbSnd.size());
        auto tAbort = std::chrono::steady_clock::now();
        ASSERT_TRUE(ambrel.FSend(hifLib, { 0, 2, 0 }));
        /* how long the chip still clocks, asked after the abort went out */
        usClocking = SimValue("clockingus");
        ASSERT_NE(usClocking, ~uint64_t(0));
        ASSERT_TRUE(ambrel.FSend(hifLib, { 2, 0x88, 0 }));
        ASSERT_TRUE(ambrel.pfnReadCmdSts(hifLib, rgbSts, sizeof(rgbSts), &cbSts, 60000))
            << "no final status " << ambrel.pfnGetLastErc();
        usToEnd = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - tAbort);
        cclkRun = SimValue("clocks") - cclkStart;
    }
    EXPECT_GT(usClocking, 0u) << "the chip had clocked everything out before the abort, three times";
    /* code 2, every bit sent; the phase ended once the chip had clocked them out (the
     * pin read's answer in), well within the limit */
    EXPECT_EQ(BYTES(rgbSts, rgbSts + cbSts), (BYTES{ 5, 0x82, 0, 0x80, 0, 0 }));
    EXPECT_GE(uint64_t(usToEnd.count()), usClocking);
    EXPECT_LT(usToEnd.count(), 30000000);
    EXPECT_EQ(cclkRun, cbit);
    EXPECT_EQ(SzSimState(), "Run-Test/Idle");
    ASSERT_TRUE(ambrel.pfnDisconnect(&hifLib));

    /* The next phases read what the chain gives: the CPLD's IDCODE, then TMS as the read held it. */
    ASSERT_EQ(ErcTms(0x01, 2), 0);
    BYTES rgbId(4, 0);
    ASSERT_EQ(ErcPhase(9, RgbArgs({ 0, 0 }, 32), BYTES(), &rgbId), 0);
    EXPECT_EQ(DwAt(rgbId.data()), idcodeCpld);
    uint8_t rgbPins[4] = {};
    ASSERT_EQ(ErcCmd({ 2, 6, 0 }, 4, rgbPins), 0);
    EXPECT_EQ(rgbPins[0], 0);
    EXPECT_EQ(SzSimState(), "Shift-DR");
}

/* A clock run longer than a read-back waits for a silent chip (7.5 s at 8 kHz,
 * two chunks): the chip takes each chunk's bytes as fast as it clocks them
 * out, so the run ends with code 0 when its last clock is out, and the port
 * answers at once after it. */
TEST_F(FtdifwPace, AWritePhaseLongerThanTheReadBackLimitEndsWhenItsClocksAreOut)
{
    ASSERT_NO_FATAL_FAILURE(SetTck(8000));
    const uint32_t cclk = 60000;
    uint64_t cclkStart = SimValue("clocks");
    TRANS tr;
    ASSERT_EQ(ErcPhase(7, RgbArgs({ 0, 0 }, cclk), BYTES(), nullptr, &tr), 0);
    EXPECT_EQ(tr.cbOut, cclk);
    EXPECT_EQ(SimValue("clocks") - cclkStart, cclk);
    EXPECT_EQ(SimValue("clockingus"), 0u) << "the phase ended before its clocks were out";
    uint8_t rgbPins[4] = {};
    ASSERT_EQ(ErcCmd({ 2, 6, 0 }, 4, rgbPins), 0);
    EXPECT_EQ(rgbPins[0], 0);
    EXPECT_EQ(SzSimState(), "Run-Test/Idle");
}

TEST_F(FtdifwPace, RowsProgrammedAtALowTckAreTheRowsOfTheVendorsSvf)
{
    ASSERT_TRUE(vendordata::FHere()) << "the vendor's files are missing (KOR_VENDOR_DIR or shared/testdata/vendor)";
    std::vector<std::vector<uint8_t>> rgrow = RgrowSvf(vendordata::SzFile("hackrf-xc2c64a/default.svf"));
    ASSERT_GE(rgrow.size(), size_t(crow));
    /* 8 kHz: a row's scan is some 36 ms on the wire, longer than the 10 ms slept after it */
    ASSERT_NO_FATAL_FAILURE(SetTck(8000));

    /* Test-Logic-Reset, Run-Test/Idle; ISC mode, the array erased */
    ASSERT_EQ(ErcTms(0x1F, 6), 0);
    Ir(0xE8);
    Sleep(1);
    Ir(0xED);
    Sleep(110);
    Ir(0xEA);
    for (const std::vector<uint8_t> &rgbit : rgrow) {
        Scan(false, rgbit);
        Sleep(10);
    }
    Ir(0xC0);
    Sleep(1);
    ASSERT_EQ(ErcTms(0x1F, 5), 0);

    std::vector<std::string> rgsz;
    ASSERT_TRUE(Sim().FCmd("CPLD ftcpld", &rgsz));
    EXPECT_EQ(SzValue(rgsz, "erases"), "1");
    EXPECT_EQ(SzValue(rgsz, "programshort"), "0") << "rows whose programming was cut short";
    EXPECT_EQ(SzValue(rgsz, "rows"), std::to_string(rgrow.size()));
    /* Each row as the SVF leaves it: programming only clears cells, a row the
     * SVF programs twice (the done row) keeps the cells of both. */
    std::vector<std::string> rgszWant(crow, std::string(cbitRow, '1'));
    for (const std::vector<uint8_t> &rgbit : rgrow) {
        /* the row the address names: Gray code, most significant bit first */
        unsigned gray = 0;
        for (unsigned k = 0; k < cbitAddr; k++)
            gray = (gray << 1) | rgbit[cbitRow + k];
        unsigned irow = 0;
        for (; gray != 0; gray >>= 1)
            irow ^= gray;
        ASSERT_LT(irow, crow);
        for (unsigned k = 0; k < cbitRow; k++)
            if (rgbit[k] == 0)
                rgszWant[irow][k] = '0';
    }
    for (unsigned irow = 0; irow < crow; irow++)
        EXPECT_EQ(Sim().SzLine("CPLDROW ftcpld " + std::to_string(irow)), rgszWant[irow]) << "row " << irow;
}

} // namespace
