/*
 * bench_roads.h - brisel_e2e_bench's FTDI and network roads (bench_roads.cpp):
 * the same parts programmed on the bench's FTDI board (0x60 firmware
 * library, D2XX stand-in, simulated MPSSE) and network board (TLS), in this
 * process and one client process per run.
 */
#ifndef BENCH_ROADS_H
#define BENCH_ROADS_H

#include <string>

class KSIMCTL;

/* The client process of a road run ("--client-road road part file"): its exit code. */
int RoadClientMain(const char *szRoad, const char *szName, const char *szPath);

/* Both roads, cruns interleaved runs of each part (szOnly: one part, or
 * NULL); prints the figures; false when a run failed. Brisel is not
 * initialised on entry and is left so. */
bool FBenchRoads(KSIMCTL &simctl, const std::string &szDir, int cruns, double hzWire, const char *szOnly);

#endif /* BENCH_ROADS_H */
