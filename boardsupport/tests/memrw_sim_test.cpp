// The Miravo2 memory page's worker against a simulated Miravo2 board: the
// memory design loaded through the scan-chain library, RAM and flash read
// into files and written from files, the flash erased, cancels and faults;
// checked in the board's memories, its register write log and its design
// log, and in the exact status lines.

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "brisel.h"
#include "korsimenv.h"
#include "memrw.h"
#include "simawait.h"
#include "voziri.h"

KORSIM_ENVIRONMENT(KORSIM_CONFIG, "memrw", true);

namespace {

const char szBoard[] = "mem1";
const char szConn[] = "SN:210183000D06";
// SzMemDesignPath puts " MEM" before the extension, so this names "006 - Miravo2 - 2 MEM.bit" in
// the board support directory.
const std::string szDesign = SzMemDesignPath(std::string(KOR_BSDIR) + "/006 - Miravo2 - 2.bit");

// Each BSSTR(id, text) entry of strings.inc becomes one {id, text} pair of the map, so the macro
// has to be defined before the include and is dropped right after it.
#define BSSTR(id, text) {id, text},
const std::map<int, std::string> mpszText = {
#include "miravo2/strings.inc"
};
#undef BSSTR

// Looks up with find because the map is const; an id without a text gives an empty string.
std::string SzText(int ids)
{
    auto it = mpszText.find(ids);
    return it == mpszText.end() ? std::string() : it->second;
}

// The page and host as the worker sees them: texts of the plug-in, a
// recorded status window, the FPGA configured through the scan-chain
// library as the program does, and the overwrite question's answer.
class TESTUI : public MEMRWUI {
public:
    std::string SzText(int ids) override { return ::SzText(ids); }
    // Called by the worker while the test thread polls the log, hence the lock.
    void Log(const char *sz) override
    {
        std::lock_guard<std::mutex> lock(mtx);
        rgszLog.push_back(sz);
    }
    bool FConfigureFpga(const char *szPath) override
    {
        // Counted before the attempt, so a configuration that fails counts too.
        cConfigure++;
        uint32_t erc = 0;
        bool fOk = BriselInitScanChain(szConn, nullptr, &erc) && BriselSetConfigFile(szPath, 0, 0, &erc) &&
                   BriselProgramDvc(szConn, 0, nullptr, &erc);
        // The hook runs after the programming, whether or not it worked, and is then cleared. A
        // fault armed in it therefore hits the operation's own transfer and not the configuration,
        // and the next operation starts without it unless the test sets the hook again.
        if (fnAfterConfigure)
            fnAfterConfigure();
        fnAfterConfigure = nullptr;
        return fOk;
    }
    bool FAskOverwrite(const char *szText, const char *szCaption) override
    {
        std::lock_guard<std::mutex> lock(mtx);
        // Caption and text are kept as one string, "caption|text", so a test can compare both at
        // once.
        rgszAsk.push_back(std::string(szCaption) + "|" + szText);
        return fYes;
    }
    void EnableControls(bool fRunning) override
    {
        // true is recorded when an operation takes the controls and false when it gives them back,
        // so one undisturbed operation leaves {true, false}.
        rgfEnable.push_back(fRunning);
        if (!fRunning)
            cBack++;
    }
    void Ended() override
    {
        // A test can set fnEnded to hold the worker in its last step; without it this returns at
        // once.
        if (fnEnded)
            fnEnded();
    }
    // The page's waits, at a twentieth (the simulated board has no need of them).
    void SleepMs(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms / 20)); }

    std::vector<std::string> RgszLog()
    {
        // Returns a copy made under the lock, so the caller can compare it while the worker goes
        // on logging.
        std::lock_guard<std::mutex> lock(mtx);
        return rgszLog;
    }
    bool FLogged(const std::string &sz)
    {
        auto rgsz = RgszLog();
        // Matches a whole line, not a part of one.
        return std::find(rgsz.begin(), rgsz.end(), sz) != rgsz.end();
    }

    // Guards rgszLog and rgszAsk in the callbacks. The tests clear rgszLog directly, which they do
    // only between operations, when no worker is logging.
    std::mutex mtx;
    std::vector<std::string> rgszLog, rgszAsk;
    std::vector<bool> rgfEnable;
    // Atomic, like cBack, because the worker's callbacks change it while the test thread may be
    // reading.
    std::atomic<int> cConfigure{0};
    std::atomic<int> cBack{0};   // times the controls were given back
    std::function<void()> fnEnded;
    // Yes by default, so a test that reads into an existing file goes on unless it sets this to
    // false.
    bool fYes = true;
    std::function<void()> fnAfterConfigure;
};

std::vector<uint8_t> RgbFile(const std::string &sz)
{
    // A missing file gives an empty vector, just like an empty file; tests that must tell the two
    // apart open the file with fopen.
    std::ifstream is(sz, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(is), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string &sz, const std::vector<uint8_t> &rgb)
{
    // Replaces what the file held; an empty vector leaves an empty file.
    std::ofstream os(sz, std::ios::binary | std::ios::trunc);
    os.write(reinterpret_cast<const char *>(rgb.data()), std::streamsize(rgb.size()));
}

std::vector<uint8_t> RgbPattern(size_t cb, uint8_t bSeed)
{
    std::vector<uint8_t> rgb(cb);
    // The i * 7 part alone would repeat every 256 bytes, so i >> 8 shifts each 256-byte page by
    // one and a misplaced page shows up. With seed 0x30, byte 0 is 0x30, byte 1 is 0x37 and byte
    // 256 is 0x31. The whole pattern repeats after 64 KiB.
    for (size_t i = 0; i < cb; i++)
        rgb[i] = uint8_t(i * 7 + bSeed + (i >> 8));
    return rgb;
}

// First line of an operation that gets as far as configuring the FPGA; a log without it shows that
// the operation was refused earlier.
const std::string szLoad = "Configuring board with memory manager";

class MemRw : public ::testing::Test {
protected:
    // The scan-chain library is set up once for all tests of the suite, since FConfigureFpga calls
    // it in each operation.
    static void SetUpTestSuite()
    {
        uint32_t erc = 0;
        BriselInit(&erc);
    }
    static void TearDownTestSuite()
    {
        uint32_t erc = 0;
        BriselTerm(&erc);
    }
    void SetUp() override
    {
        // Must come first: Cmd uses the environment without a check of its own, and a fatal
        // failure in SetUp keeps the test body from running.
        ASSERT_TRUE(PkorsimEnv() != nullptr && PkorsimEnv()->fOk) << (PkorsimEnv() ? PkorsimEnv()->szErr : "");
        szDir = SzKorTestDir("memrw");
        Cmd("DLOGCLEAR " + std::string(szBoard));
        // The simulated board outlives a single test, so options a test left set are taken back
        // here with the value "-". Stalls are not: a test that uses StallAfterConfigure clears the
        // fault itself.
        for (const char *szKey : {"flash.erasenotready", "flash.erasezero", "flash.programflip", "ram.stuck0", "ram.stuck1"})
            Cmd(std::string("DOPT ") + szBoard + " " + szKey + " -");
    }
    std::vector<std::string> Cmd(const std::string &szCmd)
    {
        std::vector<std::string> rgsz;
        std::string szErr;
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value. After a failed command the test goes on with whatever lines came back.
        EXPECT_TRUE(PkorsimEnv()->simctl.FCmd(szCmd, &rgsz, &szErr)) << szCmd << ": " << szErr;
        return rgsz;
    }
    // Joined without a separator, so szDir has to end in one.
    std::string Path(const std::string &szLeaf) { return szDir + szLeaf; }
    // The board's memory range as the simulator holds it.
    std::vector<uint8_t> RgbMem(const char *szMem, uint32_t addr, uint32_t cb)
    {
        // The simulator hands memory over through a file. It is removed after reading, so that a
        // later save that fails cannot pass off old bytes as current ones.
        std::string szFile = Path(std::string("mem-") + szMem + ".bin");
        Cmd("MEMSAVE " + std::string(szBoard) + " " + szMem + " " + szFile + " " + std::to_string(addr) + " " +
            std::to_string(cb));
        std::vector<uint8_t> rgb = RgbFile(szFile);
        remove(szFile.c_str());
        return rgb;
    }
    void Fill(const char *szMem, uint32_t addr, uint32_t cb, uint8_t b)
    {
        Cmd("MEMFILL " + std::string(szBoard) + " " + szMem + " " + std::to_string(addr) + " " + std::to_string(cb) +
            " " + std::to_string(b));
    }
    std::vector<std::string> DesignLog() { return Cmd("DLOG " + std::string(szBoard)); }
    // Runs an operation to its end; false when it did not end in time.
    bool FRun(MEMRW &memrw, MEMOP op, const MEMRWREQ &req)
    {
        // False also when the operation could not be started. True says only that it ended, not
        // that it worked; the outcome is in the status lines.
        if (!memrw.FStart(op, req))
            return false;
        // 12000 waits of 10 ms, so at least two minutes before giving up.
        for (int i = 0; i < 12000 && memrw.FBusy(); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return !memrw.FBusy();
    }
    // The board's memories exist once the memory design has run.
    void EnsureMemories()
    {
        // Two or more lines of MEMINFO mean that the memories are there already and no operation
        // is needed.
        if (Cmd("MEMINFO " + std::string(szBoard)).size() >= 2)
            return;
        MEMRW memrw(ui, szConn, szDesign);
        WriteFile(Path("one.bin"), {0});
        // Writing one zero byte to RAM address 0 is enough to get the memory design loaded. Tests
        // that look at low RAM fill it afterwards.
        ASSERT_TRUE(FRun(memrw, memopWrite, Req(Path("one.bin"), "0", "", false)));
        // Wiped so that tests can compare whole logs from an empty start. cConfigure is not reset,
        // so a test that checks it must take its own starting value.
        ui.rgszLog.clear();
        ui.rgfEnable.clear();
    }
    // The next data transfer on the board stalls after cb bytes: set once
    // the FPGA is configured (the configuration moves data too).
    void StallAfterConfigure(uint32_t cb)
    {
        // cb is captured by value because the hook runs later, once this function has returned.
        ui.fnAfterConfigure = [this, cb] { Cmd("FAULT " + std::string(szBoard) + " stall " + std::to_string(cb)); };
    }
    // Start and length are texts, as typed into the page's fields, and fHex sets the base of both.
    // Writes pass an empty length, as the size comes from the file.
    static MEMRWREQ Req(const std::string &szFile, const std::string &szStart, const std::string &szLength, bool fFlash,
                        bool fHex = false, bool fVerify = false)
    {
        MEMRWREQ req;
        req.szFile = szFile;
        req.szStart = szStart;
        req.szLength = szLength;
        req.fFlash = fFlash;
        req.fHex = fHex;
        req.fVerify = fVerify;
        return req;
    }

    TESTUI ui;
    std::string szDir;
};

TEST(MemRwText, NumberFieldsAndDesignName)
{
    // n is compared only for texts that must parse.
    struct CASE { const char *sz; bool fHex; bool fOk; long long n; };
    // Leading blanks are accepted but trailing ones are not, a sign must touch its digits, and 0x
    // is allowed only in hex and needs a digit after it. A negative number parses; refusing it is
    // left to the operation, as FieldAndFileErrors shows.
    const CASE rgcase[] = {
        {"10", true, true, 0x10},   {"10", false, true, 10},     {"1A", false, false, 0}, {"1a", true, true, 0x1A},
        {"  0x1F", true, true, 31}, {"0x1F", false, false, 0},   {"-5", false, true, -5}, {"+7", true, true, 7},
        {"", false, false, 0},      {"0x", true, false, 0},      {"12 ", false, false, 0}, {"- 5", false, false, 0},
        {"16777216", false, true, 0x1000000},
    };
    for (const CASE &c : rgcase) {
        long long n = 0;
        EXPECT_EQ(FParseMemNumber(c.sz, c.fHex, &n), c.fOk) << '"' << c.sz << '"';
        if (c.fOk) {
            EXPECT_EQ(n, c.n) << c.sz;
        }
    }
    EXPECT_EQ(SzMemDesignPath("X:\\shared\\BoardSupport\\006 - Miravo2 - 0.bit"),
              "X:\\shared\\BoardSupport\\006 - Miravo2 - 0 MEM.bit");
    // A name the function cannot turn into a memory design gives an empty string, not a guess.
    EXPECT_EQ(SzMemDesignPath("image.bin"), "");
}

TEST_F(MemRw, RamWriteAtAnOddAddressThenReadBack)
{
    EnsureMemories();
    // A filler that does not occur in the file, so a changed neighbour would show.
    Fill("ram", 0, 16, 0x5A);
    MEMRW memrw(ui, szConn, szDesign);
    WriteFile(Path("four.bin"), {0x11, 0x22, 0x33, 0x44});
    // The log is read only at the end of the test, so it covers the write and the read back.
    Cmd("REGLOGCLEAR " + std::string(szBoard));
    ASSERT_TRUE(FRun(memrw, memopWrite, Req(Path("four.bin"), "3", "", false)));
    EXPECT_EQ(ui.RgszLog(), (std::vector<std::string>{szLoad, "Writing to RAM (this may take up to 2 minutes)",
                                                      "Write complete"}));
    // The bytes beside the file keep what they held.
    EXPECT_EQ(RgbMem("ram", 0, 9), (std::vector<uint8_t>{0x5A, 0x5A, 0x5A, 0x11, 0x22, 0x33, 0x44, 0x5A, 0x5A}));
    EXPECT_EQ(ui.rgfEnable, (std::vector<bool>{true, false}));

    ui.rgszLog.clear();
    ASSERT_TRUE(FRun(memrw, memopRead, Req(Path("back.bin"), "3", "4", false)));
    EXPECT_EQ(ui.RgszLog(), (std::vector<std::string>{szLoad, "Reading RAM content to file (this may take up to 2 minutes)",
                                                      "Succesfully read RAM"}));
    EXPECT_EQ(RgbFile(Path("back.bin")), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
    // Read set-up at 2: read array, the address low byte first, the stream.
    auto rgszReg = Cmd("REGLOG " + std::string(szBoard));
    ASSERT_FALSE(rgszReg.empty());
    // Address 3 is rounded down to the word at 2 and goes out as 02, 00, 00 in registers 1 to 3.
    EXPECT_NE(rgszReg[0].find("04:FF 00:15 00:17 00:1F 01:02 02:00 03:00 00:3F"), std::string::npos) << rgszReg[0];
}

TEST_F(MemRw, FlashWriteErasesFirstPadsToWordsAndVerifies)
{
    EnsureMemories();
    // Zeros, because erased flash reads 0xFF and an erase is then visible. 0x40010 bytes cover
    // blocks 0 and 1, of 0x20000 bytes each, and the first 16 bytes of block 2.
    Fill("flash", 0, 0x40010, 0x00);
    MEMRW memrw(ui, szConn, szDesign);
    WriteFile(Path("four.bin"), {0x11, 0x22, 0x33, 0x44});
    Cmd("REGLOGCLEAR " + std::string(szBoard));
    ASSERT_TRUE(FRun(memrw, memopWrite, Req(Path("four.bin"), "3", "", true, false, true)));
    EXPECT_EQ(ui.RgszLog(),
              (std::vector<std::string>{szLoad, "Erasing flash (this may take up to 2 minutes)", "Erase complete",
                                        "Writing to Flash (this may take up to 2 minutes)", "Write complete",
                                        "Verifying Flash ...", "Flash verification succeeded"}));
    // The file lies wholly in block 0, yet block 1 is erased as well.
    EXPECT_EQ(DesignLog(), (std::vector<std::string>{"erase 0x000000", "erase 0x020000"}));
    EXPECT_EQ(RgbMem("flash", 0, 9), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0x11, 0x22, 0x33, 0x44, 0xFF, 0xFF}));
    EXPECT_EQ(RgbMem("flash", 0x40000, 4), (std::vector<uint8_t>{0, 0, 0, 0}));   // block 2 untouched
    auto rgszReg = Cmd("REGLOG " + std::string(szBoard));
    ASSERT_FALSE(rgszReg.empty());
    // The file takes 3 to 6, so the words run from 2 to 7 and one FF is sent before and one after
    // the four bytes. Programming FF leaves an erased byte as it is.
    EXPECT_NE(rgszReg[0].find("01:02 02:00 03:00 00:3F 07:FF 07:11 07:22 07:33 07:44 07:FF"), std::string::npos)
        << rgszReg[0];
}

TEST_F(MemRw, FlashWriteToTheEndErases130BlocksAndVerifyFindsAFlippedBit)
{
    EnsureMemories();
    MEMRW memrw(ui, szConn, szDesign);
    auto rgb = RgbPattern(16, 0x30);
    WriteFile(Path("tail.bin"), rgb);
    // Address 0xFFFFF5 is byte 5 of the file, which starts at 0xFFFFF0.
    Cmd("DOPT " + std::string(szBoard) + " flash.programflip 0xFFFFF5");
    ASSERT_TRUE(FRun(memrw, memopWrite, Req(Path("tail.bin"), "FFFFF0", "", true, true, true)));
    auto rgszDlog = DesignLog();
    // The file sits in the last block, but the erase does not start there: entry 127 is block 127,
    // as 127 * 0x20000 = 0xFE0000. The address's high byte is twice the block number, so blocks
    // 128 and 129 give 256 and 258, which wrap to 0 and 2 in a byte.
    ASSERT_EQ(rgszDlog.size(), 130u);
    EXPECT_EQ(rgszDlog[127], "erase 0xFE0000");
    EXPECT_EQ(rgszDlog[128], "erase 0x000000");   // register value of 256: block 0 again
    EXPECT_EQ(rgszDlog[129], "erase 0x020000");
    EXPECT_EQ(ui.RgszLog().back(), "Error: Flash verification failed");
    auto rgbExpect = rgb;
    // Byte 5 of the pattern is 0x30 + 35 = 0x53, stored as 0x52. Checking the memory itself shows
    // that the verify reported real damage and not a bad transfer.
    rgbExpect[5] ^= 1;
    EXPECT_EQ(RgbMem("flash", 0xFFFFF0, 16), rgbExpect);
}

// Memories that do not keep what they were given: the verify finds it.
TEST_F(MemRw, VerifyFindsWhatTheMemoryDidNotKeep)
{
    EnsureMemories();
    MEMRW memrw(ui, szConn, szDesign);
    WriteFile(Path("ff.bin"), std::vector<uint8_t>(8, 0xFF));
    WriteFile(Path("ones.bin"), std::vector<uint8_t>(8, 0x01));
    struct CASE { const char *szKey, *szValue; MEMRWREQ req; std::string szLast; };
    // Bytes of 0xFF need every bit left at 1 by the erase. In RAM, bytes of 0x01 lose their only
    // set bit when bit 0 is stuck at 0, but lose nothing when bit 1 is, so the last case must
    // succeed.
    const CASE rgcase[] = {
        {"flash.erasezero", "4", Req(Path("ff.bin"), "0", "", true, false, true), "Error: Flash verification failed"},
        {"ram.stuck0", "0x01", Req(Path("ones.bin"), "200", "", false, false, true), "Error: RAM verification failed"},
        {"ram.stuck0", "0x02", Req(Path("ones.bin"), "200", "", false, false, true), "RAM verification succeeded"},
    };
    for (const CASE &c : rgcase) {
        ui.rgszLog.clear();
        Cmd(std::string("DOPT ") + szBoard + " " + c.szKey + " " + c.szValue);
        ASSERT_TRUE(FRun(memrw, memopWrite, c.req));
        // Taken back before the checks, so the next case starts with a memory that works.
        Cmd(std::string("DOPT ") + szBoard + " " + c.szKey + " -");
        ASSERT_FALSE(ui.RgszLog().empty());
        EXPECT_EQ(ui.RgszLog().back(), c.szLast) << c.szKey << " " << c.szValue;
    }
}

TEST_F(MemRw, FieldAndFileErrors)
{
    EnsureMemories();
    MEMRW memrw(ui, szConn, szDesign);
    WriteFile(Path("four.bin"), {1, 2, 3, 4});
    WriteFile(Path("empty.bin"), {});
    struct CASE { MEMOP op; MEMRWREQ req; std::vector<std::string> rgszLog; };
    const std::string szOut = Path("never.bin");
    // A file left from before would raise the overwrite question and spoil the check at the end.
    remove(szOut.c_str());
    // Reads have both fields and the range checked before the FPGA is configured, so those logs
    // lack szLoad. A write's range depends on the file's size, which is judged after the
    // configuration, though a missing file is noticed before it. The limit is 0x1000000 for both
    // memories, and the message says flash even for RAM: 0xFFFFFF + 2 and 16777213 + 4 both end
    // one byte past it.
    const CASE rgcase[] = {
        {memopRead, Req(szOut, "1A", "4", false), {"Error: Invalid address string"}},
        {memopRead, Req(szOut, "-1", "4", false), {"Error: Negative address entered"}},
        {memopRead, Req(szOut, "0", "four", false), {"Error: Invalid length string"}},
        {memopRead, Req(szOut, "0", "0", false), {"Error: Length must be a positive integer"}},
        {memopRead, Req(szOut, "FFFFFF", "2", false, true), {"Error: Attempting to access past end of flash"}},
        {memopRead, Req(szOut, "0", "16777217", true), {"Error: Attempting to access past end of flash"}},
        {memopWrite, Req(Path("four.bin"), "16777213", "", false), {szLoad, "Error: Attempting to access past end of flash"}},
        {memopWrite, Req(Path("empty.bin"), "0", "", true), {szLoad, "Error: File is empty"}},
        {memopWrite, Req(Path("missing.bin"), "0", "", true), {"Error accessing file: " + Path("missing.bin")}},
        {memopRead, Req(Path("nodir/x.bin"), "0", "4", false), {szLoad, "Error accessing file: " + Path("nodir/x.bin")}},
    };
    for (const CASE &c : rgcase) {
        ui.rgszLog.clear();
        // An operation refused for its fields still starts and ends normally; only the log tells.
        ASSERT_TRUE(FRun(memrw, c.op, c.req));
        EXPECT_EQ(ui.RgszLog(), c.rgszLog) << c.req.szStart << " " << c.req.szLength;
    }
    // Opened directly because RgbFile would give the same result for a missing and an empty file.
    FILE *pf = fopen(szOut.c_str(), "rb");
    EXPECT_EQ(pf, nullptr);   // no read failed after creating its file
    if (pf)
        fclose(pf);
}

TEST_F(MemRw, OverwriteQuestion)
{
    EnsureMemories();
    MEMRW memrw(ui, szConn, szDesign);
    std::string szOut = Path("keep.bin");
    WriteFile(szOut, {9, 9});
    ui.fYes = false;
    // EnsureMemories may have configured the board already, so only the change counts.
    int cConfigure = ui.cConfigure;
    ASSERT_TRUE(FRun(memrw, memopRead, Req(szOut, "0", "4", false)));
    ASSERT_EQ(ui.rgszAsk.size(), 1u);
    // The caption says flash although RAM is being read.
    EXPECT_EQ(ui.rgszAsk[0], "Flash read|Are you sure you want to overwrite the file?\n" + szOut);
    EXPECT_TRUE(ui.RgszLog().empty());
    // A refusal ends the read before the board is touched: nothing logged, no configuration, and
    // the old file kept.
    EXPECT_EQ(ui.cConfigure, cConfigure);
    EXPECT_EQ(RgbFile(szOut), (std::vector<uint8_t>{9, 9}));
    ui.fYes = true;
    Fill("ram", 0, 4, 0x77);
    ASSERT_TRUE(FRun(memrw, memopRead, Req(szOut, "0", "4", false)));
    // The two old bytes are replaced by the four read, not added to.
    EXPECT_EQ(RgbFile(szOut), (std::vector<uint8_t>{0x77, 0x77, 0x77, 0x77}));
}

// The read-back file is written and checked before the success line: a
// file that cannot be written whole ends the read with the file error and
// leaves the target empty.
TEST_F(MemRw, ReadReportsSuccessOnlyOnceTheFileIsWritten)
{
    EnsureMemories();
    MEMRW memrw(ui, szConn, szDesign);
    std::string szOut = Path("blocked.bin");
    // With no target file there is no overwrite question on the way.
    remove(szOut.c_str());
    std::string szPart = szOut + ".part";
    // Clears a directory left by an earlier run, which would make mkdir fail.
    rmdir(szPart.c_str());
    // A directory under that name cannot be opened as a file for writing, even by a user whom file
    // permissions do not stop.
    ASSERT_EQ(mkdir(szPart.c_str(), 0700), 0);   // the file beside the target cannot be made
    ASSERT_TRUE(FRun(memrw, memopRead, Req(szOut, "0", "16", false)));
    rmdir(szPart.c_str());
    EXPECT_EQ(ui.RgszLog(), (std::vector<std::string>{szLoad, "Reading RAM content to file (this may take up to 2 minutes)",
                                                      "Error accessing file: " + szOut}));
    EXPECT_TRUE(RgbFile(szOut).empty());
}

// Waits until the log holds sz (the worker got that far).
bool FAwaitLog(TESTUI &ui, const std::string &sz)
{
    // Gives up after at least 30 seconds. A line from an earlier operation would match at once, so
    // the log has to be cleared before waiting for a text it may already hold.
    for (int i = 0; i < 3000; i++) {
        if (ui.FLogged(sz))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST_F(MemRw, CancelDuringTheReadLeavesTheFileEmptyAndTheNextReadWorks)
{
    EnsureMemories();
    auto rgb = RgbPattern(0x100000, 0x21);
    MEMRW memrw(ui, szConn, szDesign);
    WriteFile(Path("mb.bin"), rgb);
    ASSERT_TRUE(FRun(memrw, memopWrite, Req(Path("mb.bin"), "100000", "", false, true)));
    ui.rgszLog.clear();
    std::string szOut = Path("cancelled.bin");
    remove(szOut.c_str());
    // The stall keeps the 1 MB read unfinished for as long as the test needs, so the cancel cannot
    // come too late.
    StallAfterConfigure(4096);
    ASSERT_TRUE(memrw.FStart(memopRead, Req(szOut, "100000", "100000", false, true)));
    ASSERT_TRUE(FAwaitLog(ui, "Reading RAM content to file (this may take up to 2 minutes)"));
    // The status line alone does not prove that data is flowing; this waits until 4096 bytes have
    // moved and the transfer is stuck halfway.
    ASSERT_TRUE(FAwaitSimPhaseMoved(PkorsimEnv()->simctl, szBoard, 4096)) << "the read never reached the board";
    memrw.Cancel();
    // Cancel only asks the worker to stop, so its end has to be awaited.
    FAwait([&] { return !memrw.FBusy(); }, MsAwaitLimit(std::chrono::seconds(60)), std::chrono::milliseconds(10));
    ASSERT_FALSE(memrw.FBusy());
    EXPECT_EQ(ui.RgszLog().back(), "Transfer Canceled");
    EXPECT_TRUE(RgbFile(szOut).empty());
    // The target must exist although it is empty, which RgbFile alone cannot show.
    FILE *pf = fopen(szOut.c_str(), "rb");
    EXPECT_NE(pf, nullptr);
    if (pf)
        fclose(pf);
    // The next read has to run on a board that no longer stalls.
    Cmd("FAULT " + std::string(szBoard) + " clear");
    ui.rgszLog.clear();
    // The empty file from the cancelled read is there now, and the default answer lets it be
    // overwritten.
    ASSERT_TRUE(FRun(memrw, memopRead, Req(szOut, "100000", "100000", false, true)));
    EXPECT_EQ(ui.RgszLog().back(), "Succesfully read RAM");
    EXPECT_EQ(RgbFile(szOut), rgb);
}

TEST_F(MemRw, EraseFlashWithRamChosenAndACancelledErase)
{
    EnsureMemories();
    // All 16 MB are zeroed, so a block that the erase skips stands out in the comparison below.
    Fill("flash", 0, 0x1000000, 0x00);
    MEMRW memrw(ui, szConn, szDesign);
    // RAM is chosen and the fields are empty: an erase depends on neither.
    ASSERT_TRUE(FRun(memrw, memopErase, Req("", "", "", false)));
    EXPECT_EQ(ui.RgszLog(), (std::vector<std::string>{szLoad, "Erasing flash (this may take up to 2 minutes)",
                                                      "Erase complete"}));
    // 0x1000000 / 0x20000 = 128, each block once, without the extra blocks a write erases.
    EXPECT_EQ(DesignLog().size(), 128u);
    EXPECT_EQ(RgbMem("flash", 0, 0x1000000), std::vector<uint8_t>(0x1000000, 0xFF));

    // A flash that never gets ready: the erase waits until it is cancelled,
    // then ends without a message.
    ui.rgszLog.clear();
    // Stays set to the end of the test; the next SetUp takes it back.
    Cmd("DOPT " + std::string(szBoard) + " flash.erasenotready 1");
    ASSERT_TRUE(memrw.FStart(memopErase, Req("", "", "", false)));
    ASSERT_TRUE(FAwaitLog(ui, "Erasing flash (this may take up to 2 minutes)"));
    // a while in which the erase must not end by itself
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(memrw.FBusy());
    memrw.Cancel();
    FAwait([&] { return !memrw.FBusy(); }, MsAwaitLimit(std::chrono::seconds(60)), std::chrono::milliseconds(10));
    EXPECT_FALSE(memrw.FBusy());
    // The announcement is still the last line, so no "Transfer Canceled" follows as it does for a
    // read.
    EXPECT_EQ(ui.RgszLog().back(), "Erasing flash (this may take up to 2 minutes)");
}

TEST_F(MemRw, ATransferThatFailsEndsTheWaitAndTheReadWritesNothing)
{
    EnsureMemories();
    MEMRW memrw(ui, szConn, szDesign);
    std::string szOut = Path("unplugged.bin");
    remove(szOut.c_str());
    // Keeps the read in progress, so that the board disappears in the middle of a transfer.
    StallAfterConfigure(4096);
    ASSERT_TRUE(memrw.FStart(memopRead, Req(szOut, "0", "100000", false, true)));
    ASSERT_TRUE(FAwaitLog(ui, "Reading RAM content to file (this may take up to 2 minutes)"));
    ASSERT_TRUE(FAwaitSimPhaseMoved(PkorsimEnv()->simctl, szBoard, 4096)) << "the read never reached the board";
    Cmd("UNPLUG " + std::string(szBoard));
    for (int i = 0; i < 3000 && memrw.FBusy(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Kept in a variable and asserted only after the board is back. Leaving the test here would
    // hand an unplugged board to the tests that follow.
    bool fEnded = !memrw.FBusy();
    Cmd("PLUG " + std::string(szBoard));
    // The plugged board has to be present again before it is given further commands.
    Cmd("WAIT " + std::string(szBoard) + " present");
    Cmd("FAULT " + std::string(szBoard) + " clear");
    ASSERT_TRUE(fEnded);
    EXPECT_EQ(ui.RgszLog().back(), "Communication with the FPGA failed.");
    EXPECT_TRUE(RgbFile(szOut).empty());
}

// The controls come back before the worker has closed the device and left;
// a user who clicks at once must get the operation, not nothing. The
// worker's last step here waits until the start is waiting for it.
TEST_F(MemRw, AStartRightAfterTheControlsCameBackWaitsForTheWorker)
{
    EnsureMemories();
    std::atomic<bool> fWaiting{false};   // outlives the worker (memrw below)
    MEMRW memrw(ui, szConn, szDesign);
    // Runs on the worker and holds it until fWaiting is set. The 60 second limit lets the worker
    // go on if that never happens, so the test fails instead of hanging.
    ui.fnEnded = [&] {
        auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!fWaiting && std::chrono::steady_clock::now() < tEnd)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    std::string szOut = Path("first.bin");
    ASSERT_TRUE(memrw.FStart(memopRead, Req(szOut, "0", "16", false)));
    auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polls the atomic counter, since the worker is still running at this point.
    while (ui.cBack == 0 && std::chrono::steady_clock::now() < tEnd)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(ui.cBack, 1) << "the read never gave the controls back";
    EXPECT_TRUE(memrw.FBusy()) << "the worker is still in its last step";
    // The callback releases the worker from its last step, so AwaitEnding must have begun to wait
    // before the worker can end. If it returned without waiting, the worker would still be busy
    // below.
    memrw.AwaitEnding([&] { fWaiting = true; });
    ASSERT_FALSE(memrw.FBusy()) << "the start did not wait for the worker";
    // Changed only once the worker is idle, because the worker calls this function object.
    ui.fnEnded = nullptr;
    ASSERT_TRUE(FRun(memrw, memopRead, Req(Path("second.bin"), "0", "16", false)));
    EXPECT_EQ(ui.RgszLog().back(), "Succesfully read RAM");
    EXPECT_EQ(RgbFile(Path("second.bin")), RgbFile(szOut));
    // Both reads agree with each other and with the simulator's own copy of RAM, so the second
    // start did a real read.
    EXPECT_EQ(RgbFile(szOut), RgbMem("ram", 0, 16));
}

TEST_F(MemRw, ClosingThePageStopsTheWorkerQuietly)
{
    EnsureMemories();
    // On the heap, so the test can destroy it before it compares the counts.
    auto pmemrw = std::make_unique<MEMRW>(ui, szConn, szDesign);
    StallAfterConfigure(4096);
    ASSERT_TRUE(pmemrw->FStart(memopRead, Req(Path("closing.bin"), "0", "100000", false, true)));
    ASSERT_TRUE(FAwaitLog(ui, "Reading RAM content to file (this may take up to 2 minutes)"));
    // Taken while the read is stalled and the worker has nothing more to report, so any growth
    // comes from the closing.
    size_t clog = ui.RgszLog().size();
    size_t cenable = ui.rgfEnable.size();
    // Must succeed although the transfer is stalled and cannot finish by itself.
    EXPECT_TRUE(pmemrw->FClose(10000, nullptr));
    pmemrw.reset();
    Cmd("FAULT " + std::string(szBoard) + " clear");
    EXPECT_EQ(ui.RgszLog().size(), clog);
    // Not even the controls are given back, unlike after a cancel, where the page stays open.
    EXPECT_EQ(ui.rgfEnable.size(), cenable);
}

} // namespace
