// A test whose outside files are missing: skipped on a developer's run,
// failed in CI and in the project's test command. The program runs itself
// (a real process, its own environment) on a probe test that needs the
// vendor's files, with KOR_VENDOR_DIR naming a folder that is not there.
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "required.h"
#include "vendordata.h"

namespace {

// Run only by the cases below, through --gtest_also_run_disabled_tests.
TEST(RequiredProbe, DISABLED_NeedsTheVendorsFiles)
{
    if (!vendordata::FHere())
        KOR_MISSING() << "vendor test files absent (probe)";
    SUCCEED();
}

struct PROBERUN {
    int codeExit = -1;
    std::string strOut;
};

// The probe in a child process; szEnv: the environment settings before it (env syntax).
PROBERUN RunProbe(const std::string &strEnv)
{
    char szSelf[4096];
    ssize_t cch = readlink("/proc/self/exe", szSelf, sizeof(szSelf) - 1);
    PROBERUN run;
    if (cch <= 0)
        return run;
    szSelf[cch] = '\0';
    std::string strCmd = "env -u CI -u KOR_REQUIRE_VENDOR KOR_VENDOR_DIR=/nonexistent/kor-vendor " + strEnv + " '" +
                         szSelf + "' --gtest_also_run_disabled_tests --gtest_filter=RequiredProbe.* 2>&1";
    FILE *pf = popen(strCmd.c_str(), "r");
    if (pf == nullptr)
        return run;
    char rgch[4096];
    for (size_t cb; (cb = fread(rgch, 1, sizeof(rgch), pf)) > 0;)
        run.strOut.append(rgch, cb);
    int status = pclose(pf);
    run.codeExit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(Required, AMissingFolderFailsWhereRequiredAndIsSkippedElsewhere)
{
    struct CASE {
        const char *szEnv;
        bool fFails;
    } rgcase[] = {
        {"", false},
        {"CI=true", true},
        {"KOR_REQUIRE_VENDOR=1", true},
        {"KOR_REQUIRE_VENDOR=0", false},
        {"CI=false", false},
    };
    for (const CASE &c : rgcase) {
        PROBERUN run = RunProbe(c.szEnv);
        SCOPED_TRACE(std::string("env: ") + c.szEnv + "\n" + run.strOut);
        EXPECT_NE(run.strOut.find("vendor test files absent (probe)"), std::string::npos);
        if (c.fFails) {
            EXPECT_EQ(run.codeExit, 1);
            EXPECT_NE(run.strOut.find("[  FAILED  ] RequiredProbe.DISABLED_NeedsTheVendorsFiles"), std::string::npos);
            EXPECT_NE(run.strOut.find("required here"), std::string::npos);
        } else {
            EXPECT_EQ(run.codeExit, 0);
            EXPECT_NE(run.strOut.find("[  SKIPPED ] RequiredProbe.DISABLED_NeedsTheVendorsFiles"), std::string::npos);
        }
    }
}

TEST(Required, TheFolderKorVendorDirNamesIsTheOnlyOneLookedAt)
{
    // set and missing: not found, even where the folder beside the checkout exists
    PROBERUN run = RunProbe("KOR_REQUIRE_VENDOR=1");
    EXPECT_EQ(run.codeExit, 1) << run.strOut;
    // set and there: found
    std::string strDir = std::string(getenv("KOR_TEST_TMP") != nullptr ? getenv("KOR_TEST_TMP") : "/tmp") +
                         "/required-vendor";
    ASSERT_EQ(system(("mkdir -p '" + strDir + "'").c_str()), 0);
    run = RunProbe("KOR_REQUIRE_VENDOR=1 KOR_VENDOR_DIR='" + strDir + "'");
    EXPECT_EQ(run.codeExit, 0) << run.strOut;
    EXPECT_NE(run.strOut.find("[       OK ] RequiredProbe.DISABLED_NeedsTheVendorsFiles"), std::string::npos)
        << run.strOut;
}

} // namespace
