// The note editor's loading, saving and leaving: the delayed and the
// immediate save, the conflict copy, the flush the application model asks
// for, and the reaction to the stored note changing under the editor.

#include "notes/NoteEditorController.h"

#include "attachments/NoteLimits.h"
#include "notes/NoteTextDiff.h"
#include "platform/AssignIfChanged.h"
#include "platform/NewUUID.h"
#include "vault/ConflictTitle.h"
#include "vault/TextCompare.h"
#include "vault/Vault.h"

namespace pellum {

// ---- Loading and saving ----------------------------------------------------------

void NoteEditorController::appear()
{
    loadNote();
    if (!flushHook_ && env_.addFlushHook) {
        QPointer<NoteEditorController> self(this);
        flushHook_ = env_.addFlushHook([self](FlushReason reason) {
            if (self)
                self->flush(reason);
        });
    }
    if (!appeared_) {
        appeared_ = true;
        const auto note = storedNote();
        observedPayload_ = note ? std::optional<NotePayload>(note->payload) : std::nullopt;
        observedDeleted_ = note && note->deleted;
    }
}

void NoteEditorController::loadNote()
{
    if (loaded_)
        return;
    const auto note = storedNote();
    if (!note)
        return;
    reload(note->payload);
    setLoaded(true);
    const NotePayload &p = note->payload;
    if (!bodyTooLong_ && (startEditing_ || (p.title.isEmpty() && p.body.isEmpty() && p.attachments.empty()))) {
        setEditing(true);
        setFocus(p.title.isEmpty() ? Field::title : Field::body);
    }
    setSaveState(SaveState::saved);
}

void NoteEditorController::reload(const NotePayload &payload)
{
    // Whether a field is edited here follows the note as the vault holds
    // it, never the typing: a field does not turn read-only under the keys.
    const bool titleTooLong = payload.title.size() > kMaxEditedTitleLength;
    const bool bodyTooLong = payload.body.size() > kMaxEditedBodyLength;
    const bool tooLongDiffers = titleTooLong != titleTooLong_ || bodyTooLong != bodyTooLong_;
    titleTooLong_ = titleTooLong;
    bodyTooLong_ = bodyTooLong;
    setBase(payload);
    assignFields(payload);
    setHistory(NoteHistory(NoteHistory::State { payload.title, payload.body }));
    if (bodyTooLong_)
        setEditing(false);
    if ((titleTooLong_ && focus_ == Field::title) || (bodyTooLong_ && focus_ == Field::body))
        setFocus(std::nullopt);
    if (tooLongDiffers)
        Q_EMIT tooLongChanged();
}

void NoteEditorController::recordEdit()
{
    if (!loaded_)
        return;
    const bool couldUndo = history_.canUndo();
    const bool couldRedo = history_.canRedo();
    history_.record(title_, text_, wallNow());
    if (couldUndo != history_.canUndo() || couldRedo != history_.canRedo())
        Q_EMIT historyChanged();
}

void NoteEditorController::scheduleSave()
{
    if (!loaded_ || isTrashed() || !base_)
        return;
    if (!hasChanges())
        return;
    saves_.schedule(wallNow(), clock(), [this] { saveNow(true); });
}

void NoteEditorController::finishBackgroundWrite()
{
    saves_.writes().finish(vault_.data());
}

void NoteEditorController::backgroundWriteDone(quint64 ticket, bool ok)
{
    saves_.writeAnswered(ticket, ok, [this] { return hasChanges(); });
}

void NoteEditorController::saveNow(bool inBackground)
{
    Vault *v = vault_.data();
    if (!v || !base_)
        return;
    const quint64 ticket = saves_.begin();
    if (!inBackground) {
        // What the vault file holds decides what this save reports.
        finishBackgroundWrite();
    }
    const NotePayload edited = editedPayload();
    QPointer<NoteEditorController> self(this);
    std::function<void(bool)> written = [self, ticket](bool ok) {
        if (self)
            self->backgroundWriteDone(ticket, ok);
    };
    // The vault holds the edits once it returns, and writes its file in the
    // background: a write that fails on the disk leaves them in its store,
    // which writes them again until they land, also after the editor is
    // gone. Only a refusal of the vault (sealing, no readable vault file)
    // throws, and then it holds nothing of them.
    std::optional<QString> copy;
    try {
        if (v->note(noteID_))
            copy = v->saveNoteEdit(noteID_, *base_, edited, std::move(written));
        else
            saveVanishedNote(edited, std::move(written));
    } catch (const std::exception &) {
        refusal_ = SaveFailure::of(std::current_exception());
        setSaveState(SaveState::failed);
        return;
    }
    refusal_.reset();
    saves_.writes().heldByVault();
    saves_.writes().startedInBackground(v->store().writes().asked());
    if (copy) {
        if (const auto note = v->note(noteID_))
            reload(note->payload);
        conflictToast(*copy);
    } else {
        setBase(edited);
    }
    // A background save stays "Kaydediliyor" until the file holds it; any
    // other save waits for the file.
    if (inBackground) {
        setSaveState(SaveState::pending);
        return;
    }
    finishBackgroundWrite();
    setSaveState(saves_.writes().unwritten() ? SaveState::failed : SaveState::saved);
}

// The note is gone from the vault (deleted for good on another device and
// pulled by sync, leaving a tombstone or nothing): the vault has nothing to
// save into, so the typed title or body goes into a conflict copy of its own. A change of only
// the pin, notebook or tags has nothing worth keeping without the note.
// Throws when the vault refuses the copy.
void NoteEditorController::saveVanishedNote(const NotePayload &edited, std::function<void(bool)> written)
{
    Vault *v = vault_.data();
    const bool textEdited
        = !canonicallyEqual(edited.title, base_->title) || !canonicallyEqual(edited.body, base_->body);
    if (!textEdited || !edited.hasText()) {
        v->changeInBackground([] { }, Vault::answeredOnGUIThread(std::move(written)));
        return;
    }
    NotePayload payload = edited;
    payload.title = conflictTitle(edited.title);
    payload.modifiedAt = v->now();
    Note copy { platform::newUUID(), std::move(payload), false };
    v->changeInBackground([&] { v->addRestored({ copy }, {}); }, Vault::answeredOnGUIThread(std::move(written)));
    conflictToast(copy.id);
}

void NoteEditorController::syncMadeConflictCopy(const QString &noteID, const QString &copyID)
{
    if (!appeared_ || noteID.compare(noteID_, Qt::CaseInsensitive) != 0)
        return;
    conflictToast(copyID);
}

void NoteEditorController::flush(FlushReason reason)
{
    if (reason == FlushReason::lock || reason == FlushReason::terminate)
        commitTag();
    saves_.cancel();
    finishBackgroundWrite();
    if (hasChanges())
        saveNow();
}

void NoteEditorController::leaveNote()
{
    if (flushHook_) {
        if (env_.removeFlushHook)
            env_.removeFlushHook(*flushHook_);
        flushHook_.reset();
    }
    saves_.cancel();
    finishBackgroundWrite();
    if (hasChanges())
        saveNow();
    // Edits the vault refused go with the editor. Edits it holds stay there
    // when the disk refused them: the store writes them once it can.
    const bool unsaved = hasEdits();
    if (unsaved)
        toast(kNotSavedToast);
    else if (std::optional<SaveFailure> failure = saves_.writes().unwritten() ? currentSaveFailure() : std::nullopt)
        toastHeld(*failure);
    appeared_ = false;
    if (imageRequest_ == ImageSourceRequest::camera)
        return;
    const EditorFeatures &s = env_.features;
    if (s.player) {
        if (s.player->currentNoteID() == noteID_)
            s.player->stop();
        s.player->clearProblems();
    }
    if (s.voiceConvert && s.voiceConvert->sourceNoteID() == noteID_)
        s.voiceConvert->reset();
    if (s.imageViewer)
        s.imageViewer->closeIfShowing(noteID_);
    const bool recorderDiscards = s.recorder && s.recorder->finish(noteID_);
    const bool importerDiscards = s.imageImports && s.imageImports->discardWhenDone(noteID_);
    if (!unsaved && !recorderDiscards && !importerDiscards && vault_)
        vault_->discardIfBlank(noteID_);
}

void NoteEditorController::storedNoteChanged(const std::optional<NotePayload> &stored)
{
    if (!loaded_ || !base_)
        return;
    if (stored && sameContent(*stored, *base_)) {
        setBase(*stored);
        return;
    }
    if (stored && isNotebookOnlyChange(*stored, *base_)) {
        setBase(*stored);
        assignIfChanged(notebook_, stored->notebook, this, &NoteEditorController::notebookChanged);
        return;
    }
    if (sameContent(editedPayload(), *base_)) {
        if (stored) {
            reload(*stored);
            setSaveState(SaveState::saved);
        }
        return;
    }
    saves_.cancel();
    saveNow();
}

void NoteEditorController::noteTrashed()
{
    saves_.cancel();
    if (hasChanges())
        saveNow();
    setEditing(false);
    setFocus(std::nullopt);
}

} // namespace pellum
