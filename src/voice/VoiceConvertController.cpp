/*
 * Carries a voice recording through to a new note as a chain of stages. begin checks the note and
 * starts runPreparation, which settles language and permission; runTranscription loads and
 * recognises the audio; send passes the accepted transcript to AIPolish; saveAsNewNote stores the
 * edited draft. The runs are coroutines that can outlast the state they started from, so begin and
 * dropRunningWork raise generation_, and a run compares its own number through resumed after a
 * wait before it touches the controller. Dropping a run also sets the recogniser's stop flag and
 * cancels the AI request.
 */
#include "voice/VoiceConvertController.h"

#include "ai/AICancellation.h"
#include "ai/AIErrors.h"
#include "ai/AIPolish.h"
#include "attachments/AttachmentCoordinator.h"
#include "attachments/AttachmentManager.h"
#include "attachments/NoteLimits.h"
#include "platform/AssignIfChanged.h"
#include "platform/Settled.h"
#include "sync/CancellationError.h"
#include "vault/AttachmentError.h"
#include "vault/CryptoError.h"
#include "vault/Sealing.h"
#include "vault/Vault.h"
#include "voice/VoiceFiles.h"
#include "voice/VoiceTranscription.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>

#include <algorithm>
#include <cmath>

namespace pellum {

namespace {

const QString kConvertSaveFailedText = QStringLiteral("Not kaydedilemedi.");

QString convertErrorText(VoiceConvertError::Kind kind)
{
    return VoiceConvertError(kind).description();
}

// A stored copy that does not authenticate is a damaged recording.
[[noreturn]] void convertRethrowLoadFailure(const std::exception_ptr &failure)
{
    if (isDecryptionFailure(failure))
        throw AttachmentException(AttachmentError::tampered);
    std::rethrow_exception(failure);
}

// The vault is looked up when the decryption starts, not when the load was requested, so a vault
// closed in between ends as locked. manager is held by reference and must outlive the task.
QCoro::Task<QByteArray> convertDecryptStored(
    AttachmentMeta meta, AttachmentManager &manager, std::function<Vault *()> currentVault)
{
    Vault *vault = currentVault ? currentVault() : nullptr;
    if (!vault)
        throw AttachmentException(AttachmentError::locked);
    // A local of the coroutine, so the key exists until the decryption below has finished.
    const SymmetricKey key = vault->dek();
    auto decrypting = manager.decryptStored(key, std::move(meta));
    QByteArray plain = co_await decrypting;
    co_return plain;
}

// Takes the place of a missing transcriber, so the controller needs no null checks. Its empty
// language list makes runPreparation end with the unavailable message before it asks for
// permission.
class UnavailableConvertTranscriber final : public VoiceTranscriber {
public:
    QCoro::Task<SpeechPermission> speechPermission() override { co_return SpeechPermission::granted; }
    QCoro::Task<SpeechPermission> requestPermission() override { co_return SpeechPermission::granted; }
    QCoro::Task<std::vector<VoiceLanguage>> supportedVoiceLanguages() override
    {
        co_return std::vector<VoiceLanguage> {};
    }
    QCoro::Task<VoiceTranscript> transcribe(
        QByteArray, QString, VoiceLanguage, std::function<void(double)>, VoiceStopFlag) override
    {
        throw VoiceConvertError(VoiceConvertError::Kind::unavailable);
        // Not reached, but co_return makes this function a coroutine: the exception then travels
        // in the returned task instead of leaving the call itself.
        co_return VoiceTranscript {};
    }
};

} // namespace

VoiceConvertController::VoiceConvertController(AIPolish *polish, std::shared_ptr<VoiceTranscriber> transcriber,
    std::function<Vault *()> currentVault, LoadAudio loadAudio, QObject *parent)
    : QObject(parent)
    , polish_(polish)
    , transcriber_(transcriber ? std::move(transcriber) : unavailableVoiceTranscriber())
    , currentVault_(std::move(currentVault))
    , loadAudio_(std::move(loadAudio))
{ }

VoiceConvertController::~VoiceConvertController()
{
    // The generation first: a run woken by the stop below finds it changed.
    ++generation_;
    if (stop_)
        stop_->store(true);
    if (cancel_)
        cancel_->cancel();
}

Vault *VoiceConvertController::vault() const
{
    return currentVault_ ? currentVault_() : nullptr;
}

void VoiceConvertController::setStage(VoiceConvertStage stage)
{
    assignIfChanged(stage_, std::move(stage), this, &VoiceConvertController::stageChanged);
}

void VoiceConvertController::setSourceNoteID(std::optional<QString> id)
{
    assignIfChanged(sourceNoteID_, std::move(id), this, &VoiceConvertController::sourceNoteIDChanged);
}

// Empty until acceptTranscript has stored a text, and again after begin or dropRunningWork.
std::optional<VoiceTranscript> VoiceConvertController::transcript() const
{
    if (!transcript_)
        return std::nullopt;
    return VoiceTranscript { transcript_->text, transcript_->mayBeIncomplete };
}

std::optional<VoiceLanguage> VoiceConvertController::transcriptLanguage() const
{
    if (!transcript_)
        return std::nullopt;
    return transcript_->language;
}

AIPolish *VoiceConvertController::polish() const
{
    return polish_.data();
}

// The same polish, key and vault conditions that begin tests; begin may still refuse because of
// the stage, the recorder or the note.
bool VoiceConvertController::canConvert() const
{
    return polish_ && polish_->keyHint() && polish_->currentVault();
}

bool VoiceConvertController::isShowing(const QString &noteID) const
{
    return stage_.kind != VoiceConvertStage::Kind::idle && sourceNoteID_ == noteID;
}

// Ends whatever is running but leaves stage and source note to the caller: reset clears both,
// endWithSourceGone keeps the note. Raising the generation comes first, so a run that wakes during
// the calls below already counts as outdated.
void VoiceConvertController::dropRunningWork()
{
    ++generation_;
    if (stop_)
        stop_->store(true);
    // Only this reference goes; the running transcription holds its own and still sees the flag
    // set.
    stop_.reset();
    // The generation is already raised: a request that ends at once with
    // this cancellation drops its result.
    if (const std::shared_ptr<AICancellation> cancel = std::exchange(cancel_, nullptr))
        cancel->cancel();
    transcript_.reset();
    meta_.reset();
}

void VoiceConvertController::reset()
{
    dropRunningWork();
    setSourceNoteID(std::nullopt);
    setStage(VoiceConvertStage {});
}

// To be called after a wait and before any member is used, because the controller may have been
// destroyed meanwhile; that is why it works through self. False means the run must end without
// showing anything.
bool VoiceConvertController::resumed(const QPointer<VoiceConvertController> &self, int generation)
{
    // Tested before the vault, so that an outdated run cannot reset the conversion that replaced
    // it.
    if (!self || self->generation_ != generation)
        return false;
    // The vault was closed during the wait: the transcript and the stage must not stay behind, so
    // the whole conversion is cleared.
    if (!self->vault()) {
        self->reset();
        return false;
    }
    return true;
}

// Starts a conversion only from the idle stage; a call during another conversion, or one that
// fails a check below, returns without changing anything.
void VoiceConvertController::begin(const QString &noteID, const AttachmentMeta &meta)
{
    if (stage_.kind != VoiceConvertStage::Kind::idle)
        return;
    if (recorderBusy_ && recorderBusy_())
        return;
    if (!polish_ || !polish_->keyHint() || !polish_->currentVault())
        return;
    Vault *open = vault();
    if (!open)
        return;
    const std::optional<Note> note = open->note(noteID);
    if (!note || note->deleted)
        return;
    if (!normalizedMIMEType(meta.mime).startsWith(QLatin1String("audio/")))
        return;
    const int generation = ++generation_;
    meta_ = meta;
    transcript_.reset();
    setSourceNoteID(noteID);
    // Set before the run starts, because a coroutine may execute at once up to its first real
    // wait; in the reverse order this line could overwrite a later stage.
    setStage(VoiceConvertStage::of(VoiceConvertStage::Kind::preparing));
    // Runs on by itself; each step checks the generation before it shows
    // anything.
    runPreparation(generation);
}

// Finds the usable languages first and asks for permission second, so a device that can recognise
// nothing never prompts the user.
QCoro::Task<void> VoiceConvertController::runPreparation(int generation)
{
    const QPointer<VoiceConvertController> self(this);
    // A reference of the run's own keeps the transcriber alive across the waits even if the
    // controller is destroyed.
    const std::shared_ptr<VoiceTranscriber> transcriber = transcriber_;

    // Each failure is shown below, unless a cancellation.
    const auto listed = co_await platform::settled([&] { return transcriber->supportedVoiceLanguages(); });
    if (!resumed(self, generation))
        co_return;
    if (listed.error) {
        self->showFailure(listed.error);
        co_return;
    }
    const std::vector<VoiceLanguage> &supported = *listed.value;
    std::vector<VoiceLanguage> offered;
    // Walking kVoiceLanguages instead of the transcriber's list fixes the order of the choice and
    // drops duplicates.
    for (const VoiceLanguage language : kVoiceLanguages)
        if (std::find(supported.begin(), supported.end(), language) != supported.end())
            offered.push_back(language);
    if (offered.empty()) {
        self->setStage(VoiceConvertStage::message(convertErrorText(VoiceConvertError::Kind::unavailable)));
        co_return;
    }

    const auto read = co_await platform::settled([&] { return transcriber->speechPermission(); });
    if (!resumed(self, generation))
        co_return;
    std::exception_ptr failure = read.error;
    // The fallback to denied matters only when reading failed, and in that case the failure is
    // shown before the permission is looked at.
    SpeechPermission permission = read.value.value_or(SpeechPermission::denied);
    if (!failure && permission == SpeechPermission::notDetermined) {
        const auto asked = co_await platform::settled([&] { return transcriber->requestPermission(); });
        if (!resumed(self, generation))
            co_return;
        failure = asked.error;
        permission = asked.value.value_or(permission);
    }
    if (failure) {
        self->showFailure(failure);
        co_return;
    }
    // Also reached when the user was asked and the answer is still notDetermined.
    if (permission != SpeechPermission::granted) {
        self->setStage(VoiceConvertStage::of(VoiceConvertStage::Kind::permissionDenied));
        co_return;
    }
    // A single language leaves nothing to choose, so recognition starts right away.
    if (offered.size() == 1)
        self->startTranscription(offered.front());
    else
        self->setStage(VoiceConvertStage::chooseLanguage(std::move(offered)));
}

// Accepts only a language on offer. After the first accepted choice the stage is transcribing, so
// a second click does nothing.
void VoiceConvertController::choose(VoiceLanguage language)
{
    if (stage_.kind != VoiceConvertStage::Kind::chooseLanguage)
        return;
    if (std::find(stage_.languages.begin(), stage_.languages.end(), language) == stage_.languages.end())
        return;
    startTranscription(language);
}

// Continues the generation that begin opened instead of raising it; the recording comes from
// meta_, which dropRunningWork clears.
void VoiceConvertController::startTranscription(VoiceLanguage language)
{
    if (!meta_)
        return;
    setStage(VoiceConvertStage::transcribing(0));
    if (stop_)
        stop_->store(true);
    // Each run gets a new flag. Setting the old one back to false could revive a worker that still
    // holds it and has not yet seen the stop.
    stop_ = std::make_shared<std::atomic<bool>>(false);
    runTranscription(generation_, language, *meta_, stop_);
}

// The arguments are taken by value, so they live in the coroutine's frame and stay valid when the
// controller replaces its own copies.
QCoro::Task<void> VoiceConvertController::runTranscription(
    int generation, VoiceLanguage language, AttachmentMeta meta, std::shared_ptr<std::atomic<bool>> stop)
{
    const QPointer<VoiceConvertController> self(this);
    const std::shared_ptr<VoiceTranscriber> transcriber = transcriber_;
    const LoadAudio load = loadAudio_;

    // Each failure is shown below, unless a cancellation.
    auto loaded = co_await platform::settled([&]() -> QCoro::Task<QByteArray> {
        if (!load)
            throw AttachmentException(AttachmentError::locked);
        return load(meta);
    });
    // Both tests are needed: startTranscription can stop an earlier run through its flag without
    // raising the generation.
    if (!resumed(self, generation) || stop->load())
        co_return;
    if (loaded.error) {
        self->showFailure(loaded.error);
        co_return;
    }
    // Moved on from here into transcribe, so this frame does not hold on to the plain recording
    // while it is being recognised.
    QByteArray audio = std::move(*loaded.value);

    // Called on the transcriber's worker: the value hops to the GUI thread
    // and counts only for this run, and only while it is transcribing.
    const std::function<void(double)> progress = [self, generation](double fraction) {
        // The application object is the context because the controller may be gone by the time the
        // call is delivered; self is examined only there, on the GUI thread. The stage test drops
        // a late value that would otherwise turn the consent stage back into transcribing.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, generation, fraction] {
                if (!self || self->generation_ != generation
                    || self->stage_.kind != VoiceConvertStage::Kind::transcribing)
                    return;
                // Values outside the range are clamped, so 1.2 shows as 1; NaN and infinity show
                // as 0.
                const double shown = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
                self->setStage(VoiceConvertStage::transcribing(shown));
            },
            Qt::QueuedConnection);
    };
    const auto heard = co_await platform::settled(
        [&] { return transcriber->transcribe(std::move(audio), meta.mime, language, progress, stop); });
    if (!resumed(self, generation) || stop->load())
        co_return;
    if (heard.error) {
        self->showFailure(heard.error);
        co_return;
    }
    self->acceptTranscript(heard.value->text, heard.value->mayBeIncomplete, language);
}

// Decides what a finished recognition leads to: text of only blanks ends as no speech, text over
// the limit as too long, and the rest waits for consent. The limit applies after trimming, and a
// text of exactly kTranscriptLimit UTF-16 units still passes.
void VoiceConvertController::acceptTranscript(const QString &text, bool mayBeIncomplete, VoiceLanguage language)
{
    const QString trimmed = aiTrimmed(text);
    if (trimmed.isEmpty()) {
        setStage(VoiceConvertStage::message(convertErrorText(VoiceConvertError::Kind::noSpeech)));
        return;
    }
    if (trimmed.size() > kTranscriptLimit) {
        setStage(VoiceConvertStage::message(convertErrorText(VoiceConvertError::Kind::tooLong)));
        return;
    }
    // Stored before the stage changes, so whoever reacts to the consent stage already finds the
    // transcript.
    transcript_ = Transcript { trimmed, mayBeIncomplete, language };
    setStage(VoiceConvertStage::consent(trimmed, mayBeIncomplete));
}

// A cancellation leaves the stage as it is, since whoever cancelled decides what is shown next.
void VoiceConvertController::showFailure(const std::exception_ptr &failure)
{
    if (isCancellation(failure))
        return;
    setStage(VoiceConvertStage::message(voiceLoadProblemText(failure)));
}

void VoiceConvertController::endWithSourceGone()
{
    // A reset that keeps the source note's id, so its sheet stays up for
    // the notice instead of closing and opening again.
    dropRunningWork();
    setStage(VoiceConvertStage::message(convertErrorText(VoiceConvertError::Kind::sourceDeleted)));
}

// Runs only from the consent stage with a stored transcript; moving on to sending makes a repeated
// click harmless.
void VoiceConvertController::send()
{
    if (stage_.kind != VoiceConvertStage::Kind::consent || !transcript_)
        return;
    Vault *open = vault();
    if (!open) {
        reset();
        return;
    }
    // The note may have been deleted while the consent was on screen, so it is looked up again
    // before any text is handed over.
    const std::optional<Note> source = sourceNoteID_ ? open->note(*sourceNoteID_) : std::nullopt;
    if (!source || source->deleted) {
        endWithSourceGone();
        return;
    }
    setStage(VoiceConvertStage::of(VoiceConvertStage::Kind::sending));
    // Kept in cancel_ so that dropRunningWork can reach the request, and passed to the run, which
    // compares it with its own later.
    cancel_ = AICancellation::make();
    runTidyUp(generation_, transcript_->text, cancel_);
}

QCoro::Task<void> VoiceConvertController::runTidyUp(
    int generation, QString transcript, std::shared_ptr<AICancellation> cancel)
{
    const QPointer<VoiceConvertController> self(this);
    const QPointer<AIPolish> polish = polish_;

    // Shown below, unless a cancellation.
    platform::Settled<VoiceNoteDraft> tidied = co_await platform::settled([&]() -> QCoro::Task<VoiceNoteDraft> {
        if (!polish)
            throw AIPolishError(AIPolishError::Kind::locked);
        return polish->tidyTranscript(std::move(transcript), cancel);
    });
    // Comes before the cancel test because it is also what notices a closed vault and clears the
    // conversion.
    if (!resumed(self, generation))
        co_return;
    if (cancel->isCancelled())
        co_return;
    // Clears the member only while it still belongs to this request, so a newer request keeps its
    // handle.
    if (self->cancel_ == cancel)
        self->cancel_.reset();
    if (tidied.value) {
        self->setStage(VoiceConvertStage::preview(std::move(*tidied.value)));
        co_return;
    }
    if (isCancellation(tidied.error))
        co_return;
    // A failure without a text of its own shows the general one; the draft
    // was never made, so nothing is lost.
    const QString general = convertErrorText(VoiceConvertError::Kind::failed);
    self->setStage(VoiceConvertStage::requestFailed(describedErrorText(tidied.error, general).value_or(general)));
}

// Returns the new note's id, or nothing when no note was added. After a refused save the preview
// stays with the problem attached; a closed vault resets the conversion and a deleted source ends
// it with a notice.
std::optional<QString> VoiceConvertController::saveAsNewNote(const QString &title, const QString &text)
{
    if (stage_.kind != VoiceConvertStage::Kind::preview || !sourceNoteID_)
        return std::nullopt;
    Vault *open = vault();
    if (!open) {
        reset();
        return std::nullopt;
    }
    const std::optional<Note> source = open->note(*sourceNoteID_);
    if (!source || source->deleted) {
        endWithSourceGone();
        return std::nullopt;
    }
    // A refused save keeps the preview with what the user typed, so the
    // text can be shortened or the save tried again.
    const auto keepTyped = [&](const QString &problem) {
        setStage(VoiceConvertStage::preview(VoiceNoteDraft { title, text }, problem));
    };

    // This payload serves only to measure the note before it is created; createNote receives
    // title, text and notebook on its own.
    NotePayload payload;
    payload.title = title;
    payload.body = text;
    payload.notebook = source->payload.notebook;
    payload.createdAt = open->now();
    payload.modifiedAt = payload.createdAt;
    std::optional<qint64> sealed;
    try {
        sealed = sealedItemLength(payload.encode().size());
    } catch (const std::exception &) {
        keepTyped(kConvertSaveFailedText);
        return std::nullopt;
    }
    // A length of exactly kMaxSealedNoteLength still passes; a missing length is treated as too
    // long.
    if (!sealed || *sealed > kMaxSealedNoteLength) {
        keepTyped(convertErrorText(VoiceConvertError::Kind::tooLong));
        return std::nullopt;
    }
    QString id;
    try {
        // The new note goes into the notebook of the source note.
        id = open->createNote(title, text, source->payload.notebook).id;
    } catch (const std::exception &) {
        // The vault put its store back; nothing was added.
        keepTyped(kConvertSaveFailedText);
        return std::nullopt;
    }
    // Only after success: this drops the transcript and closes the conversion, so an earlier reset
    // would lose the user's text if saving failed.
    reset();
    return id;
}

// Fetches the recording if needed, decrypts it, and repairs a copy that does not decrypt with at
// most one new download. manager must outlive the task.
QCoro::Task<QByteArray> loadVoiceAttachment(
    AttachmentMeta meta, AttachmentManager &manager, std::function<Vault *()> currentVault)
{
    // Tested on the recorded size before anything is downloaded; a recording of exactly the
    // largest size is accepted.
    if (meta.size > VoiceConvertController::kLargestRecording)
        throw VoiceConvertError(VoiceConvertError::Kind::tooLong);

    // C++ does not allow co_await inside a catch handler, so the exception is kept here and the
    // repair happens after the handler has ended.
    std::exception_ptr failure;
    try {
        auto fetching = manager.ensureLocal(meta);
        co_await fetching;
        auto decrypting = convertDecryptStored(meta, manager, currentVault);
        QByteArray plain = co_await decrypting;
        co_return plain;
    } catch (...) {
        // Either handed on below or answered by one fresh download.
        failure = std::current_exception();
    }
    // Only a decryption failure is worth a new download; other errors, such as a locked vault, go
    // to the caller unchanged.
    if (!isDecryptionFailure(failure))
        std::rethrow_exception(failure);

    // The stored copy does not open: one fresh download, then once more.
    // A failed repair download is not shown by itself: the copy that does
    // not open is reported below as a damaged attachment, unless the wait
    // was stopped.
    const auto repaired = co_await platform::settled([&] { return manager.redownload(meta); });
    if (isCancellation(repaired.error))
        std::rethrow_exception(repaired.error);
    // The vault is asked for again because it may have been closed during the download. The first
    // failure is the one reported, and being a decryption failure it becomes tampered.
    if (repaired.error || !currentVault || !currentVault())
        convertRethrowLoadFailure(failure);
    // A copy that still does not open is damaged; the rest goes on.
    platform::Settled<QByteArray> again
        = co_await platform::settled([&] { return convertDecryptStored(meta, manager, currentVault); });
    if (again.value)
        co_return std::move(*again.value);
    // A second decryption failure becomes tampered, while an error of another kind keeps its own
    // type.
    convertRethrowLoadFailure(again.error);
}

std::shared_ptr<VoiceTranscriber> unavailableVoiceTranscriber()
{
    return std::make_shared<UnavailableConvertTranscriber>();
}

namespace {

// A coroutine of its own rather than a lambda: its arguments live in its
// frame across the suspension.
QCoro::Task<QByteArray> convertLoadThroughCoordinator(std::function<AttachmentCoordinatorFeature *()> coordinator,
    std::function<Vault *()> currentVault, AttachmentMeta meta)
{
    // The coordinator is looked up at each load, not when the feature is built. A missing one, or
    // one of another type, ends as locked.
    auto *real = coordinator ? dynamic_cast<AttachmentCoordinator *>(coordinator()) : nullptr;
    if (!real)
        throw AttachmentException(AttachmentError::locked);
    auto loading = loadVoiceAttachment(std::move(meta), real->manager(), std::move(currentVault));
    QByteArray plain = co_await loading;
    co_return plain;
}

} // namespace

// Builds the controller from the feature context. Without an AIPolish there is no feature at all,
// whereas a missing transcriber is allowed, as the constructor puts the unavailable one in its
// place.
FeatureFactories::Factory<ResettableJobFeature> voiceConvertFactory(
    std::function<std::shared_ptr<VoiceTranscriber>()> makeTranscriber)
{
    return [makeTranscriber](const FeatureContext &context) -> std::unique_ptr<ResettableJobFeature> {
        auto *polish = context.aiPolish ? dynamic_cast<AIPolish *>(context.aiPolish()) : nullptr;
        if (!polish)
            return nullptr;
        std::shared_ptr<VoiceTranscriber> transcriber = makeTranscriber ? makeTranscriber() : nullptr;
        // Copied out of the context because the loader below outlives this call, while context is
        // only a reference.
        const auto coordinator = context.coordinator;
        const auto currentVault = context.currentVault;
        VoiceConvertController::LoadAudio load = [coordinator, currentVault](AttachmentMeta meta) {
            return convertLoadThroughCoordinator(coordinator, currentVault, std::move(meta));
        };
        auto controller = std::make_unique<VoiceConvertController>(
            polish, std::move(transcriber), context.currentVault, std::move(load));
        // From here on begin refuses to start while playbackBlocked reports true.
        controller->setRecorderBusy(context.playbackBlocked);
        return controller;
    };
}

} // namespace pellum
