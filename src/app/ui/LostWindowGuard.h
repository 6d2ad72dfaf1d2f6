#pragma once

// A window whose native window another program destroyed (a window manager
// or a tool that destroys instead of asking to close) still counts as shown
// for Qt: a window-modal sheet left like that keeps its parent blocked for
// good, with nothing on screen to close. The guard treats such a loss as
// the window's close button: the window gets its close event (a sheet
// closes as with "Vazgeç", or stays when it refuses), and a window that is
// still shown, or shown later, gets a new native window.

#include <QAbstractNativeEventFilter>
#include <QtGui/qwindowdefs.h>

class QCoreApplication;

namespace pellum {

class LostWindowGuard final : public QAbstractNativeEventFilter {
public:
    // One guard per application, installed on the X11 platform only.
    static void install(QCoreApplication *application);

    // The X11 event of a destroyed window is answered by closeLostWindow;
    // every event is still handed on to Qt.
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

    // Closes the shown top-level window whose native window had the id, as
    // its close button would. Returns whether such a window was found.
    static bool closeLostWindow(WId id);
};

} // namespace pellum
