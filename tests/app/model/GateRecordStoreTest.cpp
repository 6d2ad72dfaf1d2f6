#include "app/model/AppModelTestAccess.h"
#include "app/model/GateTestSupport.h"
#include "app/model/PINRecord.h"
#include "platform/desktop/PrivateKeyring.h"
#include "platform/desktop/SecretServiceStore.h"

#include <gtest/gtest.h>

using namespace pellum;
using namespace pellum::test;
using platform::KeychainError;
using platform::SecretServiceStore;
using Requirement = PasswordGate::Requirement;

// A keyring that was not unlocked at log-in holds the PIN all the same, but
// a search does not show its items: the gate cannot verify the PIN for now
// and must never read it as "no PIN", which would offer to create one over
// the stored PIN. Once the keyring is unlocked the PIN is back, unchanged.
TEST(GateRecordStoreTest, ALockedKeyringIsNeverNoPIN)
{
    const auto keyring = PrivateKeyring::enter();
    if (keyring.skipped)
        GTEST_SKIP() << keyring.reason.toStdString();
    if (!keyring.inside)
        return;

    const QByteArray pin = makePINRecord(QStringLiteral("135791"), 64).encode();
    const QString account = GateRecordStore::account(gatekeys::pinRecord);
    {
        KeyringBus bus;
        ASSERT_TRUE(bus.storeItem(account.toUtf8().constData(), pin));
    }
    ASSERT_TRUE(restartKeyringLocked());

    auto &store = SecretServiceStore::shared();
    const GateRecordStore records(store);
    // The keychain layer tells a locked keyring from a missing item, with
    // and without the service's unlock prompt (which cannot be shown here).
    EXPECT_EQ(store.copy(account, false).status, platform::kKeychainInteractionNotAllowed);
    try {
        (void)records.read(gatekeys::pinRecord);
        ADD_FAILURE() << "a locked record read as a missing one";
    } catch (const KeychainError &error) {
        EXPECT_EQ(error, KeychainError::cancelled());
    }
    ManualClock clock;
    FakeGateBiometrics biometrics;
    biometrics.available = false;
    PasswordGate gate(clock.function(), store, biometrics);
    EXPECT_EQ(gate.requirement(), Requirement::unavailable());
    EXPECT_EQ(gate.storeProblem(), KeychainError::cancelled());

    {
        KeyringBus bus;
        ASSERT_TRUE(bus.unlockDefaultCollection());
    }
    gate.refresh();
    EXPECT_EQ(gate.requirement(), Requirement::authenticate(false));
    EXPECT_TRUE(AppModelTestAccess::hasPIN(gate));
    const auto stored = records.read(gatekeys::pinRecord);
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(*stored == bytesOf(pin));
    EXPECT_EQ(store.copy(QStringLiteral("gate.none"), false).status, platform::kKeychainItemNotFound);
}
