#pragma once

#include "platform/Keychain.h"

#include <QString>

#include <functional>

struct _GError;

namespace pellum::platform {

// The user's keyring through the Secret Service (libsecret). Calls block
// while the service answers and, for reads and writes, while it shows an
// unlock prompt.
class SecretServiceStore final : public SecureKeyValueStore {
public:
    int store(const SecretBytes &bytes, const QString &account, KeychainProtection protection) override;
    KeychainCopy copy(const QString &account, bool allowPrompt) override;
    void erase(const QString &account) override;

    // The process-wide instance the application uses.
    static SecretServiceStore &shared();

private:
    // One search for the account's items, reading the first readable one.
    KeychainCopy search(const QString &account, bool allowPrompt);
};

// The store's status for a failed call of the Secret Service: its GLib
// error (none when the library gave none) and, asked only when the error
// itself does not tell, whether the keyring is locked now. A locked keyring
// is never reported as an unknown failure.
int secretServiceStatus(const _GError *error, const std::function<bool()> &keyringLocked);

} // namespace pellum::platform
