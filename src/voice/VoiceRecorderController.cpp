/*
 * Records a voice note into memory and attaches it, encrypted, to a note. The phases run from idle
 * through requestingPermission and recording to saving and back to idle: start asks for the
 * microphone, beginRecording opens the engine, stopAndSave closes it and hands a SaveJob to the
 * save coroutine, and finishSave reports the result. The session_ field holds the recording, while
 * the job carries its own copy through the suspensions. Paths that end an attempt go through
 * resetState, and attempt_, the store's epoch and alive_ tell a resumed coroutine whether its
 * world is still the same.
 */
#include "voice/VoiceRecorderController.h"

#include "attachments/AttachmentCoordinator.h"
#include "attachments/AttachmentManager.h"
#include "platform/AssignIfChanged.h"
#include "platform/NewUUID.h"
#include "platform/ThreadPools.h"
#include "vault/AttachmentError.h"
#include "vault/ISODate.h"
#include "vault/Vault.h"
#include "voice/CaptureVoiceRecorder.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

namespace pellum {

// Gives no text for a stop by the user, a lock or a closed note. The other texts say that the
// recording was added, so finishSave asks for one only after a successful save.
std::optional<QString> voiceStopNotice(VoiceStopReason reason)
{
    switch (reason) {
    case VoiceStopReason::userStopped:
    case VoiceStopReason::vaultLocked:
    case VoiceStopReason::noteClosed:
        return std::nullopt;
    case VoiceStopReason::limitReached:
        return QStringLiteral("Kayıt 2 saat sınırına ulaştı ve nota eklendi.");
    case VoiceStopReason::background:
        return QStringLiteral("Uygulama arka plana geçtiği için kayıt durdu ve nota eklendi.");
    case VoiceStopReason::interrupted:
    case VoiceStopReason::failed:
        return QStringLiteral("Kayıt kesildi ve nota eklendi.");
    }
    return std::nullopt;
}

// ---- The coordinator's store -------------------------------------------------

namespace {

// Adapts the attachment coordinator to the recorder's store interface. It keeps only a reference,
// so the coordinator has to outlive it.
class CoordinatorStore final : public VoiceRecordingStore {
public:
    explicit CoordinatorStore(AttachmentCoordinator &coordinator)
        : coordinator_(coordinator)
    { }
    int epoch() const override { return coordinator_.epoch(); }
    QCoro::Task<qint64> store(QString file, QString id, platform::SecretBytes dataKey) override
    {
        AttachmentManager &manager = coordinator_.manager();
        // The generation is fetched first because storeFile needs it along with the file, the id
        // and the key.
        auto read = manager.generation();
        const qint64 generation = co_await read;
        // Checks the id, creates the store folder, encrypts and records the
        // id for the next upload pass.
        auto stored = manager.storeFile(file, id, dataKey, generation);
        // This size is what save writes into the attachment's descriptor.
        const qint64 size = co_await stored;
        co_return size;
    }
    QCoro::Task<void> removeLocal(QString id) override
    {
        auto remove = coordinator_.manager().removeLocal(id);
        co_await remove;
    }

private:
    AttachmentCoordinator &coordinator_;
};

} // namespace

std::unique_ptr<VoiceRecordingStore> coordinatorRecordingStore(AttachmentCoordinator &coordinator)
{
    return std::make_unique<CoordinatorStore>(coordinator);
}

// ---- Controller --------------------------------------------------------------

VoiceRecorderController::VoiceRecorderController(
    std::unique_ptr<VoiceRecordingEngine> engine, VoiceTempFiles files, Hooks hooks, QObject *parent)
    : QObject(parent)
    , engine_(std::move(engine))
    , files_(std::move(files))
    , hooks_(std::move(hooks))
{
    // The clock and the time zone get defaults here, so later code calls them unchecked. The vault
    // and store hooks may stay empty and are tested at each use.
    if (!hooks_.now)
        hooks_.now = [] { return QDateTime::currentDateTimeUtc(); };
    if (!hooks_.timeZone)
        hooks_.timeZone = [] { return QTimeZone::systemTimeZone(); };
    // The engine may report after the controller is gone; the guarded pointer is null by then.
    QPointer<VoiceRecorderController> self(this);
    engine_->onStoppedItself = [self](VoiceEngineStop reason) {
        if (self)
            self->engineStopped(reason);
    };
}

VoiceRecorderController::~VoiceRecorderController()
{
    *alive_ = false;
    // A length being read uses the engine.
    probe_.waitForFinished();
    // Cleared before the stop below, so that stopping the engine cannot start a save in an object
    // being destroyed.
    engine_->onStoppedItself = nullptr;
    // A recording still running when the application goes away is ended
    // and its memory file wiped with the session.
    engine_->stop();
    session_.reset();
}

// Listeners come in two kinds, the Qt signal and the plain NoteRecorder callback. Both hear about
// a real change only.
void VoiceRecorderController::setPhase(VoiceRecorderPhase phase)
{
    if (!assignIfChanged(phase_, phase, this, &VoiceRecorderController::phaseChanged))
        return;
    if (NoteRecorder::changed)
        NoteRecorder::changed();
}

void VoiceRecorderController::setOwner(const std::optional<QString> &owner)
{
    if (!assignIfChanged(owner_, owner, this, &VoiceRecorderController::ownerChanged))
        return;
    if (NoteRecorder::changed)
        NoteRecorder::changed();
}

// Kept apart from resetState, which leaves it alone, so the denial is still there once the
// recorder is idle again.
void VoiceRecorderController::setDeniedOwner(const std::optional<QString> &owner)
{
    assignIfChanged(deniedOwner_, owner, this, &VoiceRecorderController::deniedOwnerChanged);
}

// During the permission request the session exists without memory, so there is no path yet. In a
// save, savingFile_ still names the file if the session has gone.
std::optional<QString> VoiceRecorderController::recordingFile() const
{
    if (session_ && session_->memory)
        return session_->file;
    if (savingFile_)
        return savingFile_->path();
    return std::nullopt;
}

// A pending permission request does not count as busy, since nothing has been recorded yet.
bool VoiceRecorderController::isBusy(const QString &owner) const
{
    return owner_ == owner && (phase_ == VoiceRecorderPhase::recording || phase_ == VoiceRecorderPhase::saving);
}

void VoiceRecorderController::notice(const QString &text)
{
    if (onNotice)
        onNotice(text);
}

// Returns to idle but neither stops the engine nor wipes the file; callers do that first where it
// is needed. Clearing attempt_ makes a pending permission answer stale, and the phase changes
// last, so its listeners find the session and the owner already cleared.
void VoiceRecorderController::resetState()
{
    attempt_.reset();
    attemptVault_ = nullptr;
    session_.reset();
    discardEmptyWhenDone_ = false;
    setOwner(std::nullopt);
    setPhase(VoiceRecorderPhase::idle);
}

QCoro::Task<void> VoiceRecorderController::start(
    QString owner, VoiceDestination destination, std::function<void()> saved)
{
    if (phase_ != VoiceRecorderPhase::idle)
        co_return;
    Vault *vault = hooks_.currentVault ? hooks_.currentVault() : nullptr;
    if (!vault)
        co_return;
    // Marks this attempt, so an answer to an earlier permission request cannot start a later
    // recording.
    const QUuid attempt = QUuid::createUuid();
    attempt_ = attempt;
    attemptVault_ = vault;
    // Holds only the destination and the callback for now; beginRecording fills in the file once
    // the engine runs.
    session_ = Session { nullptr, QString(), QDateTime(), std::move(destination), std::move(saved) };
    setOwner(owner);
    setPhase(VoiceRecorderPhase::requestingPermission);

    switch (engine_->microphonePermission()) {
    case MicrophonePermission::authorized:
        break;
    case MicrophonePermission::notDetermined: {
        QPointer<VoiceRecorderController> self(this);
        // The controller can be destroyed while the system's question is open, so the flag is
        // copied into the coroutine's frame.
        const std::shared_ptr<bool> alive = alive_;
        auto ask = engine_->requestMicrophoneAccess();
        const bool granted = co_await ask;
        if (!*alive || !self)
            co_return;
        // Reset, cancelled or replaced meanwhile: the answer is not ours.
        if (attempt_ != attempt)
            co_return;
        // The vault can be locked or exchanged while the user answers. Only the vault that was
        // open at the start may receive the recording.
        Vault *now = hooks_.currentVault ? hooks_.currentVault() : nullptr;
        if (!now || !attemptVault_ || now != attemptVault_.data()) {
            resetState();
            co_return;
        }
        if (!granted) {
            // The reset comes first, so that whoever hears of the denial finds the recorder idle.
            resetState();
            setDeniedOwner(owner);
            co_return;
        }
        break;
    }
    case MicrophonePermission::restricted:
    // Both cases end like a refused request, without asking.
    case MicrophonePermission::denied:
        resetState();
        setDeniedOwner(owner);
        co_return;
    }
    beginRecording();
}

void VoiceRecorderController::beginRecording()
{
    // Called before the memory file is made and the engine opens, so listeners can react while
    // nothing is being recorded.
    if (onWillRecord)
        onWillRecord();
    std::shared_ptr<platform::MemoryFile> file;
    try {
        file = files_.makeRecordingFile();
    } catch (const platform::MemoryFileError &) {
        // The recording is held only in memory, and the system gives none.
        resetState();
        notice(kVoiceNoMemoryText);
        return;
    }
    // Taken before the engine starts; this moment later gives the recording its name.
    const QDateTime startedAt = hooks_.now();
    try {
        engine_->start(file->path(), kLimitSeconds);
    } catch (const std::exception &) {
        // No input device, a device that refused, a file that cannot be made.
        resetState();
        notice(kRecordingCannotStartText);
        return;
    }
    // Set only after the engine has started. After a failed start the local pointer is the sole
    // owner, and the memory goes when this method returns.
    session_->file = file->path();
    session_->memory = std::move(file);
    session_->startedAt = startedAt;
    setPhase(VoiceRecorderPhase::recording);
}

// Ends a save that has nothing to keep. The wipe is explicit because the job still holds a share
// of the memory, and saveEnded comes last so that waitUntilSaved wakes to an idle recorder. A kept
// vault is not released here; save does that after the call.
void VoiceRecorderController::dropRecording(std::shared_ptr<platform::MemoryFile> file, const QString &text)
{
    if (file)
        file->wipe();
    saving_.reset();
    savingFile_.reset();
    resetState();
    notice(text);
    Q_EMIT saveEnded();
}

void VoiceRecorderController::stopAndSave(VoiceStopReason reason)
{
    // Makes a second stop harmless, such as an engine event that arrives after the user's own
    // stop.
    if (phase_ != VoiceRecorderPhase::recording || !session_)
        return;
    // The engine finishes the file (its index last) before it is measured.
    engine_->stop();
    setPhase(VoiceRecorderPhase::saving);
    // Remembered for finishSave, which then lets the vault discard the note if it is blank.
    if (reason == VoiceStopReason::vaultLocked || reason == VoiceStopReason::noteClosed)
        discardEmptyWhenDone_ = true;
    // A copy, so the save keeps its file and destination when session_ is cleared.
    Session session = *session_;
    Vault *vault = hooks_.currentVault ? hooks_.currentVault() : nullptr;
    if (!vault) {
        dropRecording(session.memory, kRecordingLockedText);
        return;
    }
    VoiceRecordingStore *store = hooks_.store ? hooks_.store() : nullptr;
    SaveJob job;
    job.session = session;
    job.vault = vault;
    job.reason = reason;
    // Noted before the suspensions of save, which compares it with the store's epoch once the file
    // is written.
    job.epoch = store ? store->epoch() : 0;
    job.serial = ++saveSerial_;
    saving_ = job.serial;
    // Keeps recordingFile answering during the save.
    savingFile_ = session.memory;
    auto task = save(std::move(job));
    Q_UNUSED(task);
}

// Measures, finds or makes the note, stores the encrypted file and attaches it, in that order.
// Each step can end the save, and after each suspension alive_ is checked before a member is used.
QCoro::Task<void> VoiceRecorderController::save(SaveJob job)
{
    const std::shared_ptr<bool> alive = alive_;
    // Reading a long file's index takes a while: off the GUI thread.
    VoiceRecordingEngine *engine = engine_.get();
    const QString file = job.session.file;
    // The future is kept in probe_ because the worker uses the engine through a plain pointer; the
    // destructor waits on it before the engine goes.
    probe_ = QtConcurrent::run(platform::jobPool(), [engine, file] { return engine->duration(file); });
    QFuture<std::optional<double>> measured = probe_;
    const std::optional<double> seconds = co_await measured;
    if (!*alive)
        co_return;
    const std::optional<qint64> ms = voiceDurationMilliseconds(seconds);
    // Without a usable length the recording is dropped before a note is made, so no empty note is
    // left behind.
    if (!ms) {
        dropRecording(job.session.memory, kRecordingNotSavedText);
        // A vault held open for this save has to be let go on this exit too, since finishSave is
        // not reached.
        releaseKeptVault(job.vault.data());
        co_return;
    }
    job.durationMs = *ms;
    if (job.session.destination.noteID) {
        job.noteID = *job.session.destination.noteID;
    } else {
        try {
            if (!job.session.destination.make || !job.vault)
                throw AttachmentException(AttachmentError::notFound);
            // The destination makes its note only now, when the recording is known to have a
            // length.
            job.noteID = job.session.destination.make(*job.vault).id;
            // Tells finishSave that a failure may leave behind a note that exists only for this
            // recording.
            job.createdNote = true;
        } catch (const std::exception &) {
            // The note could not be made: the recording has nowhere to go.
            dropRecording(job.session.memory, kRecordingNotSavedText);
            releaseKeptVault(job.vault.data());
            co_return;
        }
    }
    const QString name = voiceRecordingFileName(job.session.startedAt, hooks_.timeZone());
    VoiceRecordingStore *store = hooks_.store ? hooks_.store() : nullptr;
    // Looked up again because the note may have been deleted while the length was being measured.
    if (!store || !job.vault || !job.vault->note(job.noteID)) {
        // No store in this build, or the destination note is gone: nothing
        // is written.
        finishSave(job, std::nullopt, false);
        co_return;
    }
    const QString id = platform::newUUID();
    const QString createdAt = formatISODate(job.vault->now());
    // Taken before the write suspends, so the store has its key even if the vault closes
    // meanwhile.
    const platform::SecretBytes dataKey = job.vault->dek();
    qint64 size = 0;
    bool stored = false;
    try {
        auto write = store->store(job.session.file, id, dataKey);
        size = co_await write;
        stored = true;
    } catch (const std::exception &) {
        // Shown below as the save's failure notice.
        stored = false;
    }
    if (!*alive)
        co_return;
    if (!stored) {
        finishSave(job, std::nullopt, false);
        co_return;
    }

    AttachmentMeta meta;
    meta.id = id;
    meta.name = name;
    // Agrees with the ".m4a" in the name: VoiceTempFiles::fileExtension gives "m4a" for this type.
    meta.mime = QStringLiteral("audio/mp4");
    meta.size = size;
    meta.createdAt = createdAt;
    meta.durationMs = job.durationMs;

    bool attached = false;
    // If the epoch was 4 at the stop and is 5 now, the store has changed under the save: the
    // descriptor is not added and the file is removed below.
    if (store->epoch() == job.epoch && job.vault) {
        try {
            job.vault->addAttachment(job.noteID, meta);
            attached = true;
        } catch (const std::exception &) {
            // The note is gone or cannot take the descriptor: the stored
            // file goes again and the failure notice follows.
            attached = false;
        }
    }
    // Without a descriptor no note refers to the file, so it is taken out again.
    if (!attached) {
        // The store was halted or wiped meanwhile, or the note refused it.
        try {
            auto remove = store->removeLocal(id);
            co_await remove;
        } catch (const std::exception &) {
            // Left for the store's clean-up, which removes unreferenced files.
        }
        if (!*alive)
            co_return;
    }
    // The plain audio goes before finishSave runs the callbacks and notices.
    job.session.memory->wipe();
    finishSave(job, id, attached);
}

// Common end of the saves that got as far as a note. The order matters: callbacks and notices
// first, then the blank-note check, which reads discardEmptyWhenDone_ before resetState clears it,
// then the release of a kept vault, and saveEnded last.
void VoiceRecorderController::finishSave(const SaveJob &job, const std::optional<QString> &, bool succeeded)
{
    Vault *vault = job.vault.data();
    if (succeeded) {
        if (onSaved)
            onSaved(vault);
        if (job.session.onSaved)
            job.session.onSaved();
        if (const std::optional<QString> text = voiceStopNotice(job.reason))
            notice(*text);
        if (discardEmptyWhenDone_ && vault)
            vault->discardIfBlank(job.noteID);
    } else {
        notice(kRecordingNotSavedText);
        // A note made for this recording alone is offered for discarding even if the user did not
        // close it.
        if ((discardEmptyWhenDone_ || job.createdNote) && vault)
            vault->discardIfBlank(job.noteID);
    }
    if (job.session.memory)
        job.session.memory->wipe();
    // The serial keeps a job from clearing the fields of another save.
    if (saving_ == job.serial) {
        saving_.reset();
        savingFile_.reset();
    }
    resetState();
    releaseKeptVault(vault);
    Q_EMIT saveEnded();
}

// Takes ownership of a vault that is closing. During a save the first one is held, so that the
// job's pointer to it stays valid until the descriptor is written; otherwise it is destroyed at
// once.
void VoiceRecorderController::keepClosingVault(std::unique_ptr<Vault> vault)
{
    if (!vault)
        return;
    if (phase_ == VoiceRecorderPhase::saving && !keptVault_) {
        keptVault_ = std::move(vault);
        return;
    }
    // Nothing saves into it: it closes now.
    vault.reset();
}

void VoiceRecorderController::releaseKeptVault(const Vault *vault)
{
    // A null argument releases whatever is kept; a different vault leaves the kept one in place.
    if (!keptVault_ || (vault && keptVault_.get() != vault))
        return;
    // Destroyed once the save's own frame has let go of it.
    Vault *kept = keptVault_.release();
    // Ownership passes to Qt's event loop, so the vault is still valid for the caller that is
    // returning.
    kept->deleteLater();
}

// Runs a nested event loop, because the save resumes through events and a plain blocking wait
// would hold it up. Other events are handled meanwhile. After a timeout the result is false and
// the save carries on.
bool VoiceRecorderController::waitUntilSaved(int timeoutMs)
{
    if (phase_ != VoiceRecorderPhase::saving)
        return true;
    QEventLoop loop;
    connect(this, &VoiceRecorderController::saveEnded, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return phase_ != VoiceRecorderPhase::saving;
}

// Returns true when a save is under way that the caller may have to wait for, and false when
// nothing is left to finish. Another owner's recording is not touched.
bool VoiceRecorderController::finish(const QString &owner)
{
    if (owner_ != owner || phase_ == VoiceRecorderPhase::idle)
        return false;
    switch (phase_) {
    case VoiceRecorderPhase::idle:
        return false;
    case VoiceRecorderPhase::requestingPermission:
        // Nothing is recorded yet, so the request is simply abandoned; its answer will find
        // attempt_ cleared.
        resetState();
        return false;
    case VoiceRecorderPhase::recording:
        stopAndSave(VoiceStopReason::noteClosed);
        // The phase is read again because stopAndSave drops the recording and returns to idle when
        // no vault is open.
        return phase_ == VoiceRecorderPhase::saving;
    case VoiceRecorderPhase::saving:
        // The running save is left as it is and only learns that a blank note may go.
        discardEmptyWhenDone_ = true;
        return true;
    }
    return false;
}

// Throws a recording away without a notice. A save that has begun is not interrupted.
void VoiceRecorderController::cancel()
{
    switch (phase_) {
    case VoiceRecorderPhase::idle:
    case VoiceRecorderPhase::saving:
        return;
    case VoiceRecorderPhase::requestingPermission:
        resetState();
        return;
    case VoiceRecorderPhase::recording: {
        // The engine writes to the memory file, so it stops before the wipe.
        engine_->stop();
        if (session_ && session_->memory)
            session_->memory->wipe();
        resetState();
        return;
    }
    }
}

// A stop by the engine itself is saved like one by the user, so the audio recorded up to then is
// kept; the reason only selects the notice.
void VoiceRecorderController::engineStopped(VoiceEngineStop reason)
{
    switch (reason) {
    case VoiceEngineStop::limitReached:
        stopAndSave(VoiceStopReason::limitReached);
        return;
    case VoiceEngineStop::interrupted:
        stopAndSave(VoiceStopReason::interrupted);
        return;
    case VoiceEngineStop::failed:
        stopAndSave(VoiceStopReason::failed);
        return;
    }
}

void VoiceRecorderController::start(const QString &owner, const QString &noteID)
{
    // The task object is dropped while the coroutine may still wait for permission; it holds its
    // own copies of the arguments.
    auto task = start(owner, VoiceDestination::note(noteID), {});
    Q_UNUSED(task);
}

void VoiceRecorderController::start(
    const QString &owner, NoteRecorder::Destination destination, std::function<void()> saved)
{
    auto task = start(owner, VoiceDestination::newNote(std::move(destination)), std::move(saved));
    Q_UNUSED(task);
}

// The connections end with the context object. A reset can change both the owner and the phase, so
// the callback may run twice for it and should only read the current state.
void VoiceRecorderController::watch(QObject *context, std::function<void()> onChange)
{
    if (!context || !onChange)
        return;
    connect(this, &VoiceRecorderController::phaseChanged, context, onChange);
    connect(this, &VoiceRecorderController::ownerChanged, context, onChange);
}

// ---- Registration ------------------------------------------------------------

FeatureFactories::Factory<VoiceRecorderFeature> voiceRecorderFactory()
{
    return [](const FeatureContext &context) -> std::unique_ptr<VoiceRecorderFeature> {
        VoiceRecorderController::Hooks hooks;
        hooks.currentVault = context.currentVault;
        // Shared because std::function needs a copyable capture, which a unique_ptr is not. The
        // store is made at first use and reused; while no coordinator is available, each call
        // tries again and returns null.
        auto storeSlot = std::make_shared<std::unique_ptr<VoiceRecordingStore>>();
        hooks.store = [storeSlot, provider = context.coordinator]() -> VoiceRecordingStore * {
            if (!*storeSlot && provider) {
                if (auto *coordinator = dynamic_cast<AttachmentCoordinator *>(provider()))
                    *storeSlot = coordinatorRecordingStore(*coordinator);
            }
            return storeSlot->get();
        };
        auto controller = std::make_unique<VoiceRecorderController>(
            std::make_unique<CaptureVoiceRecorder>(), VoiceTempFiles(), std::move(hooks));
        // Set before the controller is handed out, so the first recording already finds its
        // callbacks.
        controller->onWillRecord = context.onWillRecord;
        controller->onNotice = context.onRecorderNotice;
        controller->onSaved = context.onRecordingSaved;
        return controller;
    };
}

} // namespace pellum
