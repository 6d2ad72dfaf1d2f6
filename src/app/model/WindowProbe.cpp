/*
 * Reads the state of the application's windows from Qt afresh on each call and keeps no copy of
 * it. The focus query and the window listing share one sticky-note test, which combines the role
 * property with the callbacks given to the constructor. The free function at the end acts on a
 * window instead of describing it.
 */
#include "app/model/WindowProbe.h"

#include <QGuiApplication>
#include <QVariant>

namespace pellum {

namespace {

// A null object or a missing property gives false, so an owner lookup may return null.
bool hasStickerRole(const QObject *object)
{
    return object && object->property(kWindowRoleProperty).toString() == QLatin1String(kStickerWindowRole);
}

} // namespace

QtWindowProbe::QtWindowProbe(std::function<bool(const QWindow *)> isSticker, WindowOwner ownerOf)
    : isSticker_(std::move(isSticker))
    , ownerOf_(std::move(ownerOf))
{ }

bool QtWindowProbe::applicationIsActive() const
{
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

std::optional<KeyWindowInfo> QtWindowProbe::keyWindow() const
{
    const QWindow *focus = QGuiApplication::focusWindow();
    if (!focus)
        return std::nullopt;
    return KeyWindowInfo { isSheetWindow(focus), isStickerWindow(focus) };
}

std::vector<WindowInfo> QtWindowProbe::windows() const
{
    std::vector<WindowInfo> result;
    const QWindowList all = QGuiApplication::topLevelWindows();
    result.reserve(static_cast<std::size_t>(all.size()));
    for (const QWindow *window : all) {
        const bool minimised = window->windowStates().testFlag(Qt::WindowMinimized)
            || window->visibility() == QWindow::Minimized;
        // Qt can keep isVisible() true for a minimised window; masking it here means an entry
        // never has both flags set.
        result.push_back(WindowInfo {
            canBecomeMain(window),
            window->isVisible() && !minimised,
            minimised,
            isStickerWindow(window),
        });
    }
    return result;
}

bool QtWindowProbe::isStickerWindow(const QWindow *window) const
{
    if (!window)
        return false;
    // The property is tried first, on the window and then its owner; the callback decides only
    // when neither carries it. Empty callbacks are skipped, since calling one would throw.
    if (hasStickerRole(window) || (ownerOf_ && hasStickerRole(ownerOf_(window))))
        return true;
    return isSticker_ && isSticker_(window);
}

bool QtWindowProbe::isSheetWindow(const QWindow *window)
{
    if (!window || !window->transientParent())
        return false;
    const Qt::WindowType type = window->type();
    // A plain Qt::Window with a transient parent also counts once it is modal.
    return type == Qt::Dialog || type == Qt::Sheet || window->modality() != Qt::NonModal;
}

bool QtWindowProbe::canBecomeMain(const QWindow *window)
{
    if (!window || window->transientParent())
        return false;
    const Qt::WindowType type = window->type();
    return type == Qt::Window;
}

void QtWindowProbe::markAsSticker(QWindow *window)
{
    if (window)
        window->setProperty(kWindowRoleProperty, QString::fromLatin1(kStickerWindowRole));
}

bool bringWindowToFront(QWindow *window)
{
    if (!window)
        return false;
    const bool minimised = window->windowStates().testFlag(Qt::WindowMinimized);
    if (!window->isVisible() && !minimised)
        return false;
    // Clears just the minimised bit, so a window that was also maximised comes back maximised.
    if (minimised)
        window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->requestActivate();
    return true;
}

} // namespace pellum
