// The Miravo3 memory programming engine against a simulated board, through
// the platform's device libraries and the FPGA configuration of the scan-chain
// library (as the desktop program's callback does): the memories the
// simulator ends with, the files written, and the exact log lines.

#include <stdio.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "brisel.h"
#include "emulated.h"
#include "korsimenv.h"
#include "memport.h"
#include "memprog.h"
#include "mosk.h"
#include "kelm.h"

// Runs memory jobs through RunMemJob on a simulated board and checks three things afterwards: the
// log, the files and the simulated memories. The fixture fills a MEMHOST with callbacks, and Run
// gives each job a fresh MEMDEVPORT, collecting the engine's lines and then the result's final
// lines in one log. Memory contents are set and read over the simulator's control commands, so the
// checks do not depend on the engine's own transfers. Design options take effect when the design
// starts, so a test sets the option first and then calls Unconfigure. The last two tests need no
// board.
KORSIM_ENVIRONMENT(KORSIM_CONFIG, "memprog", true);

namespace {


// The plug-in's own texts.
std::string SzPluginString(int ids)
{
    struct BSSTRDEF {
        int ids;
        const char *sz;
    };
// Each entry of strings.inc expands to one initializer of the table; the macro is dropped again
// right after the include.
#define BSSTR(id, text) {id, text},
    static const BSSTRDEF rgstr[] = {
#include "strings.inc"
    };
#undef BSSTR
    // The first entry with the id wins; an unknown id falls through to an empty string instead of
    // failing the test here.
    for (const BSSTRDEF &str : rgstr)
        if (str.ids == ids)
            return str.sz;
    return std::string();
}

// Starts the scan-chain library once for the whole test program and ends it after the last test.
// SetUp only records the outcome, and the fixture's SetUp asserts on it, so a failed start is
// reported by each test that needs the library.
class BRISELENV : public ::testing::Environment {
public:
    void SetUp() override
    {
        uint32_t erc = 0;
        fOk = BriselInit(&erc) != 0;
    }
    void TearDown() override
    {
        uint32_t erc = 0;
        BriselTerm(&erc);
    }
    bool fOk = false;
};
// Registered during static initialization, before the tests run. Googletest owns the object, so
// this pointer is for reading fOk and must not be deleted.
BRISELENV *const g_pbrisel = static_cast<BRISELENV *>(::testing::AddGlobalTestEnvironment(new BRISELENV));

// A file that cannot be opened gives an empty vector, just like an empty file; a test that has to
// tell them apart also calls FFileExists.
std::vector<uint8_t> RgbFile(const std::string &szPath)
{
    std::ifstream f(szPath, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string &szPath, const std::vector<uint8_t> &rgb)
{
    std::ofstream f(szPath, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char *>(rgb.data()), std::streamsize(rgb.size()));
}

// A xorshift generator, so the same seed gives the same bytes in every run and a test can rebuild
// its data instead of keeping it. A shorter pattern is the start of a longer one with the same
// seed.
std::vector<uint8_t> RgbPattern(size_t cb, unsigned seed)
{
    std::vector<uint8_t> rgb(cb);
    // The + 1 keeps seed 0 from giving a zero state, which xorshift could never leave.
    uint32_t u = seed * 2654435761u + 1;
    for (auto &b : rgb) {
        u ^= u << 13;
        u ^= u >> 17;
        u ^= u << 5;
        b = uint8_t(u);
    }
    return rgb;
}

// Tests by opening for reading, so a file that exists but cannot be read counts as absent.
bool FFileExists(const std::string &szPath)
{
    FILE *pf = fopen(szPath.c_str(), "rb");
    if (pf)
        fclose(pf);
    return pf != nullptr;
}

// Common state for the board tests. The host's callbacks capture this fixture, mtx guards rgszLog,
// and fCancel is shared by reference with the port of each run.
class MemProg : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(PkorsimEnv() && PkorsimEnv()->fOk) << (PkorsimEnv() ? PkorsimEnv()->szErr : "");
        ASSERT_TRUE(g_pbrisel->fOk);
        szDir = SzKorTestDir("memprog");
        // Copied here, so a derived fixture has to set szBoard and szConn in its constructor,
        // which runs before SetUp.
        host.szConn = szConn;
        // fnOnLog is called while mtx is held. A hook must therefore not call Log or SzLog, which
        // would lock the same non-recursive mutex again; setting fCancel is fine.
        host.fnLog = [this](const std::string &sz) {
            std::lock_guard<std::mutex> lock(mtx);
            rgszLog.push_back(sz);
            if (fnOnLog)
                fnOnLog(sz);
        };
        host.fnConfigure = [this]() {
            // Counted before the forced failure, so cconfigure gives the attempts to load the
            // design, not the successes.
            cconfigure++;
            if (fConfigureFails)
                return false;
            uint32_t erc = 0;
            // The chain must be initialized and the file set before programming; the && stops at
            // the first call that fails.
            return BriselInitScanChain(szConn.c_str(), nullptr, &erc) &&
                   BriselSetConfigFile(SzDesign().c_str(), 0, 0, &erc) && BriselProgramDvc(szConn.c_str(), 0, nullptr, &erc);
        };
        host.fnString = SzPluginString;
        // The simulator keeps its options between tests, and a failed ASSERT skips the clean-up at
        // the end of a test. Clearing them here keeps one test's option out of the next.
        for (const char *szOpt : { "miravo3.readflip", "miravo3.failcmd", "miravo3.stuck" })
            Cmd(std::string("DOPT ") + szBoard + " " + szOpt + " -");
    }

    std::string SzDesign()
    {
        return std::string(KOR_BSDIR) + "/00D - Miravo3 - 1.bit";
    }
    // A refused command is recorded as a failure but does not end the test; the caller then gets
    // whatever lines were returned.
    std::vector<std::string> Cmd(const std::string &szCmd)
    {
        std::vector<std::string> rgsz;
        std::string szErr;
        EXPECT_TRUE(PkorsimEnv()->simctl.FCmd(szCmd, &rgsz, &szErr)) << szCmd << ": " << szErr;
        return rgsz;
    }
    // The FPGA stops running a design (as after the board's configuration reset).
    void Unconfigure()
    {
        // The reset is asserted and then released. The next run must load the design again, which
        // is also how changed options reach it. The ASSERT leaves only this helper, not the
        // calling test.
        HIF hif = 0;
        ASSERT_TRUE(KelmOpen(&hif, szConn.c_str()));
        EXPECT_TRUE(MoskConfigReset(hif, 1));
        EXPECT_TRUE(MoskConfigReset(hif, 0));
        KelmClose(hif);
    }
    // Has the simulator save the range to a file and reads that file, bypassing the engine under
    // test.
    std::vector<uint8_t> Mem(const std::string &szMem, uint32_t addr, uint32_t cb)
    {
        std::string szFile = szDir + "memsave.bin";
        Cmd("MEMSAVE " + std::string(szBoard) + " " + szMem + " " + szFile + " " + std::to_string(addr) + " " +
            std::to_string(cb));
        return RgbFile(szFile);
    }
    void LoadMem(const std::string &szMem, uint32_t addr, const std::vector<uint8_t> &rgb)
    {
        std::string szFile = szDir + "memload.bin";
        WriteFile(szFile, rgb);
        Cmd("MEMLOAD " + std::string(szBoard) + " " + szMem + " " + szFile + " " + std::to_string(addr));
    }
    // Starts with an empty log, so a test sees the lines of its latest run only. fCancel is not
    // reset here: after a cancelled run the test must clear it itself.
    MEMRESULT Run(const MEMJOB &job)
    {
        {
            // The inner scope releases the lock before the job starts, because fnLog takes the
            // same mutex for every line.
            std::lock_guard<std::mutex> lock(mtx);
            rgszLog.clear();
        }
        MEMDEVPORT port(host, fCancel);
        MEMRESULT result = RunMemJob(port, job);
        EXPECT_EQ(port.Hif(), 0u);   // the device is closed on every path
        std::lock_guard<std::mutex> lock(mtx);
        // The final lines come with the result and are added directly, so fnOnLog does not see
        // them.
        for (auto &sz : result.rgszFinal)
            rgszLog.push_back(sz);
        return result;
    }
    std::vector<std::string> Log()
    {
        // Returns a copy made under the lock, so callers can compare it without holding mtx.
        std::lock_guard<std::mutex> lock(mtx);
        return rgszLog;
    }
    std::string SzLog()
    {
        std::string sz;
        for (auto &szLine : Log())
            sz += szLine + "\n";
        return sz;
    }
    // The run's log without the time of the final line.
    std::vector<std::string> LogNoTime()
    {
        std::vector<std::string> rgsz = Log();
        // Strips an ending such as " (21 ms)" or " (1 sec)" from the last line only. Counts in
        // earlier lines, such as "(65537 Bytes)", stay and are compared.
        if (!rgsz.empty())
            rgsz.back() = std::regex_replace(rgsz.back(), std::regex(" \\([0-9]+ (ms|sec)\\)$"), "");
        return rgsz;
    }
    // A design already running, so a run starts with the probe's text.
    void EnsureDesign()
    {
        // A read of zero bytes transfers no memory data but still goes through finding or loading
        // the design. Its log is discarded by the next Run.
        MEMJOB job;
        job.op = opReadBack;
        job.tgt = tgtRam;
        job.cbRead = 0;
        job.szReadFile = szDir + "warmup.bin";
        ASSERT_TRUE(Run(job).fOk) << SzLog();
    }

    // Simulator commands address the board by szBoard while the device libraries use szConn; both
    // must name the same board.
    std::string szBoard = "mp1";
    std::string szConn = "SN:210183000D31";
    MEMHOST host;
    // Stays set until a test clears it.
    std::atomic<bool> fCancel{ false };
    std::mutex mtx;
    std::vector<std::string> rgszLog;
    std::function<void(const std::string &)> fnOnLog;
    std::string szDir;
    std::atomic<int> cconfigure{ 0 };
    // Makes fnConfigure fail without calling the library.
    bool fConfigureFails = false;
};

TEST_F(MemProg, ReadLoadsTheDesignOnceThenFindsIt)
{
    Unconfigure();
    MEMJOB job;
    job.op = opReadBack;
    job.tgt = tgtRam;
    job.addrRead = 0x123456;
    // 0x10001 is 65537 bytes, one more than a 64 KB piece, so the last piece is a single byte. The
    // odd length also rules out code that handles whole words only.
    job.cbRead = 0x10001;
    job.szReadFile = szDir + "read1.bin";
    MEMRESULT result = Run(job);
    ASSERT_TRUE(result.fOk) << SzLog();
    EXPECT_EQ(LogNoTime(), (std::vector<std::string>{
                               "Configuring FPGA with memory manager...",
                               "Reading memory content to file: \"" + job.szReadFile + "\" (65537 Bytes)",
                               "done" }));
    EXPECT_EQ(cconfigure.load(), 1);
    EXPECT_EQ(RgbFile(job.szReadFile), Mem("ram", 0x123456, 0x10001));
    EXPECT_FALSE(FFileExists(job.szReadFile + ".tmp~"));
    // The first comparison was against whatever the RAM held; loading a known pattern makes the
    // second one prove that the right bytes and addresses were read.
    std::vector<uint8_t> rgb = RgbPattern(0x10001, 1);
    LoadMem("ram", 0x123456, rgb);

    // The second run finds the design and reads in pieces of 64 KB plus one byte.
    Cmd(std::string("DLOGCLEAR ") + szBoard);
    result = Run(job);
    ASSERT_TRUE(result.fOk) << SzLog();
    EXPECT_EQ(Log().at(0), "FPGA is configured with memory manager...");
    EXPECT_EQ(cconfigure.load(), 1);
    EXPECT_EQ(RgbFile(job.szReadFile), rgb);
    // The last command carries the full length 0x10001, which shows that the range is requested
    // once although its data arrives in pieces.
    std::vector<std::string> rgszDlog = Cmd(std::string("DLOG ") + szBoard);
    ASSERT_FALSE(rgszDlog.empty());
    EXPECT_EQ(rgszDlog.back(), "cmd 0x34 addr 0x00123456 len 0x00010001");

    // An empty read gives an empty file.
    job.cbRead = 0;
    ASSERT_TRUE(Run(job).fOk) << SzLog();
    EXPECT_TRUE(FFileExists(job.szReadFile));
    EXPECT_TRUE(RgbFile(job.szReadFile).empty());
}

TEST_F(MemProg, WriteEveryTouchedSpiBlockIsErasedAndVerified)
{
    EnsureDesign();
    // Old contents in both blocks the range touches, and in the next one.
    Cmd(std::string("MEMFILL ") + szBoard + " spi 0x10000 0x30000 0x00");
    std::vector<uint8_t> rgb = RgbPattern(0x30, 2);
    std::string szFile = szDir + "data.bin";
    WriteFile(szFile, rgb);
    MEMJOB job;
    job.op = opWriteFile;
    job.tgt = tgtSpi;
    job.fVerify = true;
    job.szWriteFile = szFile;
    // 0x1FFF0 + 0x30 ends at 0x20020, so 16 bytes fall into the block at 0x10000 and 32 into the
    // one at 0x20000.
    job.addrWrite = 0x1FFF0;
    ASSERT_TRUE(Run(job).fOk) << SzLog();
    EXPECT_EQ(LogNoTime(), (std::vector<std::string>{
                               "FPGA is configured with memory manager...", "Erasing memory...",
                               "Configuring memory with:  \"" + szFile + "\" (48 Bytes)",
                               "Verifying memory configuration...", "done" }));
    // The buffer stands for flash from 0x10000 on, so address 0x1FFF0 is offset 0xFFF0. Bytes
    // around the data must read 0xFF from the erase, and offset 0x20000 is the block at 0x30000,
    // which must keep its zeros.
    std::vector<uint8_t> rgbExpect(0x30000, 0xFF);
    std::copy(rgb.begin(), rgb.end(), rgbExpect.begin() + 0xFFF0);
    std::fill(rgbExpect.begin() + 0x20000, rgbExpect.end(), 0x00);   // untouched block
    EXPECT_TRUE(Mem("spi", 0x10000, 0x30000) == rgbExpect);
}

// Each long phase sets the bar's range anew and fills it: the erase walk by
// blocks, programming, verifying and reading by kilobytes.
TEST_F(MemProg, ProgressRunsThroughEachPhase)
{
    EnsureDesign();
    struct PHASE {
        uint32_t cstep;
        std::vector<uint32_t> rgpos;
    };
    std::vector<PHASE> rgphase;
    // A range call opens a new phase and later positions go to the newest one. Positions before
    // the first range are dropped.
    host.fnProgress = [&rgphase](bool fRange, uint32_t n) {
        if (fRange)
            rgphase.push_back({n, {}});
        else if (!rgphase.empty())
            rgphase.back().rgpos.push_back(n);
    };
    std::string szFile = szDir + "progress.bin";
    // 0x28000 bytes are 160 KB: three 64 KB blocks to erase, and pieces of 64, 64 and 32 KB, hence
    // the positions 64, 128 and 160.
    WriteFile(szFile, RgbPattern(0x28000, 5));
    MEMJOB job;
    job.op = opWriteFile;
    job.tgt = tgtSpi;
    job.fVerify = true;
    job.szWriteFile = szFile;
    ASSERT_TRUE(Run(job).fOk) << SzLog();
    ASSERT_EQ(rgphase.size(), 3u);
    EXPECT_EQ(rgphase[0].cstep, 3u);   // 64 KB blocks 0, 0x10000, 0x20000
    EXPECT_EQ(rgphase[0].rgpos, (std::vector<uint32_t>{1, 2, 3}));
    for (size_t i = 1; i < 3; i++) {
        SCOPED_TRACE(i == 1 ? "program" : "verify");
        EXPECT_EQ(rgphase[i].cstep, 0x28000u / 1024);
        EXPECT_EQ(rgphase[i].rgpos, (std::vector<uint32_t>{64, 128, 160}));   // 64 KB pieces
    }

    rgphase.clear();
    job = MEMJOB();
    job.op = opReadBack;
    job.tgt = tgtRam;
    // 0x18000 bytes are 96 KB, or 0x60 steps, read as 64 KB and then 32 KB. A read has no erase or
    // verify phase, so one range is expected.
    job.cbRead = 0x18000;
    job.szReadFile = szDir + "progress-read.bin";
    ASSERT_TRUE(Run(job).fOk) << SzLog();
    ASSERT_EQ(rgphase.size(), 1u);
    EXPECT_EQ(rgphase[0].cstep, 0x60u);
    EXPECT_EQ(rgphase[0].rgpos, (std::vector<uint32_t>{64, 96}));
    // The callback refers to the local rgphase, while host lives on in the fixture, so it is
    // removed before the test returns.
    host.fnProgress = nullptr;
}

// The same fixture on another simulated board, whose SPI flash has larger erase blocks.
class MemProgBigSpi : public MemProg {
protected:
    MemProgBigSpi()
    {
        szBoard = "mp2";
        szConn = "SN:210183000D32";
    }
};

TEST_F(MemProgBigSpi, ErasesIn128KBlocks)
{
    EnsureDesign();
    Cmd(std::string("DLOGCLEAR ") + szBoard);
    std::string szFile = szDir + "big.bin";
    // 0x30000 bytes end in the middle of the second 128 KB block, so two block addresses are
    // expected; 64 KB blocks would give three.
    WriteFile(szFile, RgbPattern(0x30000, 3));
    MEMJOB job;
    job.op = opProgram;
    job.tgt = tgtSpi;
    job.szProgramFile = szFile;
    ASSERT_TRUE(Run(job).fOk) << SzLog();
    EXPECT_EQ(Log().back().rfind("Memory configuration successful.", 0), 0u) << SzLog();
    std::vector<std::string> rgszQuery;
    // The prefix "cmd 0x23 " is 9 characters long, and the 15 after it are the address field, such
    // as "addr 0x00020000".
    for (auto &sz : Cmd(std::string("DLOG ") + szBoard))
        if (sz.rfind("cmd 0x23 ", 0) == 0)
            rgszQuery.push_back(sz.substr(9, 15));
    EXPECT_EQ(rgszQuery, (std::vector<std::string>{ "addr 0x00000000", "addr 0x00020000" }));
    EXPECT_TRUE(Mem("spi", 0, 0x30000) == RgbFile(szFile));
}

// A .bit file for the parallel flash: its data bit-reversed, then each pair
// of bytes exchanged; an Intel HEX file at its own addresses, unchanged.
TEST_F(MemProg, ProgramBpiFromBitAndMcs)
{
    EnsureDesign();
    std::vector<uint8_t> rgbData = { 0x01, 0x80, 0x0F, 0xAA, 0x12, 0x34 };
    std::vector<uint8_t> rgbBit = { 0x00, 0x09, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x00, 0x00, 0x01 };
    // Appends one header section: the key, a two-byte length with the high byte first, the text
    // and a closing zero. The length includes that zero, and since the high byte is fixed at 0 the
    // text must stay below 255 characters.
    auto section = [&](char key, const std::string &sz) {
        rgbBit.push_back(uint8_t(key));
        rgbBit.push_back(0);
        rgbBit.push_back(uint8_t(sz.size() + 1));
        rgbBit.insert(rgbBit.end(), sz.begin(), sz.end());
        rgbBit.push_back(0);
    };
    section('a', "memtest;UserID=0xFFFFFFFF");
    section('b', "3s500efg320");
    section('c', "2026/12/11");
    section('d', "03:30:00");
    // The data section has a four-byte length instead; the six data bytes fit in its last byte.
    rgbBit.insert(rgbBit.end(), { 'e', 0, 0, 0, uint8_t(rgbData.size()) });
    rgbBit.insert(rgbBit.end(), rgbData.begin(), rgbData.end());
    std::string szBit = szDir + "image.bit";
    WriteFile(szBit, rgbBit);
    // Zeros beforehand make the erase visible: the two bytes after the six of image data must come
    // out as 0xFF.
    Cmd(std::string("MEMFILL ") + szBoard + " bpi 0 0x10 0x00");
    MEMJOB job;
    job.op = opProgram;
    job.tgt = tgtBpi;
    job.fVerify = true;
    job.szProgramFile = szBit;
    ASSERT_TRUE(Run(job).fOk) << SzLog();
    // 0x0F and 0xAA reverse to 0xF0 and 0x55 and are then exchanged, giving 0x55, 0xF0. The first
    // pair, 0x01 and 0x80, comes out unchanged because reversing and exchanging cancel out there.
    EXPECT_EQ(Mem("bpi", 0, 8), (std::vector<uint8_t>{ 0x01, 0x80, 0x55, 0xF0, 0x2C, 0x48, 0xFF, 0xFF }));

    std::string szMcs = szDir + "image.mcs";
    {
        std::ofstream f(szMcs);
        // The first record sets the upper address half to 0x0002 and the second puts four bytes at
        // offset 0x8000, so the data belongs at 0x28000.
        f << ":020000040002F8\n:04800000DEADBEEF44\n:00000001FF\n";
    }
    job.szProgramFile = szMcs;
    ASSERT_TRUE(Run(job).fOk) << SzLog();
    EXPECT_EQ(Mem("bpi", 0x28000, 4), (std::vector<uint8_t>{ 0xDE, 0xAD, 0xBE, 0xEF }));
    EXPECT_EQ(Mem("bpi", 0, 2), (std::vector<uint8_t>{ 0x01, 0x80 }));   // outside the image: kept
}

TEST_F(MemProg, EraseSpiLeavesTheWholeChipBlank)
{
    EnsureDesign();
    // Marks the first and the last 16 bytes of the 16 MB chip, so an erase that stops short at
    // either end is noticed.
    Cmd(std::string("MEMFILL ") + szBoard + " spi 0x0 0x10 0x00");
    Cmd(std::string("MEMFILL ") + szBoard + " spi 0xFFFFF0 0x10 0x12");
    MEMJOB job;
    job.op = opErase;
    job.tgt = tgtSpi;
    ASSERT_TRUE(Run(job).fOk) << SzLog();
    EXPECT_EQ(Mem("spi", 0, 0x10), std::vector<uint8_t>(0x10, 0xFF));
    EXPECT_EQ(Mem("spi", 0xFFFFF0, 0x10), std::vector<uint8_t>(0x10, 0xFF));
    EXPECT_EQ(LogNoTime().at(1), "Erasing memory...");
    EXPECT_EQ(LogNoTime().back(), "done");
}

// The full memory test over the RAM: the rows of the first seven
// differences, "..." after them, and the total. The sanitizer trees test
// the first 512 KB of the RAM, the native and wine runs all 16 MB.
TEST_F(MemProg, FullTestReportsDifferences)
{
    EnsureDesign();
    const uint32_t cbMem = FSmallDataRun() ? 0x80000 : cbMemMiravo3;
    const std::string szMem = std::to_string(cbMem);
    // szFlip lists the addresses the design reads back wrongly, rgaddr the ones expected as rows,
    // at most seven. Even 20 errors in 512 KB are below 0.004%, so "0.00%" holds for both memory
    // sizes.
    struct CASE {
        const char *szFlip;
        std::vector<uint32_t> rgaddr;
        std::string szTotal;
    } rgcase[] = {
        { "", {}, "" },
        { "5,9,10", { 5, 9, 10 }, "Total errors: 3 / " + szMem + " (0.00%)" },
        { "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20", { 1, 2, 3, 4, 5, 6, 7 },
          "Total errors: 20 / " + szMem + " (0.00%)" },
    };
    for (const CASE &c : rgcase) {
        Cmd(std::string("DOPT ") + szBoard + " miravo3.readflip " + (*c.szFlip ? c.szFlip : "-"));
        Unconfigure();   // the design reads its options when it starts
        MEMJOB job;
        job.op = opFullTest;
        job.tgt = tgtRam;
        job.cbMem = cbMem;
        MEMRESULT result = Run(job);
        ASSERT_TRUE(result.fOk) << SzLog();
        // The test data is random, so the expected "Written" column is taken from the simulated
        // RAM itself. The flip affects what the design reads, not what is stored: the "Read"
        // column is the stored byte with bit 0 inverted.
        std::vector<uint8_t> rgbRam = Mem("ram", 0, 32);
        std::vector<std::string> rgszExpect = { "Configuring FPGA with memory manager...",
                                                "Programming memory with random test data... (" + szMem + " Bytes)",
                                                "Verifying memory configuration..." };
        if (!c.szTotal.empty()) {
            rgszExpect.push_back("Address\tWritten\tRead");
            for (uint32_t addr : c.rgaddr) {
                char sz[64];
                snprintf(sz, sizeof(sz), "0x%04X\t0x%02X\t0x%02X", addr, rgbRam[addr], rgbRam[addr] ^ 1);
                rgszExpect.push_back(sz);
            }
            // Only the case with 20 differences has seven rows here, so this stands for "more than
            // seven"; a case with exactly seven would need a different condition.
            if (c.rgaddr.size() == 7)
                rgszExpect.push_back("...");
            rgszExpect.push_back(c.szTotal);
        }
        rgszExpect.push_back("done");
        EXPECT_EQ(LogNoTime(), rgszExpect) << c.szFlip;
        EXPECT_NE(Log().back(), "done");   // the run takes more than 20 ms
    }
}

TEST_F(MemProg, FailuresEndWithTheirText)
{
    EnsureDesign();
    std::string szEmpty = szDir + "empty.bin";
    WriteFile(szEmpty, {});
    std::string szSmall = szDir + "small.bin";
    WriteFile(szSmall, RgbPattern(0x100, 4));
    std::string szMissing = szDir + "missing.bin";
    remove(szMissing.c_str());

    // "past the end" writes 0x100 bytes at 0xFFFF80, 0x80 more than the 16 MB hold. "mismatch"
    // flips address 0x40010, which is byte 0x10 of the image written at 0x40000.
    struct CASE {
        const char *szName;
        int op, tgt;
        std::string szFile;
        int32_t addrWrite;
        const char *szOpt;   // a design option for this case
        std::vector<std::string> rgszTail;   // the last lines of the log
    } rgcase[] = {
        { "empty", opWriteFile, tgtRam, szEmpty, 0, nullptr,
          { "Nothing to write. File is empty.", "Memory configuration failed." } },
        { "missing", opProgram, tgtSpi, szMissing, 0, nullptr,
          { "Error accessing file:  \"" + szMissing + "\"", "Memory configuration failed." } },
        { "past the end", opWriteFile, tgtRam, szSmall, 0xFFFF80, nullptr,
          { "Error accessing file:  \"" + szSmall + "\"", "Memory configuration failed." } },
        { "mismatch", opWriteFile, tgtBpi, szSmall, 0x40000, "miravo3.readflip 0x40010",
          { "Verifying memory configuration...", "data mismatch", "Memory configuration failed." } },
        { "erase fails", opWriteFile, tgtSpi, szSmall, 0, "miravo3.failcmd 0x23",
          { "Erasing memory...", "failed", "Memory configuration failed." } },
    };
    for (const CASE &c : rgcase) {
        // The option has to be set before Unconfigure, since the design reads it when it starts.
        if (c.szOpt) {
            Cmd(std::string("DOPT ") + szBoard + " " + c.szOpt);
            Unconfigure();
        }
        MEMJOB job;
        job.op = c.op;
        job.tgt = c.tgt;
        job.fVerify = true;
        // Write and program jobs take their file from different fields; filling both lets one
        // table serve both operations.
        job.szProgramFile = job.szWriteFile = c.szFile;
        job.addrWrite = c.addrWrite;
        MEMRESULT result = Run(job);
        EXPECT_FALSE(result.fOk) << c.szName;
        std::vector<std::string> rgsz = Log();
        // Must hold before the next check, which steps back from the end of the log by this many
        // lines.
        ASSERT_GE(rgsz.size(), c.rgszTail.size()) << c.szName;
        EXPECT_EQ(std::vector<std::string>(rgsz.end() - c.rgszTail.size(), rgsz.end()), c.rgszTail)
            << c.szName << "\n" << SzLog();
        if (c.szOpt) {
            // Cuts the option at its first space, so "miravo3.readflip 0x40010" is cleared as
            // "miravo3.readflip -". The second Unconfigure makes the next case start a design
            // without it.
            Cmd(std::string("DOPT ") + szBoard + " " + std::string(c.szOpt).substr(0, strcspn(c.szOpt, " ")) + " -");
            Unconfigure();
        }
    }
    // Nothing of the refused image reached the RAM's end.
    std::vector<uint8_t> rgbSmall = RgbPattern(0x100, 4);
    rgbSmall.resize(0x80);
    EXPECT_NE(Mem("ram", 0xFFFF80, 0x80), rgbSmall);
}

TEST_F(MemProg, DesignThatCannotBeLoaded)
{
    Unconfigure();
    fConfigureFails = true;
    MEMJOB job;
    job.op = opErase;
    job.tgt = tgtBpi;
    EXPECT_FALSE(Run(job).fOk);
    EXPECT_EQ(Log(), (std::vector<std::string>{ "Configuring FPGA with memory manager...",
                                                 "Failed to program FPGA with test image.",
                                                 "Memory configuration failed." }));
}

TEST_F(MemProg, DesignThatDoesNotAnswer)
{
    Cmd(std::string("DOPT ") + szBoard + " miravo3.stuck 1");
    Unconfigure();
    MEMJOB job;
    job.op = opReadBack;
    job.tgt = tgtRam;
    job.szReadFile = szDir + "never.bin";
    // A file left by an earlier run would spoil the check below that none was created.
    remove(job.szReadFile.c_str());
    EXPECT_FALSE(Run(job).fOk);
    EXPECT_EQ(Log(), (std::vector<std::string>{ "Configuring FPGA with memory manager...",
                                                 "Communication with the FPGA failed.",
                                                 "Memory configuration failed." }));
    EXPECT_FALSE(FFileExists(job.szReadFile));
    // SetUp clears the option but does not restart the design, so the stuck one must be unloaded
    // here or the next test would find it running.
    Cmd(std::string("DOPT ") + szBoard + " miravo3.stuck -");
    Unconfigure();
}

// A cancel in the middle of a transfer ends the run with the cancel text
// only; a read-back cancelled part-way leaves no file; the next run works
// (8 MB of pieces, 1 MB in the sanitizer trees).
TEST_F(MemProg, CancelThenStartAgain)
{
    EnsureDesign();
    const int32_t cbWhole = FSmallDataRun() ? 0x100000 : 0x800000;
    std::string szFile = szDir + "whole.bin";
    WriteFile(szFile, RgbPattern(cbWhole, 5));
    MEMJOB job;
    job.op = opWriteFile;
    job.tgt = tgtRam;
    job.szWriteFile = szFile;
    // Cancelling from the log line just before the transfer makes the moment repeatable, without a
    // timer.
    fnOnLog = [this](const std::string &sz) {
        if (sz.rfind("Configuring memory with:", 0) == 0)
            fCancel = true;
    };
    EXPECT_FALSE(Run(job).fOk);
    EXPECT_EQ(Log().back(), "Memory configuration cancelled.");
    // The three lines are the probe's text, the "Configuring memory with:" line and the cancel
    // text; no failure text may be added.
    EXPECT_EQ(Log().size(), 3u) << SzLog();

    MEMJOB jobRead;
    jobRead.op = opReadBack;
    jobRead.tgt = tgtRam;
    jobRead.cbRead = cbWhole;
    jobRead.szReadFile = szDir + "cancelled.bin";
    remove(jobRead.szReadFile.c_str());
    fnOnLog = [this](const std::string &sz) {
        if (sz.rfind("Reading memory", 0) == 0)
            fCancel = true;
    };
    // Still set from the first run; otherwise this run would be cancelled before reaching the line
    // the hook waits for.
    fCancel = false;
    EXPECT_FALSE(Run(jobRead).fOk);
    EXPECT_EQ(Log().back(), "Memory configuration cancelled.");
    EXPECT_FALSE(FFileExists(jobRead.szReadFile));
    EXPECT_FALSE(FFileExists(jobRead.szReadFile + ".tmp~"));

    // Both the hook and the flag must go, since the hook would otherwise be free to cancel a later
    // read again.
    fnOnLog = nullptr;
    fCancel = false;
    ASSERT_TRUE(Run(job).fOk) << SzLog();
    EXPECT_TRUE(Mem("ram", 0, uint32_t(cbWhole)) == RgbFile(szFile));
}

// A data transfer the board has stalled ends at the cancel request, not at
// the runtime's transfer time-out: the run ends with the cancel text within
// moments, and the next run programs the memory.
TEST_F(MemProg, CancelEndsAStalledTransfer)
{
    EnsureDesign();
    std::string szFile = szDir + "stalled.bin";
    std::vector<uint8_t> rgb = RgbPattern(0x40000, 8);
    WriteFile(szFile, rgb);
    MEMJOB job;
    job.op = opWriteFile;
    job.tgt = tgtRam;
    job.szWriteFile = szFile;
    Cmd(std::string("FAULT ") + szBoard + " stall 30000");   // the first 64 KB piece stops part-way
    std::atomic<bool> fStalled{ false };
    std::chrono::steady_clock::time_point tCancel;
    // Polls the board's state until 30000 bytes have gone out, for up to 1200 waits of 50 ms,
    // about a minute. It cancels in either case, so Run is not left waiting if the stall is never
    // seen.
    std::thread thrCancel([&] {
        for (int i = 0; i < 1200 && !fStalled; i++) {
            for (const std::string &sz : Cmd(std::string("STATE ") + szBoard))
                fStalled = fStalled || (sz.rfind("phase ", 0) == 0 && sz.find(" out=30000 ") != std::string::npos);
            if (!fStalled)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        tCancel = std::chrono::steady_clock::now();
        fCancel = true;
    });
    MEMRESULT result = Run(job);
    auto tEnd = std::chrono::steady_clock::now();
    // Joined before any ASSERT, because leaving the test with a running thread would end the
    // program. The join also makes it valid to read tCancel, which is not atomic.
    thrCancel.join();
    // Cleared ahead of the checks, so that a failed ASSERT does not leave the board stalled for
    // later tests.
    Cmd(std::string("FAULT ") + szBoard + " clear");
    ASSERT_TRUE(fStalled) << "the transfer never stalled";
    EXPECT_FALSE(result.fOk);
    EXPECT_EQ(Log().back(), "Memory configuration cancelled.") << SzLog();
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(tEnd - tCancel).count(), 5000)
        << "the cancel waited for the transfer's time-out";

    fCancel = false;
    ASSERT_TRUE(Run(job).fOk) << SzLog();
    EXPECT_EQ(Mem("ram", 0, uint32_t(rgb.size())), rgb);
}

TEST(MemProgText, ElapsedTime)
{
    // The cases sit on the limits: up to 20 ms gives no text, 21 to 999 gives milliseconds, and
    // from 1000 on whole seconds rounded down, so 61999 gives 61.
    struct { uint32_t ms; const char *sz; } rgcase[] = {
        { 0, "" }, { 20, "" }, { 21, " (21 ms)" }, { 999, " (999 ms)" }, { 1000, " (1 sec)" }, { 1500, " (1 sec)" },
        { 61999, " (61 sec)" },
    };
    for (auto &c : rgcase)
        EXPECT_EQ(SzElapsed(c.ms), c.sz) << c.ms;
}

TEST(MemProgText, TestDataIsBitsSevenToFourteen)
{
    // Shifting a 15-bit value right by 7 leaves at most 255, so nothing is lost in the byte. The
    // three values give 0, 144 and 49.
    std::vector<uint8_t> rgb = RgbMemTestData(1, 3);
    // 15-bit values 41, 18467, 6334 of the generator seeded with 1.
    EXPECT_EQ(rgb, (std::vector<uint8_t>{ uint8_t(41 >> 7), uint8_t(18467 >> 7), uint8_t(6334 >> 7) }));
    EXPECT_NE(RgbMemTestData(1, 64), RgbMemTestData(2, 64));
}

} // namespace
