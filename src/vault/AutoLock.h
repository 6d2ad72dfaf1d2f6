#pragma once

#include "platform/ContinuousClock.h"
#include "platform/UserDefaults.h"
#include "vault/Date.h"

#include <QString>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace pellum {

// How long the vault may stay in the background before it locks; the value
// is the number of seconds, 0 for "only when the application quits".
enum class AutoLockSetting : int {
    fiveMinutes = 300,
    tenMinutes = 600,
    thirtyMinutes = 1800,
    oneHour = 3600,
    onQuit = 0,
};

// The user-defaults key of the setting: its raw value as an integer.
inline constexpr char kAutoLockAfterKey[] = "autoLockAfter";

// Every setting, in the order the settings window lists them.
const std::array<AutoLockSetting, 5> &allAutoLockSettings();

inline int rawValue(AutoLockSetting setting)
{
    return static_cast<int>(setting);
}
// Exactly 0, 300, 600, 1800 and 3600; none for any other number.
std::optional<AutoLockSetting> autoLockSettingFromRawValue(qint64 seconds);

// "5 dakika", "10 dakika", "30 dakika", "1 saat"; none for onQuit.
std::optional<QString> autoLockDurationText(AutoLockSetting setting);
// The sentence the settings window shows under the choice.
QString autoLockSummary(AutoLockSetting setting);
// The countdown of the setting; none for onQuit.
std::optional<std::chrono::seconds> autoLockDelay(AutoLockSetting setting);

// The stored setting: 0 is onQuit, 600, 1800 and 3600 their cases, every
// other stored integer fiveMinutes; no value, or one that is not an
// integer, is fiveMinutes too.
AutoLockSetting loadAutoLockSetting(const platform::UserDefaults &defaults);
void saveAutoLockSetting(platform::UserDefaults &defaults, AutoLockSetting setting);

// The countdown that runs while the application is in the background and
// locks the vault when it ends. It counts on the continuous clock, so time
// spent asleep counts. Main thread only.
class AutoLockTimer {
public:
    AutoLockTimer(std::optional<std::chrono::nanoseconds> delay, std::function<void()> fire,
        platform::ContinuousClock &clock = platform::BootTimeClock::shared());
    ~AutoLockTimer();
    AutoLockTimer(const AutoLockTimer &) = delete;
    AutoLockTimer &operator=(const AutoLockTimer &) = delete;

    // Starts the countdown unless one runs or there is no delay.
    void start();
    // Keeps the new delay; a running countdown starts again with it, from now.
    void reschedule(std::optional<std::chrono::nanoseconds> delay);
    // Cancels a running countdown; a cancelled countdown never fires.
    void stop();

    bool isCounting() const { return task_ != nullptr; }

private:
    friend struct VaultTestAccess;

    void expired();

    std::optional<std::chrono::nanoseconds> delay_;
    std::function<void()> fire_;
    platform::ContinuousClock &clock_;
    std::unique_ptr<platform::ContinuousWait> task_;
};

// When the application went to the background, on the wall clock and on
// the continuous clock, so that the time away can be judged on return even
// when the countdown did not fire.
struct ActivityTracker {
    bool isInBackground = false;
    std::optional<Date> backgroundedAt;
    std::optional<platform::ContinuousInstant> backgroundedOnClock;

    // Records the move to the background; a second one before the return
    // keeps the first moment.
    void markBackground(Date now, platform::ContinuousInstant nowOnClock);
    // Whether the time away reached the interval (none: never). The time away
    // is the larger of the wall-clock and the continuous time; a wall clock
    // set back while away locks at once. Always resets the tracker.
    bool shouldLockOnReturn(
        Date now, platform::ContinuousInstant nowOnClock, std::optional<std::chrono::seconds> interval);

private:
    void reset();
};

} // namespace pellum
