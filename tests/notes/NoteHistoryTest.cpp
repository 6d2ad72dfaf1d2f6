#include "notes/EditSaveDelay.h"
#include "notes/NoteCounts.h"
#include "notes/NoteHistory.h"
#include "notes/NoteTextDiff.h"

#include "markdown/WordCount.h"
#include "notes/NotesTestAccess.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QStringList>

#include <vector>

namespace pellum {
namespace {

// Table fields take UTF-8 literals.
struct Text {
    QString value;
    Text(const char *s)
        : value(QString::fromUtf8(s))
    { }
    Text(QString s)
        : value(std::move(s))
    { }
    operator const QString &() const { return value; }
};

QStringList texts(const std::vector<Text> &list)
{
    QStringList out;
    for (const auto &t : list)
        out.append(t.value);
    return out;
}


// One recorded change: the field it goes to, the new text and the time.
struct Step {
    bool title = false;
    Text text;
    double at = 0;
};

struct GroupingCase {
    const char *name;
    std::vector<Step> steps;
    // The bodies (or titles) that successive undos bring back, newest first.
    std::vector<Text> undone;
};

NoteHistory run(const std::vector<Step> &steps)
{
    NoteHistory h;
    QString title;
    QString body;
    for (const auto &s : steps) {
        (s.title ? title : body) = s.text.value;
        h.record(title, body, s.at);
    }
    return h;
}

TEST(NoteHistory, GroupsKeystrokesIntoSteps)
{
    const std::vector<GroupingCase> cases = {
        { "a word, then a space opens the next step",
            { { false, "a", 0 }, { false, "ab", 0.1 }, { false, "ab ", 0.2 }, { false, "ab c", 0.3 },
                { false, "ab cd", 0.4 } },
            { "ab", "" } },
        { "a pause of exactly one second breaks", { { false, "a", 0 }, { false, "ab", 1.0 } }, { "a", "" } },
        { "a pause of 0.99 s joins", { { false, "a", 0 }, { false, "ab", 0.99 } }, { "" } },
        { "backspaces chain", { { false, "abcd", 0 }, { false, "abc", 5 }, { false, "ab", 5.1 }, { false, "a", 5.2 } },
            { "abcd", "" } },
        { "forward deletes at one place chain",
            { { false, "abcd", 0 }, { false, "bcd", 5 }, { false, "cd", 5.1 } }, { "abcd", "" } },
        { "typing after deleting is a new step", { { false, "ab", 0 }, { false, "a", 5 }, { false, "ax", 5.1 } },
            { "a", "ab", "" } },
        { "a caret jump opens a step", { { false, "abc", 0 }, { false, "abcx", 5 }, { false, "yabcx", 5.1 } },
            { "abcx", "abc", "" } },
        { "title and body are separate steps", { { true, "T", 0 }, { false, "b", 0.1 } }, { "", "" } },
        { "a paste is a step of its own and the next key opens another",
            { { false, "a", 0 }, { false, "a pasted", 0.1 }, { false, "a pastedx", 0.2 } },
            { "a pasted", "a", "" } },
        { "an emoji is two units: its own step", { { false, "a", 0 }, { false, "a😀", 0.1 }, { false, "a😀b", 0.2 } },
            { "a😀", "a", "" } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        NoteHistory h = run(c.steps);
        QStringList got;
        while (auto s = h.undo())
            got.append(s->body);
        // The title case reads back titles too.
        if (std::string(c.name).starts_with("title")) {
            NoteHistory t = run(c.steps);
            auto first = t.undo();
            ASSERT_TRUE(first);
            EXPECT_EQ(first->title, QStringLiteral("T"));
            EXPECT_EQ(first->body, QString());
            auto second = t.undo();
            ASSERT_TRUE(second);
            EXPECT_EQ(second->title, QString());
            continue;
        }
        EXPECT_EQ(got, texts(c.undone));
    }
}

TEST(NoteHistory, ClassifiesChangesOnCodeUnits)
{
    using K = NoteHistory::Kind;
    struct Case {
        Text oldTitle, oldBody, title, body;
        NoteHistory::Edit expected;
    };
    const std::vector<Case> cases = {
        { "", "ab", "", "a b", { false, K::insert, 1, true, 3 } },
        { "", "ab", "", "a\u00A0b", { false, K::insert, 1, true, 3 } },
        { "", "ab", "", "axb", { false, K::insert, 1, false, 3 } },
        { "", "abc", "", "ac", { false, K::deletion, 1, false, 3 } },
        { "", "abc", "", "aXc", { false, K::other, 1, false, 3 } },
        { "x", "ab", "y", "abc", { true, K::other, 0, false, 3 } },
        { "ab", "", "abc", "", { true, K::insert, 2, false, 3 } },
    };
    for (const auto &c : cases) {
        const auto got = NoteHistory::classifyEdit({ c.oldTitle, c.oldBody }, c.title, c.body, 3);
        EXPECT_EQ(got, c.expected) << c.body.value.toStdString();
    }
}

TEST(NoteHistory, EqualStatesRecordNothingAndKeepRedo)
{
    NoteHistory h;
    h.record({}, QStringLiteral("a"), 0);
    h.record({}, QStringLiteral("ab"), 5);
    ASSERT_TRUE(h.undo());
    ASSERT_TRUE(h.canRedo());
    const NoteHistory before = h;
    h.record({}, QStringLiteral("a"), 6);
    EXPECT_EQ(h, before);
    EXPECT_TRUE(h.canRedo());

    // The decomposed form of the same text is the same state.
    NoteHistory n(NoteHistory::State { {}, QStringLiteral("caf\u00E9 ") + QString(3000, QLatin1Char('x')) });
    n.record({}, QStringLiteral("cafe\u0301 ") + QString(3000, QLatin1Char('x')), 1);
    EXPECT_FALSE(n.canUndo());
    EXPECT_FALSE(NotesTestAccess::last(n));

    // Typing after an undo drops the redo states and opens a new step.
    h.record({}, QStringLiteral("ax"), 7);
    EXPECT_FALSE(h.canRedo());
    EXPECT_EQ(h.past().size(), 2u);
}

TEST(NoteHistory, KeepsAtMostHundredPastStates)
{
    NoteHistory h;
    QString body;
    for (int i = 0; i < 101; ++i) {
        body += QLatin1Char('x');
        h.record({}, body, i * 2.0);
    }
    EXPECT_EQ(h.past().size(), 100u);
    EXPECT_EQ(h.past().front().body, QStringLiteral("x"));
    // Redo moves states back without the check.
    while (h.undo()) { }
    while (h.redo()) { }
    EXPECT_EQ(h.past().size(), 100u);
}

TEST(NoteHistory, TrimsToSixteenMebibytes)
{
    const qsizetype twelveMB = 12'000'000;
    NoteHistory h;
    h.record({}, QString(twelveMB, QLatin1Char('a')), 0);
    EXPECT_EQ(h.storedBytes(), 0); // the empty start state
    h.record({}, QString(twelveMB, QLatin1Char('b')), 5);
    // Past: "", 12 MB of a: one large state survives.
    EXPECT_EQ(h.past().size(), 2u);
    h.record({}, QString(twelveMB, QLatin1Char('c')), 10);
    // 24 MB would be stored: the oldest goes.
    ASSERT_EQ(h.past().size(), 1u);
    EXPECT_EQ(h.past().front().body.at(0), QLatin1Char('b'));
    EXPECT_EQ(h.storedBytes(), twelveMB);

    // With one past state and several future ones, the future's far end goes
    // first: states of 1, 9 and 8 million units, then two undos.
    NoteHistory f;
    f.record({}, QString(1'000'000, QLatin1Char('b')), 0);
    f.record({}, QString(9'000'000, QLatin1Char('c')), 5);
    f.record({}, QString(8'000'000, QLatin1Char('d')), 10);
    ASSERT_EQ(f.past().size(), 3u);
    f.undo();
    f.undo();
    EXPECT_EQ(NotesTestAccess::latest(f).body.size(), 1'000'000);
    ASSERT_EQ(f.past().size(), 1u);
    ASSERT_EQ(NotesTestAccess::future(f).size(), 1u);
    EXPECT_EQ(NotesTestAccess::future(f).back().body.at(0), QLatin1Char('c'));
    EXPECT_EQ(f.storedBytes(), 9'000'000);
}

TEST(NoteHistory, CountsUtf8SizesPerState)
{
    NoteHistory h;
    h.record({}, QStringLiteral("ğ😀"), 0); // 2 + 4 bytes
    h.record(QStringLiteral("ş"), QStringLiteral("ğ😀"), 5); // new step: stores "" and "ğ😀"
    EXPECT_EQ(h.storedBytes(), 6);
    h.undo(); // future holds "ş" + "ğ😀"
    EXPECT_EQ(h.storedBytes(), 8);
    // The edit that turns one emoji into another keeps the byte sizes right.
    NoteHistory e(NoteHistory::State { {}, QStringLiteral("a😀") });
    e.record({}, QStringLiteral("a🈀"), 0);
    e.record({}, QStringLiteral("a🈀b"), 5);
    EXPECT_EQ(e.storedBytes(), 5 + 5);
}

TEST(NoteHistory, CaretOffsetIsTheEndOfTheChangedSpan)
{
    struct Case {
        Text shown, restored;
        qsizetype offset;
    };
    const std::vector<Case> cases = {
        { "01234abc567", "01234567", 5 }, // undoing three letters typed at 5
        { "01234567", "01234abc567", 8 }, // redoing them
        { "abc", "abc", 3 },
        { "", "xyz", 3 },
        // 😀 (D83D DE00) replaced by 🈀 (D83C DE00): the shared low unit puts
        // the offset between the two units of the pair; the text editor snaps it.
        { "🈀", "😀", 1 },
    };
    for (const auto &c : cases)
        EXPECT_EQ(NoteHistory::caretOffset(c.shown, c.restored), c.offset) << c.restored.value.toStdString();
}

TEST(EditSaveDelay, SavesHalfASecondAfterTheLastChangeAndAtMostFiveAfterTheFirst)
{
    EditSaveDelay d;
    EXPECT_DOUBLE_EQ(d.schedule(100), 0.5);
    EXPECT_EQ(d.pendingSince, 100);
    EXPECT_NEAR(d.schedule(104.6), 0.4, 1e-9);
    EXPECT_DOUBLE_EQ(d.schedule(106), 0);
    EXPECT_EQ(d.pendingSince, 100);
}

TEST(NoteTextDiff, CanonicalEqualityLooksAtTheWindow)
{
    const QString tail(5000, QLatin1Char('z'));
    EXPECT_TRUE(canonicallyEqual(QStringLiteral("ça") + tail, QStringLiteral("c\u0327a") + tail));
    EXPECT_FALSE(canonicallyEqual(QStringLiteral("ça") + tail, QStringLiteral("ca") + tail));
    // A combining mark right after the shared prefix changes the letter before it.
    EXPECT_FALSE(canonicallyEqual(QStringLiteral("e"), QStringLiteral("e\u0301")));
    EXPECT_TRUE(canonicallyEqual(QStringLiteral("xe\u0301y"), QStringLiteral("x\u00E9y")));
    // Combining marks in another order are canonically equal.
    EXPECT_TRUE(canonicallyEqual(QStringLiteral("a\u0323\u0307"), QStringLiteral("a\u0307\u0323")));
    EXPECT_EQ(utf8Size(QStringLiteral("aç€😀")), 1 + 2 + 3 + 4);
}

// The incremental counts agree with counting the whole text after every
// kind of edit, including those at chunk borders.
TEST(NoteCounts, IncrementalCountsMatchAFullCount)
{
    QString body;
    for (int i = 0; i < 3000; ++i)
        body += QStringLiteral("kelime%1 ").arg(i) + (i % 7 == 0 ? QStringLiteral("\n") : QString());
    NoteCounts counts(body);
    ASSERT_GT(NotesTestAccess::chunkCount(counts), 3u);
    QRandomGenerator rng(42);
    const QStringList inserts = { QStringLiteral("x"), QStringLiteral(" "), QStringLiteral("\n"),
        QStringLiteral("\u0301"), QStringLiteral("😀"), QStringLiteral("\r\n"), QStringLiteral("ab cd"), QString() };
    for (int round = 0; round < 300; ++round) {
        const qsizetype at = rng.bounded(static_cast<int>(body.size() + 1));
        const qsizetype remove = std::min<qsizetype>(rng.bounded(4), body.size() - at);
        body.replace(at, remove, inserts.at(rng.bounded(static_cast<int>(inserts.size()))));
        counts.update(body);
        ASSERT_EQ(counts.words(), wordCount(body)) << round;
        ASSERT_EQ(NotesTestAccess::characters(counts), NoteCounts::graphemeCount(body)) << round;
    }
    const QString title = QStringLiteral("Başlık");
    EXPECT_EQ(counts.wordsWithTitle(title), wordCount(title + QLatin1Char(' ') + body));
    EXPECT_EQ(counts.charactersWithTitle(title), NoteCounts::graphemeCount(title + body));
    // A body that starts with a combining mark joins the title's last letter.
    NoteCounts mark(QStringLiteral("\u0301x"));
    EXPECT_EQ(mark.charactersWithTitle(QStringLiteral("e")), 2);
    EXPECT_EQ(mark.wordsWithTitle(QStringLiteral("e")), wordCount(QStringLiteral("e \u0301x")));
}

} // namespace
} // namespace pellum
