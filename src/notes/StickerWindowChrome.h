#pragma once

// What the window system must do for a sticky-note window beyond what Qt
// offers: show it on every workspace. On X11 that is the _NET_WM_STATE_STICKY
// state; other platforms (Wayland, offscreen) do nothing.

class QWindow;

namespace pellum {

class StickerWindowChrome {
public:
    virtual ~StickerWindowChrome() = default;
    // Called whenever the window is shown; does nothing for a window that
    // has no native window yet.
    virtual void showOnAllWorkspaces(QWindow *window) = 0;

    // The chrome of the running platform.
    static StickerWindowChrome &platform();
};

} // namespace pellum
