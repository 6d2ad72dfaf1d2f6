/*
 * Holds the opened notes and passwords of a sealed store as lists and carries changes between the
 * two. Loading runs from the stored items through opening into applyOpened, which fills the lists,
 * indexes and counts. A local change is sealed, put into the store and persisted, and undone in
 * the store when that throws. persist saves at once or, inside changeInBackground, marks one write
 * for the scope's end. The lists, id positions, folded texts and counts describe each other and
 * have to change together, before the signals that announce them.
 */
#include "vault/Vault.h"

#include "platform/AssignIfChanged.h"
#include "platform/NewUUID.h"
#include "platform/SecretText.h"
#include "platform/ThreadPools.h"
#include "platform/UnicodeText.h"

#include "vault/ItemOpening.h"
#include "vault/JSONValue.h"
#include "vault/PurposeLabels.h"
#include "vault/StoreSnapshot.h"
#include "vault/TrashExpiry.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace pellum {

Vault::Vault(LocalStore &store, const SymmetricKey &dataKey, Clock clock, QObject *parent)
    : QObject(parent)
    , store_(store)
    , dek_(dataKey)
    , clock_(std::move(clock))
{
    // Connected before the first load, so that these slots come ahead of those other objects
    // connect once the vault exists.
    forgetListOrderOnChange();
    reload();
    loadCustomNotebooks();
}

// Takes items the caller has already opened, so nothing is unsealed here but the notebook names;
// the other constructor opens the whole store itself.
Vault::Vault(LocalStore &store, const SymmetricKey &dataKey, OpenedItems opened, Clock clock, QObject *parent)
    : QObject(parent)
    , store_(store)
    , dek_(dataKey)
    , clock_(std::move(clock))
{
    forgetListOrderOnChange();
    applyOpened(std::move(opened));
    loadCustomNotebooks();
}

void Vault::forgetListOrderOnChange()
{
    // The opened order holds until the list first changes: each change is
    // announced by one of these, whose slots here, connected first, run
    // before any list's.
    connect(this, &Vault::notesRearranged, this, [this] { listOrder_.reset(); });
    connect(this, &Vault::noteUpdated, this, [this] { listOrder_.reset(); });
    connect(this, &Vault::notesAppended, this, [this] { listOrder_.reset(); });
}

// Inside it every write of the store waits for the scope's end, which
// queues one background write of the store as it then stands. `written`
// runs on the writer thread with the write's failure or none.
struct Vault::BackgroundScope {
    Vault &vault;
    std::function<void(std::exception_ptr)> written;
    // Set by persist once the change has altered the store. While it stays false the scope ends
    // without a write, and `written` is answered at once on the calling thread.
    bool queued = false;

    BackgroundScope(Vault &v, std::function<void(std::exception_ptr)> done)
        : vault(v)
        , written(std::move(done))
    {
        // From here on persist only marks this scope instead of saving, and a nested
        // changeInBackground joins it.
        vault.background_ = this;
    }
    // The vault points at this very object while the scope is open, so it must not be copied.
    BackgroundScope(const BackgroundScope &) = delete;
    BackgroundScope &operator=(const BackgroundScope &) = delete;
    // Queues the write (also when the change failed after changing the
    // store: what the store holds goes to disk); `written` only when the
    // change went through.
    void end(bool completed)
    {
        // Cleared first: the destructor then sees that the scope has ended and does not queue a
        // second write.
        vault.background_ = nullptr;
        std::function<void(std::exception_ptr)> done = completed ? std::move(written) : nullptr;
        if (!queued) {
            if (done)
                done(nullptr);
            return;
        }
        // Touches nothing of the vault: it may be gone when the write ends.
        vault.store_.saveInBackground(done);
    }
    ~BackgroundScope()
    {
        // Still set only when the change threw and end(true) was not reached.
        if (vault.background_ == this)
            end(false);
    }
};

// The opened texts moved out of the vault as one value, so that they can be wiped later and on
// whatever thread then holds them.
struct Vault::Plaintext {
    QHash<QString, OpenedNote> opened;
    FoldedTexts folded { true };
    std::vector<Note> notes;
    std::vector<PasswordEntry> passwords;
    NoteIndex index;

    // As the vault's destructor does, the copies held beside the lists
    // first: a text is overwritten where it is held last.
    void wipe()
    {
        for (OpenedNote &o : opened)
            o.payload.wipeTexts();
        opened = {};
        folded.wipe();
        for (Note &note : notes)
            note.payload.wipeTexts();
        for (PasswordEntry &entry : passwords)
            entry.payload.wipeTexts();
        notes = {};
        passwords = {};
        index = {};
    }
};

// Leaves the vault with empty lists and sends no signal. The password positions and counts are
// cleared with the list they describe, so a lookup finds nothing rather than a place in an empty
// list.
Vault::Plaintext Vault::takePlaintext()
{
    Plaintext held;
    held.opened = std::exchange(openedNotes_, {});
    held.folded = std::exchange(folded_, FoldedTexts(true));
    held.notes = std::exchange(notes_, {});
    held.passwords = std::exchange(passwords_, {});
    passwordAt_ = {};
    passwordCounts_ = {};
    held.index = std::exchange(index_, {});
    listOrder_.reset();
    return held;
}

QFuture<void> Vault::dropPlaintextOn(QThreadPool &pool)
{
    // One of the program's own pools (the model's opening pool), and not
    // the job pool, whose folding tasks the wipe waits for: Qt's painting
    // waits on its global one.
    Q_ASSERT(&pool != platform::jobPool());
    // The lists are emptied here, on the calling thread, and only the wipe goes to the pool. The
    // shared pointer keeps the texts alive until the task has run, whatever becomes of the vault.
    auto held = std::make_shared<Plaintext>(takePlaintext());
    return QtConcurrent::run(&pool, [held] { held->wipe(); });
}

Vault::~Vault()
{
    // The plaintext goes before its memory is freed, in the order a lock
    // wipes it (the opened notes' cached payloads too, which share the
    // notes' texts).
    takePlaintext().wipe();
}

// Runs the change now, on the calling thread; only the write to disk waits. When the change
// throws, the exception goes on to the caller and `written` is not called.
void Vault::changeInBackground(const std::function<void()> &change, std::function<void(std::exception_ptr)> written)
{
    if (background_) {
        // Already inside one: the outer scope's write answers for both.
        change();
        if (written) {
            // The nested callback is chained behind the earlier ones, so that one write answers
            // them all, in the order they were given.
            auto outer = std::move(background_->written);
            background_->written = [outer, written](std::exception_ptr error) {
                if (outer)
                    outer(error);
                written(error);
            };
            // Marked even when the nested change stored nothing, so that its callback is answered
            // by a write and not right at the scope's end.
            background_->queued = true;
        }
        return;
    }
    BackgroundScope scope(*this, std::move(written));
    change();
    scope.end(true);
}

// Wraps a callback for the writer thread: the failure becomes a bool, true for none, and the call
// is posted to the application object's thread. The queued connection matters on the GUI thread
// too: a scope without a write answers at once, and the callback would otherwise run inside the
// caller's own call.
std::function<void(std::exception_ptr)> Vault::answeredOnGUIThread(std::function<void(bool)> written)
{
    return [written = std::move(written)](std::exception_ptr error) {
        if (!written)
            return;
        // To the GUI thread; the application object outlives every vault.
        if (QCoreApplication *app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [written, ok = !error] { written(ok); }, Qt::QueuedConnection);
    };
}

// The other saveNoteEdit runs to its end before this returns, so its result is known while the
// file is still to be written. `written` later hears how the write went; if the edit itself
// throws, the exception is the only answer.
std::optional<QString> Vault::saveNoteEdit(
    const QString &id, const NotePayload &base, const NotePayload &edited, std::function<void(bool)> written)
{
    std::optional<QString> copy;
    changeInBackground([&] { copy = saveNoteEdit(id, base, edited); }, answeredOnGUIThread(std::move(written)));
    return copy;
}

bool Vault::finishWrites()
{
    // Waited for first, so that the failure asked for next is not that of a write before the last.
    store_.waitForWrites();
    return !store_.lastWriteFailure();
}

// Callers alter the store first and call this last, ready to undo their change if it throws.
// Outside a background scope a failed save throws here; inside one a disk failure shows only
// later, through `written`, and undoes nothing.
void Vault::persist()
{
    if (!background_) {
        store_.save();
        return;
    }
    // Refused now, while the caller can still put the store back.
    if (store_.loadProblem())
        throw LocalStoreException(LocalStoreError::fileUnavailable);
    background_->queued = true;
}

Date Vault::now() const
{
    return clock_ ? clock_() : Date::now();
}

QString Vault::newID()
{
    return platform::newUUID();
}

// ---- Sealing and opening ----------------------------------------------------

QByteArray Vault::sealItem(QByteArray json, const QString &id, const QString &kind) const
{
    // Tied to the scope, so the plaintext is wiped also when sealing throws.
    const platform::BytesWipe wipe(json);
    // The id and kind are bound to the payload as associated data. openItem has to pass the same
    // pair, so a payload put under another id or kind does not open.
    return sealBytes(json, dek_, itemAssociatedData(id, kind));
}

// Only builds the item, on top of the version the store holds now or of none; the store stays as
// it is until writeBatch or commitPasswords puts the item in.
StoredItem Vault::sealedItem(const QString &id, const QString &kind, QByteArray json, bool deleted) const
{
    const QByteArray sealed = sealItem(std::move(json), id, kind);
    return localVersion(id, kind, sealed, deleted, store_.item(id));
}

// An empty payload, a shared id and a payload that fails to unseal under this key, id and kind all
// give nullopt, so a caller can't tell them apart.
std::optional<QByteArray> Vault::openItem(const StoredItem &item, const QString &kind) const
{
    if (item.payload.isEmpty() || isShared(item.id))
        return std::nullopt;
    try {
        return unseal(item.payload, dek_, itemAssociatedData(item.id, kind));
    } catch (const CryptoException &) {
        return std::nullopt;
    }
}

std::optional<NotePayload> Vault::openNote(const StoredItem &item) const
{
    auto plain = openItem(item, kinds::note);
    if (!plain)
        return std::nullopt;
    const platform::BytesWipe wipe(*plain);
    return NotePayload::decode(*plain);
}

std::optional<PasswordPayload> Vault::openPassword(const StoredItem &item) const
{
    auto plain = openItem(item, kinds::password);
    if (!plain)
        return std::nullopt;
    const platform::BytesWipe wipe(*plain);
    return PasswordPayload::decode(*plain);
}

// ---- Writing ------------------------------------------------------------------

void Vault::writeItem(const QString &id, const QString &kind, QByteArray json, bool deleted)
{
    writeBatch({ sealedItem(id, kind, std::move(json), deleted) });
}

// All or nothing: when an upsert or persist throws, the store goes back to the snapshot, with all
// items of the batch, and the exception goes on.
void Vault::writeBatch(const std::vector<StoredItem> &items)
{
    StoreSnapshot snapshot(store_);
    try {
        snapshot.upsert(items);
        persist();
    } catch (...) {
        snapshot.restore();
        throw;
    }
}

// Entries in invalidAttachments or an "attachments" value left in `extra` also keep a note from
// being blank. Without these tests a note that has neither text nor a listed attachment could be
// dropped although it still carries data.
bool Vault::isBlank(const NotePayload &payload)
{
    return !payload.hasText() && payload.attachments.empty() && payload.invalidAttachments.empty()
        && !payload.extra.count(QStringLiteral("attachments"));
}

// Such a note is listed but held in memory only, so no opening of the store brings it back;
// applyOpened has to carry it over.
bool Vault::isUnsavedBlank(const Note &note) const
{
    return newBlankNotes_.contains(note.id) && !store_.item(note.id);
}

// Gives true when the note is in the store afterwards and false when it stays in memory only. That
// is the case just for an undeleted blank note in newBlankNotes_ which has no stored item, or one
// that can't have reached the server.
bool Vault::storeNoteItem(const QString &id, const NotePayload &payload, bool deleted)
{
    if (newBlankNotes_.contains(id) && !deleted && isBlank(payload)) {
        const auto stored = store_.item(id);
        if (!stored)
            return false;
        // An item that may be on the server is not removed; it goes on to the code below and is
        // stored as a blank note.
        if (!stored->mayBeOnServer()) {
            // Emptied again before it was ever sent: back to memory only.
            const StoredItems before = store_.file.items;
            store_.removeIfUnsynced(id);
            try {
                persist();
            } catch (...) {
                // The assignment brings back only the items; the store's index still describes the
                // shorter list and has to be rebuilt from them.
                store_.file.items = before;
                store_.rebuildIndex();
                throw;
            }
            return false;
        }
    }
    const StoredItem item = sealedItem(id, kinds::note, payload.encode(), deleted);
    writeBatch({ item });
    // Kept with its sealed bytes, so that storedNotePayload can answer without unsealing while the
    // store holds the same bytes. Comes after writeBatch: a failed write leaves the former entry.
    openedNotes_.insert(platform::lowercasedRoot(id), OpenedNote { item.payload, payload });
    return true;
}

bool Vault::storeNote(const QString &id, const NotePayload &payload, bool deleted)
{
    const bool written = storeNoteItem(id, payload, deleted);
    // Needed after false as well: taking an emptied note back out of the store can change the
    // count.
    recountPending();
    return written;
}

// Everything is sealed before the store is touched, so a failure while sealing leaves store and
// list as they were. All entries then go out in one commit.
void Vault::storePassword(const std::vector<PasswordEntry> &toAdd, const std::vector<PasswordEntry> &toUpdate)
{
    if (toAdd.empty() && toUpdate.empty())
        return;
    std::vector<StoredItem> sealed;
    sealed.reserve(toAdd.size() + toUpdate.size());
    for (const auto *list : { &toAdd, &toUpdate })
        for (const auto &entry : *list)
            sealed.push_back(sealedItem(entry.id, kinds::password, entry.payload.encode(), false));
    commitPasswords(sealed, toAdd, toUpdate);
}

// `sealed` must hold the stored form of the same entries that toAdd and toUpdate hold: the former
// goes to the store, the latter to the list. The list is touched only once persist has come
// through, so a refused write leaves it alone.
void Vault::commitPasswords(
    const std::vector<StoredItem> &sealed, std::vector<PasswordEntry> toAdd, const std::vector<PasswordEntry> &toUpdate)
{
    if (sealed.empty())
        return;
    StoreSnapshot snapshot(store_);
    try {
        snapshot.upsert(sealed);
        persist();
    } catch (...) {
        snapshot.restore();
        throw;
    }
    // Every item written here is live; the list says so too. Changed in
    // place: nothing below fails.
    std::vector<PasswordEntry> &listed = passwords_;
    bool changed = false;
    for (auto entry : toUpdate) {
        entry.deleted = false;
        const auto found = passwordAt_.constFind(entry.id);
        auto it = found == passwordAt_.constEnd() ? listed.end() : listed.begin() + static_cast<std::ptrdiff_t>(*found);
        // An entry to update that is not listed joins the end. Its position is noted before
        // push_back, while size() is still the index it will get: with 5 entries listed, that is
        // 5.
        if (it == listed.end()) {
            passwordAt_.insert(entry.id, listed.size());
            listed.push_back(std::move(entry));
            changed = true;
            countPassword(listed.back(), 1);
        } else if (!(*it == entry)) {
            // Counted out with its old flags and in with its new ones. When needsReview goes from
            // true to false, toReview drops from 3 to 2, say, and `live` ends where it was.
            countPassword(*it, -1);
            *it = std::move(entry);
            countPassword(*it, 1);
            changed = true;
        }
    }
    listed.reserve(listed.size() + toAdd.size());
    for (auto &entry : toAdd) {
        entry.deleted = false;
        if (!passwordAt_.contains(entry.id))
            passwordAt_.insert(entry.id, listed.size());
        listed.push_back(std::move(entry));
        countPassword(listed.back(), 1);
        changed = true;
    }
    if (changed)
        Q_EMIT passwordsChanged();
    // Not tied to `changed`: the store holds newly sealed items even when the list looks the same
    // as before.
    recountPending();
    announce();
}

// ---- Observable state -------------------------------------------------------

void Vault::announce()
{
    if (onLocalChange)
        onLocalChange();
}

void Vault::recountPending()
{
    const qsizetype n = store_.dirtyCount();
    assignIfChanged(pendingCount_, n, this, &Vault::pendingCountChanged);
}

// An index passed in must have been built from this very list in this order, as positions are
// taken from it unchecked; without one it is rebuilt here. An equal list returns early, with no
// signal and the present index kept.
void Vault::setNotes(std::vector<Note> notes, std::optional<NoteIndex> index)
{
    if (notes == notes_)
        return;
    notes_ = std::move(notes);
    if (index)
        index_ = std::move(*index);
    else
        index_.rebuild(notes_);
    // Told before the signals, so that a slot which searches does not meet folded texts of the
    // former arrangement.
    folded_.notesRearranged();
    Q_EMIT notesRearranged();
    Q_EMIT notesChanged();
}

void Vault::setPasswords(std::vector<PasswordEntry> entries)
{
    if (entries == passwords_)
        return;
    passwords_ = std::move(entries);
    // Positions and counts are made afresh before the signal, so that its slots can look up ids
    // and read the counts of the new list.
    indexPasswords();
    passwordCounts_ = {};
    for (const PasswordEntry &e : passwords_)
        countPassword(e, 1);
    Q_EMIT passwordsChanged();
}

// `sign` is 1 to count an entry in and -1 to count it out. Counting out has to come before the
// entry is changed or erased, because its present flags decide what is taken off. Deleted entries
// are in neither count, so toReview is at most `live`.
void Vault::countPassword(const PasswordEntry &entry, int sign)
{
    if (entry.deleted)
        return;
    passwordCounts_.live += sign;
    if (entry.payload.needsReview)
        passwordCounts_.toReview += sign;
}

void Vault::setNoteAt(std::size_t index, const NotePayload &payload, bool deleted)
{
    Note &n = notes_[index];
    if (n.payload == payload && n.deleted == deleted)
        return;
    // index_.changed gets the note as it was and as it is now, so the old state is copied before
    // it is overwritten. The note keeps its position.
    const Note before = n;
    n.payload = payload;
    n.deleted = deleted;
    index_.changed(before, n);
    folded_.noteChanged(index);
    Q_EMIT noteUpdated(static_cast<qsizetype>(index));
    Q_EMIT notesChanged();
}

void Vault::setPasswordAt(std::size_t index, const PasswordPayload &payload, bool deleted)
{
    PasswordEntry &e = passwords_[index];
    if (e.payload == payload && e.deleted == deleted)
        return;
    countPassword(e, -1);
    e.payload = payload;
    e.deleted = deleted;
    countPassword(e, 1);
    Q_EMIT passwordsChanged();
}

void Vault::appendNotes(const std::vector<Note> &notes)
{
    if (notes.empty())
        return;
    const std::size_t first = notes_.size();
    notes_.insert(notes_.end(), notes.begin(), notes.end());
    // Each new note is indexed under its final position. With 10 notes listed and 2 added,
    // positions 10 and 11 are passed here, and notesAppended reports 10 as the first and 2 as the
    // number.
    for (std::size_t i = first; i < notes_.size(); ++i)
        index_.appended(notes_[i], i);
    Q_EMIT notesAppended(static_cast<qsizetype>(first), static_cast<qsizetype>(notes.size()));
    Q_EMIT notesChanged();
}

void Vault::appendPasswords(const std::vector<PasswordEntry> &entries)
{
    if (entries.empty())
        return;
    for (const PasswordEntry &e : entries) {
        if (!passwordAt_.contains(e.id))
            passwordAt_.insert(e.id, passwords_.size());
        passwords_.push_back(e);
        countPassword(e, 1);
    }
    Q_EMIT passwordsChanged();
}

void Vault::removeNotes(const QString &id)
{
    // Copied before they are erased, as index_.removed wants both the notes that left and the list
    // that remains.
    std::vector<Note> gone;
    for (const Note &note : notes_)
        if (note.id == id)
            gone.push_back(note);
    if (gone.empty())
        return;
    std::erase_if(notes_, [&](const Note &note) { return note.id == id; });
    index_.removed(gone, notes_);
    folded_.notesRearranged();
    Q_EMIT notesRearranged();
    Q_EMIT notesChanged();
}

// Takes notes and passwords out together, so that many ids cost one rearrangement and not one
// each. Ids are matched exactly as spelled in the lists, not in lowercased form, so callers have
// to pass the listed spelling.
void Vault::removeListed(const QSet<QString> &ids)
{
    std::vector<Note> gone;
    for (const Note &note : notes_)
        if (ids.contains(note.id))
            gone.push_back(note);
    if (!gone.empty()) {
        std::erase_if(notes_, [&](const Note &note) { return ids.contains(note.id); });
        index_.removed(gone, notes_);
        folded_.notesRearranged();
        Q_EMIT notesRearranged();
        Q_EMIT notesChanged();
    }
    // erase_if asks once for each entry, so counting out inside the predicate takes each one off
    // exactly once, while its flags can still be read.
    const auto n = std::erase_if(passwords_, [&](const PasswordEntry &e) {
        if (!ids.contains(e.id))
            return false;
        countPassword(e, -1);
        return true;
    });
    if (n) {
        // Entries behind a removed one move up, so the positions are made again: with entry 2
        // gone, the former entry 5 is at 4.
        indexPasswords();
        Q_EMIT passwordsChanged();
    }
}

void Vault::removePasswords(const QString &id)
{
    const auto n = std::erase_if(passwords_, [&](const PasswordEntry &e) {
        if (e.id != id)
            return false;
        countPassword(e, -1);
        return true;
    });
    if (n) {
        indexPasswords();
        Q_EMIT passwordsChanged();
    }
}

// When an id occurs twice, the first entry keeps the position, as in commitPasswords and
// appendPasswords; the second is listed and counted, but lookups by id lead to the first.
void Vault::indexPasswords()
{
    passwordAt_.clear();
    passwordAt_.reserve(static_cast<qsizetype>(passwords_.size()));
    for (std::size_t i = 0; i < passwords_.size(); ++i)
        if (!passwordAt_.contains(passwords_[i].id))
            passwordAt_.insert(passwords_[i].id, i);
}

std::optional<std::size_t> Vault::noteIndex(const QString &id) const
{
    return index_.position(id);
}

std::optional<std::size_t> Vault::passwordIndex(const QString &id) const
{
    const auto found = passwordAt_.constFind(id);
    if (found == passwordAt_.constEnd())
        return std::nullopt;
    return *found;
}

// ---- Rebuild and lookups ------------------------------------------------------

void Vault::reload()
{
    // Opens the whole store again and replaces the lists; applyChanged does the same for a few ids
    // without touching the rest.
    applyOpened(openItemsOnPool(store_.file.items, dek_, refusedServerVersions_));
}

// Whether more than one stored item holds the id. Ids are compared in lowercased form, so
// spellings that differ only in case are one id here; the test for an empty set spares the
// lowercasing when nothing is shared.
bool Vault::isShared(const QString &id) const
{
    const QSet<QString> &shared = store_.sharedIDs();
    return !shared.isEmpty() && shared.contains(platform::lowercasedRoot(id));
}

// An id held by several items does not tell which of them is meant, so none of them is listed.
// Their ids are reported through `failed` instead, which is built again here to keep store order.
void Vault::leaveOutShared(OpenedItems &opened) const
{
    if (store_.sharedIDs().isEmpty())
        return;
    const auto shared = [this](const auto &listed) { return isShared(listed.id); };
    std::erase_if(opened.notes, shared);
    std::erase_if(opened.passwords, shared);
    // The items of a shared id are named with the ones that did not open,
    // in store order.
    const QSet<QString> failed(opened.failed.cbegin(), opened.failed.cend());
    QStringList named;
    for (const StoredItem &item : store_.file.items) {
        // Only notes and passwords with a payload are named; an empty item or one of another kind
        // is not one that failed to open.
        if ((item.kind != kinds::note && item.kind != kinds::password) || item.payload.isEmpty())
            continue;
        if (isShared(item.id)) {
            named.append(item.id);
            opened.undated.remove(item.id);
        } else if (failed.contains(item.id)) {
            named.append(item.id);
        }
    }
    opened.failed = std::move(named);
}

void Vault::applyOpened(OpenedItems opened)
{
    const std::size_t indexed = opened.notes.size();
    leaveOutShared(opened);
    // Comparing lengths is enough, since leaveOutShared only erases notes.
    bool otherList = opened.notes.size() != indexed;
    for (const auto &n : notes_)
        if (isUnsavedBlank(n)) {
            opened.notes.push_back(n);
            otherList = true;
        }
    // What was made before notes were left out or added is of another list.
    if (otherList) {
        opened.noteIndex.reset();
        opened.noteTexts.reset();
        opened.listOrder.reset();
    }
    setNotes(std::move(opened.notes), std::move(opened.noteIndex));
    // Set after setNotes, whose notesRearranged signal resets listOrder_ and would drop the order
    // that came with these items. The folded texts follow for the same reason and are prepared
    // against the new notes_.
    listOrder_ = std::move(opened.listOrder);
    if (opened.noteTexts)
        folded_.prepareNotes(notes_, std::move(*opened.noteTexts));
    setPasswords(std::move(opened.passwords));
    assignIfChanged(tamperedIDs_, std::move(opened.failed), this, &Vault::tamperedIDsChanged);
    undatedTrash_ = std::move(opened.undated);
    recountPending();
}

// Changes nothing that is already listed. The set takes effect at the next opening, as reload,
// changedItems and applyChanged hand it on.
void Vault::noteRefusedServerVersions(const QStringList &ids)
{
    for (const QString &id : ids)
        refusedServerVersions_.insert(platform::lowercasedRoot(id));
}

namespace {

// More notes changed in place than this are shown by rebuilding the views'
// lists once instead of placing each note again.
constexpr std::size_t kUpdatedOneByOne = 64;

// An item without a payload has nothing to open and counts as not listed, whatever its kind.
bool isListedKind(const StoredItem &item)
{
    return (item.kind == kinds::note || item.kind == kinds::password) && !item.payload.isEmpty();
}

// Compares just what the listed result depends on. A difference in another field, such as `dirty`,
// does not make an earlier opening stale.
bool sameVersion(const StoredItem &a, const StoredItem &b)
{
    return a.id == b.id && a.kind == b.kind && a.deleted == b.deleted && a.payload == b.payload;
}

// applyChanged runs this over both of its openings at the end, for the texts that were not moved
// into the lists.
void wipeOpened(OpenedItems &opened)
{
    for (Note &note : opened.notes)
        note.payload.wipeTexts();
    for (PasswordEntry &entry : opened.passwords)
        entry.payload.wipeTexts();
    opened.notes = {};
    opened.passwords = {};
}

} // namespace

// Reads only its own members and nothing of the vault, so the costly opening can be done apart
// from the lists; applyChanged later checks what has changed meanwhile.
OpenedItems Vault::ChangedItems::open() const
{
    return OpenedItems::open(items, 0, items.size(), key, refused);
}

// The first of three steps: copy here, open with ChangedItems::open, then hand both to
// applyChanged. `ids` keeps all names as given, also those repeated or no longer stored, because
// applyChanged needs them to find listed items that have to go; `items` gets one copy for each id
// still stored.
Vault::ChangedItems Vault::changedItems(std::vector<QString> ids) const
{
    ChangedItems changed { std::move(ids), {}, dek_, refusedServerVersions_ };
    changed.items.reserve(changed.ids.size());
    QSet<QString> seen;
    for (const QString &id : changed.ids) {
        const QString key = platform::lowercasedRoot(id);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        const qsizetype at = store_.position(key);
        if (at >= 0 && isListedKind(std::as_const(store_.file.items)[static_cast<std::size_t>(at)]))
            changed.items.push_back(std::as_const(store_.file.items)[static_cast<std::size_t>(at)]);
    }
    return changed;
}

// Brings the lists in line with the store for the given ids alone. The results are matched by
// lowercased id, then payloads are replaced in place, then vanished items removed, and new ones
// appended last.
void Vault::applyChanged(const ChangedItems &changed, OpenedItems opened)
{
    // Each id once, by its lowercased form, with the names it was given.
    QHash<QString, QStringList> names;
    for (const QString &id : changed.ids)
        names[platform::lowercasedRoot(id)].append(id);
    QHash<QString, const StoredItem *> copied;
    for (const StoredItem &item : changed.items)
        copied.insert(platform::lowercasedRoot(item.id), &item);
    // An item changed again since it was copied (or made since) is opened
    // again here, as the store holds it now; the copy's opening stands for
    // the others.
    QSet<QString> stands;
    std::vector<StoredItem> newer;
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        const qsizetype at = store_.position(it.key());
        const StoredItem *before = copied.value(it.key());
        // Gone from the store, so neither opening counts for it. The same goes for a changed item
        // that is no longer of a listed kind: nothing is found for the id below, and what is
        // listed under it is removed.
        if (at < 0)
            continue;
        const StoredItem &now = std::as_const(store_.file.items)[static_cast<std::size_t>(at)];
        if (before && sameVersion(*before, now))
            stands.insert(it.key());
        else if (isListedKind(now))
            newer.push_back(now);
    }
    OpenedItems again = OpenedItems::open(newer, 0, newer.size(), dek_, refusedServerVersions_);

    // What each id now is: a note, an entry, or nothing listed.
    QHash<QString, Note *> asNote;
    QHash<QString, PasswordEntry *> asPassword;
    QSet<QString> failed;
    QSet<QString> undated;
    // Sorts one opening's results by lowercased id: the earlier opening only for the ids in
    // `stands`, the later one whole. The pointers lead into `opened` and `again`, so neither may
    // be moved or wiped before the loop below has taken the payloads.
    const auto take = [&](OpenedItems &from, const QSet<QString> *only) {
        const auto wanted = [&](const QString &key) { return !only || only->contains(key); };
        for (Note &note : from.notes)
            if (const QString key = platform::lowercasedRoot(note.id); wanted(key))
                asNote.insert(key, &note);
        for (PasswordEntry &entry : from.passwords)
            if (const QString key = platform::lowercasedRoot(entry.id); wanted(key))
                asPassword.insert(key, &entry);
        for (const QString &id : std::as_const(from.failed))
            if (const QString key = platform::lowercasedRoot(id); wanted(key))
                failed.insert(key);
        // Kept as spelled, unlike `failed`, because the set is joined to undatedTrash_ as it is.
        for (const QString &id : std::as_const(from.undated))
            if (wanted(platform::lowercasedRoot(id)))
                undated.insert(id);
    };
    take(opened, &stands);
    take(again, nullptr);

    // Lists are searched by exact spelling, so each spelling known for the id is tried until one
    // is found.
    const auto listedPassword = [&](const QStringList &ids) -> std::optional<std::size_t> {
        for (const QString &id : ids)
            if (const std::optional<std::size_t> found = passwordIndex(id))
                return found;
        return std::nullopt;
    };

    std::vector<std::size_t> updated;
    std::vector<Note> addedNotes;
    std::vector<PasswordEntry> addedPasswords;
    QSet<QString> gone;
    bool passwordsUpdated = false;
    QStringList failedIDs;
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        const QString &key = it.key();
        const qsizetype at = store_.position(key);
        const StoredItem *stored = at >= 0 ? &std::as_const(store_.file.items)[static_cast<std::size_t>(at)] : nullptr;
        // The listed item of the id: under the stored id or as the run
        // named it.
        QStringList ids = it.value();
        if (stored && !ids.contains(stored->id))
            ids.prepend(stored->id);
        // An id more than one item holds is not listed.
        const bool shared = isShared(key);
        if (stored && isListedKind(*stored) && (shared || failed.contains(key)))
            failedIDs.append(stored->id);
        // When both are null, nothing is to be listed for the id: it is shared, gone, of another
        // kind or did not open.
        Note *note = shared ? nullptr : asNote.value(key);
        PasswordEntry *entry = shared ? nullptr : asPassword.value(key);

        std::optional<std::size_t> listed;
        for (const QString &id : std::as_const(ids))
            if ((listed = index_.position(id)))
                break;
        // With the same spelling the note is changed where it stands and keeps its position. A
        // note stored under another spelling is not the listed one: the old goes to `gone` and the
        // new is added.
        if (listed && note && notes_[*listed].id == note->id) {
            Note &n = notes_[*listed];
            if (!(n.payload == note->payload && n.deleted == note->deleted)) {
                const Note before = n;
                n.payload = std::move(note->payload);
                n.deleted = note->deleted;
                index_.changed(before, n);
                folded_.noteChanged(*listed);
                updated.push_back(*listed);
            }
        } else {
            if (listed)
                gone.insert(notes_[*listed].id);
            if (note)
                addedNotes.push_back(std::move(*note));
        }

        if (!entry && (note || passwords_.empty()))
            continue;
        const std::optional<std::size_t> position = listedPassword(ids);
        if (position && entry && passwords_[*position].id == entry->id) {
            PasswordEntry &e = passwords_[*position];
            if (!(e.payload == entry->payload && e.deleted == entry->deleted)) {
                countPassword(e, -1);
                e.payload = std::move(entry->payload);
                e.deleted = entry->deleted;
                countPassword(e, 1);
                passwordsUpdated = true;
            }
        } else {
            if (position)
                gone.insert(passwords_[*position].id);
            if (entry)
                addedPasswords.push_back(std::move(*entry));
        }
    }

    // Announced before anything is removed or added, while the positions in `updated` still lead
    // to the right notes. 64 changed notes give 64 noteUpdated signals; 65 give a single
    // notesRearranged.
    if (!updated.empty()) {
        if (updated.size() > kUpdatedOneByOne) {
            Q_EMIT notesRearranged();
        } else {
            for (const std::size_t position : updated)
                Q_EMIT noteUpdated(static_cast<qsizetype>(position));
        }
        Q_EMIT notesChanged();
    }
    if (passwordsUpdated)
        Q_EMIT passwordsChanged();
    // Has to come before the additions: removeListed clears an id from both lists. When a note's
    // id now holds a password, the note goes here and the password is appended afterwards; the
    // other way round it would be erased again.
    if (!gone.isEmpty())
        removeListed(gone);
    // In store order, as a reload lists them: the store puts new items at
    // its end.
    const auto inStoreOrder = [this](const QString &a, const QString &b) {
        return store_.position(platform::lowercasedRoot(a)) < store_.position(platform::lowercasedRoot(b));
    };
    std::sort(addedNotes.begin(), addedNotes.end(),
        [&](const Note &a, const Note &b) { return inStoreOrder(a.id, b.id); });
    std::sort(addedPasswords.begin(), addedPasswords.end(),
        [&](const PasswordEntry &a, const PasswordEntry &b) { return inStoreOrder(a.id, b.id); });
    appendNotes(addedNotes);
    appendPasswords(addedPasswords);
    // The lists hold copies by now. A text still shared with them is not overwritten here, as that
    // happens where it is held last.
    for (Note &note : addedNotes)
        note.payload.wipeTexts();
    for (PasswordEntry &entry : addedPasswords)
        entry.payload.wipeTexts();

    // The ids of this run are first taken out and then put back only if they failed now. An id
    // that opens again thus leaves the list, and one that fails again is not named twice.
    QStringList tampered = tamperedIDs_;
    tampered.removeIf([&](const QString &id) { return names.contains(platform::lowercasedRoot(id)); });
    std::sort(failedIDs.begin(), failedIDs.end(), inStoreOrder);
    tampered.append(failedIDs);
    assignIfChanged(tamperedIDs_, std::move(tampered), this, &Vault::tamperedIDsChanged);
    undatedTrash_.removeIf([&](const QString &id) { return names.contains(platform::lowercasedRoot(id)); });
    undatedTrash_.unite(undated);
    wipeOpened(opened);
    wipeOpened(again);
    recountPending();
}

std::optional<Note> Vault::note(const QString &id) const
{
    if (auto i = noteIndex(id))
        return notes_[*i];
    return std::nullopt;
}

std::optional<PasswordEntry> Vault::password(const QString &id) const
{
    if (auto i = passwordIndex(id))
        return passwords_[*i];
    return std::nullopt;
}

std::vector<Note> Vault::activeNotes() const
{
    std::vector<Note> out;
    for (const auto &n : notes_)
        if (!n.deleted)
            out.push_back(n);
    return out;
}

std::vector<PasswordEntry> Vault::activePasswords() const
{
    std::vector<PasswordEntry> out;
    for (const auto &e : passwords_)
        if (!e.deleted)
            out.push_back(e);
    return out;
}

std::optional<AttachmentMeta> Vault::attachment(const QString &noteID, const QString &attachmentID) const
{
    const auto i = noteIndex(noteID);
    if (!i)
        return std::nullopt;
    for (const auto &a : notes_[*i].payload.attachments)
        if (a.id == attachmentID)
            return a;
    return std::nullopt;
}

// Covers trashed notes as well as active ones. An attachment that several notes refer to is given
// once, as the first of them holds it.
std::vector<AttachmentMeta> Vault::allAttachments() const
{
    std::vector<AttachmentMeta> out;
    QSet<QString> seen;
    for (const auto &n : notes_)
        for (const auto &a : n.payload.attachments)
            if (!seen.contains(a.id)) {
                seen.insert(a.id);
                out.push_back(a);
            }
    return out;
}

// Gives nullopt rather than a set that may be too short: when an item did not open, when an item
// of another kind has a payload, or when a note holds attachment data outside its normal list. A
// caller must not read nullopt as "none referenced"; only an empty set says that.
std::optional<std::set<QString>> Vault::referencedAttachmentIDs() const
{
    if (!tamperedIDs_.isEmpty())
        return std::nullopt;
    for (const auto &item : store_.file.items)
        if (item.kind != kinds::note && item.kind != kinds::password && !item.payload.isEmpty())
            return std::nullopt;
    for (const auto &n : notes_)
        if (!n.payload.invalidAttachments.empty() || n.payload.extra.count(QStringLiteral("attachments")))
            return std::nullopt;
    std::set<QString> ids;
    for (const auto &a : allAttachments())
        ids.insert(a.id);
    return ids;
}

// Prefers the store to the list, because the stored item may be newer than what is listed. The
// listed payload answers when nothing is stored, as for an unsaved blank note, or when the item
// does not open. Although const, this fills openedNotes_, so it must not run on two threads at
// once.
std::pair<NotePayload, bool> Vault::storedNotePayload(std::size_t index) const
{
    const Note &listed = notes_[index];
    if (const auto item = store_.item(listed.id)) {
        const QString key = platform::lowercasedRoot(listed.id);
        const auto known = openedNotes_.constFind(key);
        // The sealed bytes are compared and not just the id, so a payload replaced in the store
        // since is opened anew instead of answered from the cache.
        if (known != openedNotes_.constEnd() && !item->payload.isEmpty() && known->sealed == item->payload)
            return { known->payload, item->deleted };
        if (auto payload = openNote(*item)) {
            openedNotes_.insert(key, OpenedNote { item->payload, *payload });
            return { std::move(*payload), item->deleted };
        }
    }
    return { listed.payload, listed.deleted };
}

std::optional<PasswordEntry> Vault::decodeStoredPassword(const StoredItem &item) const
{
    if (item.kind != kinds::password || item.deleted || item.payload.isEmpty())
        return std::nullopt;
    auto payload = openPassword(item);
    if (!payload)
        return std::nullopt;
    // Deleted items were turned away above, hence the fixed false.
    return PasswordEntry { item.id, std::move(*payload), false };
}

// Opens each live password again, in store order, so the result shows the store and not the list.
// Items that do not open are left out.
std::vector<PasswordEntry> Vault::storedPasswords() const
{
    std::vector<PasswordEntry> out;
    for (const auto &item : store_.file.items)
        if (auto entry = decodeStoredPassword(item))
            out.push_back(std::move(*entry));
    return out;
}

// Has no cache as storedNotePayload does: each call unseals the item. The listed entry answers
// when there is none or it does not open.
std::pair<PasswordPayload, bool> Vault::currentPassword(const PasswordEntry &listed) const
{
    if (const auto item = store_.item(listed.id))
        if (auto payload = openPassword(*item))
            return { std::move(*payload), item->deleted };
    return { listed.payload, listed.deleted };
}

// ---- Trash expiry -------------------------------------------------------------

void Vault::expireTrashIfDue()
{
    // Does all three steps on the calling thread: copy, open, purge. They can also be run apart,
    // since TrashScan::expired reads only the scan.
    if (const std::optional<TrashScan> scan = trashScanIfDue())
        expireScannedTrash(*scan, scan->expired());
}

std::vector<QString> Vault::TrashScan::expired() const
{
    // The last argument takes in dirty items too, so a change that is still to be sent does not
    // hold up the expiry.
    return trashExpiryCandidates(trashed, at, key, true);
}

// A scan that is given out keeps trashScanning_ set, and no other is given until
// expireScannedTrash clears it. Whoever takes one has to end with that call, even when no id has
// expired.
std::optional<Vault::TrashScan> Vault::trashScanIfDue()
{
    if (trashScanning_)
        return std::nullopt;
    const Date t = now();
    if (lastTrashExpiry_) {
        const double elapsed = t.secondsSince1970 - lastTrashExpiry_->secondsSince1970;
        // After 86,399 seconds nothing is due yet, after 86,400 it is. A negative value means that
        // the clock was set back; it counts as due, or expiry would rest until the clock had
        // caught up.
        if (elapsed >= 0 && elapsed < kTrashExpiryIntervalSeconds)
            return std::nullopt;
    }
    TrashScan scan { {}, dek_, t };
    for (const StoredItem &item : store_.file.items)
        if (item.deleted)
            scan.trashed.push_back(item);
    trashScanning_ = true;
    return scan;
}

void Vault::expireScannedTrash(const TrashScan &scan, std::vector<QString> ids)
{
    trashScanning_ = false;
    // An item changed since the scan saw it (restored, trashed again,
    // replaced by a sync) is left for the next expiry; so is an item of a
    // shared id, which stays as the file holds it.
    QHash<QString, const StoredItem *> seen;
    for (const StoredItem &item : scan.trashed)
        seen.insert(item.id, &item);
    std::erase_if(ids, [&](const QString &id) {
        const StoredItem *before = seen.value(id);
        const auto now = store_.item(id);
        // An item restored and then trashed again is deleted both times, so the flag alone would
        // not show the change; the payload does.
        return !before || !now || !now->deleted || now->payload != before->payload || isShared(id);
    });
    const Date t = scan.at;
    if (ids.empty()) {
        // A scan without results counts as a run too, so the next one is due a day later.
        lastTrashExpiry_ = t;
        return;
    }
    // Written in the background: a failed write keeps the purge in memory
    // and the store tries again, as after any other change.
    try {
        store_.purgeInBackground(ids, nullptr);
    } catch (const LocalStoreException &) {
        // A file that does not load is not written: nothing changed, and the
        // next call tries again.
        return;
    }
    // Only after the store has taken the purge, so that a refused one leaves the items listed.
    removeListed(QSet<QString>(ids.cbegin(), ids.cend()));
    recountPending();
    announce();
    lastTrashExpiry_ = t;
}

// ---- Custom notebooks ---------------------------------------------------------

void Vault::loadCustomNotebooks()
{
    // customNotebooks_ stays as it is when nothing is stored, when the data does not unseal or
    // when it is not an array.
    if (!store_.file.sealedNotebooks)
        return;
    QByteArray plain;
    try {
        plain = unseal(*store_.file.sealedNotebooks, dek_, QLatin1String(labels::kNotebooks));
    } catch (const CryptoException &) {
        return;
    }
    const auto value = JSONValue::parse(plain);
    if (!value || !value->isArray())
        return;
    QStringList names;
    for (const auto &v : value->array()) {
        // One element of another type discards the whole list, so that a part of it is not taken
        // for all.
        if (!v.isString())
            return;
        names.append(v.string());
    }
    assignIfChanged(customNotebooks_, std::move(names), this, &Vault::customNotebooksChanged);
}

// Only adds names; none is removed or moved by this. With A and B known, a call with B and C gives
// A, B, C. When no name is new, nothing is sealed or written.
void Vault::saveCustomNotebooks(const QStringList &names)
{
    QStringList result = customNotebooks_;
    for (const auto &name : names)
        if (!result.contains(name))
            result.append(name);
    if (result == customNotebooks_)
        return;
    // Put back when persist throws. customNotebooks_ is replaced only after persist has returned,
    // so store and memory keep the same names either way.
    const std::optional<QString> remembered = store_.file.sealedNotebooks;
    const QString sealed = seal(encodeStringArray(result), dek_, QLatin1String(labels::kNotebooks));
    store_.file.sealedNotebooks = sealed;
    try {
        persist();
    } catch (...) {
        store_.file.sealedNotebooks = remembered;
        throw;
    }
    customNotebooks_ = std::move(result);
    Q_EMIT customNotebooksChanged();
}

} // namespace pellum
