#pragma once

// Keyboard checks shared by the view tests: the application's keyboard
// handling as at start-up, waiting for the focus, and the walk of Tab
// through a screen in reading order.

#include "app/ui/AppStyle.h"
#include "app/ui/KeyboardFocus.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <vector>

namespace pellum::test {

// The application's style and keyboard focus handling, installed once.
inline void installAppKeyboard()
{
    if (!qobject_cast<AppStyle *>(QApplication::style()))
        QApplication::setStyle(new AppStyle);
    KeyboardFocus::install();
}

inline bool waitForFocus(const QWidget *widget)
{
    return QTest::qWaitFor([widget] { return QApplication::focusWidget() == widget; }, 5000);
}

// A key press to the focus, else (while a request has disabled the focused
// control) to the active window.
inline void pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget *to = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
    ASSERT_NE(to, nullptr);
    QTest::keyClick(to, key, modifiers);
}

// Presses Tab from the focus until it comes back round (or `limit` presses)
// and returns the controls it visited, the first one included.
inline std::vector<QWidget *> tabWalk(int limit = 40)
{
    std::vector<QWidget *> walk;
    QWidget *start = QApplication::focusWidget();
    if (!start)
        return walk;
    walk.push_back(start);
    for (int i = 0; i < limit; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *now = QApplication::focusWidget();
        if (!now || now == start)
            break;
        walk.push_back(now);
    }
    return walk;
}

// Each control of the walk comes after the one before in reading order: on
// a lower row, or on the same row further right.
inline ::testing::AssertionResult inReadingOrder(const std::vector<QWidget *> &walk)
{
    for (std::size_t i = 1; i < walk.size(); ++i) {
        QWidget *window = walk[i]->window();
        const QRect before(walk[i - 1]->mapTo(window, QPoint(0, 0)), walk[i - 1]->size());
        const QRect after(walk[i]->mapTo(window, QPoint(0, 0)), walk[i]->size());
        const bool sameRow = after.top() < before.bottom() && before.top() < after.bottom();
        const bool follows = sameRow ? after.left() >= before.right() - 1 : after.top() >= before.bottom() - 1;
        if (!follows) {
            return ::testing::AssertionFailure()
                << "Tab " << i << " goes from " << walk[i - 1]->metaObject()->className() << " \""
                << walk[i - 1]->accessibleName().toStdString() << "\" at (" << before.x() << "," << before.y()
                << ") back to " << walk[i]->metaObject()->className() << " \""
                << walk[i]->accessibleName().toStdString() << "\" at (" << after.x() << "," << after.y() << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace pellum::test
