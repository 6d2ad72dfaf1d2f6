#include "mainwindow/LatestSearch.h"

#include "platform/ThreadPools.h"
#include "vault/Vault.h"

#include <QFutureWatcher>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

namespace pellum {

namespace {

// How often a search waiting for the folded texts looks again.
constexpr int kFoldedLookMs = 10;

} // namespace

LatestSearch::LatestSearch(QObject *parent)
    : QObject(parent)
    , retry_(new QTimer(this))
{
    retry_->setSingleShot(true);
    retry_->setInterval(kFoldedLookMs);
    connect(retry_, &QTimer::timeout, this, &LatestSearch::run);
}

LatestSearch::~LatestSearch()
{
    stop();
}

void LatestSearch::start(Vault &vault, Scan scan, std::function<void(Positions)> found)
{
    stop();
    vault_ = &vault;
    scan_ = std::move(scan);
    found_ = std::move(found);
    run();
}

void LatestSearch::run()
{
    if (!vault_) {
        stop();
        return;
    }
    if (!vault_->foldedNotesReady()) {
        // Taking the folded texts now would wait for them here.
        waiting_ = true;
        retry_->start();
        return;
    }
    waiting_ = false;
    stop_ = std::make_shared<std::atomic<bool>>(false);
    watcher_ = new QFutureWatcher<Result>(this);
    connect(watcher_, &QFutureWatcherBase::finished, this, &LatestSearch::finished);
    watcher_->setFuture(QtConcurrent::run(platform::jobPool(),
        [items = vault_->foldedNotesSnapshot(), scan = scan_, stop = stop_] { return scan(*items, *stop); }));
}

void LatestSearch::stop()
{
    waiting_ = false;
    retry_->stop();
    if (stop_)
        stop_->store(true);
    stop_.reset();
    if (watcher_) {
        // The job stops at its next look at the flag; its result is let go.
        watcher_->disconnect(this);
        watcher_->deleteLater();
        watcher_ = nullptr;
    }
}

void LatestSearch::finished()
{
    QFutureWatcher<Result> *done = watcher_;
    if (!done || sender() != done)
        return;
    watcher_ = nullptr;
    stop_.reset();
    done->deleteLater();
    Result result = done->future().result();
    if (!result)
        return;
    // The caller may start the next search from here.
    const std::function<void(Positions)> found = found_;
    if (found)
        found(std::move(*result));
}

} // namespace pellum
