#include "passwords/SecretLineEdit.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>

namespace pellum {

SecretLineEdit::SecretLineEdit(std::function<void(const QString &)> copySecret, QWidget *parent)
    : QLineEdit(parent)
    , copySecret_(std::move(copySecret))
{
    connect(this, &QLineEdit::selectionChanged, this, &SecretLineEdit::releasePrimarySelection);
}

QString SecretLineEdit::copyableText() const
{
    // As QLineEdit: nothing of a hidden text leaves the field.
    if (echoMode() != QLineEdit::Normal)
        return QString();
    return selectedText();
}

void SecretLineEdit::copy()
{
    const QString text = copyableText();
    if (!text.isEmpty() && copySecret_)
        copySecret_(text);
}

void SecretLineEdit::cut()
{
    if (isReadOnly() || copyableText().isEmpty())
        return;
    copy();
    del();
}

bool SecretLineEdit::event(QEvent *event)
{
    const bool handled = QLineEdit::event(event);
    // A mouse release, a double click or a selecting key has made the
    // selection the primary one.
    releasePrimarySelection();
    return handled;
}

void SecretLineEdit::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        copy();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Cut)) {
        cut();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void SecretLineEdit::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createStandardContextMenu();
    if (!menu)
        return;
    // QLineEdit's own Cut and Copy would copy the text unmarked. They are
    // known by QLineEdit's own (translated) labels, before the shortcut.
    for (QAction *action : menu->actions()) {
        const QString label = action->text().section(QLatin1Char('\t'), 0, 0);
        void (SecretLineEdit::*own)() = nullptr;
        if (label == QLineEdit::tr("&Copy"))
            own = &SecretLineEdit::copy;
        else if (label == QLineEdit::tr("Cu&t"))
            own = &SecretLineEdit::cut;
        if (!own)
            continue;
        disconnect(action, &QAction::triggered, this, nullptr);
        connect(action, &QAction::triggered, this, own);
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void SecretLineEdit::releasePrimarySelection()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection() || !clipboard->ownsSelection())
        return;
    const QString selection = clipboard->text(QClipboard::Selection);
    if (!selection.isEmpty() && (selection == selectedText() || selection == text()))
        clipboard->clear(QClipboard::Selection);
}

} // namespace pellum
