/*
 * jtxkeep.cpp - the keeper of the last closed port's device handle.
 */
#include "jtxkeep.h"

#include <chrono>
#include <mutex>

namespace jtxkeep {

namespace {

using CLOCK = std::chrono::steady_clock;

struct KEEPER {
    std::mutex mtx;
    std::string strDvc;
    HIF hif = hifNil;
    CLOCK::time_point tpKept;
};

KEEPER keeper;

} // namespace

HIF HifTake(const std::string &strDvc, HIF *phifClose)
{
    std::lock_guard<std::mutex> lock(keeper.mtx);
    HIF hif = hifNil;
    *phifClose = hifNil;
    if (keeper.hif != hifNil) {
        // Strictly under the limit: after 999 ms the handle is taken, at 1000 ms it goes out for
        // closing.
        if (keeper.strDvc == strDvc && CLOCK::now() - keeper.tpKept < std::chrono::milliseconds(tmsKeep))
            hif = keeper.hif;
        else
            *phifClose = keeper.hif;
        // Emptied on either path, so no later call can hand out the same handle again.
        keeper.hif = hifNil;
    }
    return hif;
}

// The old handle goes out even for the same device name, as there is one slot.
void Keep(const std::string &strDvc, HIF hif, HIF *phifClose)
{
    std::lock_guard<std::mutex> lock(keeper.mtx);
    *phifClose = keeper.hif;
    keeper.strDvc = strDvc;
    keeper.hif = hif;
    keeper.tpKept = CLOCK::now();
}

} // namespace jtxkeep
