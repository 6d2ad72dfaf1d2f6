#include "vault/VaultWriter.h"

#include <future>

namespace pellum {

VaultWriter::~VaultWriter()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void VaultWriter::queue(Write write, Done done)
{
    Write replaced;
    {
        std::lock_guard lock(mutex_);
        // The older snapshot is dropped outside the lock.
        replaced = std::move(next_);
        next_ = std::move(write);
        if (done)
            nextDone_.push_back(std::move(done));
        if (!thread_.joinable())
            thread_ = std::thread([this] { run(); });
    }
    wake_.notify_one();
}

void VaultWriter::writeAndWait(Write write)
{
    std::promise<void> finished;
    std::future<void> result = finished.get_future();
    queue(std::move(write), [&finished](std::exception_ptr error) {
        if (error)
            finished.set_exception(error);
        else
            finished.set_value();
    });
    result.get();
}

void VaultWriter::waitUntilIdle()
{
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return !next_ && !busy_; });
}

void VaultWriter::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return next_ || stopping_; });
        if (!next_)
            return; // stopping, with nothing left to write
        Write write = std::move(next_);
        next_ = nullptr;
        std::vector<Done> done = std::move(nextDone_);
        nextDone_.clear();
        busy_ = true;
        lock.unlock();
        std::exception_ptr error;
        try {
            write();
        } catch (...) {
            // Not dropped: handed to every caller of this write below,
            // which reports it as its own failed save (the editor's
            // "Kaydedilemedi", an import's failure text) and keeps the
            // change in memory for the next save.
            error = std::current_exception();
        }
        write = nullptr; // the snapshot goes here, off the caller's thread
        for (auto &d : done)
            d(error);
        done.clear();
        lock.lock();
        busy_ = false;
        if (!next_)
            idle_.notify_all();
    }
}

} // namespace pellum
