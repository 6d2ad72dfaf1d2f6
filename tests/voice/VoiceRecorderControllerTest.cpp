/*
 * Drives the voice recorder from the microphone question to the saved attachment, with a fake
 * engine and a fake store around a real vault in a temporary folder. A start makes a memory file
 * that the engine fills. A stop reads its duration, hands the file to the store and lists the
 * result on a note. Tests pause this path at the permission answer or at the store's gate, and
 * change the vault, the epoch or the phase meanwhile. What they check is that a recording either
 * lands whole in its note or leaves no file, no stored copy and no blank note.
 */
#include "voice/VoiceRecorderController.h"
#include "voice/VoiceTestAccess.h"

#include "attachments/AttachmentTestSupport.h"
#include "support/AsyncTest.h"
#include "support/NoFreeDescriptor.h"
#include "vault/AttachmentError.h"
#include "vault/ISODate.h"
#include "vault/LocalStore.h"
#include "vault/Vault.h"
#include "vault/VaultFileSystem.h"
#include "voice/VoiceTestSupport.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>

namespace pellum {
namespace {

using Phase = VoiceRecorderPhase;

// An engine without a microphone that writes a fixed number of bytes and reports a length the test
// chooses. The permission question stays open until the test calls answer(), which makes the time
// between asking and answering controllable.
class FakeEngine final : public VoiceRecordingEngine {
public:
    MicrophonePermission permission = MicrophonePermission::authorized;
    // Set while a permission question is open, and empty otherwise.
    std::shared_ptr<QPromise<bool>> question;
    bool refuseStart = false;
    // What duration() reports for an existing file. Empty means that the length cannot be read.
    std::optional<double> length = 3.0;
    std::optional<QString> running;
    // One entry per successful start, so its size also tells how often the engine really started.
    std::vector<double> limits;
    int stops = 0;

    MicrophonePermission microphonePermission() const override { return permission; }
    QCoro::Task<bool> requestMicrophoneAccess() override
    {
        question = std::make_shared<QPromise<bool>>();
        question->start();
        // Taken before suspending, as answer() moves the promise out of the member.
        QFuture<bool> answer = question->future();
        const bool granted = co_await answer;
        co_return granted;
    }
    void answer(bool granted)
    {
        // Needs an open question. The member is emptied first, and the events are then processed
        // so the waiting start has gone on by the time this returns.
        std::shared_ptr<QPromise<bool>> q = std::move(question);
        q->addResult(granted);
        q->finish();
        QCoreApplication::processEvents();
    }
    void start(const QString &path, double limitSeconds) override
    {
        // Thrown before the file is touched, so nothing runs and no limit is recorded.
        if (refuseStart)
            throw std::runtime_error("no input device");
        // A memory file, made for this recording.
        QFile file(path);
        // The recorder must have made the file already, and it must be empty. A leftover from an
        // earlier recording is refused.
        if (!file.open(QIODevice::ReadWrite) || file.size() != 0)
            throw std::runtime_error("not a fresh memory file");
        // These 4000 bytes come back later as the size of the saved attachment.
        file.write(QByteArray(4000, 'a'));
        running = path;
        limits.push_back(limitSeconds);
    }
    double currentTime() const override { return running ? 1.5 : 0; }
    void stop() override
    {
        // A second stop is not counted, because the first one clears running.
        if (running)
            ++stops;
        running.reset();
    }
    std::optional<double> duration(const QString &path) const override
    {
        // The file must still exist when the recorder asks, so it has to read the length before it
        // drops the file.
        return QFileInfo::exists(path) ? length : std::nullopt;
    }
};

// Stands between the recorder and the disk: it keeps the ids it was given and the ids it was asked
// to remove, so a test can compare the two after a save that failed late.
class FakeStore final : public VoiceRecordingStore {
public:
    // Raised by a test to act as a store that was wiped while a save was running.
    int epochValue = 0;
    bool fail = false;
    std::shared_ptr<QPromise<void>> gate; // set: the store waits for it
    std::vector<QString> stored;
    std::vector<QString> removed;
    // Runs after the wait and before the result is recorded, the moment at which a slow save can
    // be overtaken by other changes.
    std::function<void()> duringStore;

    int epoch() const override { return epochValue; }
    QCoro::Task<qint64> store(QString file, QString id, platform::SecretBytes) override
    {
        // Read before the first suspension, while the recording's file is certainly still held.
        const qint64 size = QFileInfo(file).size();
        if (gate) {
            QFuture<void> wait = gate->future();
            co_await wait;
        } else {
            // Like the real store: the work happens on another thread.
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        }
        // Comes before the id is recorded, so a change made here still ends with a stored file
        // that the recorder must take back.
        if (duringStore)
            duringStore();
        if (fail)
            throw FileSystemError("write", ENOSPC);
        if (!isCanonicalAttachmentID(id))
            throw AttachmentException(AttachmentError::invalidID);
        stored.push_back(id);
        co_return size;
    }
    QCoro::Task<void> removeLocal(QString id) override
    {
        removed.push_back(id);
        co_return;
    }
    // Lets the waiting store call go on, and leaves the gate empty so the next one does not wait.
    // Needs a gate that was set.
    void open()
    {
        std::shared_ptr<QPromise<void>> g = std::move(gate);
        g->finish();
    }
};

// Joins a real vault to the fakes. The hooks read the fixture's members at the time of each call,
// so a test can lock, swap or hand over the vault in the middle of a recording.
class RecorderTest : public ::testing::Test {
protected:
    RecorderTest()
    {
        localStore = std::make_unique<LocalStore>(dir.filePath(QStringLiteral("vault.json")));
        // The vault has its own clock, separate from the recorder's now hook: the first stamps the
        // attachment, the second names it.
        vault = std::make_unique<Vault>(*localStore, test::testDataKey(), [this] { return vaultNow; });
        auto owned = std::make_unique<FakeEngine>();
        engine = owned.get();
        VoiceRecorderController::Hooks hooks;
        // A locked vault looks to the recorder like none at all, though the object still exists
        // here.
        hooks.currentVault = [this] { return locked ? nullptr : vault.get(); };
        hooks.store = [this] { return &store; };
        // 06:07:30 UTC is 09:07:30 in Istanbul, three hours ahead, which is where the 09.07 in the
        // expected name comes from.
        hooks.now = [] { return QDateTime(QDate(2024, 3, 5), QTime(6, 7, 30), QTimeZone::utc()); };
        hooks.timeZone = [] { return QTimeZone("Europe/Istanbul"); };
        recorder = std::make_unique<VoiceRecorderController>(std::move(owned), VoiceTempFiles(), hooks);
        recorder->onNotice = [this](QString text) { notices.push_back(text); };
        recorder->onSaved = [this](Vault *v) { savedInto.push_back(v); };
        recorder->onWillRecord = [this] { ++willRecord; };
        note = vault->createNote(QStringLiteral("Toplantı"), QStringLiteral("notlar")).id;
    }

    // A QCoro task starts at once and goes on after its object is dropped, so the start has
    // reached its first wait, or its end, when this returns.
    void startFor(const QString &owner, VoiceDestination destination, std::function<void()> onSaved = {})
    {
        auto task = recorder->start(owner, std::move(destination), std::move(onSaved));
        Q_UNUSED(task);
    }
    // The owner is who asked to record and the destination is where the recording goes. They are
    // the same note unless a test passes another owner.
    void record(const QString &owner = {}) { startFor(owner.isEmpty() ? note : owner, VoiceDestination::note(note)); }
    // Waits for the idle phase. That comes after a failed save too, so tests check notices or
    // attachments for the outcome.
    bool saved()
    {
        return test::waitUntil([&] { return recorder->currentPhase() == Phase::idle; });
    }
    // A note that no longer exists gives an empty list, so a deleted note and one without
    // attachments look the same here.
    std::vector<AttachmentMeta> attachments(const QString &id) const
    {
        const std::optional<Note> n = vault->note(id);
        return n ? n->payload.attachments : std::vector<AttachmentMeta> {};
    }
    // The recordings held: memory files, never a file in a folder.
    QStringList voiceFiles() const { return test::openMemoryFiles(); }
    bool held(const QString &file) const { return voiceFiles().contains(file); }

    QTemporaryDir dir;
    Date vaultNow = Date::fromSecondsSince1970(1709618850.25);
    // Declared before the vault that refers to it, so it is destroyed after it.
    std::unique_ptr<LocalStore> localStore;
    std::unique_ptr<Vault> vault;
    bool locked = false;
    FakeEngine *engine = nullptr;
    // Declared before the recorder, which gets its address through a hook, so it outlives the
    // recorder.
    FakeStore store;
    std::unique_ptr<VoiceRecorderController> recorder;
    std::vector<QString> notices;
    std::vector<Vault *> savedInto;
    int willRecord = 0;
    QString note;
};

// All the reasons lead to the same saved attachment and differ just in the notice. The quiet ones
// are those with a null notice: stopped by the user, vault locked and note closed.
TEST_F(RecorderTest, EachReasonSavesTheRecordingWithItsNotice)
{
    const struct {
        VoiceStopReason reason;
        std::optional<VoiceEngineStop> engineReport;
        const char *notice;
    } cases[] = {
        { VoiceStopReason::userStopped, std::nullopt, nullptr },
        { VoiceStopReason::limitReached, VoiceEngineStop::limitReached,
            "Kayıt 2 saat sınırına ulaştı ve nota eklendi." },
        { VoiceStopReason::background, std::nullopt, "Uygulama arka plana geçtiği için kayıt durdu ve nota eklendi." },
        { VoiceStopReason::vaultLocked, std::nullopt, nullptr },
        { VoiceStopReason::noteClosed, std::nullopt, nullptr },
        { VoiceStopReason::interrupted, VoiceEngineStop::interrupted, "Kayıt kesildi ve nota eklendi." },
        { VoiceStopReason::failed, VoiceEngineStop::failed, "Kayıt kesildi ve nota eklendi." },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.reason));
        notices.clear();
        savedInto.clear();
        // A fresh note per case, so the count of one attachment below belongs to this recording
        // alone.
        const QString target = vault->createNote(QStringLiteral("Not"), QStringLiteral("metin")).id;
        int sessionSaved = 0;
        startFor(target, VoiceDestination::note(target), [&] { ++sessionSaved; });
        ASSERT_EQ(recorder->currentPhase(), Phase::recording);
        // The limit of two hours, in seconds: 2 * 3600 = 7200.
        EXPECT_EQ(engine->limits.back(), 7200);
        const QString file = *VoiceTestAccess::recordingFile(recorder);
        EXPECT_EQ(voiceFiles(), QStringList { file });
        EXPECT_EQ(engine->running, file);
        EXPECT_TRUE(recorder->isBusy(target));
        // A stop that the engine reports itself comes when it is no longer running, so it is
        // stopped first. The other reasons go through the recorder.
        if (c.engineReport) {
            engine->stop();
            engine->onStoppedItself(*c.engineReport);
        } else {
            recorder->stopAndSave(c.reason);
        }
        // The phase changes within the call, before the store has done its work, and the owner
        // stays busy until the save ends.
        EXPECT_EQ(recorder->currentPhase(), Phase::saving);
        EXPECT_TRUE(recorder->isBusy(target));
        ASSERT_TRUE(saved());
        EXPECT_FALSE(VoiceTestAccess::owner(recorder).has_value());
        if (c.notice) {
            EXPECT_EQ(notices, std::vector<QString> { QString::fromUtf8(c.notice) });
        } else {
            EXPECT_TRUE(notices.empty());
        }
        // Told about the vault once, and the callback given at the start is called once as well.
        EXPECT_EQ(savedInto, std::vector<Vault *> { vault.get() });
        EXPECT_EQ(sessionSaved, 1);

        const std::vector<AttachmentMeta> metas = attachments(target);
        ASSERT_EQ(metas.size(), 1u);
        const AttachmentMeta &meta = metas[0];
        EXPECT_TRUE(isCanonicalAttachmentID(meta.id));
        // The same id must be in the store and in the note, or the attachment could not be found
        // again.
        EXPECT_EQ(meta.id, store.stored.back());
        EXPECT_EQ(meta.name, QStringLiteral("Ses kaydı 2024-03-05 09.07.m4a"));
        EXPECT_EQ(meta.mime, QStringLiteral("audio/mp4"));
        EXPECT_EQ(meta.size, 4000);
        EXPECT_EQ(meta.createdAt, formatISODate(vaultNow));
        // The engine's 3.0 s become 3000 ms.
        EXPECT_EQ(meta.durationMs, 3000);
        EXPECT_FALSE(meta.width || meta.height || meta.thumb);
        EXPECT_TRUE(meta.extra.empty());
        EXPECT_FALSE(held(file));
    }
    EXPECT_TRUE(voiceFiles().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("work")))) << "no work folder is made";
    // One call per recording started, for seven cases.
    EXPECT_EQ(willRecord, 7);
}

// A refusal is kept under the owner that asked, so the right view can show it. Here that is once a
// name that is no note's id and once the note.
TEST_F(RecorderTest, ARefusedMicrophoneNamesTheOwnerUntilTheAlertClearsIt)
{
    for (MicrophonePermission refused : { MicrophonePermission::denied, MicrophonePermission::restricted }) {
        engine->permission = refused;
        record(QStringLiteral("quick-capture"));
        // With the answer already known no question is asked, and the start has ended when the
        // call returns.
        EXPECT_EQ(recorder->currentPhase(), Phase::idle);
        EXPECT_FALSE(VoiceTestAccess::owner(recorder).has_value());
        EXPECT_EQ(recorder->deniedOwner(), QStringLiteral("quick-capture"));
        EXPECT_FALSE(engine->running.has_value());
    }
    engine->permission = MicrophonePermission::notDetermined;
    record();
    // The start waits for the answer now, in a phase of its own that counts as neither idle nor
    // recording.
    EXPECT_EQ(recorder->currentPhase(), Phase::requestingPermission);
    engine->answer(false);
    EXPECT_EQ(recorder->currentPhase(), Phase::idle);
    EXPECT_EQ(recorder->deniedOwner(), note);

    // A later successful start leaves it; only the alert clears it.
    engine->permission = MicrophonePermission::authorized;
    record();
    EXPECT_EQ(recorder->currentPhase(), Phase::recording);
    EXPECT_EQ(recorder->deniedOwner(), note);
    recorder->clearDeniedOwner();
    EXPECT_FALSE(recorder->deniedOwner().has_value());
    EXPECT_TRUE(notices.empty());
}

// The answer may come long after the question. A start that was ended meanwhile, or whose vault
// was replaced, must not switch the microphone on although access was granted.
TEST_F(RecorderTest, AnAnswerAfterAFinishACancelOrAnotherVaultRecordsNothing)
{
    engine->permission = MicrophonePermission::notDetermined;
    const std::function<void()> interruptions[] = {
        [&] { EXPECT_FALSE(recorder->finish(note)); },
        [&] { recorder->cancel(); },
        [&] { recorder->resetState(); },
        [&] {
            // Locked and unlocked: another vault object is open now.
            vault = std::make_unique<Vault>(*localStore, test::testDataKey());
        },
    };
    for (const auto &interrupt : interruptions) {
        record();
        ASSERT_EQ(recorder->currentPhase(), Phase::requestingPermission);
        interrupt();
        engine->answer(true);
        EXPECT_EQ(recorder->currentPhase(), Phase::idle);
        EXPECT_FALSE(engine->running.has_value());
        // Nobody is told that a recording begins, so whatever reacts to that is left alone.
        EXPECT_EQ(willRecord, 0);
    }
    EXPECT_TRUE(notices.empty());
    EXPECT_FALSE(recorder->deniedOwner().has_value());

    // Granted in time: it records.
    record();
    engine->answer(true);
    EXPECT_EQ(recorder->currentPhase(), Phase::recording);
}

// Goes through calls that do not fit the current phase: no vault, idle, recording and saving. None
// of them may disturb what is under way.
TEST_F(RecorderTest, CallsOutOfTurnChangeNothing)
{
    locked = true;
    record();
    EXPECT_EQ(recorder->currentPhase(), Phase::idle); // no open vault
    locked = false;
    recorder->stopAndSave(VoiceStopReason::userStopped); // idle
    recorder->cancel();
    EXPECT_FALSE(recorder->finish(note));

    record();
    const QString file = *VoiceTestAccess::recordingFile(recorder);
    record(QStringLiteral("other")); // not idle
    // The first owner keeps the recording, and the engine was started once.
    EXPECT_EQ(VoiceTestAccess::owner(recorder), note);
    EXPECT_EQ(engine->limits.size(), 1u);
    // Finishing for someone who does not own the recording neither saves nor stops it.
    EXPECT_FALSE(recorder->finish(QStringLiteral("other")));
    EXPECT_EQ(recorder->currentPhase(), Phase::recording);

    // Holds the save open, so the calls below arrive in the saving phase.
    store.gate = std::make_shared<QPromise<void>>();
    store.gate->start();
    recorder->stopAndSave(VoiceStopReason::userStopped);
    ASSERT_EQ(recorder->currentPhase(), Phase::saving);
    // A background stop would bring a notice. The empty list at the end shows that the first
    // reason stands.
    recorder->stopAndSave(VoiceStopReason::background);
    recorder->cancel();
    record();
    EXPECT_EQ(recorder->currentPhase(), Phase::saving);
    // The cancel came too late to drop the file, which the store still needs.
    EXPECT_TRUE(held(file));
    store.open();
    ASSERT_TRUE(saved());
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(attachments(note).size(), 1u);
}

// A cancelled recording is stopped and its file released at once, without reaching the store or
// telling the user.
TEST_F(RecorderTest, CancelThrowsTheRecordingAwayQuietly)
{
    record();
    const QString file = *VoiceTestAccess::recordingFile(recorder);
    recorder->cancel();
    EXPECT_EQ(recorder->currentPhase(), Phase::idle);
    EXPECT_FALSE(engine->running.has_value());
    EXPECT_FALSE(held(file));
    EXPECT_TRUE(notices.empty());
    EXPECT_TRUE(store.stored.empty());
}

// Finishing saves what is running. For a recording with a new note it also says that a blank note
// need not stay, which matters if the save fails.
TEST_F(RecorderTest, FinishSavesTheRunningRecordingAndAFailedNewNoteGoesAgain)
{
    record();
    EXPECT_TRUE(recorder->finish(note));
    ASSERT_TRUE(saved());
    EXPECT_EQ(attachments(note).size(), 1u);
    EXPECT_TRUE(vault->note(note).has_value());

    // Quick capture: a new blank note that the failed save leaves blank.
    store.fail = true;
    QString made;
    startFor(QStringLiteral("quick-capture"), VoiceDestination::newNote([&](Vault &v) {
        Note n = v.createNote();
        made = n.id;
        return n;
    }));
    EXPECT_TRUE(recorder->finish(QStringLiteral("quick-capture")));
    ASSERT_TRUE(saved());
    EXPECT_FALSE(made.isEmpty());
    // The note was made for this recording, and with nothing saved in it, it would be an empty
    // leftover.
    EXPECT_FALSE(vault->note(made).has_value());
    EXPECT_EQ(notices, std::vector<QString> { kRecordingNotSavedText });

    // Finishing while the save runs asks for the blank note to go too.
    store.fail = false;
    store.gate = std::make_shared<QPromise<void>>();
    store.gate->start();
    startFor(QStringLiteral("quick-capture"), VoiceDestination::newNote([&](Vault &v) {
        Note n = v.createNote();
        made = n.id;
        return n;
    }));
    recorder->stopAndSave(VoiceStopReason::userStopped);
    // True during the save as well. The request to remove a blank note is weighed against the
    // result of the save, not carried out right away.
    EXPECT_TRUE(recorder->finish(QStringLiteral("quick-capture")));
    store.open();
    ASSERT_TRUE(saved());
    // It holds the recording now, so it stays.
    ASSERT_TRUE(vault->note(made).has_value());
    EXPECT_EQ(attachments(made).size(), 1u);
}

// These stops fail before the store is asked, so neither a stored file nor an attachment may exist
// afterwards.
TEST_F(RecorderTest, EarlyStopFailuresDropTheFileWithTheirNotice)
{
    const struct {
        const char *what;
        std::function<void()> arrange;
        QString notice;
    } cases[] = {
        { "no duration", [&] { engine->length = std::nullopt; }, kRecordingNotSavedText },
        { "under a millisecond", [&] { engine->length = 0.0004; }, kRecordingNotSavedText },
        { "not finite", [&] { engine->length = std::numeric_limits<double>::quiet_NaN(); }, kRecordingNotSavedText },
        { "locked", [&] { locked = true; }, kRecordingLockedText },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        notices.clear();
        // Put back before recording, since the case's change must come after the start: with the
        // vault already locked there would be no recording to stop.
        engine->length = 3.0;
        locked = false;
        record();
        const QString file = *VoiceTestAccess::recordingFile(recorder);
        c.arrange();
        recorder->stopAndSave(VoiceStopReason::userStopped);
        ASSERT_TRUE(saved());
        EXPECT_EQ(notices, std::vector<QString> { c.notice });
        EXPECT_FALSE(held(file));
    }
    locked = false;
    EXPECT_TRUE(store.stored.empty());
    EXPECT_TRUE(attachments(note).empty());

    // A new note that cannot be made.
    notices.clear();
    // The note is made at the stop, not at the start, so the recording runs and the failure shows
    // when it is to be saved.
    startFor(QStringLiteral("quick-capture"),
        VoiceDestination::newNote([](Vault &) -> Note { throw std::runtime_error("cannot write"); }));
    recorder->stopAndSave(VoiceStopReason::userStopped);
    ASSERT_TRUE(saved());
    EXPECT_EQ(notices, std::vector<QString> { kRecordingNotSavedText });
    EXPECT_TRUE(voiceFiles().isEmpty());
}

// The save is overtaken at different points. When the note is gone beforehand the store is not
// asked. Otherwise the recorder has to take back what the store already accepted.
TEST_F(RecorderTest, ASaveThatCannotLandLeavesNothingBehind)
{
    const struct {
        const char *what;
        std::function<void()> arrange;
        bool reachesStore;
    } cases[] = {
        { "destination gone", [&] { vault->deleteForever(note); }, false },
        { "store fails", [&] { store.fail = true; }, true },
        { "store wiped meanwhile", [&] { store.duringStore = [&] { ++store.epochValue; }; }, true },
        { "note trashed for good meanwhile", [&] { store.duringStore = [&] { vault->deleteForever(note); }; }, true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The cases refer to the member, so deleting the note hits the one made here and not that
        // of an earlier round.
        note = vault->createNote(QStringLiteral("Hedef"), QStringLiteral("metin")).id;
        notices.clear();
        store.fail = false;
        store.duringStore = nullptr;
        store.stored.clear();
        store.removed.clear();
        record();
        const QString file = *VoiceTestAccess::recordingFile(recorder);
        c.arrange();
        recorder->stopAndSave(VoiceStopReason::userStopped);
        ASSERT_TRUE(saved());
        EXPECT_EQ(notices, std::vector<QString> { kRecordingNotSavedText });
        EXPECT_FALSE(held(file));
        EXPECT_TRUE(attachments(note).empty());
        if (!c.reachesStore) {
            EXPECT_TRUE(store.stored.empty());
        }
        // A failing store has recorded nothing, so both lists are empty. After a wipe or a deleted
        // note each holds the same single id.
        EXPECT_EQ(store.removed, store.stored); // whatever was stored goes again
    }
    EXPECT_TRUE(savedInto.empty());
}

// Neither failure may leave a file or a phase other than idle. They differ in the text: the engine
// refusing to start, or no memory file for it to write to.
TEST_F(RecorderTest, StartFailuresSayTheRecordingCouldNotStart)
{
    engine->refuseStart = true;
    record();
    EXPECT_EQ(recorder->currentPhase(), Phase::idle);
    EXPECT_EQ(notices, std::vector<QString> { kRecordingCannotStartText });
    EXPECT_TRUE(voiceFiles().isEmpty());

    // No memory file to be had (no descriptor left): refused, never
    // written to a folder instead.
    engine->refuseStart = false;
    notices.clear();
    {
        const test::NoFreeDescriptor exhausted;
        record();
    }
    EXPECT_EQ(recorder->currentPhase(), Phase::idle);
    EXPECT_EQ(notices, std::vector<QString> { QStringLiteral("Ses için bellekte yer ayrılamadı.") });
    // The engine was not started in either part, as a successful start would have left its limit
    // here.
    EXPECT_TRUE(engine->limits.empty());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("work"))));
}

// Locking must not lose a recording that is still being saved. The recorder takes over the closing
// vault, writes the attachment into it and lets it go afterwards.
TEST_F(RecorderTest, ALockDuringASlowSaveStillLandsTheRecordingInItsNote)
{
    store.gate = std::make_shared<QPromise<void>>();
    store.gate->start();
    record();
    recorder->stopAndSave(VoiceStopReason::vaultLocked);
    ASSERT_EQ(recorder->currentPhase(), Phase::saving);
    // The model closes the vault and hands it over.
    Vault *closing = vault.get();
    // From here on the hook gives no vault, so the save can finish just with the one handed over.
    locked = true;
    recorder->keepClosingVault(std::move(vault));
    store.open();
    ASSERT_TRUE(saved());
    EXPECT_TRUE(notices.empty());
    // The pointer is compared and not followed, as the recorder owns the vault now.
    EXPECT_EQ(savedInto, std::vector<Vault *> { closing });
    QCoreApplication::processEvents(); // the kept vault goes once the save is done
    // The next unlock finds the recording in the note.
    Vault reopened(*localStore, test::testDataKey());
    // Read through a second vault over the same local store, which shows that the attachment was
    // written out and not just held in the closed vault.
    const std::optional<Note> stored = reopened.note(note);
    ASSERT_TRUE(stored.has_value());
    ASSERT_EQ(stored->payload.attachments.size(), 1u);
    EXPECT_EQ(stored->payload.attachments[0].durationMs, 3000);
}

// With no save running there is nothing to keep the vault for. The QPointer turns null when the
// vault is destroyed.
TEST_F(RecorderTest, AVaultHandedOverWithoutASaveClosesAtOnce)
{
    QPointer<Vault> watched(vault.get());
    locked = true;
    recorder->keepClosingVault(std::move(vault));
    QCoreApplication::processEvents();
    EXPECT_TRUE(watched.isNull());
}

// Waiting before the application ends has to let events run, or the save it waits for could not go
// on.
TEST_F(RecorderTest, QuittingWaitsForTheSave)
{
    store.gate = std::make_shared<QPromise<void>>();
    store.gate->start();
    record();
    recorder->stopAndSave(VoiceStopReason::noteClosed);
    // The timer fires from the event loop, so the gate opens during the wait below and not before
    // it.
    QTimer::singleShot(0, [&] { store.open(); });
    EXPECT_TRUE(recorder->waitUntilSaved(10000));
    EXPECT_EQ(recorder->currentPhase(), Phase::idle);
    EXPECT_EQ(attachments(note).size(), 1u);
    EXPECT_TRUE(recorder->waitUntilSaved(10000)); // nothing to wait for
}

// One recorder serves several interfaces, each with its own phase type. A recording started
// through one must show in the others, and both ways of watching for changes must be told.
TEST_F(RecorderTest, TheSheetAndTheEditorSeeTheSameRecording)
{
    NoteRecorder &sheet = *recorder;
    EditorVoiceRecorder &editor = *recorder;
    int changes = 0;
    sheet.changed = [&] { ++changes; };
    QObject context;
    int watched = 0;
    editor.watch(&context, [&] { ++watched; });
    editor.start(note, note);
    EXPECT_EQ(editor.phase(), EditorVoiceRecorder::Phase::recording);
    EXPECT_EQ(sheet.phase(), NoteRecorder::Phase::recording);
    EXPECT_TRUE(editor.isBusy(note));
    // Busy is answered per owner, so another place that can record is not shown as recording.
    EXPECT_FALSE(sheet.isBusy(QStringLiteral("quick-capture")));
    EXPECT_GT(changes, 0);
    EXPECT_GT(watched, 0);
    EXPECT_TRUE(editor.finish(note));
    ASSERT_TRUE(saved());
    EXPECT_EQ(static_cast<VoiceRecorderFeature &>(*recorder).phase(), VoiceRecorderFeature::Phase::idle);
}

} // namespace
} // namespace pellum
