/*
 * yorl_thread_test.cpp - Yorl objects shared by the threads of one process:
 * process mutex, named mutexes (ownership per thread, recursion, try,
 * time-outs, abandonment by an ending thread, error codes), semaphore,
 * thread object and the per-thread last error.
 */
#include "yorl_test_util.h"
#include "await.h"
#include "kor_child.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

// Exercises Yorl's mutexes, semaphore, thread object and last error from several threads of one
// process, with the test's own thread mostly acting as the owner and short-lived threads as the
// rivals. Cases get objects from pabsfact, hold them in the UP pointers whose deleters call Term
// and the matching Rls, and judge each call through ErcOf. Since the last error is kept per
// thread, ErcOf has to run on the thread that made the call. Named-mutex cases run twice, once for
// each kind, and rivals are joined before the objects and locals they refer to go out of scope.
class YorlThread : public testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp makes gtest skip the test body, so the cases use pabsfact and
        // pabsutil without checking them again.
        ASSERT_NE(pabsfact, nullptr);
        ASSERT_NE(pabsutil, nullptr);
        YorlTestNamespace();
        // Several cases expect a last error of 0 after a success. A success does not clear an old
        // error, so the starting value has to be set here.
        pabsutil->SetLastErc(0);
    }
};

/* Runs fn on a thread of its own and waits for its end. */
template <class FN>
void OnOtherThread(FN fn)
{
    // The join comes before the return, so lambdas may capture the caller's locals by reference.
    // It also means the thread has really ended when the next statement runs, which the
    // abandonment cases rely on.
    std::thread thread(fn);
    thread.join();
}

/* Result of one lock or unlock: success, or the last error after failure. */
uint32_t ErcOf(bool f)
{
    // The argument, usually the lock or unlock itself, is evaluated before this body, so
    // GetLastErc reads the error that call left behind. On success the last error is not
    // consulted, as it may still hold an older failure.
    return f ? 0 : pabsutil->GetLastErc();
}

uint32_t TmsSince(std::chrono::steady_clock::time_point t0)
{
    // The cast cuts off part milliseconds. Callers compare with 10 ms less than the wait they
    // asked for, for example 140 for a wait of 150.
    return (uint32_t)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
        .count();
}

/* ---- named mutexes: both kinds share these cases ---- */

class YorlNmtxKinds : public YorlThread, public testing::WithParamInterface<bool> {
protected:
    // False selects ABSNMTX and true ABSNMTX2, the same meaning as the last argument of PnmtxOpen.
    bool F2() const { return GetParam(); }
};

TEST_P(YorlNmtxKinds, RecursiveForOwnerThreadAndBlockedForOthers)
{
    UPNMTX pnmtx = PnmtxOpen(SzYorlTestName("rec"), false, F2());
    ASSERT_TRUE(pnmtx);
    for (int i = 0; i < 3; i++)
        ASSERT_TRUE(pnmtx->Lock(0)) << "level " << i;
    OnOtherThread([&] { EXPECT_EQ(ErcOf(pnmtx->Lock(0)), (uint32_t)ercAbsTimeout); });
    for (int i = 0; i < 3; i++) {
        // The owner holds 3, 2 and then 1 levels as i goes from 0 to 2. The rival must be refused
        // each time, so only the last Unlock frees the mutex.
        OnOtherThread([&] { EXPECT_EQ(ErcOf(pnmtx->Lock(0)), (uint32_t)ercAbsTimeout) << "level " << i; });
        ASSERT_TRUE(pnmtx->Unlock());
    }
    // A fourth Unlock for three Locks: the thread no longer owns anything, so it is refused just
    // as a stranger would be.
    EXPECT_EQ(ErcOf(pnmtx->Unlock()), (uint32_t)ercAbsNotOwner);
    OnOtherThread([&] {
        EXPECT_TRUE(pnmtx->Lock(0));
        EXPECT_TRUE(pnmtx->Unlock());
    });
}

TEST_P(YorlNmtxKinds, UnlockByOtherThreadFailsWith17)
{
    UPNMTX pnmtx = PnmtxOpen(SzYorlTestName("own"), false, F2());
    ASSERT_TRUE(pnmtx->Lock(tmsInfinite));
    OnOtherThread([&] { EXPECT_EQ(ErcOf(pnmtx->Unlock()), (uint32_t)ercAbsNotOwner); });
    EXPECT_TRUE(pnmtx->Unlock());
}

TEST_P(YorlNmtxKinds, OwnedCreateOfExistingNameFailsWith13AndStaysUsable)
{
    std::string szName = SzYorlTestName("owned");
    UPNMTX pnmtxFirst = PnmtxOpen(szName, true, F2());
    // SetUp left the last error at 0, so this shows that an owned creation under a new name
    // reported nothing.
    ASSERT_EQ(pabsutil->GetLastErc(), 0u);
    ABSNMTX *pnmtxSecond = F2() ? pabsfact->InstABSNMTX2() : pabsfact->InstABSNMTX();
    // The pointer takes charge before Create is called, so Term and the right Rls run even though
    // that Create is expected to fail.
    UPNMTX upSecond(pnmtxSecond);
    // The name exists and its mutex is owned through pnmtxFirst, so ownership cannot be granted
    // and the error is a time-out. The object is bound to the mutex all the same, which is why
    // pnmtxSecond can be locked below without another Create.
    EXPECT_EQ(ErcOf(pnmtxSecond->Create(szName.c_str(), true)), (uint32_t)ercAbsTimeout);
    /* Bound to the same mutex, which the first object's thread owns. */
    OnOtherThread([&] { EXPECT_EQ(ErcOf(pnmtxSecond->Lock(0)), (uint32_t)ercAbsTimeout); });
    ASSERT_TRUE(pnmtxFirst->Unlock());
    OnOtherThread([&] {
        EXPECT_TRUE(pnmtxSecond->Lock(0));
        EXPECT_TRUE(pnmtxSecond->Unlock());
    });
    /* Unowned creation succeeds while the name exists. */
    pabsutil->SetLastErc(0);
    // The failed Create above left ercAbsTimeout on this thread. Without the reset just before,
    // the check after this call would see that old error.
    UPNMTX pnmtxThird = PnmtxOpen(szName, false, F2());
    EXPECT_EQ(pabsutil->GetLastErc(), 0u);
}

TEST_P(YorlNmtxKinds, ObjectsOfOneThreadShareOwnership)
{
    std::string szName = SzYorlTestName("share");
    UPNMTX pnmtxA = PnmtxOpen(szName, false, F2());
    UPNMTX pnmtxB = PnmtxOpen(szName, false, F2());
    ASSERT_TRUE(pnmtxA->Lock(0));
    EXPECT_TRUE(pnmtxB->Lock(0));   /* same thread: recursion */
    // This gives back only the inner level taken through pnmtxB; the outer one, taken through
    // pnmtxA, is still held until the next line. Levels belong to the thread and the name, not to
    // the object.
    EXPECT_TRUE(pnmtxB->Unlock());
    EXPECT_TRUE(pnmtxA->Unlock());
}

TEST_P(YorlNmtxKinds, TimedLockFailsWith13AfterTheTime)
{
    UPNMTX pnmtx = PnmtxOpen(SzYorlTestName("time"), false, F2());
    ASSERT_TRUE(pnmtx->Lock(tmsInfinite));
    OnOtherThread([&] {
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(ErcOf(pnmtx->Lock(150)), (uint32_t)ercAbsTimeout);
        EXPECT_GE(TmsSince(t0), 140u);
    });
    pnmtx->Unlock();
}

TEST_P(YorlNmtxKinds, InfiniteLockWaitsForTheUnlock)
{
    UPNMTX pnmtx = PnmtxOpen(SzYorlTestName("inf"), false, F2());
    ASSERT_TRUE(pnmtx->Lock(tmsInfinite));
    // Atomic because this thread reads it while the other one may be writing it.
    std::atomic<bool> fGot(false);
    std::thread thread([&] {
        EXPECT_TRUE(pnmtx->Lock(tmsInfinite));
        fGot = true;
        pnmtx->Unlock();
    });
    KorSleepMs(100);   /* a while in which the thread must not get the mutex */
    // This thread still owns the mutex here, so a true value could only mean that the infinite
    // Lock returned too early.
    EXPECT_FALSE(fGot.load());
    // Has to precede the join: the other thread waits without limit and could not end while the
    // mutex is held.
    pnmtx->Unlock();
    thread.join();
    EXPECT_TRUE(fGot.load());
}

TEST_P(YorlNmtxKinds, OwnerThreadEndingHoldingItHandsItOn)
{
    UPNMTX pnmtx = PnmtxOpen(SzYorlTestName("aband"), false, F2());
    OnOtherThread([&] {
        // Two levels are taken and never given back, so the thread ends as owner. The checks below
        // show that the next owner does not inherit the count.
        ASSERT_TRUE(pnmtx->Lock(tmsInfinite));
        ASSERT_TRUE(pnmtx->Lock(tmsInfinite));
    });
    // The result is kept because the kinds differ. ABSNMTX reports plain success, while ABSNMTX2
    // returns false with ercAbsAbandoned although the caller now owns the mutex and must unlock
    // it.
    bool f = pnmtx->Lock(1000);
    if (F2()) {
        EXPECT_FALSE(f);
        EXPECT_EQ(pabsutil->GetLastErc(), (uint32_t)ercAbsAbandoned);
    } else {
        EXPECT_TRUE(f);
    }
    /* Owned either way, with one level, and no longer abandoned. */
    EXPECT_TRUE(pnmtx->Unlock());
    EXPECT_EQ(ErcOf(pnmtx->Unlock()), (uint32_t)ercAbsNotOwner);
    EXPECT_TRUE(pnmtx->Lock(0));
    EXPECT_TRUE(pnmtx->Unlock());
}

TEST_P(YorlNmtxKinds, TermReleasesTheCallersOwnership)
{
    std::string szName = SzYorlTestName("term");
    // A second object on the same name, so the mutex can still be tried after pnmtx has been
    // terminated.
    UPNMTX pnmtxKeep = PnmtxOpen(szName, false, F2());
    UPNMTX pnmtx = PnmtxOpen(szName, false, F2());
    ASSERT_TRUE(pnmtx->Lock(0));
    ASSERT_TRUE(pnmtx->Lock(0));
    // Two levels are held and no Unlock follows, so this one Term must drop both for the other
    // thread's try to succeed. The deleter calls Term once more at the end of the scope.
    EXPECT_TRUE(pnmtx->Term());
    OnOtherThread([&] {
        EXPECT_TRUE(pnmtxKeep->Lock(0));
        EXPECT_TRUE(pnmtxKeep->Unlock());
    });
}

TEST_P(YorlNmtxKinds, LockWithoutInitServesAfterCreate)
{
    ABSNMTX *pnmtx = F2() ? pabsfact->InstABSNMTX2() : pabsfact->InstABSNMTX();
    UPNMTX up(pnmtx);
    // Init is left out on purpose of the case: Create alone must make the object ready for Lock
    // and Unlock.
    ASSERT_TRUE(pnmtx->Create(SzYorlTestName("noinit").c_str(), false));
    EXPECT_TRUE(pnmtx->Lock(0));
    EXPECT_TRUE(pnmtx->Unlock());
}

INSTANTIATE_TEST_SUITE_P(Kinds, YorlNmtxKinds, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &info) {
                             // Gives the two runs readable names in place of 0 and 1. gtest
                             // requires such names to be unique and made of letters, digits and
                             // underscores.
                             return std::string(info.param ? "ABSNMTX2" : "ABSNMTX");
                         });

TEST_F(YorlThread, Nmtx2LockAndUnlockOutsideItsLifeFailWith16)
{
    UPNMTX2 pnmtx(pabsfact->InstABSNMTX2());
    ASSERT_TRUE(pnmtx->Init());
    // Init alone does not start the usable life of the object: Lock and Unlock are refused until
    // Create, and again after Term.
    EXPECT_EQ(ErcOf(pnmtx->Lock(0)), (uint32_t)ercAbsNotInit);
    EXPECT_EQ(ErcOf(pnmtx->Unlock()), (uint32_t)ercAbsNotInit);
    ASSERT_TRUE(pnmtx->Create(SzYorlTestName("life").c_str(), false));
    EXPECT_TRUE(pnmtx->Lock(0));
    EXPECT_TRUE(pnmtx->Unlock());
    ASSERT_TRUE(pnmtx->Term());
    EXPECT_EQ(ErcOf(pnmtx->Lock(0)), (uint32_t)ercAbsNotInit);
    EXPECT_EQ(ErcOf(pnmtx->Unlock()), (uint32_t)ercAbsNotInit);
}

TEST_F(YorlThread, NmtxCreateRejectsMissingName)
{
    UPNMTX pnmtx(pabsfact->InstABSNMTX());
    EXPECT_EQ(ErcOf(pnmtx->Create(nullptr, false)), (uint32_t)ercAbsInvalidParameter);
    EXPECT_EQ(ErcOf(pnmtx->Create("", false)), (uint32_t)ercAbsInvalidParameter);
}

TEST_F(YorlThread, ContendingThreadsExcludeEachOther)
{
    /* Two objects (as two modules would hold) on one name, four threads. */
    std::string szName = SzYorlTestName("excl");
    UPNMTX pnmtxA = PnmtxOpen(szName, false, true);
    // The two objects are of different kinds, ABSNMTX2 above and ABSNMTX here, so the case also
    // shows that both kinds exclude each other on one name.
    UPNMTX pnmtxB = PnmtxOpen(szName, false, false);
    // These are plain variables, not atomics: the mutex alone orders access to them. If two
    // threads were inside together, cInside could reach 2 and set fOverlap, or increments could
    // get lost and leave cTotal short.
    int cInside = 0, cTotal = 0;
    bool fOverlap = false;
    auto work = [&](ABSNMTX *pnmtx) {
        for (int i = 0; i < 2000; i++) {
            // A failed Lock ends this worker early, which shows up as a total below 8000.
            if (!pnmtx->Lock(tmsInfinite))
                return;
            if (++cInside != 1)
                fOverlap = true;
            cTotal++;
            cInside--;
            pnmtx->Unlock();
        }
    };
    // Each thread gets its own copy of the lambda, but the captures are references, so all four
    // work on the same counters.
    std::thread rgthread[4] = {std::thread(work, pnmtxA.get()), std::thread(work, pnmtxB.get()),
                               std::thread(work, pnmtxA.get()), std::thread(work, pnmtxB.get())};
    for (std::thread &thread : rgthread)
        thread.join();
    EXPECT_FALSE(fOverlap);
    // Four threads of 2000 rounds each.
    EXPECT_EQ(cTotal, 8000);
}

/* ---- process mutex ---- */

TEST_F(YorlThread, MtxIsRecursiveAndTimesOutWith13)
{
    UPMTX pmtx(pabsfact->InstABSMTX());
    ASSERT_TRUE(pmtx->Init());
    EXPECT_EQ(ErcOf(pmtx->Lock(0)), (uint32_t)ercAbsNotInit);
    // Creation with true already counts as one level. The Lock on the next line makes two, hence
    // the two successful Unlocks further down and the refusal of the third.
    ASSERT_TRUE(pmtx->Create(true));
    ASSERT_TRUE(pmtx->Lock(5000));
    OnOtherThread([&] {
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(ErcOf(pmtx->Lock(100)), (uint32_t)ercAbsTimeout);
        EXPECT_GE(TmsSince(t0), 90u);
        EXPECT_EQ(ErcOf(pmtx->Lock(0)), (uint32_t)ercAbsTimeout);
        EXPECT_EQ(ErcOf(pmtx->Unlock()), (uint32_t)ercAbsNotOwner);
    });
    EXPECT_TRUE(pmtx->Unlock());
    EXPECT_TRUE(pmtx->Unlock());   /* the owned creation's level */
    EXPECT_EQ(ErcOf(pmtx->Unlock()), (uint32_t)ercAbsNotOwner);
    OnOtherThread([&] {
        EXPECT_TRUE(pmtx->Lock(0));
        EXPECT_TRUE(pmtx->Unlock());
    });
}

/* A thread that holds the mutex in slices and takes it back at once (a
 * transfer result polled 25 ms at a time) must not starve another thread
 * that needs it briefly (the cancel of that transfer): a release made while
 * the other waits goes to the waiter. Timed and infinite waits alike. */
TEST_F(YorlThread, MtxReleaseGoesToAWaitingThread)
{
    UPMTX pmtx(pabsfact->InstABSMTX());
    ASSERT_TRUE(pmtx->Create(false));
    // Each pass makes its own stop flag, slice counter and poller, while the mutex is shared by
    // both passes.
    for (uint32_t tmsWait : {2000u, (uint32_t)tmsInfinite}) {
        std::atomic<bool> fStop{false};
        std::atomic<int> cSlices{0};
        std::thread thdPoller([&] {
            while (!fStop.load()) {
                ASSERT_TRUE(pmtx->Lock(tmsInfinite));
                pabsutil->SleepMs(25);   /* a turn that holds the mutex a while */
                cSlices.fetch_add(1);
                ASSERT_TRUE(pmtx->Unlock());
            }
        });
        // Waits for the first finished slice, so the poller is known to be cycling before the
        // contended locks begin.
        while (cSlices.load() == 0)
            pabsutil->SleepMs(1);
        for (int i = 0; i < 5; i++) {
            // A slice lasts about 25 ms, so a fair hand-over comes far inside the 2000 ms limit.
            // ErcOf makes a failure print the error code rather than just false.
            EXPECT_EQ(ErcOf(pmtx->Lock(tmsWait)), 0u) << "wait " << tmsWait << ", turn " << i;
            EXPECT_TRUE(pmtx->Unlock());
            pabsutil->SleepMs(5);   /* the poller's turn in between; the waits hold either way */
        }
        // The poller checks the flag once per slice, so it must be set before the join; at most
        // one more slice follows.
        fStop.store(true);
        thdPoller.join();
    }
}

/* A try, a timed wait and an endless one alike: each finds the mutex an
 * ended thread held, and takes it with one level. */
TEST_F(YorlThread, MtxLeftByAnEndedThreadIsObtained)
{
    for (uint32_t tmsWait : {0u, 1000u, (uint32_t)tmsInfinite}) {
        UPMTX pmtx(pabsfact->InstABSMTX());
        ASSERT_TRUE(pmtx->Create(false));
        // OnOtherThread returns only after the thread has ended, so even the try with a wait of 0
        // must find the mutex obtainable.
        OnOtherThread([&] {
            ASSERT_TRUE(pmtx->Lock(tmsInfinite));
            ASSERT_TRUE(pmtx->Lock(tmsInfinite));
        });
        EXPECT_TRUE(pmtx->Lock(tmsWait)) << "wait " << tmsWait;
        EXPECT_TRUE(pmtx->Unlock());
        // The ended thread held two levels, yet one Unlock was enough: the new owner starts at
        // one. Unlike ABSNMTX2, this mutex gives no sign that it was abandoned.
        EXPECT_EQ(ErcOf(pmtx->Unlock()), (uint32_t)ercAbsNotOwner) << "wait " << tmsWait;
        OnOtherThread([&] {
            EXPECT_TRUE(pmtx->Lock(0));
            EXPECT_TRUE(pmtx->Unlock());
        });
    }
}

TEST_F(YorlThread, MtxInitAgainAndTermAreHarmless)
{
    UPMTX pmtx(pabsfact->InstABSMTX());
    EXPECT_TRUE(pmtx->Init());
    EXPECT_TRUE(pmtx->Init());
    ASSERT_TRUE(pmtx->Create(false));
    ASSERT_TRUE(pmtx->Lock(0));
    EXPECT_TRUE(pmtx->Term());   /* releases the level held */
    EXPECT_EQ(ErcOf(pmtx->Lock(0)), (uint32_t)ercAbsNotInit);
    // After Term, Create alone brings the object back; no further Init is needed.
    ASSERT_TRUE(pmtx->Create(false));
    EXPECT_TRUE(pmtx->Lock(0));
    EXPECT_TRUE(pmtx->Unlock());
}

/* ---- semaphore ---- */

TEST_F(YorlThread, SemaphoreZeroZeroStartsEmptyWithoutLimit)
{
    UPSEM psem(pabsfact->InstABSSEM());
    ASSERT_TRUE(psem->Init());
    // The first argument is the starting count and the second the maximum, where 0 means no limit.
    // That is why the release of 1000000 below is accepted.
    ASSERT_TRUE(psem->Create(0, 0));
    EXPECT_EQ(ErcOf(psem->Wait(0)), (uint32_t)ercAbsTimeout);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(ErcOf(psem->Wait(100)), (uint32_t)ercAbsTimeout);
    EXPECT_GE(TmsSince(t0), 90u);
    EXPECT_TRUE(psem->Release(1));
    EXPECT_TRUE(psem->Release(1000000));
    EXPECT_TRUE(psem->Wait(0));
    // With the Wait above, 1001 of the 1000001 released counts are taken, each without waiting.
    for (int i = 0; i < 1000; i++)
        ASSERT_TRUE(psem->Wait(0));
}

TEST_F(YorlThread, SemaphoreMaximumAndArguments)
{
    UPSEM psem(pabsfact->InstABSSEM());
    EXPECT_EQ(ErcOf(psem->Wait(0)), (uint32_t)ercAbsNotInit);
    // A start above the maximum (3 of 2) is rejected, and so is a negative start. The object
    // remains usable, as the valid Create below shows.
    EXPECT_EQ(ErcOf(psem->Create(3, 2)), (uint32_t)ercAbsInvalidParameter);
    EXPECT_EQ(ErcOf(psem->Create(-1, 0)), (uint32_t)ercAbsInvalidParameter);
    ASSERT_TRUE(psem->Create(1, 2));
    EXPECT_TRUE(psem->Release(1));
    // The count went from 1 to its maximum of 2 with the release above. This one is refused and
    // must leave the count alone, so exactly two Waits succeed below.
    EXPECT_FALSE(psem->Release(1));
    EXPECT_EQ(ErcOf(psem->Release(0)), (uint32_t)ercAbsInvalidParameter);
    EXPECT_TRUE(psem->Wait(0));
    EXPECT_TRUE(psem->Wait(0));
    EXPECT_EQ(ErcOf(psem->Wait(0)), (uint32_t)ercAbsTimeout);
}

TEST_F(YorlThread, SemaphorePingPongLosesNoCount)
{
    UPSEM psemPing(pabsfact->InstABSSEM()), psemPong(pabsfact->InstABSSEM());
    ASSERT_TRUE(psemPing->Create(0, 0));
    ASSERT_TRUE(psemPong->Create(0, 0));
    const int cRound = 2000;
    std::thread thread([&] {
        for (int i = 0; i < cRound; i++) {
            // The limit turns a lost count into a failed test instead of a hang. Should the main
            // loop break off, this wait also runs out and the join below returns.
            if (!psemPing->Wait(5000))
                return;
            psemPong->Release(1);
        }
    });
    int cDone = 0;
    for (int i = 0; i < cRound; i++) {
        psemPing->Release(1);
        if (!psemPong->Wait(5000))
            break;
        cDone++;
    }
    thread.join();
    EXPECT_EQ(cDone, cRound);
    // Every pong was consumed by its own round, so a count left over here would mean that one
    // release was counted twice.
    EXPECT_EQ(ErcOf(psemPong->Wait(0)), (uint32_t)ercAbsTimeout);
}

TEST_F(YorlThread, SemaphoreWakesAnInfiniteWaiter)
{
    UPSEM psem(pabsfact->InstABSSEM());
    ASSERT_TRUE(psem->Create(0, 0));
    std::thread thread([&] { EXPECT_TRUE(psem->Wait(tmsInfinite)); });
    KorSleepMs(50);   /* likely asleep by then; a release before the wait ends the same */
    psem->Release(1);
    thread.join();
}

/* One release of several counts wakes as many sleeping waiters. */
TEST_F(YorlThread, SemaphoreReleaseOfSeveralWakesAsManyWaiters)
{
    UPSEM psem(pabsfact->InstABSSEM());
    ASSERT_TRUE(psem->Create(0, 0));
    std::atomic<int> cWoken{0};
    std::vector<std::thread> rgthread;
    for (int i = 0; i < 4; i++)
        rgthread.emplace_back([&] {
            if (psem->Wait(tmsInfinite))
                cWoken++;
        });
    KorSleepMs(50);   /* likely asleep by then; releases before the waits end the same */
    // Three of the four waiters can go on after this release, and the fourth needs the next one.
    // The waits have no limit, so the joins return only if no count is lost.
    EXPECT_TRUE(psem->Release(3));
    EXPECT_TRUE(psem->Release(1));
    for (std::thread &thread : rgthread)
        thread.join();
    EXPECT_EQ(cWoken.load(), 4);
    EXPECT_EQ(ErcOf(psem->Wait(0)), (uint32_t)ercAbsTimeout);
}

/* ---- thread object ---- */

struct THDARG {
    // Borrowed, not owned: the semaphore, like the THDARG itself, must outlive every thread that
    // was started with it.
    ABSSEM *psemGo;
    // Goes up once for each entry that got past its wait, across all threads sharing the argument.
    // Atomic because the test reads it while they run.
    std::atomic<int> cRun;
    std::atomic<uint32_t> idThread;
};

// Entry for the thread-object cases. It stores its id, sleeps until the test releases psemGo, then
// counts itself, so one release lets exactly one run finish and cRun stays unchanged until then.
uint32_t WaitingEntry(void *pv)
{
    THDARG *parg = (THDARG *)pv;
    parg->idThread = pabsutil->GetIdThread();
    parg->psemGo->Wait(tmsInfinite);
    parg->cRun++;
    return 0;
}

TEST_F(YorlThread, ThreadRunsEntryAndWaitExitWaits)
{
    UPSEM psem(pabsfact->InstABSSEM());
    ASSERT_TRUE(psem->Create(0, 0));
    THDARG arg{psem.get(), {0}, {0}};
    UPTHD pthd(pabsfact->InstABSTHD());
    ASSERT_TRUE(pthd->Init());
    // Init without Create gives nothing to wait for, so WaitExit refuses at once instead of
    // blocking.
    EXPECT_EQ(ErcOf(pthd->WaitExit()), (uint32_t)ercAbsNotInit);
    EXPECT_FALSE(pthd->FRunning());
    ASSERT_TRUE(pthd->Create(WaitingEntry, &arg, 0));
    EXPECT_TRUE(pthd->FRunning());
    KorSleepMs(50);   /* a while in which the thread must not run on */
    EXPECT_TRUE(pthd->FRunning());
    EXPECT_EQ(arg.cRun.load(), 0);
    // The release has to come from another thread because this one is about to block in WaitExit.
    std::thread releaser([&] {
        KorSleepMs(100);   /* likely while WaitExit waits; a release before it ends the same */
        psem->Release(1);
    });
    EXPECT_TRUE(pthd->WaitExit());
    releaser.join();
    // WaitExit returns only after the entry has ended, so the count can be read at once, without
    // polling.
    EXPECT_EQ(arg.cRun.load(), 1);
    EXPECT_FALSE(pthd->FRunning());
    EXPECT_TRUE(pthd->WaitExit());   /* again: ended already */
    EXPECT_NE(arg.idThread.load(), pabsutil->GetIdThread());
}

TEST_F(YorlThread, ThreadTermLeavesItRunningAndInitAllowsAnother)
{
    UPSEM psem(pabsfact->InstABSSEM());
    ASSERT_TRUE(psem->Create(0, 0));
    THDARG arg{psem.get(), {0}, {0}};
    // A plain pointer, because the object is terminated and given back by hand while its thread is
    // still waiting on the semaphore.
    ABSTHD *pthd = pabsfact->InstABSTHD();
    ASSERT_TRUE(pthd->Init());
    ASSERT_TRUE(pthd->Create(WaitingEntry, &arg, 0));
    ASSERT_TRUE(pthd->Term());
    ASSERT_TRUE(pabsfact->RlsABSTHD(pthd));
    psem->Release(1);
    // The object is gone, so WaitExit cannot be used; the shared counter is the only sign that the
    // thread ran on.
    FAwait([&] { return arg.cRun.load() != 0; });
    EXPECT_EQ(arg.cRun.load(), 1);

    UPTHD pthd2(pabsfact->InstABSTHD());
    for (int iRound = 0; iRound < 3; iRound++) {
        // From the second round on, this Init lets go of a thread that may still be running, and
        // Create then starts another with the same object and argument.
        ASSERT_TRUE(pthd2->Init());
        ASSERT_TRUE(pthd2->Create(WaitingEntry, &arg, 0));
        psem->Release(1);
    }
    ASSERT_TRUE(pthd2->WaitExit());
    // WaitExit covered only the last thread started, and any waiting thread may take any release.
    // The counter is therefore awaited up to 4, one run from the first object and three from this
    // one, which also keeps arg and psem in place until all have counted.
    FAwait([&] { return arg.cRun.load() >= 4; });
    EXPECT_EQ(arg.cRun.load(), 4);
    // The last argument must be 0 here, and a null entry is rejected too; neither call starts a
    // thread, so arg is not touched again.
    EXPECT_EQ(ErcOf(pthd2->Create(WaitingEntry, &arg, 1)), (uint32_t)ercAbsInvalidParameter);
    EXPECT_EQ(ErcOf(pthd2->Create(nullptr, &arg, 0)), (uint32_t)ercAbsInvalidParameter);
}

/* ---- utility ---- */

TEST_F(YorlThread, LastErrorIsPerThread)
{
    pabsutil->SetLastErc(7);
    OnOtherThread([] {
        // A new thread starts with 0 rather than the 7 set by its creator, and the 9 it sets next
        // must not reach the creator either.
        EXPECT_EQ(pabsutil->GetLastErc(), 0u);
        pabsutil->SetLastErc(9);
        EXPECT_EQ(pabsutil->GetLastErc(), 9u);
    });
    EXPECT_EQ(pabsutil->GetLastErc(), 7u);
    /* A success leaves it as it was; a failure sets it. */
    UPSEM psem(pabsfact->InstABSSEM());
    // The single count lets the first Wait succeed and the second fail, so one object shows both
    // halves of the rule.
    EXPECT_TRUE(psem->Create(1, 0));
    EXPECT_TRUE(psem->Wait(0));
    EXPECT_EQ(pabsutil->GetLastErc(), 7u);
    EXPECT_FALSE(psem->Wait(0));
    EXPECT_EQ(pabsutil->GetLastErc(), (uint32_t)ercAbsTimeout);
}

TEST_F(YorlThread, ThreadIdsDifferAndProcessIdIsShared)
{
    uint32_t idProcess = pabsutil->GetIdProcess();
    uint32_t idThread = pabsutil->GetIdThread();
    OnOtherThread([&] {
        EXPECT_EQ(pabsutil->GetIdProcess(), idProcess);
        // Compared while both threads are alive, since the creator is blocked in the join; the id
        // of an ended thread could be given out again.
        EXPECT_NE(pabsutil->GetIdThread(), idThread);
    });
}

}  // namespace
