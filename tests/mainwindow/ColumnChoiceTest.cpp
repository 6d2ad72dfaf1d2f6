/*
 * Checks the functions that turn the scope and selections in UIState into what the window shows:
 * the middle column, the detail column or its placeholder, the target of an import, and the state
 * after a note is opened from elsewhere. Most cases are tables, where each row writes its input,
 * calls one function and compares the result whole. The detail table also reads the vault that the
 * fixture opens with two notes. The opening functions work the other way: they write to UIState,
 * so the test reads it back, including a field they must leave as it was.
 */
#include "mainwindow/ColumnChoice.h"
#include "mainwindow/MainWindowTestSupport.h"

#include "app/model/UIState.h"

using namespace pellum;
using namespace pellum::test;

namespace {

// Each test gets its own UIState and a vault with two notes: noteID(1) is live and noteID(2) is in
// the trash. Other ids, such as noteID(9), are absent from the seed, and the tables use them for
// notes that no longer exist.
class ColumnChoiceTest : public MainWindowTest {
protected:
    UIState ui;

    void SetUp() override
    {
        MainWindowTest::SetUp();
        // Both notes are in place before open(), so the tests start from a vault that already has
        // them. The closing true puts the second one in the trash.
        seed({ noteItem(noteID(1), notePayloadIn(QStringLiteral("Açık"), "2024-06-01T09:00:00Z")),
            noteItem(noteID(2), notePayloadIn(QStringLiteral("Silinmiş"), "2024-06-01T09:00:00Z"), true) });
        open();
    }
};

TEST_F(ColumnChoiceTest, MiddleColumnByScope)
{
    // Three scopes have a middle column of their own; the five in the loop share the plain note
    // list, with a notebook or tag name making no difference.
    EXPECT_EQ(middleColumnFor(NoteScope::passwords()), MiddleColumn::passwords);
    EXPECT_EQ(middleColumnFor(NoteScope::trash()), MiddleColumn::trash);
    EXPECT_EQ(middleColumnFor(NoteScope::shared()), MiddleColumn::shared);
    for (const NoteScope &s : { NoteScope::all(), NoteScope::pinned(), NoteScope::today(),
             NoteScope::notebook(QStringLiteral("İş")), NoteScope::tag(QStringLiteral("ev")) })
        EXPECT_EQ(middleColumnFor(s), MiddleColumn::notes);
}

TEST_F(ColumnChoiceTest, DetailTable)
{
    using Kind = DetailChoice::Kind;
    // One row of input and expected result. An unset optional means nothing is selected; id stays
    // empty for a placeholder, and placeholder stays default for the other kinds.
    struct Case {
        const char *name;
        NoteScope scope;
        std::optional<QString> note, password, share, editing;
        bool shareKnown;
        bool withVault;
        Kind kind;
        QString id;
        bool startEditing;
        Placeholder placeholder;
    };
    // Neighbouring rows differ in the one input that decides. With note 1 selected, editing note 1
    // gives startEditing true, while editing note 2 opens the same editor with false. Passwords
    // are not looked up: "gone" was not seeded and still opens its detail, whereas the equally
    // absent noteID(9) falls back to the placeholder.
    const std::vector<Case> cases = {
        { "trash wins over a selected note", NoteScope::trash(), noteID(1), std::nullopt, std::nullopt, std::nullopt,
            false, true, Kind::placeholder, {}, false, trashPlaceholder() },
        { "no password chosen", NoteScope::passwords(), noteID(1), std::nullopt, std::nullopt, std::nullopt, false,
            true, Kind::placeholder, {}, false, passwordPlaceholder() },
        { "any password id opens the detail", NoteScope::passwords(), std::nullopt, QStringLiteral("gone"),
            std::nullopt, std::nullopt, false, true, Kind::passwordDetail, QStringLiteral("gone"), false, {} },
        { "share not known", NoteScope::shared(), std::nullopt, std::nullopt, QStringLiteral("s1"), std::nullopt,
            false, true, Kind::placeholder, {}, false, sharedPlaceholder() },
        { "share known", NoteScope::shared(), std::nullopt, std::nullopt, QStringLiteral("s1"), std::nullopt, true,
            true, Kind::sharedNoteEditor, QStringLiteral("s1"), false, {} },
        { "no note chosen", NoteScope::all(), std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, true,
            Kind::placeholder, {}, false, notePlaceholder() },
        { "note gone", NoteScope::all(), noteID(9), std::nullopt, std::nullopt, std::nullopt, false, true,
            Kind::placeholder, {}, false, notePlaceholder() },
        { "no vault", NoteScope::all(), noteID(1), std::nullopt, std::nullopt, std::nullopt, false, false,
            Kind::placeholder, {}, false, notePlaceholder() },
        { "note opens", NoteScope::pinned(), noteID(1), std::nullopt, std::nullopt, std::nullopt, false, true,
            Kind::noteEditor, noteID(1), false, {} },
        { "note opens for editing", NoteScope::tag(QStringLiteral("x")), noteID(1), std::nullopt, std::nullopt,
            noteID(1), false, true, Kind::noteEditor, noteID(1), true, {} },
        { "editing another note", NoteScope::all(), noteID(1), std::nullopt, std::nullopt, noteID(2), false, true,
            Kind::noteEditor, noteID(1), false, {} },
        { "trashed note still opens", NoteScope::notebook(QStringLiteral("İş")), noteID(2), std::nullopt,
            std::nullopt, std::nullopt, false, true, Kind::noteEditor, noteID(2), false, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // One UIState serves all rows, so every field is written each round, nullopt included; a
        // field left out would carry over the selection of the row before.
        ui.setScope(c.scope);
        ui.setSelectedNoteID(c.note);
        ui.setSelectedPasswordID(c.password);
        ui.setSelectedShareID(c.share);
        ui.setEditingNoteID(c.editing);
        const bool known = c.shareKnown;
        // The callback gives the row's answer for any share id, so no real share is needed. A null
        // vault must lead to the note placeholder even with a note selected.
        const DetailChoice d
            = detailColumnFor(ui, c.withVault ? vault.get() : nullptr, [known](const QString &) { return known; });
        EXPECT_EQ(d.kind, c.kind);
        EXPECT_EQ(d.id, c.id);
        EXPECT_EQ(d.startEditing, c.startEditing);
        EXPECT_EQ(d.placeholder, c.placeholder);
    }
}

TEST_F(ColumnChoiceTest, PlaceholderTextsAndSymbols)
{
    // The parentheses around each Placeholder are needed: the preprocessor does not group by
    // braces, so the commas inside would otherwise split the macro's arguments.
    EXPECT_EQ(trashPlaceholder(),
        (Placeholder { QStringLiteral("Çöp kutusu"), QStringLiteral("trash"),
            QStringLiteral("Silinen öğeler 30 gün saklanır.") }));
    EXPECT_EQ(passwordPlaceholder(),
        (Placeholder { QStringLiteral("Bir parola seç"), QStringLiteral("key"),
            QStringLiteral("Ya da Apple / Google parola dışa aktarımını içe aktar.") }));
    EXPECT_EQ(sharedPlaceholder(),
        (Placeholder { QStringLiteral("Paylaşılan not seçilmedi"), QStringLiteral("users"),
            QStringLiteral("Soldan bir paylaşılan not seç.") }));
    EXPECT_EQ(notePlaceholder(),
        (Placeholder { QStringLiteral("Not seçilmedi"), QStringLiteral("file-text"),
            QStringLiteral("Soldan bir not seç ya da Ctrl+N ile yeni not oluştur.") }));
}

TEST_F(ColumnChoiceTest, ImportDestinationByScope)
{
    struct Case {
        NoteScope scope;
        ImportDestination expected;
    };
    // A notebook fills the first member, a tag the list, and pinned sets the flag. The other
    // scopes say nothing about where a note belongs, so they must equal a default destination.
    const std::vector<Case> cases = {
        { NoteScope::notebook(QStringLiteral("Okuma")), { QStringLiteral("Okuma"), {}, false } },
        { NoteScope::tag(QStringLiteral("ev")), { {}, { QStringLiteral("ev") }, false } },
        { NoteScope::pinned(), { {}, {}, true } },
        { NoteScope::all(), {} },
        { NoteScope::today(), {} },
        { NoteScope::trash(), {} },
        { NoteScope::passwords(), {} },
        { NoteScope::shared(), {} },
    };
    // These rows have no name, so a failure prints the number of the scope's kind to tell them
    // apart.
    for (const Case &c : cases)
        EXPECT_EQ(importDestination(c.scope), c.expected) << static_cast<int>(c.scope.kind());
}

TEST_F(ColumnChoiceTest, OpeningNotesFromElsewhere)
{
    struct Case {
        NoteScope before;
        NoteScope after;
    };
    // A scope that lists notes is kept; trash, passwords and shared change to all notes, because
    // the opened note would not be on view there.
    const std::vector<Case> cases = {
        { NoteScope::notebook(QStringLiteral("İş")), NoteScope::notebook(QStringLiteral("İş")) },
        { NoteScope::tag(QStringLiteral("ev")), NoteScope::tag(QStringLiteral("ev")) },
        { NoteScope::today(), NoteScope::today() },
        { NoteScope::trash(), NoteScope::all() },
        { NoteScope::passwords(), NoteScope::all() },
        { NoteScope::shared(), NoteScope::all() },
    };
    for (const Case &c : cases) {
        ui.setScope(c.before);
        // The id differs from the note being opened, so the check below can tell "untouched" from
        // "set to the new note".
        ui.setEditingNoteID(noteID(7));
        openCreatedNote(ui, noteID(1));
        EXPECT_EQ(ui.scope(), c.after);
        EXPECT_EQ(ui.selectedNoteID(), noteID(1));
        EXPECT_EQ(ui.editingNoteID(), noteID(7)); // left alone
    }

    // Opening an own note from the shared scope also ends editing, unlike openCreatedNote: the
    // loop left noteID(7) being edited, and afterwards no note may be.
    ui.setScope(NoteScope::shared());
    ui.setSelectedShareID(QStringLiteral("s1"));
    openOwnNote(ui, noteID(2));
    EXPECT_EQ(ui.scope(), NoteScope::all());
    EXPECT_EQ(ui.editingNoteID(), std::nullopt);
    EXPECT_EQ(ui.selectedNoteID(), noteID(2));

    sharedNoteGone(ui);
    EXPECT_EQ(ui.selectedShareID(), std::nullopt);
}

} // namespace
