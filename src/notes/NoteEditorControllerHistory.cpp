// The note editor's undo and redo, and the menu commands that run them.

#include "notes/NoteEditorController.h"

#include "notes/NoteHistory.h"

namespace pellum {

// ---- Undo and redo --------------------------------------------------------------

void NoteEditorController::undo()
{
    auto state = history_.undo();
    if (!state)
        return;
    Q_EMIT historyChanged();
    applyHistoryState(state->title, state->body);
}

void NoteEditorController::redo()
{
    auto state = history_.redo();
    if (!state)
        return;
    Q_EMIT historyChanged();
    applyHistoryState(state->title, state->body);
}

void NoteEditorController::applyHistoryState(const QString &title, const QString &body)
{
    // Both fields take their values before anything reacts, so the history
    // never sees half a state (which would empty its redo list).
    const bool titleDiffers = title != title_;
    const bool textDiffers = body != text_;
    const qsizetype caret = textDiffers ? NoteHistory::caretOffset(text_, body) : 0;
    title_ = title;
    text_ = body;
    if (textDiffers)
        updateCounts();
    if (titleDiffers)
        Q_EMIT titleChanged();
    if (textDiffers)
        Q_EMIT textChanged();
    // The caret goes into the restored text: placed before the body view
    // took that text, the replacement would push it along.
    if (textDiffers)
        setCaretRequest(CaretRequest { QUuid::createUuid(), caret });
    reactToTitleOrText(titleDiffers, textDiffers);
}

std::optional<NoteEditActions> NoteEditorController::editActions(bool sheetIsKey) const
{
    if (sheetIsKey || !(focus_ == Field::title || focus_ == Field::body))
        return std::nullopt;
    QPointer<NoteEditorController> self(const_cast<NoteEditorController *>(this));
    return NoteEditActions { canUndo(), canRedo(),
        [self] {
            if (self)
                self->undo();
        },
        [self] {
            if (self)
                self->redo();
        } };
}

} // namespace pellum
