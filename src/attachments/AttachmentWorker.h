#pragma once

// Running one job on the attachment manager's serial worker and resuming
// the awaiting coroutine on its own thread with the job's value or error.

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace pellum::attachmentworker {

template <typename R> struct Result {
    std::optional<R> value;
    std::exception_ptr error;
};

template <> struct Result<void> {
    std::exception_ptr error;
};

// The job is a plain function object (never a coroutine); it runs alone on
// the pool, whose one thread is the worker.
template <typename F> QCoro::Task<std::invoke_result_t<F &>> run(QThreadPool *pool, F job)
{
    using R = std::invoke_result_t<F &>;
    QFuture<Result<R>> future = QtConcurrent::run(pool, [job = std::move(job)]() mutable {
        Result<R> result;
        try {
            if constexpr (std::is_void_v<R>)
                job();
            else
                result.value.emplace(job());
        } catch (...) {
            result.error = std::current_exception();
        }
        return result;
    });
    Result<R> result = co_await future;
    if (result.error)
        std::rethrow_exception(result.error);
    if constexpr (!std::is_void_v<R>)
        co_return std::move(*result.value);
}

} // namespace pellum::attachmentworker
