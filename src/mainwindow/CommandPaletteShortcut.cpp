/*
 * Supplies the palette's key and its toggle, and filters application events so that an exact
 * Ctrl+K goes on as a shortcut instead of as widget input. Other events get the default handling.
 */
#include "mainwindow/CommandPaletteShortcut.h"

#include "app/model/UIState.h"
#include "app/ui/Shortcuts.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace pellum {

QKeySequence paletteKeySequence()
{
    return shortcutKeys(u"⌘K");
}

bool togglePalette(bool unlocked, UIState &ui)
{
    if (!unlocked)
        return false;
    ui.setShowPalette(!ui.showPalette());
    return true;
}

PaletteShortcutGuard *PaletteShortcutGuard::install(QCoreApplication *application)
{
    if (!application)
        return nullptr;
    if (auto *existing = application->findChild<PaletteShortcutGuard *>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    // Parenting the guard to the application ties its lifetime to it, and is what lets the
    // direct-child lookup above find it on a second call.
    auto *guard = new PaletteShortcutGuard(application);
    application->installEventFilter(guard);
    return guard;
}

bool PaletteShortcutGuard::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    // The keypad flag is masked out before the exact comparison, so Ctrl+Shift+K or Ctrl+Alt+K
    // still passes through to the widgets.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    if (key->key() != Qt::Key_K || mods != Qt::ControlModifier)
        return QObject::eventFilter(watched, event);
    // Left unaccepted, the override lets the shortcut run; a key press that
    // still arrives (no action bound in this window) is dropped.
    event->ignore();
    return true;
}

} // namespace pellum
