/*
 * Maps each gate record to a keychain item under its prefixed account; a missing value stands for
 * deletion.
 */
#include "app/model/GateRecordStore.h"

namespace pellum {

std::optional<platform::SecretBytes> GateRecordStore::read(const QString &key) const
{
    return platform::keychainRead(*store_, account(key));
}

void GateRecordStore::write(const std::optional<platform::SecretBytes> &bytes, const QString &key) const
{
    // Only nullopt deletes; a present but empty value is still written.
    if (!bytes) {
        platform::keychainDelete(*store_, account(key));
        return;
    }
    platform::keychainWrite(*store_, *bytes, account(key), platform::KeychainProtection::whileUnlocked);
}

} // namespace pellum
