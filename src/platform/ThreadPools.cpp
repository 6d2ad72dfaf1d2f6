#include "platform/ThreadPools.h"

#include <QCoreApplication>
#include <QGlobalStatic>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <mutex>

namespace pellum::platform {

namespace {

void waitForEveryPool();

// Has waitForEveryPool called when the application object goes.
void waitAtTheEnd()
{
    static std::once_flag registered;
    std::call_once(registered, [] { qAddPostRoutine(&waitForEveryPool); });
}

// A pool of `extra` threads more than the cores (fewer when negative), and
// at least `least`.
template <int extra, int least> struct OwnPool : QThreadPool {
    explicit OwnPool(const char *name)
    {
        setObjectName(QString::fromLatin1(name));
        setMaxThreadCount(std::max(least, QThread::idealThreadCount() + extra));
        waitAtTheEnd();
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

// The jobs still running when the application object goes are waited for
// there, as Qt waits for those of its global pool: none of them outlives
// the application, nor runs while the process's static objects go.
void waitForEveryPool()
{
    if (sharedJobPool.exists())
        sharedJobPool()->waitForDone();
    if (sharedPromptPool.exists())
        sharedPromptPool()->waitForDone();
    if (sharedDerivationPool.exists())
        sharedDerivationPool()->waitForDone();
    if (sharedPartPool.exists())
        sharedPartPool()->waitForDone();
}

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
