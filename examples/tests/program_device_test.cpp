// program_device_test.cpp - the example program, run as a user runs it, on
// the boards ./run.sh shows (sim/default.cfg) with the files the vendor's
// tools made; each case checks what the device ended up with in the
// simulator, not only the program's exit code.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "kor_child.h"
#include "korsimenv.h"
#include "vendordata.h"

KORSIM_ENVIRONMENT(KORSIM_CONFIG, "example", true);

namespace {

std::string SzExample()
{
    std::string sz = KorSelfPath();
    size_t ich = sz.find_last_of("/\\");
#if defined(_WIN32)
    return sz.substr(0, ich + 1) + "program_device.exe";
#else
    return sz.substr(0, ich + 1) + "program_device";
#endif
}

// Runs the example to its end; its exit code, or -1 when it did not end.
int CodeRun(const std::vector<std::string> &rgszArg)
{
    KorChild child;
    if (!child.StartProgram(SzExample(), rgszArg))
        return -1;
    int code = -1;
    if (!child.Wait(240000, &code))
        return -1;
    return code;
}

// One value of the simulator's report on a board's device ("FPGA usb1",
// key "done").
std::string SzInspect(const std::string &szCmd, const std::string &szKey)
{
    std::vector<std::string> rgsz;
    if (!PkorsimEnv()->simctl.FCmd(szCmd, &rgsz))
        return "";
    for (const std::string &sz : rgsz)
        if (sz.compare(0, szKey.size() + 1, szKey + " ") == 0)
            return sz.substr(szKey.size() + 1);
    return "";
}

// The vendor's files are the referee: without them the case fails in CI and
// under the test command (which runs everything in its network namespace);
// elsewhere it is skipped, saying so.
bool FVendorFiles()
{
    if (vendordata::FHere())
        return true;
    const char *szCi = getenv("CI");
    const char *szNetns = getenv("KOR_IN_NETNS");
    EXPECT_FALSE((szCi != nullptr && *szCi != '\0') || (szNetns != nullptr && strcmp(szNetns, "1") == 0))
        << "vendor test files absent (../shared/testdata/vendor)";
    return false;
}

struct PROGCASE {
    const char *szWhat;
    const char *szBoardName;    // as the user names it
    const char *szBoard;        // as the simulator names it
    const char *szFile;         // below the vendor's folder
    const char *szInspect;      // the simulator's report on the device
    const char *szKeyChanged;   // a value that programming changes
    const char *szKey;          // and one it must leave as szWant
    const char *szWant;
};

class ProgramDevice : public ::testing::TestWithParam<PROGCASE> {};

TEST_P(ProgramDevice, LeavesTheDeviceProgrammed)
{
    const PROGCASE &pc = GetParam();
    if (!FVendorFiles())
        GTEST_SKIP() << "vendor test files absent (../shared/testdata/vendor)";
    std::string szInspect = std::string(pc.szInspect) + " " + pc.szBoard;
    std::string szBefore = SzInspect(szInspect, pc.szKeyChanged);
    ASSERT_FALSE(szBefore.empty());
    ASSERT_EQ(CodeRun({ pc.szBoardName, vendordata::SzFile(pc.szFile) }), 0);
    EXPECT_NE(SzInspect(szInspect, pc.szKeyChanged), szBefore) << pc.szKeyChanged;
    EXPECT_EQ(SzInspect(szInspect, pc.szKey), pc.szWant) << pc.szKey;
}

// Board1 (usb1): the FPGA nearest TDI, its PROM next; Board2 (usb2): a CPLD.
// The board is named by its user name or by its serial number.
INSTANTIATE_TEST_SUITE_P(
    DefaultBoards, ProgramDevice,
    ::testing::Values(
        PROGCASE{ "fpga", "Board1", "usb1", "bscan_spi/bscan_spi_xc3s500e.bit", "FPGA", "design", "done", "1" },
        PROGCASE{ "prom", "SN:210183000001", "usb1", "openmsp430-s3/leds.mcs", "PROM", "pages", "isp", "0" },
        PROGCASE{ "cpld", "Board2", "usb2", "hackrf-xc2c64a/top.jed", "CPLD", "rows", "done", "1" }),
    [](const ::testing::TestParamInfo<PROGCASE> &info) { return std::string(info.param.szWhat); });

// A file for another part is refused before anything reaches the device:
// the FPGA keeps the design it runs.
TEST(ProgramDeviceRefuses, AnotherPartsBitstream)
{
    if (!FVendorFiles())
        GTEST_SKIP() << "vendor test files absent (../shared/testdata/vendor)";
    std::string szDesign = SzInspect("FPGA usb1", "design");
    ASSERT_EQ(SzInspect("FPGA usb1", "done"), "1");
    EXPECT_EQ(CodeRun({ "Board1", vendordata::SzFile("bscan_spi/bscan_spi_xc6slx9.bit") }), 1);
    EXPECT_EQ(SzInspect("FPGA usb1", "done"), "1");
    EXPECT_EQ(SzInspect("FPGA usb1", "design"), szDesign);
}

} // namespace
