#include "platform/ParallelParts.h"

#include "platform/ThreadPools.h"

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>

namespace pellum::platform {

namespace {

// What the caller and its helpers share. A helper holds it to its end,
// which may come after the caller has returned: it then finds no part left
// and never touches `part`, which lives in the caller's frame.
struct Parts {
    Parts(std::size_t parts, const std::function<void(std::size_t)> &run)
        : count(parts)
        , part(&run)
    { }

    const std::size_t count;
    const std::function<void(std::size_t)> *const part;
    std::atomic<std::size_t> next { 0 };
    // The first part in order known to have failed; parts after it are
    // skipped.
    std::atomic<std::size_t> failedAt { std::numeric_limits<std::size_t>::max() };

    std::mutex mutex;
    std::condition_variable allEnded;
    std::size_t ended = 0; // under mutex
    std::exception_ptr error; // under mutex, that of the part at failedAt

    // Runs parts until none is left to take.
    void take()
    {
        for (;;) {
            const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= count)
                return;
            std::exception_ptr thrown;
            if (i < failedAt.load(std::memory_order_relaxed)) {
                try {
                    (*part)(i);
                } catch (...) {
                    // Thrown again by the caller, the first in order.
                    thrown = std::current_exception();
                }
            }
            std::lock_guard lock(mutex);
            if (thrown && i < failedAt.load(std::memory_order_relaxed)) {
                error = thrown;
                failedAt.store(i, std::memory_order_relaxed);
            }
            if (++ended == count)
                allEnded.notify_all();
        }
    }
};

} // namespace

void forEachPart(std::size_t count, const std::function<void(std::size_t)> &part, QThreadPool *helpers)
{
    if (count == 0)
        return;
    if (count == 1) {
        part(0);
        return;
    }
    auto parts = std::make_shared<Parts>(count, part);
    // Only threads free now: a helper that would wait in the queue could
    // wait behind the very job that calls this.
    const std::size_t wanted = std::min(count - 1, std::size_t(std::max(0, helpers->maxThreadCount())));
    for (std::size_t i = 0; i < wanted; ++i)
        if (!helpers->tryStart([parts] { parts->take(); }))
            break;
    parts->take();
    // Every part is taken: the ones not ended yet run on helpers that hold
    // them, and end.
    std::unique_lock lock(parts->mutex);
    parts->allEnded.wait(lock, [&] { return parts->ended == parts->count; });
    if (parts->error)
        std::rethrow_exception(parts->error);
}

void forEachPart(std::size_t count, const std::function<void(std::size_t)> &part)
{
    forEachPart(count, part, partPool());
}

} // namespace pellum::platform
