#pragma once

// What every backup and restore job shares with the GUI thread: a stop flag
// with a reason, a wipeable copy of the data key and throttled progress.
// Each guards its own state with its own mutex; handlers and reports run
// outside it.

#include "backup/BackupResults.h"
#include "platform/SecretBytes.h"

#include <QByteArray>

#include <chrono>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace pellum {

class BackupStop {
public:
    enum class Reason { cancelled, locked };

    BackupStop() = default;
    BackupStop(const BackupStop &) = delete;
    BackupStop &operator=(const BackupStop &) = delete;

    // The first reason wins; the handlers run once, in order, outside the lock.
    void request(Reason reason);
    // Throws BackupException(locked | cancelled) once stopped.
    void check() const;
    // The failure of a stopped job becomes the stop's own error; without a
    // reason a CancellationError becomes BackupException(cancelled) and any
    // other failure stays.
    std::exception_ptr mapError(std::exception_ptr error) const;

private:
    friend struct BackupTestAccess;

    std::optional<Reason> reason() const;
    // Runs the action when the flag trips, or at once when it already has.
    void onStop(std::function<void()> action);

    mutable std::mutex lock_;
    std::optional<Reason> current_;
    std::vector<std::function<void()>> handlers_;
};

// A copy of the data key that the GUI thread can wipe while a job runs.
class BackupKeyCopy {
public:
    explicit BackupKeyCopy(const platform::SecretBytes &key);
    ~BackupKeyCopy();
    BackupKeyCopy(const BackupKeyCopy &) = delete;
    BackupKeyCopy &operator=(const BackupKeyCopy &) = delete;

    // A copy of the key; BackupException(locked) once zeroed.
    platform::SecretBytes key() const;
    void zero();

private:
    friend struct BackupTestAccess;

    bool isZeroed() const;
    // Whether every stored byte is zero (for tests of the wipe).
    bool storageIsAllZero() const;

    mutable std::mutex lock_;
    platform::SecretBytes storage_;
    bool zeroed_ = false;
};

using BackupProgressReport = std::function<void(const BackupProgress &)>;

// Lets at most one report through per 0.1 s of the steady clock; the first
// always passes, dropped values are never delivered later.
class BackupProgressThrottle {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit BackupProgressThrottle(BackupProgressReport report, Clock clock = {});
    void report(const BackupProgress &progress);

private:
    BackupProgressReport report_;
    Clock clock_;
    std::mutex lock_;
    std::optional<std::chrono::steady_clock::time_point> last_;
};

// Overwrites the buffer's bytes with zeros in place. A buffer shared with
// another QByteArray is only released: its bytes belong to the other holder
// too.
void wipeBytes(QByteArray &bytes);

} // namespace pellum
