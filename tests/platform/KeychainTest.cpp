#include "platform/Keychain.h"
#include "platform/InMemorySecureStore.h"

#include <gtest/gtest.h>

#include <libsecret/secret.h>

#include <vector>

using namespace pellum::platform;

namespace {

SecretBytes bytesOf(const char *text)
{
    return SecretBytes::fromString(text);
}

} // namespace

TEST(KeychainErrorTest, TextsAndEquality)
{
    struct Case {
        KeychainError error;
        QString text;
    };
    const std::vector<Case> cases = {
        { KeychainError::status(kKeychainMissingEntitlement),
            QStringLiteral("Hızlı açma bu derlemede kullanılamıyor (Keychain yetkisi yok; uygulamayı geliştirici "
                           "takımıyla imzala).") },
        { KeychainError::status(kKeychainInteractionNotAllowed),
            QStringLiteral("Anahtar zinciri kilitli. Kilidini açıp tekrar dene.") },
        { KeychainError::status(kKeychainNotAvailable),
            QStringLiteral("Hiçbir anahtar zinciri hizmeti yanıt vermiyor (gnome-keyring ya da KWallet). Birini "
                           "başlatıp tekrar dene.") },
        { KeychainError::status(kKeychainFailure), QStringLiteral("Anahtar zinciri hatası (7).") },
        { KeychainError::status(-7), QStringLiteral("Anahtar zinciri hatası (-7).") },
        { KeychainError::biometryUnavailable(), QStringLiteral("Bu cihazda biyometrik doğrulama kullanılamıyor.") },
        { KeychainError::cancelled(), QStringLiteral("İptal edildi.") },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.error.message(), c.text);
        EXPECT_EQ(QString::fromUtf8(c.error.what()), c.text);
    }
    EXPECT_EQ(KeychainError::status(-1), KeychainError::status(-1));
    EXPECT_FALSE(KeychainError::status(-1) == KeychainError::status(-2));
    EXPECT_FALSE(KeychainError::cancelled() == KeychainError::status(kKeychainUserCancelled));
    EXPECT_EQ(KeychainError::cancelled(), KeychainError::cancelled());
}

// How a read maps the store's statuses.
TEST(KeychainReadTest, StatusTable)
{
    struct Case {
        int status;
        bool expectBytes;
        std::optional<KeychainError> error;
    };
    const std::vector<Case> cases = {
        { kKeychainSuccess, true, std::nullopt },
        { kKeychainUserCancelled, false, KeychainError::cancelled() },
        { kKeychainAuthFailed, false, KeychainError::cancelled() },
        { kKeychainInteractionNotAllowed, false, KeychainError::status(kKeychainInteractionNotAllowed) },
        { kKeychainNotAvailable, false, KeychainError::status(kKeychainNotAvailable) },
        { kKeychainMissingEntitlement, false, KeychainError::status(kKeychainMissingEntitlement) },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        InMemorySecureStore store;
        keychainWrite(
            store, bytesOf("value"), QStringLiteral("item"), KeychainProtection::whileUnlocked);
        store.setCopyStatus(c.status);
        if (c.error) {
            try {
                (void)keychainRead(store, QStringLiteral("item"));
                ADD_FAILURE() << "no error";
            } catch (const KeychainError &error) {
                EXPECT_EQ(error, *c.error);
            }
        } else {
            const auto read = keychainRead(store, QStringLiteral("item"));
            ASSERT_TRUE(read.has_value());
            EXPECT_EQ(*read, bytesOf("value"));
        }
    }
    // A missing item is no error.
    InMemorySecureStore empty;
    EXPECT_FALSE(keychainRead(empty, QStringLiteral("missing")).has_value());
}

TEST(KeychainWriteTest, ReplacesFailsAndDeletes)
{
    InMemorySecureStore store;
    keychainWrite(store, bytesOf("one"), QStringLiteral("a"), KeychainProtection::afterFirstUnlock);
    keychainWrite(store, bytesOf("two"), QStringLiteral("a"), KeychainProtection::whileUnlocked);
    ASSERT_EQ(store.count(), 1u);
    EXPECT_EQ(store.item(QStringLiteral("a"))->bytes, bytesOf("two"));
    EXPECT_EQ(store.item(QStringLiteral("a"))->protection, KeychainProtection::whileUnlocked);

    store.setStoreStatus(kKeychainNotAvailable);
    try {
        keychainWrite(store, bytesOf("three"), QStringLiteral("a"), KeychainProtection::whileUnlocked);
        ADD_FAILURE() << "no error";
    } catch (const KeychainError &error) {
        EXPECT_EQ(error, KeychainError::status(kKeychainNotAvailable));
    }
    store.setStoreStatus(kKeychainUserCancelled);
    EXPECT_THROW(
        keychainWrite(store, bytesOf("three"), QStringLiteral("a"), KeychainProtection::whileUnlocked),
        KeychainError);
    EXPECT_EQ(store.item(QStringLiteral("a"))->bytes, bytesOf("two"));

    keychainDelete(store, QStringLiteral("a"));
    keychainDelete(store, QStringLiteral("a")); // a second delete is no error
    EXPECT_EQ(store.count(), 0u);
}

// What a failed call of the Secret Service becomes, without a bus: the
// service's own errors, the bus's, and the errors (or none) a locked
// keyring gives on some paths, which are told apart by asking the keyring.
TEST(SecretServiceStatusTest, ErrorsMapOntoStatuses)
{
    struct Case {
        const char *name;
        GQuark domain; // 0: no error at all
        int code;
        bool keyringLocked;
        int status;
        bool asksTheKeyring;
    };
    const GQuark secret = SECRET_ERROR;
    const std::vector<Case> cases = {
        { "prompt dismissed", secret, SECRET_ERROR_IS_LOCKED, true, kKeychainUserCancelled, false },
        { "cancelled", G_IO_ERROR, G_IO_ERROR_CANCELLED, false, kKeychainUserCancelled, false },
        { "no such item", secret, SECRET_ERROR_NO_SUCH_OBJECT, false, kKeychainItemNotFound, false },
        { "nobody owns the name", G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER, false, kKeychainNotAvailable,
            false },
        { "no such service", G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN, false, kKeychainNotAvailable, false },
        { "activation failed", G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_CHILD_EXITED, false, kKeychainNotAvailable, false },
        { "no answer in time", G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY, false, kKeychainNotAvailable, false },
        { "timed out", G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT, false, kKeychainNotAvailable, false },
        { "no session bus", G_IO_ERROR, G_IO_ERROR_NOT_FOUND, false, kKeychainNotAvailable, false },
        { "bus refused", G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, false, kKeychainNotAvailable, false },
        { "no error, unlocked", 0, 0, false, kKeychainFailure, true },
        { "no error, locked", 0, 0, true, kKeychainInteractionNotAllowed, true },
        { "service failure, unlocked", G_DBUS_ERROR, G_DBUS_ERROR_FAILED, false, kKeychainFailure, true },
        { "service failure, locked", G_DBUS_ERROR, G_DBUS_ERROR_FAILED, true, kKeychainInteractionNotAllowed, true },
        { "unknown object, locked", G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT, true, kKeychainInteractionNotAllowed,
            true },
        { "protocol error, unlocked", secret, SECRET_ERROR_PROTOCOL, false, kKeychainFailure, true },
        { "protocol error, locked", secret, SECRET_ERROR_PROTOCOL, true, kKeychainInteractionNotAllowed, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GError *error = c.domain ? g_error_new_literal(c.domain, c.code, "failed") : nullptr;
        int asked = 0;
        const int status = secretServiceStatus(error, [&] {
            ++asked;
            return c.keyringLocked;
        });
        if (error)
            g_error_free(error);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(asked, c.asksTheKeyring ? 1 : 0);
    }
    // Without a way to ask, an unexplained failure stays a failure.
    EXPECT_EQ(secretServiceStatus(nullptr, {}), kKeychainFailure);
}
