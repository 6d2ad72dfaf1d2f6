#pragma once

// A clock whose pauses end on the next turn of the event loop, unless held:
// retries and waits of the code under test take no time. Each asked
// duration is kept.

#include "platform/ContinuousClock.h"

#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

namespace pellum::test {

class NoPauseClock final : public platform::ContinuousClock {
public:
    std::vector<std::chrono::nanoseconds> asked;
    // Held: no pause ends.
    bool hold = false;

    platform::ContinuousInstant now() const override { return {}; }
    std::unique_ptr<platform::ContinuousWait> wait(
        std::chrono::nanoseconds duration, std::function<void()> done) override
    {
        asked.push_back(duration);
        auto wait = std::make_unique<Wait>();
        if (!hold) {
            std::weak_ptr<bool> alive = wait->alive;
            QTimer::singleShot(0, [alive, done] {
                if (alive.lock())
                    done();
            });
        }
        return wait;
    }

private:
    struct Wait final : platform::ContinuousWait {
        std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    };
};

} // namespace pellum::test
