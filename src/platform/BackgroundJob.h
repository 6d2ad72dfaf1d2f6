#pragma once

// Running one plain job on a thread pool and resuming the awaiting
// coroutine with the job's value or its error. QtConcurrent alone would
// turn any error that is not a QException into QUnhandledException.

#include "platform/Settled.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace pellum::platform {

// The job is a plain function object (never a coroutine).
template <typename F> QCoro::Task<std::invoke_result_t<F &>> runJob(QThreadPool *pool, F job)
{
    using R = std::invoke_result_t<F &>;
    QFuture<Settled<R>> future = QtConcurrent::run(pool, [job = std::move(job)]() mutable {
        Settled<R> result;
        try {
            if constexpr (std::is_void_v<R>)
                job();
            else
                result.value.emplace(job());
        } catch (...) {
            // Handed on: thrown again or turned into its message below.
            result.error = std::current_exception();
        }
        return result;
    });
    // Resumed from the event loop even when the job is done before it is
    // awaited: a caller never sees its job end, and its coroutine go on,
    // inside the call that started it. (The watcher posts the end of a
    // finished future as an event; awaiting the future itself would go on
    // at once.)
    QFutureWatcher<Settled<R>> watcher;
    watcher.setFuture(future);
    auto finished = qCoro(&watcher, &QFutureWatcher<Settled<R>>::finished);
    co_await finished;
    // Taken, not copied: a job's value may be large.
    Settled<R> result = future.takeResult();
    if (result.error)
        std::rethrow_exception(result.error);
    if constexpr (!std::is_void_v<R>)
        co_return std::move(*result.value);
}

} // namespace pellum::platform
