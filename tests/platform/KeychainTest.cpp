/*
 * Checks how the keychain functions turn a store's status codes into results, using an in-memory
 * store whose copy and store statuses can be forced. Errors are compared by value and by their
 * Turkish text. A read gives bytes, an empty optional for a missing item, or a thrown
 * KeychainError, while a write throws on failure and must leave the earlier item as it was.
 */
#include "platform/Keychain.h"
#include "platform/InMemorySecureStore.h"

#include <gtest/gtest.h>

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
    // Statuses with a sentence of their own come first. The others, such as kKeychainFailure and
    // -7, share a general text that carries the number, so an unknown code can still be reported.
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
        // what() has to carry the same text as message(), encoded as UTF-8, so code that catches
        // only std::exception still shows it.
        EXPECT_EQ(QString::fromUtf8(c.error.what()), c.text);
    }
    EXPECT_EQ(KeychainError::status(-1), KeychainError::status(-1));
    EXPECT_FALSE(KeychainError::status(-1) == KeychainError::status(-2));
    // Cancelling is a kind of its own, not a status that holds the cancel code. Code that looks
    // for a cancel must compare with cancelled().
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
    // A user cancel and a failed authentication both read as cancelled(), while the other failures
    // keep their status so that the message can name the cause.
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
        // A new store for each row keeps a forced status from reaching the next one.
        InMemorySecureStore store;
        keychainWrite(
            store, bytesOf("value"), QStringLiteral("item"), KeychainProtection::whileUnlocked);
        // Forced only after the write, so the item is there and the outcome comes from the copy
        // status, not from a missing item.
        store.setCopyStatus(c.status);
        if (c.error) {
            try {
                (void)keychainRead(store, QStringLiteral("item"));
                // ADD_FAILURE records the failure without throwing. Without it, a read that
                // returned normally would pass unnoticed.
                ADD_FAILURE() << "no error";
            } catch (const KeychainError &error) {
                EXPECT_EQ(error, *c.error);
            }
        } else {
            const auto read = keychainRead(store, QStringLiteral("item"));
            // ASSERT leaves the test here, since the next line dereferences the optional.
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
    // The second write under the same name replaces the item, protection included, and adds no
    // second one.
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
    // Both failed writes tried to store "three". The old bytes must survive, so a failed
    // replacement does not lose the item.
    EXPECT_EQ(store.item(QStringLiteral("a"))->bytes, bytesOf("two"));

    keychainDelete(store, QStringLiteral("a"));
    keychainDelete(store, QStringLiteral("a")); // a second delete is no error
    EXPECT_EQ(store.count(), 0u);
}
