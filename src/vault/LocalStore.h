#pragma once

#include "vault/SaveFailure.h"
#include "vault/StoreWrites.h"
#include "vault/StoredItem.h"
#include "vault/VaultFile.h"
#include "vault/VaultFileSystem.h"
#include "vault/VaultWriter.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace pellum {

namespace platform {
class ContinuousClock;
class ContinuousWait;
} // namespace platform

// Why the last load of the vault file failed: the file could not be read
// (an I/O error, a file beyond the size limit), it read but did not decode,
// a folder or a file that is not a regular one (a FIFO, a socket, a
// device) stands at its path, or this user may not read it.
enum class VaultLoadProblem { unreadable, undecodable, folderAtPath, specialFileAtPath, noPermission };

// fileUnavailable: the vault file could not be read. fileChanged: the file
// is no longer the one the store last read or wrote (another program, or
// another copy of this one, replaced, changed, created or removed it).
enum class LocalStoreError { fileUnavailable, fileChanged };

// Saving or resetting was refused; the file was left as it is.
class LocalStoreException : public std::exception {
public:
    explicit LocalStoreException(LocalStoreError error)
        : error_(error)
    { }
    LocalStoreError error() const { return error_; }
    // "Kasa dosyası okunamadı. Dosya olduğu gibi bırakıldı.", or what
    // happened to a changed file and what to do.
    QString text() const;
    const char *what() const noexcept override
    {
        return error_ == LocalStoreError::fileChanged ? "LocalStoreError.fileChanged"
                                                      : "LocalStoreError.fileUnavailable";
    }

private:
    LocalStoreError error_;
};

// Owner of the vault file: reads it once, keeps the document in memory with
// an index by lowercased item id, and writes it back whole and atomically on
// request. Every write runs on the store's one writer thread from a snapshot
// of the document taken when it was asked for, in the order asked: the
// snapshot shares the items' chunks (StoredItems) and copies none of them,
// and a change made while a write holds them copies only the chunk it
// touches. A file that exists but cannot be
// read or decoded is never overwritten: saving and resetting are refused
// until a retry loads it.
//
// Nor is a file that changed since the store last read or wrote it (its
// identity: device, inode, size, modification time; no file is an identity
// too): each write checks it right before its rename, and a reset before it
// removes the file; a changed file refuses them with
// LocalStoreException(fileChanged) and the document stays in memory as it
// is. A write that failed leaves the document in memory as well: the store
// writes it again kRetrySeconds later, and again after every failure, until
// a write is on disk (a changed file is not tried again: it stays changed).
class LocalStore {
public:
    static constexpr double kRetrySeconds = 5.0;

    // Without a location the store reads and writes nothing. The retries
    // wait on `retryClock` (none: the boot-time clock).
    explicit LocalStore(std::optional<QString> fileLocation, VaultFileSystem &fileSystem = VaultFileSystem::standard(),
        platform::ContinuousClock *retryClock = nullptr);
    ~LocalStore();
    LocalStore(const LocalStore &) = delete;
    LocalStore &operator=(const LocalStore &) = delete;

    // <generic data folder>/Pellum/vault.json
    static QString defaultFileURL();

    struct LoadResult {
        VaultFile file;
        std::optional<VaultLoadProblem> problem;
        // The file that was read; none when there was none.
        std::optional<FileIdentity> identity;
    };
    static LoadResult loadFile(const std::optional<QString> &location, VaultFileSystem &fileSystem);

    const std::optional<QString> &fileURL() const { return fileURL_; }
    qint64 generation() const { return generation_; }
    const std::optional<VaultLoadProblem> &loadProblem() const { return loadProblem_; }

    // Loads again when the last load failed; true when the problem is gone.
    bool retryLoad();
    // An account record and a wrapped data key.
    bool hasVault() const;
    void rebuildIndex();

    // Item lookups compare ids in lowercase. Trashed items and tombstones
    // are returned like any other.
    std::optional<StoredItem> item(const QString &id) const;
    void upsert(const StoredItem &item);
    // The same with the id already in lowercase (`key`).
    void upsert(const StoredItem &item, const QString &key);
    // The place of the item with that key, or -1.
    qsizetype position(const QString &key) const { return index_.value(key, -1); }
    // The lowercased ids that more than one item of the file holds (a file
    // written by another program, two items of one id, or a note and a
    // password under one id). Lookups give one of those items, but which
    // one the file meant is not known: the vault opens none of them, so
    // none is shown or changed in another's place.
    const QSet<QString> &sharedIDs() const { return shared_; }
    // Room for `more` items beyond those held, for a batch of new ones.
    void reserve(std::size_t more);
    // Removes the item only when it exists and the server cannot hold it:
    // never accepted (rev 0) and never sent.
    void removeIfUnsynced(const QString &id);
    std::vector<StoredItem> dirtyItems() const;
    // Kept with every change made through the store; after the items were
    // changed directly, rebuildIndex or recountDirty counts them again.
    qsizetype dirtyCount() const { return dirty_; }
    void recountDirty();
    // Deletes the items for good: ones the server cannot hold vanish, the
    // others (accepted or ever sent) become dirty tombstones; then saves. All or nothing: on a failed save the
    // document is put back and the error is rethrown.
    void purge(const std::vector<QString> &ids);
    // The same in memory only, in one pass over the items; does not save.
    void purgeItems(const std::vector<QString> &ids);
    // The same change without waiting for its write: the items are deleted
    // in memory at once and the document is written as saveInBackground
    // writes it (a failed write leaves them deleted in memory, for the next
    // save). Throws LocalStoreException, changing nothing, while the file
    // has a load problem.
    void purgeInBackground(const std::vector<QString> &ids, std::function<void(std::exception_ptr)> done);
    // Every item dirty with rev 0, cursor 0; does not save.
    void markAllForUpload();
    // Forgets the document and deletes the file; increases the generation.
    // A file that holds items but no vault (no account record or no wrapped
    // key) is moved aside to "vault.json.<UTC date>.bak" (0600, never over
    // an existing file) instead; when that fails nothing changes. A file
    // that changed since the store read or wrote it is refused
    // (LocalStoreException(fileChanged), nothing changes) unless the caller
    // removes whatever is there.
    enum class ChangedFile { refuse, remove };
    void reset(ChangedFile changed = ChangedFile::refuse);
    // Where the last reset kept such a file; none when it kept nothing.
    const std::optional<QString> &keptAside() const { return keptAside_; }
    // Writes the whole document atomically and returns once it is on disk.
    // Throws LocalStoreException while the file has a load problem, else the
    // file system's or encoder's error.
    void save();
    // The same write without waiting for it: `done` runs on the writer
    // thread once the document as it is now is on disk (with no error) or
    // its write failed (with the error); a failed write leaves the document
    // in memory as it is, for the next save. Throws LocalStoreException at
    // once while the file has a load problem.
    void saveInBackground(std::function<void(std::exception_ptr)> done);
    // Returns once every save asked for so far is over.
    void waitForWrites();

    // Why the last write that ran failed; none when it is on disk (or none
    // ran). Exact once waitForWrites returned. Any thread.
    std::optional<SaveFailure> lastWriteFailure() const;
    // The writes as the GUI thread sees them, for the views.
    StoreWrites &writes() { return writes_; }
    const StoreWrites &writes() const { return writes_; }
    // A write waits for its retry.
    bool retryPending() const { return retry_ != nullptr; }

    // The document; callers change its fields directly and then save.
    VaultFile file;

private:
    friend struct VaultTestAccess;

    void moveAside();
    VaultWriter::Write snapshotWrite();
    // On the writer thread: the write of that number is on disk (no error)
    // or failed.
    void answered(quint64 number, std::exception_ptr error);
    // Refuses the reset of a file that changed since it was read or written.
    void checkUnchanged();
    // On the GUI thread after every answer: a write that failed and may
    // land later is tried again kRetrySeconds on.
    void scheduleRetry();
    void retry();

    std::optional<QString> fileURL_;
    VaultFileSystem &fs_;
    QHash<QString, qsizetype> index_;
    QSet<QString> shared_;
    qsizetype dirty_ = 0;
    qint64 generation_ = 0;
    std::optional<VaultLoadProblem> loadProblem_;
    std::optional<QString> keptAside_;
    // The file as the last load or write left it, and the last write's
    // failure; shared with the writer thread.
    mutable std::mutex diskLock_;
    std::optional<FileIdentity> onDisk_;
    std::optional<SaveFailure> lastFailure_;
    StoreWrites writes_;
    platform::ContinuousClock &retryClock_;
    std::unique_ptr<platform::ContinuousWait> retry_;
    // Last: its thread ends, after the last write, before the rest goes.
    VaultWriter writer_;
};

} // namespace pellum
