#include "app/ui/LostWindowGuard.h"

#include <QGuiApplication>
#include <QPointer>
#include <QWindow>

#include <xcb/xcb.h>

namespace pellum {

void LostWindowGuard::install(QCoreApplication *application)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    static LostWindowGuard guard;
    application->installNativeEventFilter(&guard);
}

bool LostWindowGuard::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t" || !message)
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & ~0x80) != XCB_DESTROY_NOTIFY)
        return false;
    const auto *destroyed = static_cast<const xcb_destroy_notify_event_t *>(message);
    // Qt destroys its own native windows only after they left their
    // window: those ids match no window any more.
    closeLostWindow(static_cast<WId>(destroyed->window));
    return false;
}

bool LostWindowGuard::closeLostWindow(WId id)
{
    QPointer<QWindow> window;
    for (QWindow *candidate : QGuiApplication::topLevelWindows()) {
        // winId() of a window without its native window would make one.
        if (candidate->handle() && candidate->winId() == id && candidate->isVisible()) {
            window = candidate;
            break;
        }
    }
    if (!window)
        return false;
    // What the window's close button sends.
    window->close();
    if (!window)
        return true;
    const bool stillShown = window->isVisible();
    // The lost native window is never used again: the next show makes a
    // new one.
    window->destroy();
    if (stillShown && window)
        window->setVisible(true);
    return true;
}

} // namespace pellum
