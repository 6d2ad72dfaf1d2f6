// The main window at its minimum size under the application's own look:
// every scroll area uses the themed scroll bar, and texts that do not fit
// are cut at their end with "…" instead of being clipped.
#include "app/AppModelTestSupport.h"

#include "app/AppLook.h"
#include "app/AppStyle.h"
#include "app/UIState.h"
#include "mainwindow/MainWindowView.h"
#include "notes/NoteCardParts.h"
#include "platform/UserDefaults.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QScrollBar>
#include <QStyleOptionSlider>

using namespace pellum;
using namespace pellum::test;

namespace {

void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

class MainWindowLookTest : public AppModelFixture {
protected:
    static void SetUpTestSuite()
    {
        static platform::InMemoryUserDefaults themeDefaults;
        static std::unique_ptr<AppTheme> theme = startInterface(themeDefaults, false);
    }

    void TearDown() override
    {
        window.reset();
        settle();
    }

    void openWindow()
    {
        window = std::make_unique<MainWindowView>(*model, ui);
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
            if (!area->isVisible())
                continue;
            for (QScrollBar *bar : { area->verticalScrollBar(), area->horizontalScrollBar() }) {
                const QString name = QString::fromLatin1(area->metaObject()->className());
                EXPECT_TRUE(AppStyle::isApplied(bar)) << where << ": " << name.toStdString();
                EXPECT_EQ(bar->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, bar),
                    AppStyle::kScrollBarExtent)
                    << where << ": " << name.toStdString();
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
        EXPECT_GT(checked, 0) << where;
    }

    UIState ui { &clock };
    std::unique_ptr<MainWindowView> window;
};

} // namespace

TEST_F(MainWindowLookTest, EveryScrollAreaUsesTheThemedScrollBar)
{
    startLocalVault();
    for (int i = 0; i < 30; ++i)
        model->vault()->createNote(QStringLiteral("Not %1").arg(i), QString(QStringLiteral("satır\n")).repeated(80));
    openWindow();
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
    ThemedLabel *line = window->findChild<ThemedLabel *>(QStringLiteral("rowLine"));
    ASSERT_NE(line, nullptr);
    ASSERT_TRUE(line->isVisible());
    const QString shown = line->shownText();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_LE(line->fontMetrics().horizontalAdvance(shown), line->contentsRect().width());
    // The row's buttons keep their room.
    QWidget *row = window->findChild<QWidget *>(QStringLiteral("noteRow"));
    ASSERT_NE(row, nullptr);
    QWidget *restore = row->findChild<QWidget *>(QStringLiteral("restoreButton"));
    ASSERT_NE(restore, nullptr);
    EXPECT_GE(restore->width(), restore->sizeHint().width());
    EXPECT_LE(line->mapTo(row, QPoint(line->width(), 0)).x(), restore->x());
    // The list keeps its heading.
    ThemedLabel *heading = window->findChild<ThemedLabel *>(QStringLiteral("trashHeading"));
    ASSERT_NE(heading, nullptr);
    EXPECT_TRUE(heading->isVisible());
    EXPECT_EQ(heading->shownText(), QString::fromUtf8("Çöp kutusu"));
}
