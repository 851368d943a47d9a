// The newer self-test page's engine against simulated Pentra and Miravo3
// boards: the test designs loaded by the host through the scan-chain
// library, the registers reached through the device manager and register
// port as the plug-in's page reaches them. The memory run on the healthy
// board and with each fault of the board, the peripheral run following the
// board's switches and buttons with its shorts test, the memory design
// loaded again over a running peripheral design, and two copies of the
// program (processes of their own) on their boards at once, one of them
// killed mid-run. Checked in the texts of the plug-ins' string tables and
// in what the simulator's board ended up with (its design, its design log).

#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "brisel.h"
#include "await.h"
#include "bsexpect.h"
#include "emulated.h"
#include "kor_child.h"
#include "korsimenv.h"
#include "tstnew.h"
#include "tstnkelm.h"

KORSIM_ENVIRONMENT(KORSIM_CONFIG, "tstnew", true);

namespace {

using VS = std::vector<std::string>;

struct BOARDREF {
    const char *szName;      // the simulator's board
    const char *szConn;
    TSTNKIND kind;
    const char *szLibrary;   // the plug-in, for its string table
    const char *szImage;     // its test design
    const char *szTag, *szTagGpio;   // the designs the simulator runs from them
};

const BOARDREF bdPentra = {"tpe", "SN:210183000E01", tstkPentra, "00C - Pentra", "00C - Pentra - 1.bit", "pentra",
                           "pentra-gpio"};
const BOARDREF bdMiravo3 = {"tm3", "SN:210183000E02", tstkMiravo3, "00D - Miravo3", "00D - Miravo3 - 1.bit",
                            "miravo3", "miravo3-gpio"};

std::string SzImagePath(const char *szFile)
{
    return std::string(KOR_SOURCE_DIR) + "/boardsupport/images/" + szFile;
}

// Loads a design into the board's FPGA through the scan-chain library, as
// the program's host does for a plug-in; one at a time in this process.
bool FLoadDesign(const char *szConn, const std::string &szPath, uint32_t *pErc = nullptr)
{
    static std::mutex mtxBrisel;
    std::lock_guard<std::mutex> lock(mtxBrisel);
    uint32_t ercLocal = 0;
    uint32_t &erc = pErc != nullptr ? *pErc : ercLocal;
    return BriselInitScanChain(szConn, nullptr, &erc) && BriselSetConfigFile(szPath.c_str(), 0, 0, &erc) &&
           BriselProgramDvc(szConn, 0, nullptr, &erc);
}

// The page as its worker reaches it: the device through the device manager
// and the register port (the calls of the plug-in's page), the host's FPGA
// configuration, and the page's window and the host's log as recorders.
class PAGE : public TSTNPORTKELM {
public:
    explicit PAGE(const BOARDREF &bdIn) : bd(bdIn)
    {
        for (const BSEXPECT &exp : RgbsExpect())
            if (std::string(exp.szLibrary) == bd.szLibrary)
                pexp = &exp;
    }

    // CMDPORT (the registers: TSTNPORTKELM, as on the plug-in's page)
    void SleepMs(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    bool FCancelled() override { return false; }

    // The host.
    void Log(uint32_t ids) override
    {
        std::lock_guard<std::mutex> lock(mtx);
        rgszLog.push_back(pexp != nullptr ? pexp->Sz(ids) : std::to_string(ids));
    }
    bool FConfigure(const std::string &szPath) override
    {
        {
            std::lock_guard<std::mutex> lock(mtx);
            rgszConfigure.push_back(szPath);
        }
        uint32_t erc = 0;
        if (FLoadDesign(bd.szConn, szPath, &erc))
            return true;
        std::lock_guard<std::mutex> lock(mtx);
        rgszLog.push_back("(the design's load failed: " + std::to_string(erc) + ")");
        return false;
    }
    void LockHost(bool fLock) override { fLocked = fLock; }

    // The device: a failed open names the runtime's last error in the log.
    bool FOpen() override
    {
        if (TSTNPORTKELM::FOpen())
            return true;
        int erc = TvxGetLastError();
        std::lock_guard<std::mutex> lock(mtx);
        rgszLog.push_back("(the open failed: " + std::to_string(erc) + ")");
        return false;
    }

    // The page's window.
    bool FPageAlive() override { return true; }
    void SetText(int idc, const std::string &sz) override
    {
        std::lock_guard<std::mutex> lock(mtx);
        mpszText[idc] = sz;
    }
    void EnableCtl(int idc, bool fEnable) override
    {
        {
            std::lock_guard<std::mutex> lock(mtx);
            mpfEnabled[idc] = fEnable;
        }
        // As a window of another thread answers only when its thread runs
        // its messages: the worker's enabling of the start button returns
        // once the window thread has pumped.
        if (idc == idcTstStart && fEnable && fHoldStartEnable) {
            fStartEnableHeld = true;
            while (!fPumped)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    void Invalidate(const TSTNRECT *) override {}

    VS RgszLog()
    {
        std::lock_guard<std::mutex> lock(mtx);
        return rgszLog;
    }
    VS RgszConfigure()
    {
        std::lock_guard<std::mutex> lock(mtx);
        return rgszConfigure;
    }
    std::string SzText(int idc)
    {
        std::lock_guard<std::mutex> lock(mtx);
        return mpszText[idc];
    }
    bool FEnabled(int idc)
    {
        std::lock_guard<std::mutex> lock(mtx);
        return mpfEnabled[idc];
    }
    void ClearLog()
    {
        std::lock_guard<std::mutex> lock(mtx);
        rgszLog.clear();
        rgszConfigure.clear();
    }

    std::atomic<bool> fLocked{false};
    std::atomic<bool> fHoldStartEnable{false}, fStartEnableHeld{false}, fPumped{false};

private:
    const char *SzConn() override { return bd.szConn; }

    const BOARDREF &bd;
    const BSEXPECT *pexp = nullptr;
    std::mutex mtx;
    VS rgszLog, rgszConfigure;
    std::map<int, std::string> mpszText;
    std::map<int, bool> mpfEnabled;
};

std::string SzTestImage(const BOARDREF &bd)
{
    return SzImagePath(bd.szImage);
}

std::string SzGpioImage(const BOARDREF &bd)
{
    std::string sz = SzTestImage(bd);
    return sz.substr(0, sz.size() - 4) + " GPIO.bit";
}

bool FAwaitIdle(TSTNEW &tst)
{
    return FAwait([&] { return !tst.FWorkerRunning(); });
}

// A memory run to its end; true when its indicator shows it passed.
bool FMemoryRunPasses(TSTNEW &tst)
{
    tst.StartMemory();
    return FAwaitIdle(tst) && tst.Ind(iindMemory).st == stGood;
}

// A peripheral run with one shorts test, stopped again; true when both the
// start and the shorts test went well and the run ended.
bool FPeripheralRunPasses(TSTNEW &tst)
{
    tst.StartPeripherals();
    bool fOk = FAwait([&] { return tst.Ind(iindStatus).st == stGood; });
    if (fOk) {
        tst.RequestShorts();
        fOk = FAwait([&] { return tst.Ind(iindShorts).st == stGood; });
    }
    tst.RequestStop();
    return FAwaitIdle(tst) && fOk;
}

class TstNewSim : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(PkorsimEnv() != nullptr && PkorsimEnv()->fOk) << PkorsimEnv()->szErr;
        uint32_t erc = 0;
        ASSERT_TRUE(BriselInit(&erc)) << erc;
    }
    void TearDown() override
    {
        uint32_t erc = 0;
        BriselTerm(&erc);
    }
    KSIMCTL &Sim() { return PkorsimEnv()->simctl; }
    VS Lines(const std::string &szCmd)
    {
        VS rgsz;
        std::string szErr;
        EXPECT_TRUE(Sim().FCmd(szCmd, &rgsz, &szErr)) << szCmd << ": " << szErr;
        return rgsz;
    }
    void Cmd(const std::string &szCmd) { Lines(szCmd); }
    void Opt(const BOARDREF &bd, const std::string &szKey, const std::string &szValue)
    {
        Cmd(std::string("DOPT ") + bd.szName + " " + szKey + " " + szValue);
    }
    std::string SzDesign(const BOARDREF &bd) { return Sim().SzState(bd.szName, "design"); }
    // The commands the board's designs saw, in order: "cmd NN ..." of the
    // memory designs, "<design> cmd N ..." of the peripheral ones.
    VS RgszCmd(const BOARDREF &bd)
    {
        VS rgsz;
        for (const std::string &sz : Lines(std::string("DLOG ") + bd.szName)) {
            size_t ich = sz.find("cmd ");
            if (ich != std::string::npos) {
                std::string szCmd = sz.substr(ich + 4);
                rgsz.push_back(szCmd.substr(0, szCmd.find(' ')));
            }
        }
        return rgsz;
    }
};

const char szPentraLoading[] = "Programming Test Configuration...";
const char szMiravo3Loading[] = "Programming test configuration...";
const char szMiravo3Loaded[] = "FPGA is programmed with test configuration...";

std::string SzMiravo3Ids(const char *szRam, const char *szSpi, const char *szBpi)
{
    return std::string("RAM:        ") + szRam + "\r\nSPI Flash: " + szSpi + "\r\nBPI Flash: " + szBpi + "\r\n";
}

const char szRamOk[] = "Micron CellularRAM, 128-Mbit, version: 1 (ID: 0343)";
const char szSpiOk[] = "Micron N25Q, 128-Mbit (ID: 20BA18)";
const char szBpiOk[] = "Micron Omneo P8P, 128-Mbit, Bottom Boot (ID: 8821)";

// The memory run of each board, healthy and with each fault the board can
// have: the text shows exactly the faulty check, the indicator the result,
// the board's design received the run's commands.
TEST_F(TstNewSim, MemoryRunReportsExactlyTheFault)
{
    struct CASE {
        const BOARDREF &bd;
        const char *szOpt, *szValue;   // null: the healthy board
        std::string szText;
        VS rgszCmd;                    // the run's commands, as the design logged them
    } rgcase[] = {
        {bdPentra, nullptr, nullptr, "RAM test passed, Flash test passed", {"01", "02", "03"}},
        {bdPentra, "testresult.02", "1", "RAM test failed, Flash test passed", {"01", "02", "03"}},
        {bdPentra, "testresult.03", "1", "RAM test passed, Flash test failed", {"01", "02", "03"}},
        {bdMiravo3, nullptr, nullptr, SzMiravo3Ids(szRamOk, szSpiOk, szBpiOk), {"0x14", "0x13", "0x12"}},
        {bdMiravo3, "miravo3.failcmd", "0x14", SzMiravo3Ids("Failed", szSpiOk, szBpiOk), {"0x14", "0x13", "0x12"}},
        {bdMiravo3, "miravo3.failcmd", "0x13", SzMiravo3Ids(szRamOk, "Failed", szBpiOk), {"0x14", "0x13", "0x12"}},
        {bdMiravo3, "miravo3.failcmd", "0x12", SzMiravo3Ids(szRamOk, szSpiOk, "Failed"), {"0x14", "0x13", "0x12"}},
    };
    for (const CASE &c : rgcase) {
        const std::string szCase = std::string(c.bd.szName) + " " + (c.szOpt ? c.szOpt : "healthy") + " " +
                                   (c.szValue ? c.szValue : "");
        PAGE page(c.bd);
        TSTNEW tst(c.bd.kind, page, SzTestImage(c.bd));
        if (c.szOpt)
            Opt(c.bd, c.szOpt, c.szValue);
        Cmd(std::string("DLOGCLEAR ") + c.bd.szName);
        tst.StartMemory();
        ASSERT_TRUE(FAwaitIdle(tst)) << szCase;
        if (c.szOpt)
            Opt(c.bd, c.szOpt, "-");
        EXPECT_EQ(page.SzText(idcTstMemText), c.szText) << szCase;
        EXPECT_EQ(tst.Ind(iindMemory).st, c.szOpt ? stBad : stGood) << szCase;
        EXPECT_EQ(SzDesign(c.bd), c.bd.szTag) << szCase;
        VS rgszCmd = RgszCmd(c.bd);
        ASSERT_GE(rgszCmd.size(), c.rgszCmd.size()) << szCase;
        EXPECT_EQ(VS(rgszCmd.end() - c.rgszCmd.size(), rgszCmd.end()), c.rgszCmd) << szCase;
        EXPECT_TRUE(page.FEnabled(idcTstStart) && page.FEnabled(idcTstMemory)) << szCase;
        EXPECT_FALSE(page.fLocked) << szCase;
        EXPECT_FALSE(tst.FRunning());
        // Pentra loads its memory design for every run; Miravo3 only when
        // the FPGA does not run it yet.
        VS rgszLog = page.RgszLog();
        ASSERT_EQ(rgszLog.size(), 1u) << szCase;
        if (c.bd.kind == tstkPentra) {
            EXPECT_EQ(rgszLog[0], szPentraLoading);
            EXPECT_EQ(page.RgszConfigure(), VS{SzTestImage(c.bd)}) << szCase;
        } else if (page.RgszConfigure().empty()) {
            EXPECT_EQ(rgszLog[0], szMiravo3Loaded);
        } else {
            EXPECT_EQ(rgszLog[0], szMiravo3Loading);
            EXPECT_EQ(page.RgszConfigure(), VS{SzTestImage(c.bd)}) << szCase;
        }
    }
}

// The peripheral run of each board: the GPIO design loaded, the switches and
// buttons set on the board shown (Pentra has six buttons, Miravo3 five: the
// design gives no more bits), the shorts test on request with its result
// (Miravo3 shows both connectors' results), until the run is stopped.
TEST_F(TstNewSim, PeripheralRunFollowsTheBoard)
{
    struct SHORTS {
        const char *szOpt;   // null: healthy
        int32_t st;
        const char *szText;  // Miravo3's text
    };
    struct CASE {
        const BOARDREF &bd;
        int cbutton;
        std::vector<SHORTS> rgshorts;
    } rgcase[] = {
        {bdPentra, 6, {{nullptr, stGood, ""}, {"cmdresult.26", stBad, ""}}},
        {bdMiravo3, 5,
         {{nullptr, stGood, "Zarp:   PASS\r\nVHDCI: PASS"},
          {"cmdresult.26", stBad, "Zarp:   FAIL\r\nVHDCI: PASS"},
          {"cmdresult.10", stBad, "Zarp:   PASS\r\nVHDCI: FAIL "}}},
    };
    for (const CASE &c : rgcase) {
        const BOARDREF &bd = c.bd;
        PAGE page(bd);
        TSTNEW tst(bd.kind, page, SzTestImage(bd));
        ASSERT_EQ(tst.CindButton(), c.cbutton);
        Opt(bd, "switches", "0x81");
        Opt(bd, "buttons", "0xFF");
        Cmd(std::string("DLOGCLEAR ") + bd.szName);
        tst.StartPeripherals();
        ASSERT_TRUE(FAwait([&] { return tst.Ind(iindStatus).st == stGood; })) << bd.szName;
        EXPECT_TRUE(tst.FRunning());
        EXPECT_EQ(SzDesign(bd), bd.szTagGpio);
        EXPECT_EQ(page.RgszConfigure(), VS{SzGpioImage(bd)});
        // The buttons follow the run's start: awaited as a user would see them.
        EXPECT_TRUE(FAwait([&] {
            return page.FEnabled(idcTstStop) && page.FEnabled(idcTstShorts) && !page.FEnabled(idcTstStart) &&
                   !page.FEnabled(idcTstMemory);
        })) << bd.szName;
        EXPECT_FALSE(page.fLocked);
        // Switches: bit 0 the rightmost, up when set; buttons down when set.
        EXPECT_TRUE(FAwait([&] {
            bool fAll = tst.Ind(iindSwitch0).st == stUp && tst.Ind(iindSwitch0 + 7).st == stUp;
            for (int i = 1; i < 7; i++)
                fAll = fAll && tst.Ind(iindSwitch0 + i).st == stDown;
            for (int i = 0; i < c.cbutton; i++)
                fAll = fAll && tst.Ind(iindButton0 + i).st == stDown;
            return fAll;
        })) << bd.szName;
        Opt(bd, "switches", "0x02");
        Opt(bd, "buttons", "0x01");
        EXPECT_TRUE(FAwait([&] {
            bool fAll = tst.Ind(iindSwitch0 + 1).st == stUp && tst.Ind(iindButton0).st == stDown;
            for (int i = 0; i < 8; i++)
                fAll = fAll && (i == 1 || tst.Ind(iindSwitch0 + i).st == stDown);
            for (int i = 1; i < c.cbutton; i++)
                fAll = fAll && tst.Ind(iindButton0 + i).st == stUp;
            return fAll;
        })) << bd.szName;
        for (const SHORTS &shorts : c.rgshorts) {
            std::string szCase = std::string(bd.szName) + " " + (shorts.szOpt ? shorts.szOpt : "healthy");
            if (shorts.szOpt)
                Opt(bd, shorts.szOpt, "1");
            tst.Ind(iindShorts).st = stReady;   // the last result cleared, to see the next one
            tst.RequestShorts();
            EXPECT_TRUE(FAwait([&] { return tst.Ind(iindShorts).st == shorts.st; })) << szCase;
            if (shorts.szOpt)
                Opt(bd, shorts.szOpt, "-");
            if (bd.kind == tstkMiravo3) {
                EXPECT_EQ(page.SzText(idcTstShortsText), shorts.szText) << szCase;
            }
        }
        tst.RequestStop();
        ASSERT_TRUE(FAwaitIdle(tst)) << bd.szName;
        // The design ran the shorts commands (Miravo3 both connectors').
        VS rgszCmd = RgszCmd(bd);
        VS rgszShorts;
        std::copy_if(rgszCmd.begin(), rgszCmd.end(), std::back_inserter(rgszShorts),
                     [](const std::string &sz) { return sz == "26" || sz == "10"; });
        const VS rgszShortsExpected =
            bd.kind == tstkPentra ? VS{"26", "26"} : VS{"26", "10", "26", "10", "26", "10"};
        EXPECT_EQ(rgszShorts, rgszShortsExpected);
        VS rgszLog = page.RgszLog();
        ASSERT_FALSE(rgszLog.empty());
        EXPECT_EQ(rgszLog.back(), "Test Stopped.");
        EXPECT_EQ(std::count(rgszLog.begin(), rgszLog.end(), "Test Started."), 1);
        EXPECT_FALSE(tst.FRunning());
        EXPECT_EQ(tst.Ind(iindStatus).st, stBad);
        for (int i = 0; i < 8; i++)
            EXPECT_EQ(tst.Ind(iindSwitch0 + i).st, stOff);
        EXPECT_TRUE(FAwait([&] {
            return page.FEnabled(idcTstStart) && page.FEnabled(idcTstMemory) && !page.FEnabled(idcTstStop) &&
                   !page.FEnabled(idcTstShorts);
        })) << bd.szName;
        EXPECT_FALSE(page.fLocked);
        Opt(bd, "switches", "-");
        Opt(bd, "buttons", "-");
    }
}

// A memory run on a board whose FPGA still runs the peripheral design
// loads the memory design again and passes.
TEST_F(TstNewSim, MemoryRunReplacesTheGpioDesign)
{
    for (const BOARDREF *pbd : {&bdPentra, &bdMiravo3}) {
        const BOARDREF &bd = *pbd;
        ASSERT_TRUE(FLoadDesign(bd.szConn, SzGpioImage(bd))) << bd.szName;
        ASSERT_EQ(SzDesign(bd), bd.szTagGpio);
        PAGE page(bd);
        TSTNEW tst(bd.kind, page, SzTestImage(bd));
        EXPECT_TRUE(FMemoryRunPasses(tst)) << bd.szName << " " << page.SzText(idcTstMemText);
        EXPECT_EQ(page.RgszConfigure(), VS{SzTestImage(bd)}) << bd.szName;
        EXPECT_EQ(SzDesign(bd), bd.szTag) << bd.szName;
        EXPECT_EQ(page.RgszLog(), VS{bd.kind == tstkPentra ? szPentraLoading : szMiravo3Loading}) << bd.szName;
    }
}

// A design that does not answer at the start: Pentra's peripheral design
// whose command register reads back another value, Miravo3's memory design
// whose commands stay busy, its peripheral design that never finishes the
// identification command. The run ends with the board's message (Miravo3
// after loading its design once more), its indicator back to idle, the host
// unlocked and the board's register port given back; the next run passes.
TEST_F(TstNewSim, DesignWithoutAnswerEndsTheRunAndFreesTheBoard)
{
    struct CASE {
        const BOARDREF &bd;
        bool fMemory;
        const char *szOpt, *szValue;
        VS rgszLog;
    } rgcase[] = {
        {bdPentra, false, "readback", "0", {szPentraLoading, "Communication with the FPGA failed."}},
        {bdMiravo3, true, "miravo3.stuck", "1", {szMiravo3Loading, "Communication with the FPGA failed."}},
        {bdMiravo3, false, "cmdstatus.5", "stuck", {szMiravo3Loading, "Communication with the FPGA failed."}},
    };
    for (const CASE &c : rgcase) {
        const std::string szCase = std::string(c.bd.szName) + " " + c.szOpt;
        PAGE page(c.bd);
        TSTNEW tst(c.bd.kind, page, SzTestImage(c.bd));
        Opt(c.bd, c.szOpt, c.szValue);
        if (c.fMemory)
            tst.StartMemory();
        else
            tst.StartPeripherals();
        bool fIdle = FAwaitIdle(tst);
        Opt(c.bd, c.szOpt, "-");
        ASSERT_TRUE(fIdle) << szCase;
        EXPECT_EQ(page.RgszLog(), c.rgszLog) << szCase;
        EXPECT_EQ(page.RgszConfigure(), VS{c.fMemory ? SzTestImage(c.bd) : SzGpioImage(c.bd)}) << szCase;
        EXPECT_EQ(tst.Ind(iindMemory).st, c.fMemory ? stOff : stReady) << szCase;
        EXPECT_EQ(tst.Ind(iindStatus).st, c.fMemory ? stReady : stBad) << szCase;
        EXPECT_FALSE(tst.FRunning()) << szCase;
        EXPECT_TRUE(page.FEnabled(idcTstStart) && page.FEnabled(idcTstMemory)) << szCase;
        EXPECT_FALSE(page.FEnabled(idcTstStop)) << szCase;
        EXPECT_FALSE(page.fLocked) << szCase;
        EXPECT_EQ(Sim().SzState(c.bd.szName, "regport"), "0") << szCase;
        page.ClearLog();
        EXPECT_TRUE(c.fMemory ? FMemoryRunPasses(tst) : FPeripheralRunPasses(tst)) << szCase;
    }
}

// The page leaves while its run goes on (the tab's window is destroyed):
// the run ends without further messages (a Pentra memory run, which no stop
// reaches, first finishes), the board's register port is given back, and a
// new page window runs the page's tests again.
TEST_F(TstNewSim, PageLeftMidRunGivesTheBoardBack)
{
    struct CASE {
        const BOARDREF &bd;
        bool fMemory;
    } rgcase[] = {
        {bdPentra, false}, {bdPentra, true}, {bdMiravo3, false}, {bdMiravo3, true},
    };
    for (const CASE &c : rgcase) {
        const std::string szCase = std::string(c.bd.szName) + (c.fMemory ? " memory" : " peripherals");
        PAGE page(c.bd);
        TSTNEW tst(c.bd.kind, page, SzTestImage(c.bd));
        if (c.fMemory)
            tst.StartMemory();
        else
            tst.StartPeripherals();
        // Left once the run has the board's register port.
        ASSERT_TRUE(FAwait([&] { return Sim().SzState(c.bd.szName, "regport") == "1"; })) << szCase;
        size_t clog = page.RgszLog().size();
        tst.LeavePage([] {});
        EXPECT_FALSE(tst.FWorkerRunning()) << szCase;
        EXPECT_FALSE(tst.FRunning()) << szCase;
        VS rgszLog = page.RgszLog();
        EXPECT_EQ(std::count(rgszLog.begin() + clog, rgszLog.end(), "Test Stopped."), 0) << szCase;
        EXPECT_EQ(Sim().SzState(c.bd.szName, "regport"), "0") << szCase;
        tst.PageCreated();
        page.ClearLog();
        EXPECT_TRUE(FMemoryRunPasses(tst)) << szCase << " " << page.SzText(idcTstMemText);
    }
}

// "Start Peripherals Test" clicked as soon as the page has enabled it again
// at the end of a run, while that run's worker is still leaving: the page
// waits for the worker (running the window thread's messages, which the
// worker's last calls may wait for) and starts the next run; the click is
// not lost.
TEST_F(TstNewSim, StartClickedAsTheLastRunEndsStartsTheNextRun)
{
    for (const BOARDREF *pbd : {&bdPentra, &bdMiravo3}) {
        const BOARDREF &bd = *pbd;
        PAGE page(bd);
        TSTNEW tst(bd.kind, page, SzTestImage(bd));
        tst.StartPeripherals();
        ASSERT_TRUE(FAwait([&] { return tst.Ind(iindStatus).st == stGood; })) << bd.szName;
        page.fHoldStartEnable = true;
        tst.RequestStop();
        ASSERT_TRUE(FAwait([&] { return page.fStartEnableHeld.load(); })) << bd.szName;
        page.fHoldStartEnable = false;
        EXPECT_TRUE(page.FEnabled(idcTstStart));
        tst.StartPeripherals([&] { page.fPumped = true; });
        page.fPumped = true;   // a start that did not wait leaves the old worker held
        EXPECT_TRUE(FAwait([&] {
            VS rgszLog = page.RgszLog();
            return std::count(rgszLog.begin(), rgszLog.end(), "Test Started.") == 2 &&
                   tst.Ind(iindStatus).st == stGood;
        })) << bd.szName << ": the click was lost";
        tst.RequestStop();
        ASSERT_TRUE(FAwaitIdle(tst));
        EXPECT_EQ(page.RgszLog().back(), "Test Stopped.");
        EXPECT_EQ(Sim().SzState(bd.szName, "regport"), "0") << bd.szName;
    }
}

const BOARDREF *PbdByName(const std::string &sz)
{
    return sz == bdPentra.szName ? &bdPentra : sz == bdMiravo3.szName ? &bdMiravo3 : nullptr;
}

// One copy of the program's page in a process of its own: argv[1] the
// board, argv[2] how many times it runs a memory run and a peripheral run
// with its shorts test; exit code 0 when every one passed.
KOR_CHILD_ROLE(newpage)
{
    if (argc < 3 || PbdByName(argv[1]) == nullptr)
        return 2;
    const BOARDREF &bd = *PbdByName(argv[1]);
    uint32_t erc = 0;
    if (!BriselInit(&erc))
        return 3;
    int code = 0;
    {
        PAGE page(bd);
        TSTNEW tst(bd.kind, page, SzTestImage(bd));
        for (int i = 0; i < atoi(argv[2]) && code == 0; i++) {
            if (!FMemoryRunPasses(tst))
                code = 4;
            else if (!FPeripheralRunPasses(tst))
                code = 5;
        }
        if (code != 0)
            fprintf(stderr, "newpage %s: %s\n", bd.szName, ::testing::PrintToString(page.RgszLog()).c_str());
    }
    BriselTerm(&erc);
    return code;
}

// Two copies of the program, each running the page's tests on its own board
// at the same time: neither blocks the other, both pass. In the emulated
// guest, where a design load and a memory run are thousands of slow
// exchanges, each runs its tests once rather than twice.
TEST_F(TstNewSim, TwoProgramsTestTheirBoardsAtOnce)
{
    const char *szRounds = FEmulatedRun() ? "1" : "2";
    KorChild childA, childB;
    ASSERT_TRUE(childA.Start("newpage", {bdPentra.szName, szRounds}));
    ASSERT_TRUE(childB.Start("newpage", {bdMiravo3.szName, szRounds}));
    int codeA = -1, codeB = -1;
    uint32_t tmsLimit = 240000;   // KorChild::Wait scales it in the guest
    EXPECT_TRUE(childA.Wait(tmsLimit, &codeA));
    EXPECT_TRUE(childB.Wait(tmsLimit, &codeB));
    EXPECT_EQ(codeA, 0);
    EXPECT_EQ(codeB, 0);
}

// A copy of the program killed in the middle of its runs (loading a design,
// in a memory run or a peripheral run) leaves the board usable: the next
// page's runs pass. The kill comes a while after the board saw the copy's
// first design command (a loaded machine may take seconds to start it).
TEST_F(TstNewSim, ProgramKilledMidRunLeavesTheBoardUsable)
{
    for (const BOARDREF *pbd : {&bdPentra, &bdMiravo3}) {
        for (int ms : {400, 1500, 3000}) {
            Cmd(std::string("DLOGCLEAR ") + pbd->szName);
            KorChild child;
            ASSERT_TRUE(child.Start("newpage", {pbd->szName, "20"}));
            int code = -1;
            ASSERT_TRUE(FAwait([&] { return !RgszCmd(*pbd).empty() || child.Wait(0, &code); }))
                << pbd->szName << " " << ms << ": the copy never reached the board";
            ASSERT_TRUE(child.FRunning()) << pbd->szName << " " << ms << ": the copy ended by itself, code " << code;
            KorSleepMs(uint32_t(ms));   // killed at a different point of its runs
            ASSERT_TRUE(child.Kill());
            PAGE page(*pbd);
            TSTNEW tst(pbd->kind, page, SzTestImage(*pbd));
            EXPECT_TRUE(FMemoryRunPasses(tst)) << pbd->szName << " " << ms << " " << page.SzText(idcTstMemText)
                                               << " log: " << ::testing::PrintToString(page.RgszLog());
            EXPECT_TRUE(FPeripheralRunPasses(tst)) << pbd->szName << " " << ms << " log: "
                                                   << ::testing::PrintToString(page.RgszLog());
        }
    }
}

} // namespace
