#pragma once

// Keeps the system from idle sleep while something long runs (a voice
// recording): a logind "sleep:idle" inhibitor lock, held as the descriptor
// logind hands out. Without a system bus or logind it does nothing.

#include <QString>

namespace pellum::platform {

class SleepInhibitor {
public:
    virtual ~SleepInhibitor();
    // Takes the lock unless it is already held.
    virtual void acquire(const QString &why) = 0;
    // Lets go of the lock; nothing when none is held.
    virtual void release() = 0;
    virtual bool held() const = 0;
};

class LogindSleepInhibitor final : public SleepInhibitor {
public:
    LogindSleepInhibitor() = default;
    ~LogindSleepInhibitor() override;
    LogindSleepInhibitor(const LogindSleepInhibitor &) = delete;
    LogindSleepInhibitor &operator=(const LogindSleepInhibitor &) = delete;

    void acquire(const QString &why) override;
    void release() override;
    bool held() const override { return held_; }

private:
    int fd_ = -1;
    bool held_ = false;
};

} // namespace pellum::platform
