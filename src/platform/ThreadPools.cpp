#include "platform/ThreadPools.h"

#include <QGlobalStatic>
#include <QThread>
#include <QThreadPool>

#include <algorithm>

namespace pellum::platform {

namespace {

// A pool of `extra` threads more than the cores (fewer when negative), and
// at least `least`. Destroyed at exit, after waiting for the jobs still
// running (as the global pool does).
template <int extra, int least> struct OwnPool : QThreadPool {
    explicit OwnPool(const char *name)
    {
        setObjectName(QString::fromLatin1(name));
        setMaxThreadCount(std::max(least, QThread::idealThreadCount() + extra));
    }
};

using JobThreadPool = OwnPool<0, 1>;
using PromptThreadPool = OwnPool<0, 1>;
using DerivationThreadPool = OwnPool<0, 2>;
using PartThreadPool = OwnPool<-1, 1>;

Q_GLOBAL_STATIC(JobThreadPool, sharedJobPool, "jobs")
Q_GLOBAL_STATIC(PromptThreadPool, sharedPromptPool, "prompts")
Q_GLOBAL_STATIC(DerivationThreadPool, sharedDerivationPool, "derivations")
Q_GLOBAL_STATIC(PartThreadPool, sharedPartPool, "parts")

} // namespace

QThreadPool *jobPool()
{
    return sharedJobPool();
}

QThreadPool *promptPool()
{
    return sharedPromptPool();
}

QThreadPool *derivationPool()
{
    return sharedDerivationPool();
}

QThreadPool *partPool()
{
    return sharedPartPool();
}

} // namespace pellum::platform
