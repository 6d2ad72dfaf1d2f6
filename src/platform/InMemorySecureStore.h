#pragma once

#include "platform/Keychain.h"

#include <QString>

#include <map>
#include <mutex>
#include <optional>

namespace pellum::platform {

// A secure store held in memory, for tests and for short-lived objects that
// must never reach the user's keyring. A status can be set to stand for a
// failure of the real service.
class InMemorySecureStore final : public SecureKeyValueStore {
public:
    struct Item {
        SecretBytes bytes;
        KeychainProtection protection = KeychainProtection::afterFirstUnlock;
    };

    int store(const SecretBytes &bytes, const QString &account, KeychainProtection protection) override;
    KeychainCopy copy(const QString &account, bool allowPrompt) override;
    void erase(const QString &account) override;

    // Every later store() returns this status (and stores nothing) until it
    // is set back to kKeychainSuccess.
    void setStoreStatus(int status);
    // Every later copy() of an existing item returns this status (without
    // the bytes) until it is set back to kKeychainSuccess; a copy without a
    // prompt then reports kKeychainInteractionNotAllowed in its place when
    // the status stands for a prompt (cancelled or failed authentication).
    void setCopyStatus(int status);

    std::optional<Item> item(const QString &account) const;
    std::size_t count() const;
    // Number of copy() calls that were allowed to prompt.
    int promptingCopies() const;

private:
    mutable std::mutex mutex_;
    std::map<QString, Item> items_;
    int storeStatus_ = kKeychainSuccess;
    int copyStatus_ = kKeychainSuccess;
    int promptingCopies_ = 0;
};

} // namespace pellum::platform
