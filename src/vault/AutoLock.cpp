/*
 * Holds the auto-lock choices with their texts and storage, and two independent ways to notice
 * that the time is up. AutoLockTimer runs a live countdown and calls its action at the end;
 * ActivityTracker compares moments when the application returns. Both take "no delay" as "do not
 * lock", which is what autoLockDelay yields for onQuit.
 */
#include "vault/AutoLock.h"

#include <stdexcept>

namespace pellum {

// autoLockSettingFromRawValue searches this list, so a new setting must be added here, as well as
// to the switches for its text and for loading.
const std::array<AutoLockSetting, 5> &allAutoLockSettings()
{
    static const std::array<AutoLockSetting, 5> all = { AutoLockSetting::fiveMinutes, AutoLockSetting::tenMinutes,
        AutoLockSetting::thirtyMinutes, AutoLockSetting::oneHour, AutoLockSetting::onQuit };
    return all;
}

std::optional<AutoLockSetting> autoLockSettingFromRawValue(qint64 seconds)
{
    for (const AutoLockSetting setting : allAutoLockSettings()) {
        if (rawValue(setting) == seconds)
            return setting;
    }
    return std::nullopt;
}

std::optional<QString> autoLockDurationText(AutoLockSetting setting)
{
    switch (setting) {
    case AutoLockSetting::fiveMinutes:
        return QStringLiteral("5 dakika");
    case AutoLockSetting::tenMinutes:
        return QStringLiteral("10 dakika");
    case AutoLockSetting::thirtyMinutes:
        return QStringLiteral("30 dakika");
    case AutoLockSetting::oneHour:
        return QStringLiteral("1 saat");
    case AutoLockSetting::onQuit:
        return std::nullopt;
    }
    return std::nullopt;
}

QString autoLockSummary(AutoLockSetting setting)
{
    if (const auto duration = autoLockDurationText(setting))
        return QStringLiteral("Kasa ") + *duration + QStringLiteral(" arka planda kalınca kilitlenir.");
    return QStringLiteral("Kasa yalnızca uygulama kapanınca ya da \"Şimdi kilitle\"ye basınca kilitlenir.");
}

std::optional<std::chrono::seconds> autoLockDelay(AutoLockSetting setting)
{
    // onQuit has raw value 0, which must not become a delay of zero seconds: that would lock on
    // every return.
    if (setting == AutoLockSetting::onQuit)
        return std::nullopt;
    return std::chrono::seconds(rawValue(setting));
}

AutoLockSetting loadAutoLockSetting(const platform::UserDefaults &defaults)
{
    const auto stored = defaults.integer(QString::fromLatin1(kAutoLockAfterKey));
    if (!stored)
        return AutoLockSetting::fiveMinutes;
    // Unlike autoLockSettingFromRawValue, this does not reject unknown numbers: a stored 7200
    // loads as fiveMinutes, and so does 300 through the default case.
    switch (*stored) {
    case 0:
        return AutoLockSetting::onQuit;
    case 600:
        return AutoLockSetting::tenMinutes;
    case 1800:
        return AutoLockSetting::thirtyMinutes;
    case 3600:
        return AutoLockSetting::oneHour;
    default:
        return AutoLockSetting::fiveMinutes;
    }
}

void saveAutoLockSetting(platform::UserDefaults &defaults, AutoLockSetting setting)
{
    defaults.setInteger(QString::fromLatin1(kAutoLockAfterKey), rawValue(setting));
}

// ---------------------------------------------------------------------------

AutoLockTimer::AutoLockTimer(
    std::optional<std::chrono::nanoseconds> delay, std::function<void()> fire, platform::ContinuousClock &clock)
    : delay_(delay)
    , fire_(std::move(fire))
    , clock_(clock)
{ }

// Members are destroyed in reverse order of declaration, so task_ goes first and the wait is
// cancelled while fire_ still exists.
AutoLockTimer::~AutoLockTimer() = default;

void AutoLockTimer::start()
{
    if (task_ || !delay_)
        return;
    try {
        // The wait belongs to this timer: destroying the timer or the wait
        // cancels it, so the action never outlives the timer.
        task_ = clock_.wait(*delay_, [this] { expired(); });
    } catch (const std::runtime_error &) {
        // No timer could be armed (no file descriptors left): the return
        // check of the activity tracker still locks.
        task_.reset();
    }
}

void AutoLockTimer::reschedule(std::optional<std::chrono::nanoseconds> delay)
{
    delay_ = delay;
    if (!task_)
        return;
    // start() does nothing while task_ is set, so the old wait has to go first. Changing from 300
    // to 600 seconds after 200 have passed gives a full 600 more; an empty delay just ends the
    // countdown.
    task_.reset();
    start();
}

void AutoLockTimer::stop()
{
    task_.reset();
}

void AutoLockTimer::expired()
{
    // Cleared before the action runs, so that isCounting() is already false inside it and the
    // action can call start() again.
    task_.reset();
    if (fire_)
        fire_();
}

// ---------------------------------------------------------------------------

void ActivityTracker::markBackground(Date now, platform::ContinuousInstant nowOnClock)
{
    if (isInBackground)
        return;
    isInBackground = true;
    backgroundedAt = now;
    backgroundedOnClock = nowOnClock;
}

bool ActivityTracker::shouldLockOnReturn(
    Date now, platform::ContinuousInstant nowOnClock, std::optional<std::chrono::seconds> interval)
{
    // The interval is tested before the clocks, so without one even a wall clock that was set back
    // does not lock.
    if (!isInBackground || !backgroundedAt || !interval) {
        reset();
        return false;
    }
    const double wallAway = now.secondsSince1970 - backgroundedAt->secondsSince1970;
    if (wallAway < 0) {
        reset();
        return true;
    }
    // The cast drops fractions: 299.9 seconds count as 299. Without a continuous reading the 0.0
    // leaves the decision to the wall clock.
    const double continuousAway = backgroundedOnClock
        ? static_cast<double>(
            std::chrono::duration_cast<std::chrono::seconds>(nowOnClock - *backgroundedOnClock).count())
        : 0.0;
    // With an interval of 300, a wall time of 120 and a continuous time of 301 give 301, which
    // locks; exactly 300 locks too. The result is held in a local because reset() clears the
    // starting moments.
    const double away = std::max(wallAway, continuousAway);
    reset();
    return away >= static_cast<double>(interval->count());
}

void ActivityTracker::reset()
{
    isInBackground = false;
    backgroundedAt.reset();
    backgroundedOnClock.reset();
}

} // namespace pellum
