/*
 * dvt_close_test.cpp - closing a handle right after its transaction: the
 * time-out thread may not have run since the transaction thread started
 * its timer, and the close must still end both threads at once, without
 * an internal error in the log.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif
#ifdef __linux__
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include "emulated.h"
#include "vzcore.h"
#include "vzfake.h"
#include "vztestenv.h"
#include "yorl.h"

namespace {

/* Natively some 2 % of the closes met the lost hand-off; the emulated
 * guest, where an open costs some fifty times more, takes fewer. */
const int cCycle = FEmulatedRun() ? 40 : 300;
/* A close that waits for the engine's one-second system time-out has lost
 * a hand-off; a sound one takes well under a millisecond. */
const auto dtCloseMax = std::chrono::milliseconds(900);

/*
 * How promptly this machine runs the process's threads: a thread that
 * wakes every millisecond and keeps the longest gap between two wake-ups
 * since Reset (its sleep measures time, it decides nothing), and, where the
 * kernel tells it, the time the process's other threads spent ready to run but
 * not running since Reset. A close that outlasted dtCloseMax while this
 * process ran on time waited for something; one during which it was held
 * off as long was not run. A thread that sleeps a millisecond at a time is
 * run soon after it wakes even on a machine whose other threads wait their
 * turn for long: the kernel's count sees those too. It loses the waits of
 * threads that ended meanwhile, as the handle's own threads do in its
 * close; where the kernel tells the machine's CPU pressure (the time some
 * task waited for a processor), that counts too.
 */
class LATENESS {
public:
    LATENESS() : thd([this] { Run(); }) {}
    ~LATENESS()
    {
        fStop = true;
        thd.join();
    }
    void Reset()
    {
        usLast = UsNow();
        usMaxGap = 0;
        usQueuedAtReset = UsQueued();
        usPressureAtReset = UsCpuPressure();
    }
    /* The longest of the three: the wake-up thread's longest gap, the other
     * threads' time waiting for a processor, the machine's. */
    std::chrono::microseconds DtHeldOff() const
    {
        int64_t usOpen = UsNow() - usLast;
        int64_t usGap = usOpen > usMaxGap ? usOpen : usMaxGap.load();
        int64_t usQueued = UsQueued() - usQueuedAtReset;
        int64_t usPressure = UsCpuPressure() - usPressureAtReset;
        return std::chrono::microseconds(std::max({usGap, usQueued, usPressure}));
    }

private:
    /* Microseconds some task of the machine has waited for a processor since
     * the kernel started (0 where it does not tell). */
    static int64_t UsCpuPressure()
    {
        long long us = 0;
#ifdef __linux__
        if (FILE *pf = fopen("/proc/pressure/cpu", "r")) {
            if (fscanf(pf, "some avg10=%*f avg60=%*f avg300=%*f total=%lld", &us) != 1)
                us = 0;
            fclose(pf);
        }
#endif
        return us;
    }
    /* Microseconds the process's threads but this one have waited for a
     * processor, of the threads that still run (0 where the kernel does not
     * tell). */
    int64_t UsQueued() const
    {
        int64_t ns = 0;
#ifdef __linux__
        DIR *pdir = opendir("/proc/self/task");
        if (pdir == nullptr)
            return 0;
        while (dirent *pent = readdir(pdir)) {
            if (pent->d_name[0] == '.' || atol(pent->d_name) == tidWaker.load())
                continue;
            std::string szPath = std::string("/proc/self/task/") + pent->d_name + "/schedstat";
            FILE *pf = fopen(szPath.c_str(), "r");
            if (pf == nullptr)
                continue;
            unsigned long long nsRun = 0, nsWait = 0;
            if (fscanf(pf, "%llu %llu", &nsRun, &nsWait) == 2)
                ns += int64_t(nsWait);
            fclose(pf);
        }
        closedir(pdir);
#endif
        return ns / 1000;
    }
    static int64_t UsNow()
    {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void Run()
    {
#ifdef __linux__
        tidWaker = long(syscall(SYS_gettid));
#endif
#ifdef _WIN32
        /* A timed wait on an object, not a sleep: under wine it is a request
         * to the wine server, whose turn the close's own waits take too, and
         * a starved server holds it off as long. */
        HANDLE hevNever = CreateEventA(nullptr, TRUE, FALSE, nullptr);
#endif
        while (!fStop) {
#ifdef _WIN32
            if (hevNever)
                WaitForSingleObject(hevNever, 1);
            else
                Sleep(1);
#else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
#endif
            int64_t usNow = UsNow(), usGap = usNow - usLast.exchange(usNow);
            if (usGap > usMaxGap)
                usMaxGap = usGap;
        }
#ifdef _WIN32
        if (hevNever)
            CloseHandle(hevNever);
#endif
    }
    std::atomic<bool> fStop{false};
    std::atomic<int64_t> usLast{UsNow()};
    std::atomic<int64_t> usMaxGap{0};
    std::atomic<long> tidWaker{0};
    int64_t usQueuedAtReset = 0;
    int64_t usPressureAtReset = 0;
    std::thread thd;
};

class DvtClose : public ::testing::Test {
protected:
    std::string szLog;
    void SetUp() override
    {
        szLog = SzTempFile("dvtclose.log");
        VzSetEnv("ORRIN_RT_LOGFILE", szLog.c_str());
        VzSetEnv("ORRIN_RT_LOGDETAIL", "1");
        ASSERT_NE(nullptr, PmagfakeStart("dvtclose"));
    }
    void TearDown() override
    {
        VzTestStop();
        VzSetEnv("ORRIN_RT_LOGFILE", nullptr);
        VzSetEnv("ORRIN_RT_LOGDETAIL", nullptr);
        EXPECT_EQ(0, DVTFAKE::cLive.load());
    }
};

struct CLOSECASE {
    const char *szName;
    uint8_t cmd;
    int fNoWait;        /* collect the result with TvxGetTransResult instead */
};

TEST_F(DvtClose, TransactionThenCloseEndsAtOnce)
{
    const CLOSECASE rgcase[] = {
        {"echo", cmdEcho, 0},
        {"echo collected later", cmdEcho, 1},
        {"slow 1 ms", cmdSlow, 0},
    };
    LATENESS lateness;
    for (const CLOSECASE &c : rgcase) {
        int cSlow = 0, cStarved = 0;
        for (int icycle = 0; icycle < cCycle; icycle++) {
            HIF hif = 0;
            DVT *pdvt = nullptr;
            ASSERT_TRUE(TvxOpen(&hif, "FAKE:dev0") && TvxGetDvt(hif, &pdvt))
                << c.szName << ", error " << TvxGetLastError();
            uint8_t rgbBack[1] = {};
            TFP tfp;
            memset(&tfp, 0, sizeof(tfp));
            SetCmd(&tfp, aptLoop, c.cmd, {uint8_t(c.cmd == cmdSlow ? 1 : icycle), uint8_t(icycle)});
            tfp.rplyCmd.crply = 1;
            tfp.rplyCmd.rgrply[0] = {1, rgbBack};
            ASSERT_TRUE(pdvt->FProcessTransaction(&tfp, c.fNoWait)) << c.szName;
            if (c.fNoWait) {
                ASSERT_TRUE(TvxGetTransResult(hif, nullptr, nullptr, 10000)) << c.szName;
            }
            EXPECT_EQ(uint8_t(icycle), rgbBack[0]) << c.szName;
            lateness.Reset();
            auto tStart = std::chrono::steady_clock::now();
            ASSERT_TRUE(TvxClose(hif)) << c.szName;
            auto dtClose = std::chrono::steady_clock::now() - tStart;
            if (dtClose > dtCloseMax) {
                /* a machine that held this process's threads off for a
                 * quarter of the close or more, not the close, was slow */
                if (lateness.DtHeldOff() * 4 < dtClose)
                    cSlow++;
                else
                    cStarved++;
            }
        }
        EXPECT_EQ(0, cSlow) << c.szName << ": closes that waited for a lost hand-off";
        if (cStarved > 0)
            printf("%s: %d closes slower than %lld ms on a machine that did not run this process\n", c.szName,
                   cStarved, (long long)dtCloseMax.count());
    }
    /* The opens log the other managers' refusals of the text (1026); the
     * engine itself records nothing. */
    for (const std::string &szLine : VszFileLines(szLog))
        EXPECT_EQ(std::string::npos, szLine.find("DVT::")) << szLine;
}

} // namespace
