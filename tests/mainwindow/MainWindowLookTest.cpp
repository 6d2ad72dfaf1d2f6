// The main window at its minimum size under the application's own look:
// every scroll area uses the themed scroll bar, and texts that do not fit
// are cut at their end with "…" instead of being clipped.
#include "app/model/AppModelTestSupport.h"

#include "app/model/UIState.h"
#include "app/ui/AppLook.h"
#include "app/ui/AppStyle.h"
#include "app/ui/AppUITestAccess.h"
#include "app/ui/StyledButton.h"
#include "mainwindow/MainWindowView.h"
#include "notes/EditorHeader.h"
#include "notes/NoteCardParts.h"
#include "notes/NoteTitleField.h"
#include "notes/NotesTestAccess.h"
#include "platform/UserDefaults.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTextCursor>
#include <QToolButton>

using namespace pellum;
using namespace pellum::test;

namespace {

// Brings the window to a stable state before anything is measured. Objects handed to deleteLater()
// go first, since processEvents() does not by itself delete them when no event loop is running;
// they would otherwise still turn up in findChildren(). The second call then handles the pending
// layout, show and paint events. Tests call this after each change to ui or to the window size
// that they want to look at.
void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

class MainWindowLookTest : public AppModelFixture {
protected:
    static void SetUpTestSuite()
    {
        // Function-local statics live until the program ends, so the tests of the suite share one
        // theme. The defaults are declared first and so are destroyed after the theme that was
        // started with them.
        static platform::InMemoryUserDefaults themeDefaults;
        static std::unique_ptr<AppTheme> theme = startInterface(themeDefaults, false);
    }

    void TearDown() override
    {
        // The window goes before the model and ui it was built on, and settle() then deletes what
        // its destruction has queued.
        window.reset();
        settle();
    }

    void openWindow()
    {
        window = std::make_unique<MainWindowView>(*model, ui);
        // Sized before it is shown, so that the first layout already happens at 960 by 600.
        window->resize(960, 600);
        window->show();
        settle();
    }

    // Every scroll bar of every scroll area shown now, with where it is.
    void expectThemedScrollBars(const char *where)
    {
        const QList<QAbstractScrollArea *> areas = window->findChildren<QAbstractScrollArea *>();
        int checked = 0;
        for (QAbstractScrollArea *area : areas) {
            // Pages that are hidden at the moment are skipped, which is why the tests call this
            // again for each scope and for the palette.
            if (!area->isVisible())
                continue;
            // Both bars are checked even when the content fits and a bar is not on screen, so each
            // visible area adds two to the count.
            for (QScrollBar *bar : { area->verticalScrollBar(), area->horizontalScrollBar() }) {
                const QString name = QString::fromLatin1(area->metaObject()->className());
                EXPECT_TRUE(AppUITestAccess::isApplied(bar)) << where << ": " << name.toStdString();
                EXPECT_EQ(bar->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, bar),
                    AppStyle::kScrollBarExtent)
                    << where << ": " << name.toStdString();
                // Filled in by hand instead of being taken from the bar, so the answer does not
                // depend on how much content there is: a range of 0 to 100 with a page of 10 is
                // one that can scroll. An empty rectangle for the add-line control means that no
                // arrow button is drawn.
                QStyleOptionSlider option;
                option.initFrom(bar);
                option.orientation = bar->orientation();
                option.minimum = 0;
                option.maximum = 100;
                option.pageStep = 10;
                EXPECT_TRUE(bar->style()
                                ->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarAddLine, bar)
                                .isEmpty())
                    << where << ": " << name.toStdString();
                ++checked;
            }
        }
        // Without this the check would pass when no scroll area was visible at all.
        EXPECT_GT(checked, 0) << where;
    }

    // Declared before window, because members are destroyed in reverse order and the window refers
    // to ui.
    UIState ui { &clock };
    std::unique_ptr<MainWindowView> window;
};

} // namespace

TEST_F(MainWindowLookTest, EveryScrollAreaUsesTheThemedScrollBar)
{
    startLocalVault();
    // A body of 80 lines cannot fit a window 600 pixels high, which would leave 7.5 pixels for a
    // line, so the editor really has something to scroll.
    for (int i = 0; i < 30; ++i)
        model->vault()->createNote(QStringLiteral("Not %1").arg(i), QString(QStringLiteral("satır\n")).repeated(80));
    openWindow();
    // Opens a note, so that the editor's scroll area is among those checked along with the list's.
    ui.setSelectedNoteID(model->vault()->notes().front().id);
    settle();
    expectThemedScrollBars("notes");
    ui.setScope(NoteScope::trash());
    settle();
    expectThemedScrollBars("trash");
    ui.setScope(NoteScope::all());
    ui.setShowPalette(true);
    settle();
    expectThemedScrollBars("palette");
}

TEST_F(MainWindowLookTest, TrashRowsAtTheMinimumSizeEndInAnEllipsis)
{
    startLocalVault();
    const Note note = model->vault()->createNote(QStringLiteral("Geçen yılın bütçe planı ve tüm ekip için özet"),
        QString::fromUtf8("Geçen yılın bütçe planı, gözden geçirilmiş hâliyle birlikte tüm ekip için ayrıntılı bir "
                          "özet ve sonraki adımlar"));
    model->vault()->setDeleted(note.id, true);
    openWindow();
    ui.setScope(NoteScope::trash());
    settle();
    PaletteLabel *line = window->findChild<PaletteLabel *>(QStringLiteral("rowLine"));
    ASSERT_NE(line, nullptr);
    ASSERT_TRUE(line->isVisible());
    // The text as drawn, after cutting. The label's own text() would not tell whether anything was
    // left out.
    const QString shown = AppUITestAccess::shownText(line);
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    // Ending in "…" is not enough: the shortened text must also fit the label, or it would be
    // clipped after all.
    EXPECT_LE(line->fontMetrics().horizontalAdvance(shown), line->contentsRect().width());
    // The row's buttons keep their room.
    QWidget *row = window->findChild<QWidget *>(QStringLiteral("noteRow"));
    ASSERT_NE(row, nullptr);
    QWidget *restore = row->findChild<QWidget *>(QStringLiteral("restoreButton"));
    ASSERT_NE(restore, nullptr);
    // When room is short the text has to give way, not the button, which keeps at least its
    // preferred width.
    EXPECT_GE(restore->width(), restore->sizeHint().width());
    // The label's right edge is converted to the row's coordinates before it is compared with the
    // button's left edge. A label starting at 12 and 200 wide ends at 212, so the button may start
    // at 212 or later.
    EXPECT_LE(line->mapTo(row, QPoint(line->width(), 0)).x(), restore->x());
    // The list keeps its heading.
    PaletteLabel *heading = window->findChild<PaletteLabel *>(QStringLiteral("trashHeading"));
    ASSERT_NE(heading, nullptr);
    EXPECT_TRUE(heading->isVisible());
    EXPECT_EQ(AppUITestAccess::shownText(heading), QString::fromUtf8("Çöp kutusu"));
}

TEST_F(MainWindowLookTest, EditorHeaderAndTitleAtTheMinimumSize)
{
    startLocalVault();
    const QString title = QString::fromUtf8("Yeni başlayanlar için koyu ve açık görünümde uzun bir tema denemesi");
    const Note note = model->vault()->createNote(title, QStringLiteral("metin"), QStringLiteral("Kişisel"));
    openWindow();
    ui.setSelectedNoteID(note.id);
    settle();
    auto *header = window->findChild<EditorHeader *>();
    ASSERT_NE(header, nullptr);
    ASSERT_TRUE(header->isVisible());

    // No item of the header row is drawn over another or past its edge.
    QList<QWidget *> items;
    // Direct children are the items laid out in the row; what lies inside them would overlap its
    // own parent. Child windows such as popups have a geometry of their own on the screen and are
    // left out.
    for (QWidget *w : header->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (w->isVisible() && !w->isWindow())
            items << w;
    // Keeps the overlap check from passing on an almost empty row.
    ASSERT_GE(items.size(), 8);
    for (qsizetype i = 0; i < items.size(); ++i) {
        EXPECT_TRUE(header->rect().contains(items[i]->geometry())) << items[i]->metaObject()->className();
        // An item may be squeezed, but not to nothing: one that needs 28 pixels must get all 28,
        // while one that needs 300 must get at least 40.
        EXPECT_GE(items[i]->width(), std::min(items[i]->minimumSizeHint().width(), 40))
            << items[i]->metaObject()->className();
        // Starting at i + 1 compares each pair once and no item with itself; 8 items make 28
        // pairs.
        for (qsizetype j = i + 1; j < items.size(); ++j)
            EXPECT_FALSE(items[i]->geometry().intersects(items[j]->geometry()))
                << items[i]->metaObject()->className() << " and " << items[j]->metaObject()->className();
    }
    // The title is cut at its end, the notebook shown whole; the save state
    // is whole or left out, never cut.
    PaletteLabel *crumbTitle = nullptr;
    PaletteLabel *crumbNotebook = nullptr;
    for (PaletteLabel *label : header->findChildren<PaletteLabel *>()) {
        // Labels are found by their full text, which still matches when the drawn text has been
        // cut.
        if (label->text() == title)
            crumbTitle = label;
        if (label->text() == QString::fromUtf8("Kişisel"))
            crumbNotebook = label;
    }
    ASSERT_NE(crumbTitle, nullptr);
    ASSERT_NE(crumbNotebook, nullptr);
    const QString shownTitle = AppUITestAccess::shownText(crumbTitle);
    EXPECT_TRUE(shownTitle.endsWith(QChar(0x2026))) << shownTitle.toStdString();
    EXPECT_TRUE(shownTitle.startsWith(QStringLiteral("Yeni"))) << shownTitle.toStdString();
    EXPECT_EQ(AppUITestAccess::shownText(crumbNotebook), QString::fromUtf8("Kişisel"));
    // Passes as well when no such label is visible, since leaving the text out is allowed.
    for (QLabel *label : header->findChildren<QLabel *>())
        if (label->text() == QStringLiteral("Kaydedildi") && label->isVisible()) {
            EXPECT_GE(label->width(), label->sizeHint().width());
        }
    // At this width the row has no room for the text: the symbol stays.
    EXPECT_FALSE(NotesTestAccess::showsSaveStateText(header));
    // Widening and then narrowing again shows that the text comes back when there is room. The
    // return to 960 also matters for the title field, which is checked at the minimum size.
    window->resize(1440, 900);
    settle();
    EXPECT_TRUE(NotesTestAccess::showsSaveStateText(header));
    window->resize(960, 600);
    settle();

    // The title field, not focused, shows the title from its first letter.
    auto *field = window->findChild<NoteTitleField *>();
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(field->isVisible());
    field->clearFocus();
    settle();
    // A new cursor on the document stands at position 0, before the first letter. Its rectangle is
    // given in viewport coordinates, so in a field scrolled towards its end it would lie outside
    // the viewport.
    QTextCursor start(field->document());
    const QRect first = field->cursorRect(start);
    EXPECT_TRUE(field->viewport()->rect().contains(first.center())) << first.x() << "," << first.y();
    // The field must be tall enough for its whole content, so that no line of a wrapped title is
    // hidden.
    EXPECT_GE(field->height(), NotesTestAccess::contentHeight(field));
}

TEST_F(MainWindowLookTest, TheMoreButtonIsAFlatIconButtonInBothAppearances)
{
    startLocalVault();
    const Note note = model->vault()->createNote(QStringLiteral("Not"), QStringLiteral("metin"));
    openWindow();
    ui.setSelectedNoteID(note.id);
    settle();
    QToolButton *more = nullptr;
    for (QToolButton *button : window->findChildren<QToolButton *>())
        if (button->accessibleName() == QString::fromUtf8("Diğer seçenekler"))
            more = button;
    ASSERT_NE(more, nullptr);
    // Drawn by the application's style itself, not through a style sheet.
    EXPECT_TRUE(more->styleSheet().isEmpty());
    // Where a style sheet applies, Qt puts a style of its own in front of the widget's style, and
    // this cast would then give null.
    EXPECT_TRUE(qobject_cast<AppStyle *>(more->style()));

    // A point inside the rounded square, clear of the symbol.
    const QPoint inside(more->width() / 2, 4);
    // Draws the button by itself into a transparent image. DrawChildren without
    // DrawWindowBackground keeps the background from being filled in, so a pixel that the button
    // does not paint keeps alpha 0.
    const auto paint = [more] {
        QImage image(more->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        more->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    for (const Appearance appearance : { Appearance::light, Appearance::dark }) {
        SCOPED_TRACE(appearance == Appearance::dark ? "dark" : "light");
        setForcedAppearance(window.get(), appearance);
        const QColor highlight = Palette::of(appearance).highlight;
        EXPECT_EQ(paint().pixelColor(inside).alpha(), 0);
        // Under the pointer, and held down while its menu is open: the
        // highlight fill of the appearance.
        more->setAttribute(Qt::WA_UnderMouse, true);
        EXPECT_EQ(paint().pixelColor(inside), highlight);
        more->setAttribute(Qt::WA_UnderMouse, false);
        more->setDown(true);
        EXPECT_EQ(paint().pixelColor(inside), highlight);
        more->setDown(false);
    }
}
