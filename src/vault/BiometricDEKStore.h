#pragma once

#include "platform/Biometrics.h"
#include "platform/Keychain.h"
#include "vault/Sealing.h"

#include <QString>

#include <optional>

namespace pellum {

inline constexpr char kBiometricDEKAccount[] = "dek.biometric";

// The copy of the data key that only a biometric match releases, kept while
// biometric unlock is on. Stateless; the calls block while a prompt shows.
class BiometricDEKStore {
public:
    explicit BiometricDEKStore(platform::SecureKeyValueStore &store,
        platform::BiometricAuthenticator &biometrics = platform::UnavailableBiometrics::shared());

    // Replaces the copy. Throws KeychainError: biometryUnavailable (the old
    // copy is left in place), or status when the new copy could not be
    // written (the old one is gone then).
    void store(const SymmetricKey &dataKey);
    // The data key after a match; none when there is no copy or it is not a
    // 32-byte key. The keyring is read only after the match. Throws KeychainError: cancelled when the prompt was
    // cancelled or the match failed, status for any other failure.
    std::optional<SymmetricKey> read(const QString &reason);
    void remove();

private:
    friend struct VaultTestAccess;

    platform::SecureKeyValueStore &store_;
    platform::BiometricAuthenticator &biometrics_;
};

} // namespace pellum
