/*
 * Checks the menu commands: when each one is enabled, what it changes, and which keys lead to it.
 * A test first brings the model to the phase it needs, then builds the commands over that model
 * and the view state, and triggers them through the test access or by key presses. The effects are
 * read back from the view state, the model, the clipboard or the focused widget. The later tests
 * put the menus into real windows, where the window must be active and the widget focused before a
 * key is sent.
 */
#include "app/model/FeatureSheets.h"
#include "app/model/UIState.h"
#include "app/shell/MenuCommands.h"
#include "app/shell/Scenes.h"
#include "app/ui/AppStyle.h"
#include "app/ui/Shortcuts.h"
#include "mainwindow/CommandPaletteAppHost.h"
#include "mainwindow/CommandTable.h"
#include "notes/MarkdownBodyView.h"
#include "notes/NoteBodyEdit.h"
#include "notes/NoteEditorController.h"

#include "app/model/AppModelTestAccess.h"
#include "app/model/AppModelTestSupport.h"
#include "app/shell/AppShellTestAccess.h"
#include "notes/NotesTestAccess.h"
#include "vault/LocalStore.h"

#include <QAction>
#include <QClipboard>
#include <QMenu>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringListModel>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

using namespace pellum;
using namespace pellum::test;
using Command = PellumCommands::Command;

namespace {

// Adds a view state and the commands to the model fixture. The view state is declared before the
// commands that refer to it, so it is destroyed after them.
class MenuCommandsTest : public AppModelFixture {
protected:
    // The model is dereferenced here, so start() or startLocalVault() has to come first.
    void makeCommands() { commands = std::make_unique<PellumCommands>(*model, ui); }
    // A command without an action counts as disabled, so a test need not tell a missing entry from
    // a greyed one.
    bool enabled(Command c) const
    {
        return AppShellTestAccess::action(commands, c) && AppShellTestAccess::action(commands, c)->isEnabled();
    }

    UIState ui { &clock };
    std::unique_ptr<PellumCommands> commands;
};

} // namespace

// These commands stay enabled without an open vault, but triggering them must leave no trace in
// the view state and must not move the model out of onboarding.
TEST_F(MenuCommandsTest, OutsideAnOpenVaultOnlySyncAndLockReachTheModel)
{
    start();
    makeCommands();
    for (const Command c : { Command::newNote, Command::quickNote, Command::palette, Command::focusMode, Command::lock }) {
        EXPECT_TRUE(enabled(c)) << static_cast<int>(c);
        AppShellTestAccess::trigger(commands, c);
    }
    // Nothing to sync without an open vault of a server account; the password
    // sheets are not part of this build.
    for (const Command c : { Command::syncNow, Command::importPasswords, Command::importCodes, Command::exportPasswords })
        EXPECT_FALSE(enabled(c)) << static_cast<int>(c);
    // Had a command acted in spite of the closed vault, a flag, the gate request, the selection or
    // the scope would now differ from its initial value.
    EXPECT_FALSE(ui.showQuickCapture());
    EXPECT_FALSE(ui.showPalette());
    EXPECT_FALSE(ui.focusMode());
    EXPECT_FALSE(ui.gateRequest().has_value());
    EXPECT_FALSE(ui.selectedNoteID().has_value());
    EXPECT_EQ(ui.scope(), NoteScope::all());
    EXPECT_EQ(model->phase(), AppModel::Phase::onboarding);
}

// A new note has to be visible where the user ends up. Trash, passwords and shared therefore give
// way to all notes, while a notebook or the pinned notes stay selected.
TEST_F(MenuCommandsTest, NewNoteOpensAnEmptyNoteAndLeavesNonNoteScopes)
{
    startLocalVault();
    makeCommands();
    // The scope before the command and the one expected after it.
    struct Case {
        NoteScope scope;
        NoteScope after;
    };
    const std::vector<Case> cases = {
        { NoteScope::trash(), NoteScope::all() },
        { NoteScope::passwords(), NoteScope::all() },
        { NoteScope::shared(), NoteScope::all() },
        { NoteScope::notebook(QStringLiteral("Okuma")), NoteScope::notebook(QStringLiteral("Okuma")) },
        { NoteScope::pinned(), NoteScope::pinned() },
    };
    for (const Case &c : cases) {
        ui.setScope(c.scope);
        // The vault is kept across the cases and gains a note in each, so the count is compared
        // with the one just before the command.
        const std::size_t before = model->vault()->notes().size();
        AppShellTestAccess::trigger(commands, Command::newNote);
        EXPECT_EQ(ui.scope(), c.after);
        ASSERT_TRUE(ui.selectedNoteID().has_value());
        // Selected and being edited are separate states; the new note must be in both, so that
        // typing can start at once.
        EXPECT_EQ(ui.editingNoteID(), ui.selectedNoteID());
        EXPECT_EQ(model->vault()->notes().size(), before + 1);
        // The new note is the last of the vault's list, which ties the selected id to the note
        // just made and not to an older one.
        EXPECT_EQ(model->vault()->notes().back().id, *ui.selectedNoteID());
    }
}

TEST_F(MenuCommandsTest, FocusQuickNoteAndPaletteWhileUnlocked)
{
    startLocalVault();
    makeCommands();
    // The title names what the command would do next: enter the focus mode now, leave it once it
    // is on.
    EXPECT_EQ(AppShellTestAccess::action(commands, Command::focusMode)->text(), QStringLiteral("&Odak modu"));
    AppShellTestAccess::trigger(commands, Command::focusMode);
    EXPECT_TRUE(ui.focusMode());
    EXPECT_EQ(AppShellTestAccess::action(commands, Command::focusMode)->text(), QStringLiteral("&Odak modundan çık"));
    // Switched from elsewhere: the title follows.
    ui.setFocusMode(false);
    EXPECT_EQ(AppShellTestAccess::action(commands, Command::focusMode)->text(), QStringLiteral("&Odak modu"));

    AppShellTestAccess::trigger(commands, Command::quickNote);
    EXPECT_TRUE(ui.showQuickCapture());
    // The palette command is a toggle: the first trigger opens the palette and the second closes
    // it.
    AppShellTestAccess::trigger(commands, Command::palette);
    EXPECT_TRUE(ui.showPalette());
    AppShellTestAccess::trigger(commands, Command::palette);
    EXPECT_FALSE(ui.showPalette());

    // Locking comes last, since the commands above need the open vault.
    AppShellTestAccess::trigger(commands, Command::lock);
    EXPECT_EQ(model->phase(), AppModel::Phase::locked);
}

// A password command does not open its sheet directly. It switches to the passwords, files a gate
// request with its own reason, and leaves the opening to the request's action.
TEST_F(MenuCommandsTest, PasswordCommandsAreGated)
{
    // The sheets exist (no main window opens them here).
    customize = [](AppModel::Environment &env) {
        for (const FeatureSheets::Sheet sheet : { FeatureSheets::Sheet::passwordImport,
                 FeatureSheets::Sheet::codeImport, FeatureSheets::Sheet::passwordExport })
            env.features.sheets.install(sheet, [](AppModel &, UIState &, QWidget *) { return nullptr; });
    };
    // The sheets are installed through the customize hook, which therefore has to be set before
    // the model is started.
    startLocalVault();
    makeCommands();
    // Pairs a command with the reason its gate must show and the view state's flag that tells
    // whether its sheet is open.
    struct Case {
        Command command;
        QString reason;
        bool (UIState::*flag)() const;
    };
    const std::vector<Case> cases = {
        { Command::importPasswords, QStringLiteral("CSV içe aktarmak için doğrula."), &UIState::showImporter },
        { Command::importCodes, QStringLiteral("Kodları içe aktarmak için doğrula."), &UIState::showOTPImport },
        { Command::exportPasswords, QStringLiteral("Parolaları dışa aktarmak için doğrula."),
            &UIState::showPasswordExport },
    };
    for (const Case &c : cases) {
        // Scope and gate request are put back for each case, so that the checks cannot be met by
        // what the case before left behind.
        ui.setScope(NoteScope::all());
        ui.setGateRequest(std::nullopt);
        AppShellTestAccess::trigger(commands, c.command);
        EXPECT_EQ(ui.scope(), NoteScope::passwords());
        ASSERT_TRUE(ui.gateRequest().has_value()) << c.reason.toStdString();
        EXPECT_EQ(ui.gateRequest()->reason, c.reason);
        // The flag must still be down while the request waits; raising it early would show the
        // sheet before the check has succeeded.
        EXPECT_FALSE((ui.*c.flag)());
        // The gate sheet runs the action after a success.
        ui.gateRequest()->action();
        EXPECT_TRUE((ui.*c.flag)());
    }
}

TEST_F(MenuCommandsTest, EachModelOffersOnlyTheSheetsOfItsOwnEnvironment)
{
    // Two models live in one process: the fixture's has one sheet, the
    // other every other one. Each one's menu and palette offer its own
    // sheets and none of the other's.
    struct Case {
        // Links a sheet to the two places that offer it. Three of the sheets have a menu command;
        // the PDF, Word and Markdown imports are offered in the palette only.
        FeatureSheets::Sheet sheet;
        std::optional<Command> command; // in the menus
        QString paletteID;
    };
    const std::vector<Case> cases = {
        { FeatureSheets::Sheet::passwordImport, Command::importPasswords, QStringLiteral("import") },
        { FeatureSheets::Sheet::codeImport, Command::importCodes, QStringLiteral("import-otp") },
        { FeatureSheets::Sheet::passwordExport, Command::exportPasswords, QStringLiteral("export-passwords") },
        { FeatureSheets::Sheet::pdfImport, std::nullopt, QStringLiteral("pdf-import") },
        { FeatureSheets::Sheet::wordImport, std::nullopt, QStringLiteral("word-import") },
        { FeatureSheets::Sheet::markdownImport, std::nullopt, QStringLiteral("markdown-import") },
    };
    // Only whether a sheet is installed matters here, so the factory makes no dialog.
    const FeatureSheets::Factory nothing = [](AppModel &, UIState &, QWidget *) -> QDialog * { return nullptr; };
    // Collects the ids of the commands the palette offers for one view state and host.
    const auto paletteIDs = [](UIState &state, CommandPaletteHost &host) {
        QStringList ids;
        for (const PaletteCommand &command : paletteCommands(state, host, Appearance::light))
            ids.append(command.id);
        return ids;
    };
    // Six rounds: in each, the fixture's model gets the one given sheet and the second model gets
    // the other five. Between them every sheet is tried on both sides.
    for (const Case &given : cases) {
        SCOPED_TRACE(given.paletteID.toStdString());
        customize = [sheet = given.sheet, nothing](
                        AppModel::Environment &env) { env.features.sheets.install(sheet, nothing); };
        start();
        makeCommands();
        CommandPaletteAppHost host(*model);

        // Declared ahead of the second model because its store and environment use the folder and
        // the fakes kept here, which must outlive them.
        ModelDoubles<> otherDoubles;
        AppModel::Environment otherEnvironment = otherDoubles.environment();
        for (const Case &c : cases)
            if (c.sheet != given.sheet)
                otherEnvironment.features.sheets.install(c.sheet, nothing);
        LocalStore otherStore(otherDoubles.dir.path() + QStringLiteral("/vault/vault.json"));
        AppModel other(otherStore, AppConfig(), std::move(otherEnvironment));
        UIState otherUI;
        PellumCommands otherCommands(other, otherUI);
        CommandPaletteAppHost otherHost(other);
        // The first model's menus ask again once the other model exists.
        AppShellTestAccess::refresh(commands);

        const QStringList ids = paletteIDs(ui, host);
        const QStringList otherIDs = paletteIDs(otherUI, otherHost);
        for (const Case &c : cases) {
            SCOPED_TRACE(c.paletteID.toStdString());
            // When the given sheet is codeImport, the first model offers "import-otp" and the
            // second does not. For pdfImport in the same round it is the other way round.
            const bool own = c.sheet == given.sheet;
            EXPECT_EQ(model->sheets().available(c.sheet), own);
            EXPECT_EQ(other.sheets().available(c.sheet), !own);
            EXPECT_EQ(ids.contains(c.paletteID), own);
            EXPECT_EQ(otherIDs.contains(c.paletteID), !own);
            if (c.command) {
                EXPECT_EQ(enabled(*c.command), own);
                // The second model's commands are local, so the missing action is handled here
                // instead of through enabled().
                const QAction *action = AppShellTestAccess::action(otherCommands, *c.command);
                EXPECT_EQ(action && action->isEnabled(), !own);
            }
        }
        // The commands refer to this round's model, so they are dropped before the next start()
        // sets one up.
        commands.reset();
    }
}

// The order of the menus and two fixed keys are checked without a vault. A key belongs to its
// action whether or not the command is enabled, as syncing shows, which is disabled in this phase.
TEST_F(MenuCommandsTest, TheMenusAndTheirKeys)
{
    start();
    makeCommands();

    // The menus: the application's own first, with settings and quitting.
    QMenuBar bar;
    commands->install(&bar);
    QStringList titles;
    for (QAction *menu : bar.actions())
        titles << menu->text();
    EXPECT_EQ(titles, (QStringList { QStringLiteral("&Pellum"), QStringLiteral("&Dosya"), QStringLiteral("Dü&zen"),
                          QStringLiteral("&Not") }));
    EXPECT_EQ(AppShellTestAccess::action(commands, Command::lock)->shortcut(),
        QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_L)));
    EXPECT_EQ(AppShellTestAccess::action(commands, Command::syncNow)->shortcut(),
        QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_S)));
}

// Follows undo through its three targets: the focused field when no editor is in front, the editor
// that published its actions, and the field again while a sheet is key.
TEST_F(MenuCommandsTest, UndoGoesToTheEditorOrToTheFocusedControl)
{
    startLocalVault();
    makeCommands();
    QWidget window;
    QLineEdit field(&window);
    window.show();
    // The commands look up the front window through this function, and the editor's actions
    // published on that window below are found by way of it.
    AppShellTestAccess::setFrontWindow(commands, [&window] { return &window; });

    // No editor in front: enabled, and the focused field undoes.
    EXPECT_TRUE(enabled(Command::undo));
    window.activateWindow();
    // Not every platform activates the window in time. The result is left unused, and the undo is
    // tried only if the field really got the focus.
    [[maybe_unused]] const bool active = QTest::qWaitForWindowActive(&window, 1000);
    field.setFocus();
    // Setting the text clears the field's undo history, so the insertion is the single step to
    // undo: "ilk ek" goes back to "ilk".
    field.setText(QStringLiteral("ilk"));
    field.insert(QStringLiteral(" ek"));
    if (QApplication::focusWidget() == &field) {
        AppShellTestAccess::trigger(commands, Command::undo);
        EXPECT_EQ(field.text(), QStringLiteral("ilk"));
    }

    // An editor with nothing to undo: disabled; with something: its own undo.
    int undos = 0;
    bool canUndo = false;
    // The function is asked anew for the actions and reads canUndo by reference, so the test can
    // change the editor's answer without publishing again.
    AppShellTestAccess::publish(&window, [&]() -> std::optional<NoteEditActions> {
        return NoteEditActions { canUndo, false, [&] { ++undos; }, [] {} };
    });
    // Changing a local variable notifies nobody, so the commands have to be refreshed before their
    // enabled state is read.
    AppShellTestAccess::refresh(commands);
    EXPECT_FALSE(enabled(Command::undo));
    canUndo = true;
    AppShellTestAccess::refresh(commands);
    EXPECT_TRUE(enabled(Command::undo));
    AppShellTestAccess::trigger(commands, Command::undo);
    EXPECT_EQ(undos, 1);

    // A sheet is key: enabled, and the editor is left alone.
    canUndo = false;
    // The probe now reports another key window, and the model learns of it only through the state
    // change sent next. With canUndo false, undo can be enabled only because the editor is no
    // longer the one asked.
    probe.key = FocusWindowInfo { true, false };
    AppModelTestAccess::windowStateChanged(AppModelTestAccess::foregroundMonitor(model));
    ASSERT_TRUE(model->sheetIsKey());
    EXPECT_TRUE(enabled(Command::undo));
    AppShellTestAccess::trigger(commands, Command::undo);
    // The count stays at 1: the trigger did not reach the editor behind the sheet.
    EXPECT_EQ(undos, 1);

    // The published function holds references to this test's locals, so it is withdrawn before
    // they go out of scope.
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
    EXPECT_EQ(AppShellTestAccess::action(commands, Command::lock)->shortcut(), lock);
    // The palette writes its keys with Mac symbols; the conversion must give the same text as the
    // menu's key on this platform.
    EXPECT_EQ(shortcutText(u"⌃⌘L"), lock.toString(QKeySequence::NativeText));
    QStringList editTitles;
    for (QAction *menu : bar.actions()) {
        for (QAction *item : menu->menu()->actions()) {
            // The edit menu is found by its title, and separators are left out because they have
            // no text to compare.
            if (menu->text() == QStringLiteral("Dü&zen") && !item->isSeparator())
                editTitles << item->text();
            // Items without a key are skipped, since there is no first combination whose modifiers
            // could be checked.
            const QKeySequence keys = item->shortcut();
            if (keys.isEmpty())
                continue;
            EXPECT_FALSE(keys[0].keyboardModifiers() & Qt::MetaModifier) << item->text().toStdString();
            EXPECT_NE(keys, QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_L)));
        }
    }
    EXPECT_EQ(editTitles,
        (QStringList { QStringLiteral("&Geri Al"), QStringLiteral("&Yinele"), QStringLiteral("&Kes"),
            QStringLiteral("K&opyala"), QStringLiteral("Ya&pıştır"), QStringLiteral("&Tümünü Seç") }));

    // Cut, copy, paste and select all act on the field with the focus.
    QWidget window;
    QLineEdit field(&window);
    window.show();
    window.activateWindow();
    // The edit commands act on the application's focused widget, and there is none until a window
    // is active. Without this the checks below would have no target.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 1000));
    field.setFocus();
    ASSERT_EQ(QApplication::focusWidget(), &field);
    field.setText(QStringLiteral("Ar-Ge notu"));
    AppShellTestAccess::trigger(commands, Command::selectAll);
    EXPECT_EQ(field.selectedText(), QStringLiteral("Ar-Ge notu"));
    AppShellTestAccess::trigger(commands, Command::copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Ar-Ge notu"));
    AppShellTestAccess::trigger(commands, Command::cut);
    EXPECT_EQ(field.text(), QString());
    // The cut put the text back on the clipboard and emptied the field. Two pastes then give it
    // twice, so the second one lands after the first and does not replace it.
    AppShellTestAccess::trigger(commands, Command::paste);
    AppShellTestAccess::trigger(commands, Command::paste);
    EXPECT_EQ(field.text(), QStringLiteral("Ar-Ge notuAr-Ge notu"));
}

namespace {

// One widget of every kind the edit keys can meet, as a window's content.
struct EditPanel {
    // Called by a window's content factory. The widgets all belong to the returned root, and the
    // root to the parent, so the pointers kept here are borrowed and last only as long as the
    // window's content.
    QWidget *make(QWidget *parent)
    {
        root = new QWidget(parent);
        auto *column = new QVBoxLayout(root);
        line = new QLineEdit(root);
        rich = new QTextEdit(root);
        plain = new QPlainTextEdit(root);
        body = new NoteBodyEdit(root);
        reading = new MarkdownBodyView(root);
        reading->setText(QStringLiteral("Okunan satır"));
        // Keeps room for the reading view in the crowded column; its row must be on screen for the
        // mouse selection later.
        reading->setMinimumHeight(80);
        button = new QPushButton(QStringLiteral("Düğme"), root);
        list = new QListView(root);
        // A list view selects single rows by default, and then select all would do nothing.
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        // A view does not take ownership of its model, so the list is made the model's parent.
        list->setModel(new QStringListModel({ QStringLiteral("bir"), QStringLiteral("iki"), QStringLiteral("üç") }, list));
        for (QWidget *w : std::initializer_list<QWidget *> { line, rich, plain, body, reading, button, list })
            column->addWidget(w);
        return root;
    }

    // Null until make() has run, which is how the test sees whether a window really built its
    // content.
    QWidget *root = nullptr;
    QLineEdit *line = nullptr;
    QTextEdit *rich = nullptr;
    QPlainTextEdit *plain = nullptr;
    NoteBodyEdit *body = nullptr;
    MarkdownBodyView *reading = nullptr;
    QPushButton *button = nullptr;
    QListView *list = nullptr;
};

// The text and the selected text of the text widgets.
QString editText(QWidget *w)
{
    // The widget must be one of three kinds: a line edit, a rich text edit or a plain text edit,
    // or a class derived from one of them. The last cast is not checked, so another kind of widget
    // would end in a null pointer.
    if (auto *line = qobject_cast<QLineEdit *>(w))
        return line->text();
    if (auto *rich = qobject_cast<QTextEdit *>(w))
        return rich->toPlainText();
    return qobject_cast<QPlainTextEdit *>(w)->toPlainText();
}

// Replaces the whole text, which in all three kinds also clears the undo history. Each run of keys
// thus starts with nothing to undo.
void setEditText(QWidget *w, const QString &text)
{
    if (auto *line = qobject_cast<QLineEdit *>(w))
        line->setText(text);
    else if (auto *rich = qobject_cast<QTextEdit *>(w))
        rich->setPlainText(text);
    else
        qobject_cast<QPlainTextEdit *>(w)->setPlainText(text);
}

// Text cursors give paragraph breaks as U+2029 instead of a newline, so the result compares
// directly only with a selection inside one line, as in these tests.
QString selectedEditText(QWidget *w)
{
    if (auto *line = qobject_cast<QLineEdit *>(w))
        return line->selectedText();
    if (auto *rich = qobject_cast<QTextEdit *>(w))
        return rich->textCursor().selectedText();
    return qobject_cast<QPlainTextEdit *>(w)->textCursor().selectedText();
}

} // namespace

// Sends real key presses to every widget kind, first in the main window and then in the settings
// window, to show that the edit keys work alike in both and do no harm where there is nothing to
// edit.
TEST_F(MenuCommandsTest, EveryEditKeyOnEveryKindOfFocusedWidgetInBothWindows)
{
    startLocalVault();
    EditPanel mainPanel;
    EditPanel settingsPanel;
    SceneFactories factories = SceneFactories::standard();
    // Both windows get a panel of widgets in place of their usual content. The factories fill the
    // panels by reference, so the panels are declared before the scenes and outlive them.
    factories.root.unlocked = [&mainPanel](AppModel &, UIState &, QWidget *parent) { return mainPanel.make(parent); };
    factories.settings
        = [&settingsPanel](AppModel &, UIState &, QWidget *parent) { return settingsPanel.make(parent); };
    Scenes scenes(*model, ui, factories);
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    // Events are run after each key, so that work the key has queued is done before the result is
    // read.
    const auto press = [](QWidget *target, Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QTest::keyClick(target, key, modifiers);
        QCoreApplication::processEvents();
    };
    // The full set of edit keys: select all, copy, cut, paste, undo and redo, in that order. It is
    // used on the widgets that have no text to edit.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } allKeys[] = {
        { Qt::Key_A, ctrl },
        { Qt::Key_C, ctrl },
        { Qt::Key_X, ctrl },
        { Qt::Key_V, ctrl },
        { Qt::Key_Z, ctrl },
        { Qt::Key_Z, ctrl | Qt::ShiftModifier },
    };

    // The main window comes first, and it is still open when the settings window is tried.
    for (const bool inSettings : { false, true }) {
        SCOPED_TRACE(inSettings ? "settings window" : "main window");
        QWidget *window
            = inSettings ? static_cast<QWidget *>(AppShellTestAccess::openSettings(scenes)) : scenes.openMainWindow();
        EditPanel &panel = inSettings ? settingsPanel : mainPanel;
        // Still null if opening the window did not run its content factory; the widget pointers
        // below would then be null as well.
        ASSERT_TRUE(panel.root);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window, 5000));

        // The text widgets: select all, copy, cut, paste twice, undo, redo.
        const struct {
            const char *name;
            QWidget *widget;
            bool undoes; // the note body's history is its editor's, not its own
        } texts[] = {
            { "line edit", panel.line, true },
            { "text edit", panel.rich, true },
            { "plain text edit", panel.plain, true },
            { "note body", panel.body, false },
        };
        for (const auto &t : texts) {
            SCOPED_TRACE(t.name);
            setEditText(t.widget, QStringLiteral("Ar-Ge notu"));
            t.widget->setFocus();
            ASSERT_EQ(QApplication::focusWidget(), t.widget);
            press(t.widget, Qt::Key_A, ctrl);
            EXPECT_EQ(selectedEditText(t.widget), QStringLiteral("Ar-Ge notu"));
            press(t.widget, Qt::Key_C, ctrl);
            EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Ar-Ge notu"));
            // The clipboard already holds the copied text. Other text is put there first, so that
            // finding "Ar-Ge notu" again proves the cut wrote it.
            QGuiApplication::clipboard()->setText(QStringLiteral("pano"));
            press(t.widget, Qt::Key_X, ctrl);
            EXPECT_EQ(editText(t.widget), QString());
            EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Ar-Ge notu"));
            press(t.widget, Qt::Key_V, ctrl);
            press(t.widget, Qt::Key_V, ctrl);
            EXPECT_EQ(editText(t.widget), QStringLiteral("Ar-Ge notuAr-Ge notu"));
            // How much a single undo takes back depends on the widget, so the text only has to
            // differ from the doubled one. The redo must then bring exactly that text back.
            press(t.widget, Qt::Key_Z, ctrl);
            if (t.undoes) {
                EXPECT_NE(editText(t.widget), QStringLiteral("Ar-Ge notuAr-Ge notu"));
            }
            press(t.widget, Qt::Key_Z, ctrl | Qt::ShiftModifier);
            // This holds for the note body too: with no editor to answer, undo and redo together
            // leave its text as it was.
            EXPECT_EQ(editText(t.widget), QStringLiteral("Ar-Ge notuAr-Ge notu"));
        }

        // Widgets without text to edit: every key is harmless. The reading
        // view copies what is selected in it, the list selects all its rows.
        const struct {
            // In the last entry the null widget stands for no focus at all; the keys then go to
            // the window itself.
            const char *name;
            QWidget *widget;
        } others[] = {
            { "reading view", panel.reading },
            { "button", panel.button },
            { "list view", panel.list },
            { "nothing", nullptr },
        };
        for (const auto &o : others) {
            SCOPED_TRACE(o.name);
            // A marker for the clipboard: with no text selected, neither copy nor cut may
            // overwrite it. In the reading view the select-all key sent just before must not
            // select anything either.
            QGuiApplication::clipboard()->setText(QStringLiteral("pano"));
            QWidget *target = o.widget;
            if (target) {
                target->setFocus();
                ASSERT_EQ(QApplication::focusWidget(), target);
            } else {
                // Clearing the focus of the focused widget leaves the application without one,
                // which the assertion confirms before the window becomes the target.
                if (QWidget *focus = QApplication::focusWidget())
                    focus->clearFocus();
                ASSERT_EQ(QApplication::focusWidget(), nullptr);
                target = window;
            }
            for (const auto &k : allKeys)
                press(target, k.key, k.modifiers);
            EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("pano"));
            // None of the keys may close the window, even when it receives them directly.
            EXPECT_TRUE(window->isVisible());
        }
        panel.list->setFocus();
        press(panel.list, Qt::Key_A, ctrl);
        // The model has the rows "bir", "iki" and "üç", so selecting all gives three.
        EXPECT_EQ(panel.list->selectionModel()->selectedRows().size(), 3);

        // A selection in the reading view is what "Kopyala" copies.
        const QList<MarkdownBodyView::Row> rows = NotesTestAccess::visibleRows(panel.reading);
        ASSERT_FALSE(rows.isEmpty());
        const QRectF first = rows.first().rect;
        // The drag starts one pixel inside the row's text and ends one pixel before its right
        // edge, at the same height, so the selection stays within the first row.
        const QPoint from(qRound(first.left() + rows.first().textLeft + 1), qRound(first.center().y()));
        QTest::mousePress(panel.reading->viewport(), Qt::LeftButton, {}, from);
        QTest::mouseMove(panel.reading->viewport(), QPoint(qRound(first.right() - 1), from.y()));
        QTest::mouseRelease(panel.reading->viewport(), Qt::LeftButton, {}, QPoint(qRound(first.right() - 1), from.y()));
        panel.reading->setFocus();
        // An empty selection would copy nothing, so the drag is confirmed before the copy is
        // judged.
        ASSERT_FALSE(NotesTestAccess::selectedText(panel.reading).isEmpty());
        press(panel.reading, Qt::Key_C, ctrl);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), NotesTestAccess::selectedText(panel.reading));
        // The same copy through the menu's action instead of the key, with the scenes' own
        // commands.
        AppShellTestAccess::trigger(AppShellTestAccess::commands(scenes), Command::copy);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), NotesTestAccess::selectedText(panel.reading));
    }
}

// Walks the menu bar by keyboard alone: the letters of menus and items, the settings key, a menu
// opened by its letter, F10, and Alt on its own. Each step closes what it opened, since an open
// popup would take the keys meant for the next one.
TEST_F(MenuCommandsTest, EveryMenuHasItsLettersAndTheKeyboardOpensTheBar)
{
    startLocalVault();
    PellumCommands menus(*model, ui);
    QMainWindow window;
    // The application's style: Alt alone goes to the menu bar.
    AppStyle style;
    window.menuBar()->setStyle(&style);
    menus.install(window.menuBar());
    // Declared after the window it is a child of, so it is destroyed first and takes itself out of
    // the window, which would otherwise delete it.
    QLineEdit field(&window);
    window.setCentralWidget(&field);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field.setFocus();
    QMenuBar *bar = window.menuBar();

    // Each menu and each item: one letter, none used twice within its menu.
    const auto letterOf = [](const QString &text) { return QKeySequence::mnemonic(text); };
    QSet<QKeySequence> titles;
    for (QAction *menu : bar->actions()) {
        const QKeySequence title = letterOf(menu->text());
        EXPECT_FALSE(title.isEmpty()) << menu->text().toStdString();
        EXPECT_FALSE(titles.contains(title)) << menu->text().toStdString();
        titles.insert(title);
        // A new set for each menu: the same letter may serve in two menus, because only one of
        // them is open when it is pressed.
        QSet<QKeySequence> letters;
        for (QAction *item : menu->menu()->actions()) {
            if (item->isSeparator())
                continue;
            const QKeySequence letter = letterOf(item->text());
            EXPECT_FALSE(letter.isEmpty()) << item->text().toStdString();
            EXPECT_FALSE(letters.contains(letter)) << item->text().toStdString();
            letters.insert(letter);
        }
    }
    // The focus mode's other title keeps its letter.
    ui.setFocusMode(true);
    // Both titles, "&Odak modu" and "&Odak modundan çık", must answer to O, so the letter does not
    // change with the mode.
    EXPECT_EQ(letterOf(AppShellTestAccess::action(menus, Command::focusMode)->text()), letterOf(QStringLiteral("&Odak modu")));
    ui.setFocusMode(false);

    // "Ayarlar…" is Ctrl+, (the standard key is empty on X11) and opens
    // the settings from the keyboard.
    QAction *settings = AppShellTestAccess::action(menus, Command::settings);
    EXPECT_EQ(settings->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    int opened = 0;
    // Counts the requests to open the settings, so no settings window is needed here.
    menus.setOpenSettings([&opened] { ++opened; });
    // The key goes to the text field, which must let it through to the menu's shortcut and not
    // take it as typing.
    QTest::keyClick(&field, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(opened, 1);

    // Alt and a menu's letter opens that menu.
    QTest::keyClick(&field, Qt::Key_D, Qt::AltModifier);
    ASSERT_TRUE(bar->activeAction());
    EXPECT_EQ(bar->activeAction()->text(), QStringLiteral("&Dosya"));
    EXPECT_TRUE(bar->activeAction()->menu()->isVisible());
    // The first Escape closes the popup, the second takes the bar out of its keyboard mode. Both
    // are needed before the field can have the focus again.
    QTest::keyClick(bar->activeAction()->menu(), Qt::Key_Escape);
    QTest::keyClick(bar, Qt::Key_Escape);
    // The closed popup hands the window back (the offscreen platform does
    // not on its own).
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field.setFocus();

    // F10 opens the first menu; Escape closes it again.
    int f10s = 0;
    // The F10 action sits on the window itself and not in a menu, so it is looked up by its key.
    // If there were none, the count below would stay at 0.
    for (QAction *a : window.actions())
        if (a->shortcut() == QKeySequence(Qt::Key_F10))
            QObject::connect(a, &QAction::triggered, [&f10s] { ++f10s; });
    QTest::keyClick(&field, Qt::Key_F10);
    EXPECT_EQ(f10s, 1);
    // The first menu is the application's own, so F10 must make that one active and also show its
    // popup.
    EXPECT_EQ(bar->activeAction(), bar->actions().constFirst());
    ASSERT_TRUE(bar->actions().constFirst()->menu()->isVisible());
    QTest::keyClick(bar->actions().constFirst()->menu(), Qt::Key_Escape);
    QTest::keyClick(bar, Qt::Key_Escape);
    EXPECT_FALSE(bar->actions().constFirst()->menu()->isVisible());
    // As after the letter's menu, the window is made active again and the field focused, so that
    // the Alt key below starts from the field.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field.setFocus();

    // Alt pressed and released alone puts the bar in keyboard mode on its
    // first menu; Escape leaves it.
    bar->setActiveAction(nullptr);
    // The active menu was cleared just before, so a first menu found active below comes from this
    // Alt alone and not from the F10 step. Press and release are sent with no other key between
    // them, unlike Alt with a letter.
    QTest::keyPress(&field, Qt::Key_Alt);
    QTest::keyRelease(&field, Qt::Key_Alt);
    EXPECT_EQ(bar->activeAction(), bar->actions().constFirst());
    QTest::keyClick(bar, Qt::Key_Escape);

}
