/*
 * Checks how long text is shortened for display: as a whole by characters and lines, then line by
 * line, then at a size of over a million units. The first two tests run tables whose rows give the
 * bounds and the exact text expected, and print the row's name on failure. Lengths count UTF-16
 * units, so the emoji takes two.
 */
#include "app/ui/ShownText.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

using namespace pellum;
using namespace Qt::StringLiterals;

namespace {

// U+1F600 as its two halves.
const QString kEmoji = u"\U0001F600"_s;

TEST(ShownText, PartsAreCutBetweenCharactersWithAnEllipsis)
{
    struct Case {
        const char *what;
        QString text;
        qsizetype maxChars;
        qsizetype maxLines;
        QString shown;
    };
    // Switches the line bound off, so that these rows test the character bound alone.
    const qsizetype anyLines = std::numeric_limits<qsizetype>::max();
    const Case cases[] = {
        { "within both bounds", u"kısa\nmetin"_s, 20, 2, u"kısa\nmetin"_s },
        { "too many units", u"abcdef"_s, 4, anyLines, u"abcd…"_s },
        { "too many lines", u"bir\niki\nüç"_s, 100, 2, u"bir\niki…"_s },
        { "never half a pair", u"ab"_s + kEmoji + u"cd"_s, 3, anyLines, u"ab…"_s },
        { "a whole pair", u"ab"_s + kEmoji + u"cd"_s, 4, anyLines, u"ab"_s + kEmoji + u"…"_s },
        { "nothing of it", u"abc"_s, 0, anyLines, u"…"_s },
    };
    for (const Case &c : cases)
        EXPECT_EQ(shownPartOf(c.text, c.maxChars, c.maxLines), c.shown) << c.what;

    // A row's line: the first line, and no more than a row could ever show.
    EXPECT_EQ(shownLine(u"başlık\nikinci satır"_s), u"başlık…"_s);
    const QString long_(4'000'000, u'x');
    const QString line = shownLine(long_);
    // The ellipsis comes on top of the bound, hence the one unit more.
    EXPECT_EQ(line.size(), kShownLineChars + 1);
    EXPECT_TRUE(line.startsWith(long_.first(kShownLineChars)));
    EXPECT_TRUE(line.endsWith(u'…'));
}

TEST(ShownText, LinesAreCutOneByOneAndKeepTheirPlaces)
{
    struct Case {
        const char *what;
        QString text;
        qsizetype maxChars;
        qsizetype maxLineChars;
        QString shown;
    };
    // maxChars counts units of the source, including those a line cut drops. In the fourth row the
    // first 12 units are "abcdefgh", the line break and "bir": the first line shrinks to "abcd…",
    // and the end of the text after "bir" adds an ellipsis of its own.
    const Case cases[] = {
        { "within both bounds", u"bir\niki\n"_s, 100, 10, u"bir\niki\n"_s },
        { "a long line in the middle", u"bir\nabcdefgh\niki"_s, 100, 4, u"bir\nabcd…\niki"_s },
        { "a long last line", u"bir\nabcdefgh"_s, 100, 4, u"bir\nabcd…"_s },
        { "a long line then a long text", u"abcdefgh\nbir iki üç"_s, 12, 4, u"abcd…\nbir…"_s },
        { "the text ends inside a long line", u"bir\nabcdefgh"_s, 6, 4, u"bir\nab…"_s },
        { "the text ends at a line break", u"bir\niki"_s, 3, 10, u"bir…"_s },
        { "never half a pair", u"ab"_s + kEmoji + u"cd\nx"_s, 100, 3, u"ab…\nx"_s },
        { "empty lines stay", u"\n\nabcdef\n\n"_s, 100, 2, u"\n\nab…\n\n"_s },
    };
    for (const Case &c : cases)
        EXPECT_EQ(shownLinesOf(c.text, c.maxChars, c.maxLineChars), c.shown) << c.what;

    // A text within the bounds is the same text, not a copy.
    const QString within = u"bir\niki"_s;
    // Equal pointers prove that the data is shared; comparing the strings would also pass for a
    // copy.
    EXPECT_EQ(shownLinesOf(within, 100, 10).constData(), within.constData());
}

TEST(ShownText, AHugeTextIsCutQuickly)
{
    // Half a million units on one line, then a hundred thousand short lines.
    const QString huge = QString(500'000, u'a') + u"\nkısa satır"_s.repeated(100'000);
    QElapsedTimer timer;
    // Started once the text is built, so the limit covers only the cutting.
    timer.start();
    const QString shown = shownLinesOf(huge, 786'432);
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_TRUE(shown.startsWith(QString(kShownParagraphChars, u'a') + u"…\nkısa satır\n"_s));
    EXPECT_TRUE(shown.endsWith(u'…'));
    EXPECT_LE(shown.size(), 786'432);
    qsizetype longest = 0;
    for (const QStringView line : QStringView(shown).split(u'\n'))
        longest = std::max(longest, line.size());
    // The first line, cut from 500,000 units, stays the longest, its ellipsis included.
    EXPECT_EQ(longest, kShownParagraphChars + 1);
}

} // namespace
