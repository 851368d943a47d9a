/*
 * jtxkeep.cpp - the keeper of the last closed port's device handle.
 *
 * The keeper's state is made once and never freed: its thread may still
 * wait on it while the process ends. A handle still kept when the process
 * ends is closed by the runtime, which closes every handle of the process
 * at its own unload; from this library's unload on the keeper closes
 * nothing itself.
 */
#include "jtxkeep.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace jtxkeep {

namespace {

using CLOCK = std::chrono::steady_clock;

struct KEEPER {
    std::mutex mtx;
    std::condition_variable cv;
    std::string strDvc;
    HIF hif = hifNil;
    CLOCK::time_point tpEnd;
    bool fThread = false;               /* the closing thread runs */
    std::atomic<bool> fUnloading{false};
};

KEEPER &Keeper()
{
    static KEEPER *pkeeper = new KEEPER;
    return *pkeeper;
}

/* The library is being unloaded: the keeper lets the runtime close. */
struct UNLOADMARK {
    ~UNLOADMARK() { Keeper().fUnloading = true; }
} unloadmark;

/* The closing thread: closes the kept handle once its time is up, and ends
 * when nothing is kept. A handle kept again meanwhile has a later end,
 * which the thread finds when it wakes at the earlier one. */
void CloseWhenDue()
{
    KEEPER &keeper = Keeper();
    std::unique_lock<std::mutex> lock(keeper.mtx);
    while (keeper.hif != hifNil && !keeper.fUnloading) {
        if (CLOCK::now() < keeper.tpEnd) {
            keeper.cv.wait_until(lock, keeper.tpEnd);
            continue;
        }
        HIF hif = keeper.hif;
        keeper.hif = hifNil;
        lock.unlock();
        TvxClose(hif);
        lock.lock();
    }
    keeper.fThread = false;
}

} // namespace

HIF HifTake(const std::string &strDvc)
{
    KEEPER &keeper = Keeper();
    std::lock_guard<std::mutex> lock(keeper.mtx);
    HIF hif = hifNil;
    if (keeper.hif != hifNil && keeper.strDvc == strDvc && CLOCK::now() < keeper.tpEnd) {
        hif = keeper.hif;
        keeper.hif = hifNil;
    }
    return hif;
}

void Keep(const std::string &strDvc, HIF hif)
{
    KEEPER &keeper = Keeper();
    HIF hifClose = hifNil;
    bool fStart = false;
    {
        std::lock_guard<std::mutex> lock(keeper.mtx);
        if (keeper.fUnloading) {
            hifClose = hif;
        } else {
            hifClose = keeper.hif;
            keeper.strDvc = strDvc;
            keeper.hif = hif;
            keeper.tpEnd = CLOCK::now() + std::chrono::milliseconds(tmsKeep);
            fStart = !keeper.fThread;
            keeper.fThread = true;
        }
    }
    if (hifClose != hifNil)
        TvxClose(hifClose);
    if (!fStart)
        return;
    try {
        std::thread(CloseWhenDue).detach();
    } catch (const std::system_error &) {
        /* No thread to close it later: nothing is kept. */
        HIF hifLeft = hifNil;
        {
            std::lock_guard<std::mutex> lock(keeper.mtx);
            keeper.fThread = false;
            hifLeft = keeper.hif;
            keeper.hif = hifNil;
        }
        if (hifLeft != hifNil)
            TvxClose(hifLeft);
    }
}

} // namespace jtxkeep
