#pragma once

#include <QString>
#include <Qt>

class QWidget;

namespace pellum {

// The window flags of every sheet: a dialog with a title bar and a close
// button, without minimise and maximise.
inline constexpr Qt::WindowFlags kSheetWindowFlags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
    | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;

// Makes `sheet` the one kind of sheet this application has: a window-modal
// child of its parent's window with the flags above, titled `title`, and
// centred on that window each time it is shown. Called from a sheet's constructor, after
// its parent is set.
void makeSheet(QWidget *sheet, const QString &title);

// Moves the top-level `window` so that it is centred on the window of
// `over`, kept inside the available area of that window's screen.
void centreOnWindow(QWidget *window, const QWidget *over);

} // namespace pellum
