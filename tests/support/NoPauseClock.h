#pragma once

// A clock whose pauses end on the next turn of the event loop: retries and
// waits of the code under test take no time.

#include "platform/ContinuousClock.h"

#include <QTimer>

#include <functional>
#include <memory>

namespace pellum::test {

class NoPauseClock final : public platform::ContinuousClock {
public:
    platform::ContinuousInstant now() const override { return {}; }
    std::unique_ptr<platform::ContinuousWait> wait(std::chrono::nanoseconds, std::function<void()> done) override
    {
        auto wait = std::make_unique<Wait>();
        std::weak_ptr<bool> alive = wait->alive;
        QTimer::singleShot(0, [alive, done] {
            if (alive.lock())
                done();
        });
        return wait;
    }

private:
    struct Wait final : platform::ContinuousWait {
        std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    };
};

} // namespace pellum::test
