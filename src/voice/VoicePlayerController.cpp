/*
 * Plays one voice attachment at a time from a decrypted copy in memory. A toggle or a seek on
 * another recording goes through begin, which stops the old one and starts the load coroutine;
 * load decrypts, opens the file in the engine and ends playing or paused. The counter attempt_
 * ties these together: stop raises it, and a load that finds it changed after a suspension leaves
 * the state to its successor. Engine events come back through handleEvent, and failures end as
 * texts in problems_, keyed by attachment id.
 */
#include "voice/VoicePlayerController.h"

#include "platform/AssignIfChanged.h"
#include "platform/Settled.h"
#include "sync/CancellationError.h"
#include "vault/AttachmentError.h"
#include "voice/MediaVoicePlayer.h"
#include "voice/VoiceConvertController.h"
#include "voice/VoiceRecorderController.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <cmath>

namespace pellum {

namespace {

// Never closer than this to the end of a recording.
constexpr double kEndMargin = 0.05;

} // namespace

VoicePlayerController::VoicePlayerController(
    std::unique_ptr<VoicePlaybackEngine> engine, VoiceTempFiles files, Hooks hooks, QObject *parent)
    : QObject(parent)
    , engine_(std::move(engine))
    , files_(std::move(files))
    , hooks_(std::move(hooks))
{
    // The guarded pointer turns null with the controller, so a late event is dropped.
    QPointer<VoicePlayerController> self(this);
    engine_->onEvent = [self](VoicePlaybackEvent event) {
        if (self)
            self->handleEvent(event);
    };
}

VoicePlayerController::~VoicePlayerController()
{
    *alive_ = false;
    // Asks a running decryption to end early; its coroutine then sees alive_ false and returns
    // without touching a member.
    if (loading_)
        *loading_ = true;
    // Cleared before the engine stops, so that stopping cannot call back into a half-destroyed
    // object.
    engine_->onEvent = nullptr;
    engine_->stop();
    file_.reset();
}

// Empty while the attachment is still being decrypted: until then only the load's own frame holds
// the file.
std::optional<QString> VoicePlayerController::file() const
{
    if (!file_)
        return std::nullopt;
    return file_->path();
}

void VoicePlayerController::setState(VoicePlayerState state)
{
    assignIfChanged(state_, state, this, &VoicePlayerController::stateChanged);
}

void VoicePlayerController::setCurrent(const std::optional<QString> &id, const std::optional<QString> &noteID)
{
    if (currentID_ == id && currentNoteID_ == noteID)
        return;
    // Both ids change before the single signal, so a listener never sees the id of one recording
    // with the note of another.
    currentID_ = id;
    currentNoteID_ = noteID;
    Q_EMIT currentChanged();
}

void VoicePlayerController::setProblems(const QMap<QString, QString> &problems)
{
    assignIfChanged(problems_, problems, this, &VoicePlayerController::problemsChanged);
}

void VoicePlayerController::setKnownDurations(const QMap<QString, double> &durations)
{
    assignIfChanged(knownDurations_, durations, this, &VoicePlayerController::knownDurationsChanged);
}

void VoicePlayerController::setProblem(const QString &id, const std::optional<QString> &text)
{
    // Works on a copy, so that setProblems can compare the old map with the new one and signal
    // just a real change.
    QMap<QString, QString> next = problems_;
    if (text)
        next.insert(id, *text);
    else
        next.remove(id);
    setProblems(next);
}

// Playback goes on; lengths fall back to the durationMs stored with the attachment.
void VoicePlayerController::forgetRecordings()
{
    setProblems({});
    setKnownDurations({});
}

void VoicePlayerController::stop()
{
    // Makes a suspended load out of date, even one whose decryption has already finished and can
    // no longer be stopped by the flag.
    ++attempt_;
    if (loading_) {
        // The decryption ends at its next chunk and cleans up after itself.
        *loading_ = true;
        loading_.reset();
    }
    // The engine has let go of the file: it is wiped now.
    engine_->stop();
    file_.reset();
    setCurrent(std::nullopt, std::nullopt);
    setState(VoicePlayerState::idle);
}

std::optional<double> VoicePlayerController::duration(const AttachmentMeta &meta) const
{
    if (const auto it = knownDurations_.constFind(meta.id); it != knownDurations_.constEnd())
        return *it;
    if (meta.durationMs)
        return double(*meta.durationMs) / 1000.0;
    return std::nullopt;
}

double VoicePlayerController::position(const AttachmentMeta &meta) const
{
    if (currentID_ == meta.id && (state_ == VoicePlayerState::playing || state_ == VoicePlayerState::paused))
        return engine_->currentTime();
    return 0;
}

// Keeps a position between 0 and just before the end. With a length of 10 s, a request for 12 s
// gives 9.95; with a length of 0.03 s the upper bound becomes 0. The fallback counts only when no
// length is known.
double VoicePlayerController::clamped(const AttachmentMeta &meta, double seconds, std::optional<double> fallback) const
{
    const std::optional<double> known = duration(meta);
    double d = known.value_or(fallback.value_or(seconds));
    if (!std::isfinite(d))
        d = 0;
    if (!std::isfinite(seconds))
        seconds = 0;
    return std::max(0.0, std::min(std::max(0.0, d - kEndMargin), seconds));
}

void VoicePlayerController::begin(
    const QString &noteID, const AttachmentMeta &meta, bool play, std::optional<double> at)
{
    stop();
    setProblem(meta.id, std::nullopt);
    // Read after stop, which has just raised the counter; an earlier value would make this load
    // look replaced from the start.
    const quint64 generation = attempt_;
    setCurrent(meta.id, noteID);
    setState(VoicePlayerState::loading);
    std::shared_ptr<platform::MemoryFile> file;
    try {
        file = files_.makePlaybackFile(meta.id);
    } catch (...) {
        // Shown as the attachment's problem text.
        const std::exception_ptr error = std::current_exception();
        // Leaves the loading state first; stop does not touch the problem texts, so the one set
        // next remains.
        stop();
        setProblem(meta.id, voiceLoadProblemText(error));
        return;
    }
    // Each load gets its own flag. The previous load keeps the one that stop has set, so a new
    // start cannot revive it.
    loading_ = std::make_shared<std::atomic<bool>>(false);
    // The coroutine runs on after its task object is gone, which is why load takes its arguments
    // by value.
    auto task = load(noteID, meta, file, play, at, generation, loading_);
    Q_UNUSED(task);
}

QCoro::Task<void> VoicePlayerController::load(QString noteID, AttachmentMeta meta,
    std::shared_ptr<platform::MemoryFile> file, bool play, std::optional<double> at, quint64 generation,
    StopFlag stopped)
{
    // This copy outlives the controller and must be checked after each suspension before a member
    // is used.
    const std::shared_ptr<bool> alive = alive_;
    // The outcome arrives as a value instead of an exception, so cancellation, failure and
    // replacement can be told apart below.
    const platform::Settled<void> decrypted = co_await platform::settled([&]() -> QCoro::Task<void> {
        if (!hooks_.decrypt)
            throw AttachmentException(AttachmentError::locked);
        // This frame holds the file until the decryption has returned: the
        // store's worker writes to it by its path.
        return hooks_.decrypt(noteID, meta.id, file->path(), QString(), stopped);
    });
    // Stopped (here or by the store): a cancelled load shows nothing. Any
    // other failure is shown below as the attachment's problem text.
    const bool cancelled = isCancellation(decrypted.error);
    std::exception_ptr failure = cancelled ? std::exception_ptr() : decrypted.error;
    if (!*alive) {
        file.reset();
        co_return;
    }
    if (failure || cancelled) {
        file.reset();
        // Only the load that is still current may reset the player; an older one would stop the
        // recording that replaced it.
        if (attempt_ == generation) {
            stop();
            if (failure)
                setProblem(meta.id, voiceLoadProblemText(failure));
        }
        co_return;
    }
    if (attempt_ != generation) {
        // Stopped or replaced meanwhile.
        file.reset();
        co_return;
    }
    // Decryption is over, so there is nothing left for stop to cancel through the flag.
    loading_.reset();
    file_ = file;
    const QString path = file->path();
    // Gives up the frame's share, leaving file_ as the controller's owner. Otherwise a stop during
    // the engine's opening would not release the memory until this coroutine ended.
    file.reset();
    double seconds = 0;
    try {
        // The engine reads the length off the GUI thread: the state stays
        // loading until it is known.
        auto opened = engine_->play(path, meta.mime);
        seconds = co_await opened;
    } catch (const std::exception &) {
        // Shown below as the fixed problem text, unless it is no longer ours.
        failure = std::current_exception();
    }
    if (!*alive)
        co_return;
    // Checked before the failure is looked at, so an opening that was overtaken leaves no problem
    // text.
    if (attempt_ != generation) {
        // Stopped or replaced while the engine opened it (that stop released
        // the file already).
        co_return;
    }
    try {
        if (failure)
            std::rethrow_exception(failure);
        // The length is stored before the seek because clamped reads it back through duration.
        QMap<QString, double> durations = knownDurations_;
        durations.insert(meta.id, seconds);
        setKnownDurations(durations);
        if (at)
            engine_->seek(clamped(meta, *at, std::nullopt));
        // A load begun by a seek ends paused at the requested position, without sound.
        if (play) {
            engine_->resume();
            setState(VoicePlayerState::playing);
        } else {
            setState(VoicePlayerState::paused);
        }
    } catch (const std::exception &) {
        // The file does not play: shown as the fixed problem text.
        stop();
        setProblem(meta.id, kVoiceUndecodableText);
    }
}

void VoicePlayerController::toggle(const QString &noteID, const AttachmentMeta &meta)
{
    if (isBlocked())
        return;
    // Another recording replaces the current one, whatever state that is in.
    if (currentID_ != meta.id) {
        begin(noteID, meta, true, std::nullopt);
        return;
    }
    switch (state_) {
    case VoicePlayerState::idle:
    // A press during loading changes nothing; the load already decides how it ends.
    case VoicePlayerState::loading:
        return;
    case VoicePlayerState::paused:
        try {
            engine_->resume();
            setState(VoicePlayerState::playing);
        } catch (const std::exception &) {
            // It stays paused; pressing play again tries again.
            engine_->pause();
            setState(VoicePlayerState::paused);
        }
        return;
    case VoicePlayerState::playing:
        engine_->pause();
        setState(VoicePlayerState::paused);
        return;
    }
}

void VoicePlayerController::seek(const QString &noteID, const AttachmentMeta &meta, double seconds)
{
    if (isBlocked())
        return;
    // Moving within a recording that is not loaded opens it first and carries the position along.
    if (currentID_ != meta.id) {
        begin(noteID, meta, false, seconds);
        return;
    }
    // While the same recording is still loading, the move is dropped.
    if (state_ == VoicePlayerState::playing || state_ == VoicePlayerState::paused)
        engine_->seek(clamped(meta, seconds, seconds));
}

void VoicePlayerController::handleEvent(VoicePlaybackEvent event)
{
    switch (event) {
    case VoicePlaybackEvent::finished:
        // The plain copy goes with the stop, so playing the recording again decrypts it anew.
        stop();
        return;
    case VoicePlaybackEvent::pausedBySystem:
        // Ignored during loading, where a change to paused would claim a file that is not ready.
        if (state_ == VoicePlayerState::playing)
            setState(VoicePlayerState::paused);
        return;
    case VoicePlaybackEvent::failed:
        if (currentID_) {
            // Copied because stop clears currentID_ before the text is stored.
            const QString id = *currentID_;
            stop();
            setProblem(id, kVoiceUndecodableText);
        }
        return;
    }
}

// ---- Registration ------------------------------------------------------------

FeatureFactories::Factory<VoicePlayerFeature> voicePlayerFactory()
{
    return [](const FeatureContext &context) -> std::unique_ptr<VoicePlayerFeature> {
        VoicePlayerController::Hooks hooks;
        hooks.decrypt = context.decryptAttachmentStoppable;
        hooks.isBlocked = context.playbackBlocked;
        hooks.currentVault = context.currentVault;
        // Copied out of the context, which is only a reference here, so that the hook can outlive
        // this call. The feature itself is looked up at each use, and one of another type counts
        // as none.
        const auto conversion = context.voiceConvert;
        hooks.conversion = [conversion]() -> VoiceConvertController * {
            return conversion ? dynamic_cast<VoiceConvertController *>(conversion()) : nullptr;
        };
        const auto recorder = context.recorder;
        hooks.recorder = [recorder]() -> VoiceRecorderController * {
            return recorder ? dynamic_cast<VoiceRecorderController *>(recorder()) : nullptr;
        };
        return std::make_unique<VoicePlayerController>(
            std::make_unique<MediaVoicePlayer>(), VoiceTempFiles(), std::move(hooks));
    };
}

} // namespace pellum
