/*
 * bench_util.cpp - what both parts of brisel_e2e_bench use.
 */
#include "bench_util.h"

#include <errno.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "brisel.h"
#include "korsimenv.h"

// Supplies the measuring steps of the benchmark. A programming run is started with a callback that
// hands its end status to the waiting caller through one shared record, so only one run may be
// awaited at a time. Child processes are spawned, reaped and charged individually, and the floor
// run takes the same path as a client so that their figures compare.
extern char **environ;

namespace {

/* The end report of a programming run. */
struct ENDWAIT {
    std::mutex mtx;
    std::condition_variable cv;
    int32_t stcEnd = 0;
};
ENDWAIT endwait;

// Leaves other status codes unrecorded, so progress reports do not wake the waiter; the lock lets
// the report come from another thread.
uint8_t BRISELCALL Callback(int32_t stc, int32_t)
{
    if (stc == stcDone || stc == stcFailed || stc == stcStatusBad || stc == stcStatusGood ||
        stc == stcChainProgrammed) {
        std::lock_guard<std::mutex> lock(endwait.mtx);
        endwait.stcEnd = stc;
        endwait.cv.notify_all();
    }
    return 1;
}

double SecOf(clockid_t clk)
{
    timespec ts;
    clock_gettime(clk, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

} // namespace

double SecCpu() { return SecOf(CLOCK_PROCESS_CPUTIME_ID); }

double SecWall() { return SecOf(CLOCK_MONOTONIC); }

// Sorts its own copy, so the caller's run order stays. An even count gives the upper middle value:
// 1, 2, 3, 4 yields index 2, which is 3. An empty list gives 0.
double Median(std::vector<double> rg)
{
    std::sort(rg.begin(), rg.end());
    return rg.empty() ? 0 : rg[rg.size() / 2];
}

bool FStcGood(int32_t stc) { return stc == stcDone || stc == stcStatusGood; }

int IscdvcOfName(const char *szDvc, const char *szName)
{
    uint32_t erc = 0;
    if (!BriselInitScanChain(szDvc, nullptr, &erc))
        return -1;
    int32_t cdvc = 0;
    BriselGetScdvcCount(&cdvc, &erc);
    for (int32_t i = 0; i < cdvc; i++) {
        JTDVC jtdvc = {};
        if (BriselGetJtdvc(i, &jtdvc, &erc) && strcmp(jtdvc.szName, szName) == 0)
            return i;
    }
    return -1;
}

int32_t StcProgramAwait(const char *szDvc, int iscdvc, int secLimit, uint32_t *perc)
{
    {
        // Clears the previous run's status, which would otherwise end the wait at once. The lock
        // is dropped before the start so that the callback can take it.
        std::lock_guard<std::mutex> lock(endwait.mtx);
        endwait.stcEnd = 0;
    }
    *perc = 0;
    if (!BriselProgramDvc(szDvc, iscdvc, Callback, perc))
        return 0;
    std::unique_lock<std::mutex> lock(endwait.mtx);
    // The predicate is tested before sleeping, so a report that arrived earlier is not lost; on
    // time-out the status is still 0.
    endwait.cv.wait_for(lock, std::chrono::seconds(secLimit), [] { return endwait.stcEnd != 0; });
    return endwait.stcEnd;
}

bool FRunProcess(const char *szWhat, const char *szPath, char *const rgszArg[], double *psecWall, double *psecCpu,
                 long *pcflt)
{
    // Taken before the spawn, so process creation counts as wall time.
    double secWall = SecWall();
    pid_t pid = 0;
    if (posix_spawn(&pid, szPath, nullptr, nullptr, rgszArg, environ) != 0) {
        fprintf(stderr, "%s: cannot start %s\n", szWhat, szPath);
        return false;
    }
    int st = 0;
    rusage ru = {};
    pid_t pidEnd;
    // wait4 gives the usage of this child alone; a signal that interrupts it must not leave the
    // child unreaped.
    do {
        pidEnd = wait4(pid, &st, 0, &ru);
    } while (pidEnd == -1 && errno == EINTR);
    *psecWall = SecWall() - secWall;
    if (pcflt != nullptr)
        *pcflt = ru.ru_minflt + ru.ru_majflt;
    *psecCpu = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
               double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    // The figures are already stored when this fails. The status printed is the raw wait status:
    // on Linux, exit code 3 shows as 768.
    if (pidEnd != pid || !WIFEXITED(st) || WEXITSTATUS(st) != 0) {
        fprintf(stderr, "%s: process ended with status %d\n", szWhat, st);
        return false;
    }
    return true;
}

bool FRunFloor(double *psecWall, double *psecCpu, long *pcflt)
{
    char szExe[4096];
    // readlink adds no terminator, hence the byte held back for it.
    ssize_t cb = readlink("/proc/self/exe", szExe, sizeof(szExe) - 1);
    if (cb <= 0)
        return false;
    szExe[cb] = 0;
    std::string szPath(szExe);
    szPath = szPath.substr(0, szPath.rfind('/') + 1) + "vzstartbase";
    char szArg0[] = "vzstartbase";
    char *rgszArg[] = {szArg0, nullptr};
    return FRunProcess("floor", szPath.c_str(), rgszArg, psecWall, psecCpu, pcflt);
}

void PrintFloorNote()
{
    printf("floor: CPU of a process that only loads the OS library and exits (vzstartbase), started and reaped\n"
           "the same way in the same runs: what this machine charges any process; the goal counts it too\n"
           "faults: page faults of the client and of the floor (medians), which a load does not change\n");
}

uint64_t CclkBoard(KSIMCTL &simctl, const char *szBoard)
{
    std::vector<std::string> rgsz;
    simctl.FCmd(std::string("TAP ") + szBoard, &rgsz);
    // The prefix is 7 characters long, so "clocks 1234" parses from "1234"; without such a line
    // the count is 0.
    for (auto &sz : rgsz)
        if (sz.compare(0, 7, "clocks ") == 0)
            return strtoull(sz.c_str() + 7, nullptr, 10);
    return 0;
}
