// The note editor's header commands (polish, sharing, the sticky note, the
// pin, export, the trash), its counts and dates, and the text area's and
// the toolbar's actions.

#include "notes/NoteEditorController.h"

#include "app/model/StickerRegistry.h"
#include "app/model/UIState.h"
#include "markdown/NoteText.h"
#include "notes/AttachmentKinds.h"
#include "vault/DateTexts.h"
#include "vault/NotebookNames.h"
#include "vault/Vault.h"

namespace pellum {

// ---- Header commands -----------------------------------------------------------

void NoteEditorController::requestPolish()
{
    // The delayed save is cancelled because this command saves at once.
    saves_.cancel();
    if (hasChanges())
        saveNow();
    const auto note = storedNote();
    // A matching stored body proves the text reached the vault. If the save was refused, the
    // stored body still differs from the editor's text and no request is made.
    if (note && note->payload.body == text_) {
        // The stored payload goes along with the text so that applyPolish can later tell whether
        // the note changed while the sheet was open.
        setPolishRequest(PolishRequest { QUuid::createUuid(), text_, note->payload });
        return;
    }
    toast(kNotSavedToast);
}

void NoteEditorController::applyPolish(const QString &corrected, const PolishRequest &request)
{
    setPolishRequest(std::nullopt);
    const auto note = storedNote();
    // Both sides must be as they were at the request: the text in the editor and the stored
    // content. A new tag or title in the vault rejects the correction too, even when the body is
    // the same.
    const bool fits = note && !note->deleted && text_ == request.body && sameContent(note->payload, request.stored);
    if (!fits) {
        toast(kPolishRejectedToast);
        return;
    }
    // Going through the setter makes the correction an ordinary edit, with its undo step and
    // delayed save.
    setText(corrected);
}

void NoteEditorController::shareWithPerson()
{
    saves_.cancel();
    if (hasChanges())
        saveNow();
    // Asked again after the save: changes that remain mean it did not succeed, and the share sheet
    // must not open on a note that lacks them.
    if (hasChanges()) {
        toast(kNotSavedToast);
        return;
    }
    setShareTarget(ShareTarget::create(noteID_));
}

void NoteEditorController::sendAsText()
{
    setShareWarning(true);
}

void NoteEditorController::pinToDesktop()
{
    // The limit holds back only new sticky notes. A note already in the registry passes even when
    // the registry is full, so its window can still be brought forward.
    if (env_.stickers && !env_.stickers->contains(noteID_) && env_.stickers->size() >= StickerRegistry::kLimit) {
        toast(kStickerLimitToast);
        return;
    }
    if (env_.openSticker)
        env_.openSticker(noteID_);
}

void NoteEditorController::togglePin()
{
    setPinned(!pinned_);
}

void NoteEditorController::toggleFocusMode()
{
    if (env_.ui)
        env_.ui->setFocusMode(!env_.ui->focusMode());
}

void NoteEditorController::exportNote()
{
    saves_.cancel();
    if (hasChanges())
        saveNow();
    // The request names the note only by its id, hence the save before it.
    setExportRequest(ExportRequest::note(noteID_));
}

void NoteEditorController::restoreFromTrash()
{
    if (!vault_)
        return;
    try {
        vault_->setDeleted(noteID_, false);
    } catch (const std::exception &) {
        // The notice stays: the note is still in the trash.
    }
}

void NoteEditorController::askToTrash()
{
    setConfirmDelete(true);
}

void NoteEditorController::moveToTrash()
{
    // Edits are written before the trash flag is set, so the note goes to the trash with its
    // latest text and no delayed save is left waiting.
    saves_.cancel();
    if (hasChanges())
        saveNow();
    if (vault_) {
        try {
            vault_->setDeleted(noteID_, true);
        } catch (const std::exception &) {
            // Nothing to tell: the note simply stays where it was.
        }
    }
    // The selection is cleared only while it still points at this note; another selected note
    // stays.
    if (env_.ui && env_.ui->selectedNoteID() == noteID_)
        env_.ui->setSelectedNoteID(std::nullopt);
}

QStringList NoteEditorController::notebookChoices() const
{
    QStringList names = vault_ ? UIState::notebooks(*vault_) : defaultNotebookNames();
    // The empty name goes in before the lookup below, so a note without a notebook finds its entry
    // and gets no second one. A notebook missing from the list is put first.
    names.append(QString());
    if (!names.contains(notebook_))
        names.prepend(notebook_);
    return names;
}

qint64 NoteEditorController::titleAndBodyWords() const
{
    return bodyCounts_.wordsWithTitle(title_);
}

qint64 NoteEditorController::titleAndBodyCharacters() const
{
    return bodyCounts_.charactersWithTitle(title_);
}

QString NoteEditorController::countsText() const
{
    return QString::number(titleAndBodyWords()) + QStringLiteral(" kelime · ")
        + turkishLocale().toString(titleAndBodyCharacters()) + QStringLiteral(" karakter");
}

qint64 NoteEditorController::readingMinutes(qint64 words)
{
    // Whole minutes, rounded down but never below 1: 0 and 399 words give 1, 400 give 2, 650 give
    // 3.
    return words < 200 ? 1 : words / 200;
}

QString NoteEditorController::readingTimeText() const
{
    const auto note = storedNote();
    if (!note)
        return {};
    // The date is the stored note's, while the minutes come from the editor's body counts, without
    // the title.
    return fullDateText(note->payload.modifiedAt) + QStringLiteral(" · ")
        + QString::number(readingMinutes(bodyCounts_.words())) + QStringLiteral(" dk okuma");
}

QString NoteEditorController::shareText() const
{
    if (title_.isEmpty())
        return text_;
    return QStringLiteral("# ") + title_ + QStringLiteral("\n\n") + text_;
}

void NoteEditorController::shareDone(const std::optional<QString> &shareID)
{
    // Without a share id the selection and scope stay as they are.
    if (!shareID || !env_.ui)
        return;
    env_.ui->setSelectedNoteID(std::nullopt);
    env_.ui->setScope(NoteScope::shared());
    env_.ui->setSelectedShareID(shareID);
}

// ---- Text area and toolbar ---------------------------------------------------------

void NoteEditorController::insertSnippet(FormatSnippet snippet)
{
    if (bodyTooLong_)
        return;
    setEditing(true);
    // A line snippet must start its own line: after "abc" a break is added first, after "abc\n" or
    // in an empty body none is. Other snippets follow the last character directly.
    const bool needsBreak = !text_.isEmpty() && !text_.endsWith(QLatin1Char('\n'));
    QString body = text_;
    if (isLineSnippet(snippet) && needsBreak)
        body += QLatin1Char('\n');
    body += snippetText(snippet);
    setText(body);
    setFocus(Field::body);
}

void NoteEditorController::doneEditing()
{
    // Committed before the check for changes, so that a tag still being typed is part of this
    // save.
    commitTag();
    setEditing(false);
    setFocus(std::nullopt);
    saves_.cancel();
    if (hasChanges())
        saveNow();
}

void NoteEditorController::requestImage(ImageSourceRequest request)
{
    setImageRequest(request);
}

void NoteEditorController::titleSubmitted()
{
    if (bodyTooLong_)
        return;
    setEditing(true);
    setFocus(Field::body);
}

void NoteEditorController::beginEditing()
{
    if (isTrashed() || bodyTooLong_)
        return;
    setEditing(true);
    setFocus(Field::body);
}

void NoteEditorController::toggleTask(qint64 line)
{
    if (isTrashed() || bodyTooLong_)
        return;
    setText(toggleTaskLine(text_, line));
}

void NoteEditorController::openImage(const AttachmentMeta &meta)
{
    setFocus(std::nullopt);
    if (env_.features.imageViewer)
        env_.features.imageViewer->open(noteID_, meta);
}

void NoteEditorController::startRecording()
{
    if (env_.features.recorder)
        env_.features.recorder->start(noteID_, noteID_);
}

bool NoteEditorController::canRecord() const
{
    return env_.features.recorder && env_.features.recorder->phase() == EditorVoiceRecorder::Phase::idle;
}

bool NoteEditorController::isRecording() const
{
    // While the recorder works for another note, this is false and canRecord is false as well.
    return env_.features.recorder && env_.features.recorder->isBusy(noteID_);
}

std::vector<AttachmentMeta> NoteEditorController::voiceAttachments() const
{
    const auto note = storedNote();
    return note ? attachmentsOfKind(note->payload.attachments, AttachmentKind::voice) : std::vector<AttachmentMeta> {};
}

std::vector<AttachmentMeta> NoteEditorController::imageAttachments() const
{
    const auto note = storedNote();
    return note ? attachmentsOfKind(note->payload.attachments, AttachmentKind::image) : std::vector<AttachmentMeta> {};
}

std::vector<AttachmentMeta> NoteEditorController::fileAttachments() const
{
    const auto note = storedNote();
    return note ? attachmentsOfKind(note->payload.attachments, AttachmentKind::file) : std::vector<AttachmentMeta> {};
}

void NoteEditorController::voiceAttachmentsChanged(const QStringList &ids)
{
    EditorVoicePlayer *player = env_.features.player;
    if (!player || player->currentNoteID() != noteID_)
        return;
    const auto current = player->currentID();
    // The ids are the attachments that remain. Playback stops only when the current one is gone
    // from them, so removing another recording does not interrupt it.
    if (current && !ids.contains(*current))
        player->stop();
}

void NoteEditorController::imageAttachmentsChanged(const QStringList &ids)
{
    EditorImageViewer *viewer = env_.features.imageViewer;
    if (!viewer)
        return;
    const auto item = viewer->item();
    // An image of another note stays open, since these ids say nothing about it.
    if (item && item->noteID == noteID_ && !ids.contains(item->attachmentID))
        viewer->close();
}

} // namespace pellum
