/*
 * Checks the logic behind the note list without building a widget: which notes listedNotes gives
 * and in what order, the texts shown around them, and what a click, a move to the trash or a pin
 * does to the vault and the UIState. Tests that need notes seed the store first and then open the
 * vault, from which the functions read. Date order is held to the result of UIState::notes, while
 * title order is checked against fixed lists.
 */
#include "mainwindow/MainWindowTestSupport.h"
#include "mainwindow/NoteListLogic.h"

#include "app/model/UIState.h"

#include <QSignalSpy>

using namespace pellum;
using namespace pellum::test;

namespace {

// Collects the titles as displayed, not as stored, so a note with an empty title appears in the
// expected lists as "Adsız not".
QStringList titles(const std::vector<Note> &notes)
{
    QStringList out;
    for (const Note &n : notes)
        out.append(noteDisplayTitle(n));
    return out;
}

class NoteListLogicTest : public MainWindowTest {
protected:
    // The test framework builds a new fixture for each test, so no selection or editing state
    // carries over from one to the next.
    UIState ui;
};

TEST_F(NoteListLogicTest, EmptyListTextsAndCount)
{
    open();
    struct Case {
        const char *search;
        QString text;
    };
    // The vault has no notes, so the list is empty whatever the search; only the text differs.
    // Three spaces count as a search here, although listedNotes treats spaces alone as no search.
    const std::vector<Case> cases = {
        { "", QStringLiteral("Burada henüz not yok.") }, { "yok", QStringLiteral("Eşleşen not yok.") },
        { "   ", QStringLiteral("Eşleşen not yok.") }, // the raw text decides
    };
    for (const Case &c : cases) {
        const auto list = listedNotes(vault.get(), NoteScope::all(), QString::fromUtf8(c.search), false, utc());
        EXPECT_TRUE(list.empty());
        EXPECT_EQ(emptyNoteListText(QString::fromUtf8(c.search)), c.text);
    }
    EXPECT_EQ(noteCountText(0), QStringLiteral("0 not"));
    EXPECT_TRUE(listedNotes(nullptr, NoteScope::all(), {}, true, utc()).empty());
}

TEST_F(NoteListLogicTest, SpacesOnlySearchKeepsEveryNote)
{
    seed({ noteItem(noteID(1), notePayloadIn(QStringLiteral("çay"), "2024-06-01T09:00:00Z")),
        noteItem(noteID(2), notePayloadIn(QStringLiteral("kahve"), "2024-06-01T08:00:00Z")) });
    open();
    // Whitespace around the search is ignored: " \t " leaves nothing to look for and keeps both
    // notes, while "  CAY\t" still finds "çay", with case and cedilla folded.
    EXPECT_EQ(listedNotes(vault.get(), NoteScope::all(), QStringLiteral(" \t "), false, utc()).size(), 2u);
    EXPECT_EQ(titles(listedNotes(vault.get(), NoteScope::all(), QStringLiteral("  CAY\t"), false, utc())),
        (QStringList { QStringLiteral("çay") }));
}

TEST_F(NoteListLogicTest, TitleSortNumericCaseInsensitiveStable)
{
    // Digits compare as numbers, so "not 2" comes before "Not 10", where a comparison by character
    // would put the 1 first. The three equal titles are seeded in the order 4, 5, 6 and must come
    // out as 6, 5, 4, which shows that ties follow the scope's order and not the stored one.
    seed({
        noteItem(noteID(1), notePayloadIn(QStringLiteral("Not 10"), "2024-06-01T09:00:00Z")),
        noteItem(noteID(2), notePayloadIn(QStringLiteral("not 2"), "2024-06-01T08:00:00Z")),
        noteItem(noteID(3), notePayloadIn(QString(), "2024-06-01T07:00:00Z")),
        noteItem(noteID(4), notePayloadIn(QStringLiteral("Aynı"), "2024-05-01T07:00:00Z")),
        noteItem(noteID(5), notePayloadIn(QStringLiteral("Aynı"), "2024-05-02T07:00:00Z")),
        noteItem(noteID(6), notePayloadIn(QStringLiteral("Aynı"), "2024-04-01T07:00:00Z", {}, {}, true)),
    });
    open();
    const auto byTitle = listedNotes(vault.get(), NoteScope::all(), {}, true, utc());
    EXPECT_EQ(titles(byTitle),
        (QStringList { QStringLiteral("Adsız not"), QStringLiteral("Aynı"), QStringLiteral("Aynı"),
            QStringLiteral("Aynı"), QStringLiteral("not 2"), QStringLiteral("Not 10") }));
    // Equal titles keep pinned first, then newest first.
    EXPECT_EQ(byTitle[1].id, noteID(6));
    // Note 6 leads although it is the oldest, because it is pinned; then 2 May comes before 1 May.
    EXPECT_EQ(byTitle[2].id, noteID(5));
    EXPECT_EQ(byTitle[3].id, noteID(4));
    // Back in the scope's order: pinned first, newest first.
    const auto byDate = listedNotes(vault.get(), NoteScope::all(), {}, false, utc());
    // The pin outweighs the date again: note 6 is from April, and note 1 is the newest of the
    // unpinned ones.
    EXPECT_EQ(byDate.front().id, noteID(6));
    EXPECT_EQ(byDate[1].id, noteID(1));
}

TEST_F(NoteListLogicTest, DateOrderListsWhatTheViewStateQueryGives)
{
    auto note = [](const char *title, const char *modified, const char *notebook, QStringList tags, bool pinned,
                    const char *body) {
        NotePayload p = notePayloadIn(QString::fromUtf8(title), modified, QString::fromUtf8(notebook), tags, pinned);
        p.body = QString::fromUtf8(body);
        return p;
    };
    seed({
        noteItem(noteID(1), note("Çay", "2024-06-01T09:00:00Z", "İş", { QStringLiteral("ev") }, false, "demli")),
        noteItem(noteID(2), note("kahve", "2024-06-01T11:00:00Z", "Kişisel", {}, true, "çay yok")),
        noteItem(noteID(3), note("Eski", "2024-05-01T09:00:00Z", "İş", { QStringLiteral("İş") }, false, "")),
        noteItem(noteID(4), note("Aynı", "2024-06-01T09:00:00Z", "I\u0307ş", {}, false, "")),
        noteItem(noteID(5), note("Çöpteki çay", "2024-06-01T10:00:00Z", "İş", {}, true, ""), true),
        noteItem(noteID(6), note("Sabit", "2024-04-01T09:00:00Z", "", { QStringLiteral("ev") }, true, "")),
    });
    open();
    const std::vector<NoteScope> scopes = { NoteScope::all(), NoteScope::pinned(), NoteScope::today(),
        NoteScope::trash(), NoteScope::shared(), NoteScope::passwords(), NoteScope::notebook(QStringLiteral("İş")),
        NoteScope::tag(QStringLiteral("ev")), NoteScope::tag(QStringLiteral("İş")) };
    const QStringList queries = { QString(), QStringLiteral(" \t"), QStringLiteral("cay"), QStringLiteral("EV"),
        QStringLiteral("yok"), QStringLiteral("\nçay") };
    // Nine scopes with six searches make 54 comparisons, each of content and order. Both sides get
    // the same time zone, so the today scope means the same day for both.
    for (const NoteScope &s : scopes)
        for (const QString &q : queries)
            EXPECT_EQ(listedNotes(vault.get(), s, q, false, utc()), UIState::notes(*vault, s, q, utc()))
                << static_cast<int>(s.kind()) << " " << q.toStdString();
    EXPECT_TRUE(listedNotes(nullptr, NoteScope::all(), QString(), false, utc()).empty());
}

TEST_F(NoteListLogicTest, HeadingTexts)
{
    EXPECT_EQ(noteListTitle(NoteScope::tag(QStringLiteral("ev"))), QStringLiteral("#ev"));
    // A notebook's name is shown untouched, leading space included; only a tag gets a prefix.
    EXPECT_EQ(noteListTitle(NoteScope::notebook(QStringLiteral(" Proje"))), QStringLiteral(" Proje"));
    EXPECT_EQ(noteListTitle(NoteScope::all()), QStringLiteral("Tüm notlar"));
    EXPECT_EQ(noteListTitle(NoteScope::pinned()), QStringLiteral("Sabitlenenler"));
    EXPECT_EQ(noteListTitle(NoteScope::today()), QStringLiteral("Bugün"));
    // The tooltip names the order a click would switch to, not the current one: false, the date
    // order, offers sorting by title.
    EXPECT_EQ(sortButtonTooltip(false), QStringLiteral("Başlığa göre sırala"));
    EXPECT_EQ(sortButtonTooltip(true), QStringLiteral("Tarihe göre sırala"));
    Note spaces;
    // Spaces count as a title and are shown as they are; the substitute text is for an empty
    // title.
    spaces.payload.title = QStringLiteral("  ");
    EXPECT_EQ(noteDisplayTitle(spaces), QStringLiteral("  "));
}

TEST_F(NoteListLogicTest, ClickClearsEditingBeforeSelecting)
{
    ui.setSelectedNoteID(noteID(1));
    ui.setEditingNoteID(noteID(1));
    QStringList order;
    QObject::connect(&ui, &UIState::editingNoteIDChanged, [&] { order.append(QStringLiteral("editing")); });
    QObject::connect(&ui, &UIState::selectedNoteIDChanged, [&] { order.append(QStringLiteral("selected")); });
    // The selection does not change, so only the editing signal arrives, but editing must end even
    // when the clicked note is the one being edited.
    openListedNote(ui, noteID(1)); // already selected
    EXPECT_EQ(order, QStringList { QStringLiteral("editing") });
    EXPECT_EQ(ui.editingNoteID(), std::nullopt);
    ui.setEditingNoteID(noteID(2));
    // Setting the editing note has just been recorded as well, so the list is emptied to leave
    // only what the click causes.
    order.clear();
    openListedNote(ui, noteID(2));
    EXPECT_EQ(order, (QStringList { QStringLiteral("editing"), QStringLiteral("selected") }));
    EXPECT_EQ(ui.selectedNoteID(), noteID(2));
}

TEST_F(NoteListLogicTest, TrashClearsOnlyItsOwnSelection)
{
    seed({ noteItem(noteID(1), notePayloadIn(QStringLiteral("a"), "2024-06-01T09:00:00Z")),
        noteItem(noteID(2), notePayloadIn(QStringLiteral("b"), "2024-06-01T09:00:00Z")) });
    open();
    ui.setSelectedNoteID(noteID(1));
    trashListedNote(vault.get(), ui, noteID(2));
    EXPECT_EQ(ui.selectedNoteID(), noteID(1));
    EXPECT_TRUE(vault->note(noteID(2))->deleted);
    // A failed move still lets go of the selection.
    failSaves();
    // With saving made to fail, the note stays out of the trash, yet the selection is cleared: the
    // outcome of the move does not decide it.
    trashListedNote(vault.get(), ui, noteID(1));
    EXPECT_FALSE(vault->note(noteID(1))->deleted);
    EXPECT_EQ(ui.selectedNoteID(), std::nullopt);
    // Pinning has to be saved too, so saving must work again before the next step.
    healSaves();
    toggleNotePin(vault.get(), noteID(1));
    EXPECT_TRUE(vault->note(noteID(1))->payload.pinned);
    // Without a vault the call must simply return; getting past it is the whole check.
    toggleNotePin(nullptr, noteID(1));
}

} // namespace
