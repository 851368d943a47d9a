// The sixteen exports over the chain model: results and error codes, the
// description records, file association, and the operation threads with
// their one end report.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string.h>
#include <thread>
#include <utility>
#include <vector>

#include "apifix.h"
#include "await.h"
#include "chainops.h"
#include "schain.h"
#include "tmpdir.h"

// The tests reach into the library's own chain object to read the file path stored for a device
// and to replace its wait function.
extern SCHAIN *pschainLib;


// Checks the exports that need no identified chain, then makes initialisation fail. The inner
// block destroys the fixture before the second part sets ptestsysCur and pjtportCur itself, so the
// two setups do not overlap.
TEST(BriselApi, InitModeAndTerm)
{
    {
        APIFIX fix({devXc3s500e});
        // Output variables start with a value the call has to replace, here 9 where 0 is expected,
        // so a call that succeeds without writing its result is caught. The other tests preset erc
        // to 5 or 99 for the same reason.
        SCMODE scmode = 9;
        uint32_t erc = 5;
        EXPECT_TRUE(BriselGetMode(&scmode, &erc));
        EXPECT_EQ(scmode, 0u);
        EXPECT_TRUE(BriselSetMode(15, &erc));
        EXPECT_TRUE(BriselGetMode(&scmode, &erc));
        EXPECT_EQ(scmode, 15u);
        EXPECT_FALSE(BriselGetMode(nullptr, &erc));
        EXPECT_EQ(erc, (uint32_t)ercNullParameter);
        int32_t c = 7;
        EXPECT_TRUE(BriselGetScdvcCount(&c, &erc));
        EXPECT_EQ(c, 0);
        // With both pointers null the export has to report failure through its return value alone.
        EXPECT_FALSE(BriselGetScdvcCount(nullptr, nullptr));
        char szVersion[64];
        EXPECT_TRUE(BriselGetBriselVersion(szVersion));
        EXPECT_STREQ(szVersion, "1.0.0.0");
    }
    /* missing platform objects or data directory: 1013 */
    uint32_t erc = 0;
    // Two causes lead to the same code: first there is no system object, then there is one whose
    // data directory fails. The second attempt gets a model and a port, so that the directory is
    // the one thing missing.
    ptestsysCur = nullptr;
    EXPECT_FALSE(BriselInit(&erc));
    EXPECT_EQ(erc, (uint32_t)ercInitFailed);
    TESTSYS testsys;
    testsys.fFailDataDir = true;
    ptestsysCur = &testsys;
    TAPMODEL model({devXc3s500e});
    MODELPORT port(&model);
    pjtportCur = &port;
    EXPECT_FALSE(BriselInit(&erc));
    EXPECT_EQ(erc, (uint32_t)ercInitFailed);
    // Both globals point at locals of this test and have to be cleared before those locals go out
    // of scope.
    ptestsysCur = nullptr;
    pjtportCur = nullptr;
}

// Two devices of different kinds show that each index leads to its own record: the names, bitmaps,
// filter sizes and IR lengths (8 and 6) would differ if the order were turned round.
TEST(BriselApi, IdentifiesATwoDeviceChainWithTheFpgaAwayFromTdi)
{
    APIFIX fix({devXcf04s, devXc3s500e});
    fix.Identify();
    int32_t c = 0;
    uint32_t erc;
    ASSERT_TRUE(BriselGetScdvcCount(&c, &erc));
    ASSERT_EQ(c, 2);
    JTDVC jtdvc;
    memset(&jtdvc, 0, sizeof(jtdvc));
    ASSERT_TRUE(BriselGetJtdvc(0, &jtdvc, &erc));
    EXPECT_STREQ(jtdvc.szName, "XCF04S");
    EXPECT_EQ(jtdvc.idbmpNormal, 109);
    // cbFilter went in as 0, so what comes back is the size the filter text needs. It depends on
    // the kind of device.
    EXPECT_EQ(jtdvc.cbFilter, 73);
    memset(&jtdvc, 0, sizeof(jtdvc));
    ASSERT_TRUE(BriselGetJtdvc(1, &jtdvc, &erc));
    EXPECT_STREQ(jtdvc.szName, "XC3S500E");
    EXPECT_EQ(jtdvc.idbmpNormal, 106);
    EXPECT_EQ(jtdvc.idbmpHighlight, 108);
    EXPECT_EQ(jtdvc.idbmpDisabled, 107);
    EXPECT_EQ(jtdvc.idbmpFrame, 105);
    EXPECT_NE(jtdvc.hmodBitmaps, nullptr);
    int32_t cbitIr = 0;
    EXPECT_TRUE(BriselGetIRLength(1, &cbitIr, &erc));
    EXPECT_EQ(cbitIr, 6);
    EXPECT_TRUE(BriselGetIRLength(0, &cbitIr, &erc));
    EXPECT_EQ(cbitIr, 8);
    // The chain holds devices 0 and 1, so 2 is the first index past its end. A bad index gives the
    // same code as a null pointer does.
    EXPECT_FALSE(BriselGetIRLength(2, &cbitIr, &erc));
    EXPECT_EQ(erc, (uint32_t)ercNullParameter);
    EXPECT_FALSE(BriselGetIRLength(-1, &cbitIr, &erc));
    // Equal counts mean that each opened port session was closed again. Most tests here end with
    // this check, because a session left open would hold the port for the next operation.
    EXPECT_EQ(fix.port.cOpen, fix.port.cClose);
    EXPECT_EQ(fix.port.strDvcOpened, "sim:board");
    EXPECT_EQ(fix.model.State(), tmTestLogicReset);
}

TEST(BriselApi, IdentificationReportsOnItsOwnThreadInOrder)
{
    APIFIX fix({devXc2c64a, devXc3s500e, devXcf04s});
    uint32_t erc = 5;
    ASSERT_TRUE(BriselInitScanChain("sim:board", RecordStatus, &erc));
    EXPECT_EQ(erc, 0u);
    RGREP rgrep = fix.RgrepAfterEnd();
    // The device nearest TDO is heard first, so the words come in the reverse of the index order:
    // device 2, then 1, then 0. A query goes before each word and also before the end word, which
    // makes four queries for three devices.
    RGREP rgrepWant = {
        {stcQueryContinue, 0}, {stcIdcode, 0x05046093},
        {stcQueryContinue, 0}, {stcIdcode, 0x41C22093},
        {stcQueryContinue, 0}, {stcIdcode, 0x06E5E093},
        {stcQueryContinue, 0}, {stcDone, 0},
    };
    EXPECT_EQ(rgrep, rgrepWant);
    // The callback has to run on the operation's thread, not on the one that called the export.
    EXPECT_NE(fix.reprec.idThread, std::this_thread::get_id());
    JTDVC jtdvc;
    memset(&jtdvc, 0, sizeof(jtdvc));
    ASSERT_TRUE(BriselGetJtdvc(0, &jtdvc, &erc));
    EXPECT_STREQ(jtdvc.szName, "XC2C64A");
    EXPECT_EQ(jtdvc.cbFilter, 49);
    memset(&jtdvc, 0, sizeof(jtdvc));
    ASSERT_TRUE(BriselGetJtdvc(2, &jtdvc, &erc));
    EXPECT_STREQ(jtdvc.szName, "XCF04S");
}

TEST(BriselApi, IdentificationFailuresEndWithOneFailedReport)
{
    // A tdoStuck of -1 is used where TDO is not the fault under test. stcEnd is the last report of
    // the run with a callback, and fSyncOk the result of the run without one. They disagree for
    // the stopped case, because without a callback nobody answers the query with false.
    struct {
        const char *szCase; int tdoStuck; bool fStop; bool fFailOpen; int32_t cDvc; int32_t stcEnd; bool fSyncOk;
    } rgcase[] = {
        {"TDO stuck at 1", 1, false, false, 0, stcFailed, false},
        {"TDO stuck at 0", 0, false, false, 0, stcDone, true},   /* ends at once: an empty chain */
        {"stopped by the callback", -1, true, false, 0, stcFailed, true},
        {"port does not open", -1, false, true, 0, stcFailed, false},
    };
    for (auto &c : rgcase) {
        APIFIX fix({devXc3s500e, devXcf04s});
        // A good identification comes first, so the library already knows two devices. The count
        // of 0 expected later then shows that the old list was dropped, not merely that none was
        // ever made.
        fix.Identify();
        fix.model.SetStuckTdo(c.tdoStuck);
        fix.port.fFailOpen = c.fFailOpen;
        // The recorder is told to answer false to stcQueryContinue, which asks the operation to
        // stop before it has read the chain.
        if (c.fStop)
            fix.reprec.stcAnswerFalse = stcQueryContinue;
        uint32_t erc = 5;
        auto tStart = std::chrono::steady_clock::now();
        ASSERT_TRUE(BriselInitScanChain("sim:board", RecordStatus, &erc)) << c.szCase;
        RGREP rgrep = fix.RgrepAfterEnd();
        /* a failure ends with its report at once: not after a long wait, and
         * not never (the wait above then gives up, four times the bound) */
        EXPECT_LT(std::chrono::steady_clock::now() - tStart, APIFIX::MsEndLimit() / 4) << c.szCase;
        ExpectOneEndLast(rgrep, c.stcEnd, 0);
        int32_t cDvc = -1;
        // The count can still be asked for after a failed identification; the export succeeds and
        // gives 0.
        EXPECT_TRUE(BriselGetScdvcCount(&cDvc, &erc));
        EXPECT_EQ(cDvc, c.cDvc) << c.szCase;
        EXPECT_EQ(fix.port.cOpen, fix.port.cClose) << c.szCase;
        /* the same without a callback (nothing to stop it): the export gives 1001 on failure */
        EXPECT_EQ(BriselInitScanChain("sim:board", nullptr, &erc), c.fSyncOk ? 1 : 0) << c.szCase;
        EXPECT_EQ(erc, c.fSyncOk ? 0u : (uint32_t)ercInitScanChainFailed) << c.szCase;
    }
}

/* Nothing identified (no device list): the chain was read to its end and is
 * empty; the identification succeeds with it, and the list is not created. */
TEST(BriselApi, MissingDeviceListGivesAnEmptyChain)
{
    APIFIX fix({devXc3s500e});
    // Identifies with the normal list first, so that the count of 0 further down is a change from
    // one device.
    fix.Identify();
    TMPDIR tmpdir("api-nolist");
    fix.testsys.strDataDir = tmpdir.StrDir();
    uint32_t erc;
    ASSERT_TRUE(BriselInit(&erc));   /* picks up the new data directory */
    ASSERT_TRUE(BriselInitScanChain("sim:board", RecordStatus, &erc));
    RGREP rgrep = fix.RgrepAfterEnd();
    ExpectOneEndLast(rgrep, stcDone, 0);
    EXPECT_EQ(CountReports(rgrep, stcIdcode), 0);
    int32_t c = -1;
    BriselGetScdvcCount(&c, &erc);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(fix.port.cOpen, fix.port.cClose);
    erc = 99;
    EXPECT_EQ(BriselInitScanChain("sim:board", nullptr, &erc), 1);
    EXPECT_EQ(erc, 0u);
    EXPECT_FALSE(std::filesystem::exists(tmpdir.StrFile("briseldvclist.txt")));
}

/* TDO stuck at 0 gives the end word first: one read, then an empty chain. */
TEST(BriselApi, TdoStuckAt0EndsAfterTheFirstWord)
{
    APIFIX fix({devXc3s500e, devXcf04s});
    fix.Identify();
    fix.model.SetStuckTdo(0);
    uint32_t erc = 5;
    ASSERT_TRUE(BriselInitScanChain("sim:board", RecordStatus, &erc));
    RGREP rgrep = fix.RgrepAfterEnd();
    RGREP rgrepWant = {{stcQueryContinue, 0}, {stcDone, 0}};
    EXPECT_EQ(rgrep, rgrepWant);
    int32_t c = -1;
    BriselGetScdvcCount(&c, &erc);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(fix.port.cOpen, fix.port.cClose);
    /* the end walk still leaves the chain in Test-Logic-Reset */
    EXPECT_EQ(fix.model.State(), tmTestLogicReset);
}

// On entry cbFilter is the size of the caller's buffer, and 0 asks for the size needed. The test
// tries the three cases on one device: 0 returns the size, 128 is enough and gets the text, and 10
// is too small and is refused.
TEST(BriselApi, JtdvcCopiesSizesAndRefusals)
{
    APIFIX fix({devXc3s500e});
    fix.Identify();
    uint32_t erc;
    JTDVC jtdvc;
    memset(&jtdvc, 0, sizeof(jtdvc));
    char szDummy[4];
    // The pointer is deliberately not null: when only the size is asked for, the call has to set
    // it to null and leave szDummy alone.
    jtdvc.szFilter = szDummy;
    ASSERT_TRUE(BriselGetJtdvc(0, &jtdvc, &erc));
    EXPECT_EQ(jtdvc.cbFilter, 49);
    EXPECT_EQ(jtdvc.szFilter, nullptr);

    char rgchFilter[128];
    // The fill of 'x' means that the NULs found later were written by the call and were not there
    // by chance.
    memset(rgchFilter, 'x', sizeof(rgchFilter));
    jtdvc.cbFilter = sizeof(rgchFilter);
    jtdvc.szFilter = rgchFilter;
    ASSERT_TRUE(BriselGetJtdvc(0, &jtdvc, &erc));
    // The filter is a list of NUL-ended texts closed by one more NUL. The literal's own hidden NUL
    // is that last one, and sizeof counts it, so the comparison covers the closing pair too.
    const char rgchWant[] = "FPGA Config Files (*.bit; *.svf)\0*.bit; *.svf\0";
    EXPECT_EQ(memcmp(rgchFilter, rgchWant, sizeof(rgchWant)), 0);
    // On success cbFilter keeps the buffer size the caller gave; it is not cut down to the length
    // used.
    EXPECT_EQ(jtdvc.cbFilter, 128);

    JTDVC jtdvcSmall;
    // The pattern makes a change to the record visible, and it also leaves szFilter pointing
    // nowhere useful. The refusal therefore has to come before anything is written through that
    // pointer.
    memset(&jtdvcSmall, 0x5A, sizeof(jtdvcSmall));
    jtdvcSmall.cbFilter = 10;
    JTDVC jtdvcBefore = jtdvcSmall;
    EXPECT_FALSE(BriselGetJtdvc(0, &jtdvcSmall, &erc));
    EXPECT_EQ(erc, (uint32_t)ercBufferTooSmall);
    EXPECT_EQ(memcmp(&jtdvcSmall, &jtdvcBefore, sizeof(JTDVC)), 0);

    EXPECT_FALSE(BriselGetJtdvc(1, &jtdvc, &erc));
    EXPECT_EQ(erc, (uint32_t)ercNullParameter);
    EXPECT_FALSE(BriselGetJtdvc(-1, &jtdvc, &erc));
}

namespace {

/* A .bit file with a part name and 40 data bytes; byte 29 bit 0 is the JTAG start-up clock. */
void WriteBit(const TMPDIR &tmpdir, const std::string &strName, const char *szPart, bool fJtagClock)
{
    std::string str;
    // Header numbers are two bytes, high byte first: 40 is written as 00 28.
    auto u16 = [&](int w) { str.push_back((char)(w >> 8)); str.push_back((char)w); };
    u16(9);
    str.append("\x0F\xF0\x0F\xF0\x0F\xF0\x0F\xF0\x00", 9);
    u16(1);
    // The lengths count the closing NUL: "t.ncd" is 5 characters and is stored as 6, and the part
    // name gets strlen + 1 for the same reason.
    str.push_back('a'); u16(6); str.append("t.ncd", 6);
    str.push_back('b'); u16((int)strlen(szPart) + 1); str.append(szPart, strlen(szPart) + 1);
    // Field e has a four-byte length, built here from two halves: 00 00 and 00 28 for 40 bytes. It
    // has to match the size of strData.
    str.push_back('e'); u16(0); u16(40);
    std::string strData(40, '\xFF');
    // 0x05 and 0x04 differ in bit 0 alone, so the start-up clock is the only difference between
    // two files written for the same part.
    strData[29] = fJtagClock ? 0x05 : 0x04;
    str += strData;
    tmpdir.Write(strName, str);
}

} // namespace

// The rows run in order on one fixture, and what a row expects to find stored depends on the rows
// before it. Moving or inserting a row can change the outcome of later ones.
TEST(BriselApi, ConfigFileAssociation)
{
    APIFIX fix({devXcf04s, devXc3s500e});
    fix.Identify();
    TMPDIR tmpdir("api-assoc");
    WriteBit(tmpdir, "good.bit", "3s500efg320", true);
    WriteBit(tmpdir, "cclk.bit", "3s500efg320", false);
    WriteBit(tmpdir, "other.bit", "3s250efg320", true);
    WriteBit(tmpdir, "unknown.bit", "3s9999e", true);
    WriteBit(tmpdir, "prom.bit", "3s500efg320", true);
    // In fsCheck, bit 0 asks for the part check and bit 1 for the start-up clock check: cclk.bit
    // fails on device 1 with 2 and passes with 0. The clock wanted depends on the device. With 2,
    // the FPGA (device 1) refuses cclk.bit, while device 0 accepts it and refuses prom.bit, which
    // has the JTAG clock.
    struct { std::string strPath; int iscdvc; uint32_t fsCheck; int32_t fOk; uint32_t erc; bool fStored; } rgcase[] = {
        {tmpdir.StrFile("good.bit"), 1, 3, 1, 0, true},
        {tmpdir.StrFile("unknown.bit"), 1, 1, 0, ercDeviceUnknown, true},        /* keeps good.bit */
        {tmpdir.StrFile("other.bit"), 1, 1, 0, ercIdcodeConflict, false},        /* clears */
        {tmpdir.StrFile("good.bit"), 1, 3, 1, 0, true},
        {tmpdir.StrFile("cclk.bit"), 1, 2, 0, ercStartupClockCclk, false},
        {tmpdir.StrFile("cclk.bit"), 1, 0, 1, 0, true},
        {tmpdir.StrFile("prom.bit"), 0, 2, 0, ercStartupClockJtag, false},
        {tmpdir.StrFile("cclk.bit"), 0, 2, 1, 0, true},
        {tmpdir.StrFile("missing.bit"), 1, 3, 1, 0, true},                       /* unreadable: accepted */
        {tmpdir.StrFile("other.BIT"), 1, 3, 1, 0, true},                         /* not ".bit": no check */
        {"no-dot-at-all", 1, 3, 1, 0, true},
    };
    /* fStored: the path is the device's now (a failure: its previous path is kept, or else cleared) */
    std::string rgstrStored[2];
    for (auto &c : rgcase) {
        uint32_t erc = 99;
        EXPECT_EQ(BriselSetConfigFile(c.strPath.c_str(), c.iscdvc, c.fsCheck, &erc), c.fOk) << c.strPath;
        EXPECT_EQ(erc, c.erc) << c.strPath;
        // The test keeps its own picture of both stored paths. Success replaces the entry, failure
        // with fStored false empties it, and failure with fStored true leaves it. After the first
        // three rows device 1 goes from good.bit, to good.bit still, to empty.
        std::string &strWant = rgstrStored[c.iscdvc];
        if (c.fOk)
            strWant = c.strPath;
        else if (!c.fStored)
            strWant.clear();
        // Both devices are compared after each row, so that a path written to or cleared from the
        // wrong device shows up.
        for (int iscdvc = 0; iscdvc < 2; iscdvc++)
            EXPECT_EQ(std::string(pschainLib->PscdvcFromIscdvc(iscdvc)->szPath), rgstrStored[iscdvc])
                << c.strPath << " then device " << iscdvc;
    }
    uint32_t erc;
    EXPECT_TRUE(BriselSetConfigFile(nullptr, 1, 0, &erc));
    EXPECT_STREQ(pschainLib->PscdvcFromIscdvc(1)->szPath, "") << "no path clears the association";
    EXPECT_FALSE(BriselSetConfigFile("x.svf", 2, 0, &erc));
    EXPECT_EQ(erc, (uint32_t)ercNullParameter);
}

// With a callback the export's result says only that the operation was started: it returns success
// with code 0, and the missing file appears later as an stcFailed report. Without a callback the
// export runs the operation to its end and returns the failure itself.
TEST(BriselApi, OperationsWithACallbackReturnAtOnceAndReportOneEnd)
{
    APIFIX fix({devXcf04s, devXc3s500e});
    fix.Identify();
    uint32_t erc = 5;
    /* a device without a file */
    ASSERT_TRUE(BriselProgramDvc("sim:board", 1, RecordStatus, &erc));
    EXPECT_EQ(erc, 0u);
    ExpectOneEndLast(fix.RgrepAfterEnd(), stcFailed, 0);
    /* without a callback: the export's own code */
    EXPECT_FALSE(BriselProgramDvc("sim:board", 1, nullptr, &erc));
    EXPECT_EQ(erc, (uint32_t)ercProgramFailed);
    EXPECT_FALSE(BriselEraseDvc("sim:board", 1, nullptr, &erc));
    EXPECT_EQ(erc, (uint32_t)ercEraseFailed);
    EXPECT_FALSE(BriselVerifyDvc("sim:board", 1, nullptr, &erc));
    EXPECT_EQ(erc, (uint32_t)ercVerifyFailed);
}

// What goes wrong before the operation's thread runs is told by the export's result alone. A
// report as well would give the caller two endings for one call.
TEST(BriselApi, BadIndexOrNoThreadFailsTheExportWithoutReports)
{
    APIFIX fix({devXc3s500e});
    fix.Identify();
    // The lambdas capture nothing, so they convert to plain function pointers, and exports with
    // different parameters fit in one column.
    struct { const char *szCase; int32_t (*pfnRun)(uint32_t *); uint32_t erc; } rgcase[] = {
        {"program 5", [](uint32_t *perc) { return BriselProgramDvc("sim:board", 5, RecordStatus, perc); }, ercProgramFailed},
        {"erase -1", [](uint32_t *perc) { return BriselEraseDvc("sim:board", -1, RecordStatus, perc); }, ercEraseFailed},
        {"verify 1", [](uint32_t *perc) { return BriselVerifyDvc("sim:board", 1, RecordStatus, perc); }, ercVerifyFailed},
        {"idcode 1", [](uint32_t *perc) { return BriselGetIDCODE("sim:board", 1, 3, RecordStatus, perc); }, ercDeviceUnknown},
    };
    for (auto &c : rgcase) {
        uint32_t erc = 0;
        EXPECT_FALSE(c.pfnRun(&erc)) << c.szCase;
        EXPECT_EQ(erc, c.erc) << c.szCase;
    }
    // The indices are good from here on, so the refused thread is the only reason left for the
    // calls to fail.
    fix.testsys.fFailThreads = true;
    uint32_t erc = 0;
    EXPECT_FALSE(BriselInitScanChain("sim:board", RecordStatus, &erc));
    EXPECT_EQ(erc, (uint32_t)ercInitScanChainFailed);
    EXPECT_FALSE(BriselProgramSC("sim:board", RecordStatus, &erc));
    EXPECT_EQ(erc, (uint32_t)ercProgramFailed);
    EXPECT_FALSE(BriselGetIDCODE("sim:board", 0, 1, RecordStatus, &erc));
    EXPECT_EQ(erc, (uint32_t)ercDeviceUnknown);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));   /* a while in which no report may come */
    EXPECT_TRUE(fix.reprec.rgrep.empty());
}

// Checks the exact reports of the IDCODE loop, including the word that comes with the end report:
// the last word read, 0 when no round ran, or -1 when the device was not found.
TEST(BriselApi, IdcodeLoop)
{
    // One query comes first, then each round gives two queries, the word and another query. Three
    // rounds with the end report make 1 + 3 * 4 + 1 = 14 reports.
    struct { const char *szCase; int cLoop; bool fSwap; RGREP rgrepWant; } rgcase[] = {
        {"three rounds", 3, false,
         {{stcQueryContinue, 0},
          {stcQueryContinue, 0}, {stcQueryContinue, 0}, {stcIdcode, 0x41C22093}, {stcQueryContinue, 0},
          {stcQueryContinue, 0}, {stcQueryContinue, 0}, {stcIdcode, 0x41C22093}, {stcQueryContinue, 0},
          {stcQueryContinue, 0}, {stcQueryContinue, 0}, {stcIdcode, 0x41C22093}, {stcQueryContinue, 0},
          {stcDone, 0x41C22093}}},
        {"no round", 0, false, {{stcQueryContinue, 0}, {stcDone, 0}}},
        {"another word at the place", 1, true,
         {{stcQueryContinue, 0}, {stcQueryContinue, 0}, {stcQueryContinue, 0}, {stcIdcode, -1}, {stcQueryContinue, 0},
          {stcFailed, -1}}},
    };
    for (auto &c : rgcase) {
        /* device 0 nearest TDI: its word is the second one out */
        APIFIX fix({devXc3s500e, devXcf04s});
        fix.Identify();
        // The word changes after identification, from 0x41C22093 to 0x41C1A093, so the library
        // remembers a device that the chain no longer shows. The round then reports -1 in place of
        // the word.
        if (c.fSwap)
            fix.model.rgdev[0].spec.idcode = 0x41C1A093;
        uint32_t erc = 5;
        ASSERT_TRUE(BriselGetIDCODE("sim:board", 0, c.cLoop, RecordStatus, &erc));
        RGREP rgrep = fix.RgrepAfterEnd();
        EXPECT_EQ(rgrep, c.rgrepWant) << c.szCase;
        EXPECT_EQ(fix.port.cOpen, fix.port.cClose);
    }
}

// No operation has been started on this fixture, so there is nothing the abort could act on, and
// the export has to say so.
TEST(BriselApi, AbortWithoutAnOpenPortFails)
{
    APIFIX fix({devXc3s500e});
    uint32_t erc = 0;
    EXPECT_FALSE(BriselAbortProg(&erc));
    EXPECT_EQ(erc, (uint32_t)ercAbortFailed);
}

// One device's failure does not end a chain run: device 1 is still tried after device 0 has
// failed. The closing stcChainProgrammed carries 0, as neither device was programmed.
TEST(BriselApi, ProgramChainReportsEachDeviceThenTheCount)
{
    APIFIX fix({devXcf04s, devXc3s500e});
    fix.Identify();
    uint32_t erc;
    ASSERT_TRUE(BriselSetConfigFile("a.svf", 0, 0, &erc));
    ASSERT_TRUE(BriselSetConfigFile("b.svf", 1, 0, &erc));
    ASSERT_TRUE(BriselProgramSC("sim:board", RecordStatus, &erc));
    // stcFailed ends one device here, not the run, so the test waits for stcChainProgrammed
    // instead. The predicate reads rgrep while the operation thread may be adding to it, and so it
    // is evaluated under the recorder's mutex.
    std::unique_lock<std::mutex> lock(fix.reprec.mtx);
    fix.reprec.cv.wait_for(lock, APIFIX::MsEndLimit(),
                           [&] { return CountReports(fix.reprec.rgrep, stcChainProgrammed) > 0; });
    // Given up before waiting for the threads, since a callback that needs this mutex could
    // otherwise keep its thread from ending.
    lock.unlock();
    fix.WaitThreads();
    /* each device's SVF file is missing: it cannot be read, and the device fails */
    RGREP rgrepWant = {{stcLoadingFile, 0}, {stcFileReadFailed, 0}, {stcFailed, 0},
                       {stcLoadingFile, 1}, {stcFileReadFailed, 0}, {stcFailed, 0}, {stcChainProgrammed, 0}};
    EXPECT_EQ(fix.reprec.rgrep, rgrepWant);
}

namespace {

// An FPGA whose model also knows the configuration instructions. The tests below look for two of
// these codes among the instructions it took: 0x05 for CFG_IN and 0x0B for JPROGRAM.
const TMDEVSPEC devXc3s500eCfg = {6, 0x41C22093, 0x09, 0x04, 32, 0x05, true, 0x0B, 0x0C};

/* An FPGA that answers CFG_OUT with DONE set. */
void SetDone(TMDEV &dev)
{
    // testReg holds the word with its bit 31 at index 0. 0x00004000 is bit 14, so the one entry
    // set is k = 17, because 31 - 17 = 14.
    for (int k = 0; k < 32; k++)
        dev.testReg[k] = (0x00004000u >> (31 - k)) & 1;
}

// Cancels from inside the callback, that is, on the operation's own thread. The first progress
// report is the moment chosen because the download is then under way and the port is open. The
// report is still recorded afterwards.
uint8_t BRISELCALL AbortAtFirstProgress(int32_t stc, int32_t lValue)
{
    if (stc == stcProgress && lValue == 0) {
        uint32_t erc = 9;
        EXPECT_TRUE(BriselAbortProg(&erc));
        EXPECT_EQ(erc, 0u);
    }
    return RecordStatus(stc, lValue);
}

} // namespace

TEST(BriselApi, ProgramsTheFpgaFromABinFileWithTheGoldenReports)
{
    APIFIX fix({devXcf04s, devXc3s500eCfg});
    // The model has to show DONE before the run starts; without it the same download ends with
    // stcStatusBad, as in NotConfiguredFpgaEndsWithStatusBad.
    SetDone(fix.model.rgdev[1]);
    fix.Identify();
    TMPDIR tmpdir("api-program");
    std::string strData(20000, '\0');
    // The pattern repeats only after 256 bytes, so bytes that are lost, swapped or turned round in
    // their bit order do not go unnoticed.
    for (size_t i = 0; i < strData.size(); i++)
        strData[i] = (char)(i * 7);
    tmpdir.Write("design.bin", strData);
    uint32_t erc = 5;
    ASSERT_TRUE(BriselSetConfigFile(tmpdir.StrFile("design.bin").c_str(), 1, 3, &erc));
    ASSERT_TRUE(BriselProgramDvc("sim:board", 1, RecordStatus, &erc));
    RGREP rgrep = fix.RgrepAfterEnd();
    RGREP rgrepWant = {
        {stcLoadingFile, 1},
        {stcQueryContinue, 0}, {stcQueryContinue, 0}, {stcQueryContinue, 0},
        {stcProgrammingDevice, 1},
        {stcProgressRange, 2}, {stcProgress, 0}, {stcProgress, 1},
        {stcVerifying, 0},
        {stcStatusGood, 0},
    };
    EXPECT_EQ(rgrep, rgrepWant);
    /* the configuration logic got the file's bytes, most significant bit first */
    const TMDEV &dev = fix.model.rgdev[1];
    // Guards the index 3 used next: the design is the fourth stream the model recorded. Its length
    // has to be the 32 bits of padding plus 20000 * 8 data bits, 160032 in all.
    ASSERT_GE(dev.rgstream.size(), 4u);
    const std::vector<int> &rgbit = dev.rgstream[3];
    ASSERT_EQ(rgbit.size(), 32 + strData.size() * 8);
    bool fSame = true;
    // Bit k of byte ib lies at 32 + ib * 8 + k, and k = 0 is the byte's bit 7. Byte 1 is 0x07, so
    // positions 40 to 44 hold 0 and 45 to 47 hold 1. Collecting the result in fSame gives one
    // failure instead of one per bit.
    for (size_t ib = 0; ib < strData.size() && fSame; ib++)
        for (int k = 0; k < 8; k++)
            fSame &= rgbit[32 + ib * 8 + k] == (((uint8_t)strData[ib] >> (7 - k)) & 1);
    EXPECT_TRUE(fSame);
    EXPECT_EQ(fix.port.cOpen, fix.port.cClose);
}

// SetDone is left out on purpose: the file is sent in full, but the status read back has no DONE
// bit.
TEST(BriselApi, NotConfiguredFpgaEndsWithStatusBad)
{
    APIFIX fix({devXc3s500eCfg});
    fix.Identify();
    TMPDIR tmpdir("api-statusbad");
    tmpdir.Write("d.bin", std::string(100, '\x55'));
    uint32_t erc;
    ASSERT_TRUE(BriselSetConfigFile(tmpdir.StrFile("d.bin").c_str(), 0, 0, &erc));
    ASSERT_TRUE(BriselProgramDvc("sim:board", 0, RecordStatus, &erc));
    ExpectOneEndLast(fix.RgrepAfterEnd(), stcStatusBad, 0);
    /* a bitstream that did not start the device is cleared away (JPROGRAM),
     * so that the next download meets configuration logic at its start */
    ASSERT_FALSE(fix.model.rgdev[0].rgirUpdated.empty());
    EXPECT_EQ(fix.model.rgdev[0].rgirUpdated.back(), 0x0Bu);
    EXPECT_EQ(fix.model.State(), tmTestLogicReset);
    EXPECT_EQ(fix.port.cOpen, fix.port.cClose);
    // Without a callback there is no report to tell a bad status from other failures; the caller
    // gets the general programming code.
    EXPECT_FALSE(BriselProgramDvc("sim:board", 0, nullptr, &erc));
    EXPECT_EQ(erc, (uint32_t)ercProgramFailed);
}

TEST(BriselApi, AbortMidDownloadEndsOnceAndReleasesThePort)
{
    APIFIX fix({devXc3s500eCfg, devXcf04s});
    SetDone(fix.model.rgdev[0]);
    fix.Identify();
    TMPDIR tmpdir("api-abort");
    // The file is several times 8192 bytes long, so that much of it is still to be sent when the
    // first progress report triggers the abort.
    tmpdir.Write("big.bin", std::string(5 * 8192 + 1, '\x33'));
    uint32_t erc;
    ASSERT_TRUE(BriselSetConfigFile(tmpdir.StrFile("big.bin").c_str(), 0, 0, &erc));
    ASSERT_TRUE(BriselProgramDvc("sim:board", 0, AbortAtFirstProgress, &erc));
    RGREP rgrep = fix.RgrepAfterEnd();
    ExpectOneEndLast(rgrep, stcFailed, 0);
    // The single progress report is the one that made the abort; no later piece may be reported.
    EXPECT_EQ(CountReports(rgrep, stcProgress), 1);
    EXPECT_EQ(fix.port.cOpen, fix.port.cClose);
    /* the port is released: a new operation opens it again and works */
    fix.reprec.rgrep.clear();
    // Without this reset the recorder would still hold the first run's end, and the wait for the
    // second run could be satisfied too early.
    fix.reprec.cEnd = 0;
    ASSERT_TRUE(BriselProgramDvc("sim:board", 0, RecordStatus, &erc));
    ExpectOneEndLast(fix.RgrepAfterEnd(), stcStatusGood, 0);
}

/* Cancel (BriselAbortProg) during a chain run stops the chain at the device
 * it was at: the next device's file is not even loaded. */
TEST(BriselApi, AbortDuringChainProgrammingStopsTheChain)
{
    APIFIX fix({devXc3s500eCfg, devXc3s500eCfg});
    SetDone(fix.model.rgdev[0]);
    SetDone(fix.model.rgdev[1]);
    fix.Identify();
    TMPDIR tmpdir("api-abort-chain");
    tmpdir.Write("big.bin", std::string(3 * 8192 + 1, '\x33'));
    uint32_t erc;
    ASSERT_TRUE(BriselSetConfigFile(tmpdir.StrFile("big.bin").c_str(), 0, 0, &erc));
    ASSERT_TRUE(BriselSetConfigFile(tmpdir.StrFile("big.bin").c_str(), 1, 0, &erc));
    ASSERT_TRUE(BriselProgramSC("sim:board", AbortAtFirstProgress, &erc));
    std::unique_lock<std::mutex> lock(fix.reprec.mtx);
    fix.reprec.cv.wait_for(lock, APIFIX::MsEndLimit(),
                           [&] { return CountReports(fix.reprec.rgrep, stcChainProgrammed) > 0; });
    lock.unlock();
    fix.WaitThreads();
    RGREP &rgrep = fix.reprec.rgrep;
    // One stcLoadingFile means that device 1 was never started, and the single stcFailed belongs
    // to device 0. The chain still closes with its own report, as callers wait for that one.
    EXPECT_EQ(CountReports(rgrep, stcLoadingFile), 1);
    EXPECT_EQ(CountReports(rgrep, stcFailed), 1);
    ASSERT_FALSE(rgrep.empty());
    EXPECT_EQ(rgrep.back(), std::make_pair((int32_t)stcChainProgrammed, (int32_t)0));
    EXPECT_EQ(fix.port.cOpen, fix.port.cClose);
    /* the device that was stopped is left cleared, the other never took CFG_IN */
    ASSERT_FALSE(fix.model.rgdev[0].rgirUpdated.empty());
    EXPECT_EQ(fix.model.rgdev[0].rgirUpdated.back(), 0x0Bu);
    const std::vector<uint32_t> &rgirOther = fix.model.rgdev[1].rgirUpdated;
    EXPECT_EQ(std::count(rgirOther.begin(), rgirOther.end(), 0x05u), 0);
}

// The combination is refused after the operation has started, so it ends with an stcFailed report
// while the export itself returns success.
TEST(BriselApi, UnsupportedCombinationsFailWithoutTraffic)
{
    APIFIX fix({devXcf04s, devXc3s500eCfg});
    fix.Identify();
    // Identification has already opened the port, so the check compares with this value and not
    // with 0.
    int cOpen = fix.port.cOpen;
    uint32_t erc;
    ASSERT_TRUE(BriselSetConfigFile("x.jed", 1, 0, &erc));   /* a .jed file for an FPGA */
    ASSERT_TRUE(BriselProgramDvc("sim:board", 1, RecordStatus, &erc));
    ExpectOneEndLast(fix.RgrepAfterEnd(), stcFailed, 0);
    EXPECT_EQ(fix.port.cOpen, cOpen);   /* no JTAG traffic */
}

// Tries the chain's limit from both sides. With 33 devices the identification fails and the count
// is 0; the first 32 are not kept.
TEST(BriselApi, ThirtyTwoDevicesFitTheThirtyThirdEmptiesTheChain)
{
    for (int cdvc : {32, 33}) {
        APIFIX fix(std::vector<TMDEVSPEC>(cdvc, devXc3s500e));
        uint32_t erc = 5;
        EXPECT_EQ(BriselInitScanChain("sim:board", nullptr, &erc), cdvc == 32 ? 1 : 0) << cdvc;
        int32_t c = -1;
        EXPECT_TRUE(BriselGetScdvcCount(&c, &erc));
        EXPECT_EQ(c, cdvc == 32 ? 32 : 0);
        EXPECT_EQ(fix.port.cOpen, fix.port.cClose);
    }
}

/* Identification clocks the chain's words several to a port call (2, then
 * 4, 8, ...): a long chain costs a few round trips to the board, not one per
 * device. Each word is still asked for, and the chain comes out the same. */
TEST(BriselApi, IdentificationReadsTheWordsInFewPortCalls)
{
    // A chain of n devices takes n + 1 words, the end word included. Calls of 2, 4, 8, 16 and 32
    // words reach 2, 6, 14, 30 and 62 in total: 16 devices need 17 words and so 4 calls, and 32
    // devices need 33 words and so 5.
    struct {
        int cdvc;
        int ccallTdoMax;   /* calls of 2, 4, 8, ... words that reach the end word */
    } rgcase[] = {{1, 1}, {3, 2}, {16, 4}, {32, 5}};
    for (auto &c : rgcase) {
        std::vector<TMDEVSPEC> rgspec;
        // The two kinds alternate, so a word that was skipped or read twice at the border between
        // two calls would put the wrong name at an index further on.
        for (int i = 0; i < c.cdvc; i++)
            rgspec.push_back(i % 2 == 0 ? devXc3s500e : devXcf04s);
        APIFIX fix(rgspec);
        uint32_t erc = 5;
        ASSERT_TRUE(BriselInitScanChain("sim:board", RecordStatus, &erc)) << c.cdvc;
        RGREP rgrep = fix.RgrepAfterEnd();
        ExpectOneEndLast(rgrep, stcDone, 0);
        // Reading several words in one call must not change what the callback sees: there is still
        // one query per word, with one more for the end word.
        EXPECT_EQ(CountReports(rgrep, stcQueryContinue), c.cdvc + 1) << c.cdvc;
        EXPECT_EQ(CountReports(rgrep, stcIdcode), c.cdvc) << c.cdvc;
        int ccallTdo = (int)std::count(fix.port.rgstrCall.begin(), fix.port.rgstrCall.end(), std::string("tdo"));
        EXPECT_LE(ccallTdo, c.ccallTdoMax) << c.cdvc;
        int32_t cscdvc = -1;
        ASSERT_TRUE(BriselGetScdvcCount(&cscdvc, &erc));
        ASSERT_EQ(cscdvc, c.cdvc);
        for (int i = 0; i < c.cdvc; i++) {
            JTDVC jtdvc;
            memset(&jtdvc, 0, sizeof(jtdvc));
            ASSERT_TRUE(BriselGetJtdvc(i, &jtdvc, &erc));
            EXPECT_STREQ(jtdvc.szName, i % 2 == 0 ? "XC3S500E" : "XCF04S") << c.cdvc << " " << i;
        }
        EXPECT_EQ(fix.port.cOpen, fix.port.cClose);
        EXPECT_EQ(fix.model.State(), tmTestLogicReset);
        /* the re-check of a device operation finds the same chain */
        {
            std::lock_guard<std::mutex> lock(fix.reprec.mtx);
            fix.reprec.rgrep.clear();
            fix.reprec.cEnd = 0;
        }
        ASSERT_TRUE(BriselGetIDCODE("sim:board", 0, 1, RecordStatus, &erc)) << c.cdvc;
        rgrep = fix.RgrepAfterEnd();
        EXPECT_EQ(CountReports(rgrep, stcChainMismatch), 0) << c.cdvc;
        ExpectOneEndLast(rgrep, stcDone, 0x41C22093);
    }
}

// The odd device takes a place on the chain but gets no index, so the position of a word and the
// index of a device differ. Device 0 is the second word out, although only one device was counted.
TEST(BriselApi, IdcodeLoopFindsTheDevicePastAnUnidentifiedWord)
{
    /* device nearest TDO has a vendor's IDCODE with no family of its own in the list: passed over */
    const TMDEVSPEC devOdd = {4, 0x0AAAA093, 0x01, 0, 0, 0, false};   /* Xilinx vendor code, unknown family */
    APIFIX fix({devXc3s500e, devOdd});
    TMPDIR tmpdir("api-odd");
    // Each entry is a value with a mask. 0x0AAAA093 under 0FFFh gives 093h, so the vendor matches,
    // but under 0FE00000h it gives 0AA00000h, which is not the listed family. 0x41C22093 gives
    // 01C00000h there, and the device mask drops its top digit to give 01C22093h.
    tmpdir.Write("briseldvclist.txt",
                 "VENDOR {\nXILINX 093h 0FFFh\n}\nXILINX {\nFAMILY {\nXC3S$E 01C00000h 0FE00000h\n}\n"
                 "XC3S$E {\nTYPE = FPGA\nIRLEN = 6\nALG = 1\nDEVICES {\n500 01C22093h 0FFFFFFFh\n}\n}\n}\n");
    fix.testsys.strDataDir = tmpdir.StrDir();
    uint32_t erc;
    ASSERT_TRUE(BriselInit(&erc));
    fix.Identify();
    int32_t c = 0;
    BriselGetScdvcCount(&c, &erc);
    ASSERT_EQ(c, 1);
    ASSERT_TRUE(BriselGetIDCODE("sim:board", 0, 2, RecordStatus, &erc));
    RGREP rgrep = fix.RgrepAfterEnd();
    ExpectOneEndLast(rgrep, stcDone, 0x41C22093);
    EXPECT_EQ(CountReports(rgrep, stcIdcode), 2);
}

namespace {

/* The operation thread waits at its first progress report until the test
 * thread has aborted the transfer. */
std::mutex mtxAbort;
std::condition_variable cvAbort;
// The status callback has no parameter for a context, so the callback and the test can share these
// flags only through globals.
bool fAtProgress = false, fAbortDone = false;

uint8_t BRISELCALL WaitForAbort(int32_t stc, int32_t lValue)
{
    if (stc == stcProgress && lValue == 0) {
        std::unique_lock<std::mutex> lock(mtxAbort);
        fAtProgress = true;
        cvAbort.notify_all();
        // Waiting releases the mutex, which the test thread needs in order to see fAtProgress and
        // later to set fAbortDone. The time limit keeps a failed test from holding the operation
        // thread for ever.
        cvAbort.wait_for(lock, APIFIX::MsEndLimit(), [] { return fAbortDone; });
    }
    return RecordStatus(stc, lValue);
}

} // namespace

// In contrast to AbortAtFirstProgress, the cancel comes from a second thread. The two flags fix
// the order: the download reaches its first progress report, the abort is made, and only then does
// the download go on.
TEST(BriselApi, AbortFromAnotherThreadStopsTheDownload)
{
    APIFIX fix({devXc3s500eCfg, devXcf04s});
    SetDone(fix.model.rgdev[0]);
    fix.Identify();
    TMPDIR tmpdir("api-abort-thread");
    tmpdir.Write("big.bin", std::string(4 * 8192, '\x0F'));
    uint32_t erc;
    ASSERT_TRUE(BriselSetConfigFile(tmpdir.StrFile("big.bin").c_str(), 0, 0, &erc));
    ASSERT_TRUE(BriselProgramDvc("sim:board", 0, WaitForAbort, &erc));
    {
        std::unique_lock<std::mutex> lock(mtxAbort);
        ASSERT_TRUE(cvAbort.wait_for(lock, APIFIX::MsEndLimit(), [] { return fAtProgress; }));
    }
    // The operation thread is standing in its callback now, so the abort meets a running download
    // by construction and not by lucky timing.
    EXPECT_TRUE(BriselAbortProg(&erc));
    EXPECT_EQ(erc, 0u);
    {
        std::lock_guard<std::mutex> lock(mtxAbort);
        fAbortDone = true;
        cvAbort.notify_all();
    }
    RGREP rgrep = fix.RgrepAfterEnd();
    ExpectOneEndLast(rgrep, stcFailed, 0);
    EXPECT_EQ(CountReports(rgrep, stcProgress), 1);
    // The abort reached the port once; it was neither left out nor repeated when the operation
    // wound up.
    EXPECT_EQ(fix.port.cAbort, 1);
    EXPECT_EQ(fix.port.cOpen, fix.port.cClose);
}

namespace {

/* The operation thread, at the report stcHold (the first one), waits until
 * another thread, as a window's would, has called BriselAbortProg. */
struct ABORTAT {
    std::mutex mtx;
    std::condition_variable cv;
    int32_t stcHold = 0;
    // fHeld tells the test that the operation has stopped and also lets later reports of the same
    // kind pass without a second hold. fAborted lets the operation go on. Both are read and
    // written under mtx.
    bool fHeld = false, fAborted = false;
};
// Points to the ABORTAT of the run in progress, which is a local of RgrepAbortedAt, and is null
// between runs.
ABORTAT *pabortat;

uint8_t BRISELCALL HoldForAbort(int32_t stc, int32_t lValue)
{
    if (stc == pabortat->stcHold) {
        std::unique_lock<std::mutex> lock(pabortat->mtx);
        if (!pabortat->fHeld) {
            pabortat->fHeld = true;
            pabortat->cv.notify_all();
            pabortat->cv.wait_for(lock, std::chrono::seconds(60), [] { return pabortat->fAborted; });
        }
    }
    return RecordStatus(stc, lValue);
}

/* Start the operation with HoldForAbort, abort from this thread once it
 * holds, let it go on: BriselAbortProg's result, its code, the reports. */
template <class FN>
RGREP RgrepAbortedAt(APIFIX &fix, int32_t stcHold, FN fnStart, bool *pfAbortOk, uint32_t *percAbort)
{
    ABORTAT abortat;
    abortat.stcHold = stcHold;
    // Has to be set before fnStart, because the new thread may call back at once. It is cleared
    // only after the end report has come, as HoldForAbort uses it at each report.
    pabortat = &abortat;
    fix.reprec.rgrep.clear();
    fix.reprec.cEnd = 0;
    EXPECT_TRUE(fnStart(HoldForAbort));
    {
        std::unique_lock<std::mutex> lock(abortat.mtx);
        // Returns once the operation thread is held, which guarantees that the abort below falls
        // at the chosen report.
        EXPECT_TRUE(abortat.cv.wait_for(lock, std::chrono::seconds(60), [&] { return abortat.fHeld; }));
    }
    *percAbort = 99;
    *pfAbortOk = BriselAbortProg(percAbort) != 0;
    {
        std::lock_guard<std::mutex> lock(abortat.mtx);
        abortat.fAborted = true;
        abortat.cv.notify_all();
    }
    RGREP rgrep = fix.RgrepAfterEnd();
    pabortat = nullptr;
    return rgrep;
}

// Differs from devXc3s500eCfg in the IDCODE alone, which is enough for the library to end a good
// download with another report.
const TMDEVSPEC devXc3s50aCfg = {6, 0x02210093, 0x09, 0x04, 32, 0x05, true, 0x0B, 0x0C};

/* The design's data bits in the configuration logic of device idev, after the 32-bit pad. */
bool FReceivedDesign(const TMDEV &dev, const std::string &strData)
{
    // Looks through every recorded stream, so the test need not know how many came before the
    // design. The length is compared first, which also keeps the bit index within the stream:
    // 24676 bytes need 32 + 197408 = 197440 bits.
    for (const std::vector<int> &rgbit : dev.rgstream) {
        if (rgbit.size() != 32 + strData.size() * 8)
            continue;
        bool fSame = true;
        for (size_t ib = 0; ib < strData.size() && fSame; ib++)
            for (int k = 0; k < 8; k++)
                fSame &= rgbit[32 + ib * 8 + k] == (((uint8_t)strData[ib] >> (7 - k)) & 1);
        if (fSame)
            return true;
    }
    return false;
}

} // namespace

/* Cancel when the device's programming starts (stcProgrammingDevice, a
 * moment when the run holds no port: the re-check has closed its session,
 * the download has not opened one): the cancel is taken, the run ends
 * failed without a bit of the new design going out, the FPGA keeps what it
 * ran, and the next run programs it. */
TEST(BriselApi, AbortWhenProgrammingStartsEndsTheRunAndTheNextRunWorks)
{
    // stcGood is the end report of a successful run, which differs between the two families; the
    // cancelled run has to end with stcFailed for both.
    const struct {
        const char *szCase;
        TMDEVSPEC spec;
        int32_t stcGood;
    } rgcase[] = {
        {"Spartan-3E (status read back)", devXc3s500eCfg, stcStatusGood},
        {"Spartan-3A (DONE in the capture)", devXc3s50aCfg, stcDone},
    };
    for (auto &c : rgcase) {
        APIFIX fix({devXcf04s, c.spec});
        TMDEV &dev = fix.model.rgdev[1];
        SetDone(dev);
        dev.irCaptureHigh = 0x3C;   /* DONE and INIT_B high: the design it runs */
        fix.Identify();
        TMPDIR tmpdir("api-abort-start");
        std::string strData(3 * 8192 + 100, '\0');
        for (size_t i = 0; i < strData.size(); i++)
            strData[i] = (char)(i * 11 + 3);
        tmpdir.Write("new.bin", strData);
        uint32_t erc;
        ASSERT_TRUE(BriselSetConfigFile(tmpdir.StrFile("new.bin").c_str(), 1, 0, &erc));
        bool fAbortOk = false;
        uint32_t ercAbort = 0;
        RGREP rgrep = RgrepAbortedAt(fix, stcProgrammingDevice, [&](StatusCallback pfn) {
            return BriselProgramDvc("sim:board", 1, pfn, &erc) != 0;
        }, &fAbortOk, &ercAbort);
        EXPECT_TRUE(fAbortOk) << c.szCase;
        EXPECT_EQ(ercAbort, 0u) << c.szCase;
        ExpectOneEndLast(rgrep, stcFailed, 0);
        // stcProgressRange is the first report of the download itself, so its absence shows that
        // the run ended before that.
        EXPECT_EQ(CountReports(rgrep, stcProgressRange), 0) << c.szCase << ": the download started";
        EXPECT_FALSE(FReceivedDesign(dev, strData)) << c.szCase;
        EXPECT_EQ(std::count(dev.rgirUpdated.begin(), dev.rgirUpdated.end(), 0x05u), 0) << c.szCase << ": CFG_IN";
        EXPECT_EQ(dev.irCaptureHigh, 0x3Cu) << c.szCase << ": DONE as the design it runs left it";
        EXPECT_EQ(fix.port.cOpen, fix.port.cClose) << c.szCase;

        {
            std::lock_guard<std::mutex> lock(fix.reprec.mtx);
            fix.reprec.rgrep.clear();
            fix.reprec.cEnd = 0;
        }
        ASSERT_TRUE(BriselProgramDvc("sim:board", 1, RecordStatus, &erc));
        // The second run gets no abort and has to succeed with the same file, which shows that the
        // earlier cancel does not carry over to a new operation.
        ExpectOneEndLast(fix.RgrepAfterEnd(), c.stcGood, 0);
        EXPECT_TRUE(FReceivedDesign(dev, strData)) << c.szCase;
        EXPECT_EQ(fix.port.cOpen, fix.port.cClose) << c.szCase;
    }
}

/* A cancel ends a RUNTEST wait of an SVF play at once (no statement after
 * it runs); the next play runs whole. */
std::atomic<int> cWaitsBegun{0};
// Takes the place of the library's wait function and then calls it, so a cancel works as usual.
// The count goes up before the wait begins, because the test aborts as soon as it sees 1. It is
// atomic since two threads use it.
bool WaitNoted(uint32_t tms)
{
    cWaitsBegun++;
    return FWaitUnlessCancelled(tms);
}

// Aborts during the second of three statements. A RUNTEST that gives only clocks has no minimum
// time and does not wait, so the first count seen belongs to the 600 s statement.
TEST(BriselApi, AbortEndsARunTestWait)
{
    APIFIX fix({devXc3s500eCfg});
    fix.Identify();
    // Makes sure that WaitNoted passes the call on to the function it replaces; otherwise the test
    // would be running a different wait from the library's.
    ASSERT_EQ(pschainLib->pfnWaitMs, &FWaitUnlessCancelled);
    pschainLib->pfnWaitMs = WaitNoted;   /* the library's wait, and the test sees it begin */
    cWaitsBegun = 0;
    TMPDIR tmpdir("api-abort-runtest");
    tmpdir.Write("wait.svf", "RUNTEST 1 TCK;\nRUNTEST 600 SEC;\nRUNTEST 1 TCK;\n");
    tmpdir.Write("short.svf", "RUNTEST 1 TCK;\nRUNTEST 1.0E-3 SEC;\nRUNTEST 1 TCK;\n");
    uint32_t erc;
    ASSERT_TRUE(BriselSetConfigFile(tmpdir.StrFile("wait.svf").c_str(), 0, 0, &erc));
    ASSERT_TRUE(BriselProgramDvc("sim:board", 0, RecordStatus, &erc));
    ASSERT_TRUE(FAwait([] { return cWaitsBegun.load() == 1; }));
    uint32_t ercAbort = 99;
    EXPECT_TRUE(BriselAbortProg(&ercAbort));
    EXPECT_EQ(ercAbort, 0u);
    RGREP rgrep = fix.RgrepAfterEnd();   /* within its 60 s (300 s emulated), of the 600 s asked */
    ExpectOneEndLast(rgrep, stcFailed, 0);
    // Only the first statement reports progress: the cancelled one fails before its report, and
    // the third is not reached.
    EXPECT_EQ(CountReports(rgrep, stcProgress), 1);
    EXPECT_EQ(fix.port.cOpen, fix.port.cClose);

    ASSERT_TRUE(BriselSetConfigFile(tmpdir.StrFile("short.svf").c_str(), 0, 0, &erc));
    fix.reprec.rgrep.clear();
    fix.reprec.cEnd = 0;
    ASSERT_TRUE(BriselProgramDvc("sim:board", 0, RecordStatus, &erc));
    RGREP rgrepAgain = fix.RgrepAfterEnd();
    ExpectOneEndLast(rgrepAgain, stcDone, 0);
    EXPECT_EQ(CountReports(rgrepAgain, stcProgress), 3);
    // One wait was begun in each file, 1 + 1 = 2; the 1.0E-3 s statement comes to a wait of 1 ms.
    EXPECT_EQ(cWaitsBegun.load(), 2);
}
