/*
 * Opens, rewraps and proves vault keys for the three master-password flows, written as coroutines.
 * A null `api` means a device-only vault, where opening the stored wrapped key is the password
 * check; otherwise the server's word counts. `tryUnwrap` turns a key that does not open into an
 * empty optional, and the flow that asked decides what this means. HTTP refusals become typed
 * exceptions, whose texts come from the `textOf` overloads, while other server errors pass through
 * as they are.
 */
#include "sync/VaultKeys.h"

#include "sync/APIError.h"

#include <openssl/crypto.h>

namespace pellum::VaultKeys {

namespace {

QString textOf(UnlockError error)
{
    switch (error) {
    case UnlockError::wrongPassword:
        break;
    case UnlockError::damagedKey:
        return damagedDataKeyText();
    }
    return QStringLiteral("Ana parola hatalı.");
}

QString textOf(ChangeError error)
{
    switch (error) {
    case ChangeError::wrongCurrentPassword:
        return QStringLiteral("Mevcut ana parola hatalı.");
    case ChangeError::samePassword:
        return QStringLiteral("Yeni ana parola mevcut paroladan farklı olmalı.");
    }
    return {};
}

QString textOf(DeleteError error)
{
    switch (error) {
    case DeleteError::wrongPassword:
        return QStringLiteral("Ana parola hatalı. Hesap silinmedi.");
    case DeleteError::wrongLocalPassword:
        return QStringLiteral("Ana parola hatalı. Kasa silinmedi.");
    }
    return {};
}

// The kind is tested first, so a status is compared only for an error that came as an HTTP answer.
bool isHTTP(const APIException &e, int status)
{
    return e.error().kind() == APIError::Kind::http && e.error().status() == status;
}

// Only CryptoException is absorbed, and its cause is lost: none does not tell the caller why the
// key stayed shut. That is why `unlock` tests the form of the server's key before it comes here.
std::optional<SymmetricKey> tryUnwrap(const QString &wrapped, const SymmetricKey &kek)
{
    try {
        return unwrapDEK(wrapped, kek);
    } catch (const CryptoException &) {
        return std::nullopt;
    }
}

} // namespace

// The text is encoded once, here, so that the noexcept `what()` only hands out a pointer, valid as
// long as the exception. The `textOf` overloads must be declared above this template to be found
// from it.
template <typename Error>
Exception<Error>::Exception(Error error)
    : error_(error)
    , what_(textOf(error).toUtf8())
{ }

template <typename Error> QString Exception<Error>::text() const
{
    return textOf(error_);
}

QString damagedDataKeyText()
{
    return QStringLiteral("Ana parola doğru, ancak kasa anahtarı bozuk ve açılamıyor. Kasası açık olan başka "
                          "bir cihazda ana parolayı değiştir; anahtar yeniden kaydedilir. Sonra yeniden dene.");
}

// The template's members are defined in this source file, so a further error enum needs its own
// line here, and a `textOf`, before other sources can link against it.
template class Exception<UnlockError>;
template class Exception<ChangeError>;
template class Exception<DeleteError>;

QString keyHex(const SymmetricKey &key)
{
    QByteArray raw(reinterpret_cast<const char *>(key.data()), static_cast<qsizetype>(key.size()));
    QByteArray hex = raw.toHex();
    const QString text = QString::fromLatin1(hex);
    // Both buffers are copies, so wiping them leaves `key` and `text` intact. OPENSSL_cleanse is
    // used because a plain memset just before the buffers die may be optimised away.
    OPENSSL_cleanse(raw.data(), static_cast<std::size_t>(raw.size()));
    OPENSSL_cleanse(hex.data(), static_cast<std::size_t>(hex.size()));
    return text;
}

QCoro::Task<Unlocked> unlock(DerivedKeys keys, QString wrappedDek, std::shared_ptr<VaultKeyAPI> api)
{
    // The local copy comes first, so a password that opens it needs no request and works offline.
    if (auto local = tryUnwrap(wrappedDek, keys.kek))
        co_return Unlocked { std::move(*local), std::nullopt, false };
    if (!api)
        throw UnlockException(UnlockError::wrongPassword);

    try {
        co_await api->logIn(keys.normEmail, keyHex(keys.authKey));
    } catch (const APIException &e) {
        // Only a 401 says that the password is wrong. A lost connection or a server fault goes on
        // unchanged, so the user is not told to doubt a correct password.
        if (isHTTP(e, 401))
            throw UnlockException(UnlockError::wrongPassword);
        throw;
    }
    // Fetched outside the try block: the login has already passed, so a 401 here must not be
    // reported as a wrong password.
    const QString serverWrapped = co_await api->fetchVault();
    // A key of the wrong form is the server's fault, not a wrong password.
    if (!isWellFormedSealedKey(serverWrapped))
        throw APIException(APIError::decoding());
    auto fromServer = tryUnwrap(serverWrapped, keys.kek);
    // The server has just accepted the password: the key is what is wrong.
    if (!fromServer)
        throw UnlockException(UnlockError::damagedKey);
    co_return Unlocked { std::move(*fromServer), serverWrapped, true };
}

QCoro::Task<QString> changeMasterPassword(
    SymmetricKey dek, QString wrappedDek, DerivedKeys current, DerivedKeys next, std::shared_ptr<VaultKeyAPI> api)
{
    // The same e-mail and password give the same authentication key.
    if (current.authKey == next.authKey)
        throw ChangeException(ChangeError::samePassword);

    // Worked out for both kinds of vault but used only without a server. Opening is not enough
    // there: the key that comes out must also equal the `dek` of the open vault.
    const auto stored = tryUnwrap(wrappedDek, current.kek);
    const bool currentMatches = stored && *stored == dek;

    // Wrapped before any request, so a failure to wrap leaves the server's copy and password as
    // they were.
    const QString rewrapped = wrapDEK(dek, next.kek);

    if (api) {
        // The addresses are compared in normalised form, and an unchanged one is sent as none.
        const std::optional<QString> newEmail
            = next.normEmail != current.normEmail ? std::optional<QString>(next.normEmail) : std::nullopt;
        try {
            co_await api->updateVault(keyHex(current.authKey), newEmail, keyHex(next.authKey), rewrapped);
        } catch (const APIException &e) {
            // A refused password is a 403 here and in `deleteAccount`, but a 401 at login. A 401
            // at this point is therefore passed on as a server error.
            if (isHTTP(e, 403))
                throw ChangeException(ChangeError::wrongCurrentPassword);
            throw;
        }
        // Reached only once the server has accepted the change; the caller gets the very text that
        // was sent, so both sides can hold the same wrapped key.
        co_return rewrapped;
    }
    if (!currentMatches)
        throw ChangeException(ChangeError::wrongCurrentPassword);
    co_return rewrapped;
}

QCoro::Task<void> deleteAccount(DerivedKeys keys, QString wrappedDek, std::shared_ptr<VaultKeyAPI> api)
{
    if (api) {
        try {
            co_await api->deleteAccount(keyHex(keys.authKey));
        } catch (const APIException &e) {
            if (isHTTP(e, 403))
                throw DeleteException(DeleteError::wrongPassword);
            throw;
        }
        co_return;
    }
    // The opened key is dropped at once, since only the fact that it opens matters. Returning
    // without an exception is the caller's sign that the password was right.
    if (!tryUnwrap(wrappedDek, keys.kek))
        throw DeleteException(DeleteError::wrongLocalPassword);
}

} // namespace pellum::VaultKeys
