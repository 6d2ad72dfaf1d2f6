#include "markdown/MarkdownTestAccess.h"
#include "markdown/NoteText.h"
#include "notes/MarkdownBodyView.h"
#include "notes/NotesTestAccess.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QScrollBar>
#include <QTest>

#include <memory>

using namespace pellum;
using namespace Qt::StringLiterals;

namespace {

class BodyView : public ::testing::Test {
protected:
    void show(const QString &text, bool compact = false, bool links = true)
    {
        view = std::make_unique<MarkdownBodyView>();
        opened.clear();
        view->setText(text);
        view->setCompact(compact);
        view->setLinks(links);
        NotesTestAccess::setLinkOpener(view, [this](const QUrl &url) { opened.append(url); });
        view->resize(600, 800);
        view->show();
        QApplication::processEvents();
    }

    QList<QAbstractButton *> taskButtons() const
    {
        QList<QAbstractButton *> visible;
        for (auto *b : view->viewport()->findChildren<QAbstractButton *>()) {
            if (b->isVisible())
                visible.append(b);
        }
        std::sort(visible.begin(), visible.end(), [](auto *a, auto *b) { return a->y() < b->y(); });
        return visible;
    }

    void clickAt(QPointF pos) { QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, pos.toPoint()); }

    std::unique_ptr<MarkdownBodyView> view;
    QList<QUrl> opened;
};

int countColour(const QImage &image, const QRect &area, const QColor &colour)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) < 12 && std::abs(c.green() - colour.green()) < 12
                && std::abs(c.blue() - colour.blue()) < 12)
                ++n;
        }
    }
    return n;
}

} // namespace

TEST_F(BodyView, EmptyTextDrawsNothingAcrossTheWidth)
{
    show(u""_s);
    EXPECT_TRUE(NotesTestAccess::visibleRows(view).isEmpty());
    EXPECT_EQ(view->contentHeight(), 0);
    EXPECT_EQ(view->viewport()->width(), 600);
}

TEST_F(BodyView, HeadingSizesFollowCompact)
{
    const QString text = u"# One\n## Two\n### Three"_s;
    for (const bool compact : { false, true }) {
        show(text, compact);
        const auto rows = NotesTestAccess::visibleRows(view);
        ASSERT_EQ(rows.size(), 3);
        const MarkdownAppearance &a = NotesTestAccess::appearance(view);
        EXPECT_DOUBLE_EQ(rows[0].font.pointSizeF(), a.font(24).pointSizeF());
        EXPECT_DOUBLE_EQ(rows[1].font.pointSizeF(), a.font(compact ? 19 : 20).pointSizeF());
        EXPECT_DOUBLE_EQ(rows[2].font.pointSizeF(), a.font(17.5).pointSizeF());
        EXPECT_EQ(rows[0].font.weight(), QFont::DemiBold);
    }
}

TEST_F(BodyView, SpacingBetweenRowsAndTaskPadding)
{
    const QString text = u"one\n\ntwo\n- [ ] task"_s;
    show(text, false);
    auto rows = NotesTestAccess::visibleRows(view);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_DOUBLE_EQ(rows[1].rect.top() - rows[0].rect.bottom(), 12);
    const qreal normalTask = rows[2].rect.height();
    show(text, true);
    rows = NotesTestAccess::visibleRows(view);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_DOUBLE_EQ(rows[1].rect.top() - rows[0].rect.bottom(), 10);
    EXPECT_DOUBLE_EQ(rows[2].rect.height() - normalTask, 4);
}

TEST_F(BodyView, ConsecutiveQuotesAreSeparateBoxes)
{
    show(u"> first\n> second"_s);
    const auto rows = NotesTestAccess::visibleRows(view);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].kind, MDBlock::Kind::Quote);
    EXPECT_EQ(rows[1].kind, MDBlock::Kind::Quote);
    EXPECT_GT(rows[1].rect.top(), rows[0].rect.bottom());
}

TEST_F(BodyView, CheckboxClickReportsTheTaskLine)
{
    show(u"a\nb\nc\n\n```\ncode\n```\n- [ ] seventh line\n- [x] done"_s);
    QList<qint64> toggled;
    view->setOnToggle([&](qint64 line) { toggled.append(line); });
    auto buttons = taskButtons();
    ASSERT_EQ(buttons.size(), 2);
    QTest::mouseClick(buttons[0], Qt::LeftButton);
    QTest::mouseClick(buttons[1], Qt::LeftButton, Qt::NoModifier, QPoint(buttons[1]->width() - 5, 5));
    EXPECT_EQ(toggled, (QList<qint64> { 7, 8 }));

    QAccessibleInterface *open = QAccessible::queryAccessibleInterface(buttons[0]);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->role(), QAccessible::Button);
    EXPECT_EQ(open->text(QAccessible::Name), u"seventh line"_s);
    EXPECT_EQ(open->text(QAccessible::Value), u"Açık"_s);
    QAccessibleInterface *done = QAccessible::queryAccessibleInterface(buttons[1]);
    EXPECT_EQ(done->text(QAccessible::Value), u"Tamamlandı"_s);
    EXPECT_TRUE(done->state().checked);

    // Without a handler the same checkbox ignores the click.
    view->setOnToggle({});
    QTest::mouseClick(buttons[0], Qt::LeftButton);
    EXPECT_EQ(toggled.size(), 2);
}

TEST_F(BodyView, ToggleThatRewritesTheTextFlipsTheCheckbox)
{
    // The owner changes the note inside the callback, as the editor does.
    show(u"intro\r\n  - [ ] call back\r\n- [x] done"_s);
    view->setOnToggle([this](qint64 line) { view->setText(toggleTaskLine(view->text(), line)); });
    QTest::mouseClick(taskButtons()[0], Qt::LeftButton);
    EXPECT_EQ(view->text(), u"intro\r\n  - [x] call back\r\n- [x] done"_s);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(taskButtons()[0])->text(QAccessible::Value), u"Tamamlandı"_s);
    QTest::mouseClick(taskButtons()[1], Qt::LeftButton);
    EXPECT_EQ(view->text(), u"intro\r\n  - [x] call back\r\n- [ ] done"_s);
    EXPECT_EQ(taskButtons().size(), 2);
}

TEST_F(BodyView, DoneCheckboxIsAccentAndOpenIsMuted)
{
    show(u"- [x] done\n- [ ] open"_s);
    const QImage image = view->viewport()->grab().toImage();
    const auto rows = NotesTestAccess::visibleRows(view);
    ASSERT_EQ(rows.size(), 2);
    const QColor accent = NotesTestAccess::appearance(view).palette.accent;
    const QRect doneBox = QRectF(0, rows[0].rect.top(), 20, rows[0].rect.height()).toAlignedRect();
    const QRect openBox = QRectF(0, rows[1].rect.top(), 20, rows[1].rect.height()).toAlignedRect();
    EXPECT_GT(countColour(image, doneBox, accent), 100);
    EXPECT_EQ(countColour(image, openBox, accent), 0);
    EXPECT_GT(countColour(image, openBox, NotesTestAccess::appearance(view).palette.textMuted), 10);
}

TEST_F(BodyView, LinksOpenOnlyWhenOnAndAllowed)
{
    const QString text = u"[site](https://example.com/x) and [bad](javascript:alert(1))"_s;
    show(text, false, true);
    const auto rows = NotesTestAccess::visibleRows(view);
    ASSERT_EQ(rows.size(), 1);
    const QPointF onSite(8, rows[0].rect.center().y());
    clickAt(onSite);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], QUrl(u"https://example.com/x"_s));

    // The disallowed link lost its address: clicking its label opens nothing.
    const qreal badX = QFontMetricsF(rows[0].font).horizontalAdvance(u"site and b"_s);
    clickAt(QPointF(badX, rows[0].rect.center().y()));
    EXPECT_EQ(opened.size(), 1);

    // Sticky notes show links as text.
    show(text, true, false);
    clickAt(QPointF(8, NotesTestAccess::visibleRows(view)[0].rect.center().y()));
    EXPECT_TRUE(opened.isEmpty());
}

// Two tildes on each side strike the words through: no tilde is shown and
// one line runs across the words and the space between them.
TEST_F(BodyView, StruckTextIsDrawnStruckThrough)
{
    const auto longestInkRun = [this](const QString &text) {
        show(text);
        const auto rows = NotesTestAccess::visibleRows(view);
        EXPECT_EQ(rows.size(), 1);
        if (rows.size() != 1)
            return -1;
        const QImage image = view->viewport()->grab().toImage();
        const QRect area = rows[0].rect.toAlignedRect().intersected(image.rect());
        const int background = qGray(image.pixel(image.width() - 2, area.top()));
        int longest = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            int run = 0;
            for (int x = area.left(); x <= area.right(); ++x) {
                run = std::abs(qGray(image.pixel(x, y)) - background) > 40 ? run + 1 : 0;
                longest = std::max(longest, run);
            }
        }
        return longest;
    };
    EXPECT_LT(longestInkRun(u"önce eskimiş sözcük sonra"_s), 30);
    EXPECT_GT(longestInkRun(u"önce ~~eskimiş sözcük~~ sonra"_s), 80);
    const int middle = int(NotesTestAccess::visibleRows(view).at(0).rect.center().y());
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(2, middle));
    QTest::mouseMove(view->viewport(), QPoint(590, middle));
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(590, middle));
    EXPECT_EQ(NotesTestAccess::selectedText(view), u"önce eskimiş sözcük sonra"_s);
}

TEST_F(BodyView, CodeBlocksShowTheirTextAsWrittenInMonospace)
{
    show(u"```\n**word**\n```"_s);
    const auto rows = NotesTestAccess::visibleRows(view);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].kind, MDBlock::Kind::Code);
    EXPECT_EQ(rows[0].font.family(), NotesTestAccess::appearance(view).monoFamily);
    EXPECT_EQ(rows[0].font.weight(), QFont::Normal);
    EXPECT_EQ(MarkdownTestAccess::renderCount(NotesTestAccess::cache(view)), 0);

    // Selecting the whole row gives the asterisks back.
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(12, int(rows[0].rect.center().y())));
    QTest::mouseMove(view->viewport(), QPoint(590, int(rows[0].rect.center().y())));
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(590, int(rows[0].rect.center().y())));
    EXPECT_EQ(NotesTestAccess::selectedText(view), u"**word**"_s);
}

TEST_F(BodyView, UnchangedTextIsNotParsedOrRenderedAgain)
{
    const QString text = u"# Title\n\nbody *text*\n- [ ] task"_s;
    show(text);
    const auto renders = MarkdownTestAccess::renderCount(NotesTestAccess::cache(view));
    view->setText(QString(text.constData(), text.size()));
    view->viewport()->repaint();
    EXPECT_EQ(MarkdownTestAccess::parseCount(NotesTestAccess::cache(view)), 1);
    EXPECT_EQ(MarkdownTestAccess::renderCount(NotesTestAccess::cache(view)), renders);
    view->setText(text + u'!');
    EXPECT_EQ(MarkdownTestAccess::parseCount(NotesTestAccess::cache(view)), 2);
}

TEST_F(BodyView, ThemeSwitchRepaintsWithTheNewColours)
{
    show(u"```\ncode\n```"_s);
    const auto row = NotesTestAccess::visibleRows(view).at(0).rect;
    const QPoint inside(int(row.right()) - 4, int(row.center().y()));
    EXPECT_EQ(view->viewport()->grab().toImage().pixelColor(inside), MarkdownPalette::light().codeBackground);
    view->setAppearance(MarkdownAppearance::dark());
    EXPECT_EQ(view->viewport()->grab().toImage().pixelColor(inside), MarkdownPalette::dark().codeBackground);
    EXPECT_EQ(view->viewport()->grab().toImage().pixelColor(QPoint(2, 2)), MarkdownPalette::dark().pageBackground);
}

TEST_F(BodyView, LongNotesLayOutOnlyWhatIsInViewAndScrollSteadily)
{
    QString text;
    for (int i = 0; i < 3000; ++i)
        text += u"## Heading %1\nA paragraph with **bold** and a [link](https://example.com) that wraps across "
                "the width of the view at least once or twice.\n- [ ] a task\n> a quote\n\n"_s.arg(i);
    text += u"```\n"_s + u"code line\n"_s.repeated(200) + u"```\nlast paragraph"_s;
    show(text);
    EXPECT_LT(NotesTestAccess::visibleRows(view).size(), 40);
    // Rendered inline text only for the rows drawn so far.
    EXPECT_LT(MarkdownTestAccess::renderCount(NotesTestAccess::cache(view)), 60);

    // Small steps move the content by exactly the step, whatever the
    // estimates were.
    QScrollBar *bar = view->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    QApplication::processEvents();
    for (int step = 0; step < 30; ++step) {
        const auto before = NotesTestAccess::visibleRows(view);
        bar->setValue(bar->value() - 7);
        const auto after = NotesTestAccess::visibleRows(view);
        bool matched = false;
        for (const auto &a : after) {
            for (const auto &b : before) {
                if (a.block == b.block && a.rect.height() == b.rect.height()) {
                    EXPECT_NEAR(a.rect.top() - b.rect.top(), 7, 1) << "step " << step;
                    matched = true;
                    break;
                }
            }
            if (matched)
                break;
        }
        EXPECT_TRUE(matched);
    }

    bar->setValue(bar->maximum());
    QApplication::processEvents();
    const auto rows = NotesTestAccess::visibleRows(view);
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows.last().kind, MDBlock::Kind::Paragraph);
    EXPECT_NEAR(rows.last().rect.bottom(), view->viewport()->height(), 1.5);
}

TEST_F(BodyView, NumberedItemsOfOneListStartTheirTextsAtTheWidestMarker)
{
    // One list with markers of one, two and four digits, then a paragraph
    // and a second list of its own.
    show(u"1. bir\n12. on iki\n2024. yıl\n\nara\n\n3. üç\n4. dört"_s);
    const auto rows = NotesTestAccess::visibleRows(view);
    ASSERT_EQ(rows.size(), 6);
    EXPECT_DOUBLE_EQ(rows[0].textLeft, rows[1].textLeft);
    EXPECT_DOUBLE_EQ(rows[1].textLeft, rows[2].textLeft);
    // Markers stand right-aligned: the shorter one starts further in.
    EXPECT_GT(rows[0].markerLeft, rows[2].markerLeft);
    EXPECT_GT(rows[1].markerLeft, rows[2].markerLeft);
    // The second list only needs room for one digit.
    EXPECT_DOUBLE_EQ(rows[4].textLeft, rows[5].textLeft);
    EXPECT_LT(rows[4].textLeft, rows[0].textLeft);

    // A wider marker added at the end widens the items above it.
    const qreal before = rows[4].textLeft;
    view->setText(u"1. bir\n12. on iki\n2024. yıl\n\nara\n\n3. üç\n4. dört\n100. yüz"_s);
    QApplication::processEvents();
    const auto grown = NotesTestAccess::visibleRows(view);
    ASSERT_EQ(grown.size(), 7);
    EXPECT_GT(grown[4].textLeft, before);
    EXPECT_DOUBLE_EQ(grown[4].textLeft, grown[6].textLeft);
}
