#include "vault/BiometricDEKStore.h"

namespace pellum {

using platform::BiometricAuthenticator;
using platform::KeychainError;

namespace {
QString account()
{
    return QString::fromLatin1(kBiometricDEKAccount);
}
} // namespace

BiometricDEKStore::BiometricDEKStore(platform::SecureKeyValueStore &store, BiometricAuthenticator &biometrics)
    : store_(store)
    , biometrics_(biometrics)
{ }

void BiometricDEKStore::store(const SymmetricKey &dataKey)
{
    if (biometrics_.biometryKind() == platform::BiometryKind::none)
        throw KeychainError::biometryUnavailable();
    if (!biometrics_.canBindToCurrentEnrolment())
        throw KeychainError::biometryUnavailable();
    const SymmetricKey bytes = dataKey;
    store_.erase(account());
    const int status = store_.store(bytes, account(), platform::KeychainProtection::whileUnlocked);
    if (status != platform::kKeychainSuccess)
        throw KeychainError::status(status);
}

std::optional<SymmetricKey> BiometricDEKStore::read(const QString &reason)
{
    // The keyring releases the copy to any program of the user, so the copy
    // is read only once the match has succeeded: the key never sits in this
    // process while the prompt is shown or after it was cancelled.
    switch (biometrics_.authenticate(reason, QStringLiteral("Ana parolayı kullan"))) {
    case BiometricAuthenticator::Outcome::matched:
        break;
    case BiometricAuthenticator::Outcome::cancelled:
    case BiometricAuthenticator::Outcome::failed:
        throw KeychainError::cancelled();
    case BiometricAuthenticator::Outcome::unavailable:
        // Without biometry nothing is released; the user unlocks with the
        // master password, which stores a new copy when biometry is back.
        return std::nullopt;
    }
    std::optional<SymmetricKey> bytes = platform::keychainRead(store_, account());
    if (!bytes || bytes->size() != 32)
        return std::nullopt;
    return bytes;
}

void BiometricDEKStore::remove()
{
    platform::keychainDelete(store_, account());
}

} // namespace pellum
