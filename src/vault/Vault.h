#pragma once

#include "vault/AttachmentMeta.h"
#include "vault/Date.h"
#include "vault/FoldedTexts.h"
#include "vault/LocalStore.h"
#include "vault/Note.h"
#include "vault/NoteIndex.h"
#include "vault/NotePayload.h"
#include "vault/OTPMergePlan.h"
#include "vault/OpenedItems.h"
#include "vault/PasswordEntry.h"
#include "vault/PasswordImportPlan.h"
#include "vault/PasswordMerge.h"
#include "vault/PasswordPayload.h"
#include "vault/Sealing.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

class QThreadPool;

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace pellum {

class PendingSaveStore;

// The decrypted, observable view of the unlocked vault. It owns no file: the
// sealed truth lives in the LocalStore. Every change is sealed, placed in the
// store as a dirty item and written to the vault file; only then do the
// lists change, the unsynced count is recounted and onLocalChange is
// called. A failed write puts the store's items back and rethrows the error
// unchanged; a change made in the background (changeInBackground, the
// editor's saveNoteEdit) stays in the store when its write fails on the
// disk, and the store writes it again until it lands. GUI thread only.
class Vault : public QObject {
    Q_OBJECT

public:
    using Clock = std::function<Date()>;

    // The content that bulk creation and content replacement give a note.
    struct NoteDraft {
        QString title;
        QString body;
        QString notebook;
        friend bool operator==(const NoteDraft &, const NoteDraft &) = default;
    };

    struct MergeOutcome {
        QString survivorID;
        int trashed = 0;
        friend bool operator==(const MergeOutcome &, const MergeOutcome &) = default;
    };

    // Keeps the store and a copy of the key, then rebuilds the lists and
    // loads the custom notebooks. Without a clock the system clock is used.
    Vault(LocalStore &store, const SymmetricKey &dataKey, Clock clock = {}, QObject *parent = nullptr);
    // The same with the store's items already opened (off the GUI thread):
    // `opened` must come from exactly the items the store holds now.
    Vault(LocalStore &store, const SymmetricKey &dataKey, OpenedItems opened, Clock clock = {}, QObject *parent = nullptr);
    ~Vault() override;

    // Hands the plaintext the vault holds (its notes and entries, their
    // search forms, the notes last opened, the names and counts of the
    // notes) to a job on `pool`, which overwrites and frees it; the vault is
    // left empty, to be destroyed. For a vault that is closing, whose lists
    // nothing looks at any more: a large one takes a while to wipe. The
    // result ends with the job. The job waits for search forms still being
    // made on the job pool, so `pool` is another one.
    QFuture<void> dropPlaintextOn(QThreadPool &pool);

    // Called after every successful change that sync must send.
    std::function<void()> onLocalChange;

    Date now() const;
    LocalStore &store() const { return store_; }
    const SymmetricKey &dek() const { return dek_; }

    const std::vector<Note> &notes() const { return notes_; }
    const std::vector<PasswordEntry> &passwords() const { return passwords_; }
    // How many entries of passwords() are live, and how many of those are
    // marked for review: kept with every change of the list, so that the
    // sidebar asks them without walking it.
    struct PasswordCounts {
        qsizetype live = 0;
        qsizetype toReview = 0;
        friend bool operator==(const PasswordCounts &, const PasswordCounts &) = default;
    };
    const PasswordCounts &passwordCounts() const { return passwordCounts_; }
    // The counts and names of the notes, up to date with notes().
    const NoteIndex &noteNames() const { return index_; }
    // The positions of the notes outside the trash in the lists' order, as
    // made with the opened items off the GUI thread; null once notes()
    // changed (or when the vault was not opened that way).
    const std::vector<std::uint32_t> *listOrder() const { return listOrder_ ? &*listOrder_ : nullptr; }
    const QStringList &tamperedIDs() const { return tamperedIDs_; }
    qsizetype pendingCount() const { return pendingCount_; }
    const QStringList &customNotebooks() const { return customNotebooks_; }
    const QSet<QString> &undatedTrash() const { return undatedTrash_; }
    // Whether the trash lists the trashed item: it has not yet outlived the
    // trash window (and so is not deleted for good yet), or its trash date is
    // not known.
    bool trashShows(const QString &id, Date trashedAt) const;
    // The search forms of the notes' (the entries') texts, one item per note
    // in the order of notes(); a note is folded again only once its texts
    // changed. Valid until the next call.
    const FoldedTexts::Items &foldedNotes() const { return folded_.notes(notes_); }
    // The same, held unchanged for a search on another thread.
    std::shared_ptr<const FoldedTexts::Items> foldedNotesSnapshot() const { return folded_.noteSnapshot(notes_); }
    // Whether the notes folded in advance are done: until then
    // foldedNotes() waits for them.
    bool foldedNotesReady() const { return folded_.notesReady(); }
    // Folds the notes for search on the thread pool now, so that the first
    // search finds them folded; called once the vault is unlocked.
    void prepareSearch() const { folded_.prepareNotes(notes_); }
    const std::vector<FoldedTexts::Item> &foldedPasswords() const { return folded_.passwords(passwords_); }

    // ---- Core ---------------------------------------------------------------

    // Rebuilds notes, passwords, tamperedIDs, undatedTrash and pendingCount
    // from the store. Items that do not open are listed in tamperedIDs.
    void reload();
    // Items whose server version did not open and was kept out: they are
    // listed in tamperedIDs from the next reload on, their local version
    // stays in the lists.
    void noteRefusedServerVersions(const QStringList &ids);
    // What another writer of the store (a sync run) changed, taken into the
    // lists without reading the whole store again: the items of those ids
    // as the store holds them, to be opened on another thread, then applied
    // on this one. An item changed again meanwhile (by this vault, say) is
    // applied as the store then holds it.
    struct ChangedItems {
        std::vector<QString> ids;
        std::vector<StoredItem> items; // the store's items of those ids
        SymmetricKey key;
        QSet<QString> refused; // lowercased
        // The items opened; on any thread.
        OpenedItems open() const;
    };
    ChangedItems changedItems(std::vector<QString> ids) const;
    // The notes and entries of those ids updated in place, taken out or
    // added at the end, with the items that do not open, the undated trash
    // and the unsynced count as a reload would leave them. `opened` must
    // be changed.open() (or nothing, when no item was copied); what of it
    // is not taken is wiped.
    void applyChanged(const ChangedItems &changed, OpenedItems opened);

    std::optional<Note> note(const QString &id) const;
    std::optional<PasswordEntry> password(const QString &id) const;
    std::vector<Note> activeNotes() const;
    std::vector<PasswordEntry> activePasswords() const;
    std::optional<AttachmentMeta> attachment(const QString &noteID, const QString &attachmentID) const;
    // Every note's descriptors, first one of an id wins.
    std::vector<AttachmentMeta> allAttachments() const;
    // None when the vault cannot tell which attachments are referenced.
    std::optional<std::set<QString>> referencedAttachmentIDs() const;

    // No text, no attachments, no invalid attachment entries, no kept key
    // "attachments".
    static bool isBlank(const NotePayload &payload);
    // Created in this vault and not in the store.
    bool isUnsavedBlank(const Note &note) const;

    // The note at the index as the store holds it now, else as listed.
    std::pair<NotePayload, bool> storedNotePayload(std::size_t index) const;
    // Writes a batch of live password items in one save and updates the list.
    void storePassword(const std::vector<PasswordEntry> &toAdd, const std::vector<PasswordEntry> &toUpdate);
    // Every live password entry in the store that opens, in store order.
    std::vector<PasswordEntry> storedPasswords() const;
    std::optional<PasswordEntry> decodeStoredPassword(const StoredItem &item) const;
    // Purges trash older than 30 days, at most once every 86 400 seconds of
    // the vault's clock; never fails.
    void expireTrashIfDue();
    // The same in two steps, so that the trashed items are opened on another
    // thread: the scan to run when one is due (none when trash was expired
    // less than a day ago or a scan is under way), then the ids it found
    // purged, those of items that are still trashed as the scan saw them.
    struct TrashScan {
        std::vector<StoredItem> trashed;
        SymmetricKey key;
        Date at;
        // The ids of the trashed items past the trash window; on any thread.
        std::vector<QString> expired() const;
    };
    std::optional<TrashScan> trashScanIfDue();
    void expireScannedTrash(const TrashScan &scan, std::vector<QString> expired);

    // ---- Notes --------------------------------------------------------------

    Note createNote(const QString &title = {}, const QString &body = {}, const QString &notebook = {},
        const QStringList &tags = {}, bool pinned = false);
    void discardIfBlank(const QString &id);
    // None: saved or nothing to save. An id: the edit met a newer or trashed
    // stored version and was kept as a new note with that id.
    std::optional<QString> saveNoteEdit(const QString &id, const NotePayload &base, const NotePayload &edited);
    // The same with the vault file written in the background: returns once
    // the store and the lists hold the edit (or its conflict copy), and
    // `written` runs later on this thread, with true once the vault file
    // holds it and false when that write failed. A failed write leaves the
    // edit in the store for the next save; until one succeeds an edit equal
    // to its base is written again.
    std::optional<QString> saveNoteEdit(
        const QString &id, const NotePayload &base, const NotePayload &edited, std::function<void(bool)> written);
    // Runs `change`, made of this vault's own operations, with their writes
    // of the vault file made once and in the background when it returns:
    // the store and the lists hold the change at once. `written` runs on
    // the vault file's writer thread once the file holds it, with no error,
    // or when that write failed, with its error; a failed write leaves the
    // change in the store for the next save. An error of `change` itself is
    // thrown here as before, and `written` is not called.
    void changeInBackground(const std::function<void()> &change, std::function<void(std::exception_ptr)> written);
    // The `written` of changeInBackground for a caller on the GUI thread:
    // `written` runs there later, with true once the file holds the change.
    static std::function<void(std::exception_ptr)> answeredOnGUIThread(std::function<void(bool)> written);
    // Returns once every write of the vault file asked for so far is over;
    // false when the last of them failed (the store then holds changes its
    // file lacks, and tries again).
    bool finishWrites();
    void updateNote(const QString &id, const std::function<void(NotePayload &)> &change);
    void setNotebook(const QString &id, const QString &name);
    void togglePinned(const QString &id);
    void setBody(const QString &id, const NoteDraft &draft);
    // Throw AttachmentException(notFound) when no listed note has the id.
    void addAttachment(const QString &id, const AttachmentMeta &meta);
    void removeAttachment(const QString &id, const QString &attachmentID);
    // Trash or restore a note or a password entry.
    void setDeleted(const QString &id, bool deleted);
    void deleteForever(const QString &id);
    void addImportedNotes(const std::vector<NoteDraft> &drafts);
    // Takes notes out again whose background write failed: out of the lists,
    // and out of the store unless they may be on the server; nothing is
    // written (the file never held them).
    void discardUnwrittenNotes(const std::vector<QString> &ids);
    void addRestored(const std::vector<Note> &notes, const std::vector<PasswordEntry> &entries);

    // ---- Passwords ----------------------------------------------------------

    std::vector<PasswordEntry> trashedPasswords() const;
    std::vector<PasswordEntry> storedPasswordsWithIDs(const QSet<QString> &ids) const;
    PasswordEntry addPassword(const PasswordPayload &payload);
    PasswordEntry saveFormDraft(const PasswordPayload &payload);
    void updatePassword(const QString &id, const std::function<void(PasswordPayload &)> &mutation);
    void markPasswordReviewed(const QString &id);
    // None: saved or nothing to save. An id: the stored entry changed, was
    // trashed or deleted meanwhile, and the edit became that new entry,
    // marked for review.
    std::optional<QString> savePasswordEdit(
        const QString &id, const PasswordPayload &base, const PasswordPayload &edited);
    int trashPasswords(const QSet<QString> &ids);
    // None when a planned entry changed since the plan was made.
    std::optional<MergeOutcome> mergePasswords(const PasswordMerge::Plan &plan, const PasswordMerge::Choices &choices);
    // The same for a file already read (off the GUI thread, say): planned
    // against the stored entries as they are now, and written.
    PasswordImportResult applyParsedPasswordImport(const ParsedPasswordCSV &parsed, const PasswordCSVImporter &importer);
    // A CSV import made ready off the GUI thread: planned against the live
    // entries of a copy of the store's items, its entries encoded and
    // sealed.
    struct PreparedPasswordImport {
        std::vector<StoredItem> basis; // the password items it was planned against
        std::vector<StoredItem> sealed; // what goes into the store
        std::vector<PasswordEntry> toAdd;
        std::vector<PasswordEntry> toUpdate;
        PasswordImportResult result;
    };
    // Touches no vault: runs on any thread.
    static PreparedPasswordImport preparePasswordImport(const StoredItems &items, const SymmetricKey &dek,
        const ParsedPasswordCSV &parsed, const PasswordCSVImporter &importer, Date now);
    // Puts a prepared import into the store and the list when the store's
    // password items are still those it was planned against; otherwise
    // plans the parsed rows again against the entries as they are now.
    PasswordImportResult applyPreparedPasswordImport(
        PreparedPasswordImport prepared, const ParsedPasswordCSV &parsed, const PasswordCSVImporter &importer);
    OTPMergeResult addImportedCodes(const OTPParseResult &parsed, const OTPImporter &importer);

    // ---- Custom notebooks ---------------------------------------------------

    void loadCustomNotebooks();
    void saveCustomNotebooks(const QStringList &names);

    // ---- Pending password saves ---------------------------------------------

    // Merges every waiting save; never fails.
    void replayPendingSaves(const PendingSaveStore &pending);

Q_SIGNALS:
    // Each change of notes() is announced by one of these three, then by
    // notesChanged: the note at a position changed; notes were put at the
    // end; notes were taken out or the list was read anew, which moves the
    // positions.
    void noteUpdated(qsizetype position);
    void notesAppended(qsizetype first, qsizetype count);
    void notesRearranged();
    void notesChanged();
    void passwordsChanged();
    void tamperedIDsChanged();
    void pendingCountChanged();
    void customNotebooksChanged();

private:
    friend struct VaultTestAccess;

    // Seals and writes one note item (a blank new note is not written, or is
    // taken out of the store while never sent); true when written.
    // Does not change notes nor call onLocalChange.
    bool storeNote(const QString &id, const NotePayload &payload, bool deleted);
    std::vector<Note> trashedNotes() const;
    PasswordImportResult applyPasswordImport(const QByteArray &bytes, const PasswordCSVImporter &importer);

    static QString newID();
    // These three take a payload's plaintext JSON and wipe it once sealed
    // (where they hold it last: a temporary, moved in).
    QByteArray sealItem(QByteArray json, const QString &id, const QString &kind) const;
    std::optional<QByteArray> openItem(const StoredItem &item, const QString &kind) const;
    std::optional<NotePayload> openNote(const StoredItem &item) const;
    std::optional<PasswordPayload> openPassword(const StoredItem &item) const;
    // The entry as the store holds it now, else the listed one.
    std::pair<PasswordPayload, bool> currentPassword(const PasswordEntry &listed) const;
    void writeItem(const QString &id, const QString &kind, QByteArray json, bool deleted);
    bool storeNoteItem(const QString &id, const NotePayload &payload, bool deleted);
    // Dates a changed payload, stores it, lists it and announces the change.
    void commitNoteChange(const QString &id, std::size_t index, NotePayload payload, bool deleted);
    void writeBatch(const std::vector<StoredItem> &items);
    // Writes sealed live password items in one save and updates the list
    // (the added entries moved into it).
    void commitPasswords(const std::vector<StoredItem> &sealed, std::vector<PasswordEntry> toAdd,
        const std::vector<PasswordEntry> &toUpdate);
    // Writes the store: at once, or, inside a background scope, once the
    // scope ends.
    void persist();
    struct BackgroundScope;
    StoredItem sealedItem(const QString &id, const QString &kind, QByteArray json, bool deleted) const;

    // Whether more than one item of the store holds the id: none of them
    // opens (LocalStore::sharedIDs).
    bool isShared(const QString &id) const;
    // Takes the items of shared ids out of what was opened and names them
    // with the items that did not open.
    void leaveOutShared(OpenedItems &opened) const;
    void applyOpened(OpenedItems opened);
    void forgetListOrderOnChange();
    void announce();
    void recountPending();
    // With the index of `notes` when it is at hand, else it is built here.
    void setNotes(std::vector<Note> notes, std::optional<NoteIndex> index = std::nullopt);
    void setPasswords(std::vector<PasswordEntry> entries);
    void setNoteAt(std::size_t index, const NotePayload &payload, bool deleted);
    void setPasswordAt(std::size_t index, const PasswordPayload &payload, bool deleted);
    void appendNotes(const std::vector<Note> &notes);
    void appendPasswords(const std::vector<PasswordEntry> &entries);
    void removeNotes(const QString &id);
    void removePasswords(const QString &id);
    // Takes the notes and entries of those ids out of the lists, each list
    // in one pass.
    void removeListed(const QSet<QString> &ids);
    // Adds (sign 1) or takes out (-1) the entry's share of passwordCounts_.
    void countPassword(const PasswordEntry &entry, int sign);
    std::optional<std::size_t> noteIndex(const QString &id) const;
    std::optional<std::size_t> passwordIndex(const QString &id) const;
    // passwordAt_ made again from the list, after entries were taken out.
    void indexPasswords();

    LocalStore &store_;
    SymmetricKey dek_;
    Clock clock_;
    std::vector<Note> notes_;
    NoteIndex index_;
    std::optional<std::vector<std::uint32_t>> listOrder_;
    std::vector<PasswordEntry> passwords_;
    // The first position of each id in passwords_.
    QHash<QString, std::size_t> passwordAt_;
    PasswordCounts passwordCounts_;
    QStringList tamperedIDs_;
    qsizetype pendingCount_ = 0;
    QStringList customNotebooks_;
    QSet<QString> newBlankNotes_;
    std::optional<Date> lastTrashExpiry_;
    bool trashScanning_ = false;
    QSet<QString> undatedTrash_;
    QSet<QString> refusedServerVersions_; // lowercased ids
    mutable FoldedTexts folded_ { true };
    BackgroundScope *background_ = nullptr;
    // The payload each note was last opened or written with, by the sealed
    // text it came from: a save compares with it instead of opening the
    // stored item again.
    struct OpenedNote {
        QByteArray sealed;
        NotePayload payload;
    };
    mutable QHash<QString, OpenedNote> openedNotes_;
    // The plaintext the vault holds, taken out of it: what the destructor
    // wipes in place and dropPlaintextOn wipes on a pool.
    struct Plaintext;
    Plaintext takePlaintext();
};

} // namespace pellum
