#pragma once

// Work split into parts that run side by side, for a caller that waits for
// all of them.

#include <cstddef>
#include <functional>

class QThreadPool;

namespace pellum::platform {

// Runs part(0) … part(count - 1), each once, and returns when all have
// run. The calling thread takes parts itself; the threads of `helpers` that
// are free at the call take the others. It never waits for a thread to
// become free, nor for a part that has not started: whatever thread calls
// it (one of `helpers` too, or a job on a pool with one thread) it ends.
// When a part throws, the parts after it may be skipped, and the exception
// that one pass in order would have ended with (the first part's in order
// that threw) is thrown here, after every part that started has ended.
void forEachPart(std::size_t count, const std::function<void(std::size_t)> &part, QThreadPool *helpers);

// The same with the part pool's helpers.
void forEachPart(std::size_t count, const std::function<void(std::size_t)> &part);

} // namespace pellum::platform
