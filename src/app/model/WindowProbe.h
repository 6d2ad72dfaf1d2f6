#pragma once

#include <QPointer>
#include <QWindow>

#include <functional>
#include <optional>
#include <vector>

namespace pellum {

// What the foreground decision needs to know about the focus window (the
// one with the keyboard focus).
struct FocusWindowInfo {
    bool isSheet = false; // a dialog or sheet with a parent window
    bool isSticker = false; // a sticky-note window

    bool operator==(const FocusWindowInfo &) const = default;
};

// One of the application's windows as the foreground decision sees it.
struct WindowInfo {
    bool isOrdinary = true; // an ordinary top-level window, not a dialog, tool or popup
    bool visible = true;
    bool minimised = false;
    bool isSticker = false;

    bool operator==(const WindowInfo &) const = default;
};

// The window system's answers to the questions of the foreground decision.
// Main thread only.
class WindowProbe {
public:
    virtual ~WindowProbe() = default;

    virtual bool applicationIsActive() const = 0;
    // None when no window of the application has the keyboard focus.
    virtual std::optional<FocusWindowInfo> focusWindow() const = 0;
    virtual std::vector<WindowInfo> windows() const = 0;
};

// The dynamic property that marks a window (a QWindow or the top-level
// QWidget that owns it) as a sticky-note window: set it to "sticker".
inline constexpr char kWindowRoleProperty[] = "pellumWindowRole";
inline constexpr char kStickerWindowRole[] = "sticker";

// The object that owns a window and may carry its role property: the
// top-level widget of a Qt Widgets window; none for a window of its own.
using WindowOwner = std::function<const QObject *(const QWindow *)>;

// The answers of Qt: the application state, the focus window and the states
// of the top-level windows. A window is a sticky-note window when it or its
// owner carries the role property above or when `isSticker` says so (the
// model's own register of sticky-note windows).
class QtWindowProbe final : public WindowProbe {
public:
    explicit QtWindowProbe(std::function<bool(const QWindow *)> isSticker = {}, WindowOwner ownerOf = {});

    bool applicationIsActive() const override;
    std::optional<FocusWindowInfo> focusWindow() const override;
    std::vector<WindowInfo> windows() const override;

    static bool isSheetWindow(const QWindow *window);
    static bool isOrdinary(const QWindow *window);

private:
    friend struct AppModelTestAccess;

    bool isStickerWindow(const QWindow *window) const;
    // Marks a window as a sticky-note window (sets the role property).
    static void markAsSticker(QWindow *window);

    std::function<bool(const QWindow *)> isSticker_;
    WindowOwner ownerOf_;
};

// Activates the application and brings a window to the front: a minimised
// one is restored first. False, doing nothing, when the window is neither
// visible nor minimised (the caller then opens a new one).
bool bringWindowToFront(QWindow *window);

} // namespace pellum
