#pragma once

// The one table of the application's keyboard shortcuts. Commands name their
// key equivalents with the modifier glyphs ("⇧⌘N"); the table gives each its
// Linux binding: ⌘ is Ctrl, ⇧ Shift and ⌥ Alt. The desktops keep Super (Meta)
// and most Ctrl+Alt keys for themselves (GNOME and KDE lock the screen with
// Super+L and Ctrl+Alt+L), so "Kasayı kilitle" (⌃⌘L) is Ctrl+Shift+L, which
// reaches the window under both desktops' defaults. Every menu item, key
// chip and text that shows a shortcut takes it from here.

#include <QKeySequence>
#include <QString>
#include <QStringView>

namespace pellum {

// The binding of a key equivalent of the table; empty for any other text.
QKeySequence shortcutKeys(QStringView glyphs);

// The text shown for a key equivalent: the platform's text of its binding
// ("Ctrl+Shift+N"). A text that is not in the table is shown as it is.
QString shortcutText(QStringView glyphs);

} // namespace pellum
