/*
 * Gives a widget the window flags, modality and title of a sheet and keeps it centred over its
 * parent's window. makeSheet installs an event filter that calls centreOnWindow at each show, so a
 * parent that has moved meanwhile is followed. centreOnWindow can also be called directly, for
 * instance after a change of size.
 */
#include "app/ui/SheetWindow.h"

#include <QDialog>
#include <QEvent>
#include <QScreen>
#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace pellum {

namespace {

// Marks a sheet that already has the filter, so that a second makeSheet call does not add another.
constexpr char kCentredProperty[] = "pellumCentredOnShow";

// Centres a sheet on its parent's window as it comes up. A dialog's own
// placement does the same on most desktops; a window manager that places
// new windows itself may still move it.
class CentreOnShow final : public QObject {
public:
    using QObject::QObject;

protected:
    // Returning false lets the sheet handle its show event as usual.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            auto *sheet = static_cast<QWidget *>(watched);
            if (QWidget *parent = sheet->parentWidget())
                centreOnWindow(sheet, parent);
        }
        return false;
    }
};

} // namespace

void makeSheet(QWidget *sheet, const QString &title)
{
    // setWindowFlags hides a visible widget, so it has to be shown again at the end.
    const bool visible = sheet->isVisible();
    sheet->setWindowFlags(kSheetWindowFlags);
    sheet->setWindowModality(Qt::WindowModal);
    if (auto *dialog = qobject_cast<QDialog *>(sheet))
        dialog->setModal(true);
    sheet->setWindowTitle(title);
    if (sheet->accessibleName().isEmpty())
        sheet->setAccessibleName(title);
    if (!sheet->property(kCentredProperty).toBool()) {
        sheet->setProperty(kCentredProperty, true);
        sheet->installEventFilter(new CentreOnShow(sheet));
    }
    if (visible)
        sheet->show();
}

void centreOnWindow(QWidget *window, const QWidget *over)
{
    if (!window || !over)
        return;
    const QWidget *host = over->window();
    // A widget inside the window itself gives nothing to centre on.
    if (host == window)
        return;
    const QRect frame = host->frameGeometry();
    QSize size = window->frameGeometry().size();
    // Until the native window exists the frame's size means little, so the widget's own size is
    // used.
    if (!window->testAttribute(Qt::WA_WState_Created) || size.isEmpty())
        size = window->size();
    QPoint topLeft = frame.center() - QPoint(size.width() / 2, size.height() / 2);
    if (const QScreen *screen = host->screen()) {
        const QRect area = screen->availableGeometry();
        // In an area from 0 to 1919 a window 600 wide may start at 1320 at most. The inner max
        // keeps the upper bound from falling below the lower, as std::clamp requires; a window
        // wider than the area starts at its left edge.
        topLeft.setX(std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())));
        topLeft.setY(std::clamp(topLeft.y(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height())));
    }
    window->move(topLeft);
}

} // namespace pellum
