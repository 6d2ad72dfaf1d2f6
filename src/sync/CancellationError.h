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

// Whether the failure is a CancellationError (no failure is not).
inline bool isCancellation(const std::exception_ptr &failure)
{
    if (!failure)
        return false;
    try {
        std::rethrow_exception(failure);
    } catch (const CancellationError &) {
        return true;
    } catch (...) {
        // Only a question of kind: the caller still holds the failure and
        // hands it on or shows its text.
        return false;
    }
}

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
