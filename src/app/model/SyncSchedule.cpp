/*
 * Arms the timers behind syncing and starts the model's run when they fire. A valid periodic tick
 * arms the next wait before it starts a run, and a ticket number tells it from one cancelled
 * earlier.
 */
#include "app/model/SyncSchedule.h"

#include "platform/ContinuousClock.h"
#include "sync/SyncDebouncer.h"

#include <QCoro/QCoroTask>

#include <utility>

namespace pellum {

SyncSchedule::SyncSchedule(platform::ContinuousClock &clock, Run run)
    : clock_(clock)
    , run_(std::move(run))
{ }

SyncSchedule::~SyncSchedule() = default;

SyncDebouncer &SyncSchedule::debouncer()
{
    if (!debouncer_)
        debouncer_ = std::make_unique<SyncDebouncer>(kDebounceDelay, run_, clock_);
    return *debouncer_;
}

void SyncSchedule::cancelDebounced()
{
    if (debouncer_)
        debouncer_->cancel();
}

void SyncSchedule::startPeriodic()
{
    cancelPeriodic();
    waitForTick(periodicTicket_);
}

void SyncSchedule::cancelPeriodic()
{
    // A tick still on its way carries the old number: after 0 becomes 1, periodicTick(0) returns
    // at once.
    ++periodicTicket_;
    periodicWait_.reset();
}

bool SyncSchedule::takeAgain()
{
    return std::exchange(again_, false);
}

void SyncSchedule::stop()
{
    periodicWait_.reset();
    debouncer_.reset();
}

void SyncSchedule::waitForTick(quint64 ticket)
{
    std::weak_ptr<char> alive = alive_;
    periodicWait_ = clock_.wait(kPeriodicInterval, [this, alive, ticket] {
        if (!alive.expired())
            periodicTick(ticket);
    });
}

void SyncSchedule::periodicTick(quint64 ticket)
{
    if (ticket != periodicTicket_ || !periodicWait_)
        return;
    // The next tick is measured from now; the run itself is not waited for.
    std::unique_ptr<platform::ContinuousWait> finished = std::move(periodicWait_);
    // The finished wait lives in the local until return, since its own callback is the caller.
    // Arming comes before the run, so a run that calls cancelPeriodic() cancels this new wait.
    waitForTick(ticket);
    auto run = run_();
    Q_UNUSED(run);
}

} // namespace pellum
