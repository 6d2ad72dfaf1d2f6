/*
 * Checks the keychain store that sits on the desktop's Secret Service, from three sides. One test
 * writes, reads and deletes items in a real but private keyring, and one runs with no service
 * reachable; both start this program again with a changed environment and judge that run by its
 * exit code and output. The last needs no bus: it feeds made-up errors to the function that turns
 * them into statuses.
 */
#include "platform/desktop/SecretServiceStore.h"

#include "platform/Keychain.h"
#include "platform/desktop/PrivateKeyring.h"

#include <gtest/gtest.h>

#include <libsecret/secret.h>

#include <vector>

using namespace pellum::platform;
using pellum::test::PrivateKeyring;
using pellum::test::secretServiceItemCount;

TEST(SecretServiceStoreTest, ItemsInARealKeyring)
{
    const auto keyring = PrivateKeyring::enter();
    if (keyring.skipped)
        GTEST_SKIP() << keyring.reason.toStdString();
    // Reached in the outer run, after the inner run's result was checked, and also when the
    // private keyring could not be set up, which has already been recorded as a failure. The
    // checks below must not go on to the user's own keyring.
    if (!keyring.inside)
        return;

    auto &store = SecretServiceStore::shared();
    const QString account = QStringLiteral("session");
    // The keyring is new, so a missing item is the first thing to see: an empty optional from
    // keychainRead, a not-found status from the store itself.
    EXPECT_FALSE(keychainRead(store, account).has_value());
    EXPECT_EQ(store.copy(account, false).status, kKeychainItemNotFound);

    const auto first = SecretBytes::fromString(R"({"accessToken":"a"})");
    const auto second = SecretBytes::fromString(R"({"accessToken":"b"})");
    keychainWrite(store, first, account, KeychainProtection::afterFirstUnlock);
    keychainWrite(store, second, account, KeychainProtection::afterFirstUnlock);
    // Counted by a separate search, because a read alone could not tell a replaced item from a
    // second one beside it.
    EXPECT_EQ(secretServiceItemCount("session"), 1);
    const auto read = keychainRead(store, account);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, second);
    const auto copied = store.copy(account, false);
    EXPECT_EQ(copied.status, kKeychainSuccess);
    ASSERT_TRUE(copied.bytes.has_value());
    EXPECT_EQ(*copied.bytes, second);

    // Raw key bytes (zeros and bytes that are not UTF-8) come back unchanged,
    // and accounts stay apart.
    SecretBytes key(32);
    // The product is cut to its low byte: i = 6 gives 222, and i = 7 gives 259, stored as 3. The
    // 32 bytes are all different and start with a zero.
    for (std::size_t i = 0; i < key.size(); ++i)
        key.data()[i] = static_cast<std::uint8_t>(i * 37);
    keychainWrite(store, key, QStringLiteral("dek.biometric"), KeychainProtection::whileUnlocked);
    EXPECT_EQ(*keychainRead(store, QStringLiteral("dek.biometric")), key);
    EXPECT_EQ(*keychainRead(store, account), second);

    keychainDelete(store, account);
    EXPECT_EQ(secretServiceItemCount("session"), 0);
    EXPECT_FALSE(keychainRead(store, account).has_value());
    // Deleting "session" must leave the other account's item in place.
    EXPECT_EQ(secretServiceItemCount("dek.biometric"), 1);
    keychainDelete(store, account); // nothing left to delete: no error
}

// Without a Secret Service every call ends quickly with a status of our
// own, and nothing falls back to another place. The check runs in a second
// run of this program, whose session bus address leads nowhere.
TEST(SecretServiceStoreTest, NoSecretServiceIsAStatus)
{
    // Set only for the second run, which does the real checks and returns before it could start a
    // third.
    if (qEnvironmentVariableIsSet("PELLUM_NO_SECRET_SERVICE")) {
        auto &store = SecretServiceStore::shared();
        const QString account = QStringLiteral("session");
        EXPECT_EQ(store.copy(account, false).status, kKeychainNotAvailable);
        try {
            keychainWrite(
                store, SecretBytes::fromString("x"), account, KeychainProtection::afterFirstUnlock);
            // Reached only if the write did not throw; a silent success would mean the secret went
            // somewhere else.
            ADD_FAILURE() << "no error";
        } catch (const KeychainError &error) {
            EXPECT_EQ(error, KeychainError::status(kKeychainNotAvailable));
        }
        try {
            (void)keychainRead(store, account);
            ADD_FAILURE() << "no error";
        } catch (const KeychainError &error) {
            EXPECT_EQ(error, KeychainError::status(kKeychainNotAvailable));
        }
        // Unlike reading and writing, deleting is expected to return without an exception here;
        // one that escaped would fail the test.
        keychainDelete(store, account);
        return;
    }
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PELLUM_NO_SECRET_SERVICE"), QStringLiteral("1"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    // Nothing creates "no-bus" in the fresh folder, so connecting fails at once. The address is
    // set rather than removed because GLib would otherwise look for a bus elsewhere, such as in
    // XDG_RUNTIME_DIR or by launching one through DISPLAY.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=%1/no-bus").arg(home.path()));
    env.remove(QStringLiteral("DISPLAY"));
    QProcess inner;
    inner.setProcessEnvironment(env);
    inner.setProcessChannelMode(QProcess::MergedChannels);
    inner.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_filter=SecretServiceStoreTest.NoSecretServiceIsAStatus") });
    ASSERT_TRUE(inner.waitForFinished(60'000));
    const std::string output = inner.readAll().toStdString();
    EXPECT_EQ(inner.exitCode(), 0) << output;
    // GoogleTest also exits with 0 when the filter matches no test, so the output must show that
    // one really ran. Renaming this test means changing the filter above too.
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

// What a failed call of the Secret Service becomes, without a bus: the
// service's own errors, the bus's, and the errors (or none) a locked
// keyring gives on some paths, which are told apart by asking the keyring.
TEST(SecretServiceStatusTest, ErrorsMapOntoStatuses)
{
    // One failed call and its expected outcome. keyringLocked is the answer the keyring would
    // give, and asksTheKeyring says whether it may be asked at all: an error that explains itself
    // must be mapped without the question.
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
        // A domain of 0 stands for a call that failed without leaving an error, passed on as null.
        GError *error = c.domain ? g_error_new_literal(c.domain, c.code, "failed") : nullptr;
        int asked = 0;
        // Counts the questions as well as answering them. G_DBUS_ERROR_FAILED, for example, asks
        // once and becomes "interaction not allowed" if locked, a plain failure if not; a
        // dismissed prompt stays "cancelled" with no question, though its keyring is locked.
        const int status = secretServiceStatus(error, [&] {
            ++asked;
            return c.keyringLocked;
        });
        // The error still belongs to the test after the call, so it is freed here.
        if (error)
            g_error_free(error);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(asked, c.asksTheKeyring ? 1 : 0);
    }
    // Without a way to ask, an unexplained failure stays a failure.
    EXPECT_EQ(secretServiceStatus(nullptr, {}), kKeychainFailure);
}
