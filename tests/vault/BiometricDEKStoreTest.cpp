/*
 * Exercises the keyring copy of a 32-byte key that is released after a biometric check. An
 * in-memory store takes the keyring's place and a scripted sensor the prompt's, so a test can set
 * how both answer, then look at the released key, the error thrown and what is left stored.
 * Reading goes to the prompt first and to the keyring second, and a match is needed to get from
 * one to the other. Storing needs a usable sensor but shows no prompt.
 */
#include "vault/BiometricDEKStore.h"
#include "vault/VaultTestAccess.h"

#include "platform/InMemorySecureStore.h"

#include <gtest/gtest.h>

using namespace pellum;
using platform::BiometricAuthenticator;
using platform::BiometryKind;
using platform::InMemorySecureStore;
using platform::KeychainError;

namespace {

// Stands for a sensor with an enrolment; every prompt ends as told.
class FakeBiometrics final : public BiometricAuthenticator {
public:
    BiometryKind biometryKind() const override { return kind; }
    bool canBindToCurrentEnrolment() const override { return canBind; }
    Outcome authenticate(const QString &reason, const QString &cancelTitle) override
    {
        ++prompts;
        // Taken while the prompt is showing, so 0 means the keyring had not been read by then.
        // With no store attached it becomes -1, which can't pass for a count of zero.
        keyringReadsAtPrompt = store ? store->promptingCopies() : -1;
        lastReason = reason;
        lastCancelTitle = cancelTitle;
        return outcome;
    }

    BiometryKind kind = BiometryKind::fingerprint;
    bool canBind = true;
    Outcome outcome = Outcome::matched;
    int prompts = 0;
    // The store's reads counted when the prompt showed.
    const InMemorySecureStore *store = nullptr;
    int keyringReadsAtPrompt = -1;
    QString lastReason;
    QString lastCancelTitle;
};

SymmetricKey keyOf(std::uint8_t fill)
{
    SymmetricKey key(32);
    for (std::size_t i = 0; i < key.size(); ++i)
        key.data()[i] = fill;
    return key;
}

template <typename Body> std::optional<KeychainError> keychainErrorOf(Body body)
{
    // Catches KeychainError alone: another exception type passes through and fails the test. A
    // body that ends normally gives nullopt, so comparing the result with an expected error also
    // fails when nothing was thrown.
    try {
        body();
    } catch (const KeychainError &e) {
        return e;
    }
    return std::nullopt;
}

class BiometricDEKStoreTest : public ::testing::Test {
protected:
    InMemorySecureStore secure;
    FakeBiometrics biometrics;
    // Members are built in the order they are declared, so this one has to stay below the two it
    // is given.
    BiometricDEKStore store { secure, biometrics };
    const QString account = QString::fromLatin1(kBiometricDEKAccount);
};

} // namespace

TEST_F(BiometricDEKStoreTest, StoresAndReleasesOnAMatch)
{
    store.store(keyOf(1));
    store.store(keyOf(2));
    // The second key replaced the first under the same account instead of adding an item.
    EXPECT_EQ(secure.count(), 1u);
    EXPECT_EQ(secure.item(account)->protection, platform::KeychainProtection::whileUnlocked);

    const auto released = store.read(QStringLiteral("Pellum kasanı aç"));
    ASSERT_TRUE(released.has_value());
    EXPECT_EQ(*released, keyOf(2));
    EXPECT_EQ(biometrics.lastReason, QStringLiteral("Pellum kasanı aç"));
    EXPECT_EQ(biometrics.lastCancelTitle, QStringLiteral("Ana parolayı kullan"));

    store.remove();
    EXPECT_FALSE(store.read(QStringLiteral("r")).has_value());
    // Two reads make two prompts, so neither the two stores nor the removal asked for one.
    EXPECT_EQ(biometrics.prompts, 2); // the prompt comes first, also without a copy
}

// The copy leaves the keyring only after a match: a cancelled, failed or
// impossible check never reads it.
TEST_F(BiometricDEKStoreTest, TheKeyringIsReadOnlyAfterAMatch)
{
    using Outcome = BiometricAuthenticator::Outcome;
    for (const Outcome outcome : { Outcome::cancelled, Outcome::failed, Outcome::unavailable, Outcome::matched }) {
        SCOPED_TRACE(static_cast<int>(outcome));
        InMemorySecureStore s;
        FakeBiometrics b;
        // Must be set before the read; left null, the count at the prompt would be -1 and the
        // check for 0 below would fail.
        b.store = &s;
        b.outcome = outcome;
        BiometricDEKStore dekStore(s, b);
        dekStore.store(keyOf(4));
        try {
            const auto released = dekStore.read(QStringLiteral("r"));
            // Ending without a match may show as an empty result or as a cancelled error, and both
            // are accepted here. ReadOutcomes pins down which outcomes throw.
            EXPECT_EQ(released.has_value(), outcome == Outcome::matched);
        } catch (const KeychainError &error) {
            EXPECT_EQ(error, KeychainError::cancelled());
        }
        EXPECT_EQ(b.keyringReadsAtPrompt, 0);
        EXPECT_EQ(s.promptingCopies(), outcome == Outcome::matched ? 1 : 0);
    }
}

TEST_F(BiometricDEKStoreTest, UnavailableBiometryLeavesTheOldCopy)
{
    store.store(keyOf(1));
    for (const bool noSensor : { true, false }) {
        FakeBiometrics other;
        // The second pass has a face sensor that can't bind to the enrolment, so having a sensor
        // isn't enough to store a key.
        other.kind = noSensor ? BiometryKind::none : BiometryKind::face;
        other.canBind = false;
        BiometricDEKStore unavailable(secure, other);
        const auto error = keychainErrorOf([&] { unavailable.store(keyOf(9)); });
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->message(), QStringLiteral("Bu cihazda biyometrik doğrulama kullanılamıyor."));
        // The refusal comes before the stored item is touched: key 1 is still there after key 9
        // was turned down.
        EXPECT_EQ(secure.item(account)->bytes, keyOf(1));
    }

    // This platform's own biometry: never available, nothing released.
    BiometricDEKStore system(secure);
    EXPECT_EQ(VaultTestAccess::biometryKind(system), BiometryKind::none);
    EXPECT_EQ(keychainErrorOf([&] { system.store(keyOf(9)); }), KeychainError::biometryUnavailable());
    // With no usable biometry a read comes back empty, while a store throws.
    EXPECT_FALSE(system.read(QStringLiteral("r")).has_value());
    EXPECT_EQ(secure.item(account)->bytes, keyOf(1));
}

TEST_F(BiometricDEKStoreTest, FailedWriteLosesTheOldCopy)
{
    store.store(keyOf(1));
    secure.setStoreStatus(platform::kKeychainInteractionNotAllowed);
    EXPECT_EQ(keychainErrorOf([&] { store.store(keyOf(2)); }),
        KeychainError::status(platform::kKeychainInteractionNotAllowed));
    // Unlike a refusal for lack of biometry, a failed write leaves neither key: the old one is
    // gone and the new one didn't arrive.
    EXPECT_FALSE(secure.item(account).has_value());
}

TEST_F(BiometricDEKStoreTest, ReadOutcomes)
{
    struct Case {
        const char *name;
        BiometricAuthenticator::Outcome outcome;
        int copyStatus;
        std::optional<KeychainError> error;
    };
    using Outcome = BiometricAuthenticator::Outcome;
    const std::vector<Case> cases = {
        { "cancelled", Outcome::cancelled, platform::kKeychainSuccess, KeychainError::cancelled() },
        { "no match", Outcome::failed, platform::kKeychainSuccess, KeychainError::cancelled() },
        { "keyring prompt dismissed", Outcome::matched, platform::kKeychainUserCancelled, KeychainError::cancelled() },
        { "other status", Outcome::matched, platform::kKeychainInteractionNotAllowed,
            KeychainError::status(platform::kKeychainInteractionNotAllowed) },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        InMemorySecureStore s;
        FakeBiometrics b;
        BiometricDEKStore dekStore(s, b);
        dekStore.store(keyOf(3));
        // Set after the key is stored, so that a copy exists and the error can come from the read
        // alone. In the last two rows the sensor matches and the keyring's status decides.
        b.outcome = c.outcome;
        s.setCopyStatus(c.copyStatus);
        const auto error = keychainErrorOf([&] { (void)dekStore.read(QStringLiteral("r")); });
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(*error, *c.error);
        EXPECT_EQ(error->message(), c.error->message());
    }
    EXPECT_EQ(KeychainError::cancelled().message(), QStringLiteral("İptal edildi."));
}

TEST_F(BiometricDEKStoreTest, ACopyOfTheWrongLengthReadsAsNone)
{
    // Written straight to the keyring under the store's account, past the class under test. The
    // prompt matches, but 16 bytes must come back as no key instead of as a short one.
    platform::keychainWrite(
        secure, platform::SecretBytes(16), account, platform::KeychainProtection::whileUnlocked);
    EXPECT_FALSE(store.read(QStringLiteral("r")).has_value());
}
