// The model's start-up, notices, flush hooks, opening and locking.
#include "app/model/AppModelTestSupport.h"

#include "app/model/AppModelTestAccess.h"
#include "sync/SyncTestAccess.h"
#include "vault/AttachmentError.h"
#include "vault/AutoLock.h"

#include <QFile>

namespace pellum::test {
namespace {

using Phase = AppModel::Phase;

// A recorder scripted through its public fields: tests set the phase and the notice beforehand and
// read the recorded calls afterwards. It keeps the context so that it can report back to the
// model.
class FakeRecorder final : public VoiceRecorderFeature {
public:
    explicit FakeRecorder(FeatureContext c)
        : context(std::move(c))
    { }
    Phase phase() const override { return current; }
    // Returns to idle as well as counting, so the model sees the effect of the reset through
    // phase().
    void resetState() override
    {
        ++resets;
        current = Phase::idle;
    }
    // The notice is sent from inside the call, so it reaches the model while the model is still
    // busy with the lock that caused the stop.
    void stopAndSave(StopReason reason) override
    {
        stops.push_back(reason);
        if (noticeOnStop)
            context.onRecorderNotice(*noticeOnStop);
    }
    void cancel() override { ++cancels; }
    void clearDeniedOwner() override { }
    // Takes ownership and holds on to the vault, which keeps its address comparable after the
    // lock.
    void keepClosingVault(std::unique_ptr<Vault> vault) override { kept = std::move(vault); }
    bool waitUntilSaved(int timeoutMs) override
    {
        // Only the requested limit is kept; no time passes in the test.
        waits.push_back(timeoutMs);
        return true;
    }

    FeatureContext context;
    std::unique_ptr<Vault> kept;
    std::vector<int> waits;
    Phase current = Phase::idle;
    std::optional<QString> noticeOnStop;
    std::vector<StopReason> stops;
    int resets = 0;
    int cancels = 0;
};

// Pretends to have the job that a test puts into its field. No task runs behind it, so waiting for
// one ends at once.
class FakeBackup final : public BackupFeature {
public:
    std::optional<Job> job() const override { return running; }
    // Clears the job as a real stop would, so job() is empty from here on. The model has to ask
    // for the job before cancelling if it wants to mention it.
    void cancel(StopReason reason) override
    {
        reasons.push_back(reason);
        running.reset();
    }
    void setIdle() override { ++idles; }
    QCoro::Task<void> waitForRunningTask() override { co_return; }

    std::optional<Job> running;
    std::vector<StopReason> reasons;
    int idles = 0;
};

// Counts the calls and keeps the arguments of exports, without touching files or the network.
class FakeCoordinator final : public AttachmentCoordinatorFeature {
public:
    QCoro::Task<void> wipe() override
    {
        ++wipes;
        co_return;
    }
    QCoro::Task<void> collectGarbage() override
    {
        ++collections;
        co_return;
    }
    void kick() override { ++kicks; }
    void halt() override { ++halts; }
    QCoro::Task<int> pendingCount(std::optional<std::set<QString>> ids) override
    {
        // The size of the given set, or 99 when no set is given, so a test can tell the two kinds
        // of question apart.
        co_return ids ? static_cast<int>(ids->size()) : 99;
    }
    QCoro::Task<void> exportPlain(
        const Vault *vault, AttachmentMeta meta, QString first, QString, StopFlag stop) override
    {
        // The export only leaves this record; no file is written. The second path is not kept.
        exported.push_back({ vault, meta.id, first, stop });
        co_return;
    }
    // Returns the attachment's id as the data, so the caller can see which id arrived.
    QCoro::Task<QByteArray> loadData(QString, QString attachmentID) override { co_return attachmentID.toUtf8(); }

    struct Export {
        // Borrowed and meant only for comparing addresses; the vault may be gone once the model
        // has locked.
        const Vault *vault;
        QString id;
        QString first;
        StopFlag stop;
    };
    std::vector<Export> exported;
    int wipes = 0;
    int collections = 0;
    int kicks = 0;
    int halts = 0;
};

class AppModelStateTest : public AppModelFixture {
protected:
    // Writes a vault file with the given parts, outside any model.
    void writeVaultFile(bool account, bool wrappedKey, std::optional<double> lastSync = std::nullopt)
    {
        LocalStore writer(vaultPath());
        if (account)
            writer.file.account = AccountInfo::localVault();
        // Both keys are random and thrown away, so the file looks complete to the start-up code
        // but no password can open it.
        if (wrappedKey)
            writer.file.wrappedDek = wrapDEK(randomDataKey(), randomDataKey());
        if (lastSync)
            writer.file.lastSyncAt = Date { *lastSync };
        writer.save();
    }

    // Must be called before the model is started, since the factories are handed over with its
    // environment. Each new model builds new fakes and the two pointers follow the latest ones.
    void withFakes()
    {
        customize = [this](AppModel::Environment &env) {
            env.features.recorder = [this](const FeatureContext &c) {
                auto r = std::make_unique<FakeRecorder>(c);
                recorder = r.get();
                return r;
            };
            env.features.backups = [this](const FeatureContext &) {
                auto b = std::make_unique<FakeBackup>();
                backup = b.get();
                return b;
            };
        };
    }

    FakeRecorder *recorder = nullptr;
    FakeBackup *backup = nullptr;
};

TEST_F(AppModelStateTest, FirstPhaseAndStartupSettings)
{
    // The parts of the vault file, the two stored settings, and what the model must make of them
    // at start-up.
    struct Case {
        const char *name;
        bool account;
        bool wrappedKey;
        bool garbage;
        // An empty optional leaves the key out of the settings altogether, which is different from
        // storing false or zero.
        std::optional<QJsonValue> biometric;
        std::optional<QJsonValue> autoLock;
        Phase phase;
        bool biometricEnabled;
        AutoLockSetting setting;
    };
    // A record without a wrapped key cannot be unlocked, so it leads to onboarding just as no file
    // does. The biometric flag counts only when the file is readable and has its key. A stored
    // delay must be a number that matches a setting: 600 gives ten minutes and 0 only on quit,
    // while 45 and the string "1800" fall back to five minutes.
    const std::vector<Case> cases = {
        { "no file", false, false, false, {}, {}, Phase::onboarding, false, AutoLockSetting::fiveMinutes },
        { "record without key", true, false, false, QJsonValue(true), QJsonValue(0), Phase::onboarding, false,
            AutoLockSetting::onQuit },
        { "record and key", true, true, false, QJsonValue(true), QJsonValue(600), Phase::locked, true,
            AutoLockSetting::tenMinutes },
        { "record and key, flag off", true, true, false, QJsonValue(false), QJsonValue(3600), Phase::locked, false,
            AutoLockSetting::oneHour },
        { "undecodable", true, true, true, QJsonValue(true), QJsonValue(QStringLiteral("1800")),
            Phase::vaultUnreadable, false, AutoLockSetting::fiveMinutes },
        { "odd delay", true, true, false, {}, QJsonValue(45), Phase::locked, false, AutoLockSetting::fiveMinutes },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The old model goes first, so that none is alive while its file and settings are
        // replaced.
        model.reset();
        QFile::remove(vaultPath());
        defaults.remove(QStringLiteral("biometricEnabled"));
        defaults.remove(QStringLiteral("autoLockAfter"));
        if (c.account || c.wrappedKey)
            writeVaultFile(c.account, c.wrappedKey, 700'000'000.0);
        // Overwrites the good file written above, so this case has a file that exists but cannot
        // be decoded.
        if (c.garbage) {
            QFile file(vaultPath());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // JSON that breaks off inside an array, so parsing it must fail.
            file.write("{\"version\": 1, \"items\": [");
        }
        if (c.biometric)
            defaults.setValue(QStringLiteral("biometricEnabled"), *c.biometric);
        if (c.autoLock)
            defaults.setValue(QStringLiteral("autoLockAfter"), *c.autoLock);

        start();
        EXPECT_EQ(model->phase(), c.phase);
        EXPECT_EQ(model->biometricEnabled(), c.biometricEnabled);
        EXPECT_EQ(model->autoLockSetting(), c.setting);
        // Starting up reads the file but opens nothing; that takes a password.
        EXPECT_EQ(model->vault(), nullptr);
        // The time of the last sync comes with the record, even when the key is missing. It is
        // absent only without a file or when the file cannot be read.
        EXPECT_EQ(model->lastSyncAt().has_value(), c.account && !c.garbage);
        // The flag is read, never rewritten.
        EXPECT_EQ(defaults.value(QStringLiteral("biometricEnabled")), c.biometric);
    }
}

TEST_F(AppModelStateTest, RemoteAccountWithoutServerAddressStartsLockedWithoutClient)
{
    {
        // The inner scope ends the writer before a model opens the same file.
        LocalStore writer(vaultPath());
        writer.file.account
            = AccountInfo { AccountInfo::Mode::remote, QStringLiteral("a@b.c"), QStringLiteral("a@b.c"), {} };
        writer.file.wrappedDek = wrapDEK(randomDataKey(), randomDataKey());
        writer.save();
    }
    // A missing server address must not cost the user the vault: it can still be unlocked on this
    // device, only without a client.
    start();
    EXPECT_EQ(model->phase(), Phase::locked);
    EXPECT_EQ(model->api(), nullptr);
    // The same file with an address configured, which shows that the address alone made the
    // difference.
    start(serverConfig());
    EXPECT_NE(model->api(), nullptr);
}

TEST_F(AppModelStateTest, NoticesGoToTheLockMessageWhileLocked)
{
    start();
    QSignalSpy voice(model.get(), &AppModel::voiceNoticeChanged);
    // With no vault open the notice fields are not on show, so both notices are joined in the lock
    // message with a space between them, in the order they came.
    AppModelTestAccess::postNotice(model, QStringLiteral("Birinci."), AppModel::NoticeField::voice);
    AppModelTestAccess::postNotice(model, QStringLiteral("İkinci."), AppModel::NoticeField::image);
    EXPECT_EQ(model->lockMessage(), QStringLiteral("Birinci. İkinci."));
    EXPECT_EQ(model->voiceNotice(), std::nullopt);
    EXPECT_EQ(model->imageNotice(), std::nullopt);
    // The field was not touched even briefly, as its signal would have told.
    EXPECT_EQ(voice.count(), 0);

    startLocalVault();
    // With a vault open the same call fills the notice's own field and leaves the lock message
    // empty.
    AppModelTestAccess::postNotice(model, QStringLiteral("Kayıt eklendi."), AppModel::NoticeField::voice);
    EXPECT_EQ(model->voiceNotice(), QStringLiteral("Kayıt eklendi."));
    EXPECT_EQ(model->lockMessage(), std::nullopt);
    model->clearVoiceNotice();
    EXPECT_EQ(model->voiceNotice(), std::nullopt);
}

TEST_F(AppModelStateTest, OpeningALocalVault)
{
    startLocalVault();
    EXPECT_NE(model->vault(), nullptr);
    EXPECT_EQ(model->syncStatus(), SyncStatus::localOnly());
    // A device-only vault has neither engine, client nor periodic timer, so nothing in it can
    // reach a server.
    EXPECT_EQ(AppModelTestAccess::engine(model), nullptr);
    EXPECT_EQ(model->api(), nullptr);
    EXPECT_FALSE(AppModelTestAccess::periodicSyncRunning(model));
    // The record of a device-only vault, with a salt of its own.
    ASSERT_TRUE(store->file.account);
    // The salt differs from vault to vault and cannot be compared with a fixed value. It is
    // checked for presence, then removed from a copy so that the rest can be compared as a whole.
    AccountInfo withoutSalt = *store->file.account;
    EXPECT_TRUE(withoutSalt.keySalt);
    withoutSalt.keySalt.reset();
    EXPECT_EQ(withoutSalt, AccountInfo::localVault());
    // Local changes schedule no sync without an engine.
    model->vault()->createNote(QStringLiteral("Başlık"), QStringLiteral("Gövde"));
    EXPECT_FALSE(SyncTestAccess::isWaiting(model->debouncer()));
    // The change is still counted as pending, although nothing will send it.
    EXPECT_EQ(model->pendingChangeCount(), 1);
}

// An unlock of a device-only vault purges the trash that outlived its
// window: the trashed items are opened on the job pool, the purge follows.
// The plaintext of the vault locked before is gone by then.
TEST_F(AppModelStateTest, UnlockingPurgesTheTrashPastItsWindow)
{
    startLocalVault();
    // Valid only until the lock further down; the checks after the unlock fetch the pointer again.
    Vault *vault = model->vault();
    const QString old = vault->createNote(QStringLiteral("Eski"), QStringLiteral("çöp")).id;
    const QString recent = vault->createNote(QStringLiteral("Yeni"), QStringLiteral("çöp")).id;
    const Date now = wall;
    // The deletion is stamped with the wall clock, so setting it back 40 days makes the note look
    // long deleted. The second note gets 5 days, which lies within the window.
    wall = now.addingSeconds(-40 * 86400.0);
    vault->setDeleted(old, true);
    wall = now.addingSeconds(-5 * 86400.0);
    vault->setDeleted(recent, true);
    // The clock must be back at the present before the unlock, or the ages would be measured from
    // the wrong day.
    wall = now;
    model->lock();
    // Locking removes nothing from the trash, so what happens next is due to the unlock.
    ASSERT_TRUE(store->item(old));
    awaitTask(model->unlock(QStringLiteral("yerel parola")));
    ASSERT_EQ(model->phase(), Phase::unlocked);
    // The purge may finish after the unlock has returned, so it is waited for and not checked at
    // once.
    EXPECT_TRUE(waitUntil([&] { return !store->item(old); }));
    // Checked after the old note has gone, when the purge has had its chance to take this one too.
    EXPECT_TRUE(store->item(recent));
    ASSERT_NE(model->vault(), nullptr);
    EXPECT_FALSE(model->vault()->note(old));
    EXPECT_TRUE(model->vault()->note(recent));
}

TEST_F(AppModelStateTest, LockingCollectsTheMessagesAndDropsTheVault)
{
    withFakes();
    startLocalVault();
    int flushes = 0;
    std::optional<AppModel::FlushReason> reason;
    model->addFlushHook([&](AppModel::FlushReason r) {
        ++flushes;
        reason = r;
        // The vault is still open while the hooks run.
        EXPECT_NE(model->vault(), nullptr);
    });
    int closes = 0;
    // A separate callback from the flush hooks, expected once for each vault that closes.
    model->setOnVaultWillClose([&] { ++closes; });
    // Makes sure that both controllers exist before the borrowed pointers are used.
    ASSERT_NE(model->recorder(), nullptr);
    ASSERT_NE(model->backups(), nullptr);
    // A recorder still waiting for permission has nothing to save, so the lock has to reset it as
    // well as stop it.
    recorder->current = VoiceRecorderFeature::Phase::requestingPermission;
    // Sent by the fake during the stop, which puts it in the middle of the lock.
    recorder->noticeOnStop = QStringLiteral("Ses kaydı, kasa kilitlendiği için kaydedilemedi.");
    backup->running = BackupFeature::Job::backup;
    const qint64 epoch = model->backgroundEpoch();
    const qint64 tick = AppModelTestAccess::tick(model->passwordGate());
    QSignalSpy phases(model.get(), &AppModel::phaseChanged);

    // Kept only to compare addresses; the model's own pointer is null after the lock.
    const Vault *open = model->vault();
    model->lock(QStringLiteral("Oturumun sona erdi. Devam etmek için ana parolanı gir."));
    EXPECT_EQ(model->phase(), Phase::locked);
    EXPECT_EQ(model->vault(), nullptr);
    // The closed vault goes to the recorder, which may still save into it.
    EXPECT_EQ(recorder->kept.get(), open);
    EXPECT_EQ(flushes, 1);
    // The reason tells a hook that the vault is about to close, unlike the background reason,
    // after which it stays open.
    EXPECT_EQ(reason, AppModel::FlushReason::lock);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(recorder->resets, 1);
    EXPECT_EQ(recorder->stops, std::vector { VoiceRecorderFeature::StopReason::vaultLocked });
    EXPECT_EQ(backup->reasons, std::vector { BackupFeature::StopReason::locked });
    // The parts come in a fixed order: the message given to lock(), the recorder's notice, then
    // the sentence about the interrupted backup, each separated by a space.
    EXPECT_EQ(model->lockMessage(),
        QStringLiteral("Oturumun sona erdi. Devam etmek için ana parolanı gir. Ses kaydı, kasa kilitlendiği için "
                       "kaydedilemedi. Kasa kilitlendiği için yedek alınamadı."));
    // The notice must not also wait in its own field, or it would show up a second time after the
    // unlock.
    EXPECT_EQ(model->voiceNotice(), std::nullopt);
    // Locking moves the epoch and the gate's tick by one, as going to the background does, so work
    // begun before either can tell that it is out of date.
    EXPECT_EQ(model->backgroundEpoch(), epoch + 1);
    EXPECT_EQ(AppModelTestAccess::tick(model->passwordGate()), tick + 1);
    EXPECT_EQ(phases.count(), 1);

    // A second lock changes nothing, not even the message.
    const std::optional<QString> message = model->lockMessage();
    // The vault is already closed, so the call is ignored as a whole: the first message stays and
    // no hook runs again.
    model->lock(QStringLiteral("Başka."));
    EXPECT_EQ(model->lockMessage(), message);
    EXPECT_EQ(flushes, 1);
    EXPECT_EQ(model->backgroundEpoch(), epoch + 1);
    EXPECT_EQ(phases.count(), 1);
}

TEST_F(AppModelStateTest, LockMessageParts)
{
    // The three possible sources of the message and the text they must add up to; nullopt stands
    // for a source with nothing to say.
    struct Case {
        const char *name;
        std::optional<QString> message;
        std::optional<QString> recorderNotice;
        std::optional<BackupFeature::Job> job;
        std::optional<QString> expected;
    };
    // An empty message counts as none, so the result is nullopt and not an empty string. A restore
    // and a backup have different sentences, because one leaves the vault unchanged and the other
    // leaves no backup.
    const std::vector<Case> cases = {
        { "nothing to say", std::nullopt, std::nullopt, std::nullopt, std::nullopt },
        { "empty message", QString(), std::nullopt, std::nullopt, std::nullopt },
        { "restore only", std::nullopt, std::nullopt, BackupFeature::Job::restore,
            QStringLiteral("Kasa kilitlendiği için hiçbir şey eklenmedi.") },
        { "message and backup", QStringLiteral("A."), std::nullopt, BackupFeature::Job::backup,
            QStringLiteral("A. Kasa kilitlendiği için yedek alınamadı.") },
        { "notice only", std::nullopt, QStringLiteral("N."), std::nullopt, QStringLiteral("N.") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Repeated for each case, so that recorder and backup refer to the fakes of the model that
        // is started next.
        withFakes();
        startLocalVault();
        ASSERT_NE(model->recorder(), nullptr);
        ASSERT_NE(model->backups(), nullptr);
        recorder->noticeOnStop = c.recorderNotice;
        backup->running = c.job;
        model->lock(c.message);
        EXPECT_EQ(model->lockMessage(), c.expected);
        // The backup is cancelled on each lock, with or without a job. Only the reason differs:
        // locked when a job was interrupted, cancelled when there was none.
        EXPECT_EQ(backup->reasons.size(), 1u);
        EXPECT_EQ(
            backup->reasons.front(), c.job ? BackupFeature::StopReason::locked : BackupFeature::StopReason::cancelled);
        // After the cancel the controller is put back to idle, once for each lock.
        EXPECT_EQ(backup->idles, 1);
    }
}

TEST_F(AppModelStateTest, LockingAVaultWhoseFileLostItsRecordGoesToOnboarding)
{
    startLocalVault();
    // Without the wrapped key no password could open the vault again, so a lock screen would be a
    // dead end.
    store->file.wrappedDek.reset();
    model->lock();
    EXPECT_EQ(model->phase(), Phase::onboarding);
}

TEST_F(AppModelStateTest, FlushHooksRunOnASnapshot)
{
    start();
    std::vector<int> calls;
    // Declared ahead of the first hook, which captures it by reference; the id is filled in only
    // once the second hook has been added.
    QUuid second;
    const QUuid first = model->addFlushHook([&](AppModel::FlushReason) {
        calls.push_back(1);
        // Removes a hook while the hooks are running. The run in progress must neither break nor
        // skip it, because it works on a copy of the list.
        model->removeFlushHook(second);
        model->addFlushHook([&](AppModel::FlushReason) { calls.push_back(3); });
    });
    second = model->addFlushHook([&](AppModel::FlushReason) { calls.push_back(2); });
    model->runFlushHooks(AppModel::FlushReason::terminate);
    // Both ran (in the map's order), the added one did not.
    EXPECT_EQ(calls.size(), 2u);
    calls.clear();
    // The second hook was already removed during the first run, so taking out the first leaves
    // only the one that was added meanwhile. It was added once, hence a single 3.
    model->removeFlushHook(first);
    model->runFlushHooks(AppModel::FlushReason::terminate);
    EXPECT_EQ(calls, std::vector { 3 });
}

TEST_F(AppModelStateTest, RetryingAnUnreadableVaultFile)
{
    {
        LocalStore writer(vaultPath());
        writer.file.account = AccountInfo::localVault();
        writer.file.wrappedDek = wrapDEK(randomDataKey(), randomDataKey());
        writer.save();
    }
    // The intact bytes are kept so that the very same file can be put back later.
    const QByteArray good = [&] {
        QFile f(vaultPath());
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }();
    {
        // The scope closes the file, so the damaged contents are on disk before the model reads
        // them.
        QFile f(vaultPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("nope");
    }
    // Set before the start, to show that the flag is not lost while the file is unreadable.
    defaults.setBoolean(QStringLiteral("biometricEnabled"), true);
    start();
    ASSERT_EQ(model->phase(), Phase::vaultUnreadable);
    // The file is still damaged, so the retry has to end in the same phase and not in onboarding,
    // where a new vault could replace the old one.
    model->retryLoadingVault();
    EXPECT_EQ(model->phase(), Phase::vaultUnreadable);
    {
        // Again closed by the scope, so that the next attempt reads the complete file.
        QFile f(vaultPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(good);
    }
    // A return to the foreground retries it too.
    model->scenePhaseChanged(ForegroundPhase::active);
    // The restored file has a record and a key, so the model now stands where a normal start would
    // have put it.
    EXPECT_EQ(model->phase(), Phase::locked);
    // The setting is taken up again with the successful retry.
    EXPECT_TRUE(model->biometricEnabled());
}

TEST_F(AppModelStateTest, ObservedFieldsNotifyOnlyOnChange)
{
    start();
    QSignalSpy sheet(model.get(), &AppModel::sheetIsKeyChanged);
    QSignalSpy sticker(model.get(), &AppModel::stickerHasFocusChanged);
    ForegroundEvaluation evaluation;
    evaluation.sheetIsKey = true;
    AppModelTestAccess::foregroundEvaluated(model, evaluation);
    // An equal evaluation a second time must not signal, or everything bound to the property would
    // update for nothing.
    AppModelTestAccess::foregroundEvaluated(model, evaluation);
    EXPECT_TRUE(model->sheetIsKey());
    EXPECT_EQ(sheet.count(), 1);
    // The sticky-note flag was part of both evaluations but kept its value.
    EXPECT_EQ(sticker.count(), 0);

    QSignalSpy setting(model.get(), &AppModel::autoLockSettingChanged);
    // Five minutes is already the default, so this is no change.
    model->updateAutoLockSetting(AutoLockSetting::fiveMinutes);
    EXPECT_EQ(setting.count(), 0);
    model->updateAutoLockSetting(AutoLockSetting::oneHour);
    EXPECT_EQ(setting.count(), 1);
    // The setting is stored as its delay in seconds, the form that the start-up code reads back.
    EXPECT_EQ(defaults.integer(QStringLiteral("autoLockAfter")), 3600);
}

// Follows one coordinator through a vault's life: made when first needed, reached through the
// callbacks while the vault is open, refused after the lock, and harmless to call once the model
// is gone.
TEST_F(AppModelStateTest, FeatureControllersAreMadeOnceAndReachTheOpenVault)
{
    int made = 0;
    FakeCoordinator *coordinator = nullptr;
    FeatureContext context;
    customize = [&](AppModel::Environment &env) {
        env.features.attachmentSync = [&](const FeatureContext &c) {
            ++made;
            // A copy of the context, so its callbacks can still be called after the model has been
            // destroyed.
            context = c;
            auto fake = std::make_unique<FakeCoordinator>();
            coordinator = fake.get();
            return fake;
        };
    };
    start();
    // Starting the model builds no controller; creating the vault below does, and later uses get
    // the same one.
    EXPECT_EQ(made, 0);
    EXPECT_EQ(model->recorder(), nullptr); // no voice subsystem in this build
    awaitTask(model->createLocalVault(QStringLiteral("yerel parola")));
    ASSERT_EQ(made, 1);
    // A new vault must not inherit attachment files from an earlier one, so they are wiped while
    // it is created.
    EXPECT_EQ(coordinator->wipes, 1);
    // Lets work queued by the opening run before its effect is counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(coordinator->collections, 1); // a device-only vault cleans up after opening
    EXPECT_EQ(model->attachmentSync(), coordinator);
    EXPECT_EQ(made, 1);

    const Note note = model->vault()->createNote(QStringLiteral("Ekli"), QStringLiteral("gövde"));
    const QString attachmentID = QStringLiteral("0a1b2c3d-0000-4000-8000-000000000001");
    model->vault()->addAttachment(note.id, AttachmentMeta { attachmentID, QStringLiteral("a.png"),
                                               QStringLiteral("image/png"), 3, QStringLiteral("2026-01-01"), {}, {},
                                               {}, {}, {} });

    // The callbacks the model hands the controllers.
    EXPECT_EQ(context.currentVault(), model->vault());
    EXPECT_FALSE(context.isTextSyncRunning());
    // The callback takes only ids: the model looks up the attachment in the open vault and passes
    // the vault and the details on to the coordinator.
    awaitTask(context.decryptAttachment(note.id, attachmentID, QStringLiteral("/hedef"), QStringLiteral("/iş")));
    ASSERT_EQ(coordinator->exported.size(), 1u);
    EXPECT_EQ(coordinator->exported.front().vault, model->vault());
    EXPECT_EQ(coordinator->exported.front().first, QStringLiteral("/hedef"));
    // The flag is shared, and the check below compares the pointers: a copy of its value would
    // never see a stop that is set later.
    const StopFlag stop = std::make_shared<std::atomic<bool>>(false);
    awaitTask(context.decryptAttachmentStoppable(
        note.id, attachmentID, QStringLiteral("/hedef"), QStringLiteral("/iş"), stop));
    ASSERT_EQ(coordinator->exported.size(), 2u);
    EXPECT_EQ(coordinator->exported.back().stop, stop) << "the player's stop reaches the coordinator";
    // An id that the note does not have must be reported as notFound, as distinct from the locked
    // error further down.
    const auto missing = caught<AttachmentException>([&] {
        awaitTask(context.decryptAttachment(note.id, QStringLiteral("yok"), QString(), QString()));
    });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->error(), AttachmentError::notFound);
    // The fake answers with the id it was given, so equal bytes show that the right attachment was
    // asked for.
    EXPECT_EQ(awaitTask(context.loadImage(note.id, attachmentID)), attachmentID.toUtf8());
    context.onAttachmentNotice(QStringLiteral("Yükleme bekliyor."));
    EXPECT_EQ(model->attachmentNotice(), QStringLiteral("Yükleme bekliyor."));
    // Nothing is kept on a server for a device-only vault, so the warning speaks of losing
    // everything.
    EXPECT_EQ(awaitTask(model->dataLossWarning()),
        QStringLiteral("Hesapsız kasadaki tüm notlar ve parolalar kalıcı olarak silinir."));

    model->lock();
    EXPECT_EQ(context.currentVault(), nullptr);
    // The attachment existed a moment ago; with the vault closed the answer is locked and not
    // notFound.
    const auto locked = caught<AttachmentException>(
        [&] { awaitTask(context.decryptAttachment(note.id, attachmentID, QString(), QString())); });
    ASSERT_TRUE(locked);
    EXPECT_EQ(locked->error(), AttachmentError::locked);
    // An expired session is recorded even with no vault open.
    context.onSessionExpired();
    EXPECT_EQ(model->syncStatus(), SyncStatus::signedOut());

    // Without the model the callbacks do nothing or report the vault locked.
    model.reset();
    // The context has outlived the model, so each callback has to notice that the model is gone
    // before using it.
    EXPECT_EQ(context.currentVault(), nullptr);
    EXPECT_FALSE(context.isTextSyncRunning());
    // Without a model to ask, the answer is the cautious one: playback counts as blocked.
    EXPECT_TRUE(context.playbackBlocked());
    context.onAttachmentNotice(QStringLiteral("x"));
    EXPECT_TRUE(caught<AttachmentException>(
        [&] { awaitTask(context.decryptAttachment(note.id, attachmentID, QString(), QString())); }));
}

// The recorder is asked to save with the reason noteClosed, and the model then waits for it up to
// 10000 ms, so that quitting does not cut the file short. The fake reports idle throughout, which
// shows that the stop and the wait do not depend on the phase.
TEST_F(AppModelStateTest, QuittingSavesARunningRecordingAndWaitsForIt)
{
    withFakes();
    startLocalVault();
    ASSERT_NE(model->recorder(), nullptr);
    AppModelTestAccess::applicationWillTerminate(model);
    EXPECT_EQ(recorder->stops, std::vector { VoiceRecorderFeature::StopReason::noteClosed });
    EXPECT_EQ(recorder->waits, std::vector { 10000 });
}

} // namespace
} // namespace pellum::test
