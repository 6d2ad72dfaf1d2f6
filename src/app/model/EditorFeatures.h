#pragma once

// What the note editor needs of the features that are built elsewhere:
// voice recording, playback and conversion, image import and viewing, AI
// polish, export, sharing. Each is a small interface; a feature left out (as
// tests do) leaves its pointer empty and the editor skips its steps.

#include "vault/AttachmentMeta.h"

#include <QString>
#include <QtGlobal>

#include <functional>

#include <optional>

namespace QCoro {
template <typename T> class Task;
} // namespace QCoro

class QObject;
class QWidget;

namespace pellum {

class Vault;

// Where a picked image comes from.
enum class ImageSourceRequest { library, camera, cameraDenied, file };

// What the export sheet exports.
struct ExportRequest {
    enum class Kind { note, notebook };
    Kind kind = Kind::note;
    QString value; // the note id or the notebook name

    static ExportRequest note(QString id) { return { Kind::note, std::move(id) }; }
    static ExportRequest notebook(QString name) { return { Kind::notebook, std::move(name) }; }
    bool operator==(const ExportRequest &) const = default;
};

// Share this note with a person, or add a person to an existing share.
struct ShareTarget {
    enum class Kind { create, add };
    Kind kind = Kind::create;
    QString id; // the note id or the share id

    static ShareTarget create(QString noteID) { return { Kind::create, std::move(noteID) }; }
    static ShareTarget add(QString shareID) { return { Kind::add, std::move(shareID) }; }
    bool operator==(const ShareTarget &) const = default;
};

class EditorVoiceRecorder {
public:
    enum class Phase { idle, requestingPermission, recording, saving };
    virtual ~EditorVoiceRecorder() = default;
    virtual Phase phase() const = 0;
    // That owner's recording is running or being saved.
    virtual bool isBusy(const QString &owner) const = 0;
    // Starts a recording owned by `owner` that is attached to the note; the
    // recorder reports its own progress.
    virtual void start(const QString &owner, const QString &noteID) = 0;
    // Ends that owner's recording as the note closes; true when the recorder
    // will discard a blank note itself once the recording is saved.
    virtual bool finish(const QString &owner) = 0;
    // Runs `changed` (while the context lives) after every change of the
    // phase or the owner; nothing when the recorder cannot tell.
    virtual void watch(QObject *context, std::function<void()> changed)
    {
        Q_UNUSED(context);
        Q_UNUSED(changed);
    }
    // The bar of the running recording, shown in place of the format
    // toolbar; none when the recorder has no bar.
    virtual QWidget *makeRecordingBar(bool compact, QWidget *parent)
    {
        Q_UNUSED(compact);
        Q_UNUSED(parent);
        return nullptr;
    }
    // Shows the microphone alert over the host while that owner's start
    // was refused.
    virtual void attachPermissionAlert(QWidget *host, const QString &owner)
    {
        Q_UNUSED(host);
        Q_UNUSED(owner);
    }
};

class EditorVoicePlayer {
public:
    virtual ~EditorVoicePlayer() = default;
    virtual std::optional<QString> currentNoteID() const = 0;
    virtual std::optional<QString> currentID() const = 0;
    virtual void stop() = 0;
    // Empties the per-recording problem texts.
    virtual void clearProblems() = 0;
    // The card of one voice attachment; none when the player has no view.
    // `canDelete`: the note may be changed; `toast` shows a short message.
    virtual QWidget *makePlaybackBar(const QString &noteID, const AttachmentMeta &meta, bool canDelete, bool compact,
        std::function<void(const QString &)> toast, QWidget *parent)
    {
        Q_UNUSED(noteID);
        Q_UNUSED(meta);
        Q_UNUSED(canDelete);
        Q_UNUSED(compact);
        Q_UNUSED(toast);
        Q_UNUSED(parent);
        return nullptr;
    }
};

class EditorVoiceConversion {
public:
    virtual ~EditorVoiceConversion() = default;
    virtual std::optional<QString> sourceNoteID() const = 0;
    virtual void reset() = 0;
    // Shows the conversion's sheet over the host whenever the host's note
    // is the one converted; onSaved runs after each new note it made.
    virtual void attachSheet(QWidget *host, const QString &noteID, std::function<void()> onSaved)
    {
        Q_UNUSED(host);
        Q_UNUSED(noteID);
        Q_UNUSED(onSaved);
    }
};

class EditorImageImports {
public:
    virtual ~EditorImageImports() = default;
    // Images still being imported into the note.
    virtual int active(const QString &noteID) const = 0;
    // True when imports into the note still run; the importer then discards
    // the note if it is blank once they end.
    virtual bool discardWhenDone(const QString &noteID) = 0;
};

class EditorImageViewer {
public:
    struct Item {
        QString noteID;
        QString attachmentID;
    };
    virtual ~EditorImageViewer() = default;
    virtual std::optional<Item> item() const = 0;
    virtual void open(const QString &noteID, const AttachmentMeta &meta) = 0;
    virtual void close() = 0;
    virtual void closeIfShowing(const QString &noteID) = 0;
};

class EditorAIPolish {
public:
    virtual ~EditorAIPolish() = default;
    // Present exactly when an AI-service key is stored on this device.
    virtual std::optional<QString> keyHint() const = 0;
    // Runs `changed` on every change of keyHint while `context` lives.
    virtual void watchKeyHint(QObject *context, std::function<void()> changed) = 0;
    virtual Vault *currentVault() const = 0;
    // The corrected body; throws the service's errors.
    virtual QCoro::Task<QString> polish(QString noteID, QString body) = 0;
};

struct EditorFeatures {
    EditorVoiceRecorder *recorder = nullptr;
    EditorVoicePlayer *player = nullptr;
    EditorVoiceConversion *voiceConvert = nullptr;
    EditorImageImports *imageImports = nullptr;
    EditorImageViewer *imageViewer = nullptr;
    EditorAIPolish *aiPolish = nullptr;
};

} // namespace pellum
