#pragma once

// The biometric prompt as the password gate sees it: whether it can be shown
// now, the kind of biometry, the enrolment state and one prompt. On this
// platform it stands on platform::BiometricAuthenticator, which reports no
// enrolment state.

#include "platform/Biometrics.h"
#include "platform/SecretBytes.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace pellum {

// The answer of one prompt.
struct BiometricCheckResult {
    enum class Kind { success, unavailable, cancelled, fallback, failed };
    Kind kind = Kind::failed;
    // success only; none when the platform gave no enrolment state.
    std::optional<platform::SecretBytes> domainState;

    static BiometricCheckResult success(std::optional<platform::SecretBytes> state = std::nullopt)
    {
        return { Kind::success, std::move(state) };
    }
    static BiometricCheckResult of(Kind kind) { return { kind, std::nullopt }; }
    friend bool operator==(const BiometricCheckResult &, const BiometricCheckResult &) = default;
};

class GateBiometrics {
public:
    virtual ~GateBiometrics() = default;

    // Whether a biometrics-only check can be made right now.
    virtual bool isAvailable() const = 0;
    virtual platform::BiometryKind biometryType() const = 0;
    // The current enrolment state (opaque bytes), or none.
    virtual std::optional<platform::SecretBytes> domainState() const = 0;
    // One prompt with the reason; never throws.
    virtual QCoro::Task<BiometricCheckResult> authenticate(QString reason) = 0;
};

// The gate's biometrics over the platform's authenticator; the platform's
// blocking prompt runs off the GUI thread.
class PlatformGateBiometrics final : public GateBiometrics {
public:
    explicit PlatformGateBiometrics(platform::BiometricAuthenticator &authenticator)
        : authenticator_(&authenticator)
    { }

    bool isAvailable() const override;
    platform::BiometryKind biometryType() const override;
    std::optional<platform::SecretBytes> domainState() const override;
    QCoro::Task<BiometricCheckResult> authenticate(QString reason) override;

    // Over platform::UnavailableBiometrics: never available.
    static PlatformGateBiometrics &shared();

private:
    platform::BiometricAuthenticator *authenticator_;
};

} // namespace pellum
