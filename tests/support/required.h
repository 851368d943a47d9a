/*
 * required.h - a test that needs something from outside the project (the
 * vendor's files, a layout table, an independent tool) and finds it missing.
 *
 * A developer's own run may lack them: the test is skipped, saying why. In CI
 * (CI=true) and in the project's test command (KOR_REQUIRE_VENDOR=1, set by
 * tools/test-all.sh) a test that cannot run proves nothing, so it fails,
 * saying why, instead of being counted as passed.
 *
 *     if (!vendordata::FHere())
 *         KOR_MISSING() << "vendor test files absent (...)";
 */
#ifndef KOR_REQUIRED_H
#define KOR_REQUIRED_H

#include <stdlib.h>
#include <string.h>

#include <gtest/gtest.h>

namespace korreq {

/* True where a missing tool or file must fail the test. */
inline bool FRequired()
{
    const char *szCi = getenv("CI");
    const char *szReq = getenv("KOR_REQUIRE_VENDOR");
    return (szCi != nullptr && (strcmp(szCi, "true") == 0 || strcmp(szCi, "1") == 0)) ||
           (szReq != nullptr && strcmp(szReq, "1") == 0);
}

/* The end of the test: a fatal failure where required, else a skip, with the reason given. */
struct MISSING {
    const char *szFile;
    int line;
    void operator=(const ::testing::Message &msg) const
    {
        if (FRequired())
            ::testing::internal::AssertHelper(::testing::TestPartResult::kFatalFailure, szFile, line,
                                              "required here (CI=true or KOR_REQUIRE_VENDOR=1), but missing") = msg;
        else
            ::testing::internal::AssertHelper(::testing::TestPartResult::kSkip, szFile, line, "") = msg;
    }
};

} // namespace korreq

/* Ends the test (or its SetUp): a failure where required, else a skip; the
 * reason is streamed after it. */
#define KOR_MISSING() return ::korreq::MISSING{__FILE__, __LINE__} = ::testing::Message()

#endif
