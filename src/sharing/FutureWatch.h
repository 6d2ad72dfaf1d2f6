#pragma once

// Runs a function on the main thread when a future has finished, as long as
// the context object exists. The future's work is never cancelled with the
// context: only the reply is dropped.

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPromise>

#include <exception>
#include <memory>
#include <utility>

namespace pellum::sharing {

template <typename T, typename F> void whenDone(QObject *context, QFuture<T> future, F handler)
{
    auto *watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, handler]() {
        // The handler may end the context (and with it the watcher): it
        // runs from a copy, after the watcher has been handed to the loop.
        const QFuture<T> done = watcher->future();
        watcher->deleteLater();
        F run = handler;
        run(done);
    });
    watcher->setFuture(std::move(future));
}

// The failure a finished future holds, or none.
template <typename T> std::exception_ptr failureOf(const QFuture<T> &future)
{
    try {
        QFuture<T> copy = future;
        copy.waitForFinished();
        if constexpr (!std::is_void_v<T>)
            (void)copy.result();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

namespace detail {
// Hands every outcome of the task to the promise; never throws.
template <typename T> QCoro::Task<void> settleInto(QCoro::Task<T> task, std::shared_ptr<QPromise<T>> promise)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
        } else {
            T value = co_await task;
            promise->addResult(std::move(value));
        }
    } catch (...) {
        // Handed on: the caller words it.
        promise->setException(std::current_exception());
    }
    promise->finish();
}
} // namespace detail

// The task's outcome as a future; the task runs to its end on its own.
template <typename T> QFuture<T> futureOf(QCoro::Task<T> task)
{
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    QFuture<T> future = promise->future();
    QCoro::Task<void> running = detail::settleInto<T>(std::move(task), promise);
    Q_UNUSED(running);
    return future;
}

} // namespace pellum::sharing
