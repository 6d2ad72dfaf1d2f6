/*
 * Keeps one slot of undo and redo actions together with its publisher, and signals when the slot
 * changes or empties.
 */
#include "notes/FocusedNoteEditActions.h"

namespace pellum {

FocusedNoteEditActions &FocusedNoteEditActions::instance()
{
    static FocusedNoteEditActions shared;
    return shared;
}

void FocusedNoteEditActions::publish(const QObject *owner, NoteEditActions actions)
{
    // Equal owner and flags suppress the signal, though the actions are still replaced.
    const bool same = owner_ == owner && current_ && current_->canUndo == actions.canUndo
        && current_->canRedo == actions.canRedo;
    owner_ = owner;
    current_ = std::move(actions);
    if (!same)
        Q_EMIT changed();
}

void FocusedNoteEditActions::withdraw(const QObject *owner)
{
    if (owner_ != owner || !current_)
        return;
    owner_ = nullptr;
    current_.reset();
    Q_EMIT changed();
}

} // namespace pellum
