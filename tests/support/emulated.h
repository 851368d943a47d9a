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

#endif
