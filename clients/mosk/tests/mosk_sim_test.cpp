/*
 * mosk_sim_test.cpp - board management against a simulated board: the
 * supply rails (count, factors, labels, readings), the configuration reset
 * as the board sees it, the errors a caller sees, and management calls on a
 * handle whose register port is enabled.
 */
#include <sstream>

#include "clisim.h"
#include "mosk.h"
#include "simawait.h"
#include "vesk.h"

// Each test drives management calls through the fixture's open handle hif and checks them by a
// second path: text commands to the simulator (RAILS, SETRAIL, FAULT) read or change the board,
// and SzState shows what reached it. Expected values thus come from the simulated board and not
// from the client under test. An injected fault stays in force until FAULT clear, so tests clear
// one before they expect normal answers again.
CLISIM_ENVIRONMENT();

namespace {

class MoskSim : public CLISIMTEST {};

// One line of the RAILS answer, fields in the order they are read: label, voltage factor, current
// factor, raw voltage, raw current. The label ends at the first white space.
struct RAIL {
    std::string szLabel;
    uint32_t kV, kI, rawV, rawI;
};

TEST_F(MoskSim, RailsMatchTheBoard)
{
    std::vector<RAIL> rgrail;
    for (const std::string &sz : Lines("RAILS cli1")) {
        std::istringstream is(sz);
        RAIL rail;
        is >> rail.szLabel >> rail.kV >> rail.kI >> rail.rawV >> rail.rawI;
        rgrail.push_back(rail);
    }
    // The loop below indexes rgrail by the count the board reports, so both sizes are pinned to 4
    // first; a mismatch ends the test instead of reading past the vector.
    ASSERT_EQ(rgrail.size(), 4u);

    int crail = -1;
    ASSERT_TRUE(MoskGetPowerSupplyCount(hif, &crail)) << TvxGetLastError();
    ASSERT_EQ(crail, 4);
    for (int i = 0; i < crail; i++) {
        uint32_t kV = 0, kI = 0, rawV = 0, rawI = 0;
        ASSERT_TRUE(MoskGetPowerSupplyProperties(hif, i, &kV, &kI, nullptr, nullptr)) << TvxGetLastError();
        EXPECT_EQ(kV, rgrail[i].kV) << i;
        EXPECT_EQ(kI, rgrail[i].kI) << i;
        char szLabel[cchMoskRailLabel];
        // The fill shows that the terminator comes from the call, which writes the whole buffer
        // and puts a zero in its last byte.
        memset(szLabel, 'x', sizeof(szLabel));
        ASSERT_TRUE(MoskGetPowerSupplyLabel(hif, i, szLabel)) << TvxGetLastError();
        EXPECT_EQ(std::string(szLabel), rgrail[i].szLabel) << i;
        ASSERT_TRUE(MoskGetPowerSupplyData(hif, i, &rawV, &rawI, nullptr, nullptr, nullptr)) << TvxGetLastError();
        EXPECT_EQ(rawV, rgrail[i].rawV) << i;
        EXPECT_EQ(rawI, rgrail[i].rawI) << i;
    }
}

TEST_F(MoskSim, ReadingsFollowTheBoard)
{
    // After the board and the rail come the raw voltage and the raw current.
    ASSERT_TRUE(Sim().FCmd("SETRAIL cli1 2 3250 77"));
    uint32_t rawV = 0, rawI = 0;
    ASSERT_TRUE(MoskGetPowerSupplyData(hif, 2, &rawV, &rawI, nullptr, nullptr, nullptr)) << TvxGetLastError();
    EXPECT_EQ(rawV, 3250u);
    EXPECT_EQ(rawI, 77u);
}

TEST_F(MoskSim, CurrentOnlyAndSignedReadings)
{
    /* A board that measures current only passes no voltage pointers. */
    ASSERT_TRUE(Sim().FCmd("SETRAIL cli1 1 -3300 -120"));
    uint32_t kI = 0, rawI = 0;
    ASSERT_TRUE(MoskGetPowerSupplyProperties(hif, 1, nullptr, &kI, nullptr, nullptr)) << TvxGetLastError();
    ASSERT_TRUE(MoskGetPowerSupplyData(hif, 1, nullptr, &rawI, nullptr, nullptr, nullptr)) << TvxGetLastError();
    // Readings travel as plain 32-bit words: -120 arrives as 4294967176, and the cast brings the
    // sign back.
    EXPECT_EQ(int32_t(rawI), -120);
    uint32_t rawV = 0;
    ASSERT_TRUE(MoskGetPowerSupplyData(hif, 1, &rawV, &rawI, nullptr, nullptr, nullptr)) << TvxGetLastError();
    EXPECT_EQ(int32_t(rawV), -3300);
    EXPECT_FALSE(Sim().FCmd("SETRAIL cli1 1 -2147483649 0")) << "below the signed 32-bit range";
    EXPECT_FALSE(Sim().FCmd("SETRAIL cli1 9 0 0")) << "no such rail";
}

TEST_F(MoskSim, InjectedRailFaults)
{
    int crail = 0;
    uint32_t kV = 0, kI = 0, rawV = 0, rawI = 0;
    char szLabel[cchMoskRailLabel];
    // Both counts differ from the board's real 4, one below and one above, so a remembered or
    // fixed count would not pass.
    for (int c : {3, 5}) {
        ASSERT_TRUE(Sim().FCmd("FAULT cli1 railcount " + std::to_string(c)));
        ASSERT_TRUE(MoskGetPowerSupplyCount(hif, &crail)) << TvxGetLastError();
        EXPECT_EQ(crail, c);
    }
    ASSERT_TRUE(Sim().FCmd("FAULT cli1 clear"));
    ASSERT_TRUE(Sim().FCmd("FAULT cli1 railcountfail"));
    EXPECT_FALSE(MoskGetPowerSupplyCount(hif, &crail));
    ASSERT_TRUE(Sim().FCmd("FAULT cli1 clear"));
    EXPECT_TRUE(MoskGetPowerSupplyCount(hif, &crail)) << TvxGetLastError();

    /* The data call on rail 2 succeeds twice, then fails; other rails and calls are untouched. */
    ASSERT_TRUE(Sim().FCmd("FAULT cli1 railfail data 2 2"));
    for (int i = 0; i < 2; i++) {
        EXPECT_TRUE(MoskGetPowerSupplyData(hif, 2, &rawV, &rawI, nullptr, nullptr, nullptr)) << i;
        EXPECT_TRUE(MoskGetPowerSupplyData(hif, 1, &rawV, &rawI, nullptr, nullptr, nullptr)) << i;
    }
    EXPECT_FALSE(MoskGetPowerSupplyData(hif, 2, &rawV, &rawI, nullptr, nullptr, nullptr));
    EXPECT_FALSE(MoskGetPowerSupplyData(hif, 2, &rawV, &rawI, nullptr, nullptr, nullptr)) << "stays failing";
    EXPECT_TRUE(MoskGetPowerSupplyProperties(hif, 2, &kV, &kI, nullptr, nullptr));
    ASSERT_TRUE(Sim().FCmd("FAULT cli1 clear"));
    EXPECT_TRUE(MoskGetPowerSupplyData(hif, 2, &rawV, &rawI, nullptr, nullptr, nullptr)) << TvxGetLastError();

    // The last number is how many calls succeed first, so with 0 the very first call fails. iCall
    // picks the function that matches the fault, and the rail in the call has to be the one in the
    // string.
    struct { const char *szFault; int iCall; } rgcase[] = {{"props 0 0", 0}, {"label 3 0", 1}};
    for (auto &c : rgcase) {
        ASSERT_TRUE(Sim().FCmd(std::string("FAULT cli1 railfail ") + c.szFault));
        if (c.iCall == 0)
            EXPECT_FALSE(MoskGetPowerSupplyProperties(hif, 0, &kV, &kI, nullptr, nullptr)) << c.szFault;
        else
            EXPECT_FALSE(MoskGetPowerSupplyLabel(hif, 3, szLabel)) << c.szFault;
        ASSERT_TRUE(Sim().FCmd("FAULT cli1 clear"));
    }
    // The rail fault knows calls by name, such as data, props and label; an unknown name is
    // refused.
    EXPECT_FALSE(Sim().FCmd("FAULT cli1 railfail volts 0 0"));
}

TEST_F(MoskSim, ConfigResetHoldsAndReleases)
{
    ASSERT_TRUE(MoskConfigReset(hif, 1)) << TvxGetLastError();
    EXPECT_EQ(Sim().SzState(szClisimBoard, "configreset"), "1");
    EXPECT_EQ(Sim().SzState(szClisimBoard, "done"), "0") << "the configuration is cleared";
    ASSERT_TRUE(MoskConfigReset(hif, 0)) << TvxGetLastError();
    EXPECT_EQ(Sim().SzState(szClisimBoard, "configreset"), "0");
}

TEST_F(MoskSim, CallerAndDeviceErrors)
{
    uint32_t kV = 0, kI = 0;
    char szLabel[cchMoskRailLabel];
    // -1 and 256 do not fit the single rail byte and are turned down before anything is sent. 4
    // does fit, so it goes out to a board whose rails are 0 to 3, and the error comes back from
    // there.
    struct { int irail; int erc; } rgcase[] = {{-1, ercInvalidParameter}, {256, ercInvalidParameter}, {4, 13}};
    for (auto &c : rgcase) {
        EXPECT_FALSE(MoskGetPowerSupplyProperties(hif, c.irail, &kV, &kI, nullptr, nullptr)) << c.irail;
        EXPECT_EQ(TvxGetLastError(), c.erc) << c.irail;
        EXPECT_FALSE(MoskGetPowerSupplyLabel(hif, c.irail, szLabel)) << c.irail;
        EXPECT_EQ(TvxGetLastError(), c.erc) << c.irail;
    }
    EXPECT_FALSE(MoskGetPowerSupplyCount(hif, nullptr));
    EXPECT_EQ(TvxGetLastError(), ercInvalidParameter);
    // Only the voltage pointer may be null; the current pointer is required, and kV merely serves
    // as a spare output here.
    EXPECT_FALSE(MoskGetPowerSupplyData(hif, 0, &kV, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(TvxGetLastError(), ercInvalidParameter);
    EXPECT_FALSE(MoskGetPowerSupplyProperties(hif, 0, &kV, nullptr, nullptr, nullptr));
    EXPECT_EQ(TvxGetLastError(), ercInvalidParameter);
    int crail = 0;
    EXPECT_FALSE(MoskGetPowerSupplyCount(62, &crail)) << "no such handle";
    EXPECT_NE(TvxGetLastError(), ercNoErc);
}

TEST_F(MoskSim, WorksBesideTheRegisterPort)
{
    // A management call takes and gives back only its own capability, so the register write after
    // the count must still find its port enabled.
    ASSERT_TRUE(VeskEnable(hif)) << TvxGetLastError();
    int crail = 0;
    EXPECT_TRUE(MoskGetPowerSupplyCount(hif, &crail)) << TvxGetLastError();
    EXPECT_EQ(crail, 4);
    EXPECT_TRUE(VeskPutReg(hif, 3, 4, 0)) << TvxGetLastError();
    EXPECT_TRUE(VeskDisable(hif)) << TvxGetLastError();
}

TEST_F(MoskSim, ConfigResetFromAnotherThreadWhileATransferRuns)
{
    /* A plug-in's user-interface thread resets while its worker's transfer is under way. */
    ASSERT_TRUE(VeskEnable(hif)) << TvxGetLastError();
    ASSERT_TRUE(Sim().FCmd("FAULT cli1 stall 64"));
    std::vector<uint8_t> rgb(1 << 16, 0x5A);
    // The transfer is still pending when this returns, so rgb has to stay alive until the loop
    // below has collected it.
    ASSERT_TRUE(VeskPutRegRepeat(hif, 9, rgb.data(), uint32_t(rgb.size()), 1)) << TvxGetLastError();
    // The reset retries its lock every 2 ms while the error is ercTransferPending, up to the
    // handle's time-out, so it succeeds only if the transfer is cancelled and collected within
    // that time.
    std::thread thd([&] { EXPECT_TRUE(MoskConfigReset(hif, 1)) << TvxGetLastError(); });
    /* The worker notices the user's cancel and collects its transfer. */
    ASSERT_TRUE(FAwaitSimPhaseMoved(Sim(), "cli1", 64)) << "the transfer never reached the board";
    /* A chance for the reset to be waiting when the cancel comes; it ends
     * the same when it comes later. */
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(TvxCancelTrans(hif));
    uint32_t cbOut = 0, cbIn = 0;
    // Cancelling alone does not collect the transfer. The loop repeats only while the result is
    // still pending; success or another error ends it.
    while (!TvxGetTransResult(hif, &cbOut, &cbIn, 25) && TvxGetLastError() == ercTransferPending) {
    }
    // The board's state is read only after the join, when the reset has surely returned.
    thd.join();
    EXPECT_EQ(Sim().SzState(szClisimBoard, "configreset"), "1");
    ASSERT_TRUE(Sim().FCmd("FAULT cli1 clear"));
    EXPECT_TRUE(MoskConfigReset(hif, 0)) << TvxGetLastError();
    EXPECT_TRUE(VeskDisable(hif)) << TvxGetLastError();
}

} // namespace
