#pragma once

// The one voice recording of the application: asks for the microphone,
// records into a memory file, stops for one of seven reasons,
// measures the file, encrypts it into the attachment store, adds its
// descriptor to the destination note and reports the outcome as a short
// notice. At most one recording and one save exist at a time.
//
// Every late result is tied to its attempt: a permission answer after a
// reset or a lock and unlock changes nothing. A save keeps the vault it
// started with (guarded, never a dangling pointer); when that vault closes
// meanwhile, the model hands it over so the recording still lands in it.

#include "app/model/EditorFeatures.h"
#include "app/model/ModelFeatures.h"
#include "notes/NoteRecorder.h"
#include "platform/SecretBytes.h"
#include "vault/Note.h"
#include "voice/VoiceFiles.h"
#include "voice/VoiceRecordingEngine.h"

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QTimeZone>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace QCoro {
template <typename T> class Task;
} // namespace QCoro

namespace pellum {

class AttachmentCoordinator;
class Vault;

enum class VoiceRecorderPhase { idle, requestingPermission, recording, saving };
using VoiceStopReason = VoiceRecorderFeature::StopReason;

inline const QString kRecordingCannotStartText = QStringLiteral("Kayıt başlatılamadı.");
inline const QString kRecordingNotSavedText = QStringLiteral("Ses kaydı kaydedilemedi.");
inline const QString kRecordingLockedText = QStringLiteral("Ses kaydı, kasa kilitlendiği için kaydedilemedi.");

// The notice after a successful save, by reason; none for the quiet ones.
std::optional<QString> voiceStopNotice(VoiceStopReason reason);

// Where a finished recording goes: an existing note, or a note the
// function makes in the open vault (it may throw).
struct VoiceDestination {
    std::optional<QString> noteID;
    std::function<Note(Vault &)> make;

    static VoiceDestination note(QString id) { return { std::move(id), {} }; }
    static VoiceDestination newNote(std::function<Note(Vault &)> make) { return { std::nullopt, std::move(make) }; }
};

// The attachment store as the recorder uses it.
class VoiceRecordingStore {
public:
    virtual ~VoiceRecordingStore() = default;
    // Increases when the store is halted or wiped.
    virtual int epoch() const = 0;
    // Encrypts the plain file into the store under the id and records it
    // for upload; returns the plain size. Throws (invalidID for an id that
    // is not canonical, the file system's errors).
    virtual QCoro::Task<qint64> store(QString file, QString id, platform::SecretBytes dataKey) = 0;
    virtual QCoro::Task<void> removeLocal(QString id) = 0;
};

// The store of the attachment coordinator.
std::unique_ptr<VoiceRecordingStore> coordinatorRecordingStore(AttachmentCoordinator &coordinator);

namespace detail {
// Each interface the controller speaks has its own phase type; these give
// each one its own phase() so the controller implements all three.
class RecorderFeatureFace : public VoiceRecorderFeature {
public:
    VoiceRecorderFeature::Phase phase() const final { return VoiceRecorderFeature::Phase(int(currentPhase())); }
    virtual VoiceRecorderPhase currentPhase() const = 0;
};
class EditorRecorderFace : public EditorVoiceRecorder {
public:
    EditorVoiceRecorder::Phase phase() const final { return EditorVoiceRecorder::Phase(int(phaseForEditor())); }
    virtual VoiceRecorderPhase phaseForEditor() const = 0;
};
class NoteRecorderFace : public NoteRecorder {
public:
    NoteRecorder::Phase phase() const final { return NoteRecorder::Phase(int(phaseForSheet())); }
    virtual VoiceRecorderPhase phaseForSheet() const = 0;
};
} // namespace detail

class VoiceRecorderController final : public QObject,
                                      public detail::RecorderFeatureFace,
                                      public detail::EditorRecorderFace,
                                      public detail::NoteRecorderFace {
    Q_OBJECT

public:
    static constexpr double kLimitSeconds = 7200;

    struct Hooks {
        std::function<Vault *()> currentVault;
        // The store, made on first use; none when the build has none.
        std::function<VoiceRecordingStore *()> store;
        std::function<QDateTime()> now;
        std::function<QTimeZone()> timeZone;
    };

    VoiceRecorderController(
        std::unique_ptr<VoiceRecordingEngine> engine, VoiceTempFiles files, Hooks hooks, QObject *parent = nullptr);
    ~VoiceRecorderController() override;

    // Set by the owner.
    std::function<void()> onWillRecord;
    std::function<void(QString)> onNotice;
    std::function<void(Vault *)> onSaved;

    VoiceRecordingEngine &engine() { return *engine_; }
    const VoiceTempFiles &files() const { return files_; }
    VoiceRecorderPhase currentPhase() const override { return phase_; }
    const std::optional<QString> &deniedOwner() const { return deniedOwner_; }
    void setDeniedOwner(const std::optional<QString> &owner);

    bool isBusy(const QString &owner) const override;
    QCoro::Task<void> start(QString owner, VoiceDestination destination, std::function<void()> onSaved);
    void stopAndSave(VoiceStopReason reason) override;
    bool finish(const QString &owner) override;
    void cancel() override;
    void resetState() override;
    void engineStopped(VoiceEngineStop reason);

    // VoiceRecorderFeature.
    void clearDeniedOwner() override { setDeniedOwner(std::nullopt); }
    void keepClosingVault(std::unique_ptr<Vault> vault) override;
    bool waitUntilSaved(int timeoutMs) override;

    // EditorVoiceRecorder and NoteRecorder.
    void start(const QString &owner, const QString &noteID) override;
    void start(const QString &owner, NoteRecorder::Destination destination, std::function<void()> saved) override;
    void watch(QObject *context, std::function<void()> onChange) override;
    QWidget *makeRecordingBar(bool compact, QWidget *parent) override;
    void attachPermissionAlert(QWidget *host, const QString &owner) override;

Q_SIGNALS:
    void phaseChanged();
    void ownerChanged();
    void deniedOwnerChanged();
    void saveEnded();

private:
    friend struct VoiceTestAccess;

    // The path of the memory file of the running recording or save.
    std::optional<QString> recordingFile() const;

    struct Session {
        // Held until the save has read it, then wiped; `file` is its path.
        std::shared_ptr<platform::MemoryFile> memory;
        QString file;
        QDateTime startedAt;
        VoiceDestination destination;
        std::function<void()> onSaved;
    };
    struct SaveJob {
        Session session;
        QPointer<Vault> vault;
        QString noteID;
        qint64 durationMs = 0;
        VoiceStopReason reason = VoiceStopReason::userStopped;
        bool createdNote = false;
        int epoch = 0;
        quint64 serial = 0;
    };

    VoiceRecorderPhase phaseForEditor() const override { return phase_; }
    VoiceRecorderPhase phaseForSheet() const override { return phase_; }
    void setPhase(VoiceRecorderPhase phase);
    void setOwner(const std::optional<QString> &owner);
    void beginRecording();
    void notice(const QString &text);
    // Ends a stop or a save that failed early: file wiped, idle, notice.
    void dropRecording(std::shared_ptr<platform::MemoryFile> file, const QString &text);
    QCoro::Task<void> save(SaveJob job);
    void finishSave(const SaveJob &job, const std::optional<QString> &attachmentID, bool succeeded);
    void releaseKeptVault(const Vault *vault);

    std::unique_ptr<VoiceRecordingEngine> engine_;
    VoiceTempFiles files_;
    Hooks hooks_;
    VoiceRecorderPhase phase_ = VoiceRecorderPhase::idle;
    std::optional<QString> owner_;
    std::optional<QString> deniedOwner_;
    std::optional<Session> session_;
    std::optional<QUuid> attempt_;
    QPointer<Vault> attemptVault_;
    bool discardEmptyWhenDone_ = false;
    // The running save; cleared when it ends.
    std::optional<quint64> saving_;
    quint64 saveSerial_ = 0;
    std::shared_ptr<platform::MemoryFile> savingFile_;
    std::unique_ptr<Vault> keptVault_;
    QFuture<std::optional<double>> probe_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Registered with the application model: the device's microphone, the
// model's voice folder and attachment store.
FeatureFactories::Factory<VoiceRecorderFeature> voiceRecorderFactory();

} // namespace pellum
