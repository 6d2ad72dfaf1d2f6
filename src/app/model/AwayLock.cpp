/*
 * Creates the auto-lock countdown on demand and passes stop and delay changes on to it; until
 * timer() has run, both do nothing.
 */
#include "app/model/AwayLock.h"

#include <utility>

namespace pellum {

namespace {

std::optional<std::chrono::nanoseconds> countdownOf(AutoLockSetting setting)
{
    // A setting without a delay stays empty instead of turning into a zero-length countdown.
    if (const auto seconds = autoLockDelay(setting))
        return std::chrono::nanoseconds(*seconds);
    return std::nullopt;
}

} // namespace

AwayLock::AwayLock(platform::ContinuousClock &clock, std::function<void()> lock)
    : clock_(clock)
    , lock_(std::move(lock))
{ }

AwayLock::~AwayLock() = default;

AutoLockTimer &AwayLock::timer(AutoLockSetting setting)
{
    // An existing countdown keeps its delay whatever setting is passed here; only reschedule()
    // changes it, or release() followed by a new call.
    if (!timer_)
        timer_ = std::make_unique<AutoLockTimer>(countdownOf(setting), lock_, clock_);
    return *timer_;
}

void AwayLock::stop()
{
    if (timer_)
        timer_->stop();
}

void AwayLock::reschedule(AutoLockSetting setting)
{
    if (timer_)
        timer_->reschedule(countdownOf(setting));
}

} // namespace pellum
