#include "platform/Keychain.h"

namespace pellum::platform {

namespace {

QString statusText(int code)
{
    switch (code) {
    case kKeychainMissingEntitlement:
        return QStringLiteral("Hızlı açma bu derlemede kullanılamıyor (Keychain yetkisi yok; uygulamayı "
                              "geliştirici takımıyla imzala).");
    case kKeychainNotAvailable:
        return QStringLiteral("Hiçbir anahtar zinciri hizmeti yanıt vermiyor (gnome-keyring ya da KWallet). Birini "
                              "başlatıp tekrar dene.");
    case kKeychainInteractionNotAllowed:
        return QStringLiteral("Anahtar zinciri kilitli. Kilidini açıp tekrar dene.");
    default:
        return QStringLiteral("Anahtar zinciri hatası (%1).").arg(code);
    }
}

} // namespace

KeychainError::KeychainError(Kind kind, int code)
    : kind_(kind)
    , code_(code)
    , what_(message().toUtf8())
{ }

QString KeychainError::message() const
{
    switch (kind_) {
    case Kind::status:
        return statusText(code_);
    case Kind::biometryUnavailable:
        return QStringLiteral("Bu cihazda biyometrik doğrulama kullanılamıyor.");
    case Kind::cancelled:
        return QStringLiteral("İptal edildi.");
    }
    return {};
}

void keychainWrite(
    SecureKeyValueStore &store, const SecretBytes &bytes, const QString &account, KeychainProtection protection)
{
    const int status = store.store(bytes, account, protection);
    if (status == kKeychainSuccess)
        return;
    if (status == kKeychainUserCancelled)
        throw KeychainError::cancelled();
    throw KeychainError::status(status);
}

std::optional<SecretBytes> keychainRead(SecureKeyValueStore &store, const QString &account)
{
    KeychainCopy found = store.copy(account, true);
    switch (found.status) {
    case kKeychainSuccess:
        return std::move(found.bytes);
    case kKeychainItemNotFound:
        return std::nullopt;
    case kKeychainUserCancelled:
    case kKeychainAuthFailed:
        throw KeychainError::cancelled();
    default:
        throw KeychainError::status(found.status);
    }
}

void keychainDelete(SecureKeyValueStore &store, const QString &account)
{
    store.erase(account);
}

} // namespace pellum::platform
