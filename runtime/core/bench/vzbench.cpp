/*
 * vzbench.cpp - cost of one transaction through DVT on the fake transport
 * beside two-thread semaphore ping-pongs, measured in interleaved batches:
 * over the platform's bare semaphore and over the runtime's own.
 * A transaction is one hand-off to the transaction thread and one back (the
 * time-out thread is not woken for it), as a ping-pong round trip is, so
 * the goal is at most twice one ping-pong round trip, in wall time and in
 * the CPU that all the process's threads spend: the process's CPU time over
 * a batch per round, as the median of the batches and as the mean over all
 * of them (the one to read where the CPU clock is coarse, as on Windows).
 */
#include <stdio.h>
#include <string.h>
#if defined(_WIN32)
#  include <windows.h>
#else
#  include <semaphore.h>
#  include <time.h>
#endif

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "vzcore.h"
#include "vzfake.h"
#include "yorl.h"

namespace {

const int cBatch = 20;          /* batches of each measurement, interleaved */
const int cRoundBatch = 500;    /* rounds per batch */

double UsMedian(std::vector<double> &vus)
{
    std::sort(vus.begin(), vus.end());
    return vus[vus.size() / 2];
}

double UsSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
}

/* CPU time of every thread of the process so far, in microseconds. */
double UsCpuProcess()
{
#if defined(_WIN32)
    FILETIME ftCreate, ftExit, ftKernel, ftUser;
    if (!GetProcessTimes(GetCurrentProcess(), &ftCreate, &ftExit, &ftKernel, &ftUser))
        return 0;
    ULARGE_INTEGER uliKernel, uliUser;
    uliKernel.LowPart = ftKernel.dwLowDateTime;
    uliKernel.HighPart = ftKernel.dwHighDateTime;
    uliUser.LowPart = ftUser.dwLowDateTime;
    uliUser.HighPart = ftUser.dwHighDateTime;
    return double(uliKernel.QuadPart + uliUser.QuadPart) / 10.0;
#else
    struct timespec ts;
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) != 0)
        return 0;
    return double(ts.tv_sec) * 1e6 + double(ts.tv_nsec) / 1e3;
#endif
}

/* Process CPU spent by one batch, per round, appended to *pvusCpu. */
template <class FN> auto CpuOf(std::vector<double> *pvusCpu, int cround, FN fn)
{
    double usCpu0 = UsCpuProcess();
    auto res = fn();
    pvusCpu->push_back((UsCpuProcess() - usCpu0) / cround);
    return res;
}

double UsMean(const std::vector<double> &vus)
{
    double us = 0;
    for (double usOne : vus)
        us += usOne;
    return vus.empty() ? 0 : us / double(vus.size());
}

void PrintCpuLine(const char *szWhat, std::vector<double> &vusTrans, std::vector<double> &vusBare,
                  std::vector<double> &vusAbs, double (*pfn)(std::vector<double> &))
{
    double usT = pfn(vusTrans), usB = pfn(vusBare), usA = pfn(vusAbs);
    printf("%-6s transaction %7.1f us, bare ping-pong %7.1f us, runtime ping-pong %7.1f us; ", szWhat, usT,
           usB, usA);
    if (usB > 0)
        printf("transaction / bare %5.2f (goal <= 2)\n", usT / usB);
    else
        printf("transaction / bare n/a (no CPU time measured)\n");
}

bool FTransactions(DVT *pdvt, int cround, std::vector<double> *pvus)
{
    TFP tfp;
    memset(&tfp, 0, sizeof(tfp));
    SetCmd(&tfp, aptLoop, cmdEcho, {1, 2, 3, 4});
    uint8_t rgb[4];
    tfp.rplyCmd.crply = 1;
    tfp.rplyCmd.rgrply[0] = {4, rgb};
    for (int i = 0; i < cround; i++) {
        auto t0 = std::chrono::steady_clock::now();
        if (!pdvt->FProcessTransaction(&tfp, 0))
            return false;
        pvus->push_back(UsSince(t0));
    }
    return true;
}

/* A two-thread ping-pong over a pair of semaphores of type SEM (Post, Wait). */
template <class SEM> void PingPong(int cround, std::vector<double> *pvus)
{
    SEM semPing, semPong;
    std::thread thd([&] {
        for (int i = 0; i < cround; i++) {
            semPing.Wait();
            semPong.Post();
        }
    });
    for (int i = 0; i < cround; i++) {
        auto t0 = std::chrono::steady_clock::now();
        semPing.Post();
        semPong.Wait();
        pvus->push_back(UsSince(t0));
    }
    thd.join();
}

/* The platform's own semaphore, bare. */
#if defined(_WIN32)
struct BARESEM {
    HANDLE h = CreateSemaphoreA(NULL, 0, 0x7FFFFFFF, NULL);
    ~BARESEM() { CloseHandle(h); }
    void Post() { ReleaseSemaphore(h, 1, NULL); }
    void Wait() { WaitForSingleObject(h, INFINITE); }
};
const char szBare[] = "Win32 semaphore";
#else
struct BARESEM {
    sem_t sem;
    BARESEM() { sem_init(&sem, 0, 0); }
    ~BARESEM() { sem_destroy(&sem); }
    void Post() { sem_post(&sem); }
    void Wait()
    {
        while (sem_wait(&sem) != 0) {
        }
    }
};
const char szBare[] = "POSIX semaphore";
#endif

/* The runtime's semaphore (the OS-abstraction library's ABSSEM). */
struct ABSSEMPP {
    ABSSEM *psem = pabsfact->InstABSSEM();
    ABSSEMPP()
    {
        psem->Init();
        psem->Create(0, 0);
    }
    ~ABSSEMPP()
    {
        psem->Term();
        pabsfact->RlsABSSEM(psem);
    }
    void Post() { psem->Release(1); }
    void Wait() { psem->Wait(tmsInfinite); }
};

} // namespace

int main()
{
    if (PmagfakeStart("bench") == nullptr) {
        fprintf(stderr, "runtime did not start (error %d)\n", TvxGetLastError());
        return 1;
    }
    HIF hif = 0;
    DVT *pdvt = nullptr;
    if (!TvxOpen(&hif, "FAKE:dev0") || !TvxGetDvt(hif, &pdvt)) {
        fprintf(stderr, "open failed (error %d)\n", TvxGetLastError());
        return 1;
    }
    std::vector<double> vusWarm, vusTrans, vusBare, vusAbs;
    std::vector<double> vusCpuTrans, vusCpuBare, vusCpuAbs;
    bool fOk = FTransactions(pdvt, cRoundBatch, &vusWarm);
    for (int ibatch = 0; ibatch < cBatch && fOk; ibatch++) {
        fOk = CpuOf(&vusCpuTrans, cRoundBatch, [&] { return FTransactions(pdvt, cRoundBatch, &vusTrans); });
        CpuOf(&vusCpuBare, cRoundBatch, [&] { PingPong<BARESEM>(cRoundBatch, &vusBare); return true; });
        CpuOf(&vusCpuAbs, cRoundBatch, [&] { PingPong<ABSSEMPP>(cRoundBatch, &vusAbs); return true; });
    }
    TvxClose(hif);
    VzTestStop();
    if (!fOk) {
        fprintf(stderr, "transaction failed\n");
        return 1;
    }
    double usTrans = UsMedian(vusTrans), usBare = UsMedian(vusBare), usAbs = UsMedian(vusAbs);
    printf("%d batches of %d rounds each, interleaved; medians\n", cBatch, cRoundBatch);
    printf("transaction                      %8.1f us\n", usTrans);
    printf("%-15s ping-pong        %8.1f us\n", szBare, usBare);
    printf("runtime semaphore ping-pong      %8.1f us\n", usAbs);
    printf("transaction / bare ping-pong     %8.2f (goal <= 2)\n", usTrans / usBare);
    printf("runtime / bare semaphore         %8.2f\n", usAbs / usBare);
    printf("CPU of all the process's threads per round (the transaction's: client, transaction\n"
           "and time-out threads; a ping-pong's: its two threads)\n");
    PrintCpuLine("median", vusCpuTrans, vusCpuBare, vusCpuAbs, UsMedian);
    PrintCpuLine("mean", vusCpuTrans, vusCpuBare, vusCpuAbs, [](std::vector<double> &vus) { return UsMean(vus); });
    return 0;
}
