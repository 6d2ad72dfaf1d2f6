/*
 * Checks when the vault locks itself: the stored setting, the countdown that runs in the
 * background, and the check made on return. A setting is loaded from the defaults and turned into
 * a delay, with no delay for onQuit; that delay feeds both AutoLockTimer and ActivityTracker. Time
 * comes from a manual clock or from plain values, so nothing really waits. Advancing the clock
 * does not call the timer's callback by itself: the event loop has to run afterwards, which
 * settle() does.
 */
#include "vault/AutoLock.h"
#include "vault/VaultTestAccess.h"

#include "platform/UserDefaults.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

using namespace pellum;
using platform::ContinuousInstant;
using test::ManualContinuousClock;
using namespace std::chrono_literals;

// A value that is not one of the known settings falls back to five minutes, so damaged defaults
// cannot switch locking off.
TEST(AutoLockSettingTest, LoadsFromTheStoredValue)
{
    struct Case {
        const char *name;
        // None leaves the key unset, which is a different case from storing an unknown value.
        std::optional<QJsonValue> stored;
        AutoLockSetting expected;
    };
    // The string "600" and the flag true must not be converted: the first would otherwise give ten
    // minutes.
    const std::vector<Case> cases = {
        { "nothing", std::nullopt, AutoLockSetting::fiveMinutes },
        { "300", QJsonValue(300), AutoLockSetting::fiveMinutes },
        { "42", QJsonValue(42), AutoLockSetting::fiveMinutes },
        { "-1", QJsonValue(-1), AutoLockSetting::fiveMinutes },
        { "a string", QJsonValue(QStringLiteral("600")), AutoLockSetting::fiveMinutes },
        { "a flag", QJsonValue(true), AutoLockSetting::fiveMinutes },
        { "0", QJsonValue(0), AutoLockSetting::onQuit },
        { "600", QJsonValue(600), AutoLockSetting::tenMinutes },
        { "1800", QJsonValue(1800), AutoLockSetting::thirtyMinutes },
        { "3600", QJsonValue(3600), AutoLockSetting::oneHour },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh for each row, so that the "nothing" row really finds no key and no value leaks
        // into the next.
        platform::InMemoryUserDefaults defaults;
        if (c.stored)
            defaults.setValue(QString::fromLatin1(kAutoLockAfterKey), *c.stored);
        EXPECT_EQ(loadAutoLockSetting(defaults), c.expected);
    }

    platform::InMemoryUserDefaults defaults;
    // Every setting must survive saving and loading, so a setting added to the list is covered
    // here without a new row.
    for (const AutoLockSetting setting : allAutoLockSettings()) {
        saveAutoLockSetting(defaults, setting);
        EXPECT_EQ(defaults.integer(QString::fromLatin1(kAutoLockAfterKey)), rawValue(setting));
        EXPECT_EQ(loadAutoLockSetting(defaults), setting);
        EXPECT_EQ(autoLockSettingFromRawValue(rawValue(setting)), setting);
    }
    // The plain conversion reports an unknown number as none; the fallback to five minutes belongs
    // to loading.
    EXPECT_EQ(autoLockSettingFromRawValue(42), std::nullopt);
}

// The table follows the order of allAutoLockSettings(), and a new setting needs a row here.
TEST(AutoLockSettingTest, TextsAndDelays)
{
    struct Case {
        AutoLockSetting setting;
        QString summary;
        std::optional<std::chrono::seconds> delay;
    };
    const std::vector<Case> cases = {
        { AutoLockSetting::fiveMinutes, QStringLiteral("Kasa 5 dakika arka planda kalınca kilitlenir."), 300s },
        { AutoLockSetting::tenMinutes, QStringLiteral("Kasa 10 dakika arka planda kalınca kilitlenir."), 600s },
        { AutoLockSetting::thirtyMinutes, QStringLiteral("Kasa 30 dakika arka planda kalınca kilitlenir."), 1800s },
        { AutoLockSetting::oneHour, QStringLiteral("Kasa 1 saat arka planda kalınca kilitlenir."), 3600s },
        { AutoLockSetting::onQuit,
            QStringLiteral("Kasa yalnızca uygulama kapanınca ya da \"Şimdi kilitle\"ye basınca kilitlenir."),
            std::nullopt },
    };
    // Must stop the test on a mismatch, since the loop indexes both lists with the same i.
    ASSERT_EQ(allAutoLockSettings().size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(allAutoLockSettings()[i], cases[i].setting); // the listed order
        EXPECT_EQ(autoLockSummary(cases[i].setting), cases[i].summary);
        EXPECT_EQ(autoLockDelay(cases[i].setting), cases[i].delay);
    }
    EXPECT_FALSE(autoLockDurationText(AutoLockSetting::onQuit).has_value());
}

// The clock and the counter belong to the fixture, so they outlive the timers the tests create as
// locals and hand them to.
class AutoLockTimerTest : public ::testing::Test {
protected:
    // Delivers expiries that are waiting in the event loop. Without it a check that fired is still
    // 0 would prove nothing.
    void settle() { QCoreApplication::processEvents(); }

    ManualContinuousClock clock;
    int fired = 0;
};

// Without a delay start() does nothing, so even a day on the clock brings no expiry.
TEST_F(AutoLockTimerTest, OnQuitNeverStarts)
{
    AutoLockTimer timer(
        autoLockDelay(AutoLockSetting::onQuit), [this] { ++fired; }, clock);
    timer.start();
    EXPECT_FALSE(timer.isCounting());
    clock.advance(24h);
    settle();
    EXPECT_EQ(fired, 0);
}

TEST_F(AutoLockTimerTest, FiresOnceAfterTheDelayAndCountsSleep)
{
    AutoLockTimer timer(
        300s, [this] { ++fired; }, clock);
    timer.start();
    timer.start(); // a running countdown is not started twice
    // One wait on the clock shows that the second start() neither added a wait nor replaced the
    // count with two.
    EXPECT_EQ(clock.pendingWaits(), 1u);
    clock.advance(299s);
    settle();
    EXPECT_EQ(fired, 0);
    // The computer sleeps through the rest: the continuous clock counts it.
    clock.advance(2h);
    settle();
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer.isCounting());
    // Idle again: it can start anew.
    timer.start();
    EXPECT_TRUE(timer.isCounting());
}

// After 200 s of a 300 s countdown the delay becomes 600 s, counted from the reschedule and not
// from the start. At 599 s more it has not fired; one second later it has, 800 s after start().
TEST_F(AutoLockTimerTest, RescheduleRestartsTheFullDelay)
{
    AutoLockTimer timer(
        300s, [this] { ++fired; }, clock);
    timer.start();
    clock.advance(200s);
    timer.reschedule(600s);
    clock.advance(599s);
    settle();
    EXPECT_EQ(fired, 0);
    clock.advance(1s);
    settle();
    EXPECT_EQ(fired, 1);

    // While idle a reschedule only keeps the delay.
    timer.reschedule(1800s);
    EXPECT_FALSE(timer.isCounting());
    // Looks at the stored delay directly, because an idle timer shows it nowhere else.
    EXPECT_EQ(VaultTestAccess::delay(timer), std::optional<std::chrono::nanoseconds>(1800s));
    // Rescheduling a running countdown to onQuit stops it.
    timer.start();
    timer.reschedule(std::nullopt);
    EXPECT_FALSE(timer.isCounting());
    clock.advance(2h);
    settle();
    EXPECT_EQ(fired, 1);
}

// Between the clock reaching the delay and the event loop running, an expiry is already pending.
// stop(), reschedule() and the destructor must each make it void, or the vault would lock after
// the countdown was called off.
TEST_F(AutoLockTimerTest, CancelledAtExpiryNeverFires)
{
    AutoLockTimer timer(
        300s, [this] { ++fired; }, clock);
    timer.start();
    clock.advance(300s); // the expiry is on its way
    timer.stop();
    settle();
    EXPECT_EQ(fired, 0);

    // The same for a reschedule at the moment of expiry, and for a timer
    // that is gone.
    timer.start();
    clock.advance(300s);
    timer.reschedule(300s);
    settle();
    EXPECT_EQ(fired, 0);
    {
        // Destroyed with its expiry pending; the callback must not run from the settle() after the
        // block.
        AutoLockTimer gone(
            1s, [this] { ++fired; }, clock);
        gone.start();
        clock.advance(1s);
    }
    settle();
    EXPECT_EQ(fired, 0);
    // The rescheduled countdown is still alive: 1 s passed in the block, and these 300 s carry it
    // past its delay, so it fires exactly once.
    clock.advance(300s);
    settle();
    EXPECT_EQ(fired, 1);
}

class ActivityTrackerTest : public ::testing::Test {
protected:
    Date wall = Date::fromSecondsSince1970(1'700'000'000.25);
    ContinuousInstant boot { 1000s };
    ActivityTracker tracker;
};

// Being away is measured on both clocks, and reaching the interval on either one is enough.
TEST_F(ActivityTrackerTest, IntervalIsReachedByTheLongerClock)
{
    struct Case {
        const char *name;
        double wallAway; // seconds
        std::chrono::nanoseconds bootAway; // on the continuous clock
        std::optional<std::chrono::seconds> interval;
        bool locks;
    };
    // In the sleep row the wall clock shows 3600 s, short of 5400 s, but the continuous clock
    // shows 7200 s, so it locks. A wall clock that reads earlier than when the app left also
    // locks, although neither clock reached the interval. Without an interval nothing locks, not
    // even then.
    const std::vector<Case> cases = {
        { "exactly the interval", 300, 300s, 300s, true },
        { "just short", 299.9, 299s, 300s, false },
        { "wall clock only", 300, 10s, 300s, true },
        // Fractions of the continuous clock are dropped.
        { "continuous just short", 10, 299'999ms, 300s, false },
        // Asleep: the wall clock was also moved back an hour, the continuous
        // clock still counted the two hours.
        { "asleep, wall clock corrected", 3600, 7200s, 5400s, true },
        { "wall clock set back", -3600, 0s, 3600s, true },
        { "set back, onQuit", -3600, 0s, std::nullopt, false },
        { "onQuit however long", 1e7, 1'000'000s, std::nullopt, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ActivityTracker t;
        t.markBackground(wall, boot);
        EXPECT_EQ(t.shouldLockOnReturn(wall.addingSeconds(c.wallAway), boot + c.bootAway, c.interval), c.locks);
        // The return clears the tracker whatever the answer was, so the next absence starts from
        // nothing.
        EXPECT_FALSE(t.isInBackground);
        EXPECT_FALSE(t.backgroundedAt.has_value());
        EXPECT_FALSE(t.backgroundedOnClock.has_value());
    }
}

// The second mark, 200 s later, must not move the start. At 300 s the first mark gives the full
// interval; counted from the second it would be 100 s and would not lock.
TEST_F(ActivityTrackerTest, FirstMomentCountsAndReturnResets)
{
    tracker.markBackground(wall, boot);
    tracker.markBackground(wall.addingSeconds(200), boot + 200s);
    EXPECT_EQ(tracker.backgroundedAt, wall);
    EXPECT_EQ(tracker.backgroundedOnClock, boot);
    EXPECT_TRUE(tracker.shouldLockOnReturn(wall.addingSeconds(300), boot + 300s, 300s));

    // Not in the background: false, nothing changes.
    EXPECT_FALSE(tracker.shouldLockOnReturn(wall.addingSeconds(1e6), boot + 1'000'000s, 300s));
    EXPECT_FALSE(tracker.isInBackground);
}

// The countdown and the return check agree on a simulated sleep counted by
// the injected continuous clock while the wall clock barely moved.
TEST_F(ActivityTrackerTest, SleepCountsThroughTheContinuousClock)
{
    ManualContinuousClock clock;
    int fired = 0;
    AutoLockTimer timer(
        autoLockDelay(AutoLockSetting::tenMinutes), [&] { ++fired; }, clock);
    // The tracker is marked from the same clock the timer runs on, so both measure one absence.
    tracker.markBackground(wall, clock.now());
    timer.start();
    // 660 s pass against a delay of 600 s, while the wall clock below moves only 5 s; the lock can
    // come only from the continuous clock.
    clock.advance(11min);
    QCoreApplication::processEvents();
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(
        tracker.shouldLockOnReturn(wall.addingSeconds(5), clock.now(), autoLockDelay(AutoLockSetting::tenMinutes)));
}
