/*
 * Builds the key objects of an account and runs the slow derivation of its keys on a separate
 * pool, so that the awaiting thread stays free.
 */
#include "app/model/AccountKeys.h"

#include "app/model/AppModelWorker.h"
#include "platform/ThreadPools.h"

#include <QCoro/QCoroTask>
#include <QDateTime>

#include <utility>

namespace pellum {

// The gate holds a reference to *gateBiometrics_, so that member must stay declared before gate_:
// it is then built first and destroyed last.
AccountKeys::AccountKeys(Derivation derivation, platform::SecureKeyValueStore &keychain,
    platform::BiometricAuthenticator &biometrics, std::function<Date()> now)
    : derivation_(std::move(derivation))
    , gateBiometrics_(std::make_unique<PlatformGateBiometrics>(biometrics))
    , gate_(std::make_unique<PasswordGate>(
          [now = std::move(now)] { return QDateTime::fromMSecsSinceEpoch(now().wholeMilliseconds(), Qt::UTC); },
          keychain, *gateBiometrics_))
    , biometricCopy_(keychain, biometrics)
{ }

AccountKeys::~AccountKeys() = default;

QCoro::Task<DerivedKeys> AccountKeys::derive(std::optional<QString> storedNormEmail, std::optional<QString> typedEmail,
    QString password, std::optional<Bytes> vaultSalt) const
{
    // The job captures this copy and not the object, so it does not depend on AccountKeys staying
    // alive.
    Derivation kdf = derivation_;
    auto task = detail::offThread([kdf, storedNormEmail, typedEmail, password,
                                      vaultSalt] { return kdf(storedNormEmail, typedEmail, password, vaultSalt); },
        platform::derivationPool());
    DerivedKeys keys = co_await task;
    co_return keys;
}

} // namespace pellum
