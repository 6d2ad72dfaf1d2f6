/*
 * Puts a window on every workspace under X11 and does nothing on other platforms. The platform
 * function picks one of two stateless implementations by the name of the running Qt platform and
 * returns a reference to a function-local static, so callers never own it. The X11 path resolves
 * two atoms, changes the window's state property, sends a client message to the root window and
 * flushes, in that order.
 */
#include "notes/StickerWindowChrome.h"

#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace pellum {

namespace {

// Blocks until the X server answers. The 0 lets the server create a name it does not know yet, so
// XCB_ATOM_NONE means the request itself failed. The reply is the caller's to free.
xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

// Asks the window manager to add _NET_WM_STATE_STICKY to a mapped window
// (the EWMH client message), and adds it to the property of one not mapped
// yet so the window manager reads it when the window maps.
class X11Chrome final : public StickerWindowChrome {
public:
    void showOnAllWorkspaces(QWindow *window) override
    {
        auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        // The handle test has to come before winId() below, which would create a native window for
        // one that has none.
        if (!window || !x11 || !x11->connection() || !window->handle())
            return;
        xcb_connection_t *connection = x11->connection();
        const auto id = static_cast<xcb_window_t>(window->winId());
        const xcb_atom_t state = internAtom(connection, "_NET_WM_STATE");
        const xcb_atom_t sticky = internAtom(connection, "_NET_WM_STATE_STICKY");
        if (state == XCB_ATOM_NONE || sticky == XCB_ATOM_NONE)
            return;
        // Appending keeps the states already in the property; replacing would wipe them.
        xcb_change_property(connection, XCB_PROP_MODE_APPEND, id, state, XCB_ATOM_ATOM, 32, 1, &sticky);
        const xcb_setup_t *setup = xcb_get_setup(connection);
        const xcb_screen_t *screen = xcb_setup_roots_iterator(setup).data;
        if (screen) {
            xcb_client_message_event_t event;
            std::memset(&event, 0, sizeof event);
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 32;
            event.window = id;
            event.type = state;
            event.data.data32[0] = 1; // _NET_WM_STATE_ADD
            event.data.data32[1] = sticky;
            event.data.data32[2] = 0;
            event.data.data32[3] = 1; // from an application
            // The message goes to the root window with these masks because that is where a window
            // manager listens for such requests.
            xcb_send_event(connection, 0, screen->root,
                XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                reinterpret_cast<const char *>(&event));
        }
        // Requests wait in xcb's buffer, so without the flush they could sit there until something
        // else sends them.
        xcb_flush(connection);
    }
};

class NoChrome final : public StickerWindowChrome {
public:
    void showOnAllWorkspaces(QWindow *) override { }
};

} // namespace

StickerWindowChrome &StickerWindowChrome::platform()
{
    if (QGuiApplication::platformName() == QLatin1StringView("xcb")) {
        static X11Chrome chrome;
        return chrome;
    }
    static NoChrome none;
    return none;
}

} // namespace pellum
