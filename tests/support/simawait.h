/*
 * simawait.h - waiting in a test for a state of a simulated board.
 *
 * A test that cancels, unplugs or kills while a transfer runs needs the
 * transfer to be at the board first; korsim's STATE shows the board's data
 * phase, so the test waits for that instead of guessing with a sleep.
 */
#ifndef KOR_SIMAWAIT_H
#define KOR_SIMAWAIT_H

#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "await.h"
#include "ksimctl.h"

// Bytes the board's current data phase has moved in both directions
// ("phase apt=.. out=N in=M ..." of STATE); -1 when no phase runs.
inline int64_t CbSimPhaseMoved(KSIMCTL &sim, const std::string &szBoard)
{
    std::string szPhase = sim.SzState(szBoard, "phase");
    size_t ichOut = szPhase.find(" out="), ichIn = szPhase.find(" in=");
    if (ichOut == std::string::npos || ichIn == std::string::npos)
        return -1;
    return strtoll(szPhase.c_str() + ichOut + 5, nullptr, 10) + strtoll(szPhase.c_str() + ichIn + 4, nullptr, 10);
}

// The number of a "KEY N" line of the simulated FTDI chip's report ("FTDI
// board", e.g. key "A.read"); ~0 when it is missing.
inline uint64_t CSimFtdi(KSIMCTL &sim, const std::string &szBoard, const std::string &szKey)
{
    std::vector<std::string> rgsz;
    if (sim.FCmd("FTDI " + szBoard, &rgsz))
        for (const std::string &sz : rgsz)
            if (sz.size() > szKey.size() && sz.compare(0, szKey.size(), szKey) == 0 && sz[szKey.size()] == ' ')
                return strtoull(sz.c_str() + szKey.size() + 1, nullptr, 10);
    return ~uint64_t(0);
}

// True once a data phase of the board has moved cb bytes: with the fault
// "stall cb" set, the transfer then stands still at the board.
inline bool FAwaitSimPhaseMoved(KSIMCTL &sim, const std::string &szBoard, int64_t cb)
{
    return FAwait([&] { return CbSimPhaseMoved(sim, szBoard) >= cb; });
}

#endif
