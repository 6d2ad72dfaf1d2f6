#pragma once

// The password gate's four records in the secure store: items with the
// account "gate." followed by the key, readable only while the keyring is
// unlocked, on this device only.

#include "platform/Keychain.h"
#include "platform/SecretBytes.h"

#include <QString>

#include <optional>

namespace pellum {

namespace gatekeys {
inline const QString pinRecord = QStringLiteral("pin.record");
inline const QString pinAttempts = QStringLiteral("pin.attempts");
inline const QString bioDomainState = QStringLiteral("bio.domainState");
inline const QString bioChanged = QStringLiteral("bio.changed");
} // namespace gatekeys

class GateRecordStore {
public:
    explicit GateRecordStore(platform::SecureKeyValueStore &store)
        : store_(&store)
    { }

    // The record's bytes, or none when it does not exist. Throws
    // platform::KeychainError (cancelled for a dismissed unlock prompt,
    // status for any other failure).
    std::optional<platform::SecretBytes> read(const QString &key) const;
    // Stores the bytes, or deletes the record for none. Writing throws
    // platform::KeychainError; deleting never fails.
    void write(const std::optional<platform::SecretBytes> &bytes, const QString &key) const;

    static QString account(const QString &key) { return QStringLiteral("gate.") + key; }

private:
    platform::SecureKeyValueStore *store_;
};

} // namespace pellum
