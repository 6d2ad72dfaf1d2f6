// Account creation, sign-in, the upgrade of a device-only vault, unlocking
// by password and biometrics, master-password checks and changes, account
// deletion and the device reset, against the loopback server.
#include "app/model/AppModelTestSupport.h"

#include "app/model/AppModelTestAccess.h"
#include "platform/ThreadPools.h"
#include "support/PoolThreads.h"
#include "sync/KeychainSessionStore.h"
#include "sync/SyncTestAccess.h"
#include "vault/AttachmentError.h"
#include "vault/BiometricDEKStore.h"

#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>

namespace pellum::test {
namespace {

using Phase = AppModel::Phase;

const QString kEmail = QStringLiteral("ada@example.org");
const QString kPassword = QStringLiteral("hesap parolası");
// Has to differ from kPassword: the upgrade tests show that the data key was wrapped anew by
// opening it with the key derived from kPassword, which would prove nothing if both passwords were
// equal.
const QString kLocalPassword = QStringLiteral("yerel parola");

// Adds to the shared fixture the steps that several account tests repeat: catching an unlock
// error, fetching a sign-up code, and playing a second device that changes the password on the
// server.
class AppModelAccountsTest : public AppModelFixture {
protected:
    // Runs the unlock to its end and turns an UnlockException into a value; nullopt means that it
    // ended without an error. An exception of another type, such as APIException, is let through
    // and fails the test, so a server failure cannot pass for a wrong password.
    std::optional<AppModel::UnlockException> unlockErrorOf(const QString &password)
    {
        try {
            awaitTask(model->unlock(password));
        } catch (const AppModel::UnlockException &e) {
            return e;
        }
        return std::nullopt;
    }

    // A sign-up code sent to the address, as the user would type it.
    std::optional<QString> codeFor(const QString &email)
    {
        // The request goes through the model, which therefore needs a server address, while the
        // code is read back from the server under the address exactly as given. Pass the
        // normalised spelling; with another one the lookup may find no code, which fails the
        // expectation and returns nullopt.
        awaitTask(model->sendSignupCode(email));
        const std::optional<std::string> code = server.signupCode(email.toStdString());
        EXPECT_TRUE(code);
        return code ? std::optional<QString>(QString::fromStdString(*code)) : std::nullopt;
    }

    // What another device does when it changes the account's password.
    void changePasswordElsewhere(const QString &email, const QString &oldPassword, const QString &newPassword)
    {
        // The data key itself stays the same: it is unwrapped from the server's copy with the old
        // password's KEK and wrapped again with the new one's, so items already encrypted remain
        // readable. oldPassword must be the one the server's copy was last wrapped with, or
        // unwrapDEK throws.
        const DerivedKeys oldKeys = deriveKeys(std::nullopt, email, oldPassword, kTestRounds);
        const DerivedKeys newKeys = deriveKeys(std::nullopt, email, newPassword, kTestRounds);
        const SymmetricKey dek = unwrapDEK(QString::fromStdString(*server.wrappedDek(email.toStdString())), oldKeys.kek);
        // The second client gets a session of its own, kept in memory, so the session that the
        // model under test holds in the keychain is neither used nor replaced.
        const auto issued = server.issueSession(email.toStdString());
        APIClient other(QUrl(QString::fromStdString(server.baseURL())), &network,
            std::make_shared<InMemorySessionStore>(AuthSession { QString::fromStdString(issued.accessToken),
                QString::fromStdString(issued.refreshToken), issued.expiresIn,
                { QString::fromStdString(issued.userId), QString::fromStdString(issued.email) } }));
        // The old auth key, the new auth key and the new wrapping go out in one call, so that
        // login and wrapping change together. From here on the device under test holds an outdated
        // wrapping that still opens with oldPassword.
        awaitTask(other.updateVault(
            VaultKeys::keyHex(oldKeys.authKey), std::nullopt, VaultKeys::keyHex(newKeys.authKey), wrapDEK(dek, newKeys.kek)));
    }
};

TEST_F(AppModelAccountsTest, WithoutAServerAddressNothingIsDerivedOrSent)
{
    startLocalVault();
    const std::optional<AccountInfo> record = store->file.account;
    // Taken after the vault exists, because creating it already derives a key. The comparison at
    // the end is with this value, not with zero.
    const int before = kdf->count;
    // The list holds functions rather than tasks: a QCoro task starts running as soon as its
    // coroutine is called, so a list of tasks would start all four operations at once and outside
    // their SCOPED_TRACE.
    const std::vector<std::pair<const char *, std::function<QCoro::Task<void>()>>> operations = {
        { "code", [&] { return model->sendSignupCode(kEmail); } },
        { "account", [&] { return model->createAccount(kEmail, kPassword, std::nullopt); } },
        { "sign-in", [&] { return model->signIn(kEmail, kPassword); } },
        { "upgrade", [&] { return model->upgradeToAccount(kEmail, kPassword, kLocalPassword, std::nullopt); } },
    };
    for (const auto &[name, operation] : operations) {
        SCOPED_TRACE(name);
        const std::optional<APIError> error = apiErrorOf(operation());
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), APIError::Kind::notConfigured);
        EXPECT_EQ(error->errorDescription(), QStringLiteral("Sunucu adresi yapılandırılmamış."));
    }
    // An unchanged count shows that the missing address is noticed before the costly key
    // derivation, for the three operations that take a password as well.
    EXPECT_EQ(kdf->count, before);
    EXPECT_EQ(model->phase(), Phase::unlocked);
    EXPECT_EQ(store->file.account, record);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(AppModelAccountsTest, SignupCodeAndNewAccount)
{
    // Traces of an earlier vault on this device.
    keychain.store(platform::SecretBytes::fromString("old"), QString::fromLatin1(kBiometricDEKAccount),
        platform::KeychainProtection::whileUnlocked);
    // These settings and the keychain item are planted before start(), so that the model finds
    // them as leftovers. The checks at the end expect the flag to be stored as false, but the
    // other two settings to have no value at all.
    defaults.setBoolean(QStringLiteral("biometricEnabled"), true);
    defaults.setValue(QStringLiteral("customNotebooks"), QJsonArray { QStringLiteral("Eski") });
    defaults.setString(QStringLiteral("passwordFormNotice"), QStringLiteral("eski"));
    start(serverConfig());

    // A failed send records nothing.
    server.script("POST", "/api/auth/signup/code", ScriptedReply { 500, R"({"error":"boom"})" });
    // The scripted 500 answers one request. The same call a few lines below reaches the server's
    // normal handling and succeeds.
    EXPECT_TRUE(apiErrorOf(model->sendSignupCode(QStringLiteral(" Ada@Example.ORG "))));
    EXPECT_TRUE(model->signupCodeSends().sends.empty());

    QSignalSpy sends(model.get(), &AppModel::signupCodeSendsChanged);
    awaitTask(model->sendSignupCode(QStringLiteral(" Ada@Example.ORG ")));
    EXPECT_EQ(sends.count(), 1);
    ASSERT_EQ(model->signupCodeSends().sends.count(kEmail), 1u);
    EXPECT_EQ(model->signupCodeSends().sends.at(kEmail).front(), wall);
    EXPECT_EQ(model->now(), wall);
    const std::optional<std::string> code = server.signupCode(kEmail.toStdString());
    ASSERT_TRUE(code);

    // A wrong code is the server's refusal; nothing local changes.
    const std::optional<APIError> refused
        = apiErrorOf(model->createAccount(QStringLiteral(" Ada@Example.ORG "), kPassword, QStringLiteral("000000")));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code(), QStringLiteral("invalid_code"));
    EXPECT_EQ(model->phase(), Phase::onboarding);

    // The refused attempt did not use up the code: the one sent before it still creates the
    // account.
    awaitTask(model->createAccount(QStringLiteral(" Ada@Example.ORG "), kPassword, QString::fromStdString(*code)));
    waitIdle();
    EXPECT_EQ(model->phase(), Phase::unlocked);
    ASSERT_TRUE(store->file.account);
    EXPECT_EQ(store->file.account->mode, AccountInfo::Mode::remote);
    EXPECT_EQ(store->file.account->email, kEmail);
    EXPECT_EQ(store->file.account->normEmail, kEmail);
    EXPECT_TRUE(store->file.account->userId);
    // Equal text means that the device keeps the very wrapping the account has on the server, not
    // a second one that merely opens with the same password.
    EXPECT_EQ(store->file.wrappedDek, QString::fromStdString(*server.wrappedDek(kEmail.toStdString())));
    EXPECT_TRUE(KeychainSessionStore(keychain).load());
    EXPECT_NE(AppModelTestAccess::engine(model), nullptr);
    EXPECT_EQ(model->syncStatus(), SyncStatus::idle());
    EXPECT_TRUE(AppModelTestAccess::periodicSyncRunning(model));
    // The earlier vault's device state is gone.
    EXPECT_FALSE(keychain.item(QString::fromLatin1(kBiometricDEKAccount)));
    EXPECT_EQ(defaults.boolean(QStringLiteral("biometricEnabled")), false);
    EXPECT_FALSE(defaults.value(QStringLiteral("customNotebooks")));
    EXPECT_FALSE(defaults.value(QStringLiteral("passwordFormNotice")));
    // The password is derived once per attempt, the refused one included.
    EXPECT_EQ(kdf->count, 2);
}

TEST_F(AppModelAccountsTest, SignInFetchesTheServersKey)
{
    startAccountVault();
    EXPECT_EQ(store->file.wrappedDek, QString::fromStdString(*server.wrappedDek(kEmail.toStdString())));
    EXPECT_EQ(model->syncStatus(), SyncStatus::idle());
    model->lock();

    // A wrong password at sign-in is the server's refusal.
    start(serverConfig());
    // This model starts on the vault file that the first one left, so it begins locked. A refused
    // sign-in has to leave both that phase and the file as they were.
    const std::optional<APIError> refused = apiErrorOf(model->signIn(kEmail, QStringLiteral("yanlış")));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status(), 401);
    EXPECT_EQ(model->phase(), Phase::locked);
    EXPECT_TRUE(store->hasVault());
}

TEST_F(AppModelAccountsTest, AProvenPasswordWithADamagedKeySaysTheKeyIsDamaged)
{
    const QString damagedText = QStringLiteral("Ana parola doğru, ancak kasa anahtarı bozuk ve açılamıyor. Kasası "
                                               "açık olan başka bir cihazda ana parolayı değiştir; anahtar yeniden "
                                               "kaydedilir. Sonra yeniden dene.");
    // The damage is built from two passwords. The account's auth key comes from kPassword, so a
    // login with it succeeds, but the wrapping is made with the KEK of another password, so
    // opening it with kPassword's KEK fails.
    const DerivedKeys keys = deriveKeys(std::nullopt, kEmail, kPassword, kTestRounds);
    const DerivedKeys other = deriveKeys(std::nullopt, kEmail, QStringLiteral("başka parola"), kTestRounds);
    // Does for any started task what unlockErrorOf does for unlock(), since a sign-in reports a
    // damaged key through the same exception. The task is moved in because QCoro tasks cannot be
    // copied.
    const auto failureOf = [](QCoro::Task<void> task) -> std::optional<AppModel::UnlockException> {
        try {
            awaitTask(std::move(task));
        } catch (const AppModel::UnlockException &e) {
            return e;
        }
        return std::nullopt;
    };

    // Sign-in: the server accepts the password, its key does not open.
    start(serverConfig());
    server.createAccount(kEmail.toStdString(), VaultKeys::keyHex(keys.authKey).toStdString(),
        wrapDEK(randomDataKey(), other.kek).toStdString());
    std::optional<AppModel::UnlockException> signIn = failureOf(model->signIn(kEmail, kPassword));
    ASSERT_TRUE(signIn);
    EXPECT_EQ(signIn->error(), AppModel::UnlockError::damagedKey);
    EXPECT_EQ(signIn->text(), damagedText);
    EXPECT_EQ(server.count("POST", "/api/auth/login"), 1u);
    // The login went through, yet nothing may be kept: a stored wrapping that does not open would
    // leave the device with a locked vault in place of the onboarding.
    EXPECT_EQ(model->phase(), Phase::onboarding);
    EXPECT_FALSE(store->hasVault());

    // Unlock: the local copy does not open, the login succeeds and the
    // server's copy does not open either.
    const std::size_t logins = server.count("POST", "/api/auth/login");
    // The state is put together by hand, as the failed sign-in stored nothing. It must be saved
    // before start(), which then finds a vault file and begins locked. The local wrapping holds a
    // different random key from the server's, but neither opens with kPassword.
    store->file.account = AccountInfo { AccountInfo::Mode::remote, kEmail, keys.normEmail, QStringLiteral("u1") };
    store->file.wrappedDek = wrapDEK(randomDataKey(), other.kek);
    store->save();
    start(serverConfig());
    ASSERT_EQ(model->phase(), Phase::locked);
    std::optional<AppModel::UnlockException> unlock = failureOf(model->unlock(kPassword));
    ASSERT_TRUE(unlock);
    EXPECT_EQ(unlock->error(), AppModel::UnlockError::damagedKey);
    EXPECT_EQ(unlock->text(), damagedText);
    // Exactly one login more: the local copy is tried first, and after it fails the server is
    // asked once, without a further attempt when its copy fails too.
    EXPECT_EQ(server.count("POST", "/api/auth/login"), logins + 1);
    EXPECT_EQ(model->phase(), Phase::locked);

    // A refused login is still a wrong password.
    std::optional<AppModel::UnlockException> wrong = failureOf(model->unlock(QStringLiteral("yanlış")));
    // This password does not open the local copy either, so that failure alone cannot tell the two
    // cases apart. What decides is the login: accepted means a damaged key, refused means a wrong
    // password.
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->error(), AppModel::UnlockError::wrongPassword);
    EXPECT_EQ(wrong->text(), QStringLiteral("Ana parola hatalı."));
}

TEST_F(AppModelAccountsTest, UpgradeWithAWrongCurrentPasswordSendsNothing)
{
    startLocalVault(kLocalPassword, serverConfig());
    const std::optional<AccountInfo> record = store->file.account;
    // The current password is checked against the local wrapping before the sign-up request is
    // made. That is why passing no sign-up code does no harm here: the request that would need one
    // is not reached.
    const std::optional<VaultKeys::ChangeException> error = caught<VaultKeys::ChangeException>(
        [&] { awaitTask(model->upgradeToAccount(kEmail, kPassword, QStringLiteral("yanlış"), std::nullopt)); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->text(), QStringLiteral("Mevcut ana parola hatalı."));
    EXPECT_EQ(server.count("POST", "/api/auth/signup"), 0u);
    EXPECT_EQ(store->file.account, record);
}

TEST_F(AppModelAccountsTest, UpgradeUploadsEveryItem)
{
    startLocalVault(kLocalPassword, serverConfig());
    for (int i = 0; i < 3; ++i)
        model->vault()->createNote(QStringLiteral("Not %1").arg(i), QStringLiteral("gövde"));
    QSignalSpy revisions(model.get(), &AppModel::accountRevisionChanged);

    // The code is requested for the normalised address, whereas the upgrade gets the spelling with
    // spaces and a capital. It works only if the upgrade normalises the address before it signs
    // up.
    awaitTask(model->upgradeToAccount(QStringLiteral(" Ada@Example.org "), kPassword, kLocalPassword, codeFor(kEmail)));
    waitIdle();
    EXPECT_EQ(revisions.count(), 1);
    ASSERT_TRUE(store->file.account);
    EXPECT_EQ(store->file.account->mode, AccountInfo::Mode::remote);
    EXPECT_EQ(store->file.account->normEmail, kEmail);
    // The account's keys come from its e-mail, as the server's do.
    EXPECT_EQ(store->file.account->keySalt, std::nullopt);
    EXPECT_NE(AppModelTestAccess::engine(model), nullptr);
    // waitIdle() has let the first sync finish, so all three notes are on the server and none is
    // left marked as unsent.
    EXPECT_EQ(server.itemCount(kEmail.toStdString()), 3u);
    EXPECT_EQ(store->dirtyCount(), 0);
    // The same data key, now wrapped for the account's password.
    const DerivedKeys keys = deriveKeys(std::nullopt, kEmail, kPassword, kTestRounds);
    EXPECT_EQ(unwrapDEK(*store->file.wrappedDek, keys.kek), model->vault()->dek());

    // Once an account vault, a second upgrade does nothing.
    const std::size_t signups = server.count("POST", "/api/auth/signup");
    // No code is passed, and none is needed: the call returns without an exception and without a
    // sign-up request because the vault already belongs to an account.
    awaitTask(model->upgradeToAccount(kEmail, kPassword, kLocalPassword, std::nullopt));
    EXPECT_EQ(server.count("POST", "/api/auth/signup"), signups);
}

TEST_F(AppModelAccountsTest, AFailedUpgradeSaveLeavesTheLocalVaultAsItWas)
{
    startLocalVault(kLocalPassword, serverConfig());
    model->vault()->createNote(QStringLiteral("Bir"), QStringLiteral("gövde"));
    model->vault()->createNote(QStringLiteral("İki"), QStringLiteral("gövde"));
    // Flags that the upgrade would change.
    for (std::size_t i = 0; i < store->file.items.size(); ++i) {
        // Values that are neither the defaults nor what an upload needs. A rollback that merely
        // reset the fields, rather than putting back what was there, would show up: rev has to be
        // 7 again and the cursor 42.
        StoredItem &item = store->file.items[i];
        item.dirty = false;
        item.rev = 7;
    }
    store->file.cursor = 42;
    store->save();
    const std::optional<QString> wrapped = store->file.wrappedDek;
    const std::optional<AccountInfo> record = store->file.account;

    // Switched on after the save above, so the file on disk holds these values. The upgrade now
    // fails late: the server has already created the account when the renaming of the new vault
    // file into place fails.
    fileSystem.failRename = true;
    EXPECT_TRUE(caught<FileSystemError>(
        [&] { awaitTask(model->upgradeToAccount(kEmail, kPassword, kLocalPassword, codeFor(kEmail))); }));
    EXPECT_EQ(store->file.account, record);
    EXPECT_EQ(store->file.wrappedDek, wrapped);
    EXPECT_EQ(store->file.cursor, 42);
    for (const StoredItem &item : store->file.items) {
        EXPECT_FALSE(item.dirty);
        EXPECT_EQ(item.rev, 7);
    }
    // No revision may be announced and no engine may exist: a sync engine on a vault whose record
    // still says device-only would work for an account that the vault does not have.
    EXPECT_EQ(AppModelTestAccess::accountRevision(model), 0);
    EXPECT_EQ(AppModelTestAccess::engine(model), nullptr);

    // A retry really upgrades (the first attempt's account exists on the server).
    fileSystem.failRename = false;
    const QString other = QStringLiteral("ada2@example.org");
    awaitTask(model->upgradeToAccount(other, kPassword, kLocalPassword, codeFor(other)));
    waitIdle();
    ASSERT_TRUE(store->file.account);
    EXPECT_EQ(store->file.account->mode, AccountInfo::Mode::remote);
    // Both notes arrive although their flags said clean at rev 7. The upgrade itself marks the
    // items for upload; with the old flags left in place the new account would stay empty.
    EXPECT_EQ(server.itemCount("ada2@example.org"), 2u);
}

TEST_F(AppModelAccountsTest, UnlockingADeviceOnlyVault)
{
    start();
    awaitTask(model->unlock(kLocalPassword)); // no vault file: nothing at all
    EXPECT_EQ(model->phase(), Phase::onboarding);
    EXPECT_EQ(kdf->count, 0);

    // Unlike an e-mail address, a password is not trimmed: " boşluklu " with its spaces opens the
    // vault, and "boşluklu" counts as wrong.
    startLocalVault(QStringLiteral(" boşluklu "));
    model->lock();
    const std::optional<AppModel::UnlockException> wrong = unlockErrorOf(QStringLiteral("boşluklu"));
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->text(), QStringLiteral("Ana parola hatalı."));
    EXPECT_EQ(model->phase(), Phase::locked);
    awaitTask(model->unlock(QStringLiteral(" boşluklu ")));
    EXPECT_EQ(model->phase(), Phase::unlocked);
    EXPECT_EQ(model->lockMessage(), std::nullopt);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(AppModelAccountsTest, AStaleLocalKeyOpensThroughTheServer)
{
    startAccountVault();
    model->lock();
    changePasswordElsewhere(kEmail, kPassword, QStringLiteral("yeni parola"));
    const std::size_t logins = server.count("POST", "/api/auth/login");

    // Until this device has seen the change, the old password opens the local copy.
    awaitTask(model->unlock(kPassword));
    // Waiting for idle lets the sync that follows the unlock finish, so that a login made by it
    // would be counted as well. None is expected, as the session is still there.
    waitIdle();
    EXPECT_EQ(model->phase(), Phase::unlocked);
    EXPECT_EQ(server.count("POST", "/api/auth/login"), logins);
    model->lock();

    // The new password fails on the outdated local wrapping, so the model logs in with it, takes
    // the server's wrapping, opens that and stores it in place of the old one.
    awaitTask(model->unlock(QStringLiteral("yeni parola")));
    waitIdle();
    EXPECT_EQ(model->phase(), Phase::unlocked);
    EXPECT_EQ(server.count("POST", "/api/auth/login"), logins + 1);
    EXPECT_EQ(store->file.wrappedDek, QString::fromStdString(*server.wrappedDek(kEmail.toStdString())));
    // A second LocalStore reads the file afresh, which shows that the new wrapping reached the
    // disk and not just the memory of the open store.
    EXPECT_EQ(LocalStore(vaultPath()).file.wrappedDek, store->file.wrappedDek);
}

TEST_F(AppModelAccountsTest, ServerAnswersToAnUnlockThatNeedsIt)
{
    startAccountVault();
    model->lock();
    EXPECT_TRUE(unlockErrorOf(QStringLiteral("yanlış")));

    server.script("POST", "/api/auth/login", ScriptedReply { 500, R"({"error":"server_error"})" });
    // The password is as wrong as the one before; what differs is the server's answer. A 500 says
    // nothing about the password, so it must surface as an API error and not as a wrong password.
    const std::optional<APIError> failed = apiErrorOf(model->unlock(QStringLiteral("yanlış")));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status(), 500);
    EXPECT_EQ(model->phase(), Phase::locked);
}

TEST_F(AppModelAccountsTest, AnUnlockWithoutSessionSignsInAgainAndSyncs)
{
    startAccountVault();
    model->lock();
    // The local wrapping still opens without the server. But with the session gone the sync has
    // nothing to identify itself with, so the unlock has to log in with the password it was just
    // given.
    SyncTestAccess::setSession(model->api(), std::nullopt);
    const std::size_t logins = server.count("POST", "/api/auth/login");
    const std::size_t pulls = server.count("GET", "/api/items");
    awaitTask(model->unlock(kPassword));
    waitIdle();
    EXPECT_EQ(server.count("POST", "/api/auth/login"), logins + 1);
    EXPECT_TRUE(model->api()->hasSession());
    EXPECT_GT(server.count("GET", "/api/items"), pulls);
    EXPECT_EQ(model->syncStatus(), SyncStatus::idle());
}

// The server's newer wrapping of the key that cannot be written: the vault
// opens all the same, the user is told, and the next save writes it.
TEST_F(AppModelAccountsTest, AServerWrappingThatCannotBeWrittenIsToldAndWrittenLater)
{
    startAccountVault();
    model->lock();
    changePasswordElsewhere(kEmail, kPassword, QStringLiteral("yeni parola"));
    const QString serverCopy = QString::fromStdString(*server.wrappedDek(kEmail.toStdString()));
    const std::optional<QString> onDisk = LocalStore(vaultPath()).file.wrappedDek;
    // A precondition: if the two wrappings were equal, the checks below would hold even when
    // nothing had been fetched or lost.
    ASSERT_NE(onDisk, serverCopy);
    const QString unwritten = QStringLiteral("Sunucudaki güncel kasa anahtarı bu cihazdaki kasa dosyasına "
                                             "yazılamadı. Kasa açık; anahtar bir sonraki kayıtta yeniden yazılacak.");
    QSignalSpy notices(model.get(), &AppModel::failureNoticeChanged);
    fileSystem.failRename = true;
    awaitTask(model->unlock(QStringLiteral("yeni parola")));
    EXPECT_EQ(model->phase(), Phase::unlocked);
    EXPECT_EQ(model->failureNotice(), unwritten);
    EXPECT_EQ(notices.count(), 1);
    // Read from the disk, because the open store already has the newer wrapping in memory. The
    // failed write has to leave the previous file complete, so that the old password could still
    // open it.
    EXPECT_EQ(LocalStore(vaultPath()).file.wrappedDek, onDisk);
    fileSystem.failRename = false;
    // Cleared so that the second half of the test cannot pass on this notice: the same text has to
    // be set again by the failed write during the password check.
    model->clearFailureNotice();
    waitIdle();
    // The newer wrapping has been waiting in memory. An ordinary save, which knows nothing of the
    // earlier failure, takes it to the disk.
    store->save();
    EXPECT_EQ(LocalStore(vaultPath()).file.wrappedDek, serverCopy);

    // The same for the master-password check of an open vault.
    changePasswordElsewhere(kEmail, QStringLiteral("yeni parola"), QStringLiteral("üçüncü parola"));
    fileSystem.failRename = true;
    // The third password opens only the server's wrapping, so the check has to fetch it. The
    // answer is still true: a failed write affects the file, not whether the password is right. On
    // disk the second password's wrapping remains.
    EXPECT_TRUE(awaitTask(model->verifyMasterPassword(QStringLiteral("üçüncü parola"))));
    EXPECT_EQ(model->failureNotice(), unwritten);
    EXPECT_EQ(LocalStore(vaultPath()).file.wrappedDek, serverCopy);
    fileSystem.failRename = false;
}

// A check of the master password that needs the server and cannot reach
// it is no wrong password: the network error is thrown.
TEST_F(AppModelAccountsTest, AMasterPasswordCheckWithoutTheServerIsNoWrongPassword)
{
    startAccountVault();
    // Asked while the server is running, a wrong password gets the plain answer false. This is the
    // contrast to the loop below, where the same password throws.
    EXPECT_FALSE(awaitTask(model->verifyMasterPassword(QStringLiteral("yanlış"))));
    changePasswordElsewhere(kEmail, kPassword, QStringLiteral("yeni parola"));
    server.stop();
    // One of these is the account's current password and the other is wrong, but the device cannot
    // tell which: neither opens the local copy. Both must therefore give the network error; false
    // for the first would be a wrong answer.
    for (const QString &password : { QStringLiteral("yeni parola"), QStringLiteral("yanlış") }) {
        SCOPED_TRACE(password.toStdString());
        try {
            (void)awaitTask(model->verifyMasterPassword(password));
            ADD_FAILURE() << "no error";
        } catch (const APIException &e) {
            EXPECT_EQ(e.error().kind(), APIError::Kind::network);
        }
    }
    // The password this device's copy opens needs no server.
    EXPECT_TRUE(awaitTask(model->verifyMasterPassword(kPassword)));
    EXPECT_EQ(model->phase(), Phase::unlocked);
}

// The sign-in after an unlock without a session that fails leaves the
// vault open and shows in the sync status: the server refused the password
// (changed on another device), or could not be reached.
TEST_F(AppModelAccountsTest, AFailedSignInAfterAnUnlockShowsInTheSyncStatus)
{
    startAccountVault();
    model->lock();
    changePasswordElsewhere(kEmail, kPassword, QStringLiteral("yeni parola"));
    // Two conditions bring the model to the refused login: without a session it has to sign in
    // again, and the only password it has is the old one, which opens the local copy but is no
    // longer the account's.
    SyncTestAccess::setSession(model->api(), std::nullopt);
    const std::size_t logins = server.count("POST", "/api/auth/login");
    awaitTask(model->unlock(kPassword));
    waitIdle();
    EXPECT_EQ(model->phase(), Phase::unlocked);
    EXPECT_EQ(server.count("POST", "/api/auth/login"), logins + 1);
    EXPECT_EQ(model->syncStatus(),
        SyncStatus::error(QStringLiteral("Sunucu bu ana parolayı kabul etmedi; parola başka bir cihazda "
                                         "değiştirilmiş olabilir. Kilitleyip yeni ana parolayla aç.")));

    // The old password opens the vault once more, so the refused login changed nothing in the
    // local wrapping. With the server stopped the same step ends as offline, not as an error about
    // the password.
    model->lock();
    SyncTestAccess::setSession(model->api(), std::nullopt);
    server.stop();
    awaitTask(model->unlock(kPassword));
    waitIdle();
    EXPECT_EQ(model->phase(), Phase::unlocked);
    EXPECT_EQ(model->syncStatus(), SyncStatus::offline());
}

TEST_F(AppModelAccountsTest, AVaultFileReplacedDuringTheDerivationOpensNothing)
{
    startLocalVault();
    model->lock();
    // While held, a derivation waits inside the KDF, so the test can act at a point that is
    // otherwise too short to hit. Waiting for waitingNow() makes sure that the unlock has really
    // got that far before the reset.
    kdf->hold();
    QCoro::Task<Outcome<void>> pending = capture(model->unlock(kLocalPassword));
    ASSERT_TRUE(waitUntil([&] { return kdf->waitingNow() == 1; }));
    awaitTask(model->resetDevice());
    kdf->release();
    const Outcome<void> outcome = QCoro::waitFor(pending);
    // The late unlock ends quietly. Its key belongs to a vault that is gone, so it neither reports
    // an error nor leaves the onboarding.
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(model->phase(), Phase::onboarding);
    EXPECT_EQ(model->vault(), nullptr);
}

TEST_F(AppModelAccountsTest, ALateUnlockResultOpensNoSecondVault)
{
    startLocalVault();
    model->setBiometricUnlock(true);
    model->lock();
    // Connected after the lock, so that creating and closing the vault are not counted: the one
    // signal expected at the end is the biometric opening.
    QSignalSpy vaults(model.get(), &AppModel::vaultChanged);
    // The pools of a one-core machine: the two held derivations must leave
    // a thread free for the keyring read of the biometric unlock.
    const test::PoolThreads oneCore({ { platform::derivationPool(), 2 }, { platform::promptPool(), 1 } });

    // Two presses of the password button, and biometrics in between.
    kdf->hold();
    QCoro::Task<Outcome<void>> first = capture(model->unlock(kLocalPassword));
    QCoro::Task<Outcome<void>> second = capture(model->unlock(kLocalPassword));
    ASSERT_TRUE(waitUntil([&] { return kdf->waitingNow() == 2; }));
    awaitTask(model->unlockWithBiometrics());
    ASSERT_EQ(model->phase(), Phase::unlocked);
    // The address is kept to show that the two late results did not replace the vault: a second
    // opening would give another object and another vaultChanged, and pointers into the first
    // would dangle.
    Vault *opened = model->vault();
    kdf->release();
    EXPECT_FALSE(QCoro::waitFor(first).error);
    EXPECT_FALSE(QCoro::waitFor(second).error);
    EXPECT_EQ(model->vault(), opened);
    EXPECT_EQ(vaults.count(), 1);
}

TEST_F(AppModelAccountsTest, NothingOfTheVaultIsSeenBeforeAllItsItemsAreOpen)
{
    startLocalVault();
    // More items than one job opens, and one of each kind.
    std::vector<Vault::NoteDraft> drafts;
    for (int i = 0; i < 600; ++i)
        drafts.push_back({ QStringLiteral("Not %1").arg(i), QStringLiteral("gövde"), {} });
    model->vault()->addImportedNotes(drafts);
    PasswordPayload entry;
    entry.title = QStringLiteral("Banka");
    model->vault()->addPassword(entry);
    // Copied before the lock, since the vault object goes away with it.
    const std::vector<Note> notesBefore = model->vault()->notes();
    const std::vector<PasswordEntry> passwordsBefore = model->vault()->passwords();
    // Locked with a message so that its removal can be watched: it has to stay while the items are
    // being opened and go when the vault appears.
    model->lock(QStringLiteral("Kasa kilitlendi."));
    const QByteArray fileBefore = [&] {
        QFile file(vaultPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();

    QSignalSpy vaults(model.get(), &AppModel::vaultChanged);
    QSignalSpy phases(model.get(), &AppModel::phaseChanged);
    QSignalSpy messages(model.get(), &AppModel::lockMessageChanged);
    QSignalSpy statuses(model.get(), &AppModel::syncStatusChanged);
    // Holds the jobs that open the items, a later stage than the key derivation held in other
    // tests: the password has been accepted by now, but the vault is not complete.
    opening->hold();
    QCoro::Task<Outcome<void>> pending = capture(model->unlock(kLocalPassword));
    ASSERT_TRUE(waitUntil([&] { return opening->waitingNow() >= 1; }));
    // The event loop runs on while the items open; nothing has changed.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(model->phase(), Phase::locked);
    EXPECT_EQ(model->vault(), nullptr);
    EXPECT_EQ(model->lockMessage(), QStringLiteral("Kasa kilitlendi."));
    EXPECT_EQ(vaults.count() + phases.count() + messages.count() + statuses.count(), 0);
    QFile file(vaultPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), fileBefore);

    opening->release();
    EXPECT_FALSE(QCoro::waitFor(pending).error);
    ASSERT_EQ(model->phase(), Phase::unlocked);
    ASSERT_TRUE(model->vault());
    EXPECT_EQ(model->vault()->notes(), notesBefore);
    EXPECT_EQ(model->vault()->passwords(), passwordsBefore);
    EXPECT_EQ(model->lockMessage(), std::nullopt);
    // One signal of each kind: observers see a single step from locked to unlocked, with no stage
    // between them.
    EXPECT_EQ(vaults.count(), 1);
    EXPECT_EQ(phases.count(), 1);
    // In several jobs off the GUI thread, each item in exactly one.
    const std::vector<OpeningControl::Call> calls = opening->recorded();
    EXPECT_GT(calls.size(), 1u);
    // Counts for each item how many jobs had it in their range, which includes begin and excludes
    // end. Each count must be 1. If 601 items were split into [0, 400) and [300, 601), items 300
    // to 399 would count 2, just 501 would count 1, and the check would fail; a gap would show as
    // 0 in the same way.
    std::vector<int> covered(store->file.items.size(), 0);
    for (const OpeningControl::Call &call : calls) {
        EXPECT_FALSE(call.onGUIThread);
        for (std::size_t i = call.begin; i < call.end && i < covered.size(); ++i)
            ++covered[i];
    }
    EXPECT_EQ(std::count(covered.begin(), covered.end(), 1), static_cast<std::ptrdiff_t>(covered.size()));
}

TEST_F(AppModelAccountsTest, AnOpeningThatEndsLateOpensNothing)
{
    struct Case {
        const char *name;
        // Runs while the first unlock is held at opening its items, and has to finish without
        // waiting for it.
        std::function<void()> meanwhile;
        Phase phase;
        // Counted from the locked state. An unlock sets the vault (1), a lock after it clears it
        // again (2), and a reset of a locked device has no vault to clear (0). The held opening
        // may add nothing after its release.
        int vaultChanges; // while the first opening was held
    };
    const std::vector<Case> cases = {
        // Biometrics opened the vault first: it stays the open one.
        { "another unlock", [&] { awaitTask(model->unlockWithBiometrics()); }, Phase::unlocked, 1 },
        // ... and the user locked it again.
        { "lock",
            [&] {
                awaitTask(model->unlockWithBiometrics());
                model->lock();
            },
            Phase::locked, 2 },
        { "sign-out", [&] { awaitTask(model->resetDevice()); }, Phase::onboarding, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        startLocalVault();
        // Gives the opening at least one item to work on, and the biometric key something to be
        // tried against.
        model->vault()->createNote(QStringLiteral("Not"), QStringLiteral("gövde"));
        model->setBiometricUnlock(true);
        model->lock();
        QSignalSpy vaults(model.get(), &AppModel::vaultChanged);
        opening->hold();
        QCoro::Task<Outcome<void>> late = capture(model->unlock(kLocalPassword));
        ASSERT_TRUE(waitUntil([&] { return opening->waitingNow() >= 1; }));
        c.meanwhile();
        // Taken after the interruption and before the release: the vault that biometrics opened in
        // the first case, null in the other two. The late result has to leave it as it is.
        Vault *open = model->vault();
        opening->release();
        EXPECT_FALSE(QCoro::waitFor(late).error);
        EXPECT_EQ(model->phase(), c.phase);
        EXPECT_EQ(model->vault(), open);
        EXPECT_EQ(vaults.count(), c.vaultChanges);
    }
}

TEST_F(AppModelAccountsTest, AnOpeningOutlivingTheModelTouchesNothing)
{
    startLocalVault();
    model->vault()->createNote(QStringLiteral("Not"), QStringLiteral("gövde"));
    model->lock();
    opening->hold();
    QCoro::Task<Outcome<void>> late = capture(model->unlock(kLocalPassword));
    ASSERT_TRUE(waitUntil([&] { return opening->waitingNow() >= 1; }));
    // Destroys the model while its unlock is suspended and a job is still held. What resumes
    // afterwards must not reach back into the model, since its members no longer exist.
    model.reset();
    opening->release();
    const Outcome<void> outcome = QCoro::waitFor(late);
    EXPECT_FALSE(outcome.error);
    // The coroutine has to run to its end and not merely be dropped. Without this check, a missing
    // error could also mean that it had not finished.
    EXPECT_TRUE(outcome.done);
}

TEST_F(AppModelAccountsTest, BiometricUnlock)
{
    // Without a vault there is no data key to store. The setting must not be written at all, so
    // its value is absent rather than false.
    start();
    model->setBiometricUnlock(true); // no vault: nothing
    EXPECT_FALSE(defaults.value(QStringLiteral("biometricEnabled")));

    startLocalVault();
    // Biometrics bring back a data key with no password to prove it. This note is what the key is
    // tried on; the wrong key further down is noticed because it does not open it.
    model->vault()->createNote(QStringLiteral("Not"), QStringLiteral("gövde"));
    model->setBiometricUnlock(true);
    EXPECT_TRUE(model->biometricEnabled());
    EXPECT_EQ(defaults.boolean(QStringLiteral("biometricEnabled")), true);
    model->lock();

    // A cancelled prompt changes nothing.
    biometrics.outcome = platform::BiometricAuthenticator::Outcome::cancelled;
    const auto cancelled
        = caught<platform::KeychainError>([&] { awaitTask(model->unlockWithBiometrics()); });
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->kind(), platform::KeychainError::Kind::cancelled);
    EXPECT_TRUE(model->biometricEnabled());

    // The cancelled prompt left the stored key in place, so the next prompt, now matched, opens
    // the vault without the option being set up again.
    biometrics.outcome = platform::BiometricAuthenticator::Outcome::matched;
    awaitTask(model->unlockWithBiometrics());
    EXPECT_EQ(model->phase(), Phase::unlocked);
    EXPECT_EQ(biometrics.lastReason, QStringLiteral("Pellum kasanı aç"));
    EXPECT_EQ(kdf->count, 1); // only the vault's creation
    model->lock();

    // A copy that does not open the vault's first note is dropped.
    BiometricDEKStore(keychain, biometrics).store(randomDataKey());
    // The prompt still matches, but the stored key is now a random one. Both the item and the
    // setting are removed, since each further attempt would fail on the same key; the vault stays
    // locked and can be opened with the password.
    const auto wrong = caught<AppModel::UnlockException>([&] { awaitTask(model->unlockWithBiometrics()); });
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->text(), QStringLiteral("Ana parola hatalı."));
    EXPECT_FALSE(model->biometricEnabled());
    EXPECT_FALSE(keychain.item(QString::fromLatin1(kBiometricDEKAccount)));
    EXPECT_EQ(model->phase(), Phase::locked);

    // No copy at all.
    const auto missing = caught<platform::KeychainError>([&] { awaitTask(model->unlockWithBiometrics()); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->kind(), platform::KeychainError::Kind::biometryUnavailable);
}

TEST_F(AppModelAccountsTest, AResetWhileTheBiometricPromptIsOpenOpensNothing)
{
    startLocalVault();
    model->setBiometricUnlock(true);
    model->lock();
    biometrics.hold();
    QCoro::Task<Outcome<void>> pending = capture(model->unlockWithBiometrics());
    // Waits until the prompt is really open before resetting. The counter is read under the mutex
    // because it is updated from another thread.
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(biometrics.mutex);
        return biometrics.prompts == 1;
    }));
    awaitTask(model->resetDevice());
    biometrics.release();
    EXPECT_FALSE(QCoro::waitFor(pending).error);
    // The key that the prompt releases belonged to the deleted vault, so it is dropped without an
    // error and the onboarding stays.
    EXPECT_EQ(model->phase(), Phase::onboarding);
    EXPECT_EQ(model->vault(), nullptr);
}

TEST_F(AppModelAccountsTest, VerifyingTheMasterPassword)
{
    start();
    // With no vault on the device the check answers false instead of throwing, whatever the
    // password.
    EXPECT_FALSE(awaitTask(model->verifyMasterPassword(kLocalPassword)));
    startLocalVault();
    EXPECT_TRUE(awaitTask(model->verifyMasterPassword(kLocalPassword)));
    EXPECT_FALSE(awaitTask(model->verifyMasterPassword(QStringLiteral("yanlış"))));

    // The vault closed while the password was being checked.
    kdf->hold();
    QCoro::Task<Outcome<bool>> pending = capture(model->verifyMasterPassword(kLocalPassword));
    ASSERT_TRUE(waitUntil([&] { return kdf->waitingNow() == 1; }));
    model->lock();
    kdf->release();
    const Outcome<bool> outcome = QCoro::waitFor(pending);
    // A value must be there, as this is an answer and not an error. It is false although the
    // password was right, because the vault it was asked for closed in the meantime.
    ASSERT_TRUE(outcome.value);
    EXPECT_FALSE(*outcome.value);
}

TEST_F(AppModelAccountsTest, ChangingTheMasterPasswordOfADeviceOnlyVault)
{
    startLocalVault();
    // A wrong current password and a new one equal to the current one both throw ChangeException;
    // the second is told apart by its error code.
    EXPECT_TRUE(caught<VaultKeys::ChangeException>(
        [&] { awaitTask(model->changeMasterPassword(QStringLiteral("yanlış"), QStringLiteral("yeni"))); }));
    const auto same = caught<VaultKeys::ChangeException>(
        [&] { awaitTask(model->changeMasterPassword(kLocalPassword, kLocalPassword)); });
    ASSERT_TRUE(same);
    EXPECT_EQ(same->error(), VaultKeys::ChangeError::samePassword);

    // Locked while the keys are derived.
    kdf->hold();
    QCoro::Task<Outcome<void>> pending = capture(model->changeMasterPassword(kLocalPassword, QStringLiteral("yeni")));
    // Both passwords' keys are derived at once.
    ASSERT_TRUE(waitUntil([&] { return kdf->waitingNow() == 2; }));
    model->lock();
    kdf->release();
    const Outcome<void> outcome = QCoro::waitFor(pending);
    ASSERT_TRUE(outcome.error);
    // Unlike a late unlock, this must not end quietly: the change did not happen, and the caller
    // has to hear of it. The unlock with the old password that follows shows that nothing was
    // written. The outcome keeps the exception as a pointer, hence the rethrow.
    EXPECT_THROW(std::rethrow_exception(outcome.error), AttachmentException);
    awaitTask(model->unlock(kLocalPassword));

    model->setBiometricUnlock(true);
    awaitTask(model->changeMasterPassword(kLocalPassword, QStringLiteral("yeni")));
    model->lock();
    // Only the new password opens the changed vault. With no server to ask, the failure on the
    // local wrapping is final.
    EXPECT_TRUE(unlockErrorOf(kLocalPassword));
    awaitTask(model->unlock(QStringLiteral("yeni")));
    EXPECT_EQ(model->phase(), Phase::unlocked);
    // The data key stayed, so the biometric copy still opens the vault.
    model->lock();
    awaitTask(model->unlockWithBiometrics());
    EXPECT_EQ(model->phase(), Phase::unlocked);
}

// Every device-only vault derives its keys from a salt of its own, kept in
// its account record: one password gives two vaults different keys, and
// neither opens with the e-mail salt of "local" that every such vault once
// shared.
TEST_F(AppModelAccountsTest, EveryNewDeviceOnlyVaultHasASaltOfItsOwn)
{
    startLocalVault(kLocalPassword);
    // Copies, not references: the reset and the second vault put other values in the place of the
    // record and the key.
    const AccountInfo first = *store->file.account;
    const SymmetricKey firstKey = model->vault()->dek();
    awaitTask(model->resetDevice());
    awaitTask(model->createLocalVault(kLocalPassword));
    ASSERT_EQ(model->phase(), Phase::unlocked);
    const AccountInfo second = *store->file.account;
    for (const AccountInfo *record : { &first, &second }) {
        EXPECT_EQ(record->mode, AccountInfo::Mode::local);
        EXPECT_EQ(record->email, QString());
        // The normalised e-mail is the same fixed word for both vaults, so the salt in the record
        // is all that can make their derived keys differ.
        EXPECT_EQ(record->normEmail, QStringLiteral("local"));
        EXPECT_EQ(record->userId, std::nullopt);
        ASSERT_TRUE(record->keySalt);
        EXPECT_EQ(record->keySalt->size(), kVaultSaltSize);
    }
    EXPECT_NE(*first.keySalt, *second.keySalt);
    // Repeats the derivation outside the model with the same password and number of rounds, so
    // that the salt is the one input that varies between the two results.
    const DerivedKeys firstKeys = deriveKeys(first.normEmail, std::nullopt, kLocalPassword, kTestRounds, first.keySalt);
    const DerivedKeys secondKeys
        = deriveKeys(second.normEmail, std::nullopt, kLocalPassword, kTestRounds, second.keySalt);
    EXPECT_FALSE(firstKeys.kek == secondKeys.kek);
    EXPECT_FALSE(firstKeys.authKey == secondKeys.authKey);
    // Shows that the recorded salt is the one the wrapping was really made with; a salt that was
    // stored but not used would pass the comparisons above.
    EXPECT_EQ(unwrapDEK(*store->file.wrappedDek, secondKeys.kek), model->vault()->dek());
    EXPECT_FALSE(firstKey == model->vault()->dek());
    const DerivedKeys shared = deriveKeys(QStringLiteral("local"), std::nullopt, kLocalPassword, kTestRounds);
    EXPECT_THROW(unwrapDEK(*store->file.wrappedDek, shared.kek), CryptoException);

    // The file holds the salt; the vault opens from it after a lock.
    EXPECT_EQ(LocalStore::loadFile(vaultPath(), fileSystem).file.account, second);
    model->lock();
    EXPECT_TRUE(unlockErrorOf(QStringLiteral("yanlış")));
    awaitTask(model->unlock(kLocalPassword));
    EXPECT_EQ(model->phase(), Phase::unlocked);
    EXPECT_TRUE(awaitTask(model->verifyMasterPassword(kLocalPassword)));
}

// A vault written before vaults had salts of their own derives from the
// e-mail salt of "local": it opens and is checked as it always was, keeps
// its record while the password stays, and takes a new salt of its own with
// every new master password.
TEST_F(AppModelAccountsTest, AVaultWithoutASaltOfItsOwnOpensAndTakesOneWithANewPassword)
{
    const SymmetricKey dek = randomDataKey();
    {
        // The inner block ends the writer's life before the model's own store reads the file.
        LocalStore writer(vaultPath());
        writer.file.account = AccountInfo::localVault();
        writer.file.wrappedDek
            = wrapDEK(dek, deriveKeys(QStringLiteral("local"), std::nullopt, kLocalPassword, kTestRounds).kek);
        writer.save();
    }
    QFile written(vaultPath());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // Looks at the raw text to make sure that the file has the older form: the account object
    // closes right after normEmail, with no salt member, not even an empty one. The match depends
    // on the order of the members and on the compact form without spaces.
    ASSERT_TRUE(written.readAll().contains(R"("account":{"mode":"local","email":"","normEmail":"local"},)"));
    start();
    ASSERT_EQ(model->phase(), Phase::locked);
    EXPECT_TRUE(unlockErrorOf(QStringLiteral("yanlış")));
    awaitTask(model->unlock(kLocalPassword));
    ASSERT_EQ(model->phase(), Phase::unlocked);
    EXPECT_EQ(model->vault()->dek(), dek);
    EXPECT_TRUE(awaitTask(model->verifyMasterPassword(kLocalPassword)));
    // Neither opening the vault nor checking the password may slip a salt into the record. The
    // wrapping on disk was made without one and would no longer open with it.
    EXPECT_EQ(store->file.account, AccountInfo::localVault());

    // Ends in the single code point U+00E1. The attempt further down spells the same letter as "a"
    // followed by the combining accent U+0301: different strings, but one password once
    // normalised.
    const QString composed = QStringLiteral("yeni parol\u00e1");
    awaitTask(model->changeMasterPassword(kLocalPassword, composed));
    ASSERT_TRUE(store->file.account);
    const std::optional<Bytes> salt = store->file.account->keySalt;
    ASSERT_TRUE(salt);
    EXPECT_EQ(salt->size(), kVaultSaltSize);
    // The data key is still the one written at the top. A new password and salt change just the
    // wrapping, so the items need not be encrypted again.
    EXPECT_EQ(unwrapDEK(*store->file.wrappedDek,
                  deriveKeys(QStringLiteral("local"), std::nullopt, composed, kTestRounds, salt).kek),
        dek);
    // Written together: the salt and the wrapping it opens.
    const LocalStore::LoadResult onDisk = LocalStore::loadFile(vaultPath(), fileSystem);
    EXPECT_EQ(onDisk.file.account, store->file.account);
    EXPECT_EQ(onDisk.file.wrappedDek, store->file.wrappedDek);
    model->lock();
    EXPECT_TRUE(unlockErrorOf(kLocalPassword));
    awaitTask(model->unlock(composed));
    ASSERT_EQ(model->phase(), Phase::unlocked);

    // The same password, composed or not, is still no new one, although
    // under a new salt its keys would differ.
    const auto same = caught<VaultKeys::ChangeException>(
        [&] { awaitTask(model->changeMasterPassword(composed, QStringLiteral("yeni parola\u0301"))); });
    ASSERT_TRUE(same);
    EXPECT_EQ(same->error(), VaultKeys::ChangeError::samePassword);
    // The refused change must not leave a new salt behind, because the wrapping that was kept
    // still needs the old one.
    EXPECT_EQ(store->file.account->keySalt, salt);
    awaitTask(model->changeMasterPassword(composed, kLocalPassword));
    ASSERT_TRUE(store->file.account->keySalt);
    // Going back to the first password takes a new salt too; neither the previous salt nor the
    // older form without one comes back.
    EXPECT_NE(*store->file.account->keySalt, *salt);
    model->lock();
    awaitTask(model->unlock(kLocalPassword));
    EXPECT_EQ(model->phase(), Phase::unlocked);
}

TEST_F(AppModelAccountsTest, DeletingTheAccount)
{
    startAccountVault();
    const auto wrong = caught<VaultKeys::DeleteException>([&] { awaitTask(model->deleteAccount(QStringLiteral("x"))); });
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->text(), QStringLiteral("Ana parola hatalı. Hesap silinmedi."));
    // The refusal leaves both sides alone: the account is still on the server and the vault stays
    // open.
    EXPECT_TRUE(server.hasAccount(kEmail.toStdString()));
    EXPECT_EQ(model->phase(), Phase::unlocked);

    // A successful deletion clears the device as well: the account goes from the server, and the
    // API client, the stored session and the vault file go with it, which leads back to the
    // onboarding.
    awaitTask(model->deleteAccount(kPassword));
    EXPECT_FALSE(server.hasAccount(kEmail.toStdString()));
    EXPECT_EQ(model->phase(), Phase::onboarding);
    EXPECT_EQ(model->api(), nullptr);
    EXPECT_FALSE(keychain.item(QString::fromLatin1(kSessionAccount)));
    EXPECT_FALSE(QFile::exists(vaultPath()));
}

// Without the vault or the account record the operations fail: the sheets
// must not report a change or a deletion that never happened.
TEST_F(AppModelAccountsTest, ChangeAndDeletionWithoutAnAccountFail)
{
    // Nothing set up on the device.
    start();
    ASSERT_EQ(model->phase(), Phase::onboarding);
    const auto noVault = caught<AttachmentException>(
        [&] { awaitTask(model->changeMasterPassword(kLocalPassword, QStringLiteral("yeni parola 1"))); });
    ASSERT_TRUE(noVault);
    EXPECT_EQ(noVault->text(), QStringLiteral("Önce kasanın kilidini aç."));
    // In the same state the two operations fail differently: a password change asks for an open
    // vault first, while a deletion misses the account record.
    EXPECT_TRUE(caught<AppModel::MissingAccountException>([&] { awaitTask(model->deleteAccount(kLocalPassword)); }));
    EXPECT_EQ(model->phase(), Phase::onboarding);
    // Both refusals come before any key is derived, so a device with nothing on it does not spend
    // time on the password.
    EXPECT_EQ(kdf->count, 0);

    // Locked: no open vault to change.
    startLocalVault();
    model->lock();
    EXPECT_TRUE(caught<AttachmentException>(
        [&] { awaitTask(model->changeMasterPassword(kLocalPassword, QStringLiteral("yeni parola 1"))); }));
    awaitTask(model->unlock(kLocalPassword));

    // An open vault whose file lost its account record or its wrapped key.
    const auto account = store->file.account;
    const auto wrapped = store->file.wrappedDek;
    const int derivations = kdf->count;
    // Removed in memory only and not saved, so the file on disk stays whole. The record is put
    // back before the wrapped key is taken away, so that each gap is tested by itself.
    store->file.account.reset();
    EXPECT_TRUE(caught<AppModel::MissingAccountException>(
        [&] { awaitTask(model->changeMasterPassword(kLocalPassword, QStringLiteral("yeni parola 1"))); }));
    EXPECT_TRUE(caught<AppModel::MissingAccountException>([&] { awaitTask(model->deleteAccount(kLocalPassword)); }));
    store->file.account = account;
    store->file.wrappedDek.reset();
    EXPECT_TRUE(caught<AppModel::MissingAccountException>(
        [&] { awaitTask(model->changeMasterPassword(kLocalPassword, QStringLiteral("yeni parola 1"))); }));
    EXPECT_TRUE(caught<AppModel::MissingAccountException>([&] { awaitTask(model->deleteAccount(kLocalPassword)); }));
    store->file.wrappedDek = wrapped;
    // None of the four refusals derived a key: the record and the wrapped key are looked at first.
    EXPECT_EQ(kdf->count, derivations);
    // Nothing was deleted or changed.
    EXPECT_EQ(model->phase(), Phase::unlocked);
    EXPECT_TRUE(QFile::exists(vaultPath()));
    model->lock();
    awaitTask(model->unlock(kLocalPassword));
    EXPECT_EQ(model->phase(), Phase::unlocked);
}

TEST_F(AppModelAccountsTest, ResettingTheDeviceWipesItsState)
{
    startAccountVault();
    model->setBiometricUnlock(true);
    passGate();
    ASSERT_TRUE(AppModelTestAccess::hasPIN(model->passwordGate()));
    // At least three items are in the keychain, so the zero after the reset shows that they were
    // all removed and not that there was nothing to remove.
    ASSERT_GT(keychain.count(), 2u);
    defaults.setValue(QStringLiteral("customNotebooks"), QJsonArray { QStringLiteral("Eski") });
    // A preference of the device and not of the vault: it has to outlive the reset, while the
    // notebook names, which come from the vault's content, must not.
    defaults.setInteger(QStringLiteral("autoLockAfter"), 600);

    awaitTask(model->resetDevice());
    EXPECT_EQ(model->phase(), Phase::onboarding);
    EXPECT_EQ(model->vault(), nullptr);
    EXPECT_EQ(AppModelTestAccess::engine(model), nullptr);
    EXPECT_EQ(model->api(), nullptr);
    EXPECT_EQ(model->lastSyncAt(), std::nullopt);
    EXPECT_FALSE(model->biometricEnabled());
    EXPECT_EQ(keychain.count(), 0u);
    EXPECT_FALSE(defaults.value(QStringLiteral("customNotebooks")));
    EXPECT_EQ(defaults.integer(QStringLiteral("autoLockAfter")), 600);
    EXPECT_FALSE(QFile::exists(vaultPath()));
    // The next start shows onboarding.
    start(serverConfig());
    EXPECT_EQ(model->phase(), Phase::onboarding);
}

TEST_F(AppModelAccountsTest, DataLossWarning)
{
    startLocalVault();
    EXPECT_EQ(awaitTask(model->dataLossWarning()),
        QStringLiteral("Hesapsız kasadaki tüm notlar ve parolalar kalıcı olarak silinir."));

    startAccountVault();
    // Nothing is waiting to be sent yet, so the warning can say that the data remains in the
    // account. A device-only vault has no such copy, which is why its warning speaks of losing
    // everything.
    EXPECT_EQ(awaitTask(model->dataLossWarning()),
        QStringLiteral("Bu cihazdaki şifreli kopya silinir; verilerin hesabında kalır."));
    for (int i = 0; i < 3; ++i)
        model->vault()->createNote(QStringLiteral("Not %1").arg(i), QStringLiteral("gövde"));
    // Asked right after the notes are created, without waiting for idle, so that all three are
    // still unsent. The count then replaces the reassuring text.
    EXPECT_EQ(awaitTask(model->dataLossWarning()), QStringLiteral("3 değişiklik henüz gönderilmedi ve kaybolacak."));
    model->lock();
    // The number is the same with the vault locked: which items are unsent can be told from the
    // stored entries without the data key.
    EXPECT_EQ(awaitTask(model->dataLossWarning()), QStringLiteral("3 değişiklik henüz gönderilmedi ve kaybolacak."));
}

} // namespace
} // namespace pellum::test
