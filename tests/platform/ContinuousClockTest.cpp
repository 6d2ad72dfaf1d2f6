#include "platform/ContinuousClock.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <ctime>

using namespace pellum::platform;
using pellum::test::ManualContinuousClock;
using namespace std::chrono_literals;

namespace {

// Turns the event loop until the flag is set or a generous limit passes.
bool runUntil(const bool &flag)
{
    QDeadlineTimer limit(5000);
    while (!flag && !limit.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return flag;
}

} // namespace

TEST(BootTimeClockTest, ReadsTheBootClockAndWaitsOnIt)
{
    auto &clock = BootTimeClock::shared();
    timespec boot {};
    ::clock_gettime(CLOCK_BOOTTIME, &boot);
    const auto before = std::chrono::seconds(boot.tv_sec) + std::chrono::nanoseconds(boot.tv_nsec);
    const ContinuousInstant a = clock.now();
    EXPECT_GE(a.sinceStart, before);
    EXPECT_LT(a.sinceStart - before, 1s);

    // A zero duration would disarm a timerfd; it must still end.
    for (const std::chrono::nanoseconds duration : { std::chrono::nanoseconds(0), std::chrono::nanoseconds(1ms) }) {
        bool fired = false;
        auto wait = clock.wait(duration, [&] { fired = true; });
        EXPECT_FALSE(fired); // never inside wait()
        EXPECT_TRUE(runUntil(fired));
        EXPECT_GE(clock.now() - a, duration);
    }

    // The action may destroy its own wait.
    std::unique_ptr<ContinuousWait> self;
    bool fired = false;
    self = clock.wait(0ns, [&] {
        self.reset();
        fired = true;
    });
    EXPECT_TRUE(runUntil(fired));

    // A wait destroyed after its time was up, before the loop ran, never runs.
    int late = 0;
    auto cancelled = clock.wait(0ns, [&] { ++late; });
    const auto until = clock.now() + 5ms;
    while (clock.now() < until) { }
    cancelled.reset();
    bool marker = false;
    auto after = clock.wait(1ms, [&] { marker = true; });
    EXPECT_TRUE(runUntil(marker));
    QCoreApplication::processEvents();
    EXPECT_EQ(late, 0);
}

TEST(ManualContinuousClockTest, DeliversDueWaitsThroughTheLoop)
{
    ManualContinuousClock clock;
    int fired = 0;
    auto wait = clock.wait(10s, [&] { ++fired; });
    clock.advance(9s);
    QCoreApplication::processEvents();
    EXPECT_EQ(fired, 0);
    clock.advance(1s);
    EXPECT_EQ(fired, 0); // posted, not run
    EXPECT_EQ(clock.pendingWaits(), 0u);
    QCoreApplication::processEvents();
    EXPECT_EQ(fired, 1);
    clock.advance(1h);
    QCoreApplication::processEvents();
    EXPECT_EQ(fired, 1);

    auto cancelled = clock.wait(1s, [&] { ++fired; });
    clock.advance(1s);
    cancelled.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(fired, 1);
}
