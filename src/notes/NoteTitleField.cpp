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
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (isUndoKey(key) || isRedoKey(key)) {
            event->ignore();
            return true;
        }
    }
    return QLineEdit::event(event);
}

void NoteTitleField::keyPressEvent(QKeyEvent *event)
{
    if (isUndoKey(event) || isRedoKey(event)) {
        const auto &handler = isUndoKey(event) ? onUndo : onRedo;
        if (handler) {
            handler();
            event->accept();
        } else {
            event->ignore();
        }
        return;
    }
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
