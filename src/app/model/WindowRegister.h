#pragma once

// The application's main windows and sticky-note windows, as they register
// themselves with the model; a destroyed window drops out by itself.

#include <QList>
#include <QPointer>
#include <QWindow>

namespace pellum {

class WindowRegister {
public:
    void addMainWindow(QWindow *window);
    void addStickerWindow(QWindow *window);
    bool isStickerWindow(const QWindow *window) const;
    // Brings the first visible or minimised main window to the front; false
    // when there is none.
    bool raiseMainWindow() const;

private:
    QList<QPointer<QWindow>> mainWindows_;
    QList<QPointer<QWindow>> stickerWindows_;
};

} // namespace pellum
