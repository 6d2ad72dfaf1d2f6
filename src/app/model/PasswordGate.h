#pragma once

// The password gate: decides what an access to password secrets needs right
// now (a PIN or biometric check, nothing within the grace window, a new PIN,
// the master password, or nothing can be decided) and carries out the checks.
// Its records live in the secure store, so the PIN and its failed-attempt
// count belong to the device and survive locking. GUI thread only.

#include "app/model/GateRecordStore.h"
#include "app/model/PasswordGateBiometrics.h"
#include "platform/Keychain.h"
#include "platform/desktop/SecretServiceStore.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <optional>

namespace pellum {

class UIState;

// The answer of a PIN check.
struct PINCheckResult {
    enum class Kind { wrong, success, lockedOut };
    Kind kind = Kind::lockedOut;
    // wrong only: how many tries are left before the lock-out.
    int remaining = 0;

    static PINCheckResult wrong(int remaining) { return { Kind::wrong, remaining }; }
    static PINCheckResult success() { return { Kind::success, 0 }; }
    static PINCheckResult lockedOut() { return { Kind::lockedOut, 0 }; }
    friend bool operator==(const PINCheckResult &a, const PINCheckResult &b)
    {
        return a.kind == b.kind && (a.kind != Kind::wrong || a.remaining == b.remaining);
    }
};

// The answer of the gate's biometric check.
enum class BiometricGateOutcome { success, usePIN, cancelled, needsMasterPassword };

// The gate view's success action has run; it runs at most once per arming.
struct GateSuccessLatch {
    bool fired = false;
    friend bool operator==(const GateSuccessLatch &, const GateSuccessLatch &) = default;
};

class PasswordGate : public QObject {
    Q_OBJECT

public:
    // What an access needs now.
    struct Requirement {
        enum class Kind { authenticate, none, setupPIN, masterPassword, unavailable };
        Kind kind = Kind::none;
        // authenticate only: whether biometrics can be offered now.
        bool biometrics = false;

        static Requirement authenticate(bool biometrics) { return { Kind::authenticate, biometrics }; }
        static Requirement none() { return { Kind::none, false }; }
        static Requirement setupPIN() { return { Kind::setupPIN, false }; }
        static Requirement masterPassword() { return { Kind::masterPassword, false }; }
        static Requirement unavailable() { return { Kind::unavailable, false }; }
        friend bool operator==(const Requirement &a, const Requirement &b)
        {
            return a.kind == b.kind && (a.kind != Kind::authenticate || a.biometrics == b.biometrics);
        }
    };

    using Clock = std::function<QDateTime()>;

    static constexpr double kGraceWindowSeconds = 60.0;
    // From this many consecutive wrong PINs on, the PIN is locked out.
    static constexpr qint64 kAttemptLimit = 5;

    // The current system date.
    static Clock systemClock();

    // Reads the records at once (refresh).
    explicit PasswordGate(Clock now, platform::SecureKeyValueStore &store = platform::SecretServiceStore::shared(),
        GateBiometrics &biometrics = PlatformGateBiometrics::shared(), QObject *parent = nullptr);
    ~PasswordGate() override;

    qint64 failedAttempts() const { return failedAttempts_; }
    bool storeUnavailable() const { return storeProblem_.has_value(); }
    // Why the records could not be read or written the last time; none
    // while they can.
    const std::optional<platform::KeychainError> &storeProblem() const { return storeProblem_; }
    GateBiometrics &biometrics() const { return *biometrics_; }

    // Computed on every read: unavailable, then the master password (five
    // wrong PINs or a biometric change), then a new PIN, then nothing within
    // the grace window, else a check.
    Requirement requirement() const;

    // Reloads the flags and the attempt count from the records; a failed read
    // makes the gate unavailable (with the read's error as its problem) and
    // keeps the other fields.
    void refresh();
    // Deletes the four records and clears every field but tick.
    void reset();
    // Ends the grace window.
    void forgetAuthentication();

    // Validates (throws PINError), hashes off the GUI thread and stores a new
    // PIN, then counts as a success. A store failure is thrown as
    // platform::KeychainError, a crypto failure as
    // platform::CryptoLibraryError.
    QCoro::Task<void> setPIN(QString pin);
    // Counts the attempt in the store before the slow comparison, which runs
    // off the GUI thread. A stored record that cannot be decoded locks the
    // PIN out, so the master password leads to a new PIN.
    QCoro::Task<PINCheckResult> verifyPIN(QString pin);
    // One biometric prompt, with the check of the enrolment state.
    QCoro::Task<BiometricGateOutcome> authenticateWithBiometrics(QString reason);
    // Compares the current enrolment state with the recorded one and marks a
    // change; returns biometryChanged.
    bool checkBiometryChange();
    // After the master password was confirmed: clears the lock-out (and then
    // the PIN) or the biometric change.
    void masterPasswordVerified();
    // Ends the grace window and places a fresh request in the view state.
    void requestAuthentication(const QString &reason, std::function<void()> action, UIState &ui);

    // The attempt count from its record: an optional "+" and decimal digits
    // within the 64-bit range. Anything else, a negative value included,
    // counts as kAttemptLimit.
    static qint64 decodeFailedAttempts(const platform::SecretBytes &bytes);

Q_SIGNALS:
    void hasPINChanged();
    // The store became unavailable or available again, or its problem changed.
    void storeUnavailableChanged();
    // Once after every operation that changed any of the fields above: the
    // moment to read requirement() again.
    void changed();

private:
    friend struct AppModelTestAccess;

    // Starts the grace window now.
    void markAuthenticated();

    enum Pending : unsigned {
        pendingHasPIN = 1u << 0,
        pendingFailedAttempts = 1u << 1,
        pendingBiometryChanged = 1u << 2,
        pendingStoreUnavailable = 1u << 3,
        pendingLastAuthenticated = 1u << 4,
        pendingTick = 1u << 5,
    };

    bool isWithinGraceWindow() const;
    bool storeFailedAttempts(qint64 count);
    void markBiometryChanged();
    void stampAuthenticated();
    void recordDomainState();
    void writeIgnoringErrors(const std::optional<platform::SecretBytes> &bytes, const QString &key);

    void setHasPIN(bool v);
    void setFailedAttempts(qint64 v);
    void setBiometryChanged(bool v);
    void setStoreProblem(const std::optional<platform::KeychainError> &v);
    void setLastAuthenticatedAt(const std::optional<QDateTime> &v);
    void bumpTick();
    // Emits the signals of the fields changed since the last call.
    void publish();

    Clock now_;
    GateRecordStore records_;
    GateBiometrics *biometrics_;
    bool hasPIN_ = false;
    qint64 failedAttempts_ = 0;
    bool biometryChanged_ = false;
    std::optional<platform::KeychainError> storeProblem_;
    std::optional<QDateTime> lastAuthenticatedAt_;
    qint64 tick_ = 0;
    unsigned pending_ = 0;
};

} // namespace pellum
