#pragma once

// A continuous clock that moves only when told. Waits whose time has come
// are delivered through the event loop, like the real clock's: a wait
// destroyed before its call runs is never run, and a wait whose action
// destroys it is kept alive until the action returns. The clock must
// outlive its waits.

#include "platform/ContinuousClock.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace pellum::test {

class ManualContinuousClock final : public platform::ContinuousClock {
public:
    explicit ManualContinuousClock(platform::ContinuousInstant start = { std::chrono::hours(1) })
        : now_(start)
    { }

    platform::ContinuousInstant now() const override { return now_; }
    std::unique_ptr<platform::ContinuousWait> wait(
        std::chrono::nanoseconds duration, std::function<void()> done) override
    {
        auto wait
            = std::make_unique<Wait>(*this, now_ + std::max(duration, std::chrono::nanoseconds(0)), std::move(done));
        waits_.push_back(wait.get());
        postDue();
        return wait;
    }

    // Moves the clock on (a sleep of the computer is just a larger step)
    // and posts the waits that are due.
    void advance(std::chrono::nanoseconds by)
    {
        now_ = now_ + by;
        postDue();
    }

    // Number of waits not yet due and not cancelled.
    std::size_t pendingWaits() const
    {
        return static_cast<std::size_t>(
            std::count_if(waits_.begin(), waits_.end(), [](const Wait *w) { return !w->posted; }));
    }

private:
    struct State {
        std::function<void()> done;
        bool delivered = false;
    };

    class Wait final : public platform::ContinuousWait {
    public:
        Wait(ManualContinuousClock &owner, platform::ContinuousInstant due, std::function<void()> done)
            : clock(owner)
            , deadline(due)
            , state(std::make_shared<State>())
        {
            state->done = std::move(done);
        }
        ~Wait() override { std::erase(clock.waits_, this); }
        Wait(const Wait &) = delete;
        Wait &operator=(const Wait &) = delete;

        ManualContinuousClock &clock;
        platform::ContinuousInstant deadline;
        std::shared_ptr<State> state;
        bool posted = false;
    };

    void postDue()
    {
        for (Wait *wait : waits_) {
            if (wait->posted || wait->deadline > now_)
                continue;
            wait->posted = true;
            std::weak_ptr<State> weak = wait->state;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [weak] {
                    const std::shared_ptr<State> alive = weak.lock();
                    if (!alive || alive->delivered)
                        return;
                    alive->delivered = true;
                    const std::function<void()> done = std::move(alive->done);
                    done();
                },
                Qt::QueuedConnection);
        }
    }

    platform::ContinuousInstant now_;
    std::vector<Wait *> waits_;
};

} // namespace pellum::test
