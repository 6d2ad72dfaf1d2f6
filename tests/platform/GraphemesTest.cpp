/*
 * Checks how text splits into the characters a reader sees, where one may span several UTF-16
 * units. A table gives each text its expected boundaries, and graphemeBoundaries, graphemeCount
 * and graphemeStart are all held to that one list, so they cannot drift apart. A long run of flags
 * then checks that pairing holds far from the start.
 */
#include "platform/Graphemes.h"

#include <gtest/gtest.h>

#include <vector>

using namespace pellum::platform;

namespace {

TEST(Graphemes, EmojiSequencesFlagsSkinTonesAndMarksAreOneCharacter)
{
    struct Case {
        const char *name;
        QString text;
        // Offsets count UTF-16 units, as QString does: the family is four surrogate pairs and
        // three joiners, 4 * 2 + 3 = 11.
        std::vector<qsizetype> boundaries; // 0 and the end included
        // A caret request inside the text and where it lands.
        qsizetype offset;
        qsizetype start;
    };
    const QString family = QString::fromUtf8("👨‍👩‍👧‍👦"); // four people joined by ZWJ
    const std::vector<Case> cases = {
        { "family ZWJ sequence", family, { 0, 11 }, 5, 0 },
        { "rainbow flag (emoji, variation selector, ZWJ)", QString::fromUtf8("🏳️‍🌈x"), { 0, 6, 7 }, 4, 0 },
        { "two flags", QString::fromUtf8("🇹🇷🇩🇪"), { 0, 4, 8 }, 6, 4 },
        { "a flag and a lone regional indicator", QString::fromUtf8("🇹🇷🇩"), { 0, 4, 6 }, 5, 4 },
        { "thumbs up with a skin tone", QString::fromUtf8("👍🏽"), { 0, 4 }, 2, 0 },
        { "technologist with a skin tone between letters", QString::fromUtf8("a👩🏽‍💻b"), { 0, 1, 8, 9 }, 6, 1 },
        { "keycap", QString::fromUtf8("1️⃣2"), { 0, 3, 4 }, 2, 0 },
        { "letter with two combining marks", QStringLiteral(u"e\u0301\u0323z"), { 0, 3, 4 }, 2, 0 },
        { "decomposed ş", QStringLiteral(u"s\u0327i"), { 0, 2, 3 }, 1, 0 },
        { "Hangul jamo syllable", QStringLiteral(u"\u1100\u1161\u11A8"), { 0, 3 }, 2, 0 },
        { "CR LF", QStringLiteral(u"a\r\nb"), { 0, 1, 3, 4 }, 2, 1 },
        { "plain text", QStringLiteral(u"abc"), { 0, 1, 2, 3 }, 2, 2 },
        { "empty", QString(), { 0 }, 0, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(graphemeBoundaries(c.text), c.boundaries);
        // There is one more boundary than characters, so empty text with its single boundary 0
        // counts 0.
        EXPECT_EQ(graphemeCount(c.text), static_cast<qsizetype>(c.boundaries.size()) - 1);
        EXPECT_EQ(graphemeStart(c.text, c.offset), c.start);
        // Every boundary is its own start; offsets outside are limited.
        for (const qsizetype b : c.boundaries)
            EXPECT_EQ(graphemeStart(c.text, b), b);
        EXPECT_EQ(graphemeStart(c.text, -3), 0);
        EXPECT_EQ(graphemeStart(c.text, c.text.size() + 5), c.text.size());
    }
    // Deep inside a long run of flags the pairing still counts from the start.
    const QString flags = QString::fromUtf8("🇹🇷").repeated(40) + QString::fromUtf8("🇩");
    // 40 flags of 4 units and a lone indicator of 2 make 162 units. Offset 158 lies in the last
    // full flag, 39 * 4 = 156, and 161 splits the lone indicator's surrogate pair at 160.
    EXPECT_EQ(graphemeCount(flags), 41);
    EXPECT_EQ(graphemeStart(flags, 158), 156);
    EXPECT_EQ(graphemeStart(flags, 161), 160);
}

} // namespace
