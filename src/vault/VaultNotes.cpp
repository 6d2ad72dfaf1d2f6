// The note operations of the vault, and the trash operations that notes and
// password entries share.
#include "platform/UnicodeText.h"
#include "vault/AttachmentError.h"
#include "vault/ConflictTitle.h"
#include "vault/TrashExpiry.h"
#include "vault/Vault.h"

namespace pellum {
namespace {

// The fields an editor changes; dates and attachments take no part.
bool sameEditingFields(const NotePayload &a, const NotePayload &b)
{
    return a.title == b.title && a.body == b.body && a.notebook == b.notebook && a.tags == b.tags
        && a.pinned == b.pinned && a.extra == b.extra;
}

} // namespace

// A note with text is written to the store at once. One without text is only listed in memory, and
// its id goes into newBlankNotes_, which lets discardIfBlank() take it off the list again if
// nothing is ever typed.
Note Vault::createNote(
    const QString &title, const QString &body, const QString &notebook, const QStringList &tags, bool pinned)
{
    const Date t = now();
    NotePayload payload;
    payload.title = title;
    payload.body = body;
    payload.notebook = notebook;
    payload.tags = tags;
    payload.pinned = pinned;
    payload.createdAt = t;
    payload.modifiedAt = t;
    Note note { newID(), std::move(payload), false };
    const bool write = note.payload.hasText();
    if (write) {
        writeItem(note.id, kinds::note, note.payload.encode(), false);
        // openedNotes_ pairs the sealed payload with its plain form, so the payload is read back
        // from the store as it was written.
        if (const auto stored = store_.item(note.id))
            openedNotes_.insert(platform::lowercasedRoot(note.id), OpenedNote { stored->payload, note.payload });
    } else
        newBlankNotes_.insert(note.id);
    appendNotes({ note });
    if (write) {
        recountPending();
        announce();
    }
    return note;
}

// Drops a note only if it is listed, not in the trash, blank, still in newBlankNotes_, and has no
// stored item that may be on the server. If one of these fails, the note stays listed.
void Vault::discardIfBlank(const QString &id)
{
    const auto index = noteIndex(id);
    if (!index || notes_[*index].deleted)
        return;
    const NotePayload &payload = notes_[*index].payload;
    if (!isBlank(payload)) {
        // Once a note has text it no longer counts as new, so emptying it later does not make it
        // one that can be dropped here.
        if (payload.hasText())
            newBlankNotes_.remove(id);
        return;
    }
    const auto stored = store_.item(id);
    if (!newBlankNotes_.contains(id) || (stored && stored->mayBeOnServer()))
        return;
    newBlankNotes_.remove(id);
    removeNotes(id);
    if (stored) {
        store_.removeIfUnsynced(id);
        try {
            store_.save();
        } catch (const std::exception &) {
            // The item is gone from the document; the next save writes that.
        }
        recountPending();
    }
}

// Compares three versions: `base` is what the editor started from, `edited` what it holds now, and
// the store has the current one. Returns nothing when the edit went into the note or there was
// none to keep, and the id of a new note when the edit had to become a copy.
std::optional<QString> Vault::saveNoteEdit(const QString &id, const NotePayload &base, const NotePayload &edited)
{
    if (sameEditingFields(edited, base)) {
        // The store holds the edit, but the last write of the vault file
        // failed: the file is written again.
        if (store_.lastWriteFailure() && store_.item(id))
            persist();
        return std::nullopt;
    }
    const auto stored = store_.item(id);
    const auto index = noteIndex(id);
    if (!stored && !index)
        return std::nullopt;
    // An empty stored payload marks an item that was purged. Past this branch `index` has a value:
    // without a stored item the check above asked for it, and with one this test does.
    if (stored && (stored->payload.isEmpty() || !index)) {
        // Deleted for good elsewhere: only the copy can keep the edit.
        removeNotes(id);
    } else {
        auto [current, deleted] = storedNotePayload(*index);
        // Nobody else changed the content: the edit goes into the note, in
        // the trash or not, and its deleted flag stays as it is.
        if (sameEditingFields(current, base)) {
            // Only the edited fields are copied over, so dates and attachments that changed since
            // `base` are not put back to what the editor knew.
            updateNote(id, [&edited](NotePayload &p) {
                p.title = edited.title;
                p.body = edited.body;
                p.notebook = edited.notebook;
                p.tags = edited.tags;
                p.pinned = edited.pinned;
            });
            return std::nullopt;
        }
        // Changed elsewhere: show what the store holds.
        setNoteAt(*index, current, deleted);
    }
    // The edit and the store disagree, so both are kept. With body "a" in the base, "b" in the
    // store and "c" in the editor, the note goes on showing "b" and a new note outside the trash
    // holds "c" under a conflict title.
    NotePayload copy = edited;
    copy.title = conflictTitle(edited.title);
    copy.modifiedAt = now();
    Note note { newID(), std::move(copy), false };
    writeItem(note.id, kinds::note, note.payload.encode(), false);
    appendNotes({ note });
    recountPending();
    announce();
    return note.id;
}

// The common end of updateNote(), addAttachment() and removeAttachment(). The date is set here,
// after those callers have compared old and new, because a fresh date would make every comparison
// differ. `index` must come from noteIndex() with no change to the list in between.
void Vault::commitNoteChange(const QString &id, std::size_t index, NotePayload payload, bool deleted)
{
    payload.modifiedAt = now();
    const bool written = storeNoteItem(id, payload, deleted);
    setNoteAt(index, payload, deleted);
    recountPending();
    // The list and the pending count follow the change in either case; announce() runs only if
    // storeNoteItem() reports a write.
    if (written)
        announce();
}

// The change runs on a copy of the stored payload, and the deleted flag is carried over, so a note
// in the trash stays there. An unknown id is ignored.
void Vault::updateNote(const QString &id, const std::function<void(NotePayload &)> &change)
{
    const auto index = noteIndex(id);
    if (!index)
        return;
    auto [current, deleted] = storedNotePayload(*index);
    NotePayload copy = current;
    change(copy);
    // Attachments are put back whatever `change` did to them; addAttachment() and
    // removeAttachment() are the way to alter them.
    copy.attachments = current.attachments;
    // Setting a notebook to the name it already has gives an equal copy: nothing is written and
    // the note keeps its modified date.
    if (copy == current)
        return;
    commitNoteChange(id, *index, std::move(copy), deleted);
}

void Vault::setNotebook(const QString &id, const QString &name)
{
    updateNote(id, [&name](NotePayload &p) { p.notebook = name; });
}

void Vault::togglePinned(const QString &id)
{
    updateNote(id, [](NotePayload &p) { p.pinned = !p.pinned; });
}

// Replaces title and notebook along with the body; tags and the pin stay as they are.
void Vault::setBody(const QString &id, const NoteDraft &draft)
{
    updateNote(id, [&draft](NotePayload &p) {
        p.title = draft.title;
        p.body = draft.body;
        p.notebook = draft.notebook;
    });
}

// Unlike updateNote(), a missing note throws here, so the caller learns that the attachment has no
// note to belong to. An attachment id that is already listed is not added twice and its stored
// details stay unchanged.
void Vault::addAttachment(const QString &id, const AttachmentMeta &meta)
{
    const auto index = noteIndex(id);
    if (!index)
        throw AttachmentException(AttachmentError::notFound);
    auto [current, deleted] = storedNotePayload(*index);
    NotePayload copy = current;
    const bool present = std::any_of(
        copy.attachments.begin(), copy.attachments.end(), [&](const AttachmentMeta &a) { return a.id == meta.id; });
    if (!present)
        copy.attachments.push_back(meta);
    if (copy == current)
        return;
    commitNoteChange(id, *index, std::move(copy), deleted);
}

void Vault::removeAttachment(const QString &id, const QString &attachmentID)
{
    const auto index = noteIndex(id);
    if (!index)
        throw AttachmentException(AttachmentError::notFound);
    auto [current, deleted] = storedNotePayload(*index);
    NotePayload copy = current;
    // An id that is not in the list removes nothing, and the equal copy then ends the call without
    // a write.
    std::erase_if(copy.attachments, [&](const AttachmentMeta &a) { return a.id == attachmentID; });
    if (copy == current)
        return;
    commitNoteChange(id, *index, std::move(copy), deleted);
}

// Moves an item into the trash or back out. The id is looked up among the notes first, then among
// the passwords; if neither has it, nothing happens.
void Vault::setDeleted(const QString &id, bool deleted)
{
    if (const auto index = noteIndex(id)) {
        // A blank note that was never saved has nothing to bring back, so it leaves the list
        // instead of going to the trash.
        if (deleted && isUnsavedBlank(notes_[*index])) {
            newBlankNotes_.remove(id);
            removeNotes(id);
            return;
        }
        NotePayload payload = storedNotePayload(*index).first;
        // For a trashed item this date is also the start of its time in the trash, which
        // trashShows() measures.
        payload.modifiedAt = now();
        writeItem(id, kinds::note, payload.encode(), deleted);
        setNoteAt(*index, payload, deleted);
        recountPending();
        announce();
        return;
    }
    if (const auto index = passwordIndex(id)) {
        PasswordPayload payload = currentPassword(passwords_[*index]).first;
        payload.modifiedAt = now();
        writeItem(id, kinds::password, payload.encode(), deleted);
        setPasswordAt(*index, payload, deleted);
        recountPending();
        announce();
    }
}

void Vault::deleteForever(const QString &id)
{
    if (!store_.item(id))
        return;
    if (background_) {
        // Refused now (a file that did not load), else written once the
        // scope ends.
        persist();
        store_.purgeItems({ id });
    } else {
        store_.purge({ id });
    }
    // The id may belong to a note or a password, so both lists are cleared of it.
    removeNotes(id);
    removePasswords(id);
    recountPending();
    announce();
}

// An item shows until its trash window has passed; one whose id is in undatedTrash_ shows whatever
// its date says.
bool Vault::trashShows(const QString &id, Date trashedAt) const
{
    return !outlivesTrashWindow(trashedAt, now()) || undatedTrash_.contains(id);
}

std::vector<Note> Vault::trashedNotes() const
{
    std::vector<Note> out;
    for (const auto &n : notes_)
        if (n.deleted && trashShows(n.id, n.payload.modifiedAt))
            out.push_back(n);
    return out;
}

// All drafts share one time and go to the store as a single batch. They are listed only after
// that, so if the batch throws, no unsaved note is on screen. Drafts without text are written as
// well, unlike in createNote().
void Vault::addImportedNotes(const std::vector<NoteDraft> &drafts)
{
    const Date t = now();
    std::vector<Note> notes;
    notes.reserve(drafts.size());
    for (const auto &draft : drafts) {
        NotePayload payload;
        payload.title = draft.title;
        payload.body = draft.body;
        payload.notebook = draft.notebook;
        payload.createdAt = t;
        payload.modifiedAt = t;
        notes.push_back(Note { newID(), std::move(payload), false });
    }
    std::vector<StoredItem> items;
    items.reserve(notes.size());
    for (const auto &n : notes)
        items.push_back(sealedItem(n.id, kinds::note, n.payload.encode(), false));
    writeBatch(items);
    appendNotes(notes);
    recountPending();
    announce();
}

// Takes back notes by id, passing over each one whose stored item may be on the server. It does
// not call save() itself.
void Vault::discardUnwrittenNotes(const std::vector<QString> &ids)
{
    for (const QString &id : ids) {
        const auto stored = store_.item(id);
        if (stored && stored->mayBeOnServer())
            continue;
        newBlankNotes_.remove(id);
        removeNotes(id);
        if (stored)
            store_.removeIfUnsynced(id);
    }
    recountPending();
}

// Restored items keep their ids and dates, but come back outside the trash even if they were in it
// when copied.
void Vault::addRestored(const std::vector<Note> &notes, const std::vector<PasswordEntry> &entries)
{
    if (notes.empty() && entries.empty())
        return;
    std::vector<StoredItem> items;
    items.reserve(notes.size() + entries.size());
    for (const auto &n : notes)
        items.push_back(sealedItem(n.id, kinds::note, n.payload.encode(), false));
    for (const auto &e : entries)
        items.push_back(sealedItem(e.id, kinds::password, e.payload.encode(), false));
    writeBatch(items);
    // The listed copies get the same cleared flag as the items just written; otherwise the list
    // and the store would disagree until the next reload.
    std::vector<Note> listedNotes = notes;
    for (auto &n : listedNotes)
        n.deleted = false;
    std::vector<PasswordEntry> listedEntries = entries;
    for (auto &e : listedEntries)
        e.deleted = false;
    appendNotes(listedNotes);
    appendPasswords(listedEntries);
    recountPending();
    announce();
}

} // namespace pellum
