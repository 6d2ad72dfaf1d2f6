/*
 * Finds a window's widget by comparing window handles across all top-level widgets.
 */
#include "app/ui/WindowOwner.h"

#include <QApplication>
#include <QWidget>

namespace pellum {

const QObject *topLevelWidgetOf(const QWindow *window)
{
    // The cast also fails when no application object exists yet.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return nullptr;
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (const QWidget *widget : widgets)
        if (widget->windowHandle() == window)
            return widget;
    return nullptr;
}

} // namespace pellum
