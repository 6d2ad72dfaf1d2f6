// The text side of the palette: the marked range of a row text, the note
// snippet, and the searches that give the palette's rows.

#include "mainwindow/CommandPaletteController.h"
#include "mainwindow/TextMatchMarking.h"

#include "CommandPaletteTestSupport.h"
#include "app/model/UIState.h"
#include "app/ui/ShownText.h"
#include "app/ui/Theme.h"
#include "mainwindow/MainWindowTestAccess.h"
#include "mainwindow/PaletteRow.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

using namespace pellum;
using namespace pellum::test;

namespace {

// Reads the literal as UTF-8, which the Turkish letters and the emoji in these tests need.
QString u(const char *text)
{
    return QString::fromUtf8(text);
}

TEST(CommandPaletteText, FirstMatchCoversWholeCharactersOfTheFirstOccurrence)
{
    // Start and length count UTF-16 units of the original text, not of its folded search form. In
    // "Straße" the ß at 4 folds to "ss": the query "SS" marks that one unit and "sse" marks two.
    // In "ﬁnal" the match for "in" begins inside the ligature, so the whole ligature is marked.
    // The emoji sequence at 4 is 2 + 2 + 1 + 2 = 7 units long, though the query names just its
    // last part.
    const struct {
        const char *text;
        const char *query;
        qsizetype start;
        qsizetype length;
    } cases[] = {
        { "Toplantı toplantı", "TOPLANTI", 0, 8 }, // only the first of two
        { "Bir çay, iki çay", "cay", 4, 3 },
        { "cafe\u0301 var", "cafe", 0, 5 }, // the accent after e belongs to it
        { "İzmir", "iz", 0, 2 },
        { "not 👩🏽‍💻 burada", "💻", 4, 7 }, // the whole emoji sequence
        // Characters whose search form is longer or shorter than they are.
        { "Straße ve sokak", "SS", 4, 1 },
        { "Straße ve sokak", "sse", 4, 2 },
        { "Şehir İzmir", "izmir", 6, 5 },
        { "aİb", "İB", 1, 2 },
        { "ﬁnal", "in", 0, 2 },
        { "e\u0301te\u0301 güzel", "te", 2, 3 },
        { "e\u0301te\u0301 güzel", "GUZEL", 6, 5 },
        { "👍🏽 çok iyi", "cok", 5, 3 },
        { "❤️ sevgi", "sevgi", 3, 5 },
    };
    for (const auto &c : cases) {
        const std::optional<TextRange> r = firstMatch(u(c.text), u(c.query));
        // Asserted, not expected, because the next line dereferences the optional.
        ASSERT_TRUE(r.has_value()) << c.text;
        EXPECT_EQ(*r, (TextRange { c.start, c.length })) << c.text;
    }
    // An empty query gives no range, not an empty range at 0.
    EXPECT_FALSE(firstMatch(u("Toplantı"), QString()).has_value());
    EXPECT_FALSE(firstMatch(u("Toplantı"), u("yok")).has_value());
}

TEST(CommandPaletteText, MatchFormatsMarkOneRangeInTheAccentColours)
{
    const Palette &palette = Palette::light();
    // The text holds the query three times, yet one range comes back: the first, at 0 with length
    // 2.
    const QList<QTextLayout::FormatRange> marks = matchFormats(u("ay ay ay"), u("AY"), palette);
    ASSERT_EQ(marks.size(), 1);
    EXPECT_EQ(marks.front().start, 0);
    EXPECT_EQ(marks.front().length, 2);
    EXPECT_EQ(marks.front().format.background().color(), palette.accentSoft);
    EXPECT_EQ(marks.front().format.foreground().color(), palette.accentText);
    EXPECT_TRUE(matchFormats(u("ay"), QString(), palette).isEmpty());
}

TEST(CommandPaletteText, SnippetWindowsAroundTheFirstMatchInCharacters)
{
    // 200 characters before the match, each a user-perceived character of
    // two code points, so a window counted in code units would show.
    QString before;
    for (int i = 0; i < 200; ++i)
        before += u("e\u0301");
    QString after;
    for (int i = 0; i < 100; ++i)
        after += QLatin1Char('z');
    const QString body = before + u("HEDEF") + after;
    // The window keeps 30 characters before the match and 60 after it. The accented e takes two
    // code units, so the expected text holds 60 units in front; a window counted in units would
    // show just 15 of them.
    const QString snippet = noteSnippet(body, u("hedef"));
    QString expected = u("…");
    for (int i = 0; i < 30; ++i)
        expected += u("e\u0301");
    expected += u("HEDEF") + QString(60, QLatin1Char('z')) + u("…");
    EXPECT_EQ(snippet, expected);

    // The match is at the start and the text ends within the window, so there is no ellipsis on
    // either side.
    EXPECT_EQ(noteSnippet(u("hedef ile başlar"), u("hedef")), u("hedef ile başlar"));
    const QString long300 = QString(300, QLatin1Char('a'));
    // With no query, or one that is not found, the snippet is the first 120 characters with no
    // ellipsis.
    EXPECT_EQ(noteSnippet(long300, QString()), QString(120, QLatin1Char('a')));
    EXPECT_EQ(noteSnippet(long300, u("yok")), QString(120, QLatin1Char('a')));
    // A match near the end: no closing ellipsis.
    EXPECT_EQ(noteSnippet(QString(40, QLatin1Char('b')) + u("son"), u("son")),
        u("…") + QString(30, QLatin1Char('b')) + u("son"));
}

TEST(CommandPaletteText, AHugeRowIsMarkedAndDrawnInARowsWorth)
{
    // Both rows are filled by hand, without a vault, because the test is about the cost of
    // building and painting a row's look.
    CommandPaletteController::Row note;
    note.kind = CommandPaletteController::Row::Kind::note;
    note.note.id = u("n1");
    note.note.payload.title = QString(4'000'000, QLatin1Char('a'));
    note.note.payload.notebook = QString(1'000'000, QLatin1Char('d'));
    note.note.payload.body = QString(2'000'000, QLatin1Char('a'));
    CommandPaletteController::Row password;
    password.kind = CommandPaletteController::Row::Kind::password;
    password.entry.id = u("p1");
    password.entry.payload.title = QString(4'000'000, QLatin1Char('a'));
    password.entry.payload.username = QString(1'000'000, QLatin1Char('k'));
    const Palette &palette = Palette::light();
    QImage canvas(640, 60, QImage::Format_ARGB32_Premultiplied);
    QElapsedTimer timer;
    timer.start();
    for (const CommandPaletteController::Row &row : { note, password }) {
        // The query "a" matches at the very first character of the titles, so the size of the text
        // is what makes the work large, not the distance to the match.
        const PaletteRowLook look = paletteRowLook(row, true, u("a"), palette);
        // The title must already be cut when the look is built, so that marking and painting work
        // on the short text.
        EXPECT_EQ(look.title, shownLine(QString(4'000'000, QLatin1Char('a'))));
        ASSERT_TRUE(look.detail);
        // One character beyond the limit is allowed for here and for the trailing text.
        EXPECT_LE(look.detail->size(), kShownLineChars + 1);
        EXPECT_LE(look.trailing.size(), kShownLineChars + 1);
        QPainter painter(&canvas);
        paintPaletteRow(painter, QRectF(0, 0, 640, 60), look, palette);
    }
    // Marked and measured whole, the title alone took minutes.
    EXPECT_LT(timer.elapsed(), 30'000);
}

class CommandPaletteSearchTest : public PaletteTest { };

TEST_F(CommandPaletteSearchTest, GivesWhatTheListQueriesGiveCutToTheLimit)
{
    std::vector<StoredItem> items;
    // The words come in near pairs that differ by case or by Turkish letters, such as "İstanbul"
    // and "istanbul", so the queries below exercise folding as well as matching.
    const QStringList words
        = { u("Çay"), u("çorba"), u("Kahve"), u("kahvaltı"), u("İstanbul"), u("istanbul"), u("CAFÉ"), u("ofis") };
    for (int i = 0; i < 40; ++i) {
        // The title takes word i and the body word 3i, both modulo 8. For i = 1 that is "çorba 1"
        // with the body "kahvaltı", so a query can hit a note through its body alone. Days repeat
        // after seven notes, which gives many notes the same date.
        NotePayload p = notePayloadAt(words.at(i % words.size()) + QStringLiteral(" %1").arg(i), 1 + i % 7,
            words.at((i * 3) % words.size()), i % 9 == 0);
        if (i % 5 == 0)
            p.tags = { words.at((i + 1) % words.size()) };
        items.push_back(noteItem(testID(i + 1), p, i % 11 == 3));
    }
    for (int i = 0; i < 30; ++i) {
        // Word and number repeat together after 24 entries, so i = 0 and i = 24 are both called
        // "Çay 0". Equal titles put the order of ties to the test too.
        PasswordPayload p = passwordPayload(words.at(i % words.size()) + QStringLiteral(" %1").arg(i % 12), u("pw"));
        p.username = words.at((i + 2) % words.size());
        p.url = QStringLiteral("https://site%1.example").arg(i);
        p.needsReview = i % 7 == 0;
        // Password ids start at 100, clear of the notes' 1 to 40.
        items.push_back(passwordItem(testID(100 + i), p, i % 13 == 5));
    }
    openWith(std::move(items));
    host.gateOpen = true;

    CommandPaletteController palette(ui, host);
    auto ids = [](const auto &list) {
        QStringList out;
        for (const auto &item : list)
            out << item.id;
        return out;
    };
    const QStringList queries
        = { QString(), u("cay"), u("ISTANBUL"), u("kahv"), u("cafe"), u("site1"), u("yok"), u("o"), u("yepyeni") };
    // The second round asks the same queries of the changed vault, so results kept from the first
    // round would show up as differences.
    for (int round = 0; round < 2; ++round) {
        for (const QString &q : queries) {
            searchFor(palette, q);
            // The list queries serve as the reference: the palette has to give the same notes in
            // the same order, cut short.
            std::vector<Note> expected = UIState::notes(*vault, NoteScope::all(), q);
            // The limit is 3 notes for an empty query and 8 otherwise. Taking the minimum keeps
            // resize from padding a shorter list with empty notes.
            expected.resize(std::min<std::size_t>(expected.size(), q.isEmpty() ? 3 : 8));
            EXPECT_EQ(MainWindowTestAccess::matchingNotes(palette), expected) << q.toStdString();
            // An empty query lists no passwords at all; any other gives at most four.
            std::vector<PasswordEntry> entries
                = q.isEmpty() ? std::vector<PasswordEntry> {} : UIState::passwords(*vault, q);
            entries.resize(std::min<std::size_t>(entries.size(), 4));
            // Passwords are compared by id and order, while the notes above are compared whole.
            EXPECT_EQ(ids(MainWindowTestAccess::matchingPasswords(palette)), ids(entries)) << q.toStdString();
        }
        // Changed texts are searched as they now are, with no word to the
        // palette.
        vault->updateNote(testID(2), [](NotePayload &p) { p.title = u("Yepyeni kahve"); });
        vault->setDeleted(testID(4), true);
        vault->updatePassword(testID(101), [](PasswordPayload &p) { p.username = u("yepyeni"); });
    }
    // The same query again after the changes: its notes are searched anew.
    MainWindowTestAccess::matchingNotes(palette);
    ASSERT_TRUE(waitUntil([&palette] { return !palette.searchingNotes(); }));
    // The last query was "yepyeni", which the changes put into one note's title and one password's
    // user name, so each list holds exactly one id.
    EXPECT_EQ(ids(MainWindowTestAccess::matchingNotes(palette)), QStringList { testID(2) });
    EXPECT_EQ(ids(MainWindowTestAccess::matchingPasswords(palette)), QStringList { testID(101) });
}

} // namespace
