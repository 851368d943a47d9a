// Brisel's device algorithms and SVF player on korsim's device models:
// SVF files made by the vendor's tools play with every TDO check passing and
// leave the CPLD programmed and DONE; what the devices end up with when a
// step is left out.
#include <gtest/gtest.h>

#include <stdio.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "bitgen.h"
#include "chainops.h"
#include "cr2gen.h"
#include "mcsgen.h"
#include "model/board.h"
#include "model/xcf.h"
#include "model/xcfp.h"
#include "model/xfpga.h"
#include "model/chain.h"
#include "model/idcodedev.h"
#include "model/xc2c.h"
#include "schain.h"
#include "simport.h"
#include "tmpdir.h"
#include "required.h"
#include "vendordata.h"

namespace {

thread_local std::vector<std::pair<int32_t, int32_t>> *prgrepCur;
uint8_t BRISELCALL Record(int32_t stc, int32_t lValue)
{
    prgrepCur->push_back({stc, lValue});
    return 1;
}

std::string StrRead(const std::string &strPath)
{
    std::ifstream is(strPath, std::ios::binary);
    std::stringstream ss;
    ss << is.rdbuf();
    return ss.str();
}

/* A simulated chain (model devices, the first nearest TDO) and a Brisel chain over it. */
struct SIMFIX {
    SIMFIX() : port(&chain), dir("simdev")
    {
        schain.FInit();
        schain.pjtport = &port;
        schain.pfnSleepMs = SleepVirtual;
        snprintf(schain.szDataDir, sizeof(schain.szDataDir), "%s", BRISEL_DATA_DIR);
        prgrepCur = &rgrep;
    }
    void AddPlain(const char *szName, uint32_t idcode, unsigned cbitIr)
    {
        chain.AddDevice(std::make_unique<sim::IDCODEDEV>(szName, idcode, cbitIr, 1));
    }
    sim::XCF *AddXcf(const char *szName, uint32_t idcode)
    {
        auto pxcf = std::make_unique<sim::XCF>(*sim::PgeomXcf(szName), idcode, UsVirtual);
        sim::XCF *p = pxcf.get();
        chain.AddDevice(std::move(pxcf));
        return p;
    }
    bool FRun(bool (*pfn)(SCHAIN *, STREP &), int iscdvc)
    {
        schain.iscdvcSel = iscdvc;
        STREP rep(Record);
        return pfn(&schain, rep);
    }
    sim::XC2C *AddXc2c(const char *szName, uint32_t idcode)
    {
        auto pxc2c = std::make_unique<sim::XC2C>(*sim::PgeomXc2c(szName), idcode, UsVirtual);
        sim::XC2C *p = pxc2c.get();
        chain.AddDevice(std::move(pxc2c));
        return p;
    }
    /* Brisel's record of device i (index 0 nearest TDI), as identification makes it. */
    void Identify()
    {
        STREP rep(Record);
        ASSERT_TRUE(FIdentifyChain(&schain, rep));
        rgrep.clear();
    }
    bool FProgram(int iscdvc, const std::string &strPath)
    {
        snprintf(schain.rgpscdvc[iscdvc]->szPath, cchScPath, "%s", strPath.c_str());
        schain.iscdvcSel = iscdvc;
        STREP rep(Record);
        return FProgramDvc(&schain, rep);
    }
    int Count(int32_t stc)
    {
        int c = 0;
        for (auto &r : rgrep)
            c += r.first == stc;
        return c;
    }
    int32_t ValueOf(int32_t stc)
    {
        for (auto &r : rgrep)
            if (r.first == stc)
                return r.second;
        return -1;
    }
    sim::CHAIN chain;
    SIMPORT port;
    SCHAIN schain;
    TMPDIR dir;
    std::vector<std::pair<int32_t, int32_t>> rgrep;
};

/* The rows an SVF programs (ISC_PROGRAM scans of cbitRow + cbitAddr bits), by row number. */
std::vector<std::vector<uint8_t>> RowsProgrammed(const std::string &strSvf, const sim::XC2CGEOM &geom)
{
    std::vector<std::vector<uint8_t>> rgrow(geom.crow);
    std::regex re("SDR " + std::to_string(geom.cbitRow + geom.cbitAddr) + " TDI \\(([0-9a-f\\s]+)\\)");
    std::string strText = std::regex_replace(strSvf, std::regex("\r"), "");
    for (auto it = std::sregex_iterator(strText.begin(), strText.end(), re); it != std::sregex_iterator(); ++it) {
        std::string strHex = std::regex_replace((*it)[1].str(), std::regex("\\s"), "");
        std::vector<uint8_t> rgbit;
        for (size_t ich = strHex.size(); ich-- > 0;) {
            int nib = std::stoi(strHex.substr(ich, 1), nullptr, 16);
            for (int k = 0; k < 4; k++)
                rgbit.push_back((nib >> k) & 1);
        }
        rgbit.resize(geom.cbitRow + geom.cbitAddr);
        unsigned gray = 0;
        for (unsigned k = 0; k < geom.cbitAddr; k++)
            gray = gray << 1 | rgbit[geom.cbitRow + k];
        unsigned irow = 0;
        for (; gray; gray >>= 1)
            irow ^= gray;
        rgbit.resize(geom.cbitRow);
        if (rgrow[irow].empty())
            rgrow[irow] = rgbit;
        else
            for (unsigned k = 0; k < geom.cbitRow; k++)
                rgrow[irow][k] &= rgbit[k];   // programming again only clears cells
    }
    return rgrow;
}

struct VENDORSVF {
    const char *szFile;
    const char *szPart;
    uint32_t idcode;
    const char *szJed;      /* the vendor's .jed of the same design, when there is one */
};

class VendorSvf : public ::testing::TestWithParam<VENDORSVF> {};

TEST_P(VendorSvf, PlaysWithEveryTdoCheckAndLeavesTheCpldProgrammed)
{
    if (!vendordata::FHere())
        KOR_MISSING() << "vendor test files absent (../shared/testdata/vendor)";
    const VENDORSVF &vs = GetParam();
    SIMFIX fix;
    sim::XC2C *pxc2c = fix.AddXc2c(vs.szPart, vs.idcode);
    // start from another design, so that the erase has something to do
    pxc2c->PowerOn();
    fix.Identify();
    ASSERT_EQ(fix.schain.cscdvc, 1);
    EXPECT_TRUE(fix.FProgram(0, vendordata::SzFile(vs.szFile)));
    EXPECT_EQ(fix.Count(ercVerifyFailed), 0);
    EXPECT_EQ(fix.rgrep.back().first, stcDone);
    EXPECT_TRUE(pxc2c->FDone());
    EXPECT_FALSE(pxc2c->FIsc());
    EXPECT_EQ(pxc2c->CEraseShort(), 0u);
    EXPECT_EQ(pxc2c->CProgramShort(), 0u);
    EXPECT_GE(pxc2c->CErases(), 1u);
    auto rgrow = RowsProgrammed(StrRead(vendordata::SzFile(vs.szFile)), pxc2c->Geom());
    for (unsigned irow = 0; irow < pxc2c->Geom().crow; irow++) {
        ASSERT_FALSE(rgrow[irow].empty()) << irow;
        EXPECT_EQ(pxc2c->Row(irow), rgrow[irow]) << "row " << irow;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, VendorSvf, ::testing::Values(
    VENDORSVF{"hackrf-xc2c64a/default.svf", "XC2C64A", 0x06E5E093, "hackrf-xc2c64a/top.jed"},
    VENDORSVF{"bus_blaster-xc2c32a/BBv2-JTAGkey-v1.4-verilog.svf", "XC2C32A", 0x06E1C093, nullptr},
    VENDORSVF{"libxsvf-xc2c256/prep_hardware.svf", "XC2C256", 0x06D4C093, nullptr}));

/* A part the vendor's own SVF programmed passes the product's verify of the
 * same design (its .jed, or for the parts without one the design the SVF's
 * rows hold, as a .jed through our map); and the product programming that
 * .jed leaves exactly the rows the vendor's SVF leaves, the done row's
 * transfer and done cells included. */
TEST_P(VendorSvf, TheProductVerifiesAndProgramsWhatTheVendorsSvfDoes)
{
    if (!vendordata::FHere())
        KOR_MISSING() << "vendor test files absent (../shared/testdata/vendor)";
    const VENDORSVF &vs = GetParam();
    SIMFIX fix;
    sim::XC2C *pxc2c = fix.AddXc2c(vs.szPart, vs.idcode);
    fix.Identify();
    const CR2PART &part = *PpartCr2(vs.szPart);
    CR2LAYOUT lay = LayoutCr2(part, BRISEL_DATA_DIR);
    ASSERT_FALSE(lay.FEmpty());
    auto rgrowSvf = RowsProgrammed(StrRead(vendordata::SzFile(vs.szFile)), pxc2c->Geom());
    std::string strJed = vendordata::SzFile(vs.szJed != nullptr ? vs.szJed : "");
    if (vs.szJed == nullptr) {
        fix.dir.Write("design.jed", StrJedec(vs.szPart, RgfuseOfRows(part, lay, rgrowSvf), true));
        strJed = fix.dir.StrFile("design.jed");
    }

    ASSERT_TRUE(fix.FProgram(0, vendordata::SzFile(vs.szFile)));
    ASSERT_TRUE(pxc2c->FDone());
    fix.rgrep.clear();
    snprintf(fix.schain.rgpscdvc[0]->szPath, cchScPath, "%s", strJed.c_str());
    EXPECT_TRUE(fix.FRun(FVerifyDvc, 0)) << "the product's verify of a part the vendor's SVF programmed";
    EXPECT_EQ(fix.Count(ercVerifyFailed), 0);
    EXPECT_EQ(fix.rgrep.back().first, stcDone);

    ASSERT_TRUE(fix.FRun(FEraseDvc, 0));
    ASSERT_FALSE(pxc2c->FDone());
    fix.rgrep.clear();
    ASSERT_TRUE(fix.FProgram(0, strJed));
    EXPECT_TRUE(pxc2c->FDone());
    EXPECT_EQ(pxc2c->CEraseShort() + pxc2c->CProgramShort() + pxc2c->CProgramUnerased(), 0u);
    for (unsigned irow = 0; irow < part.crow; irow++)
        ASSERT_EQ(pxc2c->Row(irow), rgrowSvf[irow]) << "row " << irow;
    EXPECT_TRUE(fix.FRun(FVerifyDvc, 0));
}

TEST(VendorSvfBroken, WithoutItsEraseTheVerifyFailsAtItsLine)
{
    if (!vendordata::FHere())
        KOR_MISSING() << "vendor test files absent (../shared/testdata/vendor)";
    std::string strSvf = StrRead(vendordata::SzFile("hackrf-xc2c64a/default.svf"));
    SIMFIX fix;
    sim::XC2C *pxc2c = fix.AddXc2c("XC2C64A", 0x06E5E093);
    fix.Identify();
    // another design left row 1 programmed all through
    fix.dir.Write("row1.svf", "SIR 8 TDI (e8);\nSIR 8 TDI (ed);\nRUNTEST 100000 TCK;\nSIR 8 TDI (ea);\n"
                              "SDR 281 TDI (1" + std::string(70, '0') + ");\nRUNTEST 10000 TCK;\n"
                              "SIR 8 TDI (c0);\nRUNTEST 100 TCK;\n");
    ASSERT_TRUE(fix.FProgram(0, fix.dir.StrFile("row1.svf")));
    EXPECT_EQ(pxc2c->Row(1), std::vector<uint8_t>(274, 0));
    std::string strNoErase = std::regex_replace(strSvf, std::regex("SIR 8 TDI \\(ed\\)"), "SIR 8 TDI (ff)");
    fix.dir.Write("noerase.svf", strNoErase);
    fix.rgrep.clear();
    EXPECT_FALSE(fix.FProgram(0, fix.dir.StrFile("noerase.svf")));
    EXPECT_EQ(fix.Count(ercVerifyFailed), 1);
    int line = fix.ValueOf(ercVerifyFailed);
    std::vector<std::string> rgstrLine;
    std::stringstream ss(strSvf);
    for (std::string str; std::getline(ss, str);)
        rgstrLine.push_back(str);
    ASSERT_GT(line, 0);
    ASSERT_LE(line, (int)rgstrLine.size());
    EXPECT_EQ(rgstrLine[line - 1].substr(0, 8), "SDR 274 ") << rgstrLine[line - 1];
    EXPECT_EQ(fix.rgrep.back().first, stcFailed);
    // the whole file, erase included, programs it
    fix.rgrep.clear();
    EXPECT_TRUE(fix.FProgram(0, vendordata::SzFile("hackrf-xc2c64a/default.svf")));
    EXPECT_TRUE(pxc2c->FDone());
}

/* CPLD with one device on either side: positions 0, 1 and 2 of a three-device chain. */
class CpldAtPosition : public ::testing::TestWithParam<int> {};

TEST_P(CpldAtPosition, GeneratedJedecProgramsVerifiesAndStartsTheDevice)
{
    int icpld = GetParam();   /* Brisel's index, 0 nearest TDI */
    SIMFIX fix;
    sim::XC2C *pxc2c = nullptr;
    for (int isim = 2; isim >= 0; isim--) {   /* the simulator's device 0 is nearest TDO */
        if (isim == icpld)
            pxc2c = fix.AddXc2c("XC2C64A", 0x06E5E093);
        else if (isim == 0)
            fix.AddXcf("XCF04S", 0x05046093);
        else
            fix.AddPlain("XC3S500E", 0x01C22093, 6);
    }
    fix.Identify();
    ASSERT_EQ(fix.schain.cscdvc, 3);
    const CR2PART &part = *PpartCr2("XC2C64A");
    std::vector<uint8_t> rgfuse = RgfuseOfSeed(part.cfuse, 7 + icpld);
    fix.dir.Write("d.jed", StrJedec("XC2C64A", rgfuse, true));
    fix.schain.scmode = 15;
    ASSERT_TRUE(fix.FProgram(icpld, fix.dir.StrFile("d.jed")));
    EXPECT_EQ(fix.rgrep.back().first, stcDone);
    EXPECT_EQ(fix.Count(stcProgressRange), 1);
    EXPECT_EQ(fix.ValueOf(stcProgressRange), (int32_t)part.crow);
    EXPECT_EQ(fix.Count(stcProgress), (int)part.crow);
    EXPECT_TRUE(pxc2c->FDone());
    EXPECT_FALSE(pxc2c->FProtected());
    EXPECT_EQ(pxc2c->CEraseShort() + pxc2c->CProgramShort() + pxc2c->CProgramUnerased(), 0u);
    CR2LAYOUT lay = LayoutCr2(part, BRISEL_DATA_DIR);
    ASSERT_FALSE(lay.FEmpty());
    for (unsigned irow = 0; irow < part.crow; irow++)
        ASSERT_EQ(pxc2c->Row(irow), RowProgrammed(part, lay, rgfuse, irow, 0)) << "row " << irow;

    fix.rgrep.clear();
    EXPECT_TRUE(fix.FRun(FVerifyDvc, icpld));
    EXPECT_EQ(fix.Count(stcVerifying), 1);
    EXPECT_EQ(fix.rgrep.back().first, stcDone);

    /* the same design programmed a second time (the device already runs it) */
    fix.rgrep.clear();
    EXPECT_TRUE(fix.FProgram(icpld, fix.dir.StrFile("d.jed")));
    EXPECT_TRUE(fix.FRun(FVerifyDvc, icpld));

    /* another design: the verify of the first one fails */
    std::vector<uint8_t> rgfuse2 = RgfuseOfSeed(part.cfuse, 99);
    fix.dir.Write("e.jed", StrJedec("XC2C64A", rgfuse2, false));
    ASSERT_TRUE(fix.FProgram(icpld, fix.dir.StrFile("e.jed")));
    fix.rgrep.clear();
    snprintf(fix.schain.rgpscdvc[icpld]->szPath, cchScPath, "%s", fix.dir.StrFile("d.jed").c_str());
    EXPECT_FALSE(fix.FRun(FVerifyDvc, icpld));
    EXPECT_EQ(fix.Count(ercVerifyFailed), 1);
    EXPECT_EQ(fix.rgrep.back().first, stcFailed);

    /* erase: DONE goes low, every cell reads 1 */
    fix.rgrep.clear();
    EXPECT_TRUE(fix.FRun(FEraseDvc, icpld));
    EXPECT_EQ(fix.Count(stcEraseStart), 1);
    EXPECT_EQ(fix.Count(stcEraseEnd), 1);
    EXPECT_FALSE(pxc2c->FDone());
    for (unsigned irow = 0; irow < part.crow; irow++)
        ASSERT_EQ(pxc2c->Row(irow), std::vector<uint8_t>(part.cbitRow, 1));
}

INSTANTIATE_TEST_SUITE_P(Chain, CpldAtPosition, ::testing::Values(0, 1, 2));

TEST(Cpld, SecurityPatternOfTheModeWordProtectsTheDevice)
{
    SIMFIX fix;
    sim::XC2C *pxc2c = fix.AddXc2c("XC2C32A", 0x06E1C093);
    fix.Identify();
    const CR2PART &part = *PpartCr2("XC2C32A");
    std::vector<uint8_t> rgfuse = RgfuseOfSeed(part.cfuse, 3);
    fix.dir.Write("d.jed", StrJedec("XC2C32A", rgfuse, true));
    fix.schain.scmode = 0x1F;   /* security pattern 1 */
    ASSERT_TRUE(fix.FProgram(0, fix.dir.StrFile("d.jed")));
    EXPECT_TRUE(pxc2c->FProtected());
    EXPECT_TRUE(pxc2c->FDone());
    CR2LAYOUT lay = LayoutCr2(part, BRISEL_DATA_DIR);
    ASSERT_FALSE(lay.FEmpty());
    EXPECT_EQ(pxc2c->Row(part.crow - 2), RowProgrammed(part, lay, rgfuse, part.crow - 2, 1));
    /* read protected: the read-back differs */
    EXPECT_FALSE(fix.FRun(FVerifyDvc, 0));
    EXPECT_EQ(fix.Count(ercVerifyFailed), 1);
    /* an erase clears the protection */
    ASSERT_TRUE(fix.FRun(FEraseDvc, 0));
    EXPECT_FALSE(pxc2c->FProtected());
}

TEST(Cpld, FilesAndMapsThatDoNotFit)
{
    SIMFIX fix;
    sim::XC2C *pxc2c = fix.AddXc2c("XC2C64A", 0x06E5E093);
    fix.Identify();
    const CR2PART &part = *PpartCr2("XC2C64A");
    std::vector<uint8_t> rgfuse = RgfuseOfSeed(part.cfuse, 5);
    std::string strJed = StrJedec("XC2C64A", rgfuse, true);
    /* the bytes from STX to ETX changed, the transmission checksum left as it was */
    std::string strTxBad = std::string(strJed).replace(strJed.find("QP100"), 5, "QP144");
    struct { const char *szName; std::string strText; int32_t stcWant; int32_t valueWant; } rgcase[] = {
        {"other.jed", StrJedec("XC2C32A", RgfuseOfSeed(12274, 1), true), stcFileOtherPart, BriselPartCode("XC2C32A")},
        {"other9500.jed", StrJedec("XC9572XL", rgfuse, true), stcFileOtherPart, 0},
        {"nostx.jed", strJed.substr(strJed.find('\x02') + 1), stcFileReadFailed, 0},
        {"broken.jed", std::string(strJed).replace(strJed.find("L000016 ") + 10, 1, "x"), stcFileReadFailed, 0},
        {"sum.jed", std::string(strJed).replace(strJed.find("\nC") + 2, 1, strJed[strJed.find("\nC") + 2] == '0' ? "1" : "0"),
         stcFileCorrupted, 0},
        {"txsum.jed", strTxBad, stcFileCorrupted, 0},
        {"toolong.jed", StrJedec("XC2C64A", RgfuseOfSeed(part.cfuse + 1, 5), true), stcFileFuseCount,
         (int32_t)part.cfuse + 1},
        /* without a DEVICE note only the fuse count tells the part: an XC2C32A's */
        {"nonote32.jed", StrJedec("", RgfuseOfSeed(PpartCr2("XC2C32A")->cfuse, 1), true), stcFileFuseCount,
         (int32_t)PpartCr2("XC2C32A")->cfuse},
        {"noteshort.jed", StrJedec("XC2C64A", RgfuseOfSeed(part.cfuse - 4, 5), true), stcFileFuseCount,
         (int32_t)part.cfuse - 4},
        {"empty.jed", "", stcFileReadFailed, 0},
    };
    for (auto &c : rgcase) {
        fix.dir.Write(c.szName, c.strText);
        fix.rgrep.clear();
        EXPECT_FALSE(fix.FProgram(0, fix.dir.StrFile(c.szName))) << c.szName;
        EXPECT_EQ(fix.Count(c.stcWant), 1) << c.szName;
        EXPECT_EQ(fix.ValueOf(c.stcWant), c.valueWant) << c.szName;
        EXPECT_EQ(fix.Count(stcEraseStart), 0) << c.szName;   /* refused before the device is touched */
        EXPECT_EQ(fix.rgrep.back().first, stcFailed) << c.szName;
        /* the verify refuses it the same way */
        fix.rgrep.clear();
        EXPECT_FALSE(fix.FRun(FVerifyDvc, 0)) << c.szName;
        EXPECT_EQ(fix.Count(c.stcWant), 1) << c.szName;
        EXPECT_EQ(fix.Count(stcVerifying), 0) << c.szName;
    }
    /* files that fit: the part's name in lower case, as the vendor's tools read it; the dummy transmission
     * checksum 0000; the line ends changed after the tool wrote the file (CR LF to LF and LF to CR LF) */
    std::string strLf;
    for (char ch : strJed)
        if (ch != '\r')
            strLf += ch;
    std::string strLfTool = StrJedec("XC2C64A", rgfuse, false), strCrlf;
    for (char ch : strLfTool)
        strCrlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    struct { const char *szName; std::string strText; } rgcaseOk[] = {
        {"lower.jed", StrJedec("xc2c64a", rgfuse, true)},
        {"tx0.jed", strJed.substr(0, strJed.size() - 6) + "0000\r\n"},
        {"lf.jed", strLf},
        {"crlf.jed", strCrlf},
    };
    /* the first programs the part, every one of them verifies it */
    for (auto &c : rgcaseOk) {
        fix.dir.Write(c.szName, c.strText);
        fix.rgrep.clear();
        if (&c == &rgcaseOk[0]) {
            EXPECT_TRUE(fix.FProgram(0, fix.dir.StrFile(c.szName))) << c.szName;
        }
        snprintf(fix.schain.rgpscdvc[0]->szPath, cchScPath, "%s", fix.dir.StrFile(c.szName).c_str());
        EXPECT_TRUE(fix.FRun(FVerifyDvc, 0)) << c.szName;
    }
    /* a missing file */
    fix.rgrep.clear();
    EXPECT_FALSE(fix.FProgram(0, fix.dir.StrFile("missing.jed")));
    EXPECT_EQ(fix.Count(stcFileNotFound), 1);

    /* the vendor's tools installed without map files: the map we ship serves */
    setenv("XILINX", fix.dir.StrDir().c_str(), 1);
    fix.rgrep.clear();
    EXPECT_TRUE(fix.FProgram(0, fix.dir.StrFile("tx0.jed")));
    EXPECT_EQ(fix.Count(stcNoMapFile), 0);
    /* with their map (named in lower case, as their folder holds it) theirs is taken: here one that holds
     * fewer fuses than the file */
    std::string strMap = StrRead(std::string(BRISEL_DATA_DIR) + "xbr/XC2C64A.map");
    for (size_t ich = 0; (ich = strMap.find("\t25811\t")) != std::string::npos || (ich = strMap.find("\t25811\n")) !=
                                                                                     std::string::npos;)
        strMap.replace(ich + 1, 5, "spare");
    ASSERT_EQ(strMap.find("25811"), std::string::npos);
    std::error_code ec;
    std::filesystem::create_directories(fix.dir.StrFile("xbr/data"), ec);
    fix.dir.Write("xbr/data/xc2c64a.map", strMap);
    fix.rgrep.clear();
    EXPECT_FALSE(fix.FProgram(0, fix.dir.StrFile("tx0.jed")));
    EXPECT_EQ(fix.ValueOf(stcFileFuseCount), (int32_t)part.cfuse);
    unsetenv("XILINX");
    /* no map anywhere: a data folder with the device list alone */
    std::filesystem::create_directories(fix.dir.StrFile("nomaps"), ec);
    fix.dir.Write("nomaps/briseldvclist.txt", StrRead(std::string(BRISEL_DATA_DIR) + "briseldvclist.txt"));
    snprintf(fix.schain.szDataDir, sizeof(fix.schain.szDataDir), "%s/", fix.dir.StrFile("nomaps").c_str());
    fix.rgrep.clear();
    EXPECT_FALSE(fix.FProgram(0, fix.dir.StrFile("tx0.jed")));
    EXPECT_EQ(fix.Count(stcNoMapFile), 1);
    EXPECT_EQ(fix.Count(stcEraseStart), 0);
    EXPECT_TRUE(pxc2c->FDone());
}

/* An SVF that programs rows of the part (cells 0 programmed; programming only clears cells), nothing else. */
std::string StrSvfRows(const sim::XC2CGEOM &geom, const std::vector<std::pair<unsigned, std::vector<uint8_t>>> &rgrow)
{
    std::string strSvf = "SIR 8 TDI (e8);\nSIR 8 TDI (ea);\n";
    for (auto &row : rgrow) {
        std::vector<uint8_t> rgbit = row.second;
        unsigned gray = row.first ^ (row.first >> 1);
        for (unsigned i = 0; i < geom.cbitAddr; i++)
            rgbit.push_back((gray >> (geom.cbitAddr - 1 - i)) & 1);
        std::string strHex;
        for (size_t ibitNib = 0; ibitNib < rgbit.size(); ibitNib += 4) {
            int nib = 0;
            for (int k = 0; k < 4 && ibitNib + k < rgbit.size(); k++)
                nib |= rgbit[ibitNib + k] << k;
            strHex.insert(strHex.begin(), "0123456789abcdef"[nib]);
        }
        strSvf += "SDR " + std::to_string(rgbit.size()) + " TDI (" + strHex + ");\nRUNTEST 10000 TCK;\n";
    }
    return strSvf + "SIR 8 TDI (c0);\nRUNTEST 100 TCK;\n";
}

/* One more cell of a row programmed: the device's array then differs from its design in that row alone. */
std::string StrSvfClearCell(const sim::XC2CGEOM &geom, unsigned irow, unsigned ibit)
{
    std::vector<uint8_t> rgbit(geom.cbitRow, 1);
    rgbit[ibit] = 0;
    return StrSvfRows(geom, {{irow, rgbit}});
}

TEST(Cpld, TheVendorsJedecFileProgramsTheRowsOfTheVendorsSvf)
{
    if (!vendordata::FHere())
        KOR_MISSING() << "vendor test files absent (../shared/testdata/vendor)";
    SIMFIX fix;
    sim::XC2C *pxc2c = fix.AddXc2c("XC2C64A", 0x06E5E093);
    fix.Identify();
    const sim::XC2CGEOM &geom = pxc2c->Geom();
    auto rgrowSvf = RowsProgrammed(StrRead(vendordata::SzFile("hackrf-xc2c64a/default.svf")), geom);
    ASSERT_TRUE(fix.FProgram(0, vendordata::SzFile("hackrf-xc2c64a/top.jed")));
    EXPECT_TRUE(pxc2c->FDone());
    for (unsigned irow = 0; irow < geom.crow; irow++)
        ASSERT_EQ(pxc2c->Row(irow), rgrowSvf[irow]) << "row " << irow;
    fix.rgrep.clear();
    snprintf(fix.schain.rgpscdvc[0]->szPath, cchScPath, "%s", vendordata::SzFile("hackrf-xc2c64a/top.jed").c_str());
    EXPECT_TRUE(fix.FRun(FVerifyDvc, 0));
    EXPECT_EQ(fix.Count(ercVerifyFailed), 0);

    /* the vendor's SVF played through the product, then the .jed verified */
    pxc2c->PowerOn();
    ASSERT_TRUE(fix.FRun(FEraseDvc, 0));
    ASSERT_TRUE(fix.FProgram(0, vendordata::SzFile("hackrf-xc2c64a/default.svf")));
    for (unsigned irow = 0; irow < geom.crow; irow++)
        ASSERT_EQ(pxc2c->Row(irow), rgrowSvf[irow]) << "row " << irow;
    snprintf(fix.schain.rgpscdvc[0]->szPath, cchScPath, "%s", vendordata::SzFile("hackrf-xc2c64a/top.jed").c_str());
    fix.rgrep.clear();
    EXPECT_TRUE(fix.FRun(FVerifyDvc, 0));
}

/* The verify compares what the vendor's own verify compares: a fuse cell off in any row before the done
 * row fails it; a spare cell, a cell of the done row or of the user row that differs does not. */
TEST(Cpld, TheVerifyComparesTheCellsTheVendorsVerifyCompares)
{
    if (!vendordata::FHere())
        KOR_MISSING() << "vendor test files absent (../shared/testdata/vendor)";
    SIMFIX fix;
    sim::XC2C *pxc2c = fix.AddXc2c("XC2C64A", 0x06E5E093);
    fix.Identify();
    const sim::XC2CGEOM &geom = pxc2c->Geom();
    const CR2PART &part = *PpartCr2("XC2C64A");
    CR2LAYOUT lay = LayoutCr2(part, BRISEL_DATA_DIR);
    ASSERT_FALSE(lay.FEmpty());
    std::string strJed = vendordata::SzFile("hackrf-xc2c64a/top.jed");
    struct { unsigned irow; CR2CELL kind; bool fFails; } rgcase[] = {
        {0, cr2Fuse, true}, {1, cr2Fuse, true}, {48, cr2Fuse, true}, {geom.crow - 3, cr2Fuse, true},
        {20, cr2Spare, false}, {69, cr2Spare, false},
        {geom.crow - 2, cr2Spare, false}, {geom.crow - 1, cr2User, false},
    };
    for (auto &c : rgcase) {
        SCOPED_TRACE("row " + std::to_string(c.irow) + " cell kind " + std::to_string(c.kind));
        ASSERT_TRUE(fix.FProgram(0, strJed));
        std::vector<uint8_t> rgbitRow = pxc2c->Row(c.irow);
        unsigned ibit = 0;
        while (ibit < geom.cbitRow && (rgbitRow[ibit] == 0 || lay.rgrgkind[c.irow][ibit] != c.kind))
            ibit++;
        ASSERT_LT(ibit, geom.cbitRow);
        fix.dir.Write("cell.svf", StrSvfClearCell(geom, c.irow, ibit));
        ASSERT_TRUE(fix.FProgram(0, fix.dir.StrFile("cell.svf")));
        rgbitRow[ibit] = 0;
        ASSERT_EQ(pxc2c->Row(c.irow), rgbitRow);
        fix.rgrep.clear();
        snprintf(fix.schain.rgpscdvc[0]->szPath, cchScPath, "%s", strJed.c_str());
        EXPECT_EQ(fix.FRun(FVerifyDvc, 0), !c.fFails) << "cell " << ibit;
        EXPECT_EQ(fix.Count(ercVerifyFailed), c.fFails ? 1 : 0);
        EXPECT_EQ(fix.rgrep.back().first, c.fFails ? stcFailed : stcDone);
    }
}

/* The transfer cells (XC2C32A: columns 0 and 259) are programmed in every row, the done row's too; the
 * verify compares them in the rows before the two last rows it reads, as the vendor's verify does. */
TEST(Cpld, TransferCellsAreProgrammedInEveryRowAndVerifiedBeforeTheDoneRow)
{
    SIMFIX fix;
    sim::XC2C *pxc2c = fix.AddXc2c("XC2C32A", 0x06E1C093);
    fix.Identify();
    const sim::XC2CGEOM &geom = pxc2c->Geom();
    const CR2PART &part = *PpartCr2("XC2C32A");
    CR2LAYOUT lay = LayoutCr2(part, BRISEL_DATA_DIR);
    ASSERT_FALSE(lay.FEmpty());
    std::vector<uint8_t> rgfuse = RgfuseOfSeed(part.cfuse, 17);
    fix.dir.Write("d.jed", StrJedec("XC2C32A", rgfuse, true));
    ASSERT_TRUE(fix.FProgram(0, fix.dir.StrFile("d.jed")));
    for (unsigned irow = 0; irow < geom.crow; irow++) {
        std::vector<uint8_t> rgbitRow = pxc2c->Row(irow);
        ASSERT_EQ(rgbitRow[0], 0) << "row " << irow;
        ASSERT_EQ(rgbitRow[geom.cbitRow - 1], 0) << "row " << irow;
    }
    EXPECT_EQ(pxc2c->Row(geom.crow - 2)[geom.ibitDone], 0);
    EXPECT_TRUE(pxc2c->FDone());
    /* every row once, then the done row again for its done cell, over cells still erased */
    EXPECT_EQ(pxc2c->CRowsProgrammed(), geom.crow + 1);
    EXPECT_EQ(pxc2c->CProgramUnerased(), 0u);

    /* the same design with one transfer cell left erased */
    struct { unsigned irow; unsigned ibit; bool fFails; } rgcase[] = {
        {5, 0, true}, {geom.crow - 4, geom.cbitRow - 1, true},
        {geom.crow - 3, 0, false}, {geom.crow - 2, 0, false}, {geom.crow - 1, geom.cbitRow - 1, false},
    };
    for (auto &c : rgcase) {
        SCOPED_TRACE("row " + std::to_string(c.irow) + " cell " + std::to_string(c.ibit));
        ASSERT_EQ(lay.rgrgkind[c.irow][c.ibit], cr2Fixed);
        std::vector<std::pair<unsigned, std::vector<uint8_t>>> rgrow;
        for (unsigned irow = 0; irow < geom.crow; irow++)
            rgrow.push_back({irow, RowProgrammed(part, lay, rgfuse, irow, 0)});
        rgrow[c.irow].second[c.ibit] = 1;
        ASSERT_TRUE(fix.FRun(FEraseDvc, 0));
        fix.dir.Write("rows.svf", StrSvfRows(geom, rgrow));
        ASSERT_TRUE(fix.FProgram(0, fix.dir.StrFile("rows.svf")));
        ASSERT_EQ(pxc2c->Row(c.irow), rgrow[c.irow].second);
        fix.rgrep.clear();
        snprintf(fix.schain.rgpscdvc[0]->szPath, cchScPath, "%s", fix.dir.StrFile("d.jed").c_str());
        EXPECT_EQ(fix.FRun(FVerifyDvc, 0), !c.fFails);
        EXPECT_EQ(fix.Count(ercVerifyFailed), c.fFails ? 1 : 0);
    }
}

/* A configuration (CCLK start-up, design "refio") and its PROM image. */
std::vector<uint8_t> RgbConfigRefio(BGSPEC &bgspec)
{
    bgspec.strPart = "3s500efg320";
    bgspec.idcode = 0x01C22093;
    bgspec.strDesign = "refio";
    bgspec.fJtagClock = false;
    bgspec.cwordFrames = 30000;
    bgspec.strDate = "2026/12/10";
    bgspec.strTime = "12:00:00";
    std::vector<uint8_t> rgbConfig;
    EXPECT_TRUE(FBuildConfigData(bgspec, &rgbConfig));
    return rgbConfig;
}

/* A board with an unconfigured Spartan-3E (nearest TDO) and its PROM; the devices' clock is the tests'. */
std::unique_ptr<sim::BOARD> PboardWithProm(const char *szProm, uint32_t idcodeProm)
{
    sim::BOARDCFG cfg;
    cfg.szDesign = "none";
    sim::JDEVCFG jdFpga;
    jdFpga.szModel = "XC3S500E";
    jdFpga.idcode = 0x01C22093;
    jdFpga.cbitIr = 6;
    jdFpga.irIdcode = 0x09;
    jdFpga.szFamily = "s3e";
    sim::JDEVCFG jdProm;
    jdProm.szModel = szProm;
    jdProm.idcode = idcodeProm;
    jdProm.cbitIr = sim::XCFP::FKnown(szProm) ? 16 : 8;
    jdProm.irIdcode = 0xFE;
    jdProm.szKind = "prom";
    cfg.rgjdevcfg = {jdFpga, jdProm};
    sim::DEVTIME::FnNowDefault() = UsVirtual;
    auto pbd = std::make_unique<sim::BOARD>(cfg);
    sim::DEVTIME::FnNowDefault() = sim::DEVTIME::UsSteady;
    return pbd;
}

/* A promgen-style .mcs of a generated bitstream programs the PROM; the FPGA then configures from it. */
TEST(Prom, McsProgramsVerifiesAndTheFpgaBootsFromIt)
{
    BGSPEC bgspec;
    std::vector<uint8_t> rgbConfig = RgbConfigRefio(bgspec);
    std::vector<uint8_t> rgbImage = RgbPromImage(rgbConfig);
    auto pbd = PboardWithProm("XCF04S", 0x05046093);
    sim::BOARD &bd = *pbd;
    SIMFIX fix;
    fix.port.pchain = &bd.chain;
    fix.Identify();
    ASSERT_EQ(fix.schain.cscdvc, 2);
    sim::XCF *pxcf = dynamic_cast<sim::XCF *>(bd.chain.Pjdev(1));
    sim::XFPGA *pxfpga = dynamic_cast<sim::XFPGA *>(bd.chain.Pjdev(0));
    ASSERT_TRUE(pxcf && pxfpga);

    fix.dir.Write("d.mcs", StrMcs(rgbImage));
    fix.schain.scmode = 15;
    ASSERT_TRUE(fix.FProgram(0, fix.dir.StrFile("d.mcs")));
    EXPECT_EQ(fix.rgrep.back().first, stcDone);
    EXPECT_EQ(pxcf->CEraseShort() + pxcf->CProgramShort(), 0u);
    const std::vector<uint8_t> &rgbArray = pxcf->Array();
    ASSERT_GE(rgbArray.size(), rgbImage.size());
    EXPECT_TRUE(std::equal(rgbImage.begin(), rgbImage.end(), rgbArray.begin()));
    EXPECT_TRUE(std::all_of(rgbArray.begin() + (long)rgbImage.size(), rgbArray.end(), [](uint8_t b) { return b == 0xFF; }));
    EXPECT_FALSE(pxcf->FIsp());
    fix.rgrep.clear();
    EXPECT_TRUE(fix.FRun(FVerifyDvc, 0));
    EXPECT_EQ(fix.rgrep.back().first, stcDone);

    /* the board's configuration reset: the FPGA loads the design from the PROM */
    EXPECT_FALSE(pxfpga->Cfg().FDone());
    bd.ConfigureFromProm();
    EXPECT_TRUE(pxfpga->Cfg().FDone());
    EXPECT_TRUE(pxfpga->FRunning());
    EXPECT_EQ(pxfpga->Cfg().SzTag(), "refio");

    /* the same data from the .bit file gives the same flash */
    fix.dir.Write("d.bit", std::string((const char *)BitFileFromData(bgspec, rgbConfig).data(),
                                       BitFileFromData(bgspec, rgbConfig).size()));
    ASSERT_TRUE(fix.FProgram(0, fix.dir.StrFile("d.bit")));
    EXPECT_TRUE(std::equal(rgbImage.begin(), rgbImage.end(), pxcf->Array().begin()));

    /* erase: blank flash, the verify of the file fails */
    ASSERT_TRUE(fix.FRun(FEraseDvc, 0));
    EXPECT_EQ(pxcf->CbUsed(), 0u);
    fix.rgrep.clear();
    EXPECT_FALSE(fix.FRun(FVerifyDvc, 0));
    EXPECT_EQ(fix.Count(ercVerifyFailed), 1);
}

TEST(Prom, ParallelPlatformFlashProgramsAndTheFpgaBootsFromIt)
{
    BGSPEC bgspec;
    std::vector<uint8_t> rgbImage = RgbPromImage(RgbConfigRefio(bgspec));
    auto pbd = PboardWithProm("XCF32P", 0x05059093);
    SIMFIX fix;
    fix.port.pchain = &pbd->chain;
    fix.Identify();
    ASSERT_EQ(fix.schain.cscdvc, 2);
    EXPECT_EQ(fix.schain.rgpscdvc[0]->cbitIr, 16);
    sim::XCFP *pxcfp = dynamic_cast<sim::XCFP *>(pbd->chain.Pjdev(1));
    sim::XFPGA *pxfpga = dynamic_cast<sim::XFPGA *>(pbd->chain.Pjdev(0));
    ASSERT_TRUE(pxcfp && pxfpga);
    /* something old in the flash, which the erase must clear */
    std::vector<uint8_t> rgbOld(200000, 0x00);
    fix.dir.Write("old.mcs", StrMcs(rgbOld));
    fix.schain.scmode = 15;
    ASSERT_TRUE(fix.FProgram(0, fix.dir.StrFile("old.mcs")));
    fix.dir.Write("p.mcs", StrMcs(rgbImage, 0));
    fix.rgrep.clear();
    uint64_t usStart = UsVirtual();
    ASSERT_TRUE(fix.FProgram(0, fix.dir.StrFile("p.mcs")));
    /* the waits of mode 15: the 140 s erase shortened to a fifth, 28 s */
    uint64_t usSlept = UsVirtual() - usStart;
    EXPECT_GE(usSlept, 28000000u);
    EXPECT_LT(usSlept, 40000000u);
    EXPECT_EQ(fix.rgrep.back().first, stcDone);
    EXPECT_EQ(fix.ValueOf(stcProgressRange), (int32_t)((rgbImage.size() + 31) / 32));
    EXPECT_EQ(pxcfp->CEraseShort() + pxcfp->CProgramShort(), 0u);
    EXPECT_EQ(pxcfp->Done(), 0xCEu);
    const std::vector<uint8_t> &rgbArray = pxcfp->Array();
    EXPECT_TRUE(std::equal(rgbImage.begin(), rgbImage.end(), rgbArray.begin()));
    EXPECT_TRUE(std::all_of(rgbArray.begin() + (long)rgbImage.size(), rgbArray.end(), [](uint8_t b) { return b == 0xFF; }));
    pbd->ConfigureFromProm();
    EXPECT_TRUE(pxfpga->FRunning());
    EXPECT_EQ(pxfpga->Cfg().SzTag(), "refio");

    /* the parallel PROM's instructions give no read-back: its verify fails at once, without
     * opening the port, and the flash keeps the design */
    int cOpen = fix.port.cOpen;
    uint64_t cclk = pbd->chain.Cclk();
    fix.rgrep.clear();
    EXPECT_FALSE(fix.FRun(FVerifyDvc, 0));
    EXPECT_EQ(fix.rgrep, (std::vector<std::pair<int32_t, int32_t>>{{stcNoReadBack, 0}, {stcFailed, 0}}));
    EXPECT_EQ(fix.port.cOpen, cOpen);
    EXPECT_EQ(pbd->chain.Cclk(), cclk);
    EXPECT_TRUE(std::equal(rgbImage.begin(), rgbImage.end(), pxcfp->Array().begin()));
}

/* An image larger than the PROM is refused, saying so, before anything is erased; one that fills it is
 * programmed. */
TEST(Prom, ImagesLargerThanThePromAreRefusedBeforeAnyErase)
{
    struct { const char *szProm; uint32_t idcode; uint32_t cbProm; size_t cbImage; bool fFits; } rgcase[] = {
        {"XCF04S", 0x05046093, 512u * 1024, 1024u * 1024, false},
        {"XCF04S", 0x05046093, 512u * 1024, 512u * 1024 + 1, false},
        {"XCF08P", 0x05057093, 1024u * 1024, 1024u * 1024 + 4096, false},
        {"XCF01S", 0x05044093, 128u * 1024, 128u * 1024, true},
    };
    for (auto &c : rgcase) {
        auto pbd = PboardWithProm(c.szProm, c.idcode);
        SIMFIX fix;
        fix.port.pchain = &pbd->chain;
        fix.Identify();
        ASSERT_EQ(fix.schain.cscdvc, 2) << c.szProm;
        fix.schain.scmode = 15;
        std::vector<uint8_t> rgbOld(4096, 0x5A);
        fix.dir.Write("old.mcs", StrMcs(rgbOld));
        ASSERT_TRUE(fix.FProgram(0, fix.dir.StrFile("old.mcs"))) << c.szProm;
        std::vector<uint8_t> rgbBig(c.cbImage);
        for (size_t ib = 0; ib < rgbBig.size(); ib++)
            rgbBig[ib] = (uint8_t)(ib * 13 + ib / 251);
        fix.dir.Write("big.mcs", StrMcs(rgbBig));
        fix.rgrep.clear();
        EXPECT_EQ(fix.FProgram(0, fix.dir.StrFile("big.mcs")), c.fFits) << c.szProm << " " << c.cbImage;
        const std::vector<uint8_t> *prgbArray = nullptr;
        if (auto pxcfp = dynamic_cast<sim::XCFP *>(pbd->chain.Pjdev(1)))
            prgbArray = &pxcfp->Array();
        else if (auto pxcf = dynamic_cast<sim::XCF *>(pbd->chain.Pjdev(1)))
            prgbArray = &pxcf->Array();
        ASSERT_NE(prgbArray, nullptr);
        if (c.fFits) {
            EXPECT_EQ(fix.Count(stcFileTooLarge), 0);
            EXPECT_TRUE(std::equal(rgbBig.begin(), rgbBig.end(), prgbArray->begin())) << c.szProm;
            continue;
        }
        EXPECT_EQ(fix.Count(stcFileTooLarge), 1) << c.szProm;
        EXPECT_EQ(fix.ValueOf(stcFileTooLarge), (int32_t)c.cbProm) << c.szProm;
        EXPECT_EQ(fix.Count(stcEraseStart), 0) << c.szProm;
        EXPECT_EQ(fix.rgrep.back().first, stcFailed) << c.szProm;
        /* the PROM keeps what it held */
        EXPECT_TRUE(std::equal(rgbOld.begin(), rgbOld.end(), prgbArray->begin())) << c.szProm;
    }
}

/* A .bit file of configuration data for a part, as the vendor's tools lay it out. */
std::string StrBitOf(const char *szPart, const std::vector<uint8_t> &rgbData)
{
    std::string str;
    auto u16 = [&](size_t w) { str.push_back((char)(w >> 8)); str.push_back((char)w); };
    u16(9);
    str.append("\x0F\xF0\x0F\xF0\x0F\xF0\x0F\xF0\x00", 9);
    u16(1);
    str.push_back('a'); u16(6); str.append("t.ncd", 6);
    str.push_back('b'); u16(strlen(szPart) + 1); str.append(szPart, strlen(szPart) + 1);
    str.push_back('e'); u16(rgbData.size() >> 16); u16(rgbData.size() & 0xFFFF);
    str.append(rgbData.begin(), rgbData.end());
    return str;
}

/* The start-up clock of the vendor's Spartan-3 files: the .bit made for JTAG (COR bit 15 set) goes to the
 * FPGA without warning 1014 and is refused for the PROM (1015); its PROM image (bit 15 clear) the other way
 * round. */
TEST(BitAssociation, TheVendorsSpartan3FilesByTheirStartUpClock)
{
    vendordata::VBIT vbit;
    vendordata::BYTES rgbMcs;
    if (!vendordata::FReadBit(vendordata::SzFile("openmsp430-s3/leds.bit"), &vbit) ||
        !vendordata::FReadMcs(vendordata::SzFile("openmsp430-s3/leds.mcs"), &rgbMcs))
        KOR_MISSING() << "vendor test files absent (../shared/testdata/vendor)";
    SIMFIX fix;
    fix.AddXcf("XCF02S", 0x05045093);
    fix.AddPlain("XC3S200", vendordata::IdcodeOf(vbit.rgbData, false), 6);
    fix.Identify();
    ASSERT_EQ(fix.schain.cscdvc, 2);
    int iscdvcFpga = 0, iscdvcProm = 1;
    ASSERT_EQ(fix.schain.rgpscdvc[iscdvcFpga]->dvct, dvctFpga);
    fix.dir.Write("prom.bit", StrBitOf(vbit.szPart.c_str(), vendordata::RgbBitsReversed(rgbMcs)));
    /* the checks the desktop program asks for: part and clock for an FPGA, the clock for a PROM */
    struct { std::string strPath; int iscdvc; uint32_t fsCheck; int basWant; } rgcase[] = {
        {vendordata::SzFile("openmsp430-s3/leds.bit"), iscdvcFpga, 3, basAccept},
        {vendordata::SzFile("openmsp430-s3/leds.bit"), iscdvcProm, 2, basPromJtagClock},
        {fix.dir.StrFile("prom.bit"), iscdvcFpga, 3, basFpgaNotJtagClock},
        {fix.dir.StrFile("prom.bit"), iscdvcProm, 2, basAccept},
    };
    for (auto &c : rgcase)
        EXPECT_EQ(CheckBitAssociation(&fix.schain, c.strPath.c_str(), c.iscdvc, c.fsCheck), c.basWant)
            << c.strPath << " on device " << c.iscdvc;
}

/* The 16-bit families' start-up clock (COR1 bits 1:0, 2 = JTAG) as the PROM check sees it. Spartan-3A files
 * synchronise on AA99 alone and Spartan-6 files on AA99 5566: the vendor's files of both are made for CCLK,
 * and files of the generator with either clock go or are refused by it. */
TEST(BitAssociation, TheSixteenBitFamiliesByTheirStartUpClock)
{
    struct { const char *szPart; uint32_t idcode; const char *szVendor; } rgfam[] = {
        {"3s200aft256", 0x02218093, "bscan_spi/bscan_spi_xc3s200a.bit"},
        {"6slx9csg324", 0x04001093, "bscan_spi/bscan_spi_xc6slx9.bit"},
    };
    for (auto &fam : rgfam) {
        SIMFIX fix;
        fix.AddXcf("XCF04S", 0x05046093);
        fix.AddPlain("FPGA", fam.idcode, 6);
        fix.Identify();
        ASSERT_EQ(fix.schain.cscdvc, 2);
        const int iscdvcProm = 1;
        struct { std::string strPath; int basWant; } rgcase[] = {
            {fix.dir.StrFile("jtag.bit"), basPromJtagClock},
            {fix.dir.StrFile("cclk.bit"), basAccept},
            {vendordata::SzFile(fam.szVendor), basAccept},
        };
        for (bool fJtag : {true, false}) {
            BGSPEC bgspec;
            bgspec.strPart = fam.szPart;
            bgspec.idcode = fam.idcode;
            bgspec.strDesign = fJtag ? "jtag" : "cclk";
            bgspec.fJtagClock = fJtag;
            bgspec.cwordFrames = 2000;
            bgspec.strDate = "2026/12/13";
            bgspec.strTime = "01:00:00";
            std::vector<uint8_t> rgbConfig;
            ASSERT_TRUE(FBuildConfigData(bgspec, &rgbConfig)) << fam.szPart;
            std::vector<uint8_t> rgbBit = BitFileFromData(bgspec, rgbConfig);
            fix.dir.Write(fJtag ? "jtag.bit" : "cclk.bit", std::string(rgbBit.begin(), rgbBit.end()));
        }
        for (auto &c : rgcase) {
            if (c.strPath.empty() || !std::filesystem::exists(c.strPath))
                continue;     /* the vendor's file, where the folder is absent */
            EXPECT_EQ(CheckBitAssociation(&fix.schain, c.strPath.c_str(), iscdvcProm, 2), c.basWant)
                << fam.szPart << ": " << c.strPath;
        }
    }
}

} // namespace
