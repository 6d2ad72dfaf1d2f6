#include "platform/DerivationPool.h"

#include <QGlobalStatic>
#include <QThread>
#include <QThreadPool>

#include <algorithm>

namespace pellum::platform {

namespace {

// Derivations in flight at once: one per core, and never fewer than a
// password check and a PIN check side by side. Destroyed at exit, after
// waiting for the derivations still running (as the global pool does).
struct DerivationThreadPool : QThreadPool {
    DerivationThreadPool()
    {
        setObjectName(QStringLiteral("derivations"));
        setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
    }
};

Q_GLOBAL_STATIC(DerivationThreadPool, sharedDerivationPool)

} // namespace

QThreadPool *derivationPool()
{
    return sharedDerivationPool();
}

} // namespace pellum::platform
