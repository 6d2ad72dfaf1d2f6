/*
 * Drives the palette controller through a test host whose vault, gate and account the tests change
 * by hand. The controller builds its rows from the query, the vault, the gate and the account:
 * commands and passwords come at once, while the notes of a query come from a search that ends
 * later. Tests of that gap call setQuery and look at the rows before waiting; the others use
 * searchFor and read the settled list. Running a row closes the palette and leaves its effect in
 * UIState or the host, where the tests check it.
 */
#include "mainwindow/CommandPaletteController.h"

#include "CommandPaletteTestSupport.h"
#include "mainwindow/MainWindowTestAccess.h"
#include "support/AsyncTest.h"

#include <gtest/gtest.h>

using namespace pellum;
using namespace pellum::test;

namespace {

using Row = CommandPaletteController::Row;

// Keeps the order of the rows, so comparing two results checks both the content and the sequence
// of the list.
QStringList ids(const std::vector<Row> &rows)
{
    QStringList out;
    for (const Row &r : rows)
        out.append(r.id());
    return out;
}

QStringList commandIDs(const std::vector<Row> &rows)
{
    QStringList out;
    for (const Row &r : rows)
        if (r.kind == Row::Kind::command)
            out.append(r.command.id);
    return out;
}

// Meant for note and password rows: any kind other than note reads the title from the password
// entry.
QStringList titles(const std::vector<Row> &rows, Row::Kind kind)
{
    QStringList out;
    for (const Row &r : rows)
        if (r.kind == kind)
            out.append(kind == Row::Kind::note ? r.note.payload.title : r.entry.payload.title);
    return out;
}

// The commands of a local account in the order shown. It is compared whole, so adding, removing or
// moving a command means changing this list as well. A server account has "sync" after these.
const QStringList kLocalTable = { QStringLiteral("new"), QStringLiteral("capture"), QStringLiteral("pdf-import"),
    QStringLiteral("word-import"), QStringLiteral("markdown-import"), QStringLiteral("focus"), QStringLiteral("theme"),
    QStringLiteral("passwords"), QStringLiteral("import"), QStringLiteral("import-otp"),
    QStringLiteral("export-passwords"), QStringLiteral("trash"), QStringLiteral("lock") };

class CommandPaletteControllerTest : public PaletteTest {
protected:
    std::unique_ptr<CommandPaletteController> palette;

    // The controller exists before the flag goes up, so it sees the palette being opened. Tests
    // set the host's starting state before calling this; later changes need the matching signal.
    void show()
    {
        palette = std::make_unique<CommandPaletteController>(ui, host);
        ui.setShowPalette(true);
    }

    // Five notes: "Sabit" is pinned and old, the others dated day 10 to 13.
    void seedNotes()
    {
        // Ids and dates run in different orders, so a list sorted by id would fail. The trashed
        // note has the latest date, day 20, and would lead the unpinned notes if it were let in.
        openWith({
            noteItem(testID(1), notePayloadAt(QStringLiteral("Alışveriş listesi"), 10, QStringLiteral("süt, ekmek"))),
            noteItem(testID(2), notePayloadAt(QStringLiteral("Toplantı"), 13, QStringLiteral("Pazartesi saat 10"))),
            noteItem(testID(3), notePayloadAt(QStringLiteral("Sabit"), 1, QString(), true)),
            noteItem(testID(4), notePayloadAt(QStringLiteral("Kitaplar"), 12)),
            noteItem(testID(5), notePayloadAt(QStringLiteral("Çöpteki"), 20), true),
            noteItem(testID(6), notePayloadAt(QStringLiteral("Fikir"), 11)),
            passwordItem(testID(7), passwordPayload(QStringLiteral("Banka"), QStringLiteral("gizli1"))),
        });
    }
};

TEST_F(CommandPaletteControllerTest, EmptyQueryListsThreeNotesNoPasswordsAndTheWholeTable)
{
    seedNotes();
    // The gate is open on purpose: the missing password rows are then due to the empty query
    // alone.
    host.gateOpen = true;
    show();

    // The pinned note comes first despite day 1, then days 13 and 12; days 11 and 10 fall outside
    // the limit of three.
    EXPECT_EQ(titles(palette->rows(), Row::Kind::note),
        QStringList({ QStringLiteral("Sabit"), QStringLiteral("Toplantı"), QStringLiteral("Kitaplar") }));
    EXPECT_EQ(MainWindowTestAccess::passwordRowCount(palette), 0);
    EXPECT_EQ(commandIDs(palette->rows()), kLocalTable);
    EXPECT_EQ(palette->rows().front().id(), QLatin1Char('n') + testID(3));
    // A row's id is a letter for its kind and then the item's own id: "c" and "lock" here, "n" and
    // the note id above. Ids of different kinds thus cannot clash.
    EXPECT_EQ(palette->rows().back().id(), QStringLiteral("clock"));
    EXPECT_EQ(palette->highlighted(), 0);

    host.serverAccount = true;
    // Setting the field tells the controller nothing; the signal is what makes it rebuild the
    // rows.
    Q_EMIT host.accountChanged();
    ASSERT_EQ(palette->rows().size(), 3u + 14u);
    EXPECT_EQ(palette->rows().back().command.id, QStringLiteral("sync"));
}

TEST_F(CommandPaletteControllerTest, SpacesOnlyQueryActsAsEmptyButEveryChangeResetsTheHighlight)
{
    seedNotes();
    show();
    const QStringList empty = ids(palette->rows());
    palette->moveDown();
    palette->moveDown();
    ASSERT_EQ(palette->highlighted(), 2);

    for (const QString &typed : { QStringLiteral(" "), QStringLiteral("  "), QStringLiteral(" \t ") }) {
        // Moves off the top first, from 2 to 3 in the first round, so that the 0 below shows a
        // real reset.
        palette->moveDown();
        searchFor(*palette, typed);
        EXPECT_EQ(palette->highlighted(), 0) << typed.toStdString();
        EXPECT_EQ(ids(palette->rows()), empty) << typed.toStdString();
    }
    // A trailing space leaves the search alone but still resets.
    searchFor(*palette, QStringLiteral("kitap"));
    palette->moveDown();
    searchFor(*palette, QStringLiteral("kitap "));
    EXPECT_EQ(palette->highlighted(), 0);
    EXPECT_EQ(titles(palette->rows(), Row::Kind::note), QStringList({ QStringLiteral("Kitaplar") }));
}

// The notes of a query are searched off the typing: the rows come at once
// without them, the newest query's notes follow, an older query's never
// show; a changed note keeps the notes found until they are searched again.
TEST_F(CommandPaletteControllerTest, TheLastQuerysNotesFollowAndOlderSearchesStop)
{
    seedNotes();
    show();
    // Records the notes at every change of the rows, so an outdated result that showed only for a
    // moment is caught too.
    QStringList seen;
    QObject::connect(palette.get(), &CommandPaletteController::rowsChanged,
        [&] { seen << titles(palette->rows(), Row::Kind::note).join(QLatin1Char('|')); });
    palette->setQuery(QStringLiteral("kitap"));
    EXPECT_TRUE(palette->searchingNotes());
    EXPECT_TRUE(titles(palette->rows(), Row::Kind::note).isEmpty());
    // Follows with no return to the event loop, so the search for "kitap" has not delivered yet
    // and its result must be dropped.
    palette->setQuery(QStringLiteral("toplantı"));
    ASSERT_TRUE(waitUntil([this] { return !palette->searchingNotes(); }));
    EXPECT_EQ(titles(palette->rows(), Row::Kind::note), QStringList { QStringLiteral("Toplantı") });
    EXPECT_FALSE(seen.contains(QStringLiteral("Kitaplar")));

    // The note is dated day 12, behind "Toplantı" at 13. Changing it on day 25 makes it the
    // newest, which is why it comes first once it is found.
    clock = dayAt(25);
    vault->updateNote(testID(4), [](NotePayload &p) { p.title = QStringLiteral("Toplantı kitabı"); });
    // The new title already matches, but the list holds what the last search found until the next
    // one ends.
    EXPECT_EQ(titles(palette->rows(), Row::Kind::note), QStringList { QStringLiteral("Toplantı") });
    ASSERT_TRUE(waitUntil([this] { return !palette->searchingNotes(); }));
    EXPECT_EQ(titles(palette->rows(), Row::Kind::note),
        (QStringList { QStringLiteral("Toplantı kitabı"), QStringLiteral("Toplantı") }));
}

// While a longer query is searched, the notes the shorter one found that
// still hold it stay; the others go at once.
TEST_F(CommandPaletteControllerTest, WhileSearchingTheRowsKeepTheFoundNotesThatStillMatch)
{
    seedNotes();
    show();
    searchFor(*palette, QStringLiteral("i"));
    // All five live notes contain the letter in title or text. The limit of three belongs to the
    // empty query only, and the order is again pinned first, then days 13, 12, 11 and 10.
    ASSERT_EQ(titles(palette->rows(), Row::Kind::note),
        (QStringList { QStringLiteral("Sabit"), QStringLiteral("Toplantı"), QStringLiteral("Kitaplar"),
            QStringLiteral("Fikir"), QStringLiteral("Alışveriş listesi") }));
    palette->setQuery(QStringLiteral("it"));
    EXPECT_TRUE(palette->searchingNotes());
    // Checked before any wait: "it" is in "Sabit" and "Kitaplar", so these two stay from the five
    // found, and the other three go without the search having ended.
    EXPECT_EQ(titles(palette->rows(), Row::Kind::note),
        (QStringList { QStringLiteral("Sabit"), QStringLiteral("Kitaplar") }));
    palette->setQuery(QStringLiteral("kit"));
    EXPECT_EQ(titles(palette->rows(), Row::Kind::note), QStringList { QStringLiteral("Kitaplar") });
    ASSERT_TRUE(waitUntil([this] { return !palette->searchingNotes(); }));
    EXPECT_EQ(titles(palette->rows(), Row::Kind::note), QStringList { QStringLiteral("Kitaplar") });
}

// Return typed before the query's notes are in runs the first of them once
// they are; typing on or closing the palette lets that Return go.
TEST_F(CommandPaletteControllerTest, ReturnBeforeTheNotesAreInRunsTheFirstOfThem)
{
    seedNotes();
    show();
    palette->setQuery(QStringLiteral("kitap"));
    ASSERT_TRUE(palette->searchingNotes());
    palette->runHighlighted();
    // The Return is only remembered at this point; the palette closes when the note is in and has
    // been run.
    EXPECT_TRUE(ui.showPalette());
    ASSERT_TRUE(waitUntil([this] { return !ui.showPalette(); }));
    EXPECT_EQ(ui.selectedNoteID(), testID(4));

    ui.setShowPalette(true);
    palette->setQuery(QStringLiteral("fikir"));
    palette->runHighlighted();
    // Typing on drops the Return meant for "fikir". Were it kept, the palette would close on the
    // first "toplantı" note.
    palette->setQuery(QStringLiteral("toplantı"));
    ASSERT_TRUE(waitUntil([this] { return !palette->searchingNotes(); }));
    EXPECT_TRUE(ui.showPalette());
    EXPECT_EQ(titles(palette->rows(), Row::Kind::note), QStringList { QStringLiteral("Toplantı") });

    palette->setQuery(QStringLiteral("fikir"));
    palette->runHighlighted();
    ui.setShowPalette(false);
    ui.setShowPalette(true);
    EXPECT_FALSE(palette->searchingNotes());
    EXPECT_TRUE(ui.showPalette());
    // Still the note from the first part. "Fikir" is testID(6), so a Return that survived the
    // closing would show here.
    EXPECT_EQ(ui.selectedNoteID(), testID(4));
}

TEST_F(CommandPaletteControllerTest, QueryListsAtMostEightNotesPinnedFirstThenNewest)
{
    std::vector<StoredItem> items;
    // The word searched for is in the text, not the title, and each note is dated by its number.
    // Note 2 is the only pinned one.
    for (int i = 1; i <= 20; ++i)
        items.push_back(noteItem(testID(i),
            notePayloadAt(QStringLiteral("Not %1").arg(i), i, QStringLiteral("ortak kelime"), i == 2)));
    // The newest note of all lacks the word, so it must not appear.
    items.push_back(noteItem(testID(30), notePayloadAt(QStringLiteral("Başka"), 28)));
    openWith(std::move(items));
    show();
    searchFor(*palette, QStringLiteral("ORTAK"));

    // Eight rows: the pinned note 2, then 20 down to 14. Note 13 matches as well but is the ninth.
    EXPECT_EQ(titles(palette->rows(), Row::Kind::note),
        QStringList({ QStringLiteral("Not 2"), QStringLiteral("Not 20"), QStringLiteral("Not 19"),
            QStringLiteral("Not 18"), QStringLiteral("Not 17"), QStringLiteral("Not 16"), QStringLiteral("Not 15"),
            QStringLiteral("Not 14") }));
}

TEST_F(CommandPaletteControllerTest, PasswordRowsOnlyInsideTheGraceWindowAtMostFourByRawTitle)
{
    std::vector<StoredItem> items;
    // All six entries match through the user name, "ayşe" finding "ayse". Sorted, they are Zeta
    // for its review mark, the empty title, Alfa, banka 9, Banka 10 and Orta, and the limit of
    // four cuts the last two. Plain text order would put 10 before 9, and an empty title replaced
    // by its host "zzz.example" would sort last.
    const QStringList names = { QStringLiteral("Banka 10"), QStringLiteral("banka 9"), QString(),
        QStringLiteral("Zeta"), QStringLiteral("Alfa"), QStringLiteral("Orta") };
    for (qsizetype i = 0; i < names.size(); ++i) {
        PasswordPayload p = passwordPayload(names.at(i), QStringLiteral("s3cret"));
        p.username = QStringLiteral("ayse.kaya");
        p.url = QStringLiteral("https://zzz.example");
        p.needsReview = names.at(i) == QStringLiteral("Zeta");
        items.push_back(passwordItem(testID(static_cast<int>(i) + 1), p));
    }
    openWith(std::move(items));
    show();

    searchFor(*palette, QStringLiteral("ayşe"));
    EXPECT_EQ(MainWindowTestAccess::passwordRowCount(palette), 0) << "gate not satisfied: no rows, no prompt";
    EXPECT_FALSE(ui.gateRequest().has_value());

    host.gateOpen = true;
    // The query does not change here; the signal alone brings the rows in.
    Q_EMIT host.gateChanged();
    // Review first, then by the stored title (an empty one first), digit runs
    // by value; the address host never stands in for the title here.
    EXPECT_EQ(titles(palette->rows(), Row::Kind::password),
        QStringList({ QStringLiteral("Zeta"), QString(), QStringLiteral("Alfa"), QStringLiteral("banka 9") }));
    for (const Row &r : palette->rows()) {
        if (r.kind == Row::Kind::password) {
            EXPECT_TRUE(r.entry.payload.password.isEmpty()) << "rows carry no secret";
        }
    }

    // The window runs out without any signal: the next keystroke drops them.
    host.gateOpen = false;
    // The added space does not alter what is searched, but any change of the query rebuilds the
    // rows, and the rebuild reads the gate again.
    searchFor(*palette, QStringLiteral("ayşe "));
    EXPECT_EQ(MainWindowTestAccess::passwordRowCount(palette), 0);
}

TEST_F(CommandPaletteControllerTest, CommandsMatchOnTitlesOnly)
{
    seedNotes();
    // Puts the sync command in the table, so that finding nothing for "sync" shows ids are not
    // searched, and not that the command is absent.
    host.serverAccount = true;
    show();
    const struct {
        const char *query;
        QStringList commands;
    } cases[] = {
        { "ice", { QStringLiteral("markdown-import"), QStringLiteral("import"), QStringLiteral("import-otp") } },
        { "KİLİT", { QStringLiteral("lock") } },
        { "sync", {} }, // the id
        { "⌘", {} }, // a shortcut text
        { "tray", {} }, // a symbol name
        { "senkron", { QStringLiteral("sync") } },
    };
    for (const auto &c : cases) {
        // The queries are plain char strings holding characters outside ASCII, so they have to be
        // decoded as UTF-8.
        searchFor(*palette, QString::fromUtf8(c.query));
        EXPECT_EQ(commandIDs(palette->rows()), c.commands) << c.query;
    }
}

TEST_F(CommandPaletteControllerTest, HighlightClampsAtBothEndsAndMayGoStale)
{
    seedNotes();
    show();
    palette->moveUp();
    EXPECT_EQ(palette->highlighted(), 0);
    const int last = static_cast<int>(palette->rows().size()) - 1;
    // The last row is reached after as many moves as its index; the five extra ones must leave the
    // highlight there.
    for (int i = 0; i < last + 5; ++i)
        palette->moveDown();
    EXPECT_EQ(palette->highlighted(), last);

    searchFor(*palette, QStringLiteral("hiçbir şey yok"));
    ASSERT_TRUE(palette->rows().empty());
    // With no rows the highlight rests at 0 and does not go to -1, the index of a last row that
    // does not exist.
    palette->moveDown();
    EXPECT_EQ(palette->highlighted(), 0);
    palette->runHighlighted();
    EXPECT_TRUE(ui.showPalette()) << "Return on an empty list does nothing";

    // The list shrinks under the highlight: nothing is highlighted and
    // Return does nothing until the highlight moves.
    searchFor(*palette, QStringLiteral("Toplantı"));
    ASSERT_EQ(palette->rows().size(), 1u);
    // Deleting the only match removes its row at once, with no wait for a new search.
    vault->setDeleted(testID(2), true);
    EXPECT_TRUE(palette->rows().empty());
    palette->setHighlighted(0);
    palette->runHighlighted();
    EXPECT_TRUE(ui.showPalette());
    EXPECT_FALSE(ui.selectedNoteID().has_value());

    searchFor(*palette, QString());
    // Three notes and thirteen commands make 16 rows, so 100 points past the end. setHighlighted
    // keeps the value as given, Return ignores it, and moveUp just takes one off, giving 99.
    palette->setHighlighted(100);
    palette->runHighlighted();
    EXPECT_TRUE(ui.showPalette());
    palette->moveUp();
    EXPECT_EQ(palette->highlighted(), 99);
}

TEST_F(CommandPaletteControllerTest, NoteRowSelectsInAllNotesAndClosesThePalette)
{
    seedNotes();
    // Starts in another scope with another note being edited, so that each change made by running
    // the row can be seen.
    ui.setScope(NoteScope::trash());
    ui.setEditingNoteID(testID(6));
    show();
    searchFor(*palette, QStringLiteral("kitap"));
    palette->runHighlighted();

    EXPECT_EQ(ui.scope(), NoteScope::all());
    EXPECT_FALSE(ui.editingNoteID().has_value());
    EXPECT_EQ(ui.selectedNoteID(), testID(4));
    EXPECT_FALSE(ui.showPalette());
    // Closing the palette also clears the query.
    EXPECT_TRUE(palette->query().isEmpty());
}

TEST_F(CommandPaletteControllerTest, ReturnRunsThePasswordRowAsLastShown)
{
    seedNotes();
    host.gateOpen = true;
    show();
    searchFor(*palette, QStringLiteral("banka"));
    // The password must be the first row, since Return runs the highlight at 0; a note found by
    // the same query would be run in its place.
    ASSERT_EQ(MainWindowTestAccess::passwordRowCount(palette), 1);
    ASSERT_EQ(MainWindowTestAccess::noteRowCount(palette), 0);
    // The grace window closes with no redraw: Return still means the row on
    // screen.
    host.gateOpen = false;
    // Running takes the rows as they were last built. The gate is read again only when they are
    // rebuilt, which is why a keystroke would have dropped this row and Return does not.
    palette->runHighlighted();

    EXPECT_EQ(ui.scope(), NoteScope::passwords());
    EXPECT_EQ(ui.selectedPasswordID(), testID(7));
    EXPECT_FALSE(ui.showPalette());
}

TEST_F(CommandPaletteControllerTest, CommandRunsWithThePaletteAlreadyClosed)
{
    seedNotes();
    show();
    // Both start with the opposite of what is expected, so the test also fails if the hook is not
    // called at all.
    bool shownDuringRun = true;
    QString queryDuringRun = QStringLiteral("x");
    // Called from inside the lock command, which makes it the one place to see the palette's state
    // while a command runs.
    host.onLock = [&] {
        shownDuringRun = ui.showPalette();
        queryDuringRun = palette->query();
    };
    searchFor(*palette, QStringLiteral("kilitle"));
    ASSERT_EQ(palette->rows().size(), 1u);
    palette->run(palette->rows(), 0);

    EXPECT_EQ(host.locks, 1);
    EXPECT_FALSE(shownDuringRun);
    EXPECT_TRUE(queryDuringRun.isEmpty());
}

TEST_F(CommandPaletteControllerTest, ObservedChangesRebuildTheRows)
{
    seedNotes();
    show();
    searchFor(*palette, QStringLiteral("yeni başlık"));
    EXPECT_EQ(MainWindowTestAccess::noteRowCount(palette), 0);
    // Nothing is typed after this: the vault's change by itself has to start a new search for the
    // standing query.
    vault->createNote(QStringLiteral("Yeni başlık"), QStringLiteral("metin"));
    ASSERT_TRUE(waitUntil([this] { return !palette->searchingNotes(); }));
    EXPECT_EQ(MainWindowTestAccess::noteRowCount(palette), 1);

    // The vault closes under the open palette: commands stay.
    host.openVault = nullptr;
    Q_EMIT host.vaultChanged();
    searchFor(*palette, QString());
    EXPECT_EQ(MainWindowTestAccess::noteRowCount(palette), 0);
    EXPECT_EQ(commandIDs(palette->rows()), kLocalTable);

    // The focus command's title depends on the mode, so changing the mode must rebuild the rows
    // too.
    ui.setFocusMode(true);
    const auto focus = std::find_if(palette->rows().begin(), palette->rows().end(),
        [](const Row &r) { return r.command.id == QStringLiteral("focus"); });
    ASSERT_NE(focus, palette->rows().end());
    EXPECT_EQ(focus->command.title, QStringLiteral("Odak modundan çık"));
}

TEST_F(CommandPaletteControllerTest, AReopenedVaultIsSearchedAfresh)
{
    seedNotes();
    show();
    searchFor(*palette, QStringLiteral("kitap"));
    ASSERT_EQ(MainWindowTestAccess::noteRowCount(palette), 1);

    // Locked and unlocked again, with the note renamed meanwhile (by a
    // sync, say): the same count of notes, maybe even the same address.
    vault.reset();
    store->upsert(noteItem(testID(4), notePayloadAt(QStringLiteral("Romanlar"), 12)));
    open();
    // The host gets the new pointer before the signal, because the controller fetches the vault
    // from it when told of the change; until then the host still has the pointer to the closed
    // one.
    host.openVault = vault.get();
    Q_EMIT host.vaultChanged();
    // The query is still "kitap", which the renamed note no longer matches. A result kept from the
    // old vault would show up as a count of 1.
    EXPECT_EQ(MainWindowTestAccess::noteRowCount(palette), 0);
    searchFor(*palette, QStringLiteral("roman"));
    EXPECT_EQ(titles(palette->rows(), Row::Kind::note), QStringList({ QStringLiteral("Romanlar") }));
}

TEST_F(CommandPaletteControllerTest, EveryShowingStartsAfresh)
{
    seedNotes();
    show();
    searchFor(*palette, QStringLiteral("kitap"));
    palette->setHighlighted(3);
    ui.setShowPalette(false);
    // Checked between closing and reopening, so the query is known to be cleared on closing
    // already.
    EXPECT_TRUE(palette->query().isEmpty());
    ui.setShowPalette(true);
    EXPECT_EQ(palette->highlighted(), 0);
    // Three notes are the list of an empty query; the search for "kitap" would have left one.
    EXPECT_EQ(MainWindowTestAccess::noteRowCount(palette), 3);
}

} // namespace
