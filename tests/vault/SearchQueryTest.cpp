/*
 * Checks the search that ignores case and diacritics. Text and query are both folded to a UTF-8
 * search form, and a query is found when its form occurs in that of the text. The tests cover
 * which letters fold together, that folding a long text equals folding its characters one by one,
 * and how folded bytes lead back to positions in the original text.
 */
#include "vault/SearchQuery.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

using namespace pellum;

namespace {

QString u(const char *text)
{
    return QString::fromUtf8(text);
}

// Each row is searched twice, once in the text as it is and once in a text folded beforehand, and
// both ways must agree. An empty query is found in any row's text, even an empty one.
TEST(SearchQuery, IgnoresCaseAndDiacriticsOnly)
{
    const struct {
        const char *text;
        const char *query;
        bool found;
    } cases[] = {
        { "çay saati", "cay", true },
        { "çay saati", "ÇAY", true },
        { "çay saati", "x", false },
        { "Alışveriş listesi", "alis", true },
        { "Alışveriş listesi", "ALIŞVERİŞ", true },
        { "KIŞ", "kis", true },
        { "İSTANBUL'da Çay", "istanbul'DA cay", true },
        { "İSTANBUL", "istanbul", true },
        { "i\u0307stanbul", "İSTANBUL", true },
        { "Café", "cafe", true },
        { "Cafe\u0301 au lait", "CAFÉ", true },
        { "Café crème", "CRÈME", true },
        { "e\u0301te\u0301", "ete", true },
        { "Ünlü ÖĞRENCİ", "ünlü öğrenci", true },
        { "ŞEHİR", "sehir", true },
        { "Ǆ ǆ Ångström", "angstrom", true },
        { "Ǆemal", "ǅ", true },
        // The digraph is one letter: the two letters d and ž do not match it.
        { "Ǆemal", "dž", false },
        { "Straße", "strasse", true },
        { "Straße", "STRASSE", true },
        { "Straße", "straße", true },
        { "ﬁnal", "fin", true },
        { "Σίσυφος", "σισυφοσ", true },
        { "Σίσυφος", "ΣΊΣΥΦΟΣ", true },
        { "日本語のノート", "ノート", true },
        { "emoji 😀 son", "😀 s", true },
        { "Emoji 👩🏽‍💻 not", "💻", true },
        { "Emoji 👩🏽‍💻 not", "👩🏽", true },
        // Other letters stay apart.
        { "kahve", "kahwe", false },
        { "Ögle", "Ügle", false },
        { "", "x", false },
        { "", "", true },
        { "metin", "", true },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(SearchQuery(u(c.query)).foundIn(u(c.text)), c.found) << c.text << " / " << c.query;
        EXPECT_EQ(SearchQuery(u(c.query)).foundInFolded(searchFolded(u(c.text))), c.found)
            << c.text << " / " << c.query;
    }
}

// Texts folded eight ASCII units at a time give what folding each
// character alone gives, wherever the letters beyond ASCII, the capitals
// and the block edges fall.
TEST(SearchQuery, LongTextsFoldAsTheirCharacters)
{
    // Holds the neighbours of the ASCII letter ranges, "@" and "[" around the capitals and "`" and
    // "{" around the small letters, where a range test that is off by one would show.
    const QString pieces[] = { u("A"), u("z"), u("Z"), u("@"), u("["), u("`"), u("{"), u(" "), u("\n"), u("ş"),
        u("İ"), u("ı"), u("É"), u("ß"), u("日"), u("😀"), u("\x7f"), u("0") };
    // A fixed start value gives the same texts on each run, so a failure can be repeated. The
    // unsigned arithmetic wraps by definition.
    std::uint32_t state = 59;
    for (int round = 0; round < 300; ++round) {
        QString text;
        std::string expected;
        // Gives 0 to 39 pieces; the first round has 59 % 40 = 19. That is enough to cross several
        // blocks of eight.
        const int count = static_cast<int>(state % 40);
        for (int i = 0; i < count; ++i) {
            state = state * 1103515245u + 12345u;
            const QString &piece = pieces[(state >> 16) % std::size(pieces)];
            text += piece;
            expected += searchFolded(piece);
        }
        // Moves the state on even when the round had no pieces. Without this step a count of 0
        // would leave the state unchanged and all later rounds would be empty too.
        state = state * 1103515245u + 12345u;
        EXPECT_EQ(searchFolded(text), expected) << text.toStdString();
    }
}

TEST(SearchQuery, SearchFormsOfLettersThatChangeLength)
{
    const struct {
        const char *text;
        const char *folded;
    } cases[] = {
        { "Straße", "strasse" }, { "ẞ", "ss" }, { "İstanbul", "istanbul" }, { "Işık", "isik" }, { "ﬁ", "fi" },
        { "e\u0301", "e" }, { "Ω", "ω" }, { "ǅ", "ǆ" }, { "👍🏽 ok", "👍🏽 ok" },
        { "❤️", "❤" }, // the emoji variation selector is a mark
    };
    for (const auto &c : cases) {
        const std::string folded = searchFolded(u(c.text));
        EXPECT_EQ(folded, std::string(c.folded)) << c.text;
        // A search form folds to itself, so a query typed in it finds it.
        EXPECT_EQ(searchFolded(QString::fromStdString(folded)), folded) << c.text;
    }
}

TEST(SearchQuery, LoneSurrogatesMatchOnlyThemselves)
{
    const QString broken = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b");
    // The lone unit stays in the folded text as something of its own: it can be searched for, the
    // text after it is still found, and "ab" does not match across it.
    EXPECT_TRUE(SearchQuery(QString(QChar(0xD800))).foundIn(broken));
    EXPECT_TRUE(SearchQuery(QStringLiteral("B")).foundIn(broken));
    // 0xD83D is the first half of this emoji's surrogate pair, and half a pair must not match the
    // whole character.
    EXPECT_FALSE(SearchQuery(QString(QChar(0xD83D))).foundIn(u("😀")));
    EXPECT_FALSE(SearchQuery(QStringLiteral("ab")).foundIn(broken));
}

TEST(SearchQuery, FindsAHitFarIntoALongText)
{
    QString body;
    for (int i = 0; i < 300; ++i)
        body += u("şöyle böyle ");
    EXPECT_FALSE(SearchQuery(u("çay")).foundIn(body));
    EXPECT_TRUE(SearchQuery(u("çay")).foundIn(body + u("ÇAY")));
    // Moves the hit along one unit at a time, starting at 249 up to 268, so it falls on both sides
    // of any block edge in that stretch.
    for (int cut = 250; cut < 270; ++cut) {
        const QString text = QString(cut, QLatin1Char('a')) + u("kahve");
        EXPECT_TRUE(SearchQuery(u("AKAHVE")).foundIn(text)) << cut;
    }
}

// For each folded byte, starts and ends give the range of UTF-16 units it came from, with the end
// exclusive. In "aßb" both bytes of "ss" give 1 to 2, so a hit on either one leads to the whole ß.
// A combining mark folds to nothing and lies outside the range of its letter.
TEST(SearchQuery, SourcesGiveTheCharacterOfEveryFoldedByte)
{
    const struct {
        const char *text;
        std::vector<qsizetype> starts;
        std::vector<qsizetype> ends;
    } cases[] = {
        { "aßb", { 0, 1, 1, 2 }, { 1, 2, 2, 3 } },
        { "İx", { 0, 1 }, { 1, 2 } },
        { "e\u0301x", { 0, 2 }, { 1, 3 } },
        // ç folds to one byte; the emoji is two UTF-16 units and four bytes.
        { "ç😀x", { 0, 1, 1, 1, 1, 3 }, { 1, 3, 3, 3, 3, 4 } },
    };
    for (const auto &c : cases) {
        const FoldedWithSources f = searchFoldedWithSources(u(c.text));
        EXPECT_EQ(f.folded, searchFolded(u(c.text))) << c.text;
        EXPECT_EQ(f.starts, c.starts) << c.text;
        EXPECT_EQ(f.ends, c.ends) << c.text;
    }
}

} // namespace
