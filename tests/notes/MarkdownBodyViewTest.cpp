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

namespace {

QAccessibleTextInterface *bodyText(MarkdownBodyView &view)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&view);
    return iface ? iface->textInterface() : nullptr;
}

} // namespace

TEST_F(BodyView, ScreenReadersReadTheShownTextOfEveryBlock)
{
    show(u"# Alışveriş\nBir [bağlantı](https://example.com) ve **kalın** söz\n- süt\n1. ekmek\n- [ ] yumurta al\n"
         "- [x] çay\n> not düş\n```\nkod **aynen**\n```\n---\nson"_s);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(view.get());
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Document);
    EXPECT_EQ(iface->text(QAccessible::Name), u"Not metni"_s);
    EXPECT_TRUE(iface->state().readOnly);
    view->setAccessibleName(u"Market notu"_s);
    EXPECT_EQ(iface->text(QAccessible::Name), u"Market notu"_s);

    QAccessibleTextInterface *text = iface->textInterface();
    ASSERT_NE(text, nullptr);
    const QString expected = u"Alışveriş\nBir bağlantı ve kalın söz\n\u2022 süt\n1. ekmek\n\u2610 yumurta al\n"
                             "\u2611 çay\nnot düş\nkod **aynen**\n\nson"_s;
    EXPECT_EQ(text->characterCount(), expected.size());
    EXPECT_EQ(text->text(0, text->characterCount()), expected);
    EXPECT_EQ(text->text(0, -1), expected);

    // Boundaries as a text field gives them, across block ends too.
    struct Case {
        QAccessible::TextBoundaryType type;
        QString at;
        QString wanted;
        int which; // -1 before, 0 at, 1 after
    };
    const Case cases[] = {
        { QAccessible::LineBoundary, u"bağlantı"_s, u"Bir bağlantı ve kalın söz\n"_s, 0 },
        { QAccessible::LineBoundary, u"yumurta"_s, u"\u2610 yumurta al\n"_s, 0 },
        { QAccessible::LineBoundary, u"yumurta"_s, u"1. ekmek\n"_s, -1 },
        { QAccessible::LineBoundary, u"yumurta"_s, u"\u2611 çay\n"_s, 1 },
        { QAccessible::LineBoundary, u"son"_s, u"son"_s, 0 },
        { QAccessible::WordBoundary, u"ağlantı"_s, u"bağlantı"_s, 0 },
        { QAccessible::CharBoundary, u"ış"_s, u"ı"_s, 0 },
        { QAccessible::NoBoundary, u"süt"_s, expected, 0 },
    };
    int start = -2;
    int end = -2;
    for (const Case &c : cases) {
        const int offset = static_cast<int>(expected.indexOf(c.at));
        start = end = -2;
        const QString got = c.which < 0 ? text->textBeforeOffset(offset, c.type, &start, &end)
            : c.which > 0               ? text->textAfterOffset(offset, c.type, &start, &end)
                                        : text->textAtOffset(offset, c.type, &start, &end);
        EXPECT_EQ(got, c.wanted) << c.at.toStdString() << " " << c.type << " " << c.which;
        EXPECT_EQ(expected.mid(start, end - start), c.wanted) << c.at.toStdString();
    }

    // A drawn row has its place on screen; a selection reads as one range.
    const QRect first = text->characterRect(0);
    EXPECT_FALSE(first.isEmpty());
    EXPECT_TRUE(view->viewport()->rect().contains(view->viewport()->mapFromGlobal(first.center())));
    EXPECT_EQ(text->offsetAtPoint(first.topLeft() + QPoint(1, first.height() - 4)), 0);
    const auto rows = NotesTestAccess::visibleRows(view);
    ASSERT_EQ(rows[7].kind, MDBlock::Kind::Code);
    EXPECT_EQ(text->selectionCount(), 0);
    const int code = int(rows[7].rect.center().y());
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(2, code));
    QTest::mouseMove(view->viewport(), QPoint(590, code));
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(590, code));
    ASSERT_EQ(NotesTestAccess::selectedText(view), u"kod **aynen**"_s);
    ASSERT_EQ(text->selectionCount(), 1);
    text->selection(0, &start, &end);
    EXPECT_EQ(expected.mid(start, end - start), u"kod **aynen**"_s);

    // A new text is read at once: nothing of the old one is kept.
    view->setText(u"## Yeni\n- [ ] tek iş"_s);
    EXPECT_EQ(text->text(0, text->characterCount()), u"Yeni\n\u2610 tek iş"_s);
    view->setText(QString());
    EXPECT_EQ(text->characterCount(), 0);
    EXPECT_EQ(text->text(0, -1), QString());
}

TEST_F(BodyView, ScreenReadersReadALongBodyWithoutLayingItOut)
{
    QString source;
    for (int i = 0; i < 3000; ++i)
        source += u"## Bölüm %1\nBir [bağlantı](https://example.com) ve **kalın** bir söz.\n- [ ] iş %1\n\n"_s.arg(i);
    source += u"son paragraf"_s;
    show(source);
    QAccessibleTextInterface *text = bodyText(*view);
    ASSERT_NE(text, nullptr);
    const qsizetype laidOut = NotesTestAccess::laidOutRows(view);

    const int count = text->characterCount();
    const QString tail = text->text(count - 40, count);
    EXPECT_TRUE(tail.endsWith(u"\u2610 iş 2999\nson paragraf"_s)) << tail.toStdString();
    int start = -1;
    int end = -1;
    EXPECT_EQ(text->textAtOffset(count - 3, QAccessible::LineBoundary, &start, &end), u"son paragraf"_s);
    EXPECT_EQ(end, count);
    // Far down the text: the line is read, but the row has no place yet.
    const QString middle = text->textAtOffset(count / 2, QAccessible::LineBoundary, &start, &end);
    EXPECT_EQ(middle, text->text(start, end));
    EXPECT_LE(start, count / 2);
    EXPECT_GT(end, count / 2);
    EXPECT_TRUE(middle.endsWith(u'\n'));
    EXPECT_TRUE(text->characterRect(count / 2).isEmpty());
    EXPECT_EQ(NotesTestAccess::laidOutRows(view), laidOut);
    EXPECT_LT(laidOut, 100);
}
