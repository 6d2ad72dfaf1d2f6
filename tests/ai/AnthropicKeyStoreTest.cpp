#include "ai/AnthropicKeyStore.h"
#include "ai/AIErrors.h"
#include "platform/InMemorySecureStore.h"
#include "platform/Keychain.h"
#include "platform/desktop/PrivateKeyring.h"
#include "platform/desktop/SecretServiceStore.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellum {
namespace {

TEST(AnthropicKeyFormat, Table)
{
    struct Case {
        QString text;
        bool looksLikeKey;
    };
    const std::vector<Case> cases = {
        { u"sk-ant-"_s, true },
        { u"sk-ant-api03-AbC_d~!"_s, true },
        { u""_s, false },
        { u"sk-ant"_s, false },
        { u"SK-ANT-abc"_s, false },
        { u" sk-ant-abc"_s, false },
        { u"sk-ant- "_s, false },
        { u"sk-ant-a b"_s, false },
        { u"sk-ant-a\tb"_s, false },
        { u"sk-ant-ab\n"_s, false },
        { u"sk-ant-ç"_s, false },
        { u"sk-ant-\u00a0"_s, false },
        { u"sk-ant-\U0001F511"_s, false },
        { u"sk-ant-\u007f"_s, false },
    };
    for (const Case &c : cases)
        EXPECT_EQ(looksLikeAnthropicKey(c.text), c.looksLikeKey) << c.text.toStdString();
    EXPECT_FALSE(hasNonPrintableASCII(QString()));
}

TEST(KeychainAnthropicKeyStore, SavesInPlaceAndKeepsTheOldKeyWhenRefused)
{
    platform::InMemorySecureStore secure;
    KeychainAnthropicKeyStore store(secure);
    EXPECT_EQ(store.read(), std::nullopt);
    store.remove(); // nothing stored: no error
    store.save(u"sk-ant-first"_s);
    store.save(u"sk-ant-second"_s);
    EXPECT_EQ(store.read(), u"sk-ant-second"_s);
    const auto item = secure.copy(u"ai.anthropic"_s, false);
    ASSERT_TRUE(item.bytes);

    // A store that refuses the write (no Secret Service): the old key stays.
    secure.setStoreStatus(platform::kKeychainNotAvailable);
    EXPECT_THROW(store.save(u"sk-ant-third"_s), AnthropicKeyStoreError);
    secure.setStoreStatus(platform::kKeychainSuccess);
    EXPECT_EQ(store.read(), u"sk-ant-second"_s);
    EXPECT_EQ(AnthropicKeyStoreError().description(), u"Bu sistemde anahtar güvenle saklanamıyor."_s);

    // Bytes that are not UTF-8 read as no key.
    secure.store(platform::SecretBytes { 0x73, 0xff, 0x6b }, u"ai.anthropic"_s,
        platform::KeychainProtection::whileUnlocked);
    EXPECT_EQ(store.read(), std::nullopt);
    store.remove();
    EXPECT_EQ(store.read(), std::nullopt);
}

TEST(KeychainAnthropicKeyStore, RealSecretService)
{
    const auto keyring = test::PrivateKeyring::enter();
    if (keyring.skipped)
        GTEST_SKIP() << keyring.reason.toStdString();
    if (!keyring.inside)
        return;
    KeychainAnthropicKeyStore store(platform::SecretServiceStore::shared());
    EXPECT_EQ(store.read(), std::nullopt);
    store.save(u"sk-ant-one"_s);
    store.save(u"sk-ant-two"_s);
    EXPECT_EQ(test::secretServiceItemCount("ai.anthropic"), 1);
    EXPECT_EQ(store.read(), u"sk-ant-two"_s);
    store.remove();
    EXPECT_EQ(store.read(), std::nullopt);
    EXPECT_EQ(test::secretServiceItemCount("ai.anthropic"), 0);
}

} // namespace
} // namespace pellum
