// The older self-test page's engine against the simulated boards: the
// Miravo2 and Miravo bus tests (what lands in the board's RAM and flash, in
// which order), Corvale's tests that its design runs on a command (after a
// configuration reset and a fresh load of its test design), switches and
// buttons set on the board showing in the indicators, the exact texts of
// each board, and every injected fault reported as itself. The page's
// window is a recorder here.

#include <gtest/gtest.h>

#include <stdio.h>
#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "brisel.h"
#include "await.h"
#include "bsexpect.h"
#include "emulated.h"
#include "kor_child.h"
#include "korsimenv.h"
#include "tstkelm.h"

KORSIM_ENVIRONMENT(KORSIM_CONFIG, "tstold", true);

namespace {

int Pid()
{
#if defined(_WIN32)
    return _getpid();
#else
    return getpid();
#endif
}

const char szM2[] = "SN:210183000D01";
const char szM1[] = "SN:210183000D02";
const char szTl[] = "SN:210183000D03";
const char szCv[] = "SN:210183000D04";

// The scan-chain library, for the test designs loaded by the host.
class BRISELENV : public ::testing::Environment {
public:
    void SetUp() override
    {
        uint32_t erc = 0;
        BriselInit(&erc);
    }
    void TearDown() override
    {
        uint32_t erc = 0;
        BriselTerm(&erc);
    }
};
::testing::Environment *const penvBrisel = ::testing::AddGlobalTestEnvironment(new BRISELENV);

KSIMCTL &Simctl()
{
    return PkorsimEnv()->simctl;
}

// The page and the host as recorders; the device is the simulated board.
// The Miravo boards run their test designs from power-on; Corvale's page
// resets the FPGA's configuration first, so the host loads its test design
// through the scan-chain library as the program does, and notes what the
// board showed just before. Corvale's board runs at a tenth of its times
// (timescale 10), and so do the page's waits.
class SITE : public TSTSITEKELM {
public:
    SITE(uint32_t prodnumIn, const char *szConnIn)
        : msDiv(prodnumIn == 0x007 ? 10 : 1), prodnum(prodnumIn), szConn(szConnIn)
    {
    }
    void Log(const char *sz) override
    {
        std::lock_guard<std::mutex> lock(mtx);
        rgszLog.push_back(sz);
    }
    void LockHost(bool fLock) override { fLocked = fLock; }
    bool FConfigureFpga() override
    {
        if (!fConfigureOk || prodnum != 0x007)
            return fConfigureOk;
        szDoneAtLoad = Simctl().SzState("tcv", "done");
        szResetAtLoad = Simctl().SzState("tcv", "configreset");
        std::string szImage = std::string(KOR_SOURCE_DIR) + "/boardsupport/images/007 - Corvale - 1.bit";
        uint32_t erc = 0;
        return BriselInitScanChain(szConn, nullptr, &erc) && BriselSetConfigFile(szImage.c_str(), 0, 0, &erc) &&
               BriselProgramDvc(szConn, 0, nullptr, &erc);
    }
    std::string SzString(uint32_t ids) override
    {
        for (const BSEXPECT &exp : RgbsExpect())
            if (exp.pbsb->prodnum == prodnum)
                return exp.Sz(ids);
        return std::string();
    }
    void EnableControl(int id, bool fEnable) override
    {
        std::lock_guard<std::mutex> lock(mtx);
        mpfEnabled[id] = fEnable;
    }
    void SetControlText(int id, const char *sz) override
    {
        std::lock_guard<std::mutex> lock(mtx);
        mpszText[id] = sz;
    }
    void Invalidate(const TSTRECT *, bool) override {}
    void SleepMs(uint32_t ms) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms == 0 ? 0 : std::max(1u, ms / msDiv)));
    }
    void PumpSent() override {}

    std::vector<std::string> RgszLog()
    {
        std::lock_guard<std::mutex> lock(mtx);
        return rgszLog;
    }
    bool FEnabled(int id)
    {
        std::lock_guard<std::mutex> lock(mtx);
        return mpfEnabled[id];
    }

    std::atomic<bool> fLocked{false};
    bool fConfigureOk = true;
    // Corvale: the register port's "done" and the configuration reset as
    // the simulator had them when the host began to load the test design.
    std::string szDoneAtLoad, szResetAtLoad;
    // The page's waits last ms / msDiv.
    std::atomic<uint32_t> msDiv;

protected:
    const char *SzConn() override { return szConn; }

private:
    uint32_t prodnum;
    const char *szConn;
    std::mutex mtx;
    std::vector<std::string> rgszLog;
    std::map<int, bool> mpfEnabled;
    std::map<int, std::string> mpszText;
};

class TstOldSim : public ::testing::Test {
protected:
    KSIMCTL &Sim() { return Simctl(); }
    void SetUp() override { ASSERT_TRUE(PkorsimEnv() != nullptr && PkorsimEnv()->fOk) << PkorsimEnv()->szErr; }
    std::vector<std::string> Lines(const std::string &szCmd)
    {
        std::vector<std::string> rgsz;
        std::string szErr;
        EXPECT_TRUE(Sim().FCmd(szCmd, &rgsz, &szErr)) << szCmd << ": " << szErr;
        return rgsz;
    }
    void Cmd(const std::string &szCmd) { Lines(szCmd); }
    // The design's events of one kind ("ram write", "flash program", ...).
    std::vector<std::string> Events(const std::string &szBoard, const std::string &szKind)
    {
        std::vector<std::string> rgsz;
        for (const std::string &sz : Lines("DLOG " + szBoard))
            if (sz.compare(0, szKind.size(), szKind) == 0)
                rgsz.push_back(sz.substr(szKind.size() + 1));
        return rgsz;
    }
    // Bytes of a memory beside the board's FPGA, through a file the
    // simulator writes on the host (seen under wine on drive Z:).
    std::vector<uint8_t> Mem(const std::string &szBoard, const std::string &szName, uint32_t addr, uint32_t cb)
    {
        const char *szTmp = getenv("KOR_TEST_TMP");
        std::string szHost = std::string(szTmp != nullptr && szTmp[0] == '/' ? szTmp : "/tmp") + "/tstold-mem-" +
                             std::to_string(Pid()) + ".bin";
        Cmd("MEMSAVE " + szBoard + " " + szName + " " + szHost + " " + std::to_string(addr) + " " + std::to_string(cb));
#if defined(_WIN32)
        std::string szFile = "Z:" + szHost;
        std::replace(szFile.begin(), szFile.end(), '/', '\\');
#else
        std::string szFile = szHost;
#endif
        std::ifstream is(szFile, std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(is)), std::istreambuf_iterator<char>());
    }
    // Waits until f holds (the monitor thread follows the board).
    template <class F> bool FEventually(F f) { return FAwait(f); }
    static std::string SzHex(uint32_t u)
    {
        char sz[16];
        snprintf(sz, sizeof(sz), "0x%X", u);
        return sz;
    }
};

using VS = std::vector<std::string>;

TEST_F(TstOldSim, Miravo2RamTestWritesTheBusPatternAndPasses)
{
    SITE site(0x006, szM2);
    TSTOLD tst(*PtstoldProfile(0x006), site);
    ASSERT_TRUE(tst.FStartTest()) << testing::PrintToString(site.RgszLog());
    EXPECT_EQ(site.RgszLog(), (VS{"Programming Test Configuration...", "Test Started."}));
    EXPECT_FALSE(site.fLocked);
    EXPECT_TRUE(site.FEnabled(idcRam) && site.FEnabled(idcFlash) && site.FEnabled(idcStop));
    EXPECT_FALSE(site.FEnabled(idcStart));
    EXPECT_EQ(tst.rgindResult[0].st, stGood);
    EXPECT_EQ(tst.CAddrBits(), 23);

    Cmd("DLOGCLEAR tm2");
    ASSERT_TRUE(tst.FRamTest());
    // The write pass: 25 addresses and bytes, in this order.
    const uint32_t rgaddr[25] = {0, 1, 2, 4, 8, 0x10, 0x20, 0x40, 0x80, 0x100, 0x200, 0x400, 0x800, 0x1000, 0x2000,
                                 0x4000, 0x8000, 0x10000, 0x20000, 0x40000, 0x80000, 0x100000, 0x200000, 0x400000,
                                 0x800000};
    const uint8_t rgb[25] = {1, 2, 4, 8, 0x10, 0x20, 0x40, 0x80, 3, 6, 0x0C, 0x18, 0x30, 0x60, 0xC0,
                             5, 0x0A, 0x14, 0x28, 0x50, 0xA0, 7, 0x0E, 0x1C, 0x38};
    VS rgszExpected;
    for (int i = 0; i < 25; i++)
        rgszExpected.push_back(SzHex(rgaddr[i]) + " " + SzHex(rgb[i]));
    EXPECT_EQ(Events("tm2", "ram write"), rgszExpected);
    EXPECT_EQ(Mem("tm2", "ram", 0x800000, 1), std::vector<uint8_t>{0x38});
    EXPECT_EQ(site.RgszLog().back(), "RAM test passed.");
    EXPECT_EQ(tst.PindResult(idcRamInd)->st, stGood);

    ASSERT_TRUE(tst.FStopTest());
    EXPECT_EQ(site.RgszLog().back(), "Test Stopped.");
    EXPECT_TRUE(site.FEnabled(idcStart));
    EXPECT_FALSE(site.FEnabled(idcRam) || site.FEnabled(idcStop));
    EXPECT_EQ(tst.rgindResult[0].st, stBad);
    EXPECT_EQ(tst.PindResult(idcRamInd)->st, stOff);
    // Stopping an idle page does nothing.
    size_t clog = site.RgszLog().size();
    EXPECT_TRUE(tst.FStopTest());
    EXPECT_EQ(site.RgszLog().size(), clog);
}

// Size code 24: 24 words programmed up to 0x800000 and 23 verified; the
// flash holds them afterwards.
TEST_F(TstOldSim, Miravo2FlashTestByItsSizeCode)
{
    SITE site(0x006, szM2);
    TSTOLD tst(*PtstoldProfile(0x006), site);
    ASSERT_TRUE(tst.FStartTest()) << testing::PrintToString(site.RgszLog());
    Cmd("DLOGCLEAR tm2");
    ASSERT_TRUE(tst.FFlashTest());
    VS rgszLog = site.RgszLog();
    ASSERT_GE(rgszLog.size(), 9u);
    VS rgszTail(rgszLog.end() - 9, rgszLog.end());
    EXPECT_EQ(rgszTail, (VS{"Erasing Flash block 1...", "Erasing Flash block 2...", "Erasing Flash block 3...",
                            "Erasing Flash block 4...", "Erasing Flash block 5...", "Erasing Flash block 6...",
                            "Erasing Flash block 7...", "Running Flash Test...", "Flash test passed."}));
    EXPECT_EQ(Events("tm2", "flash erase"),
              (VS{"0x0", "0x20000", "0x40000", "0x80000", "0x100000", "0x200000", "0x400000"}));
    VS rgszProgram = Events("tm2", "flash program");
    ASSERT_EQ(rgszProgram.size(), 24u);
    EXPECT_EQ(rgszProgram[0], "0x0 0x201");
    EXPECT_EQ(rgszProgram[1], "0x2 0x302");
    EXPECT_EQ(rgszProgram[8], "0x100 0x201");
    EXPECT_EQ(rgszProgram[23], "0x800000 0x8180");
    EXPECT_EQ(Mem("tm2", "flash", 0x800000, 2), (std::vector<uint8_t>{0x80, 0x81}));
    EXPECT_EQ(tst.PindResult(idcFlashInd)->st, stGood);
    tst.FStopTest();
}

// Miravo: size code 22 gives 22 words up to 0x200000; a code of 7 is taken
// as 22; the texts are the page's own.
TEST_F(TstOldSim, MiravoFlashTestSizeCodesAndTexts)
{
    for (const char *szCode : {"22", "7"}) {
        Cmd(std::string("DOPT tm1 flashcode ") + szCode);
        SITE site(0x003, szM1);
        TSTOLD tst(*PtstoldProfile(0x003), site);
        ASSERT_TRUE(tst.FStartTest()) << testing::PrintToString(site.RgszLog());
        EXPECT_EQ(tst.CAddrBits(), 21) << szCode;
        Cmd("DLOGCLEAR tm1");
        ASSERT_TRUE(tst.FFlashTest());
        VS rgszProgram = Events("tm1", "flash program");
        ASSERT_EQ(rgszProgram.size(), 22u) << szCode;
        EXPECT_EQ(rgszProgram.back(), "0x200000 0x2120") << szCode;
        EXPECT_EQ(site.RgszLog().back(), "Flash Test passed.");
        ASSERT_TRUE(tst.FRamTest());
        VS rgszLog = site.RgszLog();
        EXPECT_EQ(VS(rgszLog.end() - 2, rgszLog.end()), (VS{"Testing RAM...", "RAM Test passed."}));
        tst.FStopTest();
        EXPECT_EQ(site.RgszLog().back(), "Test Stopped.");
    }
    Cmd("DOPT tm1 flashcode 22");
}

// Switches and buttons set on the board reach the indicators: bit 0 of the
// switch register is the rightmost switch; the buttons are the bits from the
// board's first button bit on (bits 4-7 of 0x80 on Miravo and Tullen, with
// 1020 the leftmost; bits 0-6 of 0x11 on Corvale).
TEST_F(TstOldSim, SwitchesAndButtonsFollowTheBoard)
{
    const char szLoading[] = "Programming Test Configuration...";
    const char szLoadingCv[] = "Programming Test Configuration (this may take up to 15 seconds)...";
    struct CASE {
        const char *szBoard, *szConn;
        uint32_t prodnum;
        int cbutton;
        uint8_t bFirst, bLast;       // the register values of the first and last button
        uint16_t idcFirst, idcLast;  // their placeholders
        const char *szLoading;
    } rgcase[] = {
        {"tm1", szM1, 0x003, 4, 0x10, 0x80, 1030, 1020, szLoading},
        {"ttl", szTl, 0x004, 4, 0x10, 0x80, 1030, 1020, szLoading},
        {"ttl", szTl, 0x008, 4, 0x10, 0x80, 1030, 1020, szLoading},
        {"tcv", szCv, 0x007, 7, 0x01, 0x40, 1021, 1031, szLoadingCv},
    };
    for (const CASE &c : rgcase) {
        const std::string szBoard = c.szBoard;
        Cmd("DOPT " + szBoard + " switches 0x01");
        Cmd("DOPT " + szBoard + " buttons " + SzHex(c.bLast));
        SITE site(c.prodnum, c.szConn);
        TSTOLD tst(*PtstoldProfile(c.prodnum), site);
        ASSERT_TRUE(tst.FStartTest()) << testing::PrintToString(site.RgszLog()) << " " << szBoard;
        EXPECT_TRUE(FEventually([&] { return tst.rgindSwitch[0].st == stUp; }));
        for (int i = 1; i < 8; i++)
            EXPECT_EQ(tst.rgindSwitch[i].st, stDown) << i;
        ASSERT_EQ(tst.cindButton, c.cbutton) << szBoard;
        const int ibLast = c.cbutton - 1;
        EXPECT_EQ(tst.rgindButton[0].idCtl, c.idcFirst) << szBoard;
        EXPECT_EQ(tst.rgindButton[ibLast].idCtl, c.idcLast) << szBoard;
        EXPECT_TRUE(FEventually([&] { return tst.rgindButton[ibLast].st == stDown; })) << szBoard;
        for (int i = 0; i < ibLast; i++)
            EXPECT_EQ(tst.rgindButton[i].st, stUp) << szBoard << " " << i;
        // Changed at run time.
        Cmd("DOPT " + szBoard + " switches 0x80");
        Cmd("DOPT " + szBoard + " buttons " + SzHex(c.bFirst));
        EXPECT_TRUE(FEventually([&] { return tst.rgindSwitch[7].st == stUp && tst.rgindSwitch[0].st == stDown; }));
        EXPECT_TRUE(FEventually([&] { return tst.rgindButton[0].st == stDown && tst.rgindButton[ibLast].st == stUp; }))
            << szBoard;
        tst.FStopTest();
        EXPECT_EQ(site.RgszLog(), (VS{c.szLoading, "Test Started.", "Test Stopped."})) << szBoard;
        for (auto &ind : tst.rgindSwitch)
            EXPECT_EQ(ind.st, stOff);
        Cmd("DOPT " + szBoard + " switches -");
        Cmd("DOPT " + szBoard + " buttons -");
    }
}

// Corvale's page resets the FPGA's configuration before the host loads the
// test design: the board's design had stopped (and the reset was released
// again) when the load began, and runs afterwards.
TEST_F(TstOldSim, CorvaleStartResetsTheConfigurationFirst)
{
    SITE site(0x007, szCv);
    TSTOLD tst(*PtstoldProfile(0x007), site);
    ASSERT_EQ(Sim().SzState("tcv", "done"), "1");
    ASSERT_TRUE(tst.FStartTest()) << testing::PrintToString(site.RgszLog());
    EXPECT_EQ(site.szDoneAtLoad, "0");
    EXPECT_EQ(site.szResetAtLoad, "0");
    EXPECT_EQ(Sim().SzState("tcv", "done"), "1");
    EXPECT_EQ(Sim().SzState("tcv", "design"), "corvale");
    EXPECT_EQ(tst.rgindResult[0].st, stGood);
    EXPECT_FALSE(site.fLocked);
    EXPECT_TRUE(site.FEnabled(idcRam) && site.FEnabled(idcFlash) && site.FEnabled(idcShorts) && site.FEnabled(idcStop));
    EXPECT_FALSE(site.FEnabled(idcStart));
    tst.FStopTest();
    EXPECT_EQ(site.RgszLog(), (VS{"Programming Test Configuration (this may take up to 15 seconds)...",
                                  "Test Started.", "Test Stopped."}));
}

// The single tests of each board, healthy and with one fault of the board:
// the faulty test is reported failed with the board's own text, every other
// test passes. Corvale's design runs each test on a command (2 RAM, 3
// flash, 9 shorts) and reports the result it was given.
TEST_F(TstOldSim, InjectedFaultsAreReportedExactly)
{
    enum { itRam, itFlash, itShorts, ctest };
    struct BOARDTEXTS {
        const char *szBoard, *szConn;
        uint32_t prodnum;
        int ctestBoard;
        const char *rgszPassed[ctest], *rgszFailed[ctest];
    };
    const BOARDTEXTS btM2 = {"tm2", szM2, 0x006, 2, {"RAM test passed.", "Flash test passed."},
                             {"RAM test failed.", "Flash test failed."}};
    const BOARDTEXTS btM1 = {"tm1", szM1, 0x003, 2, {"RAM Test passed.", "Flash Test passed."},
                             {"RAM Test failed.", "Flash Test failed."}};
    const BOARDTEXTS btCv = {"tcv", szCv, 0x007, 3, {"RAM test passed.", "Flash test passed.", "Short test passed."},
                             {"RAM test failed.", "Flash test failed.", "Short test failed."}};
    struct CASE {
        const BOARDTEXTS &bt;
        const char *szOpt, *szValue;   // null: the healthy board
        int itFailed;
        const char *szFailed = nullptr;   // null: the board's text for the failed test
    } rgcase[] = {
        {btM2, "fault.ramstuck", "0x10", itRam},    {btM1, "fault.ramstuck", "0x10", itRam},
        {btM2, "fault.ramalias", "23", itRam},      {btM1, "fault.ramalias", "23", itRam},
        {btM2, "fault.flashstuck", "0x04", itFlash}, {btM1, "fault.flashstuck", "0x04", itFlash},
        {btCv, nullptr, nullptr, -1},
        {btCv, "testresult.02", "1", itRam},
        {btCv, "testresult.03", "1", itFlash},
        {btCv, "testresult.09", "1", itShorts},
        // A result other than passed or failed.
        {btCv, "testresult.09", "2", itShorts, "Communication with the FPGA failed."},
        {btCv, "testresult.02", "0xFF", itRam, "Communication with the FPGA failed."},
    };
    const uint16_t rgidInd[ctest] = {idcRamInd, idcFlashInd, idcShortsInd};
    const uint8_t rgcmdCorvale[ctest] = {2, 3, 9};
    for (const CASE &c : rgcase) {
        const std::string szBoard = c.bt.szBoard;
        const std::string szCase = szBoard + " " + (c.szOpt ? c.szOpt : "healthy");
        SITE site(c.bt.prodnum, c.bt.szConn);
        TSTOLD tst(*PtstoldProfile(c.bt.prodnum), site);
        ASSERT_TRUE(tst.FStartTest()) << testing::PrintToString(site.RgszLog()) << " " << szCase;
        Cmd("DLOGCLEAR " + szBoard);
        if (c.szOpt)
            Cmd("DOPT " + szBoard + " " + c.szOpt + " " + c.szValue);
        for (int it = 0; it < c.bt.ctestBoard; it++) {
            ASSERT_TRUE(it == itRam ? tst.FRamTest() : it == itFlash ? tst.FFlashTest() : tst.FShortsTest()) << szCase;
            if (it == c.itFailed)
                Cmd("DOPT " + szBoard + " " + c.szOpt + " -");
            bool fFailed = it == c.itFailed;
            const char *szFailed = c.szFailed != nullptr ? c.szFailed : c.bt.rgszFailed[it];
            EXPECT_EQ(site.RgszLog().back(), fFailed ? szFailed : c.bt.rgszPassed[it]) << szCase << " " << it;
            EXPECT_EQ(tst.PindResult(rgidInd[it])->st, fFailed ? stBad : stGood) << szCase << " " << it;
        }
        if (c.bt.prodnum == 0x007) {
            // The design ran each test once, on its command ("cmd NN addr ...").
            VS rgszTest;
            for (const std::string &sz : Events(szBoard, "cmd"))
                rgszTest.push_back(sz.substr(0, 2));
            VS rgszExpected;
            for (uint8_t cmd : rgcmdCorvale)
                rgszExpected.push_back("0" + std::to_string(cmd));
            EXPECT_EQ(rgszTest, rgszExpected) << szCase;
        }
        tst.FStopTest();
        EXPECT_EQ(site.RgszLog().back(), "Test Stopped.") << szCase;
    }
}

// Corvale's tests take their time: a test whose design finishes just before
// the page's last poll (the fifth of RAM and shorts, the fifteenth of flash,
// one a second) still passes. Here the page's waits run at half their
// length (a poll each 500 ms) and the board's time scale stretches each
// test between the last two polls: RAM 2 s to 2.4 s, flash 8 s to 7.2 s,
// shorts 1 s to 2.4 s.
TEST_F(TstOldSim, CorvaleTestDoneAtTheLastPollPasses)
{
    struct CASE {
        const char *szTimescale;
        bool (TSTOLD::*pfnTest)();
        uint16_t idInd;
        const char *szPassed;
    } rgcase[] = {
        {"120", &TSTOLD::FRamTest, idcRamInd, "RAM test passed."},
        {"90", &TSTOLD::FFlashTest, idcFlashInd, "Flash test passed."},
        {"240", &TSTOLD::FShortsTest, idcShortsInd, "Short test passed."},
    };
    SITE site(0x007, szCv);
    site.msDiv = 2;
    TSTOLD tst(*PtstoldProfile(0x007), site);
    ASSERT_TRUE(tst.FStartTest()) << testing::PrintToString(site.RgszLog());
    for (const CASE &c : rgcase) {
        Cmd(std::string("DOPT tcv timescale ") + c.szTimescale);
        EXPECT_TRUE((tst.*c.pfnTest)()) << c.szTimescale;
        EXPECT_EQ(site.RgszLog().back(), c.szPassed);
        EXPECT_EQ(tst.PindResult(c.idInd)->st, stGood);
        EXPECT_TRUE(tst.FRunning());
    }
    Cmd("DOPT tcv timescale 10");
    tst.FStopTest();
}

// A Corvale test its design never finishes: after the page's polls (5 for
// RAM and shorts, 15 for flash) the whole test ends with the board's text,
// the page idle, the board's register port given back; the next start works.
TEST_F(TstOldSim, CorvaleTestWithoutAnswerEndsTheRun)
{
    struct CASE {
        const char *szFault;
        bool (TSTOLD::*pfnTest)();
        uint16_t idInd;
    } rgcase[] = {
        {"fault.stuck.02", &TSTOLD::FRamTest, idcRamInd},
        {"fault.stuck.03", &TSTOLD::FFlashTest, idcFlashInd},
        {"fault.stuck.09", &TSTOLD::FShortsTest, idcShortsInd},
    };
    for (const CASE &c : rgcase) {
        SITE site(0x007, szCv);
        TSTOLD tst(*PtstoldProfile(0x007), site);
        ASSERT_TRUE(tst.FStartTest()) << testing::PrintToString(site.RgszLog()) << " " << c.szFault;
        Cmd(std::string("DOPT tcv ") + c.szFault + " 1");
        EXPECT_FALSE((tst.*c.pfnTest)()) << c.szFault;
        Cmd(std::string("DOPT tcv ") + c.szFault + " -");
        EXPECT_EQ(site.RgszLog().back(), "Communication with the FPGA failed.") << c.szFault;
        EXPECT_TRUE(FEventually([&] { return !tst.FRunning() && site.FEnabled(idcStart); })) << c.szFault;
        EXPECT_TRUE(FEventually([&] { return Sim().SzState("tcv", "regport") == "0"; })) << c.szFault;
        EXPECT_EQ(tst.rgindResult[0].st, stBad);
        EXPECT_EQ(tst.PindResult(c.idInd)->st, stOff);
        EXPECT_FALSE(site.FEnabled(idcStop) || site.FEnabled(idcRam) || site.FEnabled(idcShorts));
        EXPECT_FALSE(site.fLocked);
        // A test on the idle page does nothing.
        size_t clog = site.RgszLog().size();
        EXPECT_TRUE((tst.*c.pfnTest)());
        EXPECT_EQ(site.RgszLog().size(), clog);
        // The next start finds the board free, and the test passes.
        ASSERT_TRUE(tst.FStartTest()) << testing::PrintToString(site.RgszLog()) << " " << c.szFault;
        EXPECT_EQ(Sim().SzState("tcv", "regport"), "1");
        ASSERT_TRUE((tst.*c.pfnTest)());
        EXPECT_EQ(tst.PindResult(c.idInd)->st, stGood) << c.szFault;
        tst.FStopTest();
        EXPECT_EQ(site.RgszLog().back(), "Test Stopped.") << c.szFault;
    }
}

// A design that never gets ready, a test design that does not load and a
// board that cannot be opened: the step's message, nothing more, and the
// page idle with the host unlocked.
TEST_F(TstOldSim, StartFailuresLeaveThePageIdle)
{
    {
        Cmd("DOPT tm2 fault.noready 1");
        SITE site(0x006, szM2);
        TSTOLD tst(*PtstoldProfile(0x006), site);
        EXPECT_FALSE(tst.FStartTest());
        Cmd("DOPT tm2 fault.noready -");
        EXPECT_EQ(site.RgszLog(), (VS{"Programming Test Configuration...", "Test Canceled:  failed to initialize test."}));
        EXPECT_FALSE(site.fLocked);
        EXPECT_TRUE(site.FEnabled(idcStart));
        EXPECT_FALSE(tst.FRunning());
        // The board is free again: a new start works.
        ASSERT_TRUE(tst.FStartTest()) << testing::PrintToString(site.RgszLog());
        tst.FStopTest();
    }
    {
        SITE site(0x003, szM1);
        site.fConfigureOk = false;
        TSTOLD tst(*PtstoldProfile(0x003), site);
        EXPECT_FALSE(tst.FStartTest());
        EXPECT_EQ(site.RgszLog(), (VS{"Programming Test Configuration...", "Failed to program FPGA with test image."}));
        EXPECT_FALSE(site.fLocked);
        EXPECT_TRUE(site.FEnabled(idcStart));
    }
    struct CASE {
        uint32_t prodnum;
        const char *szMsg;
    } rgcase[] = {{0x006, "Test Canceled:  failed to open device."},
                  {0x003, "Test Canceled:  failed to open device."},
                  {0x008, "Test Canceled:  failed to open device."},
                  {0x004, "Test Canceled:  failed to open device."}};
    for (const CASE &c : rgcase) {
        SITE site(c.prodnum, "SN:210183009999");
        TSTOLD tst(*PtstoldProfile(c.prodnum), site);
        EXPECT_FALSE(tst.FStartTest());
        VS rgszLog = site.RgszLog();
        ASSERT_EQ(rgszLog.size(), 2u);
        EXPECT_EQ(rgszLog[1], c.szMsg);
        EXPECT_FALSE(site.fLocked);
        EXPECT_TRUE(site.FEnabled(idcStart));
        EXPECT_EQ(tst.rgindResult[0].st, stBad);
    }
}

// Two pages on two boards (as two copies of the program would run them):
// neither waits for the other's register port.
TEST_F(TstOldSim, TwoPagesDoNotShareThePort)
{
    SITE siteA(0x006, szM2), siteB(0x004, szTl);
    TSTOLD tstA(*PtstoldProfile(0x006), siteA);
    TSTOLD tstB(*PtstoldProfile(0x004), siteB);
    ASSERT_TRUE(tstA.FStartTest());
    ASSERT_TRUE(tstB.FStartTest());
    std::thread thrB([&] {
        Cmd("DOPT ttl switches 0x02");
        EXPECT_TRUE(FEventually([&] { return tstB.rgindSwitch[1].st == stUp; }));
    });
    ASSERT_TRUE(tstA.FRamTest());
    ASSERT_TRUE(tstA.FRamTest());
    thrB.join();
    tstB.FStopTest();
    tstA.FStopTest();
    EXPECT_EQ(siteA.RgszLog().back(), "Test Stopped.");
    EXPECT_EQ(siteB.RgszLog().back(), "Test Stopped.");
}

// One copy of the program's page in a process of its own: starts the test
// on the board (argv[1] product number, argv[2] connection string), runs the
// RAM and flash tests argv[3] times and stops; exit code 0 when every test
// passed and the page logged exactly that.
KOR_CHILD_ROLE(page)
{
    if (argc < 4)
        return 2;
    uint32_t prodnum = uint32_t(strtoul(argv[1], nullptr, 0));
    SITE site(prodnum, argv[2]);
    TSTOLD tst(*PtstoldProfile(prodnum), site);
    if (!tst.FStartTest())
        return 3;
    for (int i = 0; i < atoi(argv[3]); i++) {
        if (!tst.FRamTest() || tst.PindResult(idcRamInd)->st != stGood)
            return 4;
        if (!tst.FFlashTest() || tst.PindResult(idcFlashInd)->st != stGood)
            return 5;
    }
    tst.FStopTest();
    return site.RgszLog().back() == "Test Stopped." ? 0 : 6;
}

// Two copies of the program, each testing its own board at the same time:
// neither waits for the other's register port, and both pass. In the
// emulated guest, where a flash test is thousands of slow exchanges, each
// runs its tests twice rather than three times.
TEST_F(TstOldSim, TwoProgramsTestTheirBoardsAtOnce)
{
    const char *szRounds = FEmulatedRun() ? "2" : "3";
    KorChild childA, childB;
    ASSERT_TRUE(childA.Start("page", {"0x006", szM2, szRounds}));
    ASSERT_TRUE(childB.Start("page", {"0x003", szM1, szRounds}));
    int codeA = -1, codeB = -1;
    uint32_t tmsLimit = 120000;   // KorChild::Wait scales it in the guest
    EXPECT_TRUE(childA.Wait(tmsLimit, &codeA));
    EXPECT_TRUE(childB.Wait(tmsLimit, &codeB));
    EXPECT_EQ(codeA, 0);
    EXPECT_EQ(codeB, 0);
}

// A copy of the program killed in the middle of its tests leaves the board
// usable: the next page starts and its tests pass. A process may take
// seconds to start on a loaded machine or in the emulated guest: the kill
// comes a while after the board saw the copy's first RAM write.
TEST_F(TstOldSim, ProgramKilledMidTestLeavesTheBoardUsable)
{
    for (int ms : {300, 700}) {
        Cmd("DLOGCLEAR tm2");
        KorChild child;
        ASSERT_TRUE(child.Start("page", {"0x006", szM2, "50"}));
        ASSERT_TRUE(FEventually([&] { return !Events("tm2", "ram write").empty() || child.Wait(0); })) << ms;
        ASSERT_TRUE(child.FRunning()) << ms << ": the copy ended by itself";
        KorSleepMs(uint32_t(ms));   // killed at a different point of its test
        ASSERT_TRUE(child.Kill());
        SITE site(0x006, szM2);
        TSTOLD tst(*PtstoldProfile(0x006), site);
        ASSERT_TRUE(tst.FStartTest()) << testing::PrintToString(site.RgszLog()) << " " << ms;
        ASSERT_TRUE(tst.FRamTest());
        EXPECT_EQ(site.RgszLog().back(), "RAM test passed.") << ms;
        ASSERT_TRUE(tst.FFlashTest());
        EXPECT_EQ(site.RgszLog().back(), "Flash test passed.") << ms;
        tst.FStopTest();
    }
}

// A page destroyed while its monitor runs waits for the monitor.
TEST_F(TstOldSim, DestroyedWhileRunning)
{
    for (int i = 0; i < 3; i++) {
        SITE site(0x004, szTl);
        auto ptst = std::make_unique<TSTOLD>(*PtstoldProfile(0x004), site);
        ASSERT_TRUE(ptst->FStartTest());
        ptst.reset();
    }
}

} // namespace
