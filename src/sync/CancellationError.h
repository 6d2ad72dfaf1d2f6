#pragma once

#include <atomic>
#include <exception>
#include <memory>

namespace pellum {

// The end of an operation that was cancelled (or whose owner was retired or
// replaced). It carries no message: a cancelled operation shows nothing.
class CancellationError : public std::exception {
public:
    const char *what() const noexcept override { return "cancelled"; }
};

// A stop asked for by the one who started a job, shared with the threads
// that do its work: they read it between their steps. Empty: never stopped.
using StopFlag = std::shared_ptr<std::atomic<bool>>;

inline bool isStopped(const StopFlag &stop)
{
    return stop && stop->load();
}

// CancellationError once the flag is set.
inline void throwIfStopped(const StopFlag &stop)
{
    if (isStopped(stop))
        throw CancellationError();
}

} // namespace pellum
