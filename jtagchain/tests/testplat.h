/*
 * testplat.h - the platform of the exports in the tests: threads of the
 * C++ library, a data directory of the test's choice, and a JTAG port over
 * the chain model.
 */
#ifndef JTAGCHAIN_TESTS_TESTPLAT_H
#define JTAGCHAIN_TESTS_TESTPLAT_H

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "brsys.h"

class TESTSYS : public BRSYS {
public:
    ~TESTSYS();
    bool FStartThread(PFNBRTHD pfn, void *pvArg);
    bool FGetDataDir(char *szPath, uint32_t cchPath);
    void SleepMs(uint32_t tms);
    std::string strDataDir;
    bool fFailThreads = false;
    bool fFailDataDir = false;
    std::atomic<int> cThreadsRunning{0};

private:
    /* Joined at the end, not detached as they start: with the Windows
     * builds' POSIX thread layer, a thread detached as it starts now and
     * then never runs its function (about one in a hundred under wine on
     * two loaded cores). */
    std::mutex mtxThd;
    std::vector<std::thread> rgthd;
};

/* What PbrsysPlatform and PjtportPlatform give (null: missing). */
extern TESTSYS *ptestsysCur;
extern JTPORT *pjtportCur;

#endif
