#pragma once

// Plays the voice attachments of notes, one at a time: decrypts the
// attachment into a memory file, loads it into the playback engine by the
// file's path, plays, pauses and moves within it, and wipes the file as
// soon as playback ends or switches. Remembers the real length of every
// attachment it loaded and a problem text for each one that failed.

#include "app/model/EditorFeatures.h"
#include "app/model/ModelFeatures.h"
#include "vault/AttachmentMeta.h"
#include "voice/VoiceFiles.h"
#include "voice/VoicePlaybackEngine.h"

#include <QMap>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace QCoro {
template <typename T> class Task;
} // namespace QCoro

namespace pellum {

class Vault;
class VoiceConvertController;
class VoiceRecorderController;

enum class VoicePlayerState { idle, loading, paused, playing };

class VoicePlayerController final : public QObject, public VoicePlayerFeature, public EditorVoicePlayer {
    Q_OBJECT

public:
    // Writes the plain audio of the attachment into the destination, a
    // memory file's path: note id, attachment id, destination, work folder
    // (none: memory files need none), and the flag that `stop` sets (the
    // decryption then ends early with CancellationError).
    using Decrypt = std::function<QCoro::Task<void>(QString, QString, QString, QString, StopFlag)>;

    struct Hooks {
        Decrypt decrypt;
        std::function<bool()> isBlocked;
        // For the playback bars: the vault a recording is deleted from.
        std::function<Vault *()> currentVault;
        // For the playback bars: the voice-to-note conversion, none when
        // this build has none.
        std::function<VoiceConvertController *()> conversion;
        // For the playback bars: the recorder whose activity blocks
        // playback, followed as its phase changes; none when this build
        // records nothing.
        std::function<VoiceRecorderController *()> recorder;
    };

    VoicePlayerController(
        std::unique_ptr<VoicePlaybackEngine> engine, VoiceTempFiles files, Hooks hooks, QObject *parent = nullptr);
    ~VoicePlayerController() override;

    VoicePlaybackEngine &engine() { return *engine_; }
    VoicePlayerState state() const { return state_; }
    std::optional<QString> currentID() const override { return currentID_; }
    std::optional<QString> currentNoteID() const override { return currentNoteID_; }
    const QMap<QString, QString> &problems() const { return problems_; }
    void setKnownDurations(const QMap<QString, double> &durations);
    // The path of the decrypted memory file loaded now.
    std::optional<QString> file() const;
    bool isBlocked() const { return hooks_.isBlocked && hooks_.isBlocked(); }
    Vault *currentVault() const { return hooks_.currentVault ? hooks_.currentVault() : nullptr; }
    VoiceConvertController *conversion() const { return hooks_.conversion ? hooks_.conversion() : nullptr; }
    VoiceRecorderController *recorder() const { return hooks_.recorder ? hooks_.recorder() : nullptr; }

    void toggle(const QString &noteID, const AttachmentMeta &meta);
    void seek(const QString &noteID, const AttachmentMeta &meta, double seconds);
    void stop() override;
    std::optional<double> duration(const AttachmentMeta &meta) const;
    double position(const AttachmentMeta &meta) const;

    // VoicePlayerFeature and EditorVoicePlayer.
    void forgetRecordings() override;
    void clearProblems() override { setProblems({}); }
    QWidget *makePlaybackBar(const QString &noteID, const AttachmentMeta &meta, bool canDelete, bool compact,
        std::function<void(const QString &)> toast, QWidget *parent) override;

Q_SIGNALS:
    void stateChanged();
    void currentChanged();
    void problemsChanged();
    void knownDurationsChanged();

private:
    friend struct VoiceTestAccess;

    void setProblems(const QMap<QString, QString> &problems);
    void handleEvent(VoicePlaybackEvent event);

    void setState(VoicePlayerState state);
    void setCurrent(const std::optional<QString> &id, const std::optional<QString> &noteID);
    void setProblem(const QString &id, const std::optional<QString> &text);
    void begin(const QString &noteID, const AttachmentMeta &meta, bool play, std::optional<double> at);
    QCoro::Task<void> load(QString noteID, AttachmentMeta meta, std::shared_ptr<platform::MemoryFile> file, bool play,
        std::optional<double> at, quint64 generation, StopFlag stopped);
    double clamped(const AttachmentMeta &meta, double seconds, std::optional<double> fallback) const;

    std::unique_ptr<VoicePlaybackEngine> engine_;
    VoiceTempFiles files_;
    Hooks hooks_;
    VoicePlayerState state_ = VoicePlayerState::idle;
    std::optional<QString> currentID_;
    std::optional<QString> currentNoteID_;
    QMap<QString, QString> problems_;
    QMap<QString, double> knownDurations_;
    std::shared_ptr<platform::MemoryFile> file_;
    quint64 attempt_ = 0;
    // The running load's stop flag: set and forgotten by `stop`, forgotten
    // when the decryption has returned.
    StopFlag loading_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Registered with the application model.
FeatureFactories::Factory<VoicePlayerFeature> voicePlayerFactory();

} // namespace pellum
