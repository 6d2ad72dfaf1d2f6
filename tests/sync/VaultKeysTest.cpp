// The master-password flows over real HTTP against the loopback test server.
#include "sync/VaultKeys.h"

#include "sync/APIClient.h"
#include "sync/APIError.h"
#include "sync/SessionStore.h"

#include "support/AsyncTest.h"
#include "support/TestServer.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>

namespace pellum {
namespace {

using test::awaitTask;
using test::TestServer;

// Few rounds: the flows never derive keys themselves.
constexpr std::uint32_t kRounds = 10;
const QString kEmail = QStringLiteral("Ada@Example.org");

// Equal inputs must give equal keys. The same-password test derives "doğru parola" a second time
// and relies on the result matching `keys`.
DerivedKeys keysFor(const QString &password, const QString &email = kEmail)
{
    return deriveKeys(std::nullopt, email, password, kRounds);
}

// Runs the body and hands back a copy of the exception it threw, so a test can look at its error
// and text afterwards. Only the named type is caught; another type passes through and fails the
// test.
template <typename Exception, typename Body> std::optional<Exception> caught(Body body)
{
    try {
        body();
    } catch (const Exception &e) {
        return e;
    }
    // The body ended normally. Callers assert has_value() before they read the error, so an
    // expected refusal that never comes stops the test there.
    return std::nullopt;
}

// One data key and three key sets for the same address, which differ only in the password.
// GoogleTest builds a new fixture for each test, so the server, its request log and the data key
// start fresh every time.
class VaultKeysTest : public ::testing::Test {
protected:
    VaultKeysTest()
        : dek(randomDataKey())
        , oldKeys(keysFor(QStringLiteral("eski parola")))
        , keys(keysFor(QStringLiteral("doğru parola")))
        , wrongKeys(keysFor(QStringLiteral("yanlış parola")))
    { }

    // An account on the server whose wrapped key opens with `serverKeys`.
    void createAccount(const DerivedKeys &serverKeys, const QString &serverWrapped)
    {
        // serverKeys supplies only the authentication key that logins are checked against. The
        // wrapped key is passed on as given, so the caller decides which password opens it and can
        // make the two disagree.
        server.createAccount(keys.normEmail.toStdString(), VaultKeys::keyHex(serverKeys.authKey).toStdString(),
            serverWrapped.toStdString());
    }

    // A client, signed in when asked.
    std::shared_ptr<APIClient> client(bool signedIn)
    {
        // Left empty, this gives the client a store without a session, so it starts signed out.
        std::optional<AuthSession> session;
        if (signedIn) {
            // The session comes from the server object itself and not through a login of the
            // client. The tests that ask for it create the account first.
            const auto issued = server.issueSession(keys.normEmail.toStdString());
            session = AuthSession { QString::fromStdString(issued.accessToken),
                QString::fromStdString(issued.refreshToken), issued.expiresIn,
                { QString::fromStdString(issued.userId), QString::fromStdString(issued.email) } };
        }
        // Every call makes its own store, so two clients in one test share no session.
        return std::make_shared<APIClient>(
            QUrl(QString::fromStdString(server.baseURL())), &network, std::make_shared<InMemorySessionStore>(session));
    }

    TestServer server;
    // Clients get a plain pointer to this, so it must outlive them. As a fixture member it is
    // destroyed after the locals of the test body.
    QNetworkAccessManager network;
    // The key that every unlock must arrive at. A password change wraps it again under another key
    // but leaves it as it is.
    SymmetricKey dek;
    DerivedKeys oldKeys;
    DerivedKeys keys;
    DerivedKeys wrongKeys;
};

// The wrapped key opens under keys.kek, so unlock finishes from the local copy alone. The client
// is signed out, yet no login follows.
TEST_F(VaultKeysTest, UnlockWithTheLocalKeySendsNothing)
{
    const QString wrapped = wrapDEK(dek, keys.kek);
    createAccount(keys, wrapped);
    // A local vault, and a server account whose local copy is current.
    for (const bool withServer : { false, true }) {
        SCOPED_TRACE(withServer);
        auto api = withServer ? client(false) : nullptr;
        const auto unlocked = awaitTask(VaultKeys::unlock(keys, wrapped, api));
        EXPECT_EQ(unlocked.dek, dek);
        EXPECT_FALSE(unlocked.refreshedWrappedDek.has_value());
        EXPECT_FALSE(unlocked.didLogin);
    }
    // Checked after the loop, so it covers both passes.
    EXPECT_TRUE(server.requests().empty());
}

// The local copy does not open under the typed password, so unlock logs in, fetches the vault once
// and opens the server's copy instead.
TEST_F(VaultKeysTest, StaleLocalKeyOpensWithTheServersCopy)
{
    // The password was changed on another device: the server's copy is
    // wrapped under the new password, the local one under the old.
    const QString serverWrapped = wrapDEK(dek, keys.kek);
    createAccount(keys, serverWrapped);
    auto api = client(false);
    const auto unlocked = awaitTask(VaultKeys::unlock(keys, wrapDEK(dek, oldKeys.kek), api));
    EXPECT_EQ(unlocked.dek, dek);
    // The caller gets the server's exact text back, to replace its stale local copy.
    EXPECT_EQ(unlocked.refreshedWrappedDek, serverWrapped);
    EXPECT_TRUE(unlocked.didLogin);
    EXPECT_TRUE(api->hasSession());

    const auto logins = server.requests("POST", "/api/auth/login");
    ASSERT_EQ(logins.size(), 1u);
    const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(logins[0].body)).object();
    EXPECT_EQ(body.value(QStringLiteral("email")).toString(), QStringLiteral("ada@example.org"));
    EXPECT_EQ(body.value(QStringLiteral("authKey")).toString(), VaultKeys::keyHex(keys.authKey));
    EXPECT_EQ(VaultKeys::keyHex(keys.authKey).size(), 64);
    EXPECT_EQ(server.count("GET", "/api/vault"), 1u);
}

// In every row the local copy is wrapped under oldKeys.kek and opens with neither `keys` nor
// `wrongKeys`, so the outcome rests on the server. With no server, or a refused login, the
// password counts as wrong. Once the login succeeds, a copy that still does not open means a
// damaged key.
TEST_F(VaultKeysTest, WrongPasswordEndsAsWrongPasswordAndAProvenOneAsADamagedKey)
{
    struct Case {
        const char *name;
        bool withServer;
        bool serverCopyOpens; // the login succeeds but the copy is wrapped under another key
        std::size_t logins;
        VaultKeys::UnlockError error;
        QString text;
    };
    const QString wrong = QStringLiteral("Ana parola hatalı.");
    // The server accepted the password: it is right, the key is damaged.
    const QString damaged = QStringLiteral("Ana parola doğru, ancak kasa anahtarı bozuk ve açılamıyor. Kasası açık "
                                           "olan başka bir cihazda ana parolayı değiştir; anahtar yeniden "
                                           "kaydedilir. Sonra yeniden dene.");
    const std::vector<Case> cases = {
        { "local vault", false, false, 0, VaultKeys::UnlockError::wrongPassword, wrong },
        { "login refused", true, false, 1, VaultKeys::UnlockError::wrongPassword, wrong },
        { "server copy does not open", true, true, 1, VaultKeys::UnlockError::damagedKey, damaged },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A server for each row, so the login count starts at zero.
        TestServer own;
        // True selects the right password, so the login passes. The server's copy stays wrapped
        // under oldKeys.kek and does not open in any row.
        const DerivedKeys &typed = c.serverCopyOpens ? keys : wrongKeys;
        own.createAccount(keys.normEmail.toStdString(), VaultKeys::keyHex(keys.authKey).toStdString(),
            wrapDEK(dek, oldKeys.kek).toStdString());
        auto api = c.withServer ? std::make_shared<APIClient>(
                       QUrl(QString::fromStdString(own.baseURL())), &network, std::make_shared<InMemorySessionStore>())
                                : nullptr;
        const auto error = caught<VaultKeys::UnlockException>(
            [&] { awaitTask(VaultKeys::unlock(typed, wrapDEK(dek, oldKeys.kek), api)); });
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->error(), c.error);
        EXPECT_EQ(error->text(), c.text);
        EXPECT_EQ(own.count("POST", "/api/auth/login"), c.logins);
    }
}

// The local copy does not open, but it might just be stale, so only the server could call the
// password wrong. Without its answer the network error must come through.
TEST_F(VaultKeysTest, OfflineWithAWrongPasswordGivesTheNetworkError)
{
    createAccount(keys, wrapDEK(dek, keys.kek));
    auto api = client(false);
    server.stop();
    // The server has to be down before unlock starts, or the login could still be answered and end
    // as a wrong password.
    server.waitUntilStopped();
    const auto error
        = caught<APIException>([&] { awaitTask(VaultKeys::unlock(wrongKeys, wrapDEK(dek, keys.kek), api)); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->error().kind(), APIError::Kind::network);
    EXPECT_EQ(error->error().errorDescription(), QStringLiteral("Sunucuya ulaşılamadı. Bağlantını kontrol et."));
}

TEST_F(VaultKeysTest, ChangeToTheSamePasswordIsRefusedFirst)
{
    createAccount(keys, wrapDEK(dek, keys.kek));
    // An all-zero data key would fail to seal: the refusal comes before.
    const SymmetricKey zero(32);
    for (const bool withServer : { false, true }) {
        // Signed in, so a missing session cannot be the reason for the refusal.
        auto api = withServer ? client(true) : nullptr;
        const auto error = caught<VaultKeys::ChangeException>([&] {
            awaitTask(VaultKeys::changeMasterPassword(
                zero, wrapDEK(dek, keys.kek), keys, keysFor(QStringLiteral("doğru parola")), api));
        });
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->error(), VaultKeys::ChangeError::samePassword);
        EXPECT_EQ(error->text(), QStringLiteral("Yeni ana parola mevcut paroladan farklı olmalı."));
    }
    // The refusal comes before the server is asked.
    EXPECT_EQ(server.count("PUT", "/api/vault"), 0u);
}

// With a client, the server judges the current password by its authentication key. One refused and
// one accepted change are made, which gives two PUT requests in that order.
TEST_F(VaultKeysTest, ChangeOnTheServer)
{
    createAccount(keys, wrapDEK(dek, keys.kek));
    auto api = client(true);
    const DerivedKeys next = keysFor(QStringLiteral("yeni parola"));

    // The current password does not match locally: the server still decides,
    // and refuses it.
    const auto refused = caught<VaultKeys::ChangeException>(
        [&] { awaitTask(VaultKeys::changeMasterPassword(dek, wrapDEK(dek, keys.kek), wrongKeys, next, api)); });
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->error(), VaultKeys::ChangeError::wrongCurrentPassword);
    EXPECT_EQ(refused->text(), QStringLiteral("Mevcut ana parola hatalı."));
    // The refusal came from the server: the request did go out.
    EXPECT_EQ(server.count("PUT", "/api/vault"), 1u);

    const QString rewrapped = awaitTask(VaultKeys::changeMasterPassword(dek, wrapDEK(dek, keys.kek), keys, next, api));
    EXPECT_EQ(unwrapDEK(rewrapped, next.kek), dek);
    // The returned key and the server's copy are the same text, so a caller that stores the result
    // stays in step with the server.
    EXPECT_EQ(server.wrappedDek(keys.normEmail.toStdString()), rewrapped.toStdString());
    const auto puts = server.requests("PUT", "/api/vault");
    // Asserted because puts[1], the accepted change, is read next.
    ASSERT_EQ(puts.size(), 2u);
    const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(puts[1].body)).object();
    EXPECT_EQ(body.value(QStringLiteral("currentAuthKey")).toString(), VaultKeys::keyHex(keys.authKey));
    EXPECT_EQ(body.value(QStringLiteral("newAuthKey")).toString(), VaultKeys::keyHex(next.authKey));
    EXPECT_EQ(body.value(QStringLiteral("wrappedDek")).toString(), rewrapped);
    EXPECT_FALSE(body.contains(QStringLiteral("newEmail"))); // the address did not change
    // Nothing secret beyond the authentication keys travelled.
    for (const SymmetricKey *secret :
        std::initializer_list<const SymmetricKey *> { &keys.kek, &keys.masterKey, &next.kek, &next.masterKey })
        EXPECT_EQ(puts[1].body.find(VaultKeys::keyHex(*secret).toStdString()), std::string::npos);

    // The new password now logs in.
    auto fresh = client(false);
    // The local copy is still wrapped under the old password, so this succeeds only through a
    // login with the new authentication key and the server's rewrapped copy.
    EXPECT_EQ(awaitTask(VaultKeys::unlock(next, wrapDEK(dek, keys.kek), fresh)).dek, dek);
}

// Without a server the stored key is the proof: it must open under the current password and give
// the very data key passed in.
TEST_F(VaultKeysTest, ChangeOfALocalVault)
{
    const DerivedKeys next = keysFor(QStringLiteral("yeni parola"));
    const QString wrapped = wrapDEK(dek, keys.kek);

    const QString rewrapped = awaitTask(VaultKeys::changeMasterPassword(dek, wrapped, keys, next, nullptr));
    EXPECT_EQ(unwrapDEK(rewrapped, next.kek), dek);
    EXPECT_NE(rewrapped, wrapDEK(dek, next.kek)); // a fresh nonce each time

    // A wrong current password, and a stored key that opens to another key.
    for (const auto &[current, stored] : std::vector<std::pair<DerivedKeys, QString>> {
             { wrongKeys, wrapped }, { keys, wrapDEK(randomDataKey(), keys.kek) } }) {
        const auto error = caught<VaultKeys::ChangeException>(
            [&] { awaitTask(VaultKeys::changeMasterPassword(dek, stored, current, next, nullptr)); });
        ASSERT_TRUE(error.has_value());
        // Opening is not enough. In the second pair the password fits, but the stored key holds
        // another data key, and the change is refused in the same way.
        EXPECT_EQ(error->error(), VaultKeys::ChangeError::wrongCurrentPassword);
    }

    // The stored key opens to dek and not to the key passed in, yet a CryptoException comes out
    // and not a ChangeException: the zero key is reported ahead of that mismatch.
    const auto zero = caught<CryptoException>(
        [&] { awaitTask(VaultKeys::changeMasterPassword(SymmetricKey(32), wrapped, keys, next, nullptr)); });
    ASSERT_TRUE(zero.has_value());
    EXPECT_EQ(zero->error(), CryptoError::zeroKey);
}

// The refusal runs first because it must leave both the account and the session in place, and the
// second call with the same client needs them. Success removes both.
TEST_F(VaultKeysTest, DeleteAccount)
{
    const QString wrapped = wrapDEK(dek, keys.kek);
    createAccount(keys, wrapped);
    auto api = client(true);

    const auto refused
        = caught<VaultKeys::DeleteException>([&] { awaitTask(VaultKeys::deleteAccount(wrongKeys, wrapped, api)); });
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->text(), QStringLiteral("Ana parola hatalı. Hesap silinmedi."));
    EXPECT_TRUE(server.hasAccount(keys.normEmail.toStdString()));
    EXPECT_TRUE(api->hasSession());

    awaitTask(VaultKeys::deleteAccount(keys, wrapped, api));
    EXPECT_FALSE(server.hasAccount(keys.normEmail.toStdString()));
    EXPECT_FALSE(api->hasSession());
}

// With no server, the wrapped key passed in decides: keys that open it are accepted, and others
// are refused.
TEST_F(VaultKeysTest, DeleteALocalVault)
{
    const QString wrapped = wrapDEK(dek, keys.kek);
    awaitTask(VaultKeys::deleteAccount(keys, wrapped, nullptr));
    const auto refused
        = caught<VaultKeys::DeleteException>([&] { awaitTask(VaultKeys::deleteAccount(wrongKeys, wrapped, nullptr)); });
    ASSERT_TRUE(refused.has_value());
    // No account exists to be deleted: the refusal speaks of the vault.
    EXPECT_EQ(refused->error(), VaultKeys::DeleteError::wrongLocalPassword);
    // what() carries the text as UTF-8, so it is decoded that way to keep the Turkish letters.
    EXPECT_EQ(QString::fromUtf8(refused->what()), QStringLiteral("Ana parola hatalı. Kasa silinmedi."));
}

} // namespace
} // namespace pellum

namespace pellum {
namespace {

// The password is right and the login passes, but the server's key is malformed, so unlock ends in
// an APIException of kind decoding. That differs from a well-formed key that does not open, which
// ends as damagedKey.
TEST_F(VaultKeysTest, AServerKeyOfTheWrongFormIsTheServersFaultNotAWrongPassword)
{
    // The local copy is stale; the server's is damaged.
    for (const std::string &damaged : { std::string("v1.d3JhcHBlZA=="), std::string("v2.") + std::string(80, 'A'),
             std::string("not a key") }) {
        SCOPED_TRACE(damaged);
        // A new server for each value, so the same address can be registered again.
        TestServer own;
        own.createAccount(keys.normEmail.toStdString(), VaultKeys::keyHex(keys.authKey).toStdString(), damaged);
        auto api = std::make_shared<APIClient>(
            QUrl(QString::fromStdString(own.baseURL())), &network, std::make_shared<InMemorySessionStore>());
        const auto error
            = caught<APIException>([&] { awaitTask(VaultKeys::unlock(keys, wrapDEK(dek, oldKeys.kek), api)); });
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->error().kind(), APIError::Kind::decoding);
    }
}

} // namespace
} // namespace pellum
