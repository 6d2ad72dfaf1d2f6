// The note editor's tag field: adding a tag, removing one, and closing the
// field when the focus leaves it.

#include "notes/NoteEditorController.h"

#include "notes/NoteTagEntry.h"

namespace pellum {

// ---- Tags -------------------------------------------------------------------------

void NoteEditorController::startAddingTag()
{
    tagEntry_.setOpen(true);
    setFocus(Field::tag);
}

void NoteEditorController::commitTag()
{
    if (auto tags = tagEntry_.added(tags_))
        setTags(*tags);
    tagEntry_.close();
}

void NoteEditorController::removeTag(const QString &tag)
{
    setTags(NoteTagEntry::removed(tags_, tag));
}

void NoteEditorController::tagFocusChanged(std::optional<Field> focus)
{
    if (focus != Field::tag && tagEntry_.isOpen())
        commitTag();
}

} // namespace pellum
