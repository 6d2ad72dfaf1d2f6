/*
 * Drives the real palette widget inside a shown window with simulated keys and mouse, and checks
 * focus, geometry, row texts, highlighting and scrolling. Tests open it through UIState, type into
 * its search field and read the outcome from the controller, the row list or the fake host's
 * counters. Notes are searched asynchronously, so a test that reads results for a typed query
 * first waits with searched(). Row indices run through notes, passwords and commands together and
 * have to be looked up again when the query changes.
 */
#include "mainwindow/CommandPalette.h"

#include "CommandPaletteTestSupport.h"
#include "mainwindow/CommandPaletteController.h"
#include "mainwindow/MainWindowTestAccess.h"
#include "mainwindow/PaletteRow.h"
#include "support/AsyncTest.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace pellum;
using namespace pellum::test;

namespace {

// Puts a palette and an ordinary line edit in one window, so that tests can follow the focus from
// one to the other and back.
class CommandPaletteViewTest : public PaletteTest {
protected:
    // Owns the two widgets below as its children; their raw pointers are dangling once it is
    // reset.
    std::unique_ptr<QWidget> window;
    QLineEdit *other = nullptr;
    CommandPalette *palette = nullptr;

    void SetUp() override
    {
        PaletteTest::SetUp();
        // The dates set the order of the rows for an empty query: the untitled note of day 14 is
        // row 0, "Çay ve çay" row 1 and "Kitaplar" row 2. "Eski", from day 1, is the fourth and
        // falls outside the three notes shown.
        openWith({
            noteItem(testID(1), notePayloadAt(QString(), 14, QStringLiteral("başlıksız bir not"))),
            noteItem(testID(2),
                [] {
                    // Built in a lambda because the helper has no parameter for the notebook,
                    // which the row shows at its trailing edge.
                    NotePayload p = notePayloadAt(QStringLiteral("Çay ve çay"), 13, QStringLiteral("demlik"));
                    p.notebook = QStringLiteral("Kişisel");
                    return p;
                }()),
            noteItem(testID(3), notePayloadAt(QStringLiteral("Kitaplar"), 12, QStringLiteral("okuma listesi"))),
            noteItem(testID(4), notePayloadAt(QStringLiteral("Eski"), 1)),
        });
        window = std::make_unique<QWidget>();
        window->resize(1000, 800);
        auto *layout = new QVBoxLayout(window.get());
        other = new QLineEdit(window.get());
        layout->addWidget(other);
        layout->addStretch();
        palette = new CommandPalette(ui, host, window.get());
        window->show();
        QApplication::setActiveWindow(window.get());
        // Focus checks and key events depend on an active window, so the setup stops here if the
        // window does not become active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // Gives the focus a known owner before the palette opens, so its return can be checked.
        other->setFocus();
    }

    void TearDown() override
    {
        // The palette works on the host, the UIState and the vault, so it has to go before the
        // base class takes its part down.
        window.reset();
        PaletteTest::TearDown();
    }

    CommandPaletteController &state() const { return MainWindowTestAccess::controller(palette); }
    // The notes of what was typed are searched off the typing.
    bool searched() const
    {
        // Returns false when the wait runs out, so callers assert it before they read any rows.
        return waitUntil([this] { return !state().searchingNotes(); });
    }
    PaletteRowList &list() const { return *MainWindowTestAccess::rowList(palette); }

    int indexOfCommand(const char *id) const
    {
        // Looks through the rows as they are now. The index counts the notes and passwords in
        // front of the commands, and a command the current query filters out gives -1.
        const auto &rows = state().rows();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].kind == CommandPaletteController::Row::Kind::command
                && rows[i].command.id == QLatin1StringView(id))
                return static_cast<int>(i);
        return -1;
    }
};

TEST_F(CommandPaletteViewTest, ShowsOverTheWindowWithFocusInItsFieldAndGivesItBack)
{
    EXPECT_FALSE(palette->isVisible());
    ui.setShowPalette(true);
    // The palette follows the flag at once, without a turn of the event loop.
    EXPECT_TRUE(palette->isVisible());
    EXPECT_EQ(palette->geometry(), window->rect());
    EXPECT_TRUE(MainWindowTestAccess::searchField(palette)->hasFocus());
    EXPECT_EQ(MainWindowTestAccess::panel(palette)->width(), 640);
    EXPECT_EQ(MainWindowTestAccess::panel(palette)->y(), 112);

    // Tab and Shift+Tab stay in the overlay.
    QTest::keyClick(MainWindowTestAccess::searchField(palette), Qt::Key_Tab);
    // The line edit beneath would be the next stop for Tab; the focus must not reach it while the
    // overlay is up.
    EXPECT_TRUE(MainWindowTestAccess::searchField(palette)->hasFocus());
    QTest::keyClick(MainWindowTestAccess::searchField(palette), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(MainWindowTestAccess::searchField(palette)->hasFocus());

    QTest::keyClicks(MainWindowTestAccess::searchField(palette), QStringLiteral("kit"));
    QTest::keyClick(MainWindowTestAccess::searchField(palette), Qt::Key_Escape);
    EXPECT_FALSE(ui.showPalette());
    EXPECT_FALSE(palette->isVisible());
    // Closing returns the focus to the field that had it, and that field's empty text shows that
    // the typed "kit" stayed in the palette.
    EXPECT_TRUE(other->hasFocus());
    EXPECT_TRUE(other->text().isEmpty());

    ui.setShowPalette(true);
    EXPECT_TRUE(MainWindowTestAccess::searchField(palette)->text().isEmpty()) << "every showing starts empty";

    window->resize(1200, 700);
    // The overlay follows the window's size while it is shown, and the panel is centred anew:
    // (1200 - 640) / 2 = 280.
    EXPECT_EQ(palette->geometry(), window->rect());
    EXPECT_EQ(MainWindowTestAccess::panel(palette)->x(), (1200 - 640) / 2);
}

TEST_F(CommandPaletteViewTest, SectionsEmptyStateAndRowTexts)
{
    ui.setShowPalette(true);
    // With an empty query and the gate closed there are just two sections, notes and commands.
    EXPECT_EQ(MainWindowTestAccess::sectionTitles(list()), QStringList({ QStringLiteral("NOTLAR"), QStringLiteral("KOMUTLAR") }));
    EXPECT_FALSE(MainWindowTestAccess::emptyText(list()).has_value());
    // A note without a title gets a placeholder there, and its body supplies the detail line.
    EXPECT_EQ(MainWindowTestAccess::rowLook(list(), 0).title, QStringLiteral("Adsız not"));
    EXPECT_EQ(MainWindowTestAccess::rowLook(list(), 0).detail, QStringLiteral("başlıksız bir not"));
    EXPECT_EQ(MainWindowTestAccess::rowLook(list(), 1).trailing, QStringLiteral("Kişisel"));

    const PaletteRowLook newNote = MainWindowTestAccess::rowLook(list(), indexOfCommand("new"));
    EXPECT_EQ(newNote.title, QStringLiteral("Yeni not"));
    EXPECT_EQ(newNote.chips, QStringList({ QStringLiteral("Ctrl+N") }));
    EXPECT_FALSE(newNote.detail.has_value());
    // A command without a shortcut has no chip. Row 0 holds the highlight here, so no return chip
    // is added to this one either.
    EXPECT_TRUE(MainWindowTestAccess::rowLook(list(), indexOfCommand("trash")).chips.isEmpty());
    EXPECT_EQ(
        MainWindowTestAccess::rowLook(list(), indexOfCommand("capture")).chips, QStringList({ QStringLiteral("Ctrl+Shift+N") }));

    QTest::keyClicks(MainWindowTestAccess::searchField(palette), QStringLiteral("bulunmayan"));
    // No "Sonuç yok" before the notes are searched: the room stays empty.
    EXPECT_TRUE(state().searchingNotes());
    EXPECT_FALSE(MainWindowTestAccess::emptyText(list()).has_value());
    // The height is taken while the search still runs and compared after it: the room kept for the
    // answer has to equal that of the empty text, or the panel would jump when the result arrives.
    const double waitingHeight = list().contentHeight();
    ASSERT_TRUE(searched());
    EXPECT_DOUBLE_EQ(list().contentHeight(), waitingHeight);
    EXPECT_TRUE(MainWindowTestAccess::sectionTitles(list()).isEmpty());
    EXPECT_EQ(MainWindowTestAccess::emptyText(list()), QStringLiteral("Sonuç yok"));

    // The gate is opened before the query is set, so that passwords take part in this search.
    host.gateOpen = true;
    vault->addPassword(passwordPayload(QStringLiteral("Çaycı"), QStringLiteral("pw")));
    MainWindowTestAccess::searchField(palette)->setText(QStringLiteral("çay"));
    ASSERT_TRUE(searched());
    EXPECT_EQ(
        MainWindowTestAccess::sectionTitles(list()), QStringList({ QStringLiteral("NOTLAR"), QStringLiteral("PAROLALAR") }));
    // Row 0 is the note "Çay ve çay", so the password comes next at 1.
    const PaletteRowLook password = MainWindowTestAccess::rowLook(list(), 1);
    EXPECT_EQ(password.title, QStringLiteral("Çaycı"));
    EXPECT_EQ(password.detail, QStringLiteral("ayse"));
    // The title contains the query and is still left unmarked, unlike a note's title.
    EXPECT_TRUE(password.titleMarks.isEmpty() && password.chips.isEmpty());
}

TEST_F(CommandPaletteViewTest, OnlyTheFirstOccurrenceIsMarkedAndTheReturnChipFollowsTheHighlight)
{
    ui.setShowPalette(true);
    QTest::keyClicks(MainWindowTestAccess::searchField(palette), QStringLiteral("CAY"));
    ASSERT_TRUE(searched());
    ASSERT_EQ(MainWindowTestAccess::noteRowCount(state()), 1);
    const PaletteRowLook tea = MainWindowTestAccess::rowLook(list(), 0);
    ASSERT_EQ(tea.titleMarks.size(), 1);
    // "CAY" matches "Çay" at 0 despite case and cedilla; the second one, at 7, stays unmarked.
    EXPECT_EQ(tea.titleMarks.front().start, 0);
    EXPECT_EQ(tea.titleMarks.front().length, 3);
    EXPECT_EQ(tea.chips, QStringList({ QStringLiteral("↵") }));

    MainWindowTestAccess::searchField(palette)->clear();
    QTest::keyClick(MainWindowTestAccess::searchField(palette), Qt::Key_Space); // spaces only: the empty list, first row
    // A query of spaces counts as empty, so the three newest notes are back.
    ASSERT_EQ(MainWindowTestAccess::noteRowCount(state()), 3);
    QTest::keyClick(MainWindowTestAccess::searchField(palette), Qt::Key_Down);
    EXPECT_EQ(state().highlighted(), 1);
    EXPECT_TRUE(MainWindowTestAccess::rowLook(list(), 0).chips.isEmpty());
    EXPECT_EQ(MainWindowTestAccess::rowLook(list(), 1).chips, QStringList({ QStringLiteral("↵") }));
    EXPECT_TRUE(MainWindowTestAccess::rowLook(list(), 1).highlighted);
    QTest::keyClick(MainWindowTestAccess::searchField(palette), Qt::Key_Up);
    QTest::keyClick(MainWindowTestAccess::searchField(palette), Qt::Key_Up);
    // The highlight was at 1 and Up was pressed twice: it stops at the first row and does not wrap
    // to the last.
    EXPECT_EQ(state().highlighted(), 0);
}

TEST_F(CommandPaletteViewTest, ReturnRunsTheHighlightedRowAndClicksRunTheirRow)
{
    ui.setShowPalette(true);
    // Return typed before the notes are searched runs the first of them.
    QTest::keyClicks(MainWindowTestAccess::searchField(palette), QStringLiteral("kitap"));
    // Sent without waiting for the search. The key is remembered and takes effect when the notes
    // arrive, which is why the next line polls for the selected note.
    QTest::keyClick(MainWindowTestAccess::searchField(palette), Qt::Key_Return);
    EXPECT_TRUE(waitUntil([this] { return ui.selectedNoteID() == testID(3); }));
    EXPECT_FALSE(palette->isVisible());

    ui.setShowPalette(true);
    const int lock = indexOfCommand("lock");
    // The rectangle is in the coordinates of the row list, which is the widget that scrolls. The
    // same point therefore serves for scrolling it into view and for the click on the list.
    const QPoint at = MainWindowTestAccess::rowRect(list(), lock).center().toPoint();
    MainWindowTestAccess::resultArea(palette)->ensureVisible(at.x(), at.y());
    QTest::mouseClick(&list(), Qt::LeftButton, {}, at);
    EXPECT_EQ(host.locks, 1);
    EXPECT_FALSE(ui.showPalette());
}

TEST_F(CommandPaletteViewTest, PointerHighlightsTheRowItEntersAndTypingResetsIt)
{
    ui.setShowPalette(true);
    const QPoint second = MainWindowTestAccess::rowRect(list(), 2).center().toPoint();
    QTest::mouseMove(&list(), second);
    // Moving the pointer over a row is enough to highlight it; no click is needed.
    EXPECT_EQ(state().highlighted(), 2);
    QTest::keyClick(MainWindowTestAccess::searchField(palette), Qt::Key_E);
    // The new text changes the rows, so the highlight returns to the first one even though the
    // pointer has not moved.
    EXPECT_EQ(state().highlighted(), 0);
}

TEST_F(CommandPaletteViewTest, BackdropClickClosesPanelClickDoesNot)
{
    ui.setShowPalette(true);
    // The point is near the panel's top edge, within the panel itself, where a click must not
    // count as one on the backdrop.
    QTest::mouseClick(MainWindowTestAccess::panel(palette), Qt::LeftButton, {}, QPoint(300, 5));
    EXPECT_TRUE(ui.showPalette());
    // In the window's width of 1000 the panel starts at x = (1000 - 640) / 2 = 180, so x = 10 hits
    // the backdrop.
    QTest::mouseClick(palette, Qt::LeftButton, {}, QPoint(10, 700));
    EXPECT_FALSE(ui.showPalette());

    EXPECT_GT(CommandPalette::backdropOpacity(Appearance::dark), CommandPalette::backdropOpacity(Appearance::light));
    EXPECT_DOUBLE_EQ(CommandPalette::backdropOpacity(Appearance::dark), 0.62);
    EXPECT_DOUBLE_EQ(CommandPalette::backdropOpacity(Appearance::light), 0.35);
}

TEST_F(CommandPaletteViewTest, LongListsScrollWithinTheirHeightAndTheHighlightStaysInView)
{
    ui.setShowPalette(true);
    // The rows have to be taller than the area's 420 pixels, or there would be nothing to scroll
    // and the checks below would prove nothing.
    ASSERT_GT(list().contentHeight(), 420);
    EXPECT_EQ(MainWindowTestAccess::resultArea(palette)->height(), 420);
    QScrollBar *bar = MainWindowTestAccess::resultArea(palette)->verticalScrollBar();
    // Row rectangles are in list coordinates, so the visible part runs from the bar's value to
    // that value plus the viewport's height. An empty rectangle counts as not in view, which
    // catches a highlight without a row.
    const auto highlightInView = [&] {
        const QRectF row = MainWindowTestAccess::rowRect(list(), state().highlighted());
        const int top = bar->value();
        const int bottom = top + MainWindowTestAccess::resultArea(palette)->viewport()->height();
        return !row.isEmpty() && row.top() >= top && row.bottom() <= bottom;
    };
    // From row 0 it takes one press fewer than there are rows to reach the last one.
    const int last = static_cast<int>(state().rows().size()) - 1;
    for (int i = 0; i < last; ++i) {
        QTest::keyClick(MainWindowTestAccess::searchField(palette), Qt::Key_Down);
        // Checked after each press, because a highlight that left the view for a moment and came
        // back would go unseen at the end.
        EXPECT_TRUE(highlightInView()) << i;
    }
    EXPECT_EQ(state().highlighted(), last);
    EXPECT_GT(bar->value(), 0);
    for (int i = 0; i < last; ++i) {
        QTest::keyClick(MainWindowTestAccess::searchField(palette), Qt::Key_Up);
        EXPECT_TRUE(highlightInView()) << i;
    }
    // Back at the first row the list is scrolled right to the top, so the heading above that row
    // shows again as well.
    EXPECT_EQ(bar->value(), 0);

    // Return runs the row that is highlighted, in view.
    const int lock = indexOfCommand("lock");
    // Makes sure the command lies well down the list, and also rejects the -1 of a command that
    // was not found.
    ASSERT_GT(lock, 8);
    for (int i = 0; i < lock; ++i)
        QTest::keyClick(MainWindowTestAccess::searchField(palette), Qt::Key_Down);
    EXPECT_TRUE(highlightInView());
    QTest::keyClick(MainWindowTestAccess::searchField(palette), Qt::Key_Return);
    // The counter shows that Return ran the row the highlight had been moved to, after scrolling.
    EXPECT_EQ(host.locks, 1);

    ui.setShowPalette(true);
    QTest::keyClicks(MainWindowTestAccess::searchField(palette), QStringLiteral("kilitle"));
    ASSERT_TRUE(searched());
    EXPECT_LT(MainWindowTestAccess::resultArea(palette)->height(), 420);
    // A short result shrinks the area to its content. The height is rounded up, since cutting off
    // a fraction of a pixel would leave the list slightly too tall for its area.
    EXPECT_EQ(MainWindowTestAccess::resultArea(palette)->height(), static_cast<int>(std::ceil(list().contentHeight())));
}

TEST_F(CommandPaletteViewTest, ThePanelFitsAShortWindowFooterIncluded)
{
    struct Case {
        int width, height;
    };
    // The list's usual 420 pixels below the panel's top at 112 reach to 532, before field and
    // footer are added. That cannot fit a height of 360, so there the list has to give way, while
    // 900 leaves room for the full size.
    for (const Case c : { Case { 960, 600 }, Case { 700, 360 }, Case { 1440, 900 } }) {
        SCOPED_TRACE(c.height);
        window->resize(c.width, c.height);
        ui.setShowPalette(true);
        // Lets pending layout work finish before the geometry is read.
        QApplication::processEvents();
        const QRect panel = MainWindowTestAccess::panel(palette)->geometry();
        // QRect's bottom() is top + height - 1, so the last pixel row of a 600 pixel window is
        // 599. The check on the panel's parts below uses the same rule.
        EXPECT_LE(panel.bottom(), c.height - 1);
        EXPECT_GE(panel.top(), 0);
        // Every part of the panel, the footer last, lies inside it.
        for (QWidget *part : MainWindowTestAccess::panel(palette)->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (part->isVisible()) {
                // Parts are placed relative to the panel, so they are compared with its height and
                // not with the window's.
                EXPECT_LE(part->geometry().bottom(), panel.height() - 1) << part->metaObject()->className();
            }
        }
        // However short the window, some of the list must remain to be seen.
        EXPECT_GT(MainWindowTestAccess::resultArea(palette)->height(), 0);
        // Walked to the end, the highlight stays in the shortened list.
        const int last = static_cast<int>(state().rows().size()) - 1;
        for (int i = 0; i < last; ++i)
            QTest::keyClick(MainWindowTestAccess::searchField(palette), Qt::Key_Down);
        const QRectF row = MainWindowTestAccess::rowRect(list(), last);
        const int top = MainWindowTestAccess::resultArea(palette)->verticalScrollBar()->value();
        // Same test as for long lists, now against a viewport that may be less than 420 pixels
        // high.
        EXPECT_GE(row.top(), top);
        EXPECT_LE(row.bottom(), top + MainWindowTestAccess::resultArea(palette)->viewport()->height());
        // Closing here lets the next size begin with a new showing, an empty query and the layout
        // worked out afresh.
        QTest::keyClick(MainWindowTestAccess::searchField(palette), Qt::Key_Escape);
        EXPECT_FALSE(ui.showPalette());
    }
    // At full size the panel keeps its place and its full list height.
    ui.setShowPalette(true);
    // The window still has the last case's 1440 by 900, so the shortening from the smaller sizes
    // must have left no trace.
    EXPECT_EQ(MainWindowTestAccess::panel(palette)->geometry().top(), 112);
    EXPECT_EQ(MainWindowTestAccess::resultArea(palette)->height(), 420);
}

} // namespace
