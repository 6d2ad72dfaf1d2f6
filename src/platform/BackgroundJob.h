#pragma once

// Running one plain job on a thread pool and resuming the awaiting
// coroutine with the job's value or its error. QtConcurrent alone would
// turn any error that is not a QException into QUnhandledException.

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace pellum::platform {

template <typename R> struct JobResult {
    std::optional<R> value;
    std::exception_ptr error;
};

template <> struct JobResult<void> {
    std::exception_ptr error;
};

// The job is a plain function object (never a coroutine).
template <typename F> QCoro::Task<std::invoke_result_t<F &>> runJob(QThreadPool *pool, F job)
{
    using R = std::invoke_result_t<F &>;
    QFuture<JobResult<R>> future = QtConcurrent::run(pool, [job = std::move(job)]() mutable {
        JobResult<R> result;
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
    JobResult<R> result = co_await future;
    if (result.error)
        std::rethrow_exception(result.error);
    if constexpr (!std::is_void_v<R>)
        co_return std::move(*result.value);
}

} // namespace pellum::platform
