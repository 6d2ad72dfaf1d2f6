#pragma once

// Thread pools cut down to the threads of a smaller machine, and jobs that
// must end on them.

#include <QThreadPool>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace pellum::test {

// The pools given at the thread counts given, for the object's life.
class PoolThreads {
public:
    PoolThreads(std::initializer_list<std::pair<QThreadPool *, int>> counts)
    {
        for (const auto &[pool, threads] : counts) {
            kept_.emplace_back(pool, pool->maxThreadCount());
            pool->setMaxThreadCount(threads);
        }
    }
    ~PoolThreads()
    {
        for (const auto &[pool, threads] : kept_)
            pool->setMaxThreadCount(threads);
    }
    PoolThreads(const PoolThreads &) = delete;
    PoolThreads &operator=(const PoolThreads &) = delete;

private:
    std::vector<std::pair<QThreadPool *, int>> kept_;
};

// Runs `job` on `pool` and waits for its end. A job still running after
// `limit` is taken for a deadlock: its threads can never be joined, so the
// test program ends at once, saying so, rather than at CTest's timeout.
template <typename F> void endsOnPool(QThreadPool *pool, F job, std::chrono::seconds limit = std::chrono::seconds(120))
{
    struct Done {
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
    };
    auto done = std::make_shared<Done>();
    pool->start([done, job = std::move(job)]() mutable {
        job();
        std::lock_guard lock(done->mutex);
        done->done = true;
        done->ended.notify_all();
    });
    std::unique_lock lock(done->mutex);
    if (!done->ended.wait_for(lock, limit, [&] { return done->done; })) {
        ADD_FAILURE() << "a job on the pool " << qPrintable(pool->objectName()) << " did not end";
        std::fprintf(stderr, "a job on a thread pool did not end within %lld s: deadlocked\n",
            static_cast<long long>(limit.count()));
        std::fflush(stderr);
        std::_Exit(1);
    }
}

} // namespace pellum::test
