/*
 * Turns callback-style background writes into awaitable tasks. Each public function creates a
 * promise, passes a callback that fulfils it to the store or vault, then waits for its future and
 * rethrows an error carried in it. The write is requested before the first suspension, not when
 * the task is awaited.
 */
#include "vault/BackgroundSave.h"

#include "vault/LocalStore.h"
#include "vault/Vault.h"

#include <QCoro/QCoroSignal>
#include <QFuture>
#include <QFutureWatcher>
#include <QPromise>

#include <exception>
#include <memory>

namespace pellum {
namespace {

using Answer = std::shared_ptr<QPromise<std::exception_ptr>>;

// Shared because std::function needs a copyable callable and QPromise can only be moved; the
// callback and the waiting coroutine both keep it alive.
Answer newAnswer()
{
    auto answer = std::make_shared<QPromise<std::exception_ptr>>();
    answer->start();
    return answer;
}

// Called on the writer thread.
std::function<void(std::exception_ptr)> answerWith(const Answer &answer)
{
    return [answer](std::exception_ptr error) {
        // A null pointer is stored on success as well, so that future.result() has a value to
        // read. It must be added before finish(), after which results are no longer accepted.
        answer->addResult(error);
        answer->finish();
    };
}

QCoro::Task<void> awaitAnswer(Answer answer)
{
    QFuture<std::exception_ptr> future = answer->future();
    // The watcher posts the end as an event, also when the write is done
    // before it watches: the caller never goes on inside its own call.
    QFutureWatcher<std::exception_ptr> watcher;
    watcher.setFuture(future);
    auto finished = qCoro(&watcher, &QFutureWatcher<std::exception_ptr>::finished);
    // Control has not returned to the event loop since setFuture, so the finished event cannot be
    // missed.
    co_await finished;
    const std::exception_ptr error = future.result();
    if (error)
        std::rethrow_exception(error);
}

} // namespace

QCoro::Task<void> saveInBackground(LocalStore &store)
{
    const Answer answer = newAnswer();
    store.saveInBackground(answerWith(answer));
    auto written = awaitAnswer(answer);
    co_await written;
}

QCoro::Task<void> purgeInBackground(LocalStore &store, std::vector<QString> ids)
{
    const Answer answer = newAnswer();
    store.purgeInBackground(ids, answerWith(answer));
    auto written = awaitAnswer(answer);
    co_await written;
}

QCoro::Task<void> changeInBackground(Vault &vault, std::function<void()> change)
{
    const Answer answer = newAnswer();
    vault.changeInBackground(change, answerWith(answer));
    auto written = awaitAnswer(answer);
    co_await written;
}

} // namespace pellum
