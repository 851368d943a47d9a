/*
 * cpld_peer_test.cpp - xc3sprog, unchanged, as the referee of the simulated
 * CoolRunner-II behind an FTDI chip.
 *
 * xc3sprog drives the part with the enable it uses for in-system
 * programming, ISC_ENABLE_OTF (0xE4), where Brisel uses ISC_ENABLE (0xE8).
 * On the FT232H board of cpldpeer.cfg Brisel (through the product's FTDI
 * road) programs the hackrf design from the vendor's default.svf and from
 * its top.jed, which must leave the same array; after each, xc3sprog
 * (through the preload library of shim/) erases the part, which must leave
 * every cell of every row erased and the part not DONE, as the simulator
 * reports them.
 *
 * xc3sprog programs a .jed only with a map file of the part (xc2c64a.map,
 * looked for in -m DIR or $XC_MAPDIR), which its Debian package does not
 * ship. The map files we ship are in the same format: xc3sprog is given
 * ours (or the one $XC_MAPDIR names), erases, programs and verifies top.jed,
 * and the array must be the one the vendor's own default.svf programs. So
 * the tool judges the simulated part's ISC sequence, and the vendor's SVF
 * judges the map file.
 */
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "await.h"
#include "e2eenv.h"
#include "fwinstall.h"
#include "peertool.h"
#include "required.h"
#include "vendordata.h"
#include "voziri.h"

namespace {

const char szBoard[] = "pc232hc64a";
const char szSerial[] = "210183F61064";
const char szPart[] = "XC2C64A";
const char szIdcode[] = "6e5e093";          /* lower case, without leading zeros */
const char szJed[] = "hackrf-xc2c64a/top.jed";
const char szSvf[] = "hackrf-xc2c64a/default.svf";

std::string SzTail(const std::string &sz)
{
    return sz.size() > 3000 ? "..." + sz.substr(sz.size() - 3000) : sz;
}

std::string SzLower(std::string sz)
{
    for (char &ch : sz)
        ch = char(tolower((unsigned char)ch));
    return sz;
}

bool FFileHere(const char *szRel)
{
    std::string sz = vendordata::SzFile(szRel);
    return !sz.empty() && access(sz.c_str(), R_OK) == 0;
}

KSIMCTL &Simctl()
{
    return PenvE2e()->simctl;
}

/* A key of the simulator's CPLD report. */
std::string SzCpld(const std::string &szKey)
{
    std::vector<std::string> rgsz;
    EXPECT_TRUE(Simctl().FCmd(std::string("CPLD ") + szBoard, &rgsz));
    for (const std::string &sz : rgsz)
        if (sz.compare(0, szKey.size() + 1, szKey + " ") == 0)
            return sz.substr(szKey.size() + 1);
    return "";
}

/* Every row of the array as the simulator holds it ('0' programmed). */
std::vector<std::string> RgszRows()
{
    std::vector<std::string> rgszRow;
    for (unsigned irow = 0; irow < 4096; irow++) {
        std::string sz = Simctl().SzLine(std::string("CPLDROW ") + szBoard + " " + std::to_string(irow));
        if (sz.empty() || sz.find_first_not_of("01") != std::string::npos)
            break;
        rgszRow.push_back(sz);
    }
    return rgszRow;
}

/* The rows that differ between two arrays, for the failure message. */
std::string SzRowsDiffering(const std::vector<std::string> &rgszA, const std::vector<std::string> &rgszB)
{
    std::string sz;
    for (size_t irow = 0; irow < rgszA.size() && irow < rgszB.size(); irow++)
        if (rgszA[irow] != rgszB[irow])
            sz += " " + std::to_string(irow);
    return sz.empty() ? " none" : sz;
}

/* The board's FTDI channel A is closed (the tool or the library gave it back). */
bool FChannelFree()
{
    std::vector<std::string> rgsz;
    Simctl().FCmd(std::string("FTDI ") + szBoard, &rgsz);
    for (const std::string &sz : rgsz)
        if (sz == "A.open 0")
            return true;
    return false;
}

/* Brisel through the FTDI road: the firmware library installed once. */
bool FRoadReady()
{
    static bool fReady = [] {
        std::string szLib = std::string("FTDIFW_60_00000000_00000801_0118-") + SzFwWordSize() + ".dll";
        if (!FInstallFw(szLib, szLib))
            return false;
        TvxSetFsadm(fsadmDcapPriv);     /* the 0x60 library's capabilities are private words */
        return true;
    }();
    return fReady;
}

/* Brisel identifies the chain and programs the part from szFile (a .jed or
 * an .svf) to the end. */
void BriselPrograms(const std::string &szFile)
{
    std::string szDvc = std::string("SN:") + szSerial;
    uint32_t erc = 99;
    int32_t cdvc = -1;
    JTDVC jtdvc = {};
    ASSERT_TRUE(FRoadReady());
    ASSERT_TRUE(BriselInitScanChain(szDvc.c_str(), nullptr, &erc)) << erc;
    ASSERT_TRUE(BriselGetScdvcCount(&cdvc, &erc)) << erc;
    ASSERT_EQ(cdvc, 1);
    ASSERT_TRUE(BriselGetJtdvc(0, &jtdvc, &erc)) << erc;
    ASSERT_STREQ(jtdvc.szName, szPart);
    ASSERT_TRUE(BriselSetConfigFile(szFile.c_str(), 0, 0, &erc)) << szFile << ": " << erc;
    RECORDER::Get().Reset();
    ASSERT_TRUE(BriselProgramDvc(szDvc.c_str(), 0, E2eCallback, &erc)) << erc;
    ASSERT_TRUE(RECORDER::Get().FWaitEnd(300000)) << szFile;
    std::vector<REPORT> rgreport = RECORDER::Get().Reports();
    ASSERT_FALSE(rgreport.empty());
    ASSERT_EQ(rgreport.back().stc, stcDone) << "Brisel with " << szFile;
    ASSERT_TRUE(FAwait([] { return FChannelFree(); }, std::chrono::seconds(60))) << "Brisel kept " << szBoard << " open";
}

class CpldPeerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(PenvE2e() != nullptr && PenvE2e()->fOk);
        ptool = nullptr;
        for (const PEERTOOL &tool : RgpeertoolAll())
            if (std::string(tool.szName) == "xc3sprog")
                ptool = &tool;
        ASSERT_TRUE(ptool != nullptr);
        if (SzToolPath(*ptool).empty())
            KOR_MISSING() << "xc3sprog is not installed (Debian package xc3sprog; tools/install-deps.sh): not run";
        if (SzShimPath().empty())
            KOR_MISSING() << "the preload library ftdishim.so was not built (libftdi1-dev missing): not run";
        if (!FFileHere(szJed) || !FFileHere(szSvf))
            KOR_MISSING() << "no vendor files " << szJed << ", " << szSvf
                         << " (shared/testdata/vendor beside the checkout, or KOR_VENDOR_DIR): not run";
    }

    /* Runs xc3sprog on the board's FT232H chip; the channel given back afterwards. */
    TOOLRUN Run(const std::vector<std::string> &rgszArg)
    {
        std::vector<std::string> rgszAll = RgszCableArgs(*ptool, chipk232h, szSerial);
        rgszAll.insert(rgszAll.end(), rgszArg.begin(), rgszArg.end());
        TOOLRUN run = RunTool(*ptool, rgszAll, 300000, PenvE2e()->szTmpDir + "xc3sprog-cpld.log");
        EXPECT_TRUE(FAwait([] { return FChannelFree(); }, std::chrono::seconds(60)))
            << szBoard << " still open after xc3sprog";
        return run;
    }

    /* xc3sprog erases the part: every cell erased (fatal when not), not DONE,
     * one whole erase cycle more. */
    void ExpectXc3sprogErases(const std::string &szBefore)
    {
        SCOPED_TRACE("xc3sprog -e after Brisel programmed " + szBefore);
        int cErase = atoi(SzCpld("erases").c_str());
        TOOLRUN run = Run({ "-e" });
        ASSERT_TRUE(run.fEnded) << SzTail(run.szOutput);
        EXPECT_EQ(run.codeExit, 0) << SzTail(run.szOutput);
        EXPECT_EQ(atoi(SzCpld("erases").c_str()), cErase + 1) << SzTail(run.szOutput);
        EXPECT_EQ(SzCpld("eraseshort"), "0");
        EXPECT_EQ(SzCpld("done"), "0");
        std::vector<std::string> rgszRow = RgszRows();
        ASSERT_FALSE(rgszRow.empty());
        std::vector<std::string> rgszBlank;
        for (const std::string &sz : rgszRow)
            rgszBlank.push_back(std::string(sz.size(), '1'));
        ASSERT_TRUE(rgszRow == rgszBlank) << "rows not erased:" << SzRowsDiffering(rgszRow, rgszBlank) << "\n"
                                          << SzTail(run.szOutput);
    }

    const PEERTOOL *ptool = nullptr;
};

TEST_F(CpldPeerTest, Xc3sprogIdentifiesTheCpld)
{
    TOOLRUN run = Run({ ptool->szDetectOpt });
    ASSERT_TRUE(run.fEnded) << SzTail(run.szOutput);
    EXPECT_EQ(run.codeExit, 0) << SzTail(run.szOutput);
    std::string szOut = SzLower(run.szOutput);
    EXPECT_NE(szOut.find(szIdcode), std::string::npos) << SzTail(run.szOutput);
    EXPECT_NE(szOut.find(SzLower(szPart)), std::string::npos) << SzTail(run.szOutput);
}

/* Brisel's programming from the vendor's SVF and from the .jed leave the same
 * array; xc3sprog's erase (ISC_ENABLE_OTF) clears it each time. */
TEST_F(CpldPeerTest, Xc3sprogErasesWhatBriselProgrammedFromTheVendorFiles)
{
    BriselPrograms(vendordata::SzFile(szSvf));
    std::vector<std::string> rgszSvf = RgszRows();
    ASSERT_EQ(rgszSvf.size(), 98u) << "rows of the " << szPart;
    EXPECT_EQ(SzCpld("done"), "1");
    EXPECT_EQ(SzCpld("programshort"), "0");
    ExpectXc3sprogErases(szSvf);

    BriselPrograms(vendordata::SzFile(szJed));
    std::vector<std::string> rgszJed = RgszRows();
    EXPECT_EQ(SzCpld("done"), "1");
    EXPECT_TRUE(rgszJed == rgszSvf) << "rows differing between " << szJed << " and " << szSvf << ":"
                                    << SzRowsDiffering(rgszJed, rgszSvf);
    ExpectXc3sprogErases(szJed);
}

/* The folder of the map file xc3sprog reads: $XC_MAPDIR where it holds one,
 * else a folder of the test's with a copy of the map file we ship (the tool
 * looks for the part's name in lower case). Empty when neither is at hand. */
std::string SzMapDirForTool()
{
    const char *szMapDir = getenv("XC_MAPDIR");
    if (szMapDir != nullptr && *szMapDir != '\0' && access((std::string(szMapDir) + "/xc2c64a.map").c_str(), R_OK) == 0)
        return szMapDir;
    const char *szData = getenv("YORL_DATADIR");
    std::string szShipped = std::string(szData != nullptr ? szData : "") + "/xbr/XC2C64A.map";
    std::string szDir = PenvE2e()->szTmpDir + "xc3sprog-maps";
    std::string szCopy = szDir + "/xc2c64a.map";
    FILE *pfIn = fopen(szShipped.c_str(), "rb");
    if (pfIn == nullptr)
        return "";
    mkdir(szDir.c_str(), 0755);
    FILE *pfOut = fopen(szCopy.c_str(), "wb");
    bool fOk = pfOut != nullptr;
    char rgch[65536];
    for (size_t cb; fOk && (cb = fread(rgch, 1, sizeof(rgch), pfIn)) > 0;)
        fOk = fwrite(rgch, 1, cb, pfOut) == cb;
    fOk = !ferror(pfIn) && fOk;
    fclose(pfIn);
    if (pfOut != nullptr && fclose(pfOut) != 0)
        fOk = false;
    return fOk ? szDir : "";
}

/* xc3sprog programs top.jed: the array the vendor's default.svf programs
 * (played by Brisel), the part started and DONE. */
TEST_F(CpldPeerTest, Xc3sprogProgramsTopJedAsTheVendorsSvfDoes)
{
    std::string szMapDir = SzMapDirForTool();
    ASSERT_FALSE(szMapDir.empty()) << "no map file of the " << szPart << " for xc3sprog (data/xbr)";
    setenv("XC_MAPDIR", szMapDir.c_str(), 1);
    std::string szFile = vendordata::SzFile(szJed);
    BriselPrograms(vendordata::SzFile(szSvf));
    std::vector<std::string> rgszSvf = RgszRows();
    ASSERT_EQ(rgszSvf.size(), 98u) << "rows of the " << szPart;
    ASSERT_NO_FATAL_FAILURE(ExpectXc3sprogErases(szSvf));

    int cEraseShort = atoi(SzCpld("eraseshort").c_str());
    int cUnerased = atoi(SzCpld("unerased").c_str());
    TOOLRUN run = Run({ "-v", szFile });
    ASSERT_TRUE(run.fEnded) << SzTail(run.szOutput);
    EXPECT_EQ(run.codeExit, 0) << SzTail(run.szOutput);
    std::vector<std::string> rgszRow = RgszRows();
    EXPECT_TRUE(rgszRow == rgszSvf) << "rows differing from the vendor's SVF:" << SzRowsDiffering(rgszRow, rgszSvf)
                                       << "\n" << SzTail(run.szOutput);
    EXPECT_EQ(SzCpld("done"), "1");
    EXPECT_EQ(SzCpld("isc"), "0");
    EXPECT_EQ(atoi(SzCpld("eraseshort").c_str()), cEraseShort);
    EXPECT_EQ(atoi(SzCpld("unerased").c_str()), cUnerased);
}

} // namespace
