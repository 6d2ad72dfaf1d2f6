/*
 * Checks wordDiff and the tokenizer beneath it in three ways: against hand-written results, by
 * rebuilding both texts from the parts, and against a plain dynamic-programming table.
 * checkInvariants does the rebuilding and returns the number of token edits, which the two random
 * tests compare with the smallest number possible. Those tests stay under the edit limit pinned by
 * EditLimit, because above it the result is no longer minimal. The random generators have constant
 * seeds, so a failing round can be run again.
 */
#include "ai/WordDiff.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <random>

using namespace Qt::StringLiterals;

namespace pellum {
namespace {

using Kind = DiffPart::Kind;

DiffPart same(const QString &t)
{
    return { Kind::same, t };
}
DiffPart del(const QString &t)
{
    return { Kind::del, t };
}
DiffPart add(const QString &t)
{
    return { Kind::add, t };
}

// Writes the parts on one line for failure messages, for example =[a] -[b] +[c]. The brackets make
// spaces at the edges of a part visible.
std::string describe(const std::vector<DiffPart> &parts)
{
    std::string out;
    for (const auto &p : parts) {
        out += p.kind == Kind::same ? "=" : p.kind == Kind::del ? "-" : "+";
        out += "[" + p.text.toStdString() + "] ";
    }
    return out;
}

// The invariants every result keeps; returns the number of token edits.
std::size_t checkInvariants(const QString &a, const QString &b, const std::vector<DiffPart> &parts)
{
    QString oldSide;
    QString newSide;
    // Counts tokens, not parts: one deleted part "foo bar" is three edits, two words and the space
    // between them.
    std::size_t edits = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const DiffPart &p = parts[i];
        EXPECT_FALSE(p.text.isEmpty()) << describe(parts);
        // Neighbours of one kind must have been merged into one part, and a replacement is written
        // deletion first, so an addition directly followed by a deletion fails.
        if (i > 0) {
            EXPECT_NE(parts[i - 1].kind, p.kind) << describe(parts);
            EXPECT_FALSE(parts[i - 1].kind == Kind::add && p.kind == Kind::del) << describe(parts);
        }
        // Everything but the additions spells the old text, and everything but the deletions
        // spells the new one. A lost, doubled or misplaced character shows up in the two
        // comparisons after the loop.
        if (p.kind != Kind::add)
            oldSide += p.text;
        if (p.kind != Kind::del)
            newSide += p.text;
        // The count is right only while parts begin and end on token boundaries; a part cut inside
        // a word would count that word too often.
        if (p.kind != Kind::same)
            edits += worddiff::tokenizeWords(p.text).size();
    }
    // EXPECT rather than ASSERT: a fatal assertion needs a void function, and this one returns the
    // count.
    EXPECT_EQ(oldSide, a);
    EXPECT_EQ(newSide, b);
    return edits;
}

// Gives count words and count - 1 separators: "a" with 3 is "a0 a1 a2", five tokens. A count of 0
// gives an empty string.
QString joinedWords(const QString &prefix, int count, const QString &sep = QStringLiteral(" "))
{
    QStringList words;
    for (int i = 0; i < count; ++i)
        words << prefix + QString::number(i);
    return words.join(sep);
}

struct Case {
    const char *name;
    QString oldText;
    QString newText;
    std::vector<DiffPart> expected;
};

TEST(WordDiff, Table)
{
    const QString tab = QStringLiteral("\t");
    // The same visible word twice: U+00E9 as one character, and an e followed by the combining
    // accent U+0301. They must compare as different words.
    const QString cafeComposed = QStringLiteral("caf\u00e9");
    const QString cafeDecomposed = QStringLiteral("cafe\u0301");
    // Tokens are compared whole. Two spaces against one space is therefore a deletion and an
    // addition, not one space removed, and "Hello," against "Hello" replaces the word together
    // with its comma.
    const std::vector<Case> cases = {
        { "both empty", {}, {}, {} },
        { "added to empty", {}, u"hello"_s, { add(u"hello"_s) } },
        { "all deleted", u"hello"_s, {}, { del(u"hello"_s) } },
        { "identical", u"a b  c\n"_s, u"a b  c\n"_s, { same(u"a b  c\n"_s) } },
        { "word appended", u"x y"_s, u"x y z"_s, { same(u"x y"_s), add(u" z"_s) } },
        { "two words replaced", u"foo bar"_s, u"baz qux"_s,
            { del(u"foo"_s), add(u"baz"_s), same(u" "_s), del(u"bar"_s), add(u"qux"_s) } },
        { "punctuation stays in its word", u"Hello, world."_s, u"Hello world!"_s,
            { del(u"Hello,"_s), add(u"Hello"_s), same(u" "_s), del(u"world."_s), add(u"world!"_s) } },
        { "separator runs compare whole", u"a  b"_s, u"a b"_s,
            { same(u"a"_s), del(u"  "_s), add(u" "_s), same(u"b"_s) } },
        { "space to tab", u"one two"_s, u"one"_s + tab + u"two"_s,
            { same(u"one"_s), del(u" "_s), add(tab), same(u"two"_s) } },
        { "no-break space separates", QStringLiteral("a\u00a0b"), u"a b"_s,
            { same(u"a"_s), del(QStringLiteral("\u00a0")), add(u" "_s), same(u"b"_s) } },
        { "zero-width space does not separate", QStringLiteral("a\u200bb"), u"a b"_s,
            { del(QStringLiteral("a\u200bb")), add(u"a b"_s) } },
        { "next line does not separate", QStringLiteral("a\u0085b"), QStringLiteral("a\u0085b c"),
            { same(QStringLiteral("a\u0085b")), add(u" c"_s) } },
        { "no normalisation", cafeComposed, cafeDecomposed, { del(cafeComposed), add(cafeDecomposed) } },
        { "leading separator removed", u" x"_s, u"x"_s, { del(u" "_s), same(u"x"_s) } },
        { "astral word", QStringLiteral("a \U0001F600 b"), QStringLiteral("a \U0001F601 b"),
            { same(u"a "_s), del(QStringLiteral("\U0001F600")), add(QStringLiteral("\U0001F601")), same(u" b"_s) } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto parts = wordDiff(c.oldText, c.newText);
        EXPECT_EQ(parts, c.expected) << describe(parts);
        // When the parts match the expected ones, this checks the table row itself as well.
        checkInvariants(c.oldText, c.newText, parts);
    }
}

// Pins the point where wordDiff stops looking for a word-by-word result: 2000 token edits still
// get one, 2002 do not.
TEST(WordDiff, EditLimit)
{
    // 1000 replaced words with kept separators: 1999 + 1 + … = 2000 edits.
    {
        const QString a = joinedWords(u"a"_s, 1000);
        const QString b = joinedWords(u"b"_s, 1000);
        const auto parts = wordDiff(a, b);
        // 1000 deletions, 1000 additions and the 999 spaces kept between the words. ASSERT,
        // because the lines below index into the parts.
        ASSERT_EQ(parts.size(), 2999u);
        EXPECT_EQ(parts[0], del(u"a0"_s));
        EXPECT_EQ(parts[1], add(u"b0"_s));
        EXPECT_EQ(parts[2], same(u" "_s));
        EXPECT_EQ(parts.back(), add(u"b999"_s));
        checkInvariants(a, b, parts);
    }
    // One word more is over the limit: the whole middle is replaced.
    {
        // 1001 deletions and 1001 additions make 2002 edits. The spaces, though equal on both
        // sides, are then no longer kept apart.
        const QString a = joinedWords(u"a"_s, 1001);
        const QString b = joinedWords(u"b"_s, 1001);
        EXPECT_EQ(wordDiff(a, b), (std::vector<DiffPart> { del(a), add(b) }));
    }
    // Common ends stay unchanged around an over-limit middle.
    {
        const QString a = u"start "_s + joinedWords(u"a"_s, 1001) + u" end"_s;
        const QString b = u"start "_s + joinedWords(u"b"_s, 1001) + u" end"_s;
        const auto parts = wordDiff(a, b);
        EXPECT_EQ(parts,
            (std::vector<DiffPart> {
                same(u"start "_s), del(joinedWords(u"a"_s, 1001)), add(joinedWords(u"b"_s, 1001)), same(u" end"_s) }));
    }
    // A one-sided middle beyond the limit gives the one addition a full
    // script would give.
    {
        // 1001 separators and 1001 words are 2002 added tokens, but nothing is left on the old
        // side to align them with, so the result is still exact.
        const QString tail = u" "_s + joinedWords(u"w"_s, 1001);
        const auto parts = wordDiff(u"x"_s, u"x"_s + tail);
        EXPECT_EQ(parts, (std::vector<DiffPart> { same(u"x"_s), add(tail) }));
    }
}

// Longest common subsequence of two token-id lists, by the plain table.
std::size_t lcsLength(const std::vector<QStringView> &a, const std::vector<QStringView> &b)
{
    // t[i][j] is the length for the first i tokens of a and the first j of b. Row 0 and column 0
    // stay zero for the empty prefix, so the loops start at 1 and need no special case.
    std::vector<std::vector<std::size_t>> t(a.size() + 1, std::vector<std::size_t>(b.size() + 1, 0));
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j)
            t[i][j] = a[i - 1] == b[j - 1] ? t[i - 1][j - 1] + 1 : std::max(t[i - 1][j], t[i][j - 1]);
    return t[a.size()][b.size()];
}

TEST(WordDiff, MinimalEditsAgainstPlainLCS)
{
    // The standard fixes the numbers mt19937 yields but not how uniform_int_distribution maps
    // them, so the texts can differ between standard libraries.
    std::mt19937 random(20261215);
    // So few different tokens repeat often, which gives many competing alignments for the search
    // to choose from.
    const QStringList words = { u"a"_s, u"b"_s, u"c"_s, u"dü"_s, QStringLiteral("\U0001F600"), u"e,"_s };
    const QStringList separators = { u" "_s, u"  "_s, u"\n"_s, u"\t "_s, QStringLiteral("\u00a0") };
    // Words and separators take turns, since two separator runs side by side would merge into one
    // token. The first kind is random, and a count of 0 gives an empty text.
    const auto text = [&](int maxTokens) {
        QString out;
        const int count = std::uniform_int_distribution<int>(0, maxTokens)(random);
        bool word = std::uniform_int_distribution<int>(0, 1)(random) == 0;
        for (int i = 0; i < count; ++i, word = !word) {
            const QStringList &pool = word ? words : separators;
            out += pool[std::uniform_int_distribution<int>(0, int(pool.size()) - 1)(random)];
        }
        return out;
    };
    for (int round = 0; round < 400; ++round) {
        const QString a = text(40);
        // Every third round inserts up to 8 tokens into the middle of a, for long common ends. The
        // cut counts UTF-16 units, so it can fall inside a word or a surrogate pair.
        const QString b = round % 3 == 0 ? a.left(a.size() / 2) + text(8) + a.mid(a.size() / 2) : text(40);
        SCOPED_TRACE(round);
        const auto parts = wordDiff(a, b);
        const std::size_t edits = checkInvariants(a, b, parts);
        const auto ta = worddiff::tokenizeWords(a);
        const auto tb = worddiff::tokenizeWords(b);
        // The smallest script deletes the old tokens outside the common subsequence and adds the
        // new ones outside it. For "foo bar" and "baz qux" only the space is common: 3 + 3 - 2 =
        // 4.
        EXPECT_EQ(edits, ta.size() + tb.size() - 2 * lcsLength(ta, tb)) << describe(parts);
    }
}

// Longer texts, where the search splits each middle many times over.
TEST(WordDiff, MinimalEditsOfLongerTexts)
{
    std::mt19937 random(59);
    const QStringList words = { u"bir"_s, u"iki"_s, u"üç"_s, u"dört,"_s, u"beş"_s };
    const QStringList separators = { u" "_s, u"\n"_s, u"  "_s };
    const auto text = [&](int tokens) {
        QString out;
        for (int i = 0; i < tokens; ++i) {
            const QStringList &pool = i % 2 == 0 ? words : separators;
            out += pool[std::uniform_int_distribution<int>(0, int(pool.size()) - 1)(random)];
        }
        return out;
    };
    for (int round = 0; round < 24; ++round) {
        const QString a = text(std::uniform_int_distribution<int>(200, 700)(random));
        // The loop below makes 1, 9, 17, 25, 33 or 41 edits depending on the round, so both nearly
        // equal and much changed texts occur.
        QString b = a;
        // Some words changed, some runs cut out and some put in.
        for (int edit = 0; edit < round % 6 * 8 + 1; ++edit) {
            // The upper bound is inclusive, so an insertion can also land at the very end; a cut
            // there removes nothing.
            const auto at = std::uniform_int_distribution<qsizetype>(0, b.size())(random);
            switch (edit % 3) {
            case 0:
                b.insert(at, text(3));
                break;
            case 1:
                b.remove(at, std::min<qsizetype>(12, b.size() - at));
                break;
            default:
                b.insert(at, u"yeni"_s);
                break;
            }
        }
        SCOPED_TRACE(round);
        const auto parts = wordDiff(a, b);
        const std::size_t edits = checkInvariants(a, b, parts);
        const auto ta = worddiff::tokenizeWords(a);
        const auto tb = worddiff::tokenizeWords(b);
        EXPECT_EQ(edits, ta.size() + tb.size() - 2 * lcsLength(ta, tb));
    }
}

TEST(WordDiff, TokensAlternateAndCoverTheText)
{
    const QString text = QStringLiteral("  Merhaba,\tdünya!\u2028\u3000\U0001F600x\u200b ");
    const auto tokens = worddiff::tokenizeWords(text);
    // The tokens are two spaces, "Merhaba,", the tab, "dünya!", U+2028 with U+3000 as one run, the
    // emoji with x and U+200B, and the last space.
    ASSERT_EQ(tokens.size(), 7u);
    QString joined;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        joined += tokens[i].toString();
        // Read as a code point, because the emoji takes two UTF-16 units and half of it would say
        // nothing about the character. The text starts with a separator, so even indexes are
        // separators.
        const char32_t first = tokens[i].toUcs4().front();
        EXPECT_EQ(worddiff::isDiffSeparator(first), i % 2 == 0) << i;
    }
    EXPECT_EQ(joined, text);
    EXPECT_EQ(tokens[5].toString(), QStringLiteral("\U0001F600x\u200b"));
}

} // namespace
} // namespace pellum
