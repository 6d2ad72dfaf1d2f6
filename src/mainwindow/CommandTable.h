#pragma once

// The command palette's fixed table of commands and what each one does, and
// the one sync task that the palette, the sidebar and the settings window
// start.

#include "app/ui/Theme.h"
#include "mainwindow/PaletteCommand.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <vector>

namespace pellum {

class AppModel;
class CommandPaletteHost;
class UIState;

// Awaits one sync of the model and returns; reports nothing. A model that is
// gone by the time the task runs is left alone.
QCoro::Task<> syncNowTask(QPointer<AppModel> app);
// Starts syncNowTask without waiting for it.
void startSyncNow(AppModel &app);

// The table in its fixed order: thirteen commands, and "sync" as the
// fourteenth for a server account. A command whose sheet is not part of the
// build (the host says which) is left out. The focus title follows the view state's
// focus mode, the theme row the appearance the palette is drawn in (which its
// action also acts on). The actions keep pointers to the view state and the
// host; both must outlive the returned commands.
std::vector<PaletteCommand> paletteCommands(UIState &ui, CommandPaletteHost &host, Appearance appearance);

// The "new" command: an empty note that stays in the list on screen (the
// notebook, tag or pin of the scope, as the sidebar's "Yeni not" makes it),
// kept in memory until text is saved into it; the trash, password and shared
// scopes turn into all notes. The note is opened for editing. Does nothing
// without a vault or when the vault refuses the note.
void createBlankNoteAndOpen(UIState &ui, CommandPaletteHost &host);

} // namespace pellum
