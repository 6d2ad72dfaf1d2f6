/*
 * Checks who gets Ctrl+K: the palette's action or the text field that has focus. The first test
 * drives the toggle through its unlocked and locked states. The second lets a field win the key
 * without the guard, then installs the guard on the application and repeats the press in two kinds
 * of field. The trigger counter and the field's text are read together, since one shows whether
 * the action ran and the other whether the field edited itself.
 */
#include "mainwindow/CommandPaletteShortcut.h"

#include "app/model/UIState.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace pellum;

namespace {

// A line edit with the X11 desktops' binding of Ctrl+K (delete to the end of
// the line), which the test platform's Windows-like key scheme lacks: it
// claims the key as an override and deletes on the press.
class X11LineEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    // The cast holds only for key events, so event() tests the type before calling this. Modifiers
    // are compared for equality: Ctrl+Shift+K does not count.
    static bool isCtrlK(const QEvent *e)
    {
        const auto *k = static_cast<const QKeyEvent *>(e);
        return k->key() == Qt::Key_K && k->modifiers() == Qt::ControlModifier;
    }
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::ShortcutOverride && isCtrlK(e)) {
            // Accepting a ShortcutOverride tells Qt to send the key to this widget as a plain
            // press instead of matching it against shortcuts.
            e->accept();
            return true;
        }
        return QLineEdit::event(e);
    }
    void keyPressEvent(QKeyEvent *e) override
    {
        if (isCtrlK(e)) {
            setText(text().left(cursorPosition()));
            return;
        }
        QLineEdit::keyPressEvent(e);
    }
};

TEST(CommandPaletteShortcut, TogglesOnlyWhileUnlocked)
{
    UIState ui;
    // The result tells whether the toggle took place; with false as the first argument the flag
    // stays as it was, shown or hidden.
    EXPECT_FALSE(togglePalette(false, ui));
    EXPECT_FALSE(ui.showPalette());
    EXPECT_TRUE(togglePalette(true, ui));
    EXPECT_TRUE(ui.showPalette());
    EXPECT_FALSE(togglePalette(false, ui));
    EXPECT_TRUE(ui.showPalette()) << "locking leaves it to the vault-close reset";
    EXPECT_TRUE(togglePalette(true, ui));
    EXPECT_FALSE(ui.showPalette());
    EXPECT_EQ(paletteKeySequence().toString(QKeySequence::PortableText), QStringLiteral("Ctrl+K"));
}

TEST(CommandPaletteShortcut, TextFieldsNeverEatCtrlK)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *line = new X11LineEdit(QStringLiteral("abcdef"), &window);
    auto *text = new QPlainTextEdit(QStringLiteral("satır bir\nsatır iki"), &window);
    layout->addWidget(line);
    layout->addWidget(text);
    int triggered = 0;
    auto *action = new QAction(QStringLiteral("Ara veya komut yaz"), &window);
    action->setShortcut(paletteKeySequence());
    action->setShortcutContext(Qt::ApplicationShortcut);
    QObject::connect(action, &QAction::triggered, [&] { ++triggered; });
    window.addAction(action);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // Unguarded, the field takes the key from the action.
    line->setFocus();
    line->setCursorPosition(4);
    QTest::keyClick(line, Qt::Key_K, Qt::ControlModifier);
    // This is the control case: with the cursor at 4 the field cuts "abcdef" to "abcd" and the
    // action stays silent. Without it, the later checks could pass with a field that does not
    // compete for the key.
    ASSERT_EQ(triggered, 0);
    ASSERT_EQ(line->text(), QStringLiteral("abcd"));
    line->setText(QStringLiteral("abcdef"));

    PaletteShortcutGuard *guard = PaletteShortcutGuard::install(QCoreApplication::instance());
    ASSERT_NE(guard, nullptr);
    // A second install hands back the same guard, so there is one object to remove at the end.
    EXPECT_EQ(PaletteShortcutGuard::install(QCoreApplication::instance()), guard);

    line->setFocus();
    line->setCursorPosition(2);
    // The cursor stands at 2, so a field that still handled the key would be left with "ab".
    QTest::keyClick(line, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(triggered, 1);
    EXPECT_EQ(line->text(), QStringLiteral("abcdef"));

    text->setFocus();
    text->moveCursor(QTextCursor::Start);
    QTest::keyClick(text, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(triggered, 2);
    EXPECT_EQ(text->toPlainText(), QStringLiteral("satır bir\nsatır iki"));

    // Without any action for the key (a window of its own, the action
    // disabled) the field still keeps its text.
    action->setEnabled(false);
    line->setFocus();
    QTest::keyClick(line, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(triggered, 2);
    EXPECT_EQ(line->text(), QStringLiteral("abcdef"));
    // Other keys pass.
    QTest::keyClick(line, Qt::Key_End);
    // End has put the cursor behind the f, so a plain k is appended.
    QTest::keyClick(line, Qt::Key_K);
    EXPECT_EQ(line->text(), QStringLiteral("abcdefk"));

    // The application outlives this test, so the filter is taken off it before the guard is
    // deleted.
    QCoreApplication::instance()->removeEventFilter(guard);
    delete guard;
}

} // namespace
