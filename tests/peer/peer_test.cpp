/*
 * peer_test.cpp - independent JTAG tools as the referee of our FTDI road.
 *
 * openFPGALoader (reads TDO on the rising edge) and xc3sprog (on the
 * falling edge) drive the simulated FT2232H and FT232H chips with their own
 * MPSSE commands, unchanged, through the preload library of shim/. Each
 * must identify the chain and configure the FPGA from every vendor .bit
 * file its part list knows, ending where Brisel ends through the product's
 * FTDI road (Tvxutil, the runtime, the 0x60 firmware library, D2XX) with the
 * same file: DONE, the running design, the status word and the
 * configuration data the FPGA took, as the simulator reports them.
 */
#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <map>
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

/* One FPGA part: its boards (the FT232H one is also on the FTDI road). */
struct PARTB {
    const char *szPart;
    const char *szIdcode;           /* hexadecimal, without leading zeros */
    const char *rgszBoard[2];       /* per CHIPK */
    const char *rgszSerial[2];
};

const PARTB rgpartb[] = {
    { "XC3S200", "1414093", { "p2232hs3", "p232hs3" }, { "210183F22003", "210183F61003" } },
    { "XC3S500E", "1c22093", { "p2232hs3e", "p232hs3e" }, { "210183F22005", "210183F61005" } },
    { "XC3S200A", "2218093", { "p2232hs3a", "p232hs3a" }, { "210183F2200A", "210183F6100A" } },
    { "XC6SLX9", "4001093", { "p2232hs6", "p232hs6" }, { "210183F22006", "210183F61006" } },
};

const char *const rgszChip[2] = { "FT2232H", "FT232H" };

/* What the simulated FPGA ended with; compared between the hosts. */
const char *const rgszFpgaKey[] = { "done", "init", "running", "design", "stat", "crcerror", "iderror",
                                    "synced", "startclock", "startup", "fdri" };

struct FPGAEND {
    std::map<std::string, std::string> mpszsz;
    std::string szCfgData;          /* the CFG_IN scan from its sync word (hex) */
};

std::string SzLower(std::string sz)
{
    for (char &ch : sz)
        ch = char(tolower((unsigned char)ch));
    return sz;
}

std::string SzTail(const std::string &sz)
{
    return sz.size() > 3000 ? "..." + sz.substr(sz.size() - 3000) : sz;
}

KSIMCTL &Simctl()
{
    return PenvE2e()->simctl;
}

std::string SzFpga(const std::string &szBoard, const std::string &szKey)
{
    std::vector<std::string> rgsz;
    Simctl().FCmd("FPGA " + szBoard, &rgsz);
    for (const std::string &sz : rgsz)
        if (sz.compare(0, szKey.size() + 1, szKey + " ") == 0)
            return sz.substr(szKey.size() + 1);
    return "";
}

FPGAEND FpgaendOf(const std::string &szBoard)
{
    FPGAEND end;
    for (const char *szKey : rgszFpgaKey)
        end.mpszsz[szKey] = SzFpga(szBoard, szKey);
    end.szCfgData = Simctl().SzLine("CFGDATA " + szBoard);
    return end;
}

/* False (with the failures) where the ends differ. */
bool FExpectSameEnd(const FPGAEND &endGot, const FPGAEND &endRef)
{
    bool fSame = true;
    for (const char *szKey : rgszFpgaKey) {
        EXPECT_EQ(endGot.mpszsz.at(szKey), endRef.mpszsz.at(szKey)) << szKey;
        fSame = fSame && endGot.mpszsz.at(szKey) == endRef.mpszsz.at(szKey);
    }
    EXPECT_EQ(endGot.szCfgData.size(), endRef.szCfgData.size()) << "configuration data";
    EXPECT_TRUE(endGot.szCfgData == endRef.szCfgData) << "configuration data";
    return fSame && endGot.szCfgData == endRef.szCfgData;
}

/* The board's FTDI channel A is closed (the tool or the library gave it back). */
bool FChannelFree(const std::string &szBoard)
{
    std::vector<std::string> rgsz;
    Simctl().FCmd("FTDI " + szBoard, &rgsz);
    return std::find(rgsz.begin(), rgsz.end(), "A.open 0") != rgsz.end();
}

/* Power cycle: the FPGA unconfigured, as at power-on. */
void PowerCycle(const std::string &szBoard)
{
    ASSERT_TRUE(Simctl().FCmd("UNPLUG " + szBoard));
    ASSERT_TRUE(Simctl().FCmd("PLUG " + szBoard));
    ASSERT_TRUE(Simctl().FCmd("WAIT " + szBoard + " present 60000"));
    ASSERT_EQ(SzFpga(szBoard, "done"), "0") << szBoard;
}

/* The part of the table a .bit file's part text names (the longest model
 * name that begins "XC" + the text); nullptr when none. */
const PARTB *PpartbOfFile(const std::string &szPartText)
{
    std::string szXc = "XC";
    for (char ch : szPartText)
        szXc += char(toupper((unsigned char)ch));
    const PARTB *ppartbBest = nullptr;
    for (const PARTB &partb : rgpartb)
        if (szXc.compare(0, strlen(partb.szPart), partb.szPart) == 0 &&
            (ppartbBest == nullptr || strlen(partb.szPart) > strlen(ppartbBest->szPart)))
            ppartbBest = &partb;
    return ppartbBest;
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

/* Brisel's name of the only device of the part's FT232H board. */
std::string SzBriselName(const PARTB &partb)
{
    std::string szDvc = std::string("SN:") + partb.rgszSerial[chipk232h];
    uint32_t erc = 99;
    int32_t cdvc = -1;
    JTDVC jtdvc = {};
    if (!FRoadReady() || !BriselInitScanChain(szDvc.c_str(), nullptr, &erc) || !BriselGetScdvcCount(&cdvc, &erc) ||
        cdvc != 1 || !BriselGetJtdvc(0, &jtdvc, &erc))
        return "";
    return jtdvc.szName;
}

/* Where Brisel ends with the file on the part's FT232H board (once per file). */
const FPGAEND *PfpgaendBrisel(const PARTB &partb, const std::string &szFile)
{
    static std::map<std::string, FPGAEND> mpszend;
    auto it = mpszend.find(szFile);
    if (it != mpszend.end())
        return &it->second;
    const char *szBoard = partb.rgszBoard[chipk232h];
    PowerCycle(szBoard);
    if (SzBriselName(partb).empty()) {
        ADD_FAILURE() << "Brisel did not identify " << szBoard;
        return nullptr;
    }
    std::string szDvc = std::string("SN:") + partb.rgszSerial[chipk232h];
    uint32_t erc = 99;
    /* The vendor's files start on CCLK: the part check only. */
    if (!BriselSetConfigFile(szFile.c_str(), 0, 1, &erc)) {
        ADD_FAILURE() << "Brisel refused " << szFile << ": " << erc;
        return nullptr;
    }
    RECORDER::Get().Reset();
    if (!BriselProgramDvc(szDvc.c_str(), 0, E2eCallback, &erc) || !RECORDER::Get().FWaitEnd(120000)) {
        ADD_FAILURE() << "Brisel did not program " << szFile << ": " << erc;
        return nullptr;
    }
    std::vector<REPORT> rgreport = RECORDER::Get().Reports();
    int32_t stc = rgreport.empty() ? 0 : rgreport.back().stc;
    if (stc != stcStatusGood && stc != stcDone) {
        ADD_FAILURE() << "Brisel ended " << stc << " with " << szFile;
        return nullptr;
    }
    if (!FAwait([&] { return FChannelFree(szBoard); }, std::chrono::seconds(60))) {
        ADD_FAILURE() << "Brisel kept " << szBoard << " open";
        return nullptr;
    }
    FPGAEND end = FpgaendOf(szBoard);
    EXPECT_EQ(end.mpszsz["done"], "1") << "Brisel with " << szFile;
    EXPECT_EQ(end.mpszsz["running"], "1") << "Brisel with " << szFile;
    return &(mpszend[szFile] = end);
}

class PeerToolTest : public ::testing::TestWithParam<size_t> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(PenvE2e() != nullptr && PenvE2e()->fOk);
        if (SzToolPath(Tool()).empty())
            KOR_MISSING() << Tool().szName << " is not installed (Debian package " << SzLower(Tool().szName)
                         << "; tools/install-deps.sh): not run";
        if (SzShimPath().empty())
            KOR_MISSING() << "the preload library ftdishim.so was not built (libftdi1-dev missing): not run";
    }

    const PEERTOOL &Tool() const { return RgpeertoolAll()[GetParam()]; }

    /* Runs the tool on the chip; the channel given back afterwards. */
    TOOLRUN Run(const PARTB &partb, CHIPK chipk, std::vector<std::string> rgszArg, unsigned tmsLimit)
    {
        std::vector<std::string> rgszAll = RgszCableArgs(Tool(), chipk, partb.rgszSerial[chipk]);
        rgszAll.insert(rgszAll.end(), rgszArg.begin(), rgszArg.end());
        std::string szLog = PenvE2e()->szTmpDir + Tool().szName + ".log";
        TOOLRUN run = RunTool(Tool(), rgszAll, tmsLimit, szLog);
        EXPECT_TRUE(FAwait([&] { return FChannelFree(partb.rgszBoard[chipk]); }, std::chrono::seconds(60)))
            << partb.rgszBoard[chipk] << " still open after " << Tool().szName;
        return run;
    }
};

TEST_P(PeerToolTest, IdentifiesTheChainsAsBriselDoes)
{
    int cRun = 0;
    for (const PARTB &partb : rgpartb) {
        if (!FToolKnowsPart(Tool(), partb.szPart))
            continue;
        std::string szName = SzBriselName(partb);
        EXPECT_EQ(szName, partb.szPart) << "Brisel on " << partb.rgszBoard[chipk232h];
        for (CHIPK chipk : { chipk2232h, chipk232h }) {
            SCOPED_TRACE(std::string(Tool().szName) + " on the " + rgszChip[chipk] + " board " +
                         partb.rgszBoard[chipk]);
            TOOLRUN run = Run(partb, chipk, { Tool().szDetectOpt }, 120000);
            ASSERT_TRUE(run.fEnded) << SzTail(run.szOutput);
            EXPECT_EQ(run.codeExit, 0) << SzTail(run.szOutput);
            std::string szOut = SzLower(run.szOutput);
            EXPECT_NE(szOut.find(partb.szIdcode), std::string::npos) << SzTail(run.szOutput);
            EXPECT_NE(szOut.find(SzLower(szName)), std::string::npos) << SzTail(run.szOutput);
            cRun++;
        }
        /* The other part's cable (its USB product id) does not find the chip. */
        SCOPED_TRACE(std::string(Tool().szName) + " with the FT232H cable on the FT2232H board");
        std::vector<std::string> rgszArg = RgszCableArgs(Tool(), chipk232h, partb.rgszSerial[chipk2232h]);
        rgszArg.push_back(Tool().szDetectOpt);
        TOOLRUN run = RunTool(Tool(), rgszArg, 120000, PenvE2e()->szTmpDir + Tool().szName + ".log");
        ASSERT_TRUE(run.fEnded) << SzTail(run.szOutput);
        EXPECT_EQ(SzLower(run.szOutput).find(partb.szIdcode), std::string::npos) << SzTail(run.szOutput);
        EXPECT_TRUE(FChannelFree(partb.rgszBoard[chipk2232h]));
    }
    EXPECT_GT(cRun, 0);
}

TEST_P(PeerToolTest, ConfiguresFromTheVendorFilesAsBriselDoes)
{
    std::vector<std::string> rgszFile = vendordata::RgszFiles(".bit");
    if (rgszFile.empty())
        KOR_MISSING() << "no vendor .bit files (shared/testdata/vendor beside the checkout, or KOR_VENDOR_DIR): "
                        "not run";
    int cRun = 0;
    for (const std::string &szFile : rgszFile) {
        vendordata::VBIT vbit;
        ASSERT_TRUE(vendordata::FReadBit(szFile, &vbit)) << szFile;
        const PARTB *ppartb = PpartbOfFile(vbit.szPart);
        if (ppartb == nullptr || !FToolKnowsPart(Tool(), ppartb->szPart)) {
            printf("%s: part %s is not in %s's part list, passed over\n", szFile.c_str(), vbit.szPart.c_str(),
                   Tool().szName);
            continue;
        }
        const FPGAEND *pendRef = PfpgaendBrisel(*ppartb, szFile);
        ASSERT_TRUE(pendRef != nullptr) << szFile;
        for (CHIPK chipk : { chipk2232h, chipk232h }) {
            const char *szBoard = ppartb->rgszBoard[chipk];
            SCOPED_TRACE(std::string(Tool().szName) + ", " + Tool().szEdge + ", with " + szFile + " on the " +
                         rgszChip[chipk] + " board " + szBoard);
            PowerCycle(szBoard);
            TOOLRUN run = Run(*ppartb, chipk, { szFile }, 300000);
            ASSERT_TRUE(run.fEnded) << SzTail(run.szOutput);
            bool fEndedWell = FToolEndedWell(Tool(), ppartb->szPart, run);
            EXPECT_TRUE(fEndedWell) << "exit code " << run.codeExit << "\n" << SzTail(run.szOutput);
            if (fEndedWell && run.codeExit != 0)
                printf("%s ended with %d after configuring %s (its own crash, known): end state checked\n",
                       Tool().szName, run.codeExit, ppartb->szPart);
            if (!FExpectSameEnd(FpgaendOf(szBoard), *pendRef))
                printf("%s output:\n%s\n", Tool().szName, SzTail(run.szOutput).c_str());
            cRun++;
        }
    }
    printf("%d runs of %s compared with Brisel\n", cRun, Tool().szName);
    EXPECT_GT(cRun, 0);
}

INSTANTIATE_TEST_SUITE_P(Tools, PeerToolTest, ::testing::Range(size_t(0), RgpeertoolAll().size()),
                         [](const ::testing::TestParamInfo<size_t> &info) {
                             return std::string(RgpeertoolAll()[info.param].szName);
                         });

} // namespace
