/*
 * Drives PellumCommands over the fixture's model and a UIState, and checks when commands are
 * enabled and what they change. Each test starts the model first, with start() or
 * startLocalVault(), and only then builds the commands. The effects are read from the UIState
 * flags, the model's phase, the vault's notes, the menu items and the focused text field. Some
 * tests deliberately leave out refresh(), to show that an item follows a change by itself.
 */
#include "app/FeatureSheets.h"
#include "app/MacUpdater.h"
#include "app/MenuCommands.h"
#include "app/Shortcuts.h"
#include "app/UIState.h"
#include "notes/NoteEditorController.h"

#include "AppModelTestSupport.h"

#include <QAction>
#include <QClipboard>
#include <QMenu>
#include <QLineEdit>
#include <QMenuBar>
#include <QTest>

using namespace pellum;
using namespace pellum::test;
using Command = PellumCommands::Command;

namespace {

// Reports itself as configured, so the update item exists, and counts the checks asked for instead
// of making any.
class FakeUpdater final : public MacUpdater {
public:
    bool isConfigured() const override { return true; }
    bool canCheck() const override { return can; }
    void checkNow() override { ++checks; }
    void setCan(bool value)
    {
        // Stored before the signal goes out, so a slot that asks canCheck() already gets the new
        // value.
        can = value;
        Q_EMIT canCheckChanged();
    }
    bool can = false;
    int checks = 0;
};

class MenuCommandsTest : public AppModelFixture {
protected:
    // Called by the tests rather than by the fixture, because the model is dereferenced here and
    // must exist by then.
    void makeCommands() { commands = std::make_unique<PellumCommands>(*model, ui, updater); }
    // Also false when the command has no action at all, so a false result does not prove that a
    // disabled item exists.
    bool enabled(Command c) const { return commands->action(c) && commands->action(c)->isEnabled(); }

    // The members are destroyed in reverse order: the commands go before the ui and the updater
    // they were built with.
    UIState ui { &clock };
    NoUpdater updater;
    std::unique_ptr<PellumCommands> commands;
};

} // namespace

TEST_F(MenuCommandsTest, OutsideAnOpenVaultOnlySyncAndLockReachTheModel)
{
    start();
    makeCommands();
    for (const Command c : { Command::newNote, Command::quickNote, Command::palette, Command::focusMode, Command::lock }) {
        EXPECT_TRUE(enabled(c)) << static_cast<int>(c);
        commands->trigger(c);
    }
    // Nothing to sync without an open vault of a server account; the password
    // sheets are not part of this build.
    for (const Command c : { Command::syncNow, Command::importPasswords, Command::importCodes, Command::exportPasswords })
        EXPECT_FALSE(enabled(c)) << static_cast<int>(c);
    // The five commands above were enabled, yet without an open vault they must leave all of this
    // as it was. The palette was triggered once, so a plain toggle would show here as true.
    EXPECT_FALSE(ui.showQuickCapture());
    EXPECT_FALSE(ui.showPalette());
    EXPECT_FALSE(ui.focusMode());
    EXPECT_FALSE(ui.gateRequest().has_value());
    EXPECT_FALSE(ui.selectedNoteID().has_value());
    EXPECT_EQ(ui.scope(), NoteScope::all());
    EXPECT_EQ(model->phase(), AppModel::Phase::onboarding);
}

TEST_F(MenuCommandsTest, NewNoteOpensAnEmptyNoteAndLeavesNonNoteScopes)
{
    startLocalVault();
    makeCommands();
    struct Case {
        NoteScope scope;
        NoteScope after;
    };
    // The trash, the passwords and the shared notes give way to the list of all notes, while a
    // notebook and the pinned notes stay selected.
    const std::vector<Case> cases = {
        { NoteScope::trash(), NoteScope::all() },
        { NoteScope::passwords(), NoteScope::all() },
        { NoteScope::shared(), NoteScope::all() },
        { NoteScope::notebook(QStringLiteral("Okuma")), NoteScope::notebook(QStringLiteral("Okuma")) },
        { NoteScope::pinned(), NoteScope::pinned() },
    };
    for (const Case &c : cases) {
        ui.setScope(c.scope);
        // Counted anew in each row, because the notes made by earlier rows stay in the vault.
        const std::size_t before = model->vault()->notes().size();
        commands->trigger(Command::newNote);
        EXPECT_EQ(ui.scope(), c.after);
        // ASSERT, because the optional is dereferenced below.
        ASSERT_TRUE(ui.selectedNoteID().has_value());
        EXPECT_EQ(ui.editingNoteID(), ui.selectedNoteID());
        EXPECT_EQ(model->vault()->notes().size(), before + 1);
        // The new note must be the last in the vault's list as well as the selected one.
        EXPECT_EQ(model->vault()->notes().back().id, *ui.selectedNoteID());
    }
}

TEST_F(MenuCommandsTest, FocusQuickNoteAndPaletteWhileUnlocked)
{
    startLocalVault();
    makeCommands();
    EXPECT_EQ(commands->action(Command::focusMode)->text(), QStringLiteral("Odak modu"));
    commands->trigger(Command::focusMode);
    EXPECT_TRUE(ui.focusMode());
    EXPECT_EQ(commands->action(Command::focusMode)->text(), QStringLiteral("Odak modundan çık"));
    // Switched from elsewhere: the title follows.
    ui.setFocusMode(false);
    // No refresh() in between: the title has to follow the UIState on its own.
    EXPECT_EQ(commands->action(Command::focusMode)->text(), QStringLiteral("Odak modu"));

    commands->trigger(Command::quickNote);
    EXPECT_TRUE(ui.showQuickCapture());
    commands->trigger(Command::palette);
    EXPECT_TRUE(ui.showPalette());
    // The same command closes an open palette.
    commands->trigger(Command::palette);
    EXPECT_FALSE(ui.showPalette());

    // Comes last, because locking ends the unlocked state the steps above need.
    commands->trigger(Command::lock);
    EXPECT_EQ(model->phase(), AppModel::Phase::locked);
}

TEST_F(MenuCommandsTest, PasswordCommandsAreGated)
{
    // The sheets exist (no main window opens them here).
    std::vector<std::pair<FeatureSheets::Sheet, FeatureSheets::Factory>> before;
    // install() hands back the factory it replaces. The old ones are kept, because the
    // registration belongs to no object of this test and would otherwise stay for later ones.
    for (const FeatureSheets::Sheet sheet :
        { FeatureSheets::Sheet::passwordImport, FeatureSheets::Sheet::codeImport, FeatureSheets::Sheet::passwordExport })
        before.emplace_back(sheet, FeatureSheets::install(sheet, [](AppModel &, UIState &, QWidget *) { return nullptr; }));
    startLocalVault();
    makeCommands();
    struct Case {
        Command command;
        QString reason;
        // Points at the getter to ask, so one loop body can check a different flag for each
        // command.
        bool (UIState::*flag)() const;
    };
    const std::vector<Case> cases = {
        { Command::importPasswords, QStringLiteral("CSV içe aktarmak için doğrula."), &UIState::showImporter },
        { Command::importCodes, QStringLiteral("Kodları içe aktarmak için doğrula."), &UIState::showOTPImport },
        { Command::exportPasswords, QStringLiteral("Parolaları dışa aktarmak için doğrula."),
            &UIState::showPasswordExport },
    };
    for (const Case &c : cases) {
        // Without this reset, the scope and the request left by the previous row could satisfy the
        // checks even if the trigger did nothing.
        ui.setScope(NoteScope::all());
        ui.setGateRequest(std::nullopt);
        commands->trigger(c.command);
        EXPECT_EQ(ui.scope(), NoteScope::passwords());
        ASSERT_TRUE(ui.gateRequest().has_value()) << c.reason.toStdString();
        EXPECT_EQ(ui.gateRequest()->reason, c.reason);
        // Triggering only asks for the gate; the sheet's flag must stay off until the request's
        // action has run.
        EXPECT_FALSE((ui.*c.flag)());
        // The gate sheet runs the action after a success.
        ui.gateRequest()->action();
        EXPECT_TRUE((ui.*c.flag)());
    }
    for (auto &[sheet, factory] : before)
        FeatureSheets::install(sheet, std::move(factory));
}

TEST_F(MenuCommandsTest, TheUpdateItemFollowsTheUpdater)
{
    start();
    makeCommands();
    // With NoUpdater the item is absent, not merely disabled.
    EXPECT_EQ(commands->action(Command::checkForUpdates), nullptr);

    // Declared before the commands that use it, so it is destroyed after them.
    FakeUpdater configured;
    PellumCommands withUpdates(*model, ui, configured);
    QAction *check = withUpdates.action(Command::checkForUpdates);
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->text(), QStringLiteral("Güncellemeleri denetle…"));
    EXPECT_FALSE(check->isEnabled());
    // The signal alone must enable the item, as no refresh() follows.
    configured.setCan(true);
    EXPECT_TRUE(check->isEnabled());
    withUpdates.trigger(Command::checkForUpdates);
    EXPECT_EQ(configured.checks, 1);

    // The menus: the application's own first, with settings and quitting.
    QMenuBar bar;
    withUpdates.install(&bar);
    QStringList titles;
    for (QAction *menu : bar.actions())
        titles << menu->text();
    // The whole list is compared, so an extra menu or a different order fails too.
    EXPECT_EQ(titles, (QStringList { QStringLiteral("Pellum"), QStringLiteral("Dosya"), QStringLiteral("Düzen"),
                          QStringLiteral("Not") }));
    EXPECT_EQ(withUpdates.action(Command::lock)->shortcut(),
        QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_L)));
    EXPECT_EQ(withUpdates.action(Command::syncNow)->shortcut(),
        QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_S)));
}

TEST_F(MenuCommandsTest, UndoGoesToTheEditorOrToTheFocusedControl)
{
    startLocalVault();
    makeCommands();
    QWidget window;
    QLineEdit field(&window);
    window.show();
    commands->setFrontWindow([&window] { return &window; });

    // No editor in front: enabled, and the focused field undoes.
    EXPECT_TRUE(enabled(Command::undo));
    window.activateWindow();
    // The result is left unused on purpose: where the platform does not activate the window, the
    // focus check below skips the typed undo instead of failing.
    [[maybe_unused]] const bool active = QTest::qWaitForWindowActive(&window, 1000);
    field.setFocus();
    // setText clears the field's undo history, so the insertion is the only step to undo and one
    // undo gives "ilk" again.
    field.setText(QStringLiteral("ilk"));
    field.insert(QStringLiteral(" ek"));
    if (QApplication::focusWidget() == &field) {
        commands->trigger(Command::undo);
        EXPECT_EQ(field.text(), QStringLiteral("ilk"));
    }

    // An editor with nothing to undo: disabled; with something: its own undo.
    int undos = 0;
    bool canUndo = false;
    // The function captures canUndo by reference, so changing the variable changes the answer it
    // gives at the next refresh().
    NoteEditActionsKey::publish(&window, [&]() -> std::optional<NoteEditActions> {
        return NoteEditActions { canUndo, false, [&] { ++undos; }, [] {} };
    });
    commands->refresh();
    EXPECT_FALSE(enabled(Command::undo));
    canUndo = true;
    commands->refresh();
    EXPECT_TRUE(enabled(Command::undo));
    commands->trigger(Command::undo);
    EXPECT_EQ(undos, 1);

    // A sheet is key: enabled, and the editor is left alone.
    canUndo = false;
    // The changed probe value takes effect through windowStateChanged() on the next line.
    probe.key = KeyWindowInfo { true, false };
    model->foregroundMonitor()->windowStateChanged();
    ASSERT_TRUE(model->sheetIsKey());
    // canUndo is false again, so the item can be enabled only because of the sheet. The counter
    // staying at 1 shows that the editor was not called.
    EXPECT_TRUE(enabled(Command::undo));
    commands->trigger(Command::undo);
    EXPECT_EQ(undos, 1);

    // The published function refers to undos and canUndo, which end before the window does, so it
    // has to be withdrawn while they still exist.
    NoteEditActionsKey::withdraw(&window);
}

TEST_F(MenuCommandsTest, KeysReachTheWindowAndTheEditMenuWorksOnTheFocusedField)
{
    startLocalVault();
    makeCommands();
    QMenuBar bar;
    commands->install(&bar);

    // The desktops keep Super and Ctrl+Alt+L for themselves: no menu key uses
    // them, and the lock key (Ctrl+Shift+L) reads the same in the palette.
    const QKeySequence lock(QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_L));
    EXPECT_EQ(commands->action(Command::lock)->shortcut(), lock);
    EXPECT_EQ(shortcutText(u"⌃⌘L"), lock.toString(QKeySequence::NativeText));
    // Gathered in menu order without separators, so the comparison below fixes both the items and
    // their order.
    QStringList editTitles;
    for (QAction *menu : bar.actions()) {
        for (QAction *item : menu->menu()->actions()) {
            if (menu->text() == QStringLiteral("Düzen") && !item->isSeparator())
                editTitles << item->text();
            const QKeySequence keys = item->shortcut();
            if (keys.isEmpty())
                continue;
            // Looks at the first key combination, which exists because empty shortcuts were
            // skipped above.
            EXPECT_FALSE(keys[0].keyboardModifiers() & Qt::MetaModifier) << item->text().toStdString();
            EXPECT_NE(keys, QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_L)));
        }
    }
    EXPECT_EQ(editTitles,
        (QStringList { QStringLiteral("Geri Al"), QStringLiteral("Yinele"), QStringLiteral("Kes"),
            QStringLiteral("Kopyala"), QStringLiteral("Yapıştır"), QStringLiteral("Tümünü Seç") }));

    // Cut, copy, paste and select all act on the field with the focus.
    QWidget window;
    QLineEdit field(&window);
    window.show();
    window.activateWindow();
    // Required here, unlike in the undo test: every step below needs the focused field.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 1000));
    field.setFocus();
    ASSERT_EQ(QApplication::focusWidget(), &field);
    field.setText(QStringLiteral("Ar-Ge notu"));
    commands->trigger(Command::selectAll);
    EXPECT_EQ(field.selectedText(), QStringLiteral("Ar-Ge notu"));
    commands->trigger(Command::copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Ar-Ge notu"));
    // The whole text is still selected from before, so the cut empties the field and leaves the
    // text on the clipboard.
    commands->trigger(Command::cut);
    EXPECT_EQ(field.text(), QString());
    // Pasting twice gives the text twice with nothing between, so a paste neither uses up the
    // clipboard nor replaces what was pasted before.
    commands->trigger(Command::paste);
    commands->trigger(Command::paste);
    EXPECT_EQ(field.text(), QStringLiteral("Ar-Ge notuAr-Ge notu"));
}
