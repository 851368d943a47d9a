/*
 * vzstartbench.cpp - what a user pays for a process that only starts and
 * stops the runtime: whole processes of vzstartclient (loads Voziri, which
 * starts at load and stops at exit) beside vzstartbase (the same shared
 * libraries loaded, none called), started alternately; medians of the wall
 * time from start to reaped end, and their ratio.
 *
 * Usage: voziri_start_bench [runs]   (default 100 of each)
 * Runs in a namespace of its own (YORL_NAMESPACE), so it shares no named
 * object with other users of the runtime on the machine.
 */
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "kor_child.h"

namespace {

std::string SzBeside(const char *szName)
{
    std::string sz = KorSelfPath();
    size_t ich = sz.find_last_of("/\\");
    sz = ich == std::string::npos ? std::string() : sz.substr(0, ich + 1);
#if defined(_WIN32)
    return sz + szName + ".exe";
#else
    return sz + szName;
#endif
}

double MsMedian(std::vector<double> &vms)
{
    std::sort(vms.begin(), vms.end());
    return vms[vms.size() / 2];
}

/* One whole process: started, waited for, reaped; false when it failed. */
bool FRun(const std::string &szPath, std::vector<double> *pvms)
{
    auto t0 = std::chrono::steady_clock::now();
    KorChild child;
    if (!child.StartProgram(szPath, {}))
        return false;
    int code = -1;
    if (!child.Wait(60000, &code) || code != 0)
        return false;
    pvms->push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    int crun = argc > 1 ? atoi(argv[1]) : 100;
    if (crun < 1)
        crun = 1;
    std::string szNs = "vzstartbench-" + std::to_string(
        std::chrono::steady_clock::now().time_since_epoch().count() & 0xFFFFFFF);
    KorSetEnv("YORL_NAMESPACE", szNs.c_str());
    std::string szClient = SzBeside("vzstartclient"), szBase = SzBeside("vzstartbase");
    std::vector<double> vmsClient, vmsBase;
    /* One of each first, unmeasured: the files come into the cache. */
    std::vector<double> vmsWarm;
    if (!FRun(szClient, &vmsWarm) || !FRun(szBase, &vmsWarm)) {
        fprintf(stderr, "%s or %s did not run cleanly\n", szClient.c_str(), szBase.c_str());
        return 1;
    }
    for (int irun = 0; irun < crun; irun++) {
        if (!FRun(szClient, &vmsClient) || !FRun(szBase, &vmsBase)) {
            fprintf(stderr, "run %d failed\n", irun);
            return 1;
        }
    }
    double msClient = MsMedian(vmsClient), msBase = MsMedian(vmsBase);
    printf("%d whole processes of each, alternating; medians of start to reaped end\n", crun);
    printf("client starting and stopping the runtime   %8.2f ms\n", msClient);
    printf("same shared libraries loaded, none called  %8.2f ms\n", msBase);
    printf("client / libraries only                    %8.2f\n", msClient / msBase);
    return 0;
}
