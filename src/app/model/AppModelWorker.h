#pragma once

// Running blocking work (key derivation, biometric reads) on a worker pool
// and awaiting it from the GUI thread.

#include "platform/BackgroundJob.h"
#include "platform/ThreadPools.h"

#include <type_traits>
#include <utility>

namespace pellum::detail {

// The value of `work()` computed off the GUI thread; its exception is
// rethrown here. `work` must own everything it touches. Long derivations
// pass the derivation pool, prompts the prompt pool; other jobs run on the
// job pool.
template <typename Work>
QCoro::Task<std::invoke_result_t<Work>> offThread(Work work, QThreadPool *pool = platform::jobPool())
{
    return platform::runJob(pool, std::move(work));
}

} // namespace pellum::detail
