#pragma once

// The menu bar's commands, for the whole application whichever window is in
// front. Linux has no application menu: its items (settings, quitting) form
// the first menu, named after the application. The keys come from the one
// shortcut table (app/ui/Shortcuts.h). The edit menu
// carries cut, copy, paste and select all for the field that has the
// keyboard focus, since no platform menu supplies them here. Every menu and
// item carries a mnemonic letter, unique within its menu; F10 opens the bar.

#include "app/model/AppModel.h"

#include <QHash>
#include <QKeySequence>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QAction;
class QMenuBar;
class QWidget;

namespace pellum {

class UIState;
struct NoteEditActions;

// The note editor's undo and redo as its window publishes them: the editor
// of a window registers a provider, the menu asks the provider of the window
// in front. A window that goes away drops out by itself.
class NoteEditActionsKey {
public:
    using Provider = std::function<std::optional<NoteEditActions>()>;

    static void withdraw(QWidget *window);
    // The actions of that window's editor, if it publishes any.
    static std::optional<NoteEditActions> current(QWidget *window);

private:
    friend struct AppShellTestAccess;

    static void publish(QWidget *window, Provider provider);
};

class PellumCommands final : public QObject {
    Q_OBJECT

public:
    enum class Command {
        settings,
        quit,
        undo,
        redo,
        cut,
        copy,
        paste,
        selectAll,
        newNote,
        quickNote,
        importPasswords,
        importCodes,
        exportPasswords,
        palette,
        focusMode,
        syncNow,
        lock,
    };

    PellumCommands(AppModel &app, UIState &ui, QObject *parent = nullptr);
    ~PellumCommands() override;

    // Builds the menus into the bar. Call once per main window.
    void install(QMenuBar *bar);

    // What "Ayarlar…" opens and what "Çık" does (the scenes set them).
    // Without a quit of its own, "Çık" ends the event loop without asking
    // any window to close: the flush hooks keep what the windows hold.
    void setOpenSettings(std::function<void()> open) { openSettings_ = std::move(open); }
    void setQuit(std::function<void()> quit) { quit_ = std::move(quit); }

private:
    friend struct AppShellTestAccess;

    // The action of a command.
    QAction *action(Command command) const;
    // Runs the command as the menu would.
    void trigger(Command command);
    // Titles and enabled states from the current model, view state and
    // window in front.
    void refresh();
    // The window in front, for the note editor's actions; by default the
    // application's active window.
    void setFrontWindow(std::function<QWidget *()> front) { frontWindow_ = std::move(front); }

    void run(Command command);
    // Gives the window in front the lock and quit actions.
    void carryLockAndQuit();
    void undoOrRedo(bool undo);
    // Runs an editing action (cut, copy, paste, select all) on the widget
    // that has the keyboard focus, through its own slot or action; nothing
    // when it has neither.
    void editFocused(const char *slot, QKeySequence::StandardKey key);
    void newNote();
    void gatedPasswordCommand(Command command);
    bool unlocked() const;
    QWidget *frontWindow() const;

    AppModel &app_;
    UIState &ui_;
    QHash<int, QAction *> actions_;
    std::function<void()> openSettings_;
    std::function<void()> quit_;
    std::function<QWidget *()> frontWindow_;
};

} // namespace pellum
