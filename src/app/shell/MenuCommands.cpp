#include "app/shell/MenuCommands.h"

#include "app/model/FeatureSheets.h"
#include "app/model/PasswordGate.h"
#include "app/model/UIState.h"
#include "app/ui/MenuText.h"
#include "app/ui/Shortcuts.h"
#include "mainwindow/CommandPaletteShortcut.h"
#include "mainwindow/SidebarLogic.h"
#include "notes/FocusedNoteEditActions.h"
#include "notes/NoteEditorController.h"
#include "platform/QuitSignals.h"
#include "sync/AppConfig.h"
#include "vault/LocalStore.h"
#include "vault/Vault.h"

#include <QAction>
#include <QApplication>
#include <QCoro/QCoroTask>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QWidget>

#include <map>

namespace pellum {

// ---- The focused note editor's actions ---------------------------------------

namespace {

struct Published {
    QPointer<QWidget> window;
    NoteEditActionsKey::Provider provider;
};

std::vector<Published> &publishedActions()
{
    static std::vector<Published> list;
    return list;
}

void dropGone()
{
    std::erase_if(publishedActions(), [](const Published &p) { return p.window.isNull(); });
}

} // namespace

void NoteEditActionsKey::publish(QWidget *window, Provider provider)
{
    if (!window)
        return;
    withdraw(window);
    publishedActions().push_back({ QPointer<QWidget>(window), std::move(provider) });
}

void NoteEditActionsKey::withdraw(QWidget *window)
{
    dropGone();
    std::erase_if(publishedActions(), [window](const Published &p) { return p.window == window; });
}

std::optional<NoteEditActions> NoteEditActionsKey::current(QWidget *window)
{
    dropGone();
    if (window)
        for (const Published &p : publishedActions())
            if (p.window == window && p.provider)
                return p.provider();
    // The editor that has the focus, as it publishes itself.
    return FocusedNoteEditActions::instance().current();
}

// ---- The commands ---------------------------------------------------------------

namespace {

QCoro::Task<> syncTask(QPointer<AppModel> app)
{
    if (!app)
        co_return;
    auto run = app->syncNow();
    co_await run;
}

struct CommandSpec {
    PellumCommands::Command command;
    const char *title;
    QKeySequence keys;
};

QKeySequence keys(const char16_t *glyphs)
{
    return shortcutKeys(QStringView(glyphs));
}

} // namespace

PellumCommands::PellumCommands(AppModel &app, UIState &ui, QObject *parent)
    : QObject(parent)
    , app_(app)
    , ui_(ui)
{
    const std::vector<CommandSpec> specs = {
        // The standard preferences key is empty on X11: Ctrl+, as the desktops
        // use it.
        { Command::settings, "&Ayarlar…", QKeySequence(Qt::CTRL | Qt::Key_Comma) },
        // Explicit: the standard quit key is empty in some key schemes.
        { Command::quit, "Çı&k", keys(u"⌘Q") },
        { Command::undo, "&Geri Al", keys(u"⌘Z") },
        { Command::redo, "&Yinele", keys(u"⇧⌘Z") },
        { Command::cut, "&Kes", keys(u"⌘X") },
        { Command::copy, "K&opyala", keys(u"⌘C") },
        { Command::paste, "Ya&pıştır", keys(u"⌘V") },
        { Command::selectAll, "&Tümünü Seç", keys(u"⌘A") },
        { Command::newNote, "&Yeni not", keys(u"⌘N") },
        { Command::quickNote, "&Hızlı not", keys(u"⇧⌘N") },
        { Command::importPasswords, "&Parolaları içe aktar…", {} },
        { Command::importCodes, "&Tek kullanımlık kodları içe aktar…", {} },
        { Command::exportPasswords, "Parolaları &dışa aktar…", {} },
        { Command::palette, "&Ara veya komut yaz", paletteKeySequence() },
        { Command::focusMode, "&Odak modu", keys(u"⇧⌘F") },
        { Command::syncNow, "Şimdi &senkronize et", keys(u"⌥⌘S") },
        { Command::lock, "Kasayı &kilitle", keys(u"⌃⌘L") },
    };
    for (const CommandSpec &spec : specs) {
        auto *action = new QAction(QString::fromUtf8(spec.title), this);
        action->setShortcut(spec.keys);
        // The commands apply whichever window is in front.
        action->setShortcutContext(Qt::ApplicationShortcut);
        const Command command = spec.command;
        connect(action, &QAction::triggered, this, [this, command] { run(command); });
        actions_.insert(static_cast<int>(command), action);
    }
    if (QAction *quit = action(Command::quit))
        quit->setMenuRole(QAction::QuitRole);

    connect(&app_, &AppModel::phaseChanged, this, &PellumCommands::refresh);
    connect(&app_, &AppModel::accountRevisionChanged, this, &PellumCommands::refresh);
    connect(&app_, &AppModel::sheetIsKeyChanged, this, &PellumCommands::refresh);
    connect(&ui_, &UIState::focusModeChanged, this, &PellumCommands::refresh);
    connect(&FocusedNoteEditActions::instance(), &FocusedNoteEditActions::changed, this, &PellumCommands::refresh);
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(gui, &QGuiApplication::focusWindowChanged, this, &PellumCommands::refresh);
        connect(gui, &QGuiApplication::focusWindowChanged, this, &PellumCommands::carryLockAndQuit);
    }
    if (auto *widgets = qobject_cast<QApplication *>(QCoreApplication::instance()))
        connect(widgets, &QApplication::focusChanged, this, &PellumCommands::refresh);
    refresh();
}

PellumCommands::~PellumCommands() = default;

void PellumCommands::carryLockAndQuit()
{
    // A sheet blocks its parent window, menus included, and with them every
    // shortcut of the menus. Locking and quitting work from every state: the
    // window in front carries their actions too (one action in several
    // widgets is still one shortcut).
    QWidget *window = QApplication::activeWindow();
    if (!window || qobject_cast<QMenu *>(window) || window->windowType() == Qt::Popup
        || window->windowType() == Qt::ToolTip)
        return;
    const QList<QAction *> carried = window->actions();
    for (const Command command : { Command::lock, Command::quit })
        if (QAction *a = action(command); a && !carried.contains(a))
            window->addAction(a);
}

QAction *PellumCommands::action(Command command) const
{
    return actions_.value(static_cast<int>(command), nullptr);
}

void PellumCommands::install(QMenuBar *bar)
{
    if (!bar)
        return;
    const auto add = [this](QMenu *menu, Command command) {
        if (QAction *a = action(command))
            menu->addAction(a);
    };
    // Every menu and item has a letter of its own within its menu (Alt and
    // the letter); F10 and Alt alone open the bar from the keyboard.
    QMenu *application = bar->addMenu(QLatin1Char('&') + menuText(displayNameFrom(buildInfo())));
    add(application, Command::settings);
    application->addSeparator();
    add(application, Command::quit);

    QMenu *file = bar->addMenu(QStringLiteral("&Dosya"));
    add(file, Command::newNote);
    add(file, Command::quickNote);
    file->addSeparator();
    add(file, Command::importPasswords);
    add(file, Command::importCodes);
    add(file, Command::exportPasswords);

    QMenu *edit = bar->addMenu(QStringLiteral("Dü&zen"));
    add(edit, Command::undo);
    add(edit, Command::redo);
    edit->addSeparator();
    add(edit, Command::cut);
    add(edit, Command::copy);
    add(edit, Command::paste);
    add(edit, Command::selectAll);

    QMenu *note = bar->addMenu(QStringLiteral("&Not"));
    add(note, Command::palette);
    add(note, Command::focusMode);
    add(note, Command::syncNow);
    note->addSeparator();
    add(note, Command::lock);

    for (QMenu *menu : { application, file, edit, note })
        connect(menu, &QMenu::aboutToShow, this, &PellumCommands::refresh);

    // F10 opens the first menu, as on the desktops.
    // (A bar of its own, without a window, has no window to take the key.)
    if (QWidget *window = bar->window(); window && window != bar) {
        auto *f10 = new QAction(bar);
        f10->setShortcut(QKeySequence(Qt::Key_F10));
        f10->setShortcutContext(Qt::WindowShortcut);
        window->addAction(f10);
        QPointer<QMenuBar> target(bar);
        connect(f10, &QAction::triggered, bar, [target] {
            if (target && !target->actions().isEmpty())
                target->setActiveAction(target->actions().constFirst());
        });
    }
}

void PellumCommands::refresh()
{
    if (QAction *focus = action(Command::focusMode))
        focus->setText(ui_.focusMode() ? QStringLiteral("&Odak modundan çık") : QStringLiteral("&Odak modu"));

    // Commands with nothing to do are disabled rather than doing nothing: the
    // password sheets while the model has no factory for them, the sync
    // without an open vault of a server account.
    const std::pair<Command, FeatureSheets::Sheet> sheets[] = {
        { Command::importPasswords, FeatureSheets::Sheet::passwordImport },
        { Command::importCodes, FeatureSheets::Sheet::codeImport },
        { Command::exportPasswords, FeatureSheets::Sheet::passwordExport },
    };
    for (const auto &[command, sheet] : sheets)
        if (QAction *a = action(command))
            a->setEnabled(app_.sheets().available(sheet));
    if (QAction *sync = action(Command::syncNow)) {
        const std::optional<AccountInfo> &account = app_.store().file.account;
        sync->setEnabled(unlocked() && account && account->mode == AccountInfo::Mode::remote);
    }

    // Undo and redo are disabled only while no sheet is key and the editor in
    // front says there is nothing to undo (redo).
    const std::optional<NoteEditActions> editor
        = app_.sheetIsKey() ? std::nullopt : NoteEditActionsKey::current(frontWindow());
    if (QAction *undo = action(Command::undo))
        undo->setEnabled(!editor || editor->canUndo);
    if (QAction *redo = action(Command::redo))
        redo->setEnabled(!editor || editor->canRedo);
}

void PellumCommands::trigger(Command command)
{
    if (QAction *a = action(command); a && a->isEnabled())
        a->trigger();
}

bool PellumCommands::unlocked() const
{
    return app_.phase() == AppModel::Phase::unlocked;
}

QWidget *PellumCommands::frontWindow() const
{
    if (frontWindow_)
        return frontWindow_();
    return QApplication::activeWindow();
}

void PellumCommands::run(Command command)
{
    switch (command) {
    case Command::settings:
        if (openSettings_)
            openSettings_();
        return;
    case Command::quit:
        if (quit_)
            quit_();
        else
            platform::QuitSignals::quitNow();
        return;
    case Command::undo:
        undoOrRedo(true);
        return;
    case Command::redo:
        undoOrRedo(false);
        return;
    case Command::cut:
        editFocused("cut", QKeySequence::Cut);
        return;
    case Command::copy:
        editFocused("copy", QKeySequence::Copy);
        return;
    case Command::paste:
        editFocused("paste", QKeySequence::Paste);
        return;
    case Command::selectAll:
        editFocused("selectAll", QKeySequence::SelectAll);
        return;
    case Command::newNote:
        newNote();
        return;
    case Command::quickNote:
        if (unlocked())
            ui_.setShowQuickCapture(true);
        return;
    case Command::importPasswords:
    case Command::importCodes:
    case Command::exportPasswords:
        gatedPasswordCommand(command);
        return;
    case Command::palette:
        togglePalette(unlocked(), ui_);
        return;
    case Command::focusMode:
        if (unlocked())
            ui_.setFocusMode(!ui_.focusMode());
        return;
    case Command::syncNow: {
        // Nothing waits for it; the task runs on to its end.
        auto task = syncTask(QPointer<AppModel>(&app_));
        Q_UNUSED(task);
        return;
    }
    case Command::lock:
        app_.lock();
        return;
    }
}

void PellumCommands::undoOrRedo(bool undo)
{
    if (!app_.sheetIsKey()) {
        if (const std::optional<NoteEditActions> editor = NoteEditActionsKey::current(frontWindow())) {
            const std::function<void()> &act = undo ? editor->undo : editor->redo;
            if (act)
                act();
            return;
        }
    }
    // The widget with the keyboard focus undoes its own last change (text
    // fields and text editors have undo() and redo() slots).
    QWidget *focus = QApplication::focusWidget();
    const char *slot = undo ? "undo" : "redo";
    if (focus && focus->metaObject()->indexOfMethod(undo ? "undo()" : "redo()") >= 0)
        QMetaObject::invokeMethod(focus, slot, Qt::DirectConnection);
}

void PellumCommands::editFocused(const char *slot, QKeySequence::StandardKey key)
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus)
        return;
    // Text fields, editors and item views have the slot; a view that
    // selects text otherwise (the note body's reading view) gives itself
    // one. The key is never sent again: it would come back here through
    // this very shortcut.
    const QByteArray signature = QByteArray(slot) + "()";
    if (focus->metaObject()->indexOfMethod(signature.constData()) >= 0) {
        QMetaObject::invokeMethod(focus, slot, Qt::DirectConnection);
        return;
    }
    // A widget may carry the command as an action of its own.
    const QList<QKeySequence> bindings = QKeySequence::keyBindings(key);
    const QList<QAction *> own = focus->actions();
    for (QAction *a : own) {
        if (!a->isEnabled() || actions_.key(a, -1) >= 0)
            continue;
        for (const QKeySequence &binding : bindings)
            if (a->shortcuts().contains(binding)) {
                a->trigger();
                return;
            }
    }
    // Anything else has nothing to cut, copy, paste or select.
}

void PellumCommands::newNote()
{
    // The note takes the notebook, tag or pin of the scope shown, so that it
    // stays in the list the user is looking at.
    pellum::newNote(ui_, app_.vault());
}

void PellumCommands::gatedPasswordCommand(Command command)
{
    if (!unlocked())
        return;
    ui_.setScope(NoteScope::passwords());
    QPointer<UIState> ui(&ui_);
    PasswordGate &gate = app_.passwordGate();
    if (command == Command::exportPasswords) {
        gate.requestAuthentication(QStringLiteral("Parolaları dışa aktarmak için doğrula."),
            [ui] {
                if (ui)
                    ui->setShowPasswordExport(true);
            },
            ui_);
        return;
    }
    const bool csv = command == Command::importPasswords;
    const auto open = [ui, csv] {
        if (!ui)
            return;
        if (csv)
            ui->setShowImporter(true);
        else
            ui->setShowOTPImport(true);
    };
    if (gate.requirement() == PasswordGate::Requirement::none()) {
        open();
        return;
    }
    ui_.setGateRequest(GateRequest {
        QUuid::createUuid(),
        csv ? QStringLiteral("CSV içe aktarmak için doğrula.") : QStringLiteral("Kodları içe aktarmak için doğrula."),
        open,
    });
}

} // namespace pellum
