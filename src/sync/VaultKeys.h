#pragma once

#include "sync/VaultKeyAPI.h"
#include "vault/Sealing.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <memory>
#include <optional>

namespace pellum {

// The master-password flows: open the data key, change the password (the
// data key is wrapped anew), delete the account. Each is handed keys already
// derived from the e-mail address and the password and, for a server
// account, the server; none of them derives keys or touches the vault file,
// and only the e-mail, the authentication key (as hex) and the wrapped data
// key ever reach the server.
namespace VaultKeys {

struct Unlocked {
    SymmetricKey dek;
    // The server's wrapped data key, present when it was fetched; the caller
    // writes it into the vault file in place of the local copy.
    std::optional<QString> refreshedWrappedDek;
    // The server interface now holds a fresh session.
    bool didLogin = false;
};

// damagedKey: the server accepted the password, so it is right, yet the
// wrapped data key does not open with it.
enum class UnlockError { wrongPassword, damagedKey };
enum class ChangeError { wrongCurrentPassword, samePassword };
// A device-only vault has no account: its refusal says the vault stays.
enum class DeleteError { wrongPassword, wrongLocalPassword };

// The failure of a flow, with the text the user sees.
template <typename Error> class Exception : public std::exception {
public:
    explicit Exception(Error error);
    Error error() const { return error_; }
    QString text() const;
    const char *what() const noexcept override { return what_.constData(); }

private:
    Error error_;
    QByteArray what_;
};

using UnlockException = Exception<UnlockError>; // "Ana parola hatalı.", the damaged key's text
using ChangeException = Exception<ChangeError>; // "Mevcut ana parola hatalı.", "Yeni ana parola …"
using DeleteException = Exception<DeleteError>; // "Ana parola hatalı. Hesap/Kasa silinmedi."

// Opens the local wrapped key; when that fails and there is a server, logs
// in and opens the server's copy (a password changed on another device).
// Throws UnlockException (wrongPassword; damagedKey when the login succeeded
// but the server's copy does not open), or the server's error (other than a
// refused login) unchanged.
QCoro::Task<Unlocked> unlock(DerivedKeys keys, QString wrappedDek, std::shared_ptr<VaultKeyAPI> api);

// Returns the data key wrapped for the new password. With a server the
// server judges the current password; without one the stored wrapped key
// must open to the open vault's data key. Throws ChangeException,
// CryptoException(zeroKey), or the server's error (other than a refused
// password) unchanged.
QCoro::Task<QString> changeMasterPassword(
    SymmetricKey dek, QString wrappedDek, DerivedKeys current, DerivedKeys next, std::shared_ptr<VaultKeyAPI> api);

// Deletes the account on the server, or checks the password of a local
// vault; the caller then wipes the vault from the device. Throws
// DeleteException, or the server's error (other than a refused password)
// unchanged.
QCoro::Task<void> deleteAccount(DerivedKeys keys, QString wrappedDek, std::shared_ptr<VaultKeyAPI> api);

// What the user is told when the password is proven (the server accepted
// it) but the wrapped data key does not open with it.
QString damagedDataKeyText();

// Lowercase hexadecimal text of a key, as the server receives it.
QString keyHex(const SymmetricKey &key);

} // namespace VaultKeys

} // namespace pellum
