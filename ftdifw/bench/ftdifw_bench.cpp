/*
 * ftdifw_bench.cpp - figures of the firmware library on the simulated FT232H
 * board (prints them; checks nothing but that every byte came back right):
 *
 *  1. stream throughput through the whole stack (runtime, DVTP2, the library,
 *     ftd2xx, the simulated FIFO) beside the raw throughput of the D2XX
 *     stand-in alone on the same channel, rounds taken in turn in one run,
 *     the median of each (goal: the stack costs at most 10 %), with what
 *     each side asked of the chip (requests, writes, reads per MiB: the
 *     same on both, or one side is flattered) and where the sleeps are;
 *  2. JTAG shifts at 30 MHz through the whole stack: this process's CPU time
 *     per shifted megabit against the wire time of a megabit at 30 MHz (goal
 *     <= 0.1), and the chip's USB writes per megabit against the fewest that
 *     the shift engine's steps allow for the bytes each transaction sends
 *     (goal within 10 %): a step moves at most the flush threshold's bytes
 *     of data (8192 from 4 MHz on) in one write, so that the worker sees its
 *     mailbox (a cancel) between chunks.
 *
 *   sh tests/support/simwine.sh <tree>/bin/korsim ftdifw/tests/ftdifw.cfg bench <tree>/bin/ftdifw_bench [MiB] [Mbit] [rounds]
 *
 * (Mbit 0 leaves the JTAG figures out; a run under a profiler takes fewer
 * rounds.)
 *
 * Needs the 0x60 library in the firmware folder (it copies it there).
 */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "dvt.h"
#include "fwinstall.h"
#include "ftd2xx.h"
#include "kor_child.h"
#include "ksimctl.h"
#include "voziri.h"

namespace {

using CLOCK = std::chrono::steady_clock;
using BYTES = std::vector<uint8_t>;
const uint32_t cbChunk = 1 << 20;
const char szSerial[] = "210183F60001";

double SecSince(CLOCK::time_point t) { return std::chrono::duration<double>(CLOCK::now() - t).count(); }

double SecCpu()
{
    rusage ru = {};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + 1e-6 * (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec);
}

/* Times a thread of this process went to sleep (each a hand-off it waited for). */
double CSleeps()
{
    rusage ru = {};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_nvcsw);
}

/* The same for the calling thread alone (the client's: the stack's own
 * threads are the rest). */
double CSleepsThread()
{
    rusage ru = {};
    getrusage(RUSAGE_THREAD, &ru);
    return double(ru.ru_nvcsw);
}

/* The simulator is this process's sibling (simwine.sh starts both): its
 * process id, or -1 when it is not found. */
int PidSim()
{
    DIR *pdir = opendir("/proc");
    if (pdir == nullptr)
        return -1;
    int pidSim = -1;
    while (dirent *pent = readdir(pdir)) {
        int pid = atoi(pent->d_name);
        if (pid <= 0)
            continue;
        FILE *pf = fopen((std::string("/proc/") + pent->d_name + "/stat").c_str(), "r");
        if (pf == nullptr)
            continue;
        char szComm[64] = {};
        int ppid = 0;
        if (fscanf(pf, "%*d (%63[^)]) %*c %d", szComm, &ppid) == 2 && strcmp(szComm, "korsim") == 0 &&
            ppid == int(getppid()))
            pidSim = pid;
        fclose(pf);
    }
    closedir(pdir);
    return pidSim;
}

/* Its CPU seconds: the run time of all its threads (nanoseconds; the tick
 * counts of /proc/PID/stat are too coarse for a round). */
double SecCpuSim(int pidSim)
{
    if (pidSim <= 0)
        return -1;
    std::string szTasks = "/proc/" + std::to_string(pidSim) + "/task";
    DIR *pdir = opendir(szTasks.c_str());
    if (pdir == nullptr)
        return -1;
    unsigned long long nsRun = 0;
    while (dirent *pent = readdir(pdir)) {
        if (atoi(pent->d_name) <= 0)
            continue;
        FILE *pf = fopen((szTasks + "/" + pent->d_name + "/schedstat").c_str(), "r");
        unsigned long long ns = 0;
        if (pf != nullptr && fscanf(pf, "%llu", &ns) == 1)
            nsRun += ns;
        if (pf != nullptr)
            fclose(pf);
    }
    closedir(pdir);
    return 1e-9 * double(nsRun);
}

/* The chip counters of channel A. */
struct CHIPCOUNT {
    double writes = 0, written = 0, clocks = 0, reads = 0, requests = 0;
};

CHIPCOUNT ChipCount(KSIMCTL &sim)
{
    CHIPCOUNT cc;
    std::vector<std::string> rgsz;
    sim.FCmd("FTDI ft60", &rgsz);
    for (const std::string &sz : rgsz) {
        double v = atof(sz.c_str() + sz.find(' ') + 1);
        if (sz.rfind("A.writes ", 0) == 0)
            cc.writes = v;
        else if (sz.rfind("A.written ", 0) == 0)
            cc.written = v;
        else if (sz.rfind("A.clocks ", 0) == 0)
            cc.clocks = v;
        else if (sz.rfind("A.reads ", 0) == 0)
            cc.reads = v;
        else if (sz.rfind("A.requests ", 0) == 0)
            cc.requests = v;
    }
    return cc;
}

/* One round of one side: the stream's own time, the time from the open to
 * the close (what a user pays for the stream), and the CPU seconds of this
 * process and of the simulator over the stream, and what the chip was asked
 * to do meanwhile (counted outside the times). */
struct ROUND {
    double secStream = -1, secWhole = -1, secCpu = 0, secCpuSim = 0, csleep = 0, csleepClient = 0;
    double creq = 0, cwrite = 0, cread = 0;     /* the chip's requests, writes and reads over the stream */
};

struct STAMP {
    CLOCK::time_point t;
    double secCpu, secCpuSim, csleep, csleepClient;
};

STAMP Stamp(int pidSim) { return { CLOCK::now(), SecCpu(), SecCpuSim(pidSim), CSleeps(), CSleepsThread() }; }

void SetStream(ROUND &round, const STAMP &stStart, const STAMP &stEnd, const CHIPCOUNT &ccStart,
               const CHIPCOUNT &ccEnd)
{
    round.creq = ccEnd.requests - ccStart.requests;
    round.cwrite = ccEnd.writes - ccStart.writes;
    round.cread = ccEnd.reads - ccStart.reads;
    round.secStream = std::chrono::duration<double>(stEnd.t - stStart.t).count();
    round.secCpu = stEnd.secCpu - stStart.secCpu;
    round.secCpuSim = stEnd.secCpuSim - stStart.secCpuSim;
    round.csleep = stEnd.csleep - stStart.csleep;
    round.csleepClient = stEnd.csleepClient - stStart.csleepClient;
}

/* Raw: the channel in asynchronous FIFO mode through D2XX alone, 64 KiB out,
 * then in until all 64 KiB are back. */
ROUND RoundRaw(uint32_t cmib, const BYTES &rgbOut, BYTES &rgbIn, int pidSim, KSIMCTL &sim)
{
    ROUND round;
    auto tOpen = CLOCK::now();
    FT_HANDLE h = nullptr;
    if (FT_OpenEx((PVOID)szSerial, FT_OPEN_BY_SERIAL_NUMBER, &h) != FT_OK)
        return round;
    bool fOk = FT_SetBitMode(h, 0, 0) == FT_OK && FT_SetTimeouts(h, 2000, 2000) == FT_OK && FT_Purge(h, 3) == FT_OK;
    CHIPCOUNT ccStart = ChipCount(sim);
    STAMP stStart = Stamp(pidSim);
    for (uint32_t i = 0; i < cmib && fOk; i++) {
        for (uint32_t ib = 0; ib < cbChunk && fOk; ib += 65536) {
            DWORD cb = 0;
            fOk = FT_Write(h, (LPVOID)(rgbOut.data() + ib), 65536, &cb) == FT_OK && cb == 65536;
            for (DWORD cbDone = 0; fOk && cbDone < 65536; cbDone += cb)
                fOk = FT_Read(h, rgbIn.data() + ib + cbDone, 65536 - cbDone, &cb) == FT_OK && cb > 0;
        }
        fOk = fOk && rgbIn == rgbOut;
    }
    STAMP stEnd = Stamp(pidSim);
    CHIPCOUNT ccEnd = ChipCount(sim);
    FT_Close(h);
    if (fOk) {
        SetStream(round, stStart, stEnd, ccStart, ccEnd);
        round.secWhole = SecSince(tOpen);
    }
    return round;
}
bool FTrans(HIF hif, DVT *pdvt, const BYTES &rgbCmd, uint8_t cmdDone, const uint8_t *pbSnd, uint32_t cbSnd,
            uint8_t *pbRcv, uint32_t cbRcv, uint32_t *pcbOut = nullptr, uint32_t *pcbIn = nullptr)
{
    TFP *ptfp = pdvt->GetPtfp();
    memset(ptfp, 0, sizeof(*ptfp));
    ptfp->rgbCmd[0] = uint8_t(rgbCmd.size());
    memcpy(ptfp->rgbCmd + 1, rgbCmd.data(), rgbCmd.size());
    ptfp->cbSnd = cbSnd;
    ptfp->pbSnd = const_cast<uint8_t *>(pbSnd);
    ptfp->cbRcv = cbRcv;
    ptfp->pbRcv = pbRcv;
    if (cmdDone) {
        const uint8_t rgbDone[] = { 3, rgbCmd[0], cmdDone, rgbCmd[2] };
        memcpy(ptfp->rgbCmdDone, rgbDone, sizeof(rgbDone));
    }
    uint32_t cbOut = 0, cbIn = 0;
    bool fOk = pdvt->FDoTrans(nullptr) && TvxGetTransResult(hif, &cbOut, &cbIn, 30000);
    if (pcbOut)
        *pcbOut = cbOut;
    if (pcbIn)
        *pcbIn = cbIn;
    return fOk;
}

BYTES RgbCmd(std::initializer_list<uint8_t> rgbHead, std::initializer_list<uint32_t> rgdw)
{
    BYTES rgb(rgbHead);
    for (uint32_t dw : rgdw)
        for (int ib = 0; ib < 4; ib++)
            rgb.push_back(uint8_t(dw >> (8 * ib)));
    return rgb;
}

/* The whole stack: the runtime's transactions on stream port 0 (asynchronous
 * FIFO), 1 MiB each; the open enables the port and the close disables it. */
ROUND RoundStack(uint32_t cmib, const BYTES &rgbOut, BYTES &rgbIn, int pidSim, KSIMCTL &sim)
{
    ROUND round;
    auto tOpen = CLOCK::now();
    HIF hif = hifNil;
    DVT *pdvt = nullptr;
    if (!TvxOpen(&hif, (std::string("SN:") + szSerial).c_str()) || !TvxGetDvt(hif, &pdvt))
        return round;
    bool fOk = FTrans(hif, pdvt, { 11, 0, 0 }, 0, nullptr, 0, nullptr, 0);
    CHIPCOUNT ccStart = ChipCount(sim);
    STAMP stStart = Stamp(pidSim);
    for (uint32_t i = 0; i < cmib && fOk; i++) {
        uint32_t cbOut = 0, cbIn = 0;
        fOk = FTrans(hif, pdvt, RgbCmd({ 11, 3, 0 }, { cbChunk, cbChunk }), 0x83, rgbOut.data(), cbChunk,
                     rgbIn.data(), cbChunk, &cbOut, &cbIn) &&
              cbOut == cbChunk && cbIn == cbChunk && rgbIn == rgbOut;
    }
    STAMP stEnd = Stamp(pidSim);
    CHIPCOUNT ccEnd = ChipCount(sim);
    fOk = FTrans(hif, pdvt, { 11, 1, 0 }, 0, nullptr, 0, nullptr, 0) && fOk;
    TvxClose(hif);
    if (fOk) {
        SetStream(round, stStart, stEnd, ccStart, ccEnd);
        round.secWhole = SecSince(tOpen);
    }
    return round;
}

double Median(std::vector<ROUND> &rground, double ROUND::*psec)
{
    std::vector<double> rgsec;
    for (const ROUND &round : rground)
        rgsec.push_back(round.*psec);
    std::sort(rgsec.begin(), rgsec.end());
    return rgsec[rgsec.size() / 2];
}

bool FBenchStream(uint32_t cmib, int cround, KSIMCTL &sim)
{
    BYTES rgbOut(cbChunk), rgbIn(cbChunk);
    for (uint32_t ib = 0; ib < cbChunk; ib++)
        rgbOut[ib] = uint8_t(ib * 13 + (ib >> 9));
    int pidSim = PidSim();
    std::vector<ROUND> rgroundRaw, rgroundStack;
    for (int iround = 0; iround < cround; iround++) {
        ROUND round = RoundRaw(cmib, rgbOut, rgbIn, pidSim, sim);
        if (round.secStream < 0) {
            fprintf(stderr, "raw stream failed\n");
            return false;
        }
        rgroundRaw.push_back(round);
        round = RoundStack(cmib, rgbOut, rgbIn, pidSim, sim);
        if (round.secStream < 0) {
            fprintf(stderr, "stack stream failed\n");
            return false;
        }
        rgroundStack.push_back(round);
    }
    double secRaw = Median(rgroundRaw, &ROUND::secStream), secStack = Median(rgroundStack, &ROUND::secStream);
    printf("stream %u MiB out and back (medians of %d rounds in turn): raw D2XX %.1f MiB/s, whole stack %.1f MiB/s, "
           "cost %.1f %% (goal <= 10 %%)\n",
           cmib, cround, cmib / secRaw, cmib / secStack, 100.0 * (secStack / secRaw - 1.0));
    double secWholeRaw = Median(rgroundRaw, &ROUND::secWhole), secWholeStack = Median(rgroundStack, &ROUND::secWhole);
    printf("  from the open to the close (stack: runtime open, port enable and disable, close): raw D2XX %.1f ms, "
           "whole stack %.1f ms, cost %.1f %% (goal <= 10 %%)\n",
           1e3 * secWholeRaw, 1e3 * secWholeStack, 100.0 * (secWholeStack / secWholeRaw - 1.0));
    printf("  CPU per MiB streamed (medians): this process raw %.2f ms, stack %.2f ms",
           1e3 * Median(rgroundRaw, &ROUND::secCpu) / cmib, 1e3 * Median(rgroundStack, &ROUND::secCpu) / cmib);
    if (pidSim > 0)
        printf("; simulator raw %.2f ms, stack %.2f ms", 1e3 * Median(rgroundRaw, &ROUND::secCpuSim) / cmib,
               1e3 * Median(rgroundStack, &ROUND::secCpuSim) / cmib);
    printf("; wall per MiB raw %.2f ms, stack %.2f ms\n", 1e3 * secRaw / cmib, 1e3 * secStack / cmib);
    printf("  sleeps of this process's threads per MiB (medians): raw %.1f, stack %.1f (the client's thread %.1f, the "
           "runtime's and the library's threads the rest)\n",
           Median(rgroundRaw, &ROUND::csleep) / cmib, Median(rgroundStack, &ROUND::csleep) / cmib,
           Median(rgroundStack, &ROUND::csleepClient) / cmib);
    printf("  the chip's requests per MiB (medians; each a round trip): raw %.1f (%.1f writes, %.1f reads), stack %.1f "
           "(%.1f writes, %.1f reads)\n",
           Median(rgroundRaw, &ROUND::creq) / cmib, Median(rgroundRaw, &ROUND::cwrite) / cmib,
           Median(rgroundRaw, &ROUND::cread) / cmib, Median(rgroundStack, &ROUND::creq) / cmib,
           Median(rgroundStack, &ROUND::cwrite) / cmib, Median(rgroundStack, &ROUND::cread) / cmib);
    return true;
}

bool FBenchJtag(uint32_t cmbit, KSIMCTL &sim)
{
    TvxSetFsadm(fsadmDcapPriv);
    HIF hif = hifNil;
    DVT *pdvt = nullptr;
    if (!TvxOpen(&hif, (std::string("SN:") + szSerial).c_str()) || !TvxGetDvt(hif, &pdvt))
        return false;
    const uint32_t cbitTrans = 4u << 20;
    BYTES rgbTdi(cbitTrans / 8), rgbTdo(cbitTrans / 8);
    for (size_t ib = 0; ib < rgbTdi.size(); ib++)
        rgbTdi[ib] = uint8_t(ib * 29 + 7);
    BYTES rgbWalk = { 0x02 };
    bool fOk = FTrans(hif, pdvt, { 2, 0, 0 }, 0, nullptr, 0, nullptr, 0) &&
               FTrans(hif, pdvt, RgbCmd({ 2, 3, 0 }, { 30000000 }), 0, nullptr, 0, nullptr, 0) &&
               FTrans(hif, pdvt, RgbCmd({ 2, 11, 0, 0, 0 }, { 5 }), 0x8B, (const uint8_t[]) { 0x1F }, 1, nullptr, 0) &&
               FTrans(hif, pdvt, RgbCmd({ 2, 11, 0, 0, 0 }, { 4 }), 0x8B, rgbWalk.data(), 1, nullptr, 0);
    for (int fCapture = 0; fCapture <= 1 && fOk; fCapture++) {
        CHIPCOUNT ccStart = ChipCount(sim);
        double secCpu = SecCpu();
        auto t = CLOCK::now();
        uint32_t ctrans = cmbit * (1u << 20) / cbitTrans;
        for (uint32_t itrans = 0; itrans < ctrans && fOk; itrans++) {
            uint32_t cbOut = 0, cbIn = 0;
            fOk = FTrans(hif, pdvt, RgbCmd({ 2, 8, 0, uint8_t(fCapture), 0 }, { cbitTrans }), 0x88, rgbTdi.data(),
                         uint32_t(rgbTdi.size()), fCapture ? rgbTdo.data() : nullptr,
                         fCapture ? uint32_t(rgbTdo.size()) : 0, &cbOut, &cbIn) &&
                  cbOut == cbitTrans;
        }
        secCpu = SecCpu() - secCpu;
        double secWall = SecSince(t);
        CHIPCOUNT ccEnd = ChipCount(sim);
        double cmbitDone = double(ctrans) * cbitTrans / (1 << 20);
        double cpuPerMbit = secCpu / cmbitDone, wirePerMbit = double(1 << 20) / 30e6;
        double writesPerMbit = (ccEnd.writes - ccStart.writes) / cmbitDone;
        /* Every transaction shifts the same bits; a step takes at most the
         * threshold's bytes of them (its commands ride in the same write). */
        double writesMin = ctrans * ceil(cbitTrans / 8 / 8192.0) / cmbitDone;
        printf("JTAG TDI shift%s at 30 MHz, %.0f Mbit (%.0f clocks): client CPU %.2f ms per Mbit, wire %.2f ms per "
               "Mbit, ratio %.3f (goal <= 0.1); %.2f USB writes per Mbit, fewest that steps of 8192 bytes allow %.2f, %+.1f %% "
               "(goal within 10 %%); wall %.2f s\n",
               fCapture ? " with TDO" : "", cmbitDone, ccEnd.clocks - ccStart.clocks, 1e3 * cpuPerMbit,
               1e3 * wirePerMbit, cpuPerMbit / wirePerMbit, writesPerMbit, writesMin,
               100.0 * (writesPerMbit / writesMin - 1.0), secWall);
    }
    FTrans(hif, pdvt, { 2, 1, 0 }, 0, nullptr, 0, nullptr, 0);
    TvxClose(hif);
    if (!fOk)
        fprintf(stderr, "JTAG shifts failed\n");
    return fOk;
}

} // namespace

int main(int argc, char **argv)
{
    uint32_t cmib = argc > 1 ? uint32_t(atoi(argv[1])) : 32;
    uint32_t cmbit = argc > 2 ? uint32_t(atoi(argv[2])) : 64;
    int cround = argc > 3 ? atoi(argv[3]) : 11;
    if (cmib == 0 || cround <= 0) {
        fprintf(stderr, "usage: ftdifw_bench [MiB > 0] [Mbit] [rounds > 0]\n");
        return 2;
    }
    std::string szLib = std::string("FTDIFW_60_00000000_00000801_0118-") + SzFwWordSize() + ".dll";
    if (!FInstallFw(szLib, szLib)) {
        fprintf(stderr, "cannot install the firmware library (YORL_FWDIR)\n");
        return 1;
    }
    KSIMCTL sim;
    const char *szSim = getenv("KOR_SIM");
    if (szSim == nullptr || !sim.FConnect(szSim)) {
        fprintf(stderr, "no simulator (KOR_SIM)\n");
        return 1;
    }
    return FBenchStream(cmib, cround, sim) && (cmbit == 0 || FBenchJtag(cmbit, sim)) ? 0 : 1;
}
