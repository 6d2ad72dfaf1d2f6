#include "sharing/ShareChain.h"

namespace pellum::sharing {

void ShareManager::Chain::push(Thunk thunk)
{
    queue_.push_back(std::move(thunk));
    if (!running_) {
        QCoro::Task<void> runner = drain(shared_from_this());
        Q_UNUSED(runner); // runs on by itself
    }
}

QCoro::Task<void> ShareManager::Chain::drain(std::shared_ptr<Chain> chain)
{
    chain->running_ = true;
    while (!chain->queue_.empty()) {
        Thunk thunk = std::move(chain->queue_.front());
        chain->queue_.pop_front();
        // A thunk hands every outcome of its operation to the caller's
        // promise and never throws.
        QCoro::Task<void> task = thunk();
        co_await task;
    }
    chain->running_ = false;
}

} // namespace pellum::sharing
