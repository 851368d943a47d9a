/*
 * emulated.h - whether the suites run under software emulation.
 *
 * The test driver sets KOR_TEST_EMULATED=1 for the suites it runs in the
 * emulated 32-bit guest (tools/vm32), where every exchange with the
 * simulator costs some fifty times what it costs natively. Tests whose
 * cost is thousands of such exchanges take fewer random rounds or shorter
 * lengths there, keeping every case; the native and 64-bit runs of the
 * same sources take them all.
 */
#ifndef KOR_EMULATED_H
#define KOR_EMULATED_H

#include <stdlib.h>

inline bool FEmulatedRun()
{
    const char *sz = getenv("KOR_TEST_EMULATED");
    return sz != nullptr && sz[0] == '1';
}

/*
 * The test driver sets KOR_TEST_WAIT_SCALE (a whole number, 1 to 20) for the
 * suites it runs under wine, where every process start, socket call and
 * named object is work of one wine server and a run beside another makes a
 * suite's steps several times slower than natively. It lengthens the waits
 * for what another thread or process brings about (MsAwaitLimit), never a
 * bound a test checks a duration against.
 */
inline int NWaitScale()
{
    const char *sz = getenv("KOR_TEST_WAIT_SCALE");
    int n = sz != nullptr ? atoi(sz) : 1;
    return n < 1 ? 1 : n > 20 ? 20 : n;
}

/*
 * The asan and tsan trees build the same suites with a sanitizer, which
 * checks every memory access or every synchronisation and makes a byte
 * moved end to end cost ten to a hundred times what it costs natively.
 * They are there for races and memory faults, which small data shows as
 * well as large: suites whose cost is data volume (a whole flash read
 * back, long shifts) take smaller data there, keeping every case; the
 * native and wine runs take it all.
 */
inline bool FSanitizedBuild()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#else
    return false;
#endif
}

/* Smaller data: an emulated guest or a sanitizer tree. */
inline bool FSmallDataRun()
{
    return FEmulatedRun() || FSanitizedBuild();
}

#endif
