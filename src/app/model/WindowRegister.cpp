/*
 * Keeps guarded pointers that turn null when their window is destroyed. Adding to a list prunes
 * its null entries and refuses duplicates; the lookups tolerate those left in between.
 */
#include "app/model/WindowRegister.h"

#include "app/model/WindowProbe.h"

namespace pellum {

namespace {

void addWindow(QList<QPointer<QWindow>> &list, QWindow *window)
{
    list.removeIf([](const QPointer<QWindow> &w) { return w.isNull(); });
    if (window && !list.contains(window))
        list.append(window);
}

} // namespace

void WindowRegister::addMainWindow(QWindow *window)
{
    addWindow(mainWindows_, window);
}

void WindowRegister::addStickerWindow(QWindow *window)
{
    addWindow(stickerWindows_, window);
}

bool WindowRegister::isStickerWindow(const QWindow *window) const
{
    // Without this check, null would match the entry of a destroyed window.
    if (!window)
        return false;
    for (const QPointer<QWindow> &w : stickerWindows_)
        if (w.data() == window)
            return true;
    return false;
}

bool WindowRegister::raiseMainWindow() const
{
    // Goes in registration order and passes over hidden windows.
    for (const QPointer<QWindow> &window : mainWindows_)
        if (window && bringWindowToFront(window.data()))
            return true;
    return false;
}

} // namespace pellum
