#pragma once

// When the vault locks because the application was away: the auto-lock
// countdown (running while the application is in the background or a
// sticky note has the focus) and the record of the stay in the background
// that the return judges.

#include "vault/AutoLock.h"

#include <functional>
#include <memory>

namespace pellum {

class AwayLock {
public:
    // `lock` runs when the countdown ends.
    AwayLock(platform::ContinuousClock &clock, std::function<void()> lock);
    ~AwayLock();
    AwayLock(const AwayLock &) = delete;
    AwayLock &operator=(const AwayLock &) = delete;

    // The countdown, made on first use with the setting's delay.
    AutoLockTimer &timer(AutoLockSetting setting);
    bool counting() const { return timer_ && timer_->isCounting(); }
    // Stops a countdown that exists.
    void stop();
    // A countdown that exists takes the setting's delay.
    void reschedule(AutoLockSetting setting);
    // Lets go of the countdown.
    void release() { timer_.reset(); }

    ActivityTracker activity;

private:
    platform::ContinuousClock &clock_;
    std::function<void()> lock_;
    std::unique_ptr<AutoLockTimer> timer_;
};

} // namespace pellum
