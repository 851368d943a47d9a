/*
 * bench_util.h - what both parts of brisel_e2e_bench use (bench_e2e.cpp,
 * bench_roads.cpp): clocks, medians, the chain index of a part, and one
 * programming run awaited to its end report.
 */
#ifndef BENCH_UTIL_H
#define BENCH_UTIL_H

#include <stdint.h>

#include <string>
#include <vector>

class KSIMCTL;

/* CPU time of this process (every thread) and monotonic wall time, in s. */
double SecCpu();
double SecWall();

double Median(std::vector<double> rg);

/* The end reports that mean the run went well. */
bool FStcGood(int32_t stc);

/* Index of the device named szName in the chain behind szDvc (Brisel
 * order, the chain identified anew), -1 when absent. */
int IscdvcOfName(const char *szDvc, const char *szName);

/* Programs device iscdvc behind szDvc with its configured file and waits
 * up to secLimit for the end report: its status, 0 when the programming did
 * not start (*perc set) or never ended. */
int32_t StcProgramAwait(const char *szDvc, int iscdvc, int secLimit, uint32_t *perc);

/* Starts the program at szPath with rgszArg and reaps it: its wall time to
 * the reaped end and its CPU (user and system, every thread), in s, and
 * (pcflt) its page faults, which a virtual machine charges dearly and a load
 * does not change. False when it could not start or did not end with exit
 * code 0 (said on stderr under szWhat). */
bool FRunProcess(const char *szWhat, const char *szPath, char *const rgszArg[], double *psecWall, double *psecCpu,
                 long *pcflt = nullptr);

/* One run of the floor a client process stands on: vzstartbase, a C++
 * program beside this one that has the OS-abstraction library loaded and
 * calls nothing, started and reaped as a client is. */
bool FRunFloor(double *psecWall, double *psecCpu, long *pcflt = nullptr);

/* The line under a table of whole processes that says what its floor is. */
void PrintFloorNote();

/* JTAG clocks the board has seen so far (korsim's TAP report). */
uint64_t CclkBoard(KSIMCTL &simctl, const char *szBoard);

#endif /* BENCH_UTIL_H */
