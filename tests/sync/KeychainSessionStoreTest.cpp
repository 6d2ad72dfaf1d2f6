/*
 * Saves, replaces, clears and reloads a session through KeychainSessionStore and checks what the
 * secure store beneath it then holds. One shared sequence runs against the in-memory store and
 * against a real keyring, so both must behave alike; each caller passes its own way to count
 * items. The in-memory store can also be told to fail, which shows that a failed write or read
 * never reaches the caller as an exception.
 */
#include "sync/KeychainSessionStore.h"

#include "platform/InMemorySecureStore.h"
#include "platform/desktop/PrivateKeyring.h"
#include "platform/desktop/SecretServiceStore.h"

#include <gtest/gtest.h>

using namespace pellum;
using platform::InMemorySecureStore;
using platform::SecretBytes;

namespace {

// The token is also the stem of the refresh token, so two sessions differ in both, and swapped
// fields would show in a comparison.
AuthSession sessionNamed(const QString &token)
{
    return AuthSession { token, token + QStringLiteral("-refresh"), 900,
        { QStringLiteral("u1"), QStringLiteral("ada@example.org") } };
}

const QString kAccount = QString::fromLatin1(kSessionAccount);

// The checks shared by the in-memory store and the real keyring.
void checkSessionItem(platform::SecureKeyValueStore &secure, const std::function<int()> &itemCount)
{
    // Needs a store without a session item at the start, and leaves it that way.
    KeychainSessionStore store(secure);
    EXPECT_FALSE(store.load().has_value());

    store.save(sessionNamed(QStringLiteral("first")));
    store.save(sessionNamed(QStringLiteral("second/with+slash")));
    EXPECT_EQ(itemCount(), 1);
    EXPECT_EQ(store.load(), sessionNamed(QStringLiteral("second/with+slash")));

    // Saving no session deletes the item instead of writing an empty one, hence the count of 0.
    store.save(std::nullopt);
    EXPECT_EQ(itemCount(), 0);
    EXPECT_FALSE(store.load().has_value());

    // Bytes that are not an AuthSession load as none.
    for (const char *bytes : { "not json", "{}", R"({"accessToken":"a","refreshToken":"b","expiresIn":"900",
                                                    "user":{"id":"u","email":"e"}})" }) {
        // Written past the session store but under the same account, so load finds these bytes.
        // The last text has every field, but expiresIn is the string "900" where a number is
        // needed.
        platform::keychainWrite(secure, SecretBytes::fromString(bytes), kAccount,
            platform::KeychainProtection::afterFirstUnlock);
        EXPECT_FALSE(store.load().has_value()) << bytes;
    }
    store.save(std::nullopt);
}

} // namespace

TEST(KeychainSessionStoreTest, OneItemInMemory)
{
    InMemorySecureStore secure;
    checkSessionItem(secure, [&] { return static_cast<int>(secure.count()); });
    // Written for after the first unlock, loaded without ever prompting.
    KeychainSessionStore store(secure);
    store.save(sessionNamed(QStringLiteral("t")));
    EXPECT_EQ(secure.item(kAccount)->protection, platform::KeychainProtection::afterFirstUnlock);
    ASSERT_TRUE(store.load().has_value());
    EXPECT_EQ(secure.promptingCopies(), 0);
}

TEST(KeychainSessionStoreTest, FailuresAreNeverReported)
{
    InMemorySecureStore secure;
    KeychainSessionStore store(secure);
    store.save(sessionNamed(QStringLiteral("kept")));

    // A write that fails is dropped; the old item stays as it was.
    secure.setStoreStatus(platform::kKeychainNotAvailable);
    // The status makes the write fail, and save has to swallow that.
    EXPECT_NO_THROW(store.save(sessionNamed(QStringLiteral("lost"))));
    secure.setStoreStatus(platform::kKeychainUserCancelled);
    EXPECT_NO_THROW(store.save(sessionNamed(QStringLiteral("lost"))));
    secure.setStoreStatus(platform::kKeychainSuccess);
    EXPECT_EQ(store.load(), sessionNamed(QStringLiteral("kept")));

    // A locked keyring or any other status reads as no session, and never
    // prompts.
    for (const int status : { platform::kKeychainUserCancelled, platform::kKeychainInteractionNotAllowed,
             platform::kKeychainNotAvailable }) {
        // The item "kept" is still stored here, so an empty result comes from the status and not
        // from a missing item.
        secure.setCopyStatus(status);
        EXPECT_FALSE(store.load().has_value());
    }
    EXPECT_EQ(secure.promptingCopies(), 0);
}

TEST(KeychainSessionStoreTest, OneItemInARealKeyring)
{
    const auto keyring = test::PrivateKeyring::enter();
    if (keyring.skipped)
        GTEST_SKIP() << keyring.reason.toStdString();
    // Nothing below may run outside the private keyring: the shared store is taken only after this
    // check, so no item is written elsewhere.
    if (!keyring.inside)
        return;
    auto &secure = platform::SecretServiceStore::shared();
    checkSessionItem(secure, [] { return test::secretServiceItemCount(kSessionAccount); });
}
