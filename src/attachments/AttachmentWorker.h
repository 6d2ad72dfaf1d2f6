#pragma once

// Running one job on the attachment manager's serial worker (a pool with
// one thread) and resuming the awaiting coroutine with its value or error.

#include "platform/BackgroundJob.h"

namespace pellum::attachmentworker {

template <typename F> QCoro::Task<std::invoke_result_t<F &>> run(QThreadPool *pool, F job)
{
    return platform::runJob(pool, std::move(job));
}

} // namespace pellum::attachmentworker
