#pragma once

// Turns one voice recording of a note into a new text note: the recording
// is decrypted in memory and transcribed on the device, the transcript is
// shown and goes to the AI tidy-up only after the user's consent, and the
// proposed title and text, as the user edits them, become a new note in
// the source note's notebook. Lives on the GUI thread. Every run carries a
// generation: reset and begin raise it, and whatever an older run brings
// back changes nothing.

#include "ai/VoiceNoteDraft.h"
#include "app/model/EditorFeatures.h"
#include "app/model/ModelFeatures.h"
#include "vault/AttachmentMeta.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace pellum {

class AICancellation;
class AIPolish;
class AttachmentManager;
class Vault;
class VoiceTranscriber;
struct VoiceTranscript;
enum class VoiceLanguage;

// What the conversion shows now; equal values notify nobody.
struct VoiceConvertStage {
    enum class Kind {
        idle, // nothing under way, no sheet
        preparing, // languages and speech permission
        chooseLanguage, // `languages` offered
        permissionDenied,
        transcribing, // `progress` from 0 to 1
        consent, // `text` is the transcript, `mayBeIncomplete` its warning
        sending, // the AI tidy-up runs
        preview, // `draft` editable; `text` is why the last save was refused
        requestFailed, // `text` is the tidy-up's failure
        message, // `text` ends the conversion
    };
    Kind kind = Kind::idle;
    std::vector<VoiceLanguage> languages;
    double progress = 0;
    QString text;
    bool mayBeIncomplete = false;
    std::optional<VoiceNoteDraft> draft;

    static VoiceConvertStage of(Kind kind) { return { kind, {}, 0, {}, false, {} }; }
    static VoiceConvertStage chooseLanguage(std::vector<VoiceLanguage> list)
    {
        return { Kind::chooseLanguage, std::move(list), 0, {}, false, {} };
    }
    static VoiceConvertStage transcribing(double progress)
    {
        return { Kind::transcribing, {}, progress, {}, false, {} };
    }
    static VoiceConvertStage consent(QString transcript, bool mayBeIncomplete)
    {
        return { Kind::consent, {}, 0, std::move(transcript), mayBeIncomplete, {} };
    }
    static VoiceConvertStage preview(VoiceNoteDraft draft, QString problem = {})
    {
        return { Kind::preview, {}, 0, std::move(problem), false, std::move(draft) };
    }
    static VoiceConvertStage requestFailed(QString text)
    {
        return { Kind::requestFailed, {}, 0, std::move(text), false, {} };
    }
    static VoiceConvertStage message(QString text) { return { Kind::message, {}, 0, std::move(text), false, {} }; }

    friend bool operator==(const VoiceConvertStage &, const VoiceConvertStage &) = default;
};

class VoiceConvertController final : public QObject, public ResettableJobFeature, public EditorVoiceConversion {
    Q_OBJECT

public:
    // The plain bytes of the recording; throws AttachmentException,
    // VoiceConvertError or CancellationError.
    using LoadAudio = std::function<QCoro::Task<QByteArray>(AttachmentMeta)>;

    // The longest transcript that is sent, in UTF-16 units.
    static constexpr qsizetype kTranscriptLimit = 40'000;
    // The largest recording that is converted: 150 MiB.
    static constexpr qint64 kLargestRecording = 157'286'400;

    VoiceConvertController(AIPolish *polish, std::shared_ptr<VoiceTranscriber> transcriber,
        std::function<Vault *()> currentVault, LoadAudio loadAudio, QObject *parent = nullptr);
    ~VoiceConvertController() override;

    const VoiceConvertStage &stage() const { return stage_; }
    // Also the sheet's retry, which goes back to the consent screen.
    void setStage(VoiceConvertStage stage);
    std::optional<QString> sourceNoteID() const override { return sourceNoteID_; }
    // The accepted transcript, kept until the conversion ends, and the
    // language it was transcribed in.
    std::optional<VoiceTranscript> transcript() const;
    std::optional<VoiceLanguage> transcriptLanguage() const;
    AIPolish *polish() const;
    // An AI key is stored and a vault is open.
    bool canConvert() const;

    // True while a recording is prepared, made or saved: no conversion
    // starts then.
    void setRecorderBusy(std::function<bool()> busy) { recorderBusy_ = std::move(busy); }

    // Starts a conversion of the note's recording; ignored unless idle, with
    // the recorder not busy, a key, an open vault, the note there and not in
    // the trash, and an audio attachment.
    void begin(const QString &noteID, const AttachmentMeta &meta);
    // Only for a language that is offered.
    void choose(VoiceLanguage language);
    // The user's consent: the transcript goes to the AI tidy-up.
    void send();
    // The new note's id; none when nothing was made (the stage says why).
    std::optional<QString> saveAsNewNote(const QString &title, const QString &text);
    void reset() override;
    bool isShowing(const QString &noteID) const;

    // Shows the conversion's sheet over the host while the host's note is
    // the one converted; onSaved runs after each new note.
    void attachSheet(QWidget *host, const QString &noteID, std::function<void()> onSaved) override;

Q_SIGNALS:
    void stageChanged();
    void sourceNoteIDChanged();

private:
    struct Transcript {
        QString text;
        bool mayBeIncomplete = false;
        VoiceLanguage language {};
    };

    Vault *vault() const;
    void setSourceNoteID(std::optional<QString> id);
    void startTranscription(VoiceLanguage language);
    void acceptTranscript(const QString &text, bool mayBeIncomplete, VoiceLanguage language);
    void showFailure(const std::exception_ptr &failure);
    // The source note is gone: the conversion ends with its notice, the
    // sheet stays up for it.
    // Raises the generation, stops the transcription and the request and
    // forgets the transcript and the recording.
    void dropRunningWork();
    void endWithSourceGone();
    // After every wait: the controller, the run and the vault are still
    // there; a closed vault resets.
    static bool resumed(const QPointer<VoiceConvertController> &self, int generation);

    QCoro::Task<void> runPreparation(int generation);
    QCoro::Task<void> runTranscription(
        int generation, VoiceLanguage language, AttachmentMeta meta, std::shared_ptr<std::atomic<bool>> stop);
    QCoro::Task<void> runTidyUp(int generation, QString transcript, std::shared_ptr<AICancellation> cancel);

    QPointer<AIPolish> polish_;
    std::shared_ptr<VoiceTranscriber> transcriber_;
    std::function<Vault *()> currentVault_;
    LoadAudio loadAudio_;
    std::function<bool()> recorderBusy_;
    VoiceConvertStage stage_;
    std::optional<QString> sourceNoteID_;
    std::optional<AttachmentMeta> meta_;
    std::optional<Transcript> transcript_;
    int generation_ = 0;
    std::shared_ptr<std::atomic<bool>> stop_;
    std::shared_ptr<AICancellation> cancel_;
};

// The decrypted bytes of a voice attachment for the conversion: refuses
// more than 150 MiB (VoiceConvertError tooLong), fetches the stored file
// when missing, decrypts it on the manager's worker with the open vault's
// key and, when the stored copy does not open, downloads it once more and
// tries again. A copy that still does not open is AttachmentException
// (tampered); without an open vault, (locked).
QCoro::Task<QByteArray> loadVoiceAttachment(
    AttachmentMeta meta, AttachmentManager &manager, std::function<Vault *()> currentVault);

// A transcriber for a build without speech recognition: no language is
// supported, so every conversion ends with "Konuşmayı metne çevirme bu
// cihazda yok.".
std::shared_ptr<VoiceTranscriber> unavailableVoiceTranscriber();

// Registered with the application model: the application's AI polish, the
// transcriber the function makes (unavailable when it makes none), the open
// vault and the attachment coordinator's store.
FeatureFactories::Factory<ResettableJobFeature> voiceConvertFactory(
    std::function<std::shared_ptr<VoiceTranscriber>()> makeTranscriber);

} // namespace pellum
