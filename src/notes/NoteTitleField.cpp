#include "notes/NoteTitleField.h"

#include "notes/NoteBodyEdit.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>

namespace pellum {

NoteTitleField::NoteTitleField(QWidget *parent)
    : QLineEdit(parent)
{
    setFrame(false);
    setPlaceholderText(QStringLiteral("Başlık"));
}

bool NoteTitleField::event(QEvent *event)
{
    return refuseUndoRedoOverride(event) || QLineEdit::event(event);
}

void NoteTitleField::keyPressEvent(QKeyEvent *event)
{
    if (!handleUndoRedoKey(event, onUndo, onRedo))
        QLineEdit::keyPressEvent(event);
}

void NoteTitleField::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createStandardContextMenu();
    removeUndoRedoActions(menu);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

} // namespace pellum
