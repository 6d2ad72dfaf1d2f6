#pragma once

#include <QString>

namespace pellum::platform {

// The kind of biometry the computer offers now; the lock and settings
// screens name the method after it.
enum class BiometryKind { none, face, fingerprint, iris };

// Checks the user's biometry before a protected secret is released.
class BiometricAuthenticator {
public:
    enum class Outcome { matched, cancelled, failed, unavailable };

    virtual ~BiometricAuthenticator() = default;

    // None when there is no sensor, nothing enrolled or no service.
    virtual BiometryKind biometryKind() const = 0;
    // Whether a secret can be bound to the fingers or faces enrolled now,
    // so that a change of the enrolment makes it unreadable.
    virtual bool canBindToCurrentEnrolment() const = 0;
    // Shows the prompt with the reason and the title of its cancel button
    // and blocks until it ends.
    virtual Outcome authenticate(const QString &reason, const QString &cancelTitle) = 0;
};

// This platform has no service that releases a secret on a biometric match
// bound to the current enrolment, so biometric unlock is never offered.
class UnavailableBiometrics final : public BiometricAuthenticator {
public:
    BiometryKind biometryKind() const override { return BiometryKind::none; }
    bool canBindToCurrentEnrolment() const override { return false; }
    Outcome authenticate(const QString &, const QString &) override { return Outcome::unavailable; }

    static UnavailableBiometrics &shared()
    {
        static UnavailableBiometrics biometrics;
        return biometrics;
    }
};

} // namespace pellum::platform
