#pragma once

#include "platform/ContinuousClock.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

namespace pellum {

// Turns a burst of local changes into one sync request: every `schedule`
// restarts the wait, and only a wait that runs out starts the action. The
// wait counts on the clock that keeps running while the computer sleeps.
// The action runs as a task of its own, handed off through the event loop,
// so neither a later `schedule` nor `cancel` ever stops an action that has
// started. GUI thread only.
class SyncDebouncer : public QObject {
public:
    // Returns the task of one action. Make it from a member or free
    // function, never from a capturing lambda that is itself a coroutine.
    using Action = std::function<QCoro::Task<void>()>;

    SyncDebouncer(std::chrono::nanoseconds delay, Action action,
        platform::ContinuousClock &clock = platform::BootTimeClock::shared(), QObject *parent = nullptr);
    ~SyncDebouncer() override;

    std::chrono::nanoseconds delay() const { return delay_; }

    // Restarts the wait. Returns at once.
    void schedule();
    // Ends the wait in progress, if any, without starting the action.
    void cancel();

private:
    friend struct SyncTestAccess;

    // A wait is in progress.
    bool isWaiting() const { return waiting_ != nullptr && !ranOut_; }

    void waitRanOut(quint64 ticket);

    std::chrono::nanoseconds delay_;
    Action action_;
    platform::ContinuousClock &clock_;
    std::unique_ptr<platform::ContinuousWait> waiting_;
    quint64 ticket_ = 0; // of the wait in `waiting_`
    bool ranOut_ = false;
};

} // namespace pellum
