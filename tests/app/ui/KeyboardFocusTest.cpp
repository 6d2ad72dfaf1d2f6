#include "app/ui/AppStyle.h"
#include "app/ui/ConfirmSheet.h"
#include "app/ui/KeyboardFocus.h"
#include "app/ui/SmallViews.h"
#include "app/ui/StyledButton.h"
#include "app/ui/Theme.h"

#include "app/ui/AppUITestAccess.h"
#include "support/KeyboardChecks.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

using namespace pellum;
using namespace pellum::test;

namespace {

// A window with a field and two buttons in a row.
struct Window {
    QWidget window;
    QLineEdit *field = new QLineEdit(&window);
    StyledButton *first = new StyledButton(QStringLiteral("Birinci"), ButtonStyle::secondary(44), &window);
    StyledButton *second = new StyledButton(QStringLiteral("İkinci"), ButtonStyle::primary(44), &window);

    explicit Window(std::optional<Appearance> appearance = std::nullopt)
    {
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(24, 24, 24, 24);
        column->addWidget(field);
        auto *row = new QHBoxLayout;
        row->addWidget(first);
        row->addWidget(second);
        column->addLayout(row);
        window.resize(360, 200);
        setForcedAppearance(&window, appearance);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
};

// A sheet with a field, "Vazgeç" and a default button, counting presses.
struct ButtonsSheet {
    QDialog *dialog;
    QLineEdit *field;
    StyledButton *cancel;
    StyledButton *confirm;
    int cancelled = 0;
    int confirmed = 0;

    explicit ButtonsSheet(QWidget *parent)
        : dialog(new QDialog(parent))
        , field(new QLineEdit(dialog))
        , cancel(new StyledButton(QStringLiteral("Vazgeç"), ButtonStyle::secondary(44), dialog))
        , confirm(new StyledButton(QStringLiteral("Kaydet"), ButtonStyle::primary(44), dialog))
    {
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        auto *column = new QVBoxLayout(dialog);
        column->addWidget(field);
        column->addWidget(cancel);
        column->addWidget(confirm);
        QObject::connect(cancel, &QAbstractButton::clicked, dialog, [this] {
            ++cancelled;
            dialog->reject();
        });
        QObject::connect(confirm, &QAbstractButton::clicked, dialog, [this] {
            ++confirmed;
            dialog->accept();
        });
        SheetKeys::attach(dialog, confirm, cancel);
    }
};

// Opens the sheet, moves the focus from its field (which has it first) to
// "Vazgeç" if asked, and presses `key` where the focus is.
void openAndPress(ButtonsSheet &sheet, bool tabToCancel, Qt::Key key)
{
    sheet.dialog->open();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.dialog));
    ASSERT_TRUE(waitForFocus(sheet.field));
    if (tabToCancel) {
        QTest::keyClick(sheet.field, Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), sheet.cancel);
    }
    QTest::keyClick(QApplication::focusWidget(), key);
}

// Closes the sheet if it is still open and waits until it is gone.
void closeSheet(ButtonsSheet *sheet)
{
    QPointer<QDialog> dialog(sheet->dialog);
    if (sheet->dialog->isVisible())
        sheet->dialog->reject();
    delete sheet;
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 5000));
}

} // namespace

// Tab puts the ring on the button in both appearances: an accent outline
// 2 points wide just outside the button; back in the field, it goes around
// the field.
TEST(FocusRing, FollowsTheKeyboardInBothAppearances)
{
    installAppKeyboard();
    for (const Appearance appearance : { Appearance::light, Appearance::dark }) {
        SCOPED_TRACE(appearance == Appearance::light ? "light" : "dark");
        Window w(appearance);
        w.field->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(waitForFocus(w.field));
        EXPECT_EQ(AppUITestAccess::ringedWidget(AppUITestAccess::instance()), w.field);

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), w.first);
        EXPECT_EQ(AppUITestAccess::ringedWidget(AppUITestAccess::instance()), w.first);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), w.second);
        ASSERT_EQ(AppUITestAccess::ringedWidget(AppUITestAccess::instance()), w.second);

        QWidget *ring = AppUITestAccess::ring(AppUITestAccess::instance());
        const QRect button(w.second->mapTo(&w.window, QPoint(0, 0)), w.second->size());
        EXPECT_EQ(QRect(ring->mapTo(&w.window, QPoint(0, 0)), ring->size()), button.adjusted(-3, -3, 3, 3));
        // Above the button, 1 point away, the ring's 2 points are the
        // accent; the gap is not; nothing is drawn above the other button.
        const QColor accent = Palette::of(appearance).accent;
        const QImage shot = w.window.grab().toImage();
        const int x = button.center().x();
        EXPECT_EQ(shot.pixelColor(x, button.top() - 3).rgb(), accent.rgb());
        EXPECT_EQ(shot.pixelColor(x, button.top() - 2).rgb(), accent.rgb());
        EXPECT_NE(shot.pixelColor(x, button.top() - 1).rgb(), accent.rgb());
        const QRect other(w.first->mapTo(&w.window, QPoint(0, 0)), w.first->size());
        EXPECT_NE(shot.pixelColor(other.center().x(), other.top() - 2).rgb(), accent.rgb());

        // Back to the field: the ring follows it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), w.field);
        EXPECT_EQ(AppUITestAccess::ringedWidget(AppUITestAccess::instance()), w.field);
    }
}

// Every text field shows the ring while it has the keyboard focus, also when
// a click put it there (what is typed goes there): around the box it is
// drawn in (a captioned field's frame, the search field), else around a
// one-line field itself. A multi-line editor without a box (a note's body)
// shows none, and a button clicked shows none.
TEST(FocusRing, GoesAroundTheFocusedFieldsBox)
{
    installAppKeyboard();
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    column->setContentsMargins(24, 24, 24, 24);
    auto *captioned = new QLineEdit;
    auto *labeled = new LabeledField(QStringLiteral("Ad"), captioned, &window);
    auto *search = new SearchField(QStringLiteral("Ara"), 36, &window);
    auto *plain = new QLineEdit(&window);
    auto *body = new QPlainTextEdit(&window);
    auto *button = new StyledButton(QStringLiteral("Kaydet"), ButtonStyle::primary(44), &window);
    for (QWidget *w : std::initializer_list<QWidget *> { labeled, search, plain, body, button })
        column->addWidget(w);
    window.resize(360, 420);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    struct Case {
        const char *name;
        QWidget *focused;
        QWidget *ringed;
    };
    const Case cases[] = {
        { "captioned field", captioned, AppUITestAccess::frame(labeled) },
        { "search field", search->lineEdit(), search },
        { "plain field", plain, plain },
        { "editor without a box", body, nullptr },
    };
    for (const Qt::FocusReason reason : { Qt::TabFocusReason, Qt::MouseFocusReason }) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (reason == Qt::MouseFocusReason ? " by click" : " by Tab"));
            c.focused->setFocus(reason);
            ASSERT_TRUE(waitForFocus(c.focused));
            EXPECT_EQ(AppUITestAccess::ringedWidget(AppUITestAccess::instance()), c.ringed);
        }
    }

    // The accent 2 points wide, 1 point outside the captioned field's frame
    // (not around its caption); a click on the button takes it away.
    captioned->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(waitForFocus(captioned));
    QWidget *frame = AppUITestAccess::frame(labeled);
    const QRect box(frame->mapTo(&window, QPoint(0, 0)), frame->size());
    QWidget *ring = AppUITestAccess::ring(AppUITestAccess::instance());
    EXPECT_EQ(QRect(ring->mapTo(&window, QPoint(0, 0)), ring->size()), box.adjusted(-3, -3, 3, 3));
    const QColor accent = windowPalette(&window).accent;
    const QImage shot = window.grab().toImage();
    EXPECT_EQ(shot.pixelColor(box.center().x(), box.bottom() + 3).rgb(), accent.rgb());
    EXPECT_EQ(shot.pixelColor(box.center().x(), box.bottom() + 2).rgb(), accent.rgb());
    EXPECT_NE(shot.pixelColor(box.center().x(), box.bottom() + 1).rgb(), accent.rgb());
    button->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(waitForFocus(button));
    EXPECT_EQ(AppUITestAccess::ringedWidget(AppUITestAccess::instance()), nullptr);
}

TEST(FocusRing, GoesToEveryButtonButNotToCheckBoxes)
{
    QWidget parent;
    StyledButton styled(QStringLiteral("A"), ButtonStyle::primary(44), &parent);
    ConfirmSheetButton sheetButton(QStringLiteral("B"), ConfirmRole::action, &parent);
    QWidget plain(&parent);
    EXPECT_TRUE(KeyboardFocus::takesFocusRing(&styled));
    EXPECT_TRUE(KeyboardFocus::takesFocusRing(&sheetButton));
    EXPECT_FALSE(KeyboardFocus::takesFocusRing(&plain));
    AppUITestAccess::setTakesFocusRing(&plain, true);
    EXPECT_TRUE(KeyboardFocus::takesFocusRing(&plain));
    // The ring follows the button's corners.
    EXPECT_EQ(focusRingRadius(&styled), styled.currentLook().cornerRadius);
}

// A list shows its selection with or without the keyboard: the ring says
// that the keyboard is there, once it came by the keyboard, not by a click.
TEST(FocusRing, GoesAroundAListTheKeyboardReached)
{
    installAppKeyboard();
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *field = new QLineEdit(&window);
    auto *list = new QListWidget(&window);
    list->addItems({ QStringLiteral("Bir"), QStringLiteral("İki") });
    list->setCurrentRow(0);
    column->addWidget(field);
    column->addWidget(list);
    window.resize(320, 300);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitForFocus(field));
    QTest::keyClick(field, Qt::Key_Tab);
    ASSERT_TRUE(waitForFocus(list));
    EXPECT_EQ(AppUITestAccess::ringedWidget(AppUITestAccess::instance()), list);
    field->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitForFocus(field));
    list->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(waitForFocus(list));
    EXPECT_EQ(AppUITestAccess::ringedWidget(AppUITestAccess::instance()), nullptr);
}

// Return presses the default button from the field, Escape the cancel
// button; a disabled default swallows Return and the sheet stays open; with
// the keyboard on another button, Return and Space press that one.
TEST(SheetKeys, ReturnAndEscapePressTheSheetsButtons)
{
    installAppKeyboard();
    Window w;
    struct Case {
        const char *name;
        Qt::Key key;
        bool confirmEnabled;
        bool tabToCancel;
        int confirmed;
        int cancelled;
        bool closes;
    };
    const Case cases[] = {
        { "Return in the field", Qt::Key_Return, true, false, 1, 0, true },
        { "Enter in the field", Qt::Key_Enter, true, false, 1, 0, true },
        { "Escape in the field", Qt::Key_Escape, true, false, 0, 1, true },
        { "Return while the default is disabled", Qt::Key_Return, false, false, 0, 0, false },
        { "Return on Vazgeç", Qt::Key_Return, true, true, 0, 1, true },
        { "Space on Vazgeç", Qt::Key_Space, true, true, 0, 1, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *sheet = new ButtonsSheet(&w.window);
        sheet->confirm->setEnabled(c.confirmEnabled);
        ASSERT_NO_FATAL_FAILURE(openAndPress(*sheet, c.tabToCancel, c.key));
        EXPECT_EQ(sheet->confirmed, c.confirmed);
        EXPECT_EQ(sheet->cancelled, c.cancelled);
        EXPECT_EQ(sheet->dialog->isVisible(), !c.closes);
        closeSheet(sheet);
    }
}

// A sheet without a default whose field acts on Return itself and turns
// busy (the field and its button disabled, the focus passed on to
// "Vazgeç" while the key is handled): Return does the field's work once and
// presses nothing else; the sheet stays open with its work running. Return
// on a focused button of such a sheet still presses that button. So too
// after a Return whose release reached no widget (its press closed a file
// dialog), when the next press is built where that one was.
TEST(SheetKeys, ReturnInAFieldThatTurnsBusyPressesNoOtherButton)
{
    installAppKeyboard();
    Window w;
    struct Case {
        const char *name;
        bool tabToCancel;
        int confirmed;
        int cancelled;
        bool staysOpen;
        bool releaseLostBefore = false;
    };
    const Case cases[] = {
        { "Return in the field", false, 1, 0, true },
        { "Return on Vazgeç", true, 0, 1, false },
        { "Return in the field after a release that went nowhere", false, 1, 0, true, true },
    };
    // Each press at the same address, at its own time, none released.
    quint64 time = 1000;
    const auto pressOnly = [&time](QWidget *to) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        press.setTimestamp(time += 150);
        QApplication::sendEvent(to, &press);
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *sheet = new ButtonsSheet(&w.window);
        SheetKeys::attach(sheet->dialog, nullptr, nullptr);
        QObject::connect(sheet->field, &QLineEdit::returnPressed, sheet->dialog, [sheet] {
            ++sheet->confirmed;
            sheet->confirm->setEnabled(false);
            sheet->field->setEnabled(false);
        });
        if (c.releaseLostBefore) {
            // A field of a window the press closes.
            auto *gone = new QLineEdit(&w.window);
            pressOnly(gone);
            delete gone;
            sheet->dialog->open();
            ASSERT_TRUE(QTest::qWaitForWindowActive(sheet->dialog));
            ASSERT_TRUE(waitForFocus(sheet->field));
            pressOnly(sheet->field);
        } else {
            ASSERT_NO_FATAL_FAILURE(openAndPress(*sheet, c.tabToCancel, Qt::Key_Return));
        }
        EXPECT_EQ(sheet->confirmed, c.confirmed);
        EXPECT_EQ(sheet->cancelled, c.cancelled);
        EXPECT_EQ(sheet->dialog->isVisible(), c.staysOpen);
        closeSheet(sheet);
    }
}

// What a sheet states of its keys: only the buttons given, a busy state, a default asked for at each key, an action
// in a button's place.
TEST(SheetKeys, ASheetsOwnRuleDecidesWhatTheKeysPress)
{
    installAppKeyboard();
    Window w;
    struct Case {
        const char *name;
        void (*state)(ButtonsSheet &sheet, SheetKeys &keys, int &acted);
        bool tabToCancel;
        Qt::Key key;
        int confirmed;
        int cancelled;
        int acted;
        bool closes;
    };
    const auto givenOnly = [](ButtonsSheet &, SheetKeys &keys, int &) {
        keys.setPresses(SheetKeys::Presses::givenOnly);
        keys.setDefaultButton(nullptr);
        keys.setCancelButton(nullptr);
    };
    const auto busy = [](ButtonsSheet &, SheetKeys &keys, int &) { keys.setBusy([] { return true; }); };
    const auto asked = [](ButtonsSheet &sheet, SheetKeys &keys, int &) {
        keys.followDefaultButton([&sheet]() -> QAbstractButton * { return sheet.cancel; });
    };
    const auto actions = [](ButtonsSheet &, SheetKeys &keys, int &acted) {
        keys.setDefaultAction([&acted] { acted += 1; });
        keys.setCancelAction([&acted] { acted += 10; });
    };
    const Case cases[] = {
        { "given only: Return on Vazgeç", givenOnly, true, Qt::Key_Return, 0, 1, 0, true },
        { "given only: Return in the field", givenOnly, false, Qt::Key_Return, 0, 0, 0, false },
        { "given only: Escape", givenOnly, false, Qt::Key_Escape, 0, 0, 0, false },
        { "busy: Return", busy, false, Qt::Key_Return, 0, 0, 0, false },
        { "busy: Escape", busy, false, Qt::Key_Escape, 0, 0, 0, false },
        { "asked for: Return", asked, false, Qt::Key_Return, 0, 1, 0, true },
        { "actions: Return", actions, false, Qt::Key_Return, 0, 0, 1, false },
        { "actions: Escape", actions, false, Qt::Key_Escape, 0, 0, 10, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *sheet = new ButtonsSheet(&w.window);
        int acted = 0;
        c.state(*sheet, *SheetKeys::of(sheet->dialog), acted);
        ASSERT_NO_FATAL_FAILURE(openAndPress(*sheet, c.tabToCancel, c.key));
        EXPECT_EQ(sheet->confirmed, c.confirmed);
        EXPECT_EQ(sheet->cancelled, c.cancelled);
        EXPECT_EQ(acted, c.acted);
        EXPECT_EQ(sheet->dialog->isVisible(), !c.closes);
        closeSheet(sheet);
    }
}

// A sheet opened from a popup menu takes the keyboard focus, so Escape
// reaches it; closed, it gives the focus back to the button it came from.
TEST(SheetKeys, ASheetFromAPopupMenuTakesTheFocusAndGivesItBack)
{
    installAppKeyboard();
    Window w;
    w.second->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitForFocus(w.second));
    std::unique_ptr<ButtonsSheet> sheet;
    QMenu menu(&w.window);
    menu.addAction(QStringLiteral("Dışa aktar"), &w.window, [&] {
        sheet = std::make_unique<ButtonsSheet>(&w.window);
        sheet->dialog->open();
    });
    menu.popup(w.second->mapToGlobal(QPoint(0, w.second->height())));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    QTest::keyClick(&menu, Qt::Key_Down);
    QTest::keyClick(&menu, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet != nullptr; }, 5000));
    QPointer<QDialog> dialog(sheet->dialog);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->isActiveWindow(); }, 5000));
    ASSERT_TRUE(waitForFocus(sheet->field));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(sheet->cancelled, 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 5000));
    EXPECT_TRUE(waitForFocus(w.second));
    EXPECT_TRUE(w.window.isActiveWindow());
}

// Every dialog window takes the focus without being told, the application's
// confirmation included, and gives it back when it closes.
TEST(KeyboardFocus, EveryDialogTakesTheFocusAndGivesItBack)
{
    installAppKeyboard();
    Window w;
    w.first->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitForFocus(w.first));
    int chosen = -2;
    QPointer<ConfirmSheet> confirm = askConfirmation(&w.window, QStringLiteral("Silinsin mi?"), QString(),
        { { QStringLiteral("Sil"), ConfirmRole::destructive, QStringLiteral("delete") } },
        [&](int index) { chosen = index; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return confirm && confirm->isActiveWindow(); }, 5000));
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->window(), confirm.data());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(chosen, -1);
    EXPECT_TRUE(waitForFocus(w.first));
}

// Return and Space press the focused button of a window that is no sheet;
// Return on a ticked check box of a sheet presses the sheet's default, and
// a check box keeps Space for itself.
TEST(KeyboardFocus, ReturnPressesTheFocusedButtonAndASheetsDefaultFromACheckBox)
{
    installAppKeyboard();
    Window w;
    int pressed = 0;
    QObject::connect(w.first, &QAbstractButton::clicked, &w.window, [&] { ++pressed; });
    for (Qt::Key key : { Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space }) {
        SCOPED_TRACE(int(key));
        pressed = 0;
        w.first->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitForFocus(w.first));
        QTest::keyClick(w.first, key);
        EXPECT_EQ(pressed, 1);
    }
    struct Case {
        const char *name;
        Qt::Key key;
        bool confirmEnabled;
        int confirmed;
        bool ticked;
    };
    const Case cases[] = {
        { "Return", Qt::Key_Return, true, 1, false },
        { "Return while the default is disabled", Qt::Key_Return, false, 0, false },
        { "Space", Qt::Key_Space, true, 0, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *sheet = new ButtonsSheet(&w.window);
        auto *box = new QCheckBox(QStringLiteral("Anladım"), sheet->dialog);
        sheet->dialog->layout()->addWidget(box);
        sheet->confirm->setEnabled(c.confirmEnabled);
        sheet->dialog->open();
        ASSERT_TRUE(QTest::qWaitForWindowActive(sheet->dialog));
        box->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitForFocus(box));
        QTest::keyClick(box, c.key);
        EXPECT_EQ(sheet->confirmed, c.confirmed);
        EXPECT_EQ(box->isChecked(), c.ticked);
        closeSheet(sheet);
    }
}

// Tab goes in screen order whatever order the controls were made in: down
// a column, along a row, into a scroll area's controls but never to the
// scroll area itself; Shift+Tab goes back the same way.
TEST(KeyboardFocus, TabFollowsTheScreenAndNeverStopsOnAContainer)
{
    installAppKeyboard();
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *row = new QHBoxLayout;
    auto *scroll = new QScrollArea(&window);
    auto *inside = new QWidget;
    auto *insideColumn = new QVBoxLayout(inside);
    scroll->setWidget(inside);
    scroll->setWidgetResizable(true);
    // Made from the bottom up: the last one on screen first.
    auto *bottom = new StyledButton(QStringLiteral("Alt"), ButtonStyle::secondary(44), &window);
    auto *inScroll = new StyledButton(QStringLiteral("İçeride"), ButtonStyle::secondary(44), inside);
    auto *right = new StyledButton(QStringLiteral("Sağ"), ButtonStyle::secondary(44), &window);
    auto *left = new QLineEdit(&window);
    left->setAccessibleName(QStringLiteral("Sol"));
    row->addWidget(left);
    row->addWidget(right);
    column->addLayout(row);
    insideColumn->addWidget(inScroll);
    column->addWidget(scroll);
    column->addWidget(bottom);
    window.resize(360, 320);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(scroll->focusPolicy(), Qt::NoFocus);
    left->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(waitForFocus(left));
    const std::vector<QWidget *> walk = tabWalk();
    const std::vector<QWidget *> expected { left, right, inScroll, bottom };
    EXPECT_EQ(walk, expected);
    EXPECT_TRUE(inReadingOrder(walk));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), bottom);
}

// A control marked as holding controls of its own is a Tab stop followed by
// the controls on it; an unmarked one keeps its parts out of the walk.
TEST(KeyboardFocus, TabGoesOnIntoAControlThatHoldsControls)
{
    installAppKeyboard();
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *before = new StyledButton(QStringLiteral("Önce"), ButtonStyle::secondary(44), &window);
    auto *card = new QCheckBox(QStringLiteral("Kart"), &window);
    auto *cardRow = new QHBoxLayout(card);
    cardRow->setContentsMargins(120, 8, 8, 8);
    auto *onCard = new StyledButton(QStringLiteral("Göster"), ButtonStyle::outline(), card);
    cardRow->addWidget(onCard);
    auto *after = new StyledButton(QStringLiteral("Sonra"), ButtonStyle::secondary(44), &window);
    column->addWidget(before);
    column->addWidget(card);
    column->addWidget(after);
    window.resize(360, 320);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(KeyboardFocus::tabStops(&window), (std::vector<QWidget *> { before, card, after }));
    KeyboardFocus::setHoldsTabStops(card);
    EXPECT_EQ(KeyboardFocus::tabStops(&window), (std::vector<QWidget *> { before, card, onCard, after }));
    before->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(waitForFocus(before));
    EXPECT_EQ(tabWalk(), (std::vector<QWidget *> { before, card, onCard, after }));
}

// A window whose focused control goes gives the focus to its home, else to
// its first control.
TEST(KeyboardFocus, AWindowLeftWithoutTheFocusGivesItToItsHome)
{
    installAppKeyboard();
    Window w;
    for (bool withHome : { false, true }) {
        SCOPED_TRACE(withHome ? "with a home" : "without");
        if (withHome)
            KeyboardFocus::setHome(&w.window, [&w]() -> QWidget * { return w.second; });
        auto *going = new StyledButton(QStringLiteral("Giden"), ButtonStyle::secondary(44), &w.window);
        going->show();
        going->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitForFocus(going));
        delete going;
        QWidget *home = withHome ? static_cast<QWidget *>(w.second) : static_cast<QWidget *>(w.field);
        EXPECT_TRUE(waitForFocus(home));
    }
    KeyboardFocus::setHome(&w.window, {});
}
