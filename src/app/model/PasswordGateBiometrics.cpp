/*
 * Passes the password gate's questions about availability and kind to the authenticator given at
 * construction, and turns the outcome of one prompt into a BiometricCheckResult. authenticate()
 * asks isAvailable() first, then suspends while the blocking prompt runs on a pool thread, and
 * maps the outcome once it resumes.
 */
#include "app/model/PasswordGateBiometrics.h"

#include "platform/ThreadPools.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace pellum {

bool PlatformGateBiometrics::isAvailable() const
{
    return authenticator_->biometryKind() != platform::BiometryKind::none;
}

platform::BiometryKind PlatformGateBiometrics::biometryType() const
{
    return authenticator_->biometryKind();
}

std::optional<platform::SecretBytes> PlatformGateBiometrics::domainState() const
{
    return std::nullopt;
}

QCoro::Task<BiometricCheckResult> PlatformGateBiometrics::authenticate(QString reason)
{
    using Outcome = platform::BiometricAuthenticator::Outcome;
    if (!isAvailable())
        co_return BiometricCheckResult::of(BiometricCheckResult::Kind::unavailable);
    // The pointer is copied so that the lambda on the pool thread does not reach back into this
    // object; the authenticator itself must live until the prompt ends.
    platform::BiometricAuthenticator *authenticator = authenticator_;
    QFuture<Outcome> prompt = QtConcurrent::run(platform::promptPool(),
        [authenticator, reason] { return authenticator->authenticate(reason, QStringLiteral("Vazgeç")); });
    const Outcome outcome = co_await prompt;
    switch (outcome) {
    case Outcome::matched:
        co_return BiometricCheckResult::success();
    case Outcome::cancelled:
        co_return BiometricCheckResult::of(BiometricCheckResult::Kind::cancelled);
    case Outcome::unavailable:
        co_return BiometricCheckResult::of(BiometricCheckResult::Kind::unavailable);
    case Outcome::failed:
        break;
    }
    // Reached for failed and for a value outside the listed cases, so an unknown outcome is not
    // taken for a match.
    co_return BiometricCheckResult::of(BiometricCheckResult::Kind::failed);
}

PlatformGateBiometrics &PlatformGateBiometrics::shared()
{
    static PlatformGateBiometrics biometrics(platform::UnavailableBiometrics::shared());
    return biometrics;
}

} // namespace pellum
