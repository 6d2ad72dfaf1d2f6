#pragma once

// When the model syncs: shortly after a local change (the debouncer), every
// 20 seconds while a syncing vault is open in the foreground, and once more
// when a run is asked for during a run. What a run does is the model's.

#include <QtGlobal>

#include <chrono>
#include <functional>
#include <memory>

namespace QCoro {
template <typename T> class Task;
} // namespace QCoro

namespace pellum {

class SyncDebouncer;
namespace platform {
class ContinuousClock;
class ContinuousWait;
} // namespace platform

class SyncSchedule {
public:
    static constexpr std::chrono::milliseconds kDebounceDelay { 1500 };
    static constexpr std::chrono::seconds kPeriodicInterval { 20 };

    // `run` starts one run (the model's, which does nothing once the model
    // is gone).
    using Run = std::function<QCoro::Task<void>()>;
    SyncSchedule(platform::ContinuousClock &clock, Run run);
    ~SyncSchedule();
    SyncSchedule(const SyncSchedule &) = delete;
    SyncSchedule &operator=(const SyncSchedule &) = delete;

    // Made on first use.
    SyncDebouncer &debouncer();
    // Cancels a waiting debounced run, if a debouncer exists.
    void cancelDebounced();

    // Starts the periodic runs anew: the first one an interval from now.
    void startPeriodic();
    void cancelPeriodic();
    bool periodicRunning() const { return periodicWait_ != nullptr; }

    // A run asked for while one runs: remembered once, taken by that run.
    void askAgain() { again_ = true; }
    bool takeAgain();

    // Lets go of the periodic wait, then of the debouncer.
    void stop();

private:
    void waitForTick(quint64 ticket);
    void periodicTick(quint64 ticket);

    platform::ContinuousClock &clock_;
    Run run_;
    std::unique_ptr<SyncDebouncer> debouncer_;
    std::unique_ptr<platform::ContinuousWait> periodicWait_;
    // Counts every cancellation: a tick of an earlier wait does nothing.
    quint64 periodicTicket_ = 0;
    bool again_ = false;
    // The waits' callbacks hold this weakly.
    std::shared_ptr<char> alive_ = std::make_shared<char>();
};

} // namespace pellum
