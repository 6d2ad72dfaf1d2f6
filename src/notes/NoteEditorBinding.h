#pragma once

// Connects a note editor to the application model: the open vault (and its
// replacement or closing), the flush hooks, the sticky-note registry,
// whether sharing is offered, whether a sheet is the key window, and the
// feature controllers the editor talks to when their subsystems provide
// them.

#include "notes/NoteEditorView.h"

#include <functional>

namespace pellum {

class AppModel;
class UIState;

NoteEditorController::Environment noteEditorEnvironment(
    AppModel &app, UIState &ui, std::function<void(const QString &noteID)> openSticker);

// The editor of one note, following the model's vault for its whole life.
NoteEditorView *createNoteEditor(AppModel &app, UIState &ui, const QString &noteID, bool startEditing,
    std::function<void(const QString &noteID)> openSticker, NoteEditorSheets *sheets = nullptr,
    QWidget *parent = nullptr);

} // namespace pellum
