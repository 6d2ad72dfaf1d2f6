/*
 * Checks the rows that paletteCommands builds and what running them does. A test sets up the
 * fixture's host and ui, has a fresh table built from them, picks a row by its id and runs it. The
 * effect is then read back from ui (scope, flags, gate request), from the vault and its store, or
 * from what host has recorded. Which rows there are and what they are titled is settled when the
 * table is built, so a change of state has to come before the call that should show it.
 */
#include "mainwindow/CommandTable.h"

#include "CommandPaletteTestSupport.h"
#include "vault/VaultTestAccess.h"

#include <gtest/gtest.h>

using namespace pellum;
using namespace pellum::test;

namespace {

class CommandTableTest : public PaletteTest {
protected:
    std::vector<PaletteCommand> table(Appearance appearance = Appearance::light)
    {
        return paletteCommands(ui, host, appearance);
    }

    // Returns a copy, because the table it searches is a temporary that is gone after the loop. An
    // unknown id marks the test as failed and yields an empty command, which run() then refuses to
    // call.
    PaletteCommand find(const char *id, Appearance appearance = Appearance::light)
    {
        for (PaletteCommand &c : table(appearance))
            if (c.id == QLatin1StringView(id))
                return c;
        ADD_FAILURE() << "no command " << id;
        return {};
    }

    void run(const char *id, Appearance appearance = Appearance::light)
    {
        const PaletteCommand c = find(id, appearance);
        // ASSERT leaves this helper, not the test that called it: after a missing id the test goes
        // on, but no empty function is called.
        ASSERT_TRUE(c.run);
        c.run();
    }
};

TEST_F(CommandTableTest, ThirteenFixedRowsAndSyncOnlyForAServerAccount)
{
    std::vector<PaletteCommand> local = table();
    // Has to stop the test on a mismatch, since the loop below indexes rows 0 to 12 without a
    // check of its own.
    ASSERT_EQ(local.size(), 13u);
    const struct {
        const char *id;
        const char *icon;
        const char *title;
        const char *shortcut;
    } expected[] = {
        { "new", "edit", "Yeni not", "⌘N" },
        { "capture", "bolt", "Hızlı not", "⇧⌘N" },
        { "pdf-import", "file-plus", "PDF'ten not oluştur", nullptr },
        { "word-import", "file-type-doc", "Word'den not oluştur", nullptr },
        { "markdown-import", "folder-plus", "Markdown klasöründen içe aktar (Apple Notlar)", nullptr },
        { "focus", "focus-2", "Odak moduna gir", "⇧⌘F" },
        { "theme", "moon", "Koyu temaya geç", nullptr },
        { "passwords", "key", "Parolalara git", nullptr },
        { "import", "inbox", "Parolaları içe aktar (CSV)", nullptr },
        { "import-otp", "scan", "Tek kullanımlık kodları içe aktar", nullptr },
        { "export-passwords", "share", "Parolaları dışa aktar (CSV)", nullptr },
        { "trash", "trash", "Çöp kutusu", nullptr },
        { "lock", "lock", "Kasayı kilitle", "⌃⌘L" },
    };
    for (std::size_t i = 0; i < 13; ++i) {
        EXPECT_EQ(local[i].id, QString::fromUtf8(expected[i].id));
        EXPECT_EQ(local[i].icon, QString::fromUtf8(expected[i].icon));
        EXPECT_EQ(local[i].title, QString::fromUtf8(expected[i].title));
        // A nullptr in the expected row stands for a command without a shortcut and becomes
        // nullopt. An empty string in its place would not compare equal.
        EXPECT_EQ(local[i].shortcut,
            expected[i].shortcut ? std::optional<QString>(QString::fromUtf8(expected[i].shortcut)) : std::nullopt);
    }

    // The 13 rows in local were built before this and stay as they are; the extra row shows up in
    // a table built afterwards, as its last entry at index 13.
    host.serverAccount = true;
    std::vector<PaletteCommand> server = table();
    ASSERT_EQ(server.size(), 14u);
    EXPECT_EQ(server.back().id, QStringLiteral("sync"));
    EXPECT_EQ(server.back().title, QStringLiteral("Şimdi senkronize et"));
    EXPECT_EQ(server.back().shortcut, std::optional<QString>(QString::fromUtf8("⌥⌘S")));
    server.back().run();
    EXPECT_EQ(host.syncs, 1);
}

TEST_F(CommandTableTest, FocusTitleFollowsFocusModeAndTheCommandToggles)
{
    run("focus");
    EXPECT_TRUE(ui.focusMode());
    // find() builds the table again, so this is the title after the first run. A command kept from
    // before would still carry the old one.
    EXPECT_EQ(find("focus").title, QStringLiteral("Odak modundan çık"));
    run("focus");
    EXPECT_FALSE(ui.focusMode());
}

TEST_F(CommandTableTest, ThemeRowActsOnTheAppearanceItWasBuiltIn)
{
    // Both rows are built before either is run. The themes recorded are then light followed by
    // dark, which shows that a row's target comes from the appearance it was built with and not
    // from what ran in between.
    const PaletteCommand dark = find("theme", Appearance::dark);
    EXPECT_EQ(dark.icon, QStringLiteral("sun"));
    EXPECT_EQ(dark.title, QStringLiteral("Açık temaya geç"));
    const PaletteCommand light = find("theme", Appearance::light);
    EXPECT_EQ(light.icon, QStringLiteral("moon"));
    EXPECT_EQ(light.title, QStringLiteral("Koyu temaya geç"));
    dark.run();
    light.run();
    EXPECT_EQ(host.themes, (std::vector<ThemePreference> { ThemePreference::light, ThemePreference::dark }));
}

TEST_F(CommandTableTest, FlagsAndScopes)
{
    openWith({});
    const struct {
        const char *id;
        // A pointer to the getter lets one loop read a different flag for each id.
        bool (UIState::*flag)() const;
    } flags[] = {
        { "capture", &UIState::showQuickCapture },
        { "pdf-import", &UIState::showPDFImporter },
        { "word-import", &UIState::showWordImporter },
        { "markdown-import", &UIState::showMarkdownImporter },
    };
    for (const auto &f : flags) {
        // The flag must start out false, or the check after run() could pass without the command
        // having done anything.
        EXPECT_FALSE((ui.*f.flag)()) << f.id;
        run(f.id);
        EXPECT_TRUE((ui.*f.flag)()) << f.id;
    }
    run("passwords");
    EXPECT_EQ(ui.scope(), NoteScope::passwords());
    run("trash");
    EXPECT_EQ(ui.scope(), NoteScope::trash());
}

TEST_F(CommandTableTest, NewLeavesTrashPasswordsAndSharedButKeepsOtherScopes)
{
    openWith({});
    const struct {
        NoteScope before;
        NoteScope after;
    } cases[] = {
        { NoteScope::trash(), NoteScope::all() },
        { NoteScope::passwords(), NoteScope::all() },
        { NoteScope::shared(), NoteScope::all() },
        { NoteScope::notebook(QStringLiteral("İş")), NoteScope::notebook(QStringLiteral("İş")) },
        { NoteScope::tag(QStringLiteral("ev")), NoteScope::tag(QStringLiteral("ev")) },
        { NoteScope::pinned(), NoteScope::pinned() },
    };
    for (const auto &c : cases) {
        ui.setScope(c.before);
        // Taken before the run so that the assertion below proves exactly one note was added, and
        // with it that back() has a note to return.
        const std::size_t before = vault->notes().size();
        run("new");
        ASSERT_EQ(vault->notes().size(), before + 1);
        const Note &created = vault->notes().back();
        EXPECT_EQ(ui.scope(), c.after);
        EXPECT_EQ(ui.editingNoteID(), created.id);
        EXPECT_EQ(ui.selectedNoteID(), created.id);
        EXPECT_TRUE(created.payload.title.isEmpty() && created.payload.body.isEmpty());
        // It stays in the list on screen.
        if (c.after != NoteScope::all()) {
            // Reached for the notebook, tag and pinned cases. The note is blank, yet it has to be
            // listed first in the scope it was made in, although it is the last one in the vault's
            // own list.
            EXPECT_EQ(UIState::notes(*vault, c.after, {}).front().id, created.id);
        }
        EXPECT_TRUE(VaultTestAccess::newBlankNotes(vault).contains(created.id)) << "kept in memory, not written";
        EXPECT_FALSE(store->item(created.id).has_value());
    }
    // Covers all six notes made by the loop, not just the last.
    EXPECT_EQ(changes, 0) << "no local change announced";

    // Without an open vault the command must leave the selection alone. The loop left its last
    // note selected, so that is cleared first; otherwise the check would find the old id.
    host.openVault = nullptr;
    ui.setSelectedNoteID(std::nullopt);
    run("new");
    EXPECT_FALSE(ui.selectedNoteID().has_value());
}

TEST_F(CommandTableTest, GatedImportsRunAtOnceInsideTheGraceWindowElseAsk)
{
    const struct {
        const char *id;
        bool (UIState::*flag)() const;
        const char *reason;
    } imports[] = {
        { "import", &UIState::showImporter, "CSV içe aktarmak için doğrula." },
        { "import-otp", &UIState::showOTPImport, "Kodları içe aktarmak için doğrula." },
    };
    for (const auto &c : imports) {
        // The round before ends with its flag set, the passwords scope chosen and a gate request
        // in place. All of it is put back so that each import is tested from the same start.
        ui.setScope(NoteScope::all());
        ui.setShowImporter(false);
        ui.setShowOTPImport(false);
        ui.setGateRequest(std::nullopt);

        host.gateOpen = true;
        run(c.id);
        EXPECT_TRUE((ui.*c.flag)()) << c.id;
        EXPECT_EQ(ui.scope(), NoteScope::passwords());
        EXPECT_FALSE(ui.gateRequest().has_value());

        ui.setShowImporter(false);
        ui.setShowOTPImport(false);
        ui.setScope(NoteScope::all());
        host.gateOpen = false;
        run(c.id);
        // The scope changes at once even while the gate is closed; just the importer itself waits
        // for the request's action.
        EXPECT_EQ(ui.scope(), NoteScope::passwords());
        EXPECT_FALSE((ui.*c.flag)()) << c.id;
        ASSERT_TRUE(ui.gateRequest().has_value());
        EXPECT_EQ(ui.gateRequest()->reason, QString::fromUtf8(c.reason));
        EXPECT_EQ(host.authenticationRequests, 0) << "the grace window is not touched";
        // Stands in for a passed check: the flag that was still false above turns true through
        // this call.
        ui.gateRequest()->action();
        EXPECT_TRUE((ui.*c.flag)()) << c.id;
    }
}

TEST_F(CommandTableTest, ExportAlwaysAsksEvenInsideTheGraceWindow)
{
    // With the same open gate the imports above run straight away. Export differs in two ways: it
    // leaves a gate request behind, and it counts one authentication request where the imports
    // count none.
    host.gateOpen = true;
    run("export-passwords");
    EXPECT_EQ(ui.scope(), NoteScope::passwords());
    EXPECT_EQ(host.authenticationRequests, 1);
    EXPECT_FALSE(ui.showPasswordExport());
    ASSERT_TRUE(ui.gateRequest().has_value());
    EXPECT_EQ(ui.gateRequest()->reason, QStringLiteral("Parolaları dışa aktarmak için doğrula."));
    ui.gateRequest()->action();
    EXPECT_TRUE(ui.showPasswordExport());
}

TEST_F(CommandTableTest, LockLocksAndActionsOutliveAGoneViewState)
{
    run("lock");
    EXPECT_EQ(host.locks, 1);

    // A gate request may run after the view state it was made for is gone.
    auto other = std::make_unique<UIState>();
    // Index 8 is "import", counting from "new" at 0, so moving rows in the table means changing
    // this number. The row runs with the gate closed and leaves its request in other.
    paletteCommands(*other, host, Appearance::light).at(8).run();
    ASSERT_TRUE(other->gateRequest().has_value());
    // Copied out, because the request holding the action is destroyed together with other on the
    // next line.
    const std::function<void()> action = other->gateRequest()->action;
    other.reset();
    action(); // nothing to set, no crash
}

} // namespace
