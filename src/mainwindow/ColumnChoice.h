#pragma once

// Which views stand in the main window's middle and detail columns, worked
// out from the view state alone, and the small handlers that open notes
// from elsewhere (imports, the shared-note editor). No widgets here.

#include "app/model/NoteScope.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace pellum {

class UIState;
class Vault;

// The middle column by scope.
enum class MiddleColumn { passwords, trash, shared, notes };

MiddleColumn middleColumnFor(const NoteScope &scope);

// The empty state of the detail column.
struct Placeholder {
    QString title;
    QString symbol;
    QString description;
    friend bool operator==(const Placeholder &, const Placeholder &) = default;
};

Placeholder trashPlaceholder();
Placeholder passwordPlaceholder();
Placeholder sharedPlaceholder();
Placeholder notePlaceholder();

struct DetailChoice {
    enum class Kind { placeholder, passwordDetail, sharedNoteEditor, noteEditor };
    Kind kind = Kind::placeholder;
    // The entry, share or note id the view is made for; empty for a
    // placeholder. A different id means a new view.
    QString id;
    // The note editor opens in editing mode.
    bool startEditing = false;
    Placeholder placeholder;

    friend bool operator==(const DetailChoice &, const DetailChoice &) = default;
};

// The detail column: trash first, then passwords and shared, then the note
// scopes. `sharedNoteExists` tells whether the share manager still holds a
// shared note with the id (absent: none does).
DetailChoice detailColumnFor(const UIState &ui, const Vault *vault,
    const std::function<bool(const QString &)> &sharedNoteExists = {});

// What notes imported from a PDF or Word file receive under the scope.
struct ImportDestination {
    QString notebook;
    QStringList tags;
    bool pinned = false;
    friend bool operator==(const ImportDestination &, const ImportDestination &) = default;
};

ImportDestination importDestination(const NoteScope &scope);

// A note made by an import: shown under all notes when the scope lists no
// notes, else in the scope it was made in.
void openCreatedNote(UIState &ui, const QString &noteID);
// The shared-note editor opens a note of the user's own vault.
void openOwnNote(UIState &ui, const QString &noteID);
// The shared note on show is no longer there.
void sharedNoteGone(UIState &ui);

} // namespace pellum
