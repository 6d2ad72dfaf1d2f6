#pragma once

#include <chrono>
#include <compare>
#include <functional>
#include <memory>
#include <vector>

namespace pellum::platform {

// An instant of a clock that keeps counting while the computer sleeps.
struct ContinuousInstant {
    std::chrono::nanoseconds sinceStart { 0 };

    auto operator<=>(const ContinuousInstant &) const = default;
    ContinuousInstant operator+(std::chrono::nanoseconds d) const { return { sinceStart + d }; }
    friend std::chrono::nanoseconds operator-(ContinuousInstant a, ContinuousInstant b)
    {
        return a.sinceStart - b.sinceStart;
    }
};

// A pending wait. Destroying it cancels the wait: its action never runs
// afterwards, even when the time was already up and the call was on its way.
class ContinuousWait {
public:
    virtual ~ContinuousWait() = default;
};

// The clock of timeouts that must count time spent asleep (auto-lock, the
// sync debouncer). Used on the main thread.
class ContinuousClock {
public:
    virtual ~ContinuousClock() = default;

    virtual ContinuousInstant now() const = 0;
    // Runs `done` once, from the main thread's event loop (never inside this
    // call), when `duration` has passed on this clock; a duration of zero or
    // less is up at once.
    virtual std::unique_ptr<ContinuousWait> wait(std::chrono::nanoseconds duration, std::function<void()> done) = 0;
};

// CLOCK_BOOTTIME. Its waits are timerfds on that clock watched by the event
// loop, so a wait that ran out while the computer slept ends right after it
// wakes (a QTimer counts on CLOCK_MONOTONIC, which stops in suspend).
class BootTimeClock final : public ContinuousClock {
public:
    ContinuousInstant now() const override;
    std::unique_ptr<ContinuousWait> wait(std::chrono::nanoseconds duration, std::function<void()> done) override;

    static BootTimeClock &shared();
};

} // namespace pellum::platform
