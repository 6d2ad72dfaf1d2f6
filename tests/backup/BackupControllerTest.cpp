/*
 * Drives a BackupController through the check before a backup, the writing and a restore, against
 * a small vault with one note, and compares the phase it lands in. The fixture wraps the vault's
 * key under a known master password and gives the controller hooks that read the rig afresh, so a
 * test can lock the vault or swap its key wrapping between two steps. Checks and jobs go on after
 * the call that starts them: a test calls settle() and then reads the phase. Writing a backup
 * starts from awaitingDestination, which untilAwaiting() reaches.
 */
#include "BackupVaultFixture.h"

#include "backup/BackupController.h"
#include "backup/BackupTestAccess.h"
#include "support/AsyncTest.h"
#include "vault/Sealing.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace pellum;
using namespace pellum::test;

namespace {

using Kind = BackupController::Phase::Kind;
// Rounds for the master password alone. The fixture's wrapping and the verifyMaster hook have to
// use the same count, or the right password would be refused. A low count keeps the repeated
// checks quick.
constexpr std::uint32_t kRounds = 1000;
const QString kMaster = QStringLiteral("ana-parola-örnek");
const QString kBackup = QStringLiteral("yedek-parolası-1");

class BackupControllerTest : public ::testing::Test {
protected:
    // Puts a wrapping that kMaster opens into the store and adds one note, since a backup with
    // nothing to save ends as failed.
    BackupControllerTest()
    {
        const DerivedKeys keys = deriveKeys(rig.store->file.account->normEmail, std::nullopt, kMaster, kRounds);
        rig.store->file.wrappedDek = wrapDEK(rig.key, keys.kek);
        rig.vault->createNote(QStringLiteral("Not"), QStringLiteral("gövde"));
        BackupController::Hooks hooks;
        hooks.manager = [this] { return rig.manager.get(); };
        hooks.currentVault = [this] { return rig.current(); };
        // 2026-01-05 08:00 UTC, fixed so that the day in the file name can be foretold.
        hooks.now = [] { return Date::fromMilliseconds(1'767'600'000'000); };
        hooks.verifyMaster = [](const platform::SecretBytes &dek, const QString &master, const AccountInfo &account,
                                 const QString &wrapped) {
            return BackupController::verifyMasterPassword(dek, master, account, wrapped, kRounds);
        };
        controller = std::make_unique<BackupController>(hooks);
    }
    // Jobs derive their key with the full 600 000 rounds: generous on a loaded machine.
    bool settle()
    {
        // False after 60 seconds, so tests put it in ASSERT_TRUE: the phase of a job still under
        // way would say nothing about its outcome.
        return waitUntil([&] { return !BackupTestAccess::isTaskRunning(controller); }, std::chrono::seconds(60));
    }
    void untilAwaiting()
    {
        controller->startBackup(kBackup, kBackup, kMaster);
        ASSERT_TRUE(settle());
        ASSERT_EQ(controller->phase().kind, Kind::awaitingDestination) << controller->phase().text.toStdString();
    }
    QString folder() const { return rig.dir.filePath(QStringLiteral("hedef")); }

    // Declared before the controller so that it is destroyed after it; the hooks reach into it.
    VaultRig rig;
    std::unique_ptr<BackupController> controller;
};

} // namespace

TEST_F(BackupControllerTest, PasswordRulesInTheirOrder)
{
    // An o followed by a combining diaeresis: other code points than the ö of kMaster, the same
    // text after NFC.
    const QString decomposed = QString::fromUtf8("ana-parola-o\u0308rnek");
    // The cases also pin the order. The first breaks the length and the repetition rule, and the
    // length is reported. The third passes the repetition rule through NFC before it meets the
    // master rule. The emoji case counts characters as a reader sees them: three groups of three
    // and a heart make exactly ten.
    const struct {
        const char *name;
        QString password;
        QString repetition;
        std::optional<QString> text; // none: the rules pass
    } cases[] = {
        { "nine characters, repetition differs", QStringLiteral("123456789"), QStringLiteral("x"),
            QStringLiteral("Yedek parolası en az 10 karakter olmalı.") },
        { "repetition differs", kBackup, QStringLiteral("yedek-parolası-2"),
            QStringLiteral("Yedek parolaları eşleşmiyor.") },
        { "equals the master after NFC", decomposed, kMaster,
            QStringLiteral("Yedek parolası ana paroladan farklı olmalı.") },
        { "decomposed repetition", QString::fromUtf8("yedek-parolas\u0131-\u00e71"),
            QString::fromUtf8("yedek-parolas\u0131-c\u03271"), std::nullopt },
        { "ten emoji", QString::fromUtf8("👩‍👩‍👧👍🏽🇹🇷👩‍👩‍👧👍🏽🇹🇷👩‍👩‍👧👍🏽🇹🇷❤️"),
            QString::fromUtf8("👩‍👩‍👧👍🏽🇹🇷👩‍👩‍👧👍🏽🇹🇷👩‍👩‍👧👍🏽🇹🇷❤️"), std::nullopt },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A case that passes leaves the controller awaiting a destination, so each round starts by
        // clearing that.
        controller->cancel(BackupFeature::StopReason::cancelled);
        controller->setIdle();
        const qint64 generation = BackupTestAccess::generation(controller);
        controller->startBackup(c.password, c.repetition, kMaster);
        if (c.text) {
            EXPECT_EQ(controller->phase(), BackupController::Phase::failed(*c.text));
            EXPECT_EQ(BackupTestAccess::generation(controller), generation) << "a rule failure keeps nothing";
        } else {
            EXPECT_EQ(controller->phase().kind, Kind::checking);
            ASSERT_TRUE(settle());
            EXPECT_EQ(controller->phase().kind, Kind::awaitingDestination);
        }
    }
}

TEST_F(BackupControllerTest, BackupRunsThroughItsPhasesToASummary)
{
    controller->startBackup(kBackup, kBackup, kMaster);
    EXPECT_EQ(controller->phase().kind, Kind::checking);
    EXPECT_EQ(controller->job(), std::nullopt);
    // Ignored while checking.
    controller->startBackup(QStringLiteral("x"), QStringLiteral("y"), kMaster);
    // x and y would break the password rules, so a phase that is still checking, not failed, shows
    // that the second call had no effect.
    EXPECT_EQ(controller->phase().kind, Kind::checking);
    ASSERT_TRUE(settle());
    ASSERT_EQ(controller->phase().kind, Kind::awaitingDestination);
    EXPECT_EQ(BackupTestAccess::pendingPassword(controller), kBackup);

    QDir().mkpath(folder());
    std::vector<BackupController::Phase> phases;
    // Connected after the check, so the first phase recorded is that of the job itself: running,
    // at the deriving stage.
    QObject::connect(controller.get(), &BackupController::phaseChanged,
        [&] { phases.push_back(controller->phase()); });
    controller->backupToFolder(folder());
    EXPECT_EQ(controller->job(), BackupFeature::Job::backup);
    EXPECT_EQ(BackupTestAccess::pendingPassword(controller), std::nullopt);
    ASSERT_TRUE(settle());
    EXPECT_EQ(controller->phase(), BackupController::Phase::backedUp({ 1, 0, 0, 0, 0 }));
    EXPECT_EQ(controller->job(), std::nullopt);
    ASSERT_FALSE(phases.empty());
    EXPECT_EQ(phases.front(), BackupController::Phase::running(BackupProgress::of(BackupProgress::Stage::deriving)));
    // The name takes the local day of the fixed time, so the expectation is worked out in the
    // machine's zone as well.
    const QString name = folder() + QStringLiteral("/Pellum yedek ")
        + QDateTime::fromMSecsSinceEpoch(1'767'600'000'000).date().toString(QStringLiteral("yyyy-MM-dd"))
        + QStringLiteral(".nuvora");
    EXPECT_TRUE(QFileInfo::exists(name));
}

TEST_F(BackupControllerTest, CheckFailures)
{
    controller->startBackup(kBackup, kBackup, QStringLiteral("yanlış-ana-parola"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(controller->phase(), BackupController::Phase::failed(QStringLiteral("Ana parola yanlış.")));

    rig.vault->setDeleted(rig.vault->activeNotes().at(0).id, true);
    controller->startBackup(kBackup, kBackup, kMaster);
    ASSERT_TRUE(settle());
    EXPECT_EQ(controller->phase(), BackupController::Phase::failed(QStringLiteral("Yedeklenecek bir şey yok.")));

    // With the vault locked both calls fail before they return, hence no settle(). The restore
    // names a file that was never written, and the lock is still what it reports.
    rig.locked = true;
    controller->startBackup(kBackup, kBackup, kMaster);
    EXPECT_EQ(controller->phase(),
        BackupController::Phase::failed(QStringLiteral("Kasa kilitlendiği için yedek alınamadı.")));
    controller->restore(rig.dir.filePath(QStringLiteral("x.nuvora")), kBackup);
    EXPECT_EQ(controller->phase(),
        BackupController::Phase::failed(QStringLiteral("Kasa kilitlendiği için hiçbir şey eklenmedi.")));
}

TEST_F(BackupControllerTest, LateResultsAreDropped)
{
    controller->startBackup(kBackup, kBackup, kMaster);
    controller->cancel(BackupFeature::StopReason::cancelled);
    controller->setIdle();
    ASSERT_TRUE(settle());
    EXPECT_EQ(controller->phase().kind, Kind::idle) << "the check's outcome came after the cancel";

    untilAwaiting();
    QDir().mkpath(folder());
    controller->backupToFolder(folder());
    controller->cancel(BackupFeature::StopReason::locked);
    controller->setIdle();
    ASSERT_TRUE(settle());
    EXPECT_EQ(controller->phase().kind, Kind::idle) << "not even failed";
    EXPECT_TRUE(entries(folder()).isEmpty()) << "the stopped job left no file";
}

TEST_F(BackupControllerTest, RestoreStartsFromAwaitingAndKeepsThePendingPassword)
{
    untilAwaiting();
    QDir().mkpath(folder());
    const QString file = folder() + QStringLiteral("/yok.nuvora");
    controller->restore(file, kBackup);
    EXPECT_EQ(controller->job(), BackupFeature::Job::restore);
    // backupToFolder() uses up the pending password; restore() has a password argument of its own
    // and leaves it.
    EXPECT_EQ(BackupTestAccess::pendingPassword(controller), kBackup);
    ASSERT_TRUE(settle());
    EXPECT_EQ(controller->phase(), BackupController::Phase::failed(QStringLiteral("Yedek dosyası açılamadı.")));
}

TEST_F(BackupControllerTest, RestoreWhoseVaultLocksBeforeItsCommit)
{
    untilAwaiting();
    QDir().mkpath(folder());
    controller->backupToFolder(folder());
    ASSERT_TRUE(settle());
    const QString file = folder() + u'/' + entries(folder()).at(0);

    controller->restore(file, kBackup);
    // The lock falls while the restore is under way. It ends as failed with nothing added, though
    // the file and the password are right.
    rig.locked = true;
    ASSERT_TRUE(settle());
    EXPECT_EQ(controller->phase(),
        BackupController::Phase::failed(QStringLiteral("Kasa kilitlendiği için hiçbir şey eklenmedi.")));

    rig.locked = false;
    controller->restore(file, QStringLiteral("başka-parola-99"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(controller->phase(),
        BackupController::Phase::failed(QStringLiteral("Yedek parolası yanlış ya da dosya bozuk.")));
    controller->restore(file, kBackup);
    ASSERT_TRUE(settle());
    // The vault still holds the note that was backed up, so it comes under the fourth count and
    // none under the first.
    EXPECT_EQ(controller->phase(), BackupController::Phase::restored({ 0, 0, 0, 1, 0 }));
}

// A backup is sealed under its own password, whatever the vault's keys are
// derived from: one made before the vault took a salt of its own restores
// after, and the master check derives with the salt the record holds.
TEST_F(BackupControllerTest, ABackupRestoresAcrossANewSaltOfTheVault)
{
    untilAwaiting();
    QDir().mkpath(folder());
    controller->backupToFolder(folder());
    ASSERT_TRUE(settle());
    ASSERT_EQ(controller->phase().kind, Kind::backedUp);
    const QString file = folder() + u'/' + entries(folder()).at(0);

    // The master password changed: the same data key, wrapped under keys of
    // a salt of the vault's own.
    const QString oldWrapping = *rig.store->file.wrappedDek;
    const Bytes salt = newVaultSalt();
    rig.store->file.account->keySalt = salt;
    rig.store->file.wrappedDek
        = wrapDEK(rig.key, deriveKeys(QStringLiteral("local"), std::nullopt, kMaster, kRounds, salt).kek);
    controller->setIdle();
    // Passing here proves that the master check used the salt in the record: the data key is now
    // wrapped under a key derived with it.
    untilAwaiting();
    controller->cancel(BackupFeature::StopReason::cancelled);
    controller->setIdle();
    // A wrapping under the e-mail salt is no longer this record's.
    rig.store->file.wrappedDek = oldWrapping;
    controller->startBackup(kBackup, kBackup, kMaster);
    ASSERT_TRUE(settle());
    EXPECT_EQ(controller->phase(), BackupController::Phase::failed(QStringLiteral("Ana parola yanlış.")));

    // The record still holds the wrapping that kMaster just failed to open. The restore succeeds
    // all the same, as it needs the backup password and an open vault.
    controller->restore(file, kBackup);
    ASSERT_TRUE(settle());
    EXPECT_EQ(controller->phase(), BackupController::Phase::restored({ 0, 0, 0, 1, 0 }));
}

TEST(BackupNames, CounterSkipsTakenNames)
{
    QTemporaryDir dir;
    const QString name = QStringLiteral("Pellum yedek 2026-01-05.nuvora");
    // A free name comes back unchanged. With the plain name and (2) both taken the answer is (3):
    // the counter starts at 2 and stands before the extension.
    EXPECT_EQ(BackupController::uniqueBackupURL(dir.path(), name), dir.filePath(name));
    writeAll(dir.filePath(name), "1");
    writeAll(dir.filePath(QStringLiteral("Pellum yedek 2026-01-05 (2).nuvora")), "2");
    EXPECT_EQ(BackupController::uniqueBackupURL(dir.path(), name),
        dir.filePath(QStringLiteral("Pellum yedek 2026-01-05 (3).nuvora")));
}
