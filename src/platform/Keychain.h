#pragma once

#include "platform/SecretBytes.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>

namespace pellum::platform {

// Every item of this application lives under this service name, whatever
// the binary is called.
inline constexpr char kKeychainService[] = "com.ostrel.nuvora";

// Status codes of the secure store, numbered by this application (the user
// sees the number in the error text below); the Secret Service's own
// outcomes are mapped onto them by SecretServiceStore. Never stored.
inline constexpr int kKeychainSuccess = 0;
inline constexpr int kKeychainItemNotFound = 1;
inline constexpr int kKeychainUserCancelled = 2;
inline constexpr int kKeychainAuthFailed = 3;
inline constexpr int kKeychainMissingEntitlement = 4;
// No Secret Service on the session bus (or no session bus at all), or one
// that does not answer.
inline constexpr int kKeychainNotAvailable = 5;
// The keyring is locked and stays locked: no prompt was allowed, or the
// service failed in some other way while its collection was locked.
inline constexpr int kKeychainInteractionNotAllowed = 6;
// Any other failure of the Secret Service.
inline constexpr int kKeychainFailure = 7;

// When an item may be read: from the first unlock of the session on, or
// only while the keyring is unlocked. The Secret Service has a single
// protection (the collection's lock); the choice is kept with the item so
// that every caller states what it needs.
enum class KeychainProtection { afterFirstUnlock, whileUnlocked };

// The one error of the secure store and of the stores built on it.
class KeychainError : public std::exception {
public:
    enum class Kind { status, biometryUnavailable, cancelled };

    static KeychainError status(int code) { return KeychainError(Kind::status, code); }
    static KeychainError biometryUnavailable() { return KeychainError(Kind::biometryUnavailable, 0); }
    static KeychainError cancelled() { return KeychainError(Kind::cancelled, 0); }

    Kind kind() const { return kind_; }
    // status only.
    int code() const { return code_; }
    // The text the user sees.
    QString message() const;
    const char *what() const noexcept override { return what_.constData(); }

    friend bool operator==(const KeychainError &a, const KeychainError &b)
    {
        return a.kind_ == b.kind_ && (a.kind_ != Kind::status || a.code_ == b.code_);
    }

private:
    KeychainError(Kind kind, int code);

    Kind kind_;
    int code_;
    QByteArray what_;
};

// What a look-up found: a status and, on success, the bytes.
struct KeychainCopy {
    int status = kKeychainItemNotFound;
    std::optional<SecretBytes> bytes;
};

// Generic-password items keyed by an account name under kKeychainService.
// The production store is SecretServiceStore (platform/desktop);
// InMemorySecureStore serves the tests.
class SecureKeyValueStore {
public:
    virtual ~SecureKeyValueStore() = default;

    // Replaces the value of the item, or adds the item. Returns a status.
    virtual int store(const SecretBytes &bytes, const QString &account, KeychainProtection protection) = 0;
    // Looks the item up. With allowPrompt the store may ask the user to
    // unlock it; a dismissed prompt gives kKeychainUserCancelled. Without it
    // the store never asks, and a locked item gives
    // kKeychainInteractionNotAllowed.
    virtual KeychainCopy copy(const QString &account, bool allowPrompt) = 0;
    // Removes every item of the account; the outcome is not reported.
    virtual void erase(const QString &account) = 0;
};

// Writes the bytes to the account's item. Throws KeychainError (status, or
// cancelled when the user dismissed the unlock prompt).
void keychainWrite(
    SecureKeyValueStore &store, const SecretBytes &bytes, const QString &account, KeychainProtection protection);
// The item's bytes, or none when there is no item. A locked keyring is
// never "no item": the service's unlock prompt is shown, and a keyring that
// stays locked throws KeychainError cancelled. Throws KeychainError status
// for any other failure (kKeychainNotAvailable without a Secret Service).
std::optional<SecretBytes> keychainRead(SecureKeyValueStore &store, const QString &account);
// Removes the item; never fails.
void keychainDelete(SecureKeyValueStore &store, const QString &account);

} // namespace pellum::platform
