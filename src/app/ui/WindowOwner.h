#pragma once

// The top-level widget a window belongs to, for the model's window probe
// (which knows windows, not widgets): a role property set on the widget
// counts as the window's.

class QObject;
class QWindow;

namespace pellum {

// None when the window is not a Qt Widgets window or there is no widget
// application.
const QObject *topLevelWidgetOf(const QWindow *window);

} // namespace pellum
