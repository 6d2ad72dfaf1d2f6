/*
 * Pins down how Markdown text is split into lines and how those lines become blocks, mostly
 * through tables of input and expected result. The tables hold UTF-8 literals that q turns into
 * QString, and describe prints block lists when a comparison fails. Further tests cover combining
 * marks next to a marker, the digits a numbered item accepts and the order of block identities.
 */
#include "markdown/MDBlock.h"

#include <gtest/gtest.h>

using namespace pellum;
using namespace Qt::StringLiterals;

namespace {

// Takes a plain char literal so that a table row can also be streamed into a failure message as it
// is. It reads up to the first NUL, so a row cannot contain one.
QString q(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

using B = MDBlock;

std::string describe(const QList<MDBlock> &blocks)
{
    std::string out;
    for (const auto &b : blocks) {
        out += "{" + std::to_string(static_cast<int>(b.kind)) + " L" + std::to_string(b.level) + " m'"
            + b.marker.toStdString() + "' d" + (b.done ? "1" : "0") + " '" + b.text.toStdString() + "' @"
            + std::to_string(b.line) + "} ";
    }
    return out;
}

} // namespace

// A break separates lines, so empty text is one empty line and "a\n" has an empty second one. In
// "a\r\r\nb" the first CR ends "a" and the CR LF pair ends an empty line, which makes three lines.
TEST(MarkdownLines, BreaksAreLFCRLFAndCROnly)
{
    struct Case {
        const char *text;
        QStringList lines;
    };
    // The last literal is split before "e" because a \x escape takes every hex digit after it, so
    // "\x0ce" would be a single escape.
    const Case cases[] = {
        { "", { u""_s } },
        { "a\n\nb", { u"a"_s, u""_s, u"b"_s } },
        { "a\n", { u"a"_s, u""_s } },
        { "a\r\nb", { u"a"_s, u"b"_s } },
        { "a\rb", { u"a"_s, u"b"_s } },
        { "a\r\r\nb", { u"a"_s, u""_s, u"b"_s } },
        { "a\n\rb", { u"a"_s, u""_s, u"b"_s } },
        { "a\u2028b\u2029c\u0085d\x0b\x0c"
          "e",
            { q("a\u2028b\u2029c\u0085d\x0b\x0c"
                "e") } },
    };
    for (const auto &c : cases)
        EXPECT_EQ(markdownLines(q(c.text)), c.lines) << c.text;
}

TEST(MarkdownBlocks, BlockTable)
{
    struct Case {
        const char *text;
        QList<MDBlock> blocks;
    };
    // Neighbouring rows often differ in one detail to fix the exact prefix, as "#### word" is a
    // paragraph while "### three" is a heading. A fence left open runs to the end of the text:
    // "let x\n" keeps its break because the empty last line belongs to the code too. A task may be
    // indented with spaces, but after a tab the same line is a bullet whose text starts with the
    // box.
    const Case cases[] = {
        { "", {} },
        { "  \n\t\n \u3000 ", {} },
        { "one\ntwo\n\nthree", { B::paragraph(u"one\ntwo"_s, 0), B::paragraph(u"three"_s, 3) } },
        { "one\r\ntwo", { B::paragraph(u"one\ntwo"_s, 0) } },
        { "one\u2028two", { B::paragraph(u"one\u2028two"_s, 0) } },
        { "  word\n- item", { B::paragraph(u"  word"_s, 0), B::bullet(u"item"_s, 1) } },
        // Quotes.
        { "> a\n> b", { B::quote(u"a"_s, 0), B::quote(u"b"_s, 1) } },
        { ">", { B::quote(u""_s, 0) } },
        { ">> a", { B::quote(u"> a"_s, 0) } },
        { ">\t  a  ", { B::quote(u"a"_s, 0) } },
        // Fences.
        { "```\nword\n```", { B::code(u"word"_s, 0) } },
        { "```swift\nlet x\n", { B::code(u"let x\n"_s, 0) } },
        { "```swift\nlet x", { B::code(u"let x"_s, 0) } },
        { "```\n```", { B::code(u""_s, 0) } },
        { "para\n```\n  code\n\n- x\n``` end\nafter",
            { B::paragraph(u"para"_s, 0), B::code(u"  code\n\n- x"_s, 1), B::paragraph(u"after"_s, 6) } },
        { "  ```\n# no\n  ```", { B::code(u"# no"_s, 0) } },
        // Headings.
        { "#### word", { B::paragraph(u"#### word"_s, 0) } },
        { "#word", { B::paragraph(u"#word"_s, 0) } },
        { "+ word", { B::paragraph(u"+ word"_s, 0) } },
        { "## word ##", { B::heading(2, u"word ##"_s, 0) } },
        { "#  word", { B::heading(1, u" word"_s, 0) } },
        { "### three", { B::heading(3, u"three"_s, 0) } },
        { "  # indented", { B::heading(1, u"indented"_s, 0) } },
        // Dividers.
        { "para\n---", { B::paragraph(u"para"_s, 0), B::divider(1) } },
        { "***", { B::divider(0) } },
        { "----", { B::paragraph(u"----"_s, 0) } },
        { "___", { B::paragraph(u"___"_s, 0) } },
        { "- - -", { B::bullet(u"- -"_s, 0) } },
        { "* * *", { B::bullet(u"* *"_s, 0) } },
        // Bullets.
        { "\u2022 dot", { B::bullet(u"dot"_s, 0) } },
        { "-word", { B::paragraph(u"-word"_s, 0) } },
        // Tasks.
        { "   - [x] word", { B::task(true, u"word"_s, 0) } },
        { "\t- [ ] word", { B::bullet(u"[ ] word"_s, 0) } },
        { "- [x]word", { B::bullet(u"[x]word"_s, 0) } },
        { "- [ ]", { B::task(false, u""_s, 0) } },
        { "- [X]", { B::task(true, u""_s, 0) } },
        { "* [ ]", { B::task(false, u""_s, 0) } },
        { "* [x]", { B::bullet(u"[x]"_s, 0) } },
        { "* [X] done", { B::task(true, u"done"_s, 0) } },
        { "- [ ]   spaced ", { B::task(false, u"  spaced "_s, 0) } },
        { "- [y] no", { B::bullet(u"[y] no"_s, 0) } },
        // Numbered items.
        { "12. word", { B::numbered(u"12."_s, u"word"_s, 0) } },
        { "2024. year", { B::numbered(u"2024."_s, u"year"_s, 0) } },
        { "1.  two", { B::numbered(u"1."_s, u" two"_s, 0) } },
        { "1.", { B::paragraph(u"1."_s, 0) } },
        { "1.word", { B::paragraph(u"1.word"_s, 0) } },
        { "3.5 kg", { B::paragraph(u"3.5 kg"_s, 0) } },
        { "1.2. x", { B::paragraph(u"1.2. x"_s, 0) } },
        { ". word", { B::paragraph(u". word"_s, 0) } },
        { "1) word", { B::paragraph(u"1) word"_s, 0) } },
        // Order: a task line wins over a bullet, a fence over everything.
        { "- [ ] task\n# h\n- b", { B::task(false, u"task"_s, 0), B::heading(1, u"h"_s, 1), B::bullet(u"b"_s, 2) } },
    };
    // A failed row does not stop the loop, so one run reports every row that differs.
    for (const auto &c : cases) {
        const auto got = parseMarkdownBlocks(q(c.text));
        EXPECT_EQ(got, c.blocks) << c.text << "\n got: " << describe(got) << "\n want: " << describe(c.blocks);
    }
}

TEST(MarkdownBlocks, PrefixesAreTestedByCharacter)
{
    // A combining mark after the marker's space makes the space part of
    // another character: no marker.
    EXPECT_EQ(parseMarkdownBlocks(q("# \u0301x")), (QList<MDBlock> { B::paragraph(u"# \u0301x"_s, 0) }));
    // The mark joins the space after the hyphen, so the bullet prefix is incomplete and the line
    // stays a paragraph with its text untouched.
    EXPECT_EQ(parseMarkdownBlocks(q("- \u0301x")), (QList<MDBlock> { B::paragraph(u"- \u0301x"_s, 0) }));
    // Here the mark joins the ">" itself. A quote needs no space after its sign, so this is the
    // case that can break it.
    EXPECT_EQ(parseMarkdownBlocks(q(">\u0301x")), (QList<MDBlock> { B::paragraph(u">\u0301x"_s, 0) }));
    // Only the space behind the box is taken by the mark. The task prefix fails, but "- " is still
    // whole, so the line falls back to a bullet and the box stays in its text.
    EXPECT_EQ(parseMarkdownBlocks(q("- [ ] \u0301x")), (QList<MDBlock> { B::bullet(u"[ ] \u0301x"_s, 0) }));
    // A leading no-break space is trimmed like a space; a form feed is not.
    EXPECT_EQ(parseMarkdownBlocks(q("\u00a0# h")), (QList<MDBlock> { B::heading(1, u"h"_s, 0) }));
    // Since the form feed is kept, the line does not begin with "#" and no heading is found.
    EXPECT_EQ(parseMarkdownBlocks(q("\x0c# h")), (QList<MDBlock> { B::paragraph(u"\x0c# h"_s, 0) }));
}

// Checks parseNumberedLine on its own. The marker is returned as written, with its dot, and the
// text starts after one space.
TEST(MarkdownBlocks, NumberedItemTable)
{
    struct Case {
        const char *line;
        bool numbered;
        const char *marker;
        const char *text;
    };
    // Numerals outside 0 to 9 count as well, among them fractions, Roman and circled ones. The
    // twenty-digit row is larger than a signed 64-bit integer can hold, yet its marker comes back
    // unchanged. A no-break space does not end the marker, and a mark on the dot spoils it, while
    // a mark on the digit is carried along.
    const Case cases[] = {
        { "\u0661\u0662. arabic-indic", true, "\u0661\u0662.", "arabic-indic" },
        { "\u4e00. cjk one", true, "\u4e00.", "cjk one" },
        { "\u5341\u4e8c. cjk twelve", true, "\u5341\u4e8c.", "cjk twelve" },
        { "\u00bd. half", true, "\u00bd.", "half" },
        { "\u2167. roman", true, "\u2167.", "roman" },
        { "\uff11. fullwidth", true, "\uff11.", "fullwidth" },
        { "12345678901234567890. long", true, "12345678901234567890.", "long" },
        { "1\u0301. mark", true, "1\u0301.", "mark" },
        { "a. letter", false, "", "" },
        { "\u2460. circled", true, "\u2460.", "circled" },
        { "1.\u00a0nbsp", false, "", "" },
        { "1. ", true, "1.", "" },
        { "1.\u0301 x", false, "", "" },
    };
    for (const auto &c : cases) {
        const auto got = parseNumberedLine(q(c.line));
        // For a row that is not numbered this is the whole check; its empty marker and text are
        // never compared.
        ASSERT_EQ(got.has_value(), c.numbered) << c.line;
        if (got) {
            EXPECT_EQ(got->marker, q(c.marker)) << c.line;
            EXPECT_EQ(got->text, q(c.text)) << c.line;
        }
    }
}

TEST(MarkdownBlocks, IdentitiesAreDistinctAndAscending)
{
    // Holds one block of each kind plus a second paragraph at the end. "para" and "more" form one
    // block and the three fence lines another, which gives nine.
    const QString text = q("# a\npara\nmore\n\n- b\n```\nc\n```\n> q\n---\n1. n\n- [ ] t\n\ntail");
    const auto blocks = parseMarkdownBlocks(text);
    // Must hold before the rest runs, since last() needs a list that is not empty.
    ASSERT_EQ(blocks.size(), 9);
    // Strict order between neighbours is enough to show that no two identities in the list are
    // equal.
    for (qsizetype i = 1; i < blocks.size(); ++i)
        EXPECT_LT(blocks[i - 1].id(), blocks[i].id());
    EXPECT_EQ(blocks.last(), B::paragraph(u"tail"_s, 13));
}
