/*
 * Checks the rules behind the sidebar through plain values: which rows appear, their order, counts
 * and badges, and what its actions do to the vault and the UI state. The tests that count notes
 * seed items and open the vault; the counts taken from it then go through the row builders, and
 * the rows are compared with expected values. The action tests run new note, new notebook and drop
 * against a vault and a UIState, and also with a null vault. Two tests on note dragging and one on
 * the sync caption need no open vault. Several tables run their cases in sequence on one shared
 * state, so the order of their rows matters.
 */
#include "mainwindow/MainWindowTestSupport.h"
#include "mainwindow/NoteDrag.h"
#include "mainwindow/SidebarLogic.h"

#include "app/model/AppModelTestAccess.h"
#include "app/model/UIState.h"
#include "vault/VaultTestAccess.h"

using namespace pellum;
using namespace pellum::test;

namespace {

// Keeps the order of the rows, so one comparison with a list checks the names, their number and
// their order together.
QStringList labels(const std::vector<ScopeRow> &rows)
{
    QStringList out;
    for (const ScopeRow &r : rows)
        out.append(r.label());
    return out;
}

// GoogleTest builds a new fixture object for each test, so the UI state starts fresh and nothing
// selected in one test reaches another.
class SidebarLogicTest : public MainWindowTest {
protected:
    UIState ui;

    // Dereferences the vault, so open() has to come first. Days are cut at UTC midnight; the test
    // on time zones calls sidebarCounts() itself to pass another context.
    SidebarCounts counts() { return sidebarCounts(*vault, utc()); }
};

// Both notes are in the trash, and one is pinned as well, so neither the pinned flag nor the date
// may bring a trashed note into a count. The sharing counts are left at their defaults, which
// yields five rows, without the one for shared notes.
TEST_F(SidebarLogicTest, OnlyTrashedNotesCountNothing)
{
    seed({ noteItem(noteID(1), notePayloadIn(QStringLiteral("a"), "2024-06-01T09:00:00Z", {}, {}, true), true),
        noteItem(noteID(2), notePayloadIn(QStringLiteral("b"), "2024-06-01T10:00:00Z"), true) });
    open();
    const SidebarCounts c = counts();
    const auto rows = scopeRows(&c, {}, NoteScope::all());
    EXPECT_EQ(labels(rows),
        (QStringList { QStringLiteral("Tüm notlar"), QStringLiteral("Sabitlenenler"), QStringLiteral("Bugün"),
            QStringLiteral("Parolalar"), QStringLiteral("Çöp kutusu") }));
    // The first four rows show a visible 0. A zero is a known count and differs from a hidden one,
    // which the trash row has.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(rows[i].count, 0) << i;
        EXPECT_FALSE(rows[i].countHidden) << i;
    }
    EXPECT_TRUE(rows[4].countHidden); // the trash shows no number
    EXPECT_TRUE(rows[0].selected);
    EXPECT_FALSE(rows[1].selected);
}

// Note 3 is pinned and dated today but trashed, so it may raise none of the first three counts.
// Note 1 lies exactly on midnight and counts as today, while note 2, one second earlier, does not.
TEST_F(SidebarLogicTest, CountsBadgesAndToday)
{
    PasswordPayload review = passwordPayload(QStringLiteral("Banka"), QStringLiteral("x"));
    review.needsReview = true;
    seed({
        noteItem(noteID(1), notePayloadIn(QStringLiteral("bugün"), "2024-06-01T00:00:00Z", {}, {}, true)),
        noteItem(noteID(2), notePayloadIn(QStringLiteral("dün"), "2024-05-31T23:59:59Z")),
        noteItem(noteID(3), notePayloadIn(QStringLiteral("çöp"), "2024-06-01T10:00:00Z", {}, {}, true), true),
        passwordItem(noteID(10), passwordPayload(QStringLiteral("Posta"), QStringLiteral("p"))),
        passwordItem(noteID(11), review),
        passwordItem(noteID(12), passwordPayload(QStringLiteral("Oyun"), QStringLiteral("q"))),
        passwordItem(noteID(13), passwordPayload(QStringLiteral("Eski"), QStringLiteral("r")), true),
    });
    open();
    const SidebarCounts c = counts();
    // The row for shared notes takes its count from the third value, 2, and its badge matches the
    // fourth, 1. The 3 does not appear in the row.
    const SharingCounts sharing { true, 3, 2, 1 };
    const auto rows = scopeRows(&c, sharing, NoteScope::passwords());
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0].count, 2); // all
    EXPECT_EQ(rows[1].count, 1); // pinned
    EXPECT_EQ(rows[2].count, 1); // today: yesterday's note left out
    EXPECT_EQ(rows[3].label(), QStringLiteral("Paylaşılanlar"));
    EXPECT_EQ(rows[3].count, 2);
    EXPECT_EQ(rows[3].badge, 1);
    // Three of the four passwords count, as the last one is trashed. The badge is the single entry
    // marked for review.
    EXPECT_EQ(rows[4].count, 3);
    EXPECT_EQ(rows[4].badge, 1);
    EXPECT_TRUE(rows[4].selected);
    EXPECT_EQ(rows[4].symbol, QStringLiteral("key"));
}

// "Bugün" follows each change of a note and the turn of the day, in the
// context's time zone.
TEST_F(SidebarLogicTest, TheDaysCountFollowsChangesAndTheTurnOfTheDay)
{
    clock = at("2024-06-01T12:00:00Z");
    seed({
        noteItem(noteID(1), notePayloadIn(QStringLiteral("gece yarısı"), "2024-06-01T00:00:00Z")),
        noteItem(noteID(2), notePayloadIn(QStringLiteral("dün"), "2024-05-31T23:59:59.999Z")),
        noteItem(noteID(3), notePayloadIn(QStringLiteral("öğlen"), "2024-06-01T12:00:00Z")),
        noteItem(noteID(4), notePayloadIn(QStringLiteral("son an"), "2024-06-01T23:59:59.999Z")),
        noteItem(noteID(5), notePayloadIn(QStringLiteral("yarın"), "2024-06-02T00:00:00Z")),
        noteItem(noteID(6), notePayloadIn(QStringLiteral("İstanbul'da bugün"), "2024-05-31T21:30:00Z")),
    });
    open();
    // Counts anew from the vault on each call, so every expectation below sees the state and the
    // clock of that moment.
    const auto today = [&](DateContext context) { return sidebarCounts(*vault, context).today; };
    DateContext east = utc();
    east.zone = QTimeZone(3 * 3600);
    // Notes 1, 3 and 4 fall on the UTC day. The day includes its first instant, midnight, and ends
    // before the next one, so note 4 at 23:59:59.999 is in and note 5 is out.
    EXPECT_EQ(today(utc()), 3);
    // 2024-06-01 at UTC+3 runs from 05-31T21:00Z to 06-01T21:00Z.
    EXPECT_EQ(today(east), 4);

    vault->updateNote(noteID(2), [](NotePayload &p) { p.title = QStringLiteral("dün, düzeltildi"); });
    EXPECT_EQ(today(utc()), 4); // changed now
    vault->setDeleted(noteID(3), true);
    EXPECT_EQ(today(utc()), 3);
    vault->setDeleted(noteID(3), false);
    EXPECT_EQ(today(utc()), 4); // restored now
    vault->deleteForever(noteID(1));
    // Notes 2, 3 and 4 remain. The note removed for good was dated today, so the count drops by
    // one.
    EXPECT_EQ(today(utc()), 3);
    vault->createNote(QStringLiteral("yeni"), QStringLiteral("metin"));
    EXPECT_EQ(today(utc()), 4);

    // The next day: only the note dated then.
    clock = at("2024-06-02T08:00:00Z");
    // Only note 5, dated at the first instant of June 2, is left. The notes edited, restored or
    // created above carry June 1. Nothing in the vault changed here; moving the clock alone lowers
    // the count.
    EXPECT_EQ(today(utc()), 1);
    clock = at("2024-06-03T00:00:00Z");
    EXPECT_EQ(today(utc()), 0);
}

// A null pointer for the counts stands for no vault. The rows are still built, with hidden counts
// of 0, while the shared row keeps its number because that comes from the sharing counts.
TEST_F(SidebarLogicTest, WithoutVaultCountsAreHiddenButSharedKeepsItsNumbers)
{
    const auto rows = scopeRows(nullptr, { false, 2, 1, 1 }, NoteScope::all());
    ASSERT_EQ(rows.size(), 6u);
    for (const ScopeRow &r : rows) {
        if (r.scope == NoteScope::shared()) {
            EXPECT_FALSE(r.countHidden);
            EXPECT_EQ(r.count, 1);
        } else {
            EXPECT_TRUE(r.countHidden) << r.label().toStdString();
            EXPECT_EQ(r.count, 0);
        }
    }
    // Without counts there are no notebook rows at all, not even the four that an open vault lists
    // before any notebook is saved.
    EXPECT_TRUE(notebookRows(nullptr, NoteScope::all()).empty());
}

// The expected order has three parts: four notebooks that are listed without being saved, then the
// saved "Ev", then "Proje", known only from its notes. "Çöp" is missing because its one note is
// trashed.
TEST_F(SidebarLogicTest, NotebooksInOrderWithCounts)
{
    seed({
        noteItem(noteID(1), notePayloadIn(QStringLiteral("a"), "2024-06-01T09:00:00Z", QStringLiteral("Proje"))),
        noteItem(noteID(2), notePayloadIn(QStringLiteral("b"), "2024-06-01T09:00:00Z", QStringLiteral("İş"))),
        noteItem(noteID(3), notePayloadIn(QStringLiteral("c"), "2024-06-01T09:00:00Z", QStringLiteral("Proje"))),
        noteItem(noteID(4), notePayloadIn(QStringLiteral("d"), "2024-06-01T09:00:00Z", QStringLiteral("Çöp")), true),
        // "İş" written decomposed (I + combining dot above) is the same notebook.
        noteItem(noteID(5), notePayloadIn(QStringLiteral("e"), "2024-06-01T09:00:00Z", QStringLiteral("I\u0307ş"))),
    });
    open();
    vault->saveCustomNotebooks({ QStringLiteral("Ev") });
    const SidebarCounts c = counts();
    const auto rows = notebookRows(&c, NoteScope::notebook(QStringLiteral("Proje")));
    EXPECT_EQ(labels(rows),
        (QStringList { QStringLiteral("İş"), QStringLiteral("Kişisel"), QStringLiteral("Okuma"),
            QStringLiteral("Fikirler"), QStringLiteral("Ev"), QStringLiteral("Proje") }));
    // The sidebar's list has to equal the one UIState works out, so the two cannot drift apart.
    EXPECT_EQ(c.notebooks, UIState::notebooks(*vault));
    // Notes 2 and 5 count together, as the composed and the decomposed spelling name one notebook.
    EXPECT_EQ(rows[0].count, 2);
    EXPECT_EQ(rows[0].count, AppModelTestAccess::noteCount(*vault, QStringLiteral("İş")));
    // A saved notebook without notes keeps its row and shows 0.
    EXPECT_EQ(rows[4].count, 0);
    EXPECT_EQ(rows[5].count, 2);
    EXPECT_TRUE(rows[5].selected);
    // A notebook row carries its name as the dot and has no symbol, unlike a scope row such as the
    // passwords with "key".
    EXPECT_EQ(rows[5].dot, QStringLiteral("Proje"));
    EXPECT_EQ(rows[5].symbol, std::nullopt);
}

TEST_F(SidebarLogicTest, TopSixteenTagsMostUsedFirstTiesByName)
{
    std::vector<StoredItem> items;
    // Tag t00 … t19; tag tNN is used by (NN % 3) + 1 notes.
    int n = 1;
    // Runs from t19 down to t00, so the items arrive against the order of names and a tie can come
    // out right only by sorting. Tag t17 gets 17 % 3 + 1 = 3 notes, t18 gets one.
    for (int t = 19; t >= 0; --t)
        for (int k = 0; k <= t % 3; ++k)
            items.push_back(noteItem(noteID(n++),
                notePayloadIn(QStringLiteral("n"), "2024-06-01T09:00:00Z", {},
                    { QStringLiteral("t%1").arg(t, 2, 10, QLatin1Char('0')) })));
    seed(items);
    open();
    const SidebarCounts c = counts();
    EXPECT_EQ(c.tags, UIState::tagCounts(*vault));
    const auto top = sidebarTags(c.tags);
    ASSERT_EQ(top.size(), 16u);
    QStringList names;
    for (const auto &t : top)
        names.append(t.tag);
    EXPECT_EQ(names.mid(0, 7),
        (QStringList { QStringLiteral("t02"), QStringLiteral("t05"), QStringLiteral("t08"), QStringLiteral("t11"),
            QStringLiteral("t14"), QStringLiteral("t17"), QStringLiteral("t01") }));
    EXPECT_EQ(top.front().count, 3);
    // Six tags have three notes and seven have two, which fills 13 of the 16 places. The last
    // three go to the single-use tags in name order: t00, t03, t06.
    EXPECT_EQ(top.back().tag, QStringLiteral("t06"));
}

// selectScope() does more than set the scope: it also leaves focus mode. commitNewNotebook()
// selects a notebook without doing so, as its own test checks.
TEST_F(SidebarLogicTest, SelectingEndsFocusMode)
{
    ui.setFocusMode(true);
    selectScope(ui, NoteScope::tag(QStringLiteral("ev")));
    EXPECT_EQ(ui.scope(), NoteScope::tag(QStringLiteral("ev")));
    EXPECT_FALSE(ui.focusMode());
}

TEST_F(SidebarLogicTest, NewNoteByScope)
{
    open();
    const QByteArray fileBefore = readBytes(path());
    // The scope before the call, the scope expected after it, and what the new note must take over
    // from the first. Trash, passwords and shared give way to all notes; the other scopes stay.
    struct Case {
        NoteScope scope;
        NoteScope after;
        QString notebook;
        QStringList tags;
        bool pinned;
    };
    const std::vector<Case> cases = {
        { NoteScope::notebook(QStringLiteral("İş")), NoteScope::notebook(QStringLiteral("İş")), QStringLiteral("İş"),
            {}, false },
        { NoteScope::tag(QStringLiteral("t")), NoteScope::tag(QStringLiteral("t")), {}, { QStringLiteral("t") },
            false },
        { NoteScope::pinned(), NoteScope::pinned(), {}, {}, true },
        { NoteScope::all(), NoteScope::all(), {}, {}, false },
        { NoteScope::today(), NoteScope::today(), {}, {}, false },
        { NoteScope::trash(), NoteScope::all(), {}, {}, false },
        { NoteScope::passwords(), NoteScope::all(), {}, {}, false },
        { NoteScope::shared(), NoteScope::all(), {}, {}, false },
    };
    QSet<QString> ids;
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.scope.kind()));
        ui.setScope(c.scope);
        newNote(ui, vault.get());
        // ASSERT rather than EXPECT, because the id is dereferenced right after and an empty
        // optional must end the test here.
        ASSERT_TRUE(ui.selectedNoteID());
        EXPECT_EQ(ui.editingNoteID(), ui.selectedNoteID());
        EXPECT_EQ(ui.scope(), c.after);
        const auto note = vault->note(*ui.selectedNoteID());
        ASSERT_TRUE(note);
        EXPECT_EQ(note->payload.notebook, c.notebook);
        EXPECT_EQ(note->payload.tags, c.tags);
        EXPECT_EQ(note->payload.pinned, c.pinned);
        // The new note can be looked up in the vault and is also kept among its new blank notes,
        // which fits the unchanged file checked after the loop.
        EXPECT_TRUE(VaultTestAccess::newBlankNotes(vault).contains(note->id));
        ids.insert(note->id);
    }
    // Eight calls have to give eight different ids, so a blank note left over from an earlier case
    // is not handed out again.
    EXPECT_EQ(ids.size(), static_cast<qsizetype>(cases.size()));
    EXPECT_EQ(readBytes(path()), fileBefore); // nothing written until text is saved
    EXPECT_EQ(changes, 0);

    // Without a vault nothing changes at all.
    UIState other;
    other.setScope(NoteScope::trash());
    newNote(other, nullptr);
    EXPECT_EQ(other.scope(), NoteScope::trash());
    EXPECT_EQ(other.selectedNoteID(), std::nullopt);
}

TEST_F(SidebarLogicTest, CommitNewNotebook)
{
    open();
    struct Case {
        const char *typed;
        QStringList custom;
        NoteScope scope;
    };
    ui.setScope(NoteScope::all());
    // Every case starts from what the one before left. Spaces and tabs around a name are dropped,
    // a repeated "Proje" is not stored twice, and "İş" is selected without joining the custom
    // list. The blank entry changes nothing, so the scope is still "İş" from the third case.
    const std::vector<Case> cases = {
        { "  Proje  ", { QStringLiteral("Proje") }, NoteScope::notebook(QStringLiteral("Proje")) },
        { "\tProje", { QStringLiteral("Proje") }, NoteScope::notebook(QStringLiteral("Proje")) },
        { "İş", { QStringLiteral("Proje") }, NoteScope::notebook(QStringLiteral("İş")) },
        { "   ", { QStringLiteral("Proje") }, NoteScope::notebook(QStringLiteral("İş")) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        NotebookField field { true, QString::fromUtf8(c.typed) };
        commitNewNotebook(field, ui, vault.get());
        EXPECT_EQ(vault->customNotebooks(), c.custom);
        EXPECT_EQ(ui.scope(), c.scope);
        // The field closes and empties in every case, including the blank one.
        EXPECT_FALSE(field.adding);
        EXPECT_TRUE(field.text.isEmpty());
    }
    // Without a vault nothing is stored, but the typed name is selected.
    ui.setFocusMode(true);
    NotebookField field { true, QStringLiteral("Yeni") };
    commitNewNotebook(field, ui, nullptr);
    EXPECT_EQ(ui.scope(), NoteScope::notebook(QStringLiteral("Yeni")));
    EXPECT_TRUE(ui.focusMode()); // focus mode is not touched here
}

// The return value tells whether a text was recognised as a dragged note, not whether anything
// moved: a trashed or unknown note is accepted and stays as it is.
TEST_F(SidebarLogicTest, DropTable)
{
    seed({
        noteItem(noteID(1), notePayloadIn(QStringLiteral("a"), "2024-06-01T09:00:00Z", QStringLiteral("İş"))),
        noteItem(noteID(2), notePayloadIn(QStringLiteral("b"), "2024-06-01T09:00:00Z", QStringLiteral("İş")), true),
    });
    open();
    const QString okuma = QStringLiteral("Okuma");
    const QString payload = noteDragPayload(noteID(1));
    struct Case {
        const char *name;
        QStringList texts;
        bool accepted;
        QString notebookAfter; // of note 1
    };
    // Note 1 stays in "İş" until the "moves" row, and the last row relies on that move. "moves"
    // also shows that an unusable text ahead of the payload does not spoil the drop. The uppercase
    // id passes the pattern, which takes both cases, but matches no note.
    const std::vector<Case> cases = {
        { "wrong-case prefix", { QStringLiteral("NUVORA-NOTE:") + noteID(1) }, false, QStringLiteral("İş") },
        { "no prefix", { noteID(1) }, false, QStringLiteral("İş") },
        { "other prefix", { QStringLiteral("nuvora-notes:") + noteID(1) }, false, QStringLiteral("İş") },
        { "truncated id", { payload.chopped(1) }, false, QStringLiteral("İş") },
        { "braced id", { QStringLiteral("nuvora-note:{") + noteID(1) + QLatin1Char('}') }, false,
            QStringLiteral("İş") },
        { "id without hyphens", { QStringLiteral("nuvora-note:") + noteID(1).remove(QLatin1Char('-')) }, false,
            QStringLiteral("İş") },
        { "trailing text", { payload + QLatin1Char(' ') }, false, QStringLiteral("İş") },
        { "uppercase id: accepted, nothing found", { QStringLiteral("nuvora-note:") + noteID(1).toUpper() }, true,
            QStringLiteral("İş") },
        { "trashed note: accepted, not moved", { noteDragPayload(noteID(2)) }, true, QStringLiteral("İş") },
        { "unknown id: accepted", { noteDragPayload(noteID(9)) }, true, QStringLiteral("İş") },
        { "moves", { QStringLiteral("junk"), payload }, true, okuma },
        { "again: accepted, nothing changes", { payload }, true, okuma },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int before = changes;
        EXPECT_EQ(dropNotes(c.texts, vault.get(), okuma), c.accepted);
        EXPECT_EQ(vault->note(noteID(1))->payload.notebook, c.notebookAfter);
        // A change is reported only for the real move. Dropping the note on the notebook it is
        // already in adds none.
        EXPECT_EQ(changes - before, c.name == std::string("moves") ? 1 : 0);
    }
    EXPECT_EQ(vault->note(noteID(2))->payload.notebook, QStringLiteral("İş"));
    // Reads the note back from storage, so the move has to be written and not only held in memory.
    EXPECT_EQ(storedNote(noteID(1))->notebook, okuma);
    // Without a vault an id is still accepted, nothing moves.
    EXPECT_TRUE(dropNotes({ noteDragPayload(noteID(1)) }, nullptr, QStringLiteral("İş")));
}

TEST(NoteDrag, PayloadAndPattern)
{
    // The payload is the prefix plus the id, unchecked; "ab" goes through. The id's form matters
    // only when a drop is read.
    EXPECT_EQ(noteDragPayload(QStringLiteral("ab")), QStringLiteral("nuvora-note:ab"));
    EXPECT_TRUE(isTextualUUID(u"0a1B2c3D-0000-4000-8000-abcdefABCDEF"));
    EXPECT_FALSE(isTextualUUID(u"0a1B2c3D-0000-4000-8000-abcdefABCDEG"));
    // A 0 replaces the first hyphen, so the length is still 36 and only a check of the hyphen's
    // position can reject it.
    EXPECT_FALSE(isTextualUUID(u"0a1B2c3D00000-4000-8000-abcdefABCDEF"));
    // QUuid parses the braced form, so this case tells the stricter text check apart from a plain
    // QUuid conversion.
    EXPECT_FALSE(isTextualUUID(u"{0a1b2c3d-0000-4000-8000-abcdefabcdef}"));
    EXPECT_FALSE(isTextualUUID(u"0a1b2c3d-0000-4000-8000-abcdefabcde"));
    // Full-width digits are no hexadecimal digits.
    EXPECT_FALSE(isTextualUUID(u"０a1b2c3d-0000-4000-8000-abcdefabcdef"));
}

TEST(NoteDrag, LateLeaveOfThePreviousRowKeepsTheNextOutline)
{
    DropTarget t;
    EXPECT_TRUE(t.setTargeted(true, QStringLiteral("A")));
    EXPECT_TRUE(t.setTargeted(true, QStringLiteral("B")));
    // A leave clears the outline only if it names the current row. Here B is already current when
    // A's leave arrives, so nothing changes and the call returns false; the return value reports a
    // change.
    EXPECT_FALSE(t.setTargeted(false, QStringLiteral("A")));
    EXPECT_EQ(t.current(), QStringLiteral("B"));
    EXPECT_TRUE(t.setTargeted(false, QStringLiteral("B")));
    EXPECT_EQ(t.current(), std::nullopt);
}

TEST_F(SidebarLogicTest, SyncCaption)
{
    DateContext c = utc();
    AccountInfo remote;
    remote.mode = AccountInfo::Mode::remote;
    struct Case {
        std::optional<AccountInfo> account;
        std::optional<Date> last;
        qsizetype pending;
        QString expected;
    };
    // Without an account or with a local vault the caption ignores the pending number, even 3. For
    // a remote account, 0 pending drops that part. 90 seconds give "1 dk", as minutes are rounded
    // down, and 10 seconds read "az önce".
    const std::vector<Case> cases = {
        { std::nullopt, clock, 3, QStringLiteral("Hesapsız kasa") },
        { AccountInfo::localVault(), std::nullopt, 0, QStringLiteral("Hesapsız kasa") },
        { remote, clock.addingSeconds(-90), 3, QStringLiteral("3 bekleyen · 1 dk önce") },
        { remote, std::nullopt, 0, QStringLiteral("henüz yok") },
        { remote, std::nullopt, 2, QStringLiteral("2 bekleyen · henüz yok") },
        { remote, clock.addingSeconds(-10), 0, QStringLiteral("az önce") },
    };
    for (const Case &k : cases)
        EXPECT_EQ(syncCaption(k.account, k.last, k.pending, c), k.expected);
}

} // namespace
