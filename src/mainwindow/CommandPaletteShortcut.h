#pragma once

// The key that opens and closes the command palette (Ctrl+K) as an
// application-wide action: the menu item "Ara veya komut yaz" triggers
// togglePalette, which acts only while the vault is unlocked. Text fields
// bind Ctrl+K to "delete to the end of the line"; the guard keeps the key
// from them in every window and every phase, so it always reaches the
// action instead.

#include <QKeySequence>
#include <QObject>

class QCoreApplication;

namespace pellum {

class AppModel;
class UIState;

// Ctrl+K.
QKeySequence paletteKeySequence();

// Flips UIState::showPalette while unlocked; otherwise does nothing. True
// when it flipped.
bool togglePalette(bool unlocked, UIState &ui);
bool togglePalette(const AppModel &app, UIState &ui);

// An application event filter: Ctrl+K never counts as a key a focused
// widget overrides, and never arrives at a widget as a key press.
class PaletteShortcutGuard : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    // One guard per application, owned by it; installing twice keeps one.
    static PaletteShortcutGuard *install(QCoreApplication *application);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace pellum
