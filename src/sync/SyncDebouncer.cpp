#include "sync/SyncDebouncer.h"

#include <QMetaObject>

namespace pellum {

SyncDebouncer::SyncDebouncer(
    std::chrono::nanoseconds delay, Action action, platform::ContinuousClock &clock, QObject *parent)
    : QObject(parent)
    , delay_(delay)
    , action_(std::move(action))
    , clock_(clock)
{ }

SyncDebouncer::~SyncDebouncer() = default;

void SyncDebouncer::schedule()
{
    // Dropping a wait cancels it for good, even when its time was up.
    waiting_.reset();
    ranOut_ = false;
    const quint64 ticket = ++ticket_;
    waiting_ = clock_.wait(delay_, [this, ticket] { waitRanOut(ticket); });
}

void SyncDebouncer::cancel()
{
    waiting_.reset();
    ranOut_ = false;
    ++ticket_;
}

void SyncDebouncer::waitRanOut(quint64 ticket)
{
    ranOut_ = true;
    // The action starts from the event loop as a task of its own; the wait
    // that ran out is dropped there too, outside its own callback, unless a
    // new one has taken its place meanwhile.
    QMetaObject::invokeMethod(
        this,
        [this, ticket] {
            if (ticket == ticket_) {
                waiting_.reset();
                ranOut_ = false;
            }
            if (action_) {
                const Action action = action_;
                action(); // not awaited: the task runs on by itself
            }
        },
        Qt::QueuedConnection);
}

} // namespace pellum
