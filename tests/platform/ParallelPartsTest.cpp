#include "platform/ParallelParts.h"
#include "platform/ThreadPools.h"

#include "support/PoolThreads.h"

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <stdexcept>
#include <vector>

using namespace pellum;
using namespace pellum::test;

namespace {

// Each part writes its own slot, once.
struct Tally {
    explicit Tally(std::size_t count)
        : runs(count)
    { }
    std::vector<std::atomic<int>> runs;
    bool eachOnce() const
    {
        return std::all_of(runs.begin(), runs.end(), [](const std::atomic<int> &r) { return r.load() == 1; });
    }
};

} // namespace

TEST(ThreadPools, EachPoolIsOurOwnAndHasAThread)
{
    const std::vector<QThreadPool *> pools { platform::jobPool(), platform::promptPool(), platform::derivationPool(),
        platform::partPool() };
    EXPECT_EQ(std::set<QThreadPool *>(pools.begin(), pools.end()).size(), pools.size());
    for (QThreadPool *pool : pools) {
        EXPECT_NE(pool, QThreadPool::globalInstance()) << qPrintable(pool->objectName());
        EXPECT_GE(pool->maxThreadCount(), 1) << qPrintable(pool->objectName());
    }
    EXPECT_GE(platform::derivationPool()->maxThreadCount(), 2);
}

// A job that splits its work and waits for the parts ends, and every part
// runs once, however few threads the pools have and whichever thread
// splits: a thread of the job pool, a thread of the part pool itself (a
// part that splits again), the test's own.
TEST(ParallelParts, APartedJobEndsWithEveryPartOnceWithOneThreadPerPool)
{
    struct Case {
        const char *name;
        int jobThreads;
        int partThreads;
    };
    const Case cases[] { { "one thread per pool", 1, 1 }, { "one job thread, four helpers", 1, 4 },
        { "four threads per pool", 4, 4 } };
    for (const Case &c : cases) {
        const PoolThreads threads({ { platform::jobPool(), c.jobThreads }, { platform::partPool(), c.partThreads } });
        // 40 parts, each of them split again into 25.
        constexpr std::size_t kOuter = 40;
        constexpr std::size_t kInner = 25;
        Tally outer(kOuter);
        Tally inner(kOuter * kInner);
        std::atomic<std::size_t> sum { 0 };
        endsOnPool(platform::jobPool(), [&] {
            platform::forEachPart(kOuter, [&](std::size_t i) {
                ++outer.runs[i];
                platform::forEachPart(kInner, [&](std::size_t k) {
                    ++inner.runs[i * kInner + k];
                    sum += i * kInner + k;
                });
            });
        });
        EXPECT_TRUE(outer.eachOnce()) << c.name;
        EXPECT_TRUE(inner.eachOnce()) << c.name;
        EXPECT_EQ(sum.load(), kOuter * kInner * (kOuter * kInner - 1) / 2) << c.name;
        // From the test's thread too.
        Tally here(kOuter);
        platform::forEachPart(kOuter, [&](std::size_t i) { ++here.runs[i]; });
        EXPECT_TRUE(here.eachOnce()) << c.name;
    }
}

TEST(ParallelParts, TheCallerTakesEveryPartWhenNoHelperIsFree)
{
    // The part pool's one thread is held by a job that waits: the parts
    // all run on the thread that split them.
    const PoolThreads threads({ { platform::jobPool(), 1 }, { platform::partPool(), 1 } });
    QSemaphore started;
    QSemaphore release;
    platform::partPool()->start([&] {
        started.release();
        release.acquire();
    });
    started.acquire();
    std::vector<QThread *> ranOn(50, nullptr);
    QThread *caller = nullptr;
    endsOnPool(platform::jobPool(), [&] {
        caller = QThread::currentThread();
        platform::forEachPart(ranOn.size(), [&](std::size_t i) { ranOn[i] = QThread::currentThread(); });
    });
    release.release();
    platform::partPool()->waitForDone();
    EXPECT_TRUE(std::all_of(ranOn.begin(), ranOn.end(), [&](QThread *t) { return t == caller; }));
}

TEST(ParallelParts, FreeHelpersTakePartsSideBySide)
{
    // Two parts that each wait until the other has started: only two
    // threads at once get past them.
    const PoolThreads threads({ { platform::partPool(), 3 } });
    platform::partPool()->waitForDone();
    std::atomic<int> started { 0 };
    std::atomic<bool> together { true };
    platform::forEachPart(2, [&](std::size_t) {
        ++started;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (started.load() < 2) {
            if (std::chrono::steady_clock::now() > deadline) {
                together = false;
                return;
            }
            QThread::yieldCurrentThread();
        }
    });
    EXPECT_TRUE(together.load());
}

TEST(ParallelParts, TheFirstFailureInOrderIsThrownOnceEveryStartedPartHasEnded)
{
    const PoolThreads threads({ { platform::partPool(), 4 } });
    for (int round = 0; round < 20; ++round) {
        // Part 150 throws at once, part 7 a little later: part 7's is thrown.
        std::atomic<int> running { 0 };
        try {
            platform::forEachPart(200, [&](std::size_t i) {
                ++running;
                if (i == 7)
                    QThread::usleep(2'000);
                --running;
                if (i == 7)
                    throw std::runtime_error("part 7");
                if (i == 150)
                    throw std::logic_error("part 150");
            });
            ADD_FAILURE() << "nothing thrown";
        } catch (const std::runtime_error &error) {
            EXPECT_STREQ(error.what(), "part 7");
        } catch (const std::logic_error &) {
            ADD_FAILURE() << "a later part's failure thrown, round " << round;
        }
        EXPECT_EQ(running.load(), 0) << round;
    }
}

TEST(ParallelParts, NoPartsRunNothingAndOnePartRunsOnTheCaller)
{
    platform::forEachPart(0, [](std::size_t) { ADD_FAILURE() << "a part of none ran"; });
    QThread *ranOn = nullptr;
    platform::forEachPart(1, [&](std::size_t i) {
        EXPECT_EQ(i, 0u);
        ranOn = QThread::currentThread();
    });
    EXPECT_EQ(ranOn, QThread::currentThread());
}
