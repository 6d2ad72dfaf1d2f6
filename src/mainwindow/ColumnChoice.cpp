/*
 * Turns the scope and the selected ids of the view state into plain values that say what the
 * columns show. The detail choice branches on the scope first, then on the id selected for that
 * kind of scope, and falls back to a placeholder when there is nothing to open. The handlers at
 * the end go the other way: they write scope and selection, and the choosing functions read them
 * on their next call.
 */
#include "mainwindow/ColumnChoice.h"

#include "app/model/UIState.h"
#include "app/ui/Shortcuts.h"
#include "vault/Vault.h"

namespace pellum {

// Scopes without a column of their own, such as a notebook, a tag or the pinned notes, fall to the
// default and list notes.
MiddleColumn middleColumnFor(const NoteScope &scope)
{
    switch (scope.kind()) {
    case NoteScope::Kind::passwords:
        return MiddleColumn::passwords;
    case NoteScope::Kind::trash:
        return MiddleColumn::trash;
    case NoteScope::Kind::shared:
        return MiddleColumn::shared;
    default:
        return MiddleColumn::notes;
    }
}

Placeholder trashPlaceholder()
{
    return { QStringLiteral("Çöp kutusu"), QStringLiteral("trash"), QStringLiteral("Silinen öğeler 30 gün saklanır.") };
}

Placeholder passwordPlaceholder()
{
    return { QStringLiteral("Bir parola seç"), QStringLiteral("key"),
        QStringLiteral("Ya da Apple / Google parola dışa aktarımını içe aktar.") };
}

Placeholder sharedPlaceholder()
{
    return { QStringLiteral("Paylaşılan not seçilmedi"), QStringLiteral("users"),
        QStringLiteral("Soldan bir paylaşılan not seç.") };
}

Placeholder notePlaceholder()
{
    return { QStringLiteral("Not seçilmedi"), QStringLiteral("file-text"),
        QStringLiteral("Soldan bir not seç ya da ") + shortcutText(u"⌘N") + QStringLiteral(" ile yeni not oluştur.") };
}

namespace {

// The kind keeps its default, placeholder, and the id stays empty.
DetailChoice placeholder(Placeholder p)
{
    DetailChoice c;
    c.placeholder = std::move(p);
    return c;
}

DetailChoice view(DetailChoice::Kind kind, const QString &id, bool startEditing = false)
{
    DetailChoice c;
    c.kind = kind;
    c.id = id;
    c.startEditing = startEditing;
    return c;
}

} // namespace

DetailChoice detailColumnFor(
    const UIState &ui, const Vault *vault, const std::function<bool(const QString &)> &sharedNoteExists)
{
    switch (ui.scope().kind()) {
    case NoteScope::Kind::trash:
        return placeholder(trashPlaceholder());
    case NoteScope::Kind::passwords:
        // Whether the entry still exists is the detail view's concern.
        if (const auto &id = ui.selectedPasswordID())
            return view(DetailChoice::Kind::passwordDetail, *id);
        return placeholder(passwordPlaceholder());
    case NoteScope::Kind::shared:
        // The order of the tests matters: the id is dereferenced only once it is known to be set,
        // and calling an empty std::function would throw.
        if (const auto &id = ui.selectedShareID(); id && sharedNoteExists && sharedNoteExists(*id))
            return view(DetailChoice::Kind::sharedNoteEditor, *id);
        return placeholder(sharedPlaceholder());
    default:
        break;
    }
    const auto &id = ui.selectedNoteID();
    // Vault::note finds trashed notes too, so a note moved to the trash stays
    // open while it is selected.
    if (!id || !vault || !vault->note(*id))
        return placeholder(notePlaceholder());
    // The id holds a value by now, so an unset editing id compares unequal and the editor opens
    // for reading.
    return view(DetailChoice::Kind::noteEditor, *id, ui.editingNoteID() == id);
}

ImportDestination importDestination(const NoteScope &scope)
{
    ImportDestination d;
    if (scope.kind() == NoteScope::Kind::notebook)
        d.notebook = scope.name();
    if (scope.kind() == NoteScope::Kind::tag)
        d.tags = QStringList { scope.name() };
    d.pinned = scope.kind() == NoteScope::Kind::pinned;
    return d;
}

void openCreatedNote(UIState &ui, const QString &noteID)
{
    // In the trash, for example, detailColumnFor would go on showing the trash placeholder
    // whatever note is selected, so the scope has to change as well. A notebook or tag scope is
    // kept.
    if (middleColumnFor(ui.scope()) != MiddleColumn::notes)
        ui.setScope(NoteScope::all());
    ui.setSelectedNoteID(noteID);
}

void openOwnNote(UIState &ui, const QString &noteID)
{
    ui.setScope(NoteScope::all());
    // Without this, a note that was still marked as being edited would open in editing mode.
    ui.setEditingNoteID(std::nullopt);
    ui.setSelectedNoteID(noteID);
}

void sharedNoteGone(UIState &ui)
{
    ui.setSelectedShareID(std::nullopt);
}

} // namespace pellum
