#pragma once

// The keys of the account on this device: the derivation of the account
// keys from the master password, the biometric copy of the data key, and
// the password gate with its records in the secure store.

#include "app/model/PasswordGate.h"
#include "app/model/PasswordGateBiometrics.h"
#include "sync/VaultKeys.h"
#include "vault/BiometricDEKStore.h"
#include "vault/Date.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace QCoro {
template <typename T> class Task;
} // namespace QCoro

namespace pellum {

namespace platform {
class BiometricAuthenticator;
class SecureKeyValueStore;
} // namespace platform

class AccountKeys {
public:
    // The stored normalised e-mail when known, else the typed one, the
    // password, and the vault's own salt when it has one; runs on a worker
    // thread.
    using Derivation = std::function<DerivedKeys(const std::optional<QString> &storedNormEmail,
        const std::optional<QString> &typedEmail, const QString &password, const std::optional<Bytes> &vaultSalt)>;

    AccountKeys(Derivation derivation, platform::SecureKeyValueStore &keychain,
        platform::BiometricAuthenticator &biometrics, std::function<Date()> now);
    ~AccountKeys();
    AccountKeys(const AccountKeys &) = delete;
    AccountKeys &operator=(const AccountKeys &) = delete;

    // The derivation on the derivation pool.
    QCoro::Task<DerivedKeys> derive(std::optional<QString> storedNormEmail, std::optional<QString> typedEmail,
        QString password, std::optional<Bytes> vaultSalt) const;

    // The derivation itself, for checks that run it on a pool of their own.
    const Derivation &derivation() const { return derivation_; }
    PasswordGate &gate() const { return *gate_; }
    BiometricDEKStore &biometricCopy() { return biometricCopy_; }

private:
    Derivation derivation_;
    std::unique_ptr<GateBiometrics> gateBiometrics_;
    std::unique_ptr<PasswordGate> gate_;
    BiometricDEKStore biometricCopy_;
};

} // namespace pellum
