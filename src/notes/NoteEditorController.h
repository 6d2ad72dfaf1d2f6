#pragma once

// The state of the note editor and everything that moves data between it
// and the vault, without widgets: loading the note, recording every edit for
// undo, the delayed save (0.5 s after the last change, at most 5 s after the
// first unsaved one), the immediate save with its conflict copy, the flush
// the application model asks for, leaving the note, the reaction to the
// stored note changing under it, undo and redo with their caret placement,
// the tag field, the header's commands and the toolbar's actions. The views
// of the editor bind to it; one controller edits one note for its whole
// life. Every write goes through the vault's operations.
//
// Setters that the views call (setTitle, setText, setTags, setNotebook,
// setPinned) run the change reactions after the value changed: title and
// text record an undo step, and all five schedule the delayed save. Change
// signals fire only when a value really changes. The reaction to the vault's
// change signal is queued: the vault announces inside its own save, and the
// editor must see that save's result, not its middle. Main thread only.
//
// The definitions stand by section: the state and its setters here in
// NoteEditorController.cpp, loading and saving in ...Saving.cpp, undo and
// redo in ...History.cpp, the tag field in ...Tags.cpp, the header's
// commands and the toolbar's actions in ...Commands.cpp. The tag field's
// state is a NoteTagEntry, the undo steps a NoteHistory and the save's
// timing a NoteSaveSchedule, each owned here.

#include "app/model/EditorFeatures.h"
#include "notes/FormatSnippet.h"
#include "notes/NoteCounts.h"
#include "notes/NoteHistory.h"
#include "notes/NoteSaveSchedule.h"
#include "notes/NoteTagEntry.h"
#include "vault/AttachmentMeta.h"
#include "vault/Note.h"
#include "vault/NotePayload.h"
#include "vault/SaveFailure.h"
#include "vault/Vault.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pellum {

class UIState;
struct StickerRegistry;

// Why the application model asks open editors to write what they hold (the
// model's own reasons, passed through by whoever registers the hook).
enum class EditorFlushReason { background, lock, terminate };

namespace platform {
class ContinuousClock;
} // namespace platform

// A request to place the caret in the body, in UTF-16 units; every request
// has a fresh id, so two at the same offset still differ.
struct CaretRequest {
    QUuid id = QUuid::createUuid();
    qsizetype offset = 0;
    bool operator==(const CaretRequest &) const = default;
};

// The editor's undo and redo, published to the menu commands while the title
// or the body has the focus and no sheet is the key window.
struct NoteEditActions {
    bool canUndo = false;
    bool canRedo = false;
    std::function<void()> undo;
    std::function<void()> redo;
};

class NoteEditorController : public QObject {
    Q_OBJECT

public:
    using SaveState = NoteSaveState;
    enum class Field { title, body, tag };
    using FlushReason = EditorFlushReason;

    // The AI-polish sheet's request: the text sent and the stored payload at
    // that moment.
    struct PolishRequest {
        QUuid id = QUuid::createUuid();
        QString body;
        NotePayload stored;
        bool operator==(const PolishRequest &) const = default;
    };

    // What the editor reaches outside itself. Empty fields: no toasts and no
    // selection (ui), the boot-time clock for the save's wait, the system's
    // wall clock, no flush hooks, no sticky notes, no features.
    struct Environment {
        UIState *ui = nullptr;
        platform::ContinuousClock *clock = nullptr;
        // Seconds since 1 January 2001 UTC.
        std::function<double()> wallClock;
        std::function<QUuid(std::function<void(FlushReason)>)> addFlushHook;
        std::function<void(const QUuid &)> removeFlushHook;
        const StickerRegistry *stickers = nullptr;
        // Opens (or brings forward) the note's sticky-note window.
        std::function<void(const QString &noteID)> openSticker;
        EditorFeatures features;
    };

    // Toast texts.
    static const QString kConflictToast; // "Not başka bir cihazda değişti. Yazdıkların çakışan kopya olarak kaydedildi."
    static const QString kNotSavedToast; // "Not kaydedilemedi."
    // After "Not kaydedilemedi: <reason>" when the vault holds the edits.
    static const QString kHeldEditText;
    static constexpr double kHeldToastSeconds = 6.0;
    static const QString kPolishRejectedToast; // "Not bu sırada değişti; düzeltme uygulanmadı."
    static const QString kStickerLimitToast; // "En çok 50 sticker."
    static const QString kNewNoteToast; // "Yeni not oluşturuldu."
    static constexpr double kToastSeconds = 1.8;

    // The longest title the title field edits, in UTF-16 units. A longer
    // one (written by another program, or by an older one) is shown cut and
    // is not edited here.
    static constexpr qsizetype kMaxEditedTitleLength = 4096;

    NoteEditorController(QString noteID, bool startEditing, Environment environment, QObject *parent = nullptr);
    ~NoteEditorController() override;

    // The open vault (none while locked). The editor observes its notes.
    void setVault(Vault *vault);
    Vault *vault() const { return vault_.data(); }

    // ---- State -------------------------------------------------------------

    const QString &noteID() const { return noteID_; }
    bool startEditing() const { return startEditing_; }
    const QString &title() const { return title_; }
    const QString &text() const { return text_; }
    const QStringList &tags() const { return tags_; }
    const QString &notebook() const { return notebook_; }
    bool pinned() const { return pinned_; }
    bool loaded() const { return loaded_; }
    bool editing() const { return editing_; }
    // The note as loaded holds a title (a body) longer than the editor
    // edits: that field is shown cut and refuses every change, and the whole
    // text stays as it is, for the save of the other fields, the export and
    // the copy.
    bool titleTooLong() const { return titleTooLong_; }
    bool bodyTooLong() const { return bodyTooLong_; }
    // What the editor says about such fields; empty when there are none.
    QString tooLongNotice() const;
    SaveState saveState() const { return saves_.state(); }
    // Why the save failed, while the state is failed: the disk's reason when
    // the vault holds edits its file lacks, else the vault's refusal.
    const std::optional<SaveFailure> &saveFailure() const { return saveFailure_; }
    bool hasPendingSave() const { return saves_.waiting(); }
    const std::optional<QUuid> &flushHook() const { return flushHook_; }
    const QString &newTag() const { return tagEntry_.text(); }
    bool addingTag() const { return tagEntry_.isOpen(); }
    bool confirmDelete() const { return confirmDelete_; }
    const std::optional<PolishRequest> &polishRequest() const { return polishRequest_; }
    const NoteHistory &history() const { return history_; }
    bool canUndo() const { return history_.canUndo(); }
    bool canRedo() const { return history_.canRedo(); }
    const std::optional<CaretRequest> &caretRequest() const { return caretRequest_; }
    const std::optional<ImageSourceRequest> &imageRequest() const { return imageRequest_; }
    const std::optional<ExportRequest> &exportRequest() const { return exportRequest_; }
    bool shareWarning() const { return shareWarning_; }
    const std::optional<ShareTarget> &shareTarget() const { return shareTarget_; }
    const std::optional<Field> &focus() const { return focus_; }
    bool compact() const { return false; }
    const Environment &environment() const { return env_; }

    // The stored note, none without a vault or such a note.
    std::optional<Note> storedNote() const;
    // The vault holds the note and it is in the trash.
    bool isTrashed() const;
    // The edited payload: base with the edited fields.
    NotePayload editedPayload() const;
    // Title, body, notebook, tags, pin flag and preserved keys equal.
    static bool sameContent(const NotePayload &a, const NotePayload &b);
    // The notebooks differ and everything else of the same-content test agrees.
    static bool isNotebookOnlyChange(const NotePayload &stored, const NotePayload &base);

    // ---- Edits from the views -------------------------------------------

    void setTitle(const QString &title);
    void setText(const QString &text);
    void setNotebook(const QString &notebook);
    void setPinned(bool pinned);
    void setNewTag(const QString &text);
    void setConfirmDelete(bool confirm);
    void setFocus(std::optional<Field> focus);
    void setImageRequest(std::optional<ImageSourceRequest> request);
    void setExportRequest(std::optional<ExportRequest> request);
    void setShareWarning(bool shown);
    void setShareTarget(std::optional<ShareTarget> target);
    void setPolishRequest(std::optional<PolishRequest> request);

    // ---- Loading, saving, leaving -----------------------------------------

    // The editor came on screen: loads the note and registers the flush hook.
    void appear();
    void loadNote();
    void reload(const NotePayload &payload);
    void recordEdit();
    void scheduleSave();
    // The editor goes away: saves what is unsaved and lets the features go.
    void leaveNote();
    void storedNoteChanged(const std::optional<NotePayload> &stored);
    void noteTrashed();
    // A sync run kept this device's version of a note as the copy and put
    // the other device's version in its place. For this editor's note the
    // user hears where their text went, and the toast opens the copy.
    void syncMadeConflictCopy(const QString &noteID, const QString &copyID);

    // ---- Undo and redo ------------------------------------------------------

    void undo();
    void redo();
    // Puts a history state into the fields: title and body first, then the
    // change reactions once.
    void applyHistoryState(const QString &title, const QString &body);
    // What the menu commands run, or none when not published.
    std::optional<NoteEditActions> editActions(bool sheetIsKey) const;

    // ---- Tags -----------------------------------------------------------

    void startAddingTag();
    void commitTag();
    void removeTag(const QString &tag);
    void tagFocusChanged(std::optional<Field> focus);

    // ---- Header commands ------------------------------------------------

    void requestPolish();
    void applyPolish(const QString &corrected, const PolishRequest &request);
    void shareWithPerson();
    void sendAsText();
    void pinToDesktop();
    void togglePin();
    void toggleFocusMode();
    void exportNote();
    void restoreFromTrash();
    void askToTrash();
    void moveToTrash();
    // The notebook picker's names: the vault's notebooks (else the four
    // built-in ones), then the empty name, the current notebook first when
    // the list lacks it.
    QStringList notebookChoices() const;
    // "12 kelime · 1.234 karakter"
    QString countsText() const;
    qint64 titleAndBodyWords() const;
    qint64 titleAndBodyCharacters() const;
    // "<date> · 3 dk okuma", empty without the stored note.
    QString readingTimeText() const;
    static qint64 readingMinutes(qint64 words);
    // "# title\n\nbody", or the body alone for an empty title.
    QString shareText() const;
    void shareDone(const std::optional<QString> &shareID);

    // ---- Text area and toolbar ------------------------------------------

    void insertSnippet(FormatSnippet snippet);
    void doneEditing();
    void requestImage(ImageSourceRequest request);
    void titleSubmitted();
    void beginEditing();
    void toggleTask(qint64 line);
    void openImage(const AttachmentMeta &meta);
    void startRecording();
    // The toolbar offers recording only while the recorder is idle.
    bool canRecord() const;
    // This note's recording runs or is saved: the recording bar replaces the toolbar.
    bool isRecording() const;
    std::vector<AttachmentMeta> voiceAttachments() const;
    std::vector<AttachmentMeta> imageAttachments() const;
    std::vector<AttachmentMeta> fileAttachments() const;
    void voiceAttachmentsChanged(const QStringList &ids);
    void imageAttachmentsChanged(const QStringList &ids);

Q_SIGNALS:
    void vaultChanged();
    void titleChanged();
    void textChanged();
    void tagsChanged();
    void notebookChanged();
    void pinnedChanged();
    void loadedChanged();
    void editingChanged();
    void saveStateChanged();
    void saveFailureChanged();
    void newTagChanged();
    void addingTagChanged();
    void confirmDeleteChanged();
    void polishRequestChanged();
    void historyChanged();
    void caretRequestChanged();
    void imageRequestChanged();
    void exportRequestChanged();
    void shareWarningChanged();
    void shareTargetChanged();
    void focusChanged();
    // The stored note (payload or trash flag) changed, or the vault did.
    void storedChanged();
    void tooLongChanged();

private:
    friend struct NotesTestAccess;

    // Loaded, with a base, and the edited payload differs from it, or the
    // vault holds edits that its file lacks.
    bool hasChanges() const;
    // Loaded, with a base, and the edited payload differs from it.
    bool hasEdits() const;
    void setTags(const QStringList &tags);
    void setEditing(bool editing);
    // The delayed save writes the vault file in the background and shows
    // "Kaydedildi" once it is on disk; every other save waits for it.
    void saveNow(bool inBackground = false);
    void backgroundWriteDone(quint64 ticket, bool ok);
    // Waits for a background write still running; false when it failed.
    void finishBackgroundWrite();
    void flush(FlushReason reason);

    double wallNow() const;
    platform::ContinuousClock &clock() const;
    void toast(const QString &text) const;
    // The conflict toast; a click on it opens the copy.
    void conflictToast(const QString &copyID) const;
    void setSaveState(SaveState state);
    std::optional<SaveFailure> currentSaveFailure() const;
    void updateSaveFailure();
    void storeWritesChanged();
    // "Not kaydedilemedi: <reason>", and that the edits are kept.
    void toastHeld(const SaveFailure &failure) const;
    void setLoaded(bool loaded);
    void setBase(std::optional<NotePayload> base);
    void setHistory(NoteHistory history);
    void setCaretRequest(std::optional<CaretRequest> request);
    // Title, body and the other fields written together; reactions after.
    void assignFields(const NotePayload &payload);
    void reactToTitleOrText(bool titleChanged, bool textChanged);
    void queueStoredCheck();
    void checkStored();
    void saveVanishedNote(const NotePayload &edited, std::function<void(bool)> written);
    void updateCounts();

    QString noteID_;
    bool startEditing_ = false;
    Environment env_;
    QPointer<Vault> vault_;
    QMetaObject::Connection vaultConnection_;
    QMetaObject::Connection writesConnection_;
    bool storedCheckQueued_ = false;
    std::optional<NotePayload> observedPayload_;
    bool observedDeleted_ = false;
    bool appeared_ = false;

    QString title_;
    QString text_;
    QStringList tags_;
    QString notebook_;
    bool pinned_ = false;
    std::optional<NotePayload> base_;
    bool loaded_ = false;
    bool editing_ = false;
    bool titleTooLong_ = false;
    bool bodyTooLong_ = false;
    // When the note saves, its save state and the file writes behind it.
    NoteSaveSchedule saves_;
    // What the vault said when it refused the last save.
    std::optional<SaveFailure> refusal_;
    std::optional<SaveFailure> saveFailure_;
    std::optional<QUuid> flushHook_;
    // The field where a new tag is typed.
    NoteTagEntry tagEntry_;
    bool confirmDelete_ = false;
    std::optional<PolishRequest> polishRequest_;
    NoteHistory history_;
    std::optional<CaretRequest> caretRequest_;
    std::optional<ImageSourceRequest> imageRequest_;
    std::optional<ExportRequest> exportRequest_;
    bool shareWarning_ = false;
    std::optional<ShareTarget> shareTarget_;
    std::optional<Field> focus_;
    NoteCounts bodyCounts_;
};

} // namespace pellum
