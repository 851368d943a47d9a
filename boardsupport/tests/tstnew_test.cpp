// The newer self-test page without its window, on a small fake of the
// board's test designs: the command rule (status values, time-outs), the
// identifications and their texts, the start-up of each board (design
// present, loaded, not answering), the peripheral run (buttons, switches,
// the shorts test) and a page that goes while its worker runs. Messages are
// checked as the plug-ins' string tables give them.

#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <mutex>
#include <thread>
#include <vector>

#include "await.h"
#include "bsexpect.h"
#include "tstnew.h"

namespace {

using namespace std::chrono;

// A command of the fake design: the statuses its polls read in turn (the
// last one stays), its result and the value it leaves in 0x83-0x86.
struct FAKECMD {
    // With the defaults a command is done at its first poll and passes, so FAKECMD{} stands for a
    // command that works. The list must not be empty, because FGetReg indexes with size() - 1.
    std::vector<uint8_t> rgbStatus{ 1 };
    uint8_t bResult = 0;
    uint32_t value = 0;
};

// The board as the page reaches it: the design's registers and commands,
// and what the page showed. Used from the test and the worker thread.
class FAKEBOARD : public TSTNPORT {
public:
    // Picks the expected strings by the plug-in's library name. pexp stays null when no entry
    // matches, and Log dereferences it, so the name must be spelled exactly as in the table.
    explicit FAKEBOARD(const char *szLibrary)
    {
        // The loop takes references because pexp keeps the address of the entry, which must stay
        // valid as long as the board.
        for (auto &exp : RgbsExpect())
            if (std::string(exp.szLibrary) == szLibrary)
                pexp = &exp;
    }

    // CMDPORT
    bool FPutReg(uint8_t reg, uint8_t b) override
    {
        std::lock_guard<std::mutex> lock(mtx);
        // A write is lost while no design is loaded or while cPutFail is above zero. Each lost
        // write uses up one count, and the subtraction stops at zero: with cPutFail = 3 the fourth
        // write is the first to arrive.
        if (!fDesign || cPutFail > 0) {
            cPutFail -= cPutFail > 0;
            return false;
        }
        rgbReg[reg] = b;
        // Writing the command register runs the command at once: result and value are stored here,
        // and only the status is played back poll by poll. ipoll goes back to 0 so that each
        // command starts its own status list.
        if (reg == regCmd) {
            rgcmdRun.push_back(b);
            auto it = mpcmd.find(b);
            // A command the test did not set up reads status 0, which the command rule treats as a
            // failure at the first poll. A test must therefore enter each command whose status
            // matters.
            cmdCur = it == mpcmd.end() ? FAKECMD{ {0}, 0, 0 } : it->second;
            ipoll = 0;
            rgbReg[regResult] = cmdCur.bResult;
            // The value is spread from the lowest byte up: 0x00D00162 leaves 62, 01, D0, 00 in
            // four registers in a row.
            for (int i = 0; i < 4; i++)
                rgbReg[regTstValue + i] = uint8_t(cmdCur.value >> (8 * i));
        }
        return true;
    }
    bool FGetReg(uint8_t reg, uint8_t *pb) override
    {
        std::lock_guard<std::mutex> lock(mtx);
        // Registers in setregFail fail on reading only; writes to them still succeed.
        if (!fDesign || setregFail.count(reg))
            return false;
        if (reg == regStatus) {
            cStatusReads++;
            // The index moves on with each poll and is held at the last entry: {2, 1} reads 2, 1,
            // 1, 1 and so on, and {2} stays busy for ever.
            size_t i = std::min<size_t>(ipoll++, cmdCur.rgbStatus.size() - 1);
            *pb = cmdCur.rgbStatus[i];
        } else {
            // A bReadBack of 0 or more replaces what the command register reads back, as if the
            // design had not kept the write. At -1 the written byte comes back.
            if (reg == regResult)
                cResultReads++;
            *pb = reg == regCmd && bReadBack >= 0 ? uint8_t(bReadBack) : rgbReg[reg];
        }
        return true;
    }
    // The fake really sleeps, so the time-outs and poll intervals are measured in real time.
    void SleepMs(uint32_t ms) override { std::this_thread::sleep_for(milliseconds(ms)); }
    bool FCancelled() override { return false; }

    // TSTNPORT
    bool FOpen() override { return Note("open"), fOpenOk; }
    void Close() override { Note("close"); }
    // The comma expression records the call first and then gives the flag, so a failing call also
    // appears in rgszCall.
    bool FEnable() override { return Note("enable"), fEnableOk; }
    void Disable() override { Note("disable"); }
    void SetTransTimeout(uint32_t tms) override { Note("timeout " + std::to_string(tms)); }
    // Messages are stored as text, looked up in the string table of the board's own plug-in, so
    // the tests compare what a user would read.
    void Log(uint32_t ids) override
    {
        std::lock_guard<std::mutex> lock(mtx);
        rgszLog.push_back(pexp->Sz(ids));
    }
    bool FConfigure(const std::string &szPath) override
    {
        // Note takes the same mutex, which is not recursive, so it has to be called before the
        // lock below.
        Note("configure " + szPath);
        std::lock_guard<std::mutex> lock(mtx);
        // A failed load leaves both the design state and the identifier as they were.
        if (!fConfigureOk)
            return false;
        fDesign = true;
        // Command 5 reports the design's identifier. Changing its value here is how a load swaps
        // the running design; the default of 0 matches no design the tests look for.
        mpcmd[5].value = idAfterConfigure;
        return true;
    }
    void LockHost(bool fLock) override { Note(fLock ? "lock" : "unlock"); }
    bool FPageAlive() override { return fAlive; }
    void SetText(int idc, const std::string &sz) override
    {
        std::lock_guard<std::mutex> lock(mtx);
        mptext[idc] = sz;
    }
    void EnableCtl(int idc, bool fEnable) override
    {
        std::lock_guard<std::mutex> lock(mtx);
        mpenabled[idc] = fEnable;
    }
    void Invalidate(const TSTNRECT *prc) override
    {
        std::lock_guard<std::mutex> lock(mtx);
        // A null pointer is recorded as a rectangle of -1s, so that it cannot be confused with an
        // area computed from the layout.
        rgrc.push_back(prc ? *prc : TSTNRECT{ -1, -1, -1, -1 });
    }

    void Note(const std::string &sz)
    {
        std::lock_guard<std::mutex> lock(mtx);
        rgszCall.push_back(sz);
    }
    // Returns a copy made under the lock, so the test can look through a list while the worker
    // keeps adding to it. Pass a member of the board, since the mutex guards nothing else.
    template <class T> T Get(const T &t)
    {
        std::lock_guard<std::mutex> lock(mtx);
        return t;
    }
    bool FEnabled(int idc)
    {
        std::lock_guard<std::mutex> lock(mtx);
        // Indexing the map inserts false for a control that was never set, so even this query
        // changes the map and needs the lock.
        return mpenabled[idc];
    }
    // Changes the board in one step as seen by the worker. fn runs with the mutex held, so it must
    // touch the fields directly: calling Get, Note or FEnabled from it would lock the mutex twice.
    void Set(const std::function<void()> &fn)
    {
        std::lock_guard<std::mutex> lock(mtx);
        fn();
    }

    const BSEXPECT *pexp = nullptr;
    std::mutex mtx;
    // fOpenOk and fEnableOk are read without the mutex, so they have to be set before a worker
    // starts.
    bool fDesign = true, fOpenOk = true, fEnableOk = true, fConfigureOk = true;
    // Atomic because the test clears it during a run and FPageAlive reads it without the mutex.
    std::atomic<bool> fAlive{ true };
    int cPutFail = 0;
    int bReadBack = -1;
    uint32_t idAfterConfigure = 0;
    std::set<uint8_t> setregFail;
    std::map<uint8_t, FAKECMD> mpcmd;
    FAKECMD cmdCur;
    size_t ipoll = 0;
    // One entry for each possible uint8_t address, so no register access needs a range check.
    uint8_t rgbReg[256] = {};
    // These counts run over the whole life of the board and are not reset by a new command, so a
    // test that checks them uses a fresh board.
    int cStatusReads = 0, cResultReads = 0;
    // Holds only commands whose write arrived; writes lost through cPutFail or a missing design
    // are left out.
    std::vector<uint8_t> rgcmdRun;
    std::vector<std::string> rgszLog, rgszCall;
    std::map<int, std::string> mptext;
    std::map<int, bool> mpenabled;
    std::vector<TSTNRECT> rgrc;
};

// Waits until the worker has ended (at most 20 s).
void AwaitIdle(TSTNEW &tst)
{
    for (int i = 0; i < 2000 && tst.FWorkerRunning(); i++)
        std::this_thread::sleep_for(milliseconds(10));
    // ASSERT leaves only this helper, so the calling test goes on after a failure here. Once the
    // worker has ended, the tests read the board's fields directly, without Get.
    ASSERT_FALSE(tst.FWorkerRunning());
}

// The fake opens no file. The path only has to turn up unchanged in the "configure" entry of
// rgszCall.
const char szImage[] = "X:\\shared\\BoardSupport\\00D - Miravo3 - 1.bit";

TEST(TstCommand, StatusRuleAndTimeOuts)
{
    // The result register is read only after status 1, hence cResultReads of 0 for the failing and
    // stuck cases. The 5 s limit with a single poll shows that a bad status does not wait for the
    // time-out. At 100 ms a poll, a limit of 1 s gives ten polls; a limit of 0 gives none, yet the
    // call still takes the first 100 ms.
    struct {
        const char *szCase;
        std::vector<uint8_t> rgbStatus;
        uint8_t bResult;
        int tsec;
        bool fPass;
        int cStatusReads, cResultReads;
    } rgcase[] = {
        {"done, passed", {1}, 0, 1, true, 1, 1},
        {"done, result 1", {1}, 1, 1, false, 1, 1},
        {"busy 2, 3, 255, then done", {2, 3, 255, 1}, 0, 1, true, 4, 1},
        {"status 0 fails at once", {0}, 0, 5, false, 1, 0},
        {"status 4 fails at once", {4}, 0, 5, false, 1, 0},
        {"stuck at 2: ten polls a second", {2}, 0, 1, false, 10, 0},
        {"no time to poll", {1}, 0, 0, false, 0, 0},
    };
    for (auto &c : rgcase) {
        SCOPED_TRACE(c.szCase);
        FAKEBOARD board("00D - Miravo3");
        board.mpcmd[20] = FAKECMD{ c.rgbStatus, c.bResult, 0 };
        auto t0 = steady_clock::now();
        EXPECT_EQ(FRunTstCmd(board, 20, c.tsec), c.fPass);
        auto ms = duration_cast<milliseconds>(steady_clock::now() - t0).count();
        EXPECT_EQ(board.cStatusReads, c.cStatusReads);
        EXPECT_EQ(board.cResultReads, c.cResultReads);
        EXPECT_EQ(board.rgcmdRun, std::vector<uint8_t>{ 20 });
        // The first poll comes 100 ms after the command, the others 100 ms apart.
        EXPECT_GE(ms, 100 * std::max(1, c.cStatusReads));
    }
    FAKEBOARD board("00D - Miravo3");
    // Without a design the write of the command fails, and the call must give up before it polls.
    board.fDesign = false;
    EXPECT_FALSE(FRunTstCmd(board, 1, 1)) << "the write fails";
    EXPECT_EQ(board.cStatusReads, 0);
}

TEST(TstCommand, ValueLeastSignificantByteFirst)
{
    FAKEBOARD board("00D - Miravo3");
    board.mpcmd[5] = FAKECMD{ {1}, 0, 0x00D00162 };
    ASSERT_TRUE(FRunTstCmd(board, 5, 1));
    EXPECT_EQ(TstValue(board), 0x00D00162u);
    // 0x85 holds the third of the four bytes. One unreadable byte must spoil the whole value
    // rather than give a partly right identifier.
    board.setregFail.insert(0x85);
    EXPECT_EQ(TstValue(board), 0xFFFFFFFFu) << "a failed read";
}

TEST(TstTexts, Identifications)
{
    // The identifier is padded with zeros to at least four digits for RAM and BPI and six for SPI:
    // 0x1234 prints as 001234 on the SPI line, while the longer 0x0120DA18 keeps its seven digits.
    // With false as first argument the line says Failed and shows no identifier.
    EXPECT_EQ(SzTstRamLine(true, 0x0343), "RAM:        Micron CellularRAM, 128-Mbit, version: 1 (ID: 0343)\r\n");
    EXPECT_EQ(SzTstRamLine(true, 0x0B43), "RAM:        Micron CellularRAM, 128-Mbit, version: 2 (ID: 0B43)\r\n");
    EXPECT_EQ(SzTstRamLine(true, 0x0344), "RAM:        Unknown (ID: 0344)\r\n");
    EXPECT_EQ(SzTstRamLine(false, 0), "RAM:        Failed\r\n");
    EXPECT_EQ(SzTstSpiLine(true, 0x20BA18), "SPI Flash: Micron N25Q, 128-Mbit (ID: 20BA18)\r\n");
    EXPECT_EQ(SzTstSpiLine(true, 0x0120DA18), "SPI Flash: Micron Omneo P5Q, 128-Mbit (ID: 120DA18)\r\n");
    EXPECT_EQ(SzTstSpiLine(true, 0x1234), "SPI Flash: Unknown (ID: 001234)\r\n");
    EXPECT_EQ(SzTstBpiLine(true, 0x8821), "BPI Flash: Micron Omneo P8P, 128-Mbit, Bottom Boot (ID: 8821)\r\n");
    EXPECT_EQ(SzTstBpiLine(true, 0x899A), "BPI Flash: Micron Axcell P30, 1-Gbit, -E (ID: 899A)\r\n");
    EXPECT_EQ(SzTstBpiLine(true, 0x0089), "BPI Flash: Unknown (ID: 0089)\r\n");
    EXPECT_EQ(SzTstBpiLine(false, 0), "BPI Flash: Failed\r\n");
}

// A Miravo3 board whose memory design already runs.
void SetMiravo3Memory(FAKEBOARD &board, uint32_t idRam)
{
    board.mpcmd[1] = FAKECMD{};
    board.mpcmd[5] = FAKECMD{ {1}, 0, idTstMemDesign };
    // Commands 20, 19 and 18 identify the RAM, the SPI flash and the BPI flash. The RAM command is
    // busy for one poll, so a run also passes through the waiting path.
    board.mpcmd[20] = FAKECMD{ {2, 1}, 0, idRam };
    board.mpcmd[19] = FAKECMD{ {1}, 0, 0x20BA18 };
    board.mpcmd[18] = FAKECMD{ {1}, 0, 0x8821 };
}

TEST(TstMiravo3, MemoryRunOnTheDesignPresent)
{
    struct {
        uint32_t idRam;
        const char *szRam;
    } rgcase[] = {
        {0x0343, "RAM:        Micron CellularRAM, 128-Mbit, version: 1 (ID: 0343)\r\n"},
        {0x0B43, "RAM:        Micron CellularRAM, 128-Mbit, version: 2 (ID: 0B43)\r\n"},
        {0x1234, "RAM:        Unknown (ID: 1234)\r\n"},
    };
    for (auto &c : rgcase) {
        FAKEBOARD board("00D - Miravo3");
        SetMiravo3Memory(board, c.idRam);
        TSTNEW tst(tstkMiravo3, board, szImage);
        tst.StartMemory();
        AwaitIdle(tst);
        EXPECT_EQ(board.rgszLog, std::vector<std::string>{ "FPGA is programmed with test configuration..." });
        EXPECT_EQ(board.mptext[idcTstMemText],
                  std::string(c.szRam) + "SPI Flash: Micron N25Q, 128-Mbit (ID: 20BA18)\r\n" +
                      "BPI Flash: Micron Omneo P8P, 128-Mbit, Bottom Boot (ID: 8821)\r\n");
        EXPECT_EQ(tst.Ind(iindMemory).st, stGood) << "an unknown part counts as found";
        // Command 5 finds the memory design already there, so the identifications follow at once
        // and the call list below holds no "configure".
        EXPECT_EQ(board.rgcmdRun, (std::vector<uint8_t>{ 1, 5, 20, 19, 18 }));
        // Held from the start until the memory run has ended.
        EXPECT_EQ(board.rgszCall, (std::vector<std::string>{ "lock", "open", "enable", "timeout 500",
                                                             "timeout 10000", "disable", "close", "unlock" }));
        EXPECT_TRUE(board.mpenabled[idcTstStart]);
        EXPECT_TRUE(board.mpenabled[idcTstMemory]);
    }
}

TEST(TstMiravo3, FailedIdentificationAndReloadedDesign)
{
    FAKEBOARD board("00D - Miravo3");
    SetMiravo3Memory(board, 0x0343);
    // The identifier differs from the memory design's, which makes the page load its image. The
    // fake then answers with idAfterConfigure, and the run can go on.
    board.mpcmd[5].value = idTstGpioDesign;     // the peripheral design runs
    board.idAfterConfigure = idTstMemDesign;
    // Status 4 ends only this identification. The BPI line is still expected below, but one failed
    // part is enough to turn the indicator bad.
    board.mpcmd[19] = FAKECMD{ {4}, 0, 0 };     // SPI identification fails
    TSTNEW tst(tstkMiravo3, board, szImage);
    tst.StartMemory();
    AwaitIdle(tst);
    EXPECT_EQ(board.rgszLog, std::vector<std::string>{ "Programming test configuration..." });
    EXPECT_NE(std::find(board.rgszCall.begin(), board.rgszCall.end(), std::string("configure ") + szImage),
              board.rgszCall.end());
    EXPECT_EQ(board.mptext[idcTstMemText], "RAM:        Micron CellularRAM, 128-Mbit, version: 1 (ID: 0343)\r\n"
                                           "SPI Flash: Failed\r\n"
                                           "BPI Flash: Micron Omneo P8P, 128-Mbit, Bottom Boot (ID: 8821)\r\n");
    EXPECT_EQ(tst.Ind(iindMemory).st, stBad);
}

TEST(TstMiravo3, DesignThatNeverAnswersAndStartFailures)
{
    // Each case breaks one step of the start-up, and the log must end with that step's message.
    // The two spaces in the message for a failed open belong to the expected string.
    struct {
        const char *szCase;
        bool fOpen, fEnable, fConfigure;
        std::vector<std::string> rgszLog;
    } rgcase[] = {
        {"wrong identifier after the reload", true, true, true,
         {"Programming test configuration...", "Communication with the FPGA failed."}},
        {"configuration fails", true, true, false,
         {"Programming test configuration...", "Failed to program FPGA with test image."}},
        {"open fails", false, true, true, {"Test Canceled:  failed to open device."}},
        {"enable fails", true, false, true, {"Test Canceled: failed to enable device."}},
    };
    for (auto &c : rgcase) {
        SCOPED_TRACE(c.szCase);
        FAKEBOARD board("00D - Miravo3");
        SetMiravo3Memory(board, 0x0343);
        // Wrong before and after loading, so the page has to reload and still finds no match.
        // Where opening or enabling fails, the identifier is never reported.
        board.mpcmd[5].value = 0x12345678;
        board.idAfterConfigure = 0x12345678;
        board.fOpenOk = c.fOpen;
        board.fEnableOk = c.fEnable;
        board.fConfigureOk = c.fConfigure;
        TSTNEW tst(tstkMiravo3, board, szImage);
        tst.StartMemory();
        AwaitIdle(tst);
        EXPECT_EQ(board.rgszLog, c.rgszLog);
        EXPECT_EQ(tst.Ind(iindMemory).st, stOff) << "the result indicator goes grey";
        // However the start fails, the host must be given back last and the memory button must
        // work again.
        EXPECT_EQ(board.rgszCall.back(), "unlock");
        EXPECT_TRUE(board.mpenabled[idcTstMemory]);
    }
}

TEST(TstPentra, ReadBackAndMemoryRun)
{
    const char szPentra[] = "X:\\BoardSupport\\00C - Pentra - 1.bit";
    {
        FAKEBOARD board("00C - Pentra");
        // The command register reads back 0 whatever was written, so the design counts as not
        // answering although it was loaded.
        board.bReadBack = 0;
        TSTNEW tst(tstkPentra, board, szPentra);
        tst.StartMemory();
        AwaitIdle(tst);
        EXPECT_EQ(board.rgszLog, (std::vector<std::string>{ "Programming Test Configuration...",
                                                            "Communication with the FPGA failed." }));
        EXPECT_EQ(tst.Ind(iindMemory).st, stOff);
        EXPECT_EQ(std::vector<std::string>(board.rgszCall.begin(), board.rgszCall.begin() + 2),
                  (std::vector<std::string>{ "lock", std::string("configure ") + szPentra }))
            << "held, then loaded before opening";
        EXPECT_EQ(board.rgszCall.back(), "unlock");
    }
    FAKEBOARD board("00C - Pentra");
    // The start-up has to repeat its write until one arrives. Lost writes are not recorded, so
    // command 1 still appears just once in rgcmdRun. It has no entry in mpcmd and would read
    // status 0, so this start-up cannot depend on that status.
    board.cPutFail = 3;   // the first writes after loading are lost
    board.mpcmd[2] = FAKECMD{ {2, 2, 1}, 0, 0 };
    // The command finishes with status 1 but result 1: it ran to its end and found a fault, which
    // must give "Flash test failed".
    board.mpcmd[3] = FAKECMD{ {1}, 1, 0 };
    TSTNEW tst(tstkPentra, board, szPentra);
    tst.StartMemory();
    AwaitIdle(tst);
    EXPECT_EQ(board.rgszLog, std::vector<std::string>{ "Programming Test Configuration..." });
    EXPECT_EQ(board.mptext[idcTstMemText], "RAM test passed, Flash test failed");
    EXPECT_EQ(tst.Ind(iindMemory).st, stBad);
    EXPECT_EQ(board.rgcmdRun, (std::vector<uint8_t>{ 1, 2, 3 }));
    // The program is held while the design loads and the tests run on it.
    EXPECT_EQ(board.rgszCall, (std::vector<std::string>{ "lock", std::string("configure ") + szPentra, "open",
                                                         "enable", "disable", "close", "unlock" }));
}

// Lays the indicators out as on a page: switches in a row (bit 0 on the
// right), buttons in a cross.
void LayOut(TSTNEW &tst)
{
    // Switch 0 lands at x = 200 and switch 7 at x = 60. The bounds checked for RcSwitches follow
    // from these places.
    for (int i = 0; i < cindSwitch; i++) {
        tst.Ind(iindSwitch0 + i).x = 200 - 20 * i;
        tst.Ind(iindSwitch0 + i).y = 100;
    }
    for (int i = 0; i < tst.CindButton(); i++) {
        tst.Ind(iindButton0 + i).x = 300 + i;
        tst.Ind(iindButton0 + i).y = 150 + 2 * i;
    }
}

TEST(TstPeripherals, ButtonsSwitchesShortsAndStop)
{
    for (TSTNKIND kind : {tstkPentra, tstkMiravo3}) {
        SCOPED_TRACE(kind == tstkPentra ? "Pentra" : "Miravo3");
        FAKEBOARD board(kind == tstkPentra ? "00C - Pentra" : "00D - Miravo3");
        board.mpcmd[1] = FAKECMD{};
        board.mpcmd[5] = FAKECMD{ {1}, 0, idTstGpioDesign };
        // Three busy polls keep the shorts test running for a while, so a second request can fall
        // into it.
        board.mpcmd[26] = FAKECMD{ {2, 2, 2, 1}, 0, 0 };
        // Command 10 fails with result 1. Only the Miravo3 page shows this as its VHDCI part; on
        // the Pentra the shorts indicator is still expected to be good.
        board.mpcmd[10] = FAKECMD{ {1}, 1, 0 };
        TSTNEW tst(kind, board, "X:\\B\\name - 1.bit");
        LayOut(tst);
        tst.StartPeripherals();
        ASSERT_TRUE(FAwait([&] { return tst.Ind(iindStatus).st == stGood; }));
        // The buttons may change a little after the indicator, so this needs its own wait. The
        // check of the shorts button below has none and relies on that button being enabled by the
        // time Stop is.
        EXPECT_TRUE(FAwait([&] { return board.FEnabled(idcTstStop); }));
        EXPECT_TRUE(board.FEnabled(idcTstShorts));
        // Held while the design loads, given back while the inputs are shown.
        auto rgszCall = board.Get(board.rgszCall);
        EXPECT_EQ(rgszCall.front(), "lock");
        EXPECT_EQ(std::count(rgszCall.begin(), rgszCall.end(), "unlock"), 1);
        // Bits have opposite senses for the two kinds of input: a set button bit means stDown, a
        // set switch bit means stUp. 0x01 presses button 0 alone; 0x81 puts switches 7 and 0 up
        // and leaves the rest down.
        board.Set([&] { board.rgbReg[regTstButtons] = 0x01; board.rgbReg[regTstSwitches] = 0x81; });
        ASSERT_TRUE(FAwait([&] { return tst.Ind(iindButton0).st == stDown; }));
        ASSERT_TRUE(FAwait([&] { return tst.Ind(iindSwitch0 + 7).st == stUp; }));
        EXPECT_EQ(tst.Ind(iindButton0 + 1).st, stUp);
        // No further wait is needed, since bit 0 comes from the same register byte as bit 7,
        // already seen above.
        EXPECT_EQ(tst.Ind(iindSwitch0).st, stUp);
        EXPECT_EQ(tst.Ind(iindSwitch0 + 1).st, stDown);
        // The switches' row and the buttons' cross are redrawn.
        auto rgrc = board.Get(board.rgrc);
        TSTNRECT rcSw = tst.RcSwitches();
        // The left edge is the x of switch 7, 200 - 20 * 7 = 60; the right edge lies 15 beyond the
        // x of switch 0, 200 + 15 = 215.
        EXPECT_EQ(rcSw.l, 60);
        EXPECT_EQ(rcSw.r, 215);
        EXPECT_EQ(rcSw.b - rcSw.t, 30);
        auto FHas = [&](const TSTNRECT &rc) {
            return std::any_of(rgrc.begin(), rgrc.end(),
                               [&](const TSTNRECT &r) { return r.l == rc.l && r.t == rc.t && r.r == rc.r && r.b == rc.b; });
        };
        EXPECT_TRUE(FHas(rcSw));
        EXPECT_TRUE(FHas(tst.RcButtons()));

        // Two presses in one cycle: one test.
        tst.RequestShorts();
        tst.RequestShorts();
        // Waits for either outcome, because the two boards are expected to end differently here.
        ASSERT_TRUE(FAwait([&] { int32_t st = tst.Ind(iindShorts).st; return st == stGood || st == stBad; }));
        std::this_thread::sleep_for(milliseconds(300));   // a while in which no second test may start
        auto rgcmd = board.Get(board.rgcmdRun);
        EXPECT_EQ(std::count(rgcmd.begin(), rgcmd.end(), 26), 1);
        if (kind == tstkMiravo3) {
            EXPECT_EQ(tst.Ind(iindShorts).st, stBad) << "the VHDCI test failed";
            EXPECT_EQ(board.Get(board.mptext)[idcTstShortsText], "Zarp:   PASS\r\nVHDCI: FAIL ");
        } else
            EXPECT_EQ(tst.Ind(iindShorts).st, stGood);

        tst.RequestStop();
        AwaitIdle(tst);
        EXPECT_EQ(board.rgszLog.back(), "Test Stopped.");
        // The shorts test adds no message of its own, so start and stop are the last two entries.
        EXPECT_EQ(board.rgszLog[board.rgszLog.size() - 2], "Test Started.");
        // A stopped run leaves the status bad, while switches and buttons go to stOff, since their
        // state is no longer followed.
        EXPECT_EQ(tst.Ind(iindStatus).st, stBad);
        EXPECT_EQ(tst.Ind(iindSwitch0).st, stOff);
        EXPECT_EQ(tst.Ind(iindButton0).st, stOff);
        EXPECT_FALSE(board.mpenabled[idcTstStop]);
        EXPECT_FALSE(board.mpenabled[idcTstShorts]);
        EXPECT_EQ(board.rgszCall.back(), "unlock");
    }
}

TEST(TstPeripherals, Miravo3EndsOnARegisterThatFails)
{
    FAKEBOARD board("00D - Miravo3");
    board.mpcmd[1] = FAKECMD{};
    board.mpcmd[5] = FAKECMD{ {1}, 0, idTstGpioDesign };
    TSTNEW tst(tstkMiravo3, board, szImage);
    tst.StartPeripherals();
    ASSERT_TRUE(FAwait([&] { return tst.Ind(iindStatus).st == stGood; }));
    // The failure is set only once the run is under way. Nobody asks for a stop here: the failed
    // read alone must end the worker, with the same message and status as a stop.
    board.Set([&] { board.setregFail.insert(regTstSwitches); });
    AwaitIdle(tst);
    EXPECT_EQ(board.rgszLog.back(), "Test Stopped.");
    EXPECT_EQ(tst.Ind(iindStatus).st, stBad);
}

TEST(TstPeripherals, PageLeftDuringTheRunWaitsForTheWorkerSilently)
{
    for (TSTNKIND kind : {tstkPentra, tstkMiravo3}) {
        FAKEBOARD board(kind == tstkPentra ? "00C - Pentra" : "00D - Miravo3");
        board.mpcmd[1] = FAKECMD{};
        board.mpcmd[5] = FAKECMD{ {1}, 0, idTstGpioDesign };
        // Held by pointer so that the page can be destroyed below while its board is still there
        // to be examined.
        auto ptst = std::make_unique<TSTNEW>(kind, board, szImage);
        ptst->StartPeripherals();
        // The run is under way once it has said so: its indicators are set
        // just before its first message.
        ASSERT_TRUE(FAwait([&] {
            auto rgsz = board.Get(board.rgszLog);
            return ptst->Ind(iindStatus).st == stGood && !rgsz.empty() && rgsz.back() == "Test Started.";
        }));
        size_t clog = board.Get(board.rgszLog).size();
        int cPump = 0;
        // The page is marked as gone before LeavePage, so the worker already finds it gone while
        // it winds down.
        board.fAlive = false;
        ptst->LeavePage([&] { cPump++; });
        EXPECT_FALSE(ptst->FWorkerRunning()) << "the worker has ended";
        EXPECT_EQ(board.rgszLog.size(), clog) << "no message after the page went";
        // The last call is "close" and not "unlock" as after a normal stop: the host was given
        // back when the inputs began to be shown, and it is not taken again for a page that has
        // gone.
        EXPECT_EQ(board.rgszCall.back(), "close");
        ptst.reset();
        // A new page window: the page works again.
        FAKEBOARD board2(kind == tstkPentra ? "00C - Pentra" : "00D - Miravo3");
        // Copied without the lock, which is possible because the first board's worker has ended.
        board2.mpcmd = board.mpcmd;
        TSTNEW tst2(kind, board2, szImage);
        // Leaving with no worker running and no callback must be harmless. PageCreated then has to
        // undo the leaving, or the start below would have no effect.
        tst2.LeavePage(nullptr);
        tst2.PageCreated();
        tst2.StartPeripherals();
        ASSERT_TRUE(FAwait([&] { return tst2.Ind(iindStatus).st == stGood; }));
        tst2.RequestStop();
        AwaitIdle(tst2);
        EXPECT_EQ(board2.rgszLog.back(), "Test Stopped.");
    }
}

TEST(TstPeripherals, StartWhileRunningIsIgnored)
{
    FAKEBOARD board("00D - Miravo3");
    board.mpcmd[1] = FAKECMD{};
    board.mpcmd[5] = FAKECMD{ {1}, 0, idTstGpioDesign };
    TSTNEW tst(tstkMiravo3, board, szImage);
    tst.StartPeripherals();
    // Both extra starts come straight after the first, without waiting for its worker to report. A
    // single "open" and a single "lock" at the end show that neither led to a second run.
    tst.StartPeripherals();
    tst.StartMemory();
    ASSERT_TRUE(FAwait([&] { return tst.Ind(iindStatus).st == stGood; }));
    tst.RequestStop();
    AwaitIdle(tst);
    auto rgcall = board.rgszCall;
    EXPECT_EQ(std::count(rgcall.begin(), rgcall.end(), "open"), 1);
    EXPECT_EQ(std::count(rgcall.begin(), rgcall.end(), "lock"), 1);
}

} // namespace

namespace {

// Two pages on two boards (as two copies of the program would run them)
// share nothing: each run starts, follows its own board and stops on its
// own, while the other keeps running.
TEST(TstPeripherals, TwoPagesRunSideBySide)
{
    FAKEBOARD boardA("00D - Miravo3"), boardB("00D - Miravo3");
    for (FAKEBOARD *pboard : {&boardA, &boardB}) {
        pboard->mpcmd[1] = FAKECMD{};
        pboard->mpcmd[5] = FAKECMD{ {1}, 0, idTstGpioDesign };
    }
    // The pages are declared after the boards and so destroyed before them; no page outlives the
    // board it was given.
    TSTNEW tstA(tstkMiravo3, boardA, szImage), tstB(tstkMiravo3, boardB, szImage);
    tstA.StartPeripherals();
    tstB.StartPeripherals();
    ASSERT_TRUE(FAwait([&] { return tstA.Ind(iindStatus).st == stGood && tstB.Ind(iindStatus).st == stGood; }));
    // 0x04 is bit 2, so button 2 goes down on board B alone, and the same button on page A must
    // stay up.
    boardB.Set([&] { boardB.rgbReg[regTstButtons] = 0x04; });
    ASSERT_TRUE(FAwait([&] { return tstB.Ind(iindButton0 + 2).st == stDown; }));
    EXPECT_EQ(tstA.Ind(iindButton0 + 2).st, stUp);
    tstA.RequestStop();
    AwaitIdle(tstA);
    EXPECT_TRUE(tstB.FWorkerRunning()) << "the other page's run goes on";
    // A running flag alone would not show that B still works. Releasing the button and seeing the
    // change proves that its worker still reads the board after A has stopped.
    boardB.Set([&] { boardB.rgbReg[regTstButtons] = 0x00; });
    EXPECT_TRUE(FAwait([&] { return tstB.Ind(iindButton0 + 2).st == stUp; }));
    tstB.RequestStop();
    AwaitIdle(tstB);
    EXPECT_EQ(boardA.rgszLog.back(), "Test Stopped.");
    EXPECT_EQ(boardB.rgszLog.back(), "Test Stopped.");
}

} // namespace
