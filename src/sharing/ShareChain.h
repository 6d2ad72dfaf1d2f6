#pragma once

// The share manager's operation chain: operations run one after another by
// one runner, each after every one submitted earlier, whatever their
// outcome. Each operation's outcome, a failure included, goes to its
// caller's future alone.

#include "sharing/ShareManagerPrivate.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QPointer>
#include <QPromise>

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>

namespace pellum::sharing {

// A thunk never fails (it hands its outcome to its caller's promise).
struct ShareManager::Chain : std::enable_shared_from_this<ShareManager::Chain> {
    using Thunk = std::function<QCoro::Task<void>()>;

    // Queues the thunk and starts the runner when none runs; the runner
    // keeps the chain alive until the queue is empty.
    void push(Thunk thunk);
    // An operation runs or waits.
    bool busy() const { return running_ || !queue_.empty(); }

    // Queues the operation on the chain: its outcome reaches the future.
    // Once the manager is gone, an operation that was waiting is cancelled.
    template <typename T> QFuture<T> enqueue(ShareManager *manager, std::function<QCoro::Task<T>()> operation);

private:
    static QCoro::Task<void> drain(std::shared_ptr<Chain> chain);
    // One queued operation: every outcome goes to the caller's promise, and
    // it never throws. A coroutine of its own (not a capturing lambda), so
    // its arguments live in its frame.
    template <typename T>
    static QCoro::Task<void> runQueued(
        QPointer<ShareManager> self, std::function<QCoro::Task<T>()> operation, std::shared_ptr<QPromise<T>> promise);

    std::deque<Thunk> queue_;
    bool running_ = false;
};

template <typename T>
QCoro::Task<void> ShareManager::Chain::runQueued(
    QPointer<ShareManager> self, std::function<QCoro::Task<T>()> operation, std::shared_ptr<QPromise<T>> promise)
{
    try {
        if (!self)
            cancelled();
        if constexpr (std::is_void_v<T>) {
            QCoro::Task<void> task = operation();
            co_await task;
        } else {
            QCoro::Task<T> task = operation();
            T value = co_await task;
            promise->addResult(std::move(value));
        }
    } catch (...) {
        // Nothing is lost: the failure goes to the caller through the
        // future, and the sharing view that started the operation shows its
        // text. A failed operation never stops the ones queued after it.
        promise->setException(std::current_exception());
    }
    promise->finish();
}

template <typename T>
QFuture<T> ShareManager::Chain::enqueue(ShareManager *manager, std::function<QCoro::Task<T>()> operation)
{
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    QFuture<T> future = promise->future();
    QPointer<ShareManager> self(manager);
    push([self, operation = std::move(operation), promise]() { return runQueued<T>(self, operation, promise); });
    return future;
}

} // namespace pellum::sharing
