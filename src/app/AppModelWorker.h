#pragma once

// Running blocking work (key derivation, biometric reads) on a worker pool
// and awaiting it from the GUI thread.

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace pellum::detail {

template <typename T> struct WorkerOutcome {
    std::optional<T> value;
    std::exception_ptr error;
};

// The value of `work()` computed off the GUI thread; its exception is
// rethrown here. `work` must own everything it touches. Long derivations
// pass the derivation pool; short jobs run on the global pool.
template <typename Work>
QCoro::Task<std::invoke_result_t<Work>> offThread(Work work, QThreadPool *pool = QThreadPool::globalInstance())
{
    using T = std::invoke_result_t<Work>;
    QFuture<WorkerOutcome<T>> future = QtConcurrent::run(pool, [work = std::move(work)]() mutable {
        WorkerOutcome<T> outcome;
        try {
            outcome.value.emplace(work());
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    });
    WorkerOutcome<T> outcome = co_await future;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return std::move(*outcome.value);
}

} // namespace pellum::detail
