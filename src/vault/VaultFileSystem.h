#pragma once

#include "platform/FileCalls.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <QtGlobal>

#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>

struct stat;

namespace pellum {

// A file-system call failed; carries the errno value.
class FileSystemError : public std::runtime_error {
public:
    FileSystemError(const char *operation, int code);
    explicit FileSystemError(const platform::FileCallFailure &failure);
    int code() const { return code_; }

private:
    int code_;
};

// Throws the failed call, if any, as a FileSystemError.
void throwIfFailed(const std::optional<platform::FileCallFailure> &failure);

// Which file a path named when it was looked at: a replaced file has another
// inode, a file written in place another size or modification time.
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedSeconds = 0;
    qint64 modifiedNanoseconds = 0;

    static FileIdentity of(const struct stat &st);
    friend bool operator==(const FileIdentity &, const FileIdentity &) = default;
};

// What a save may replace: anything, or only the file its caller last read
// or wrote (none: only no file at all).
struct ReplaceGuard {
    bool checked = false;
    std::optional<FileIdentity> expected;

    static ReplaceGuard anything() { return {}; }
    static ReplaceGuard only(std::optional<FileIdentity> expected) { return { true, expected }; }
    bool allows(const std::optional<FileIdentity> &found) const { return !checked || found == expected; }
};

// A save was refused: the file at its path is not the one its guard allows
// (another program replaced, changed, created or removed it). Nothing was
// written over it.
class FileChangedError : public std::runtime_error {
public:
    FileChangedError();
};

// The file operations of the vault file, behind a seam so tests can make
// single steps of an atomic save fail. The default implementation uses
// POSIX calls directly.
class VaultFileSystem {
public:
    virtual ~VaultFileSystem();

    struct ReadResult {
        enum class Status { ok, notFound, failed };
        Status status = Status::ok;
        QByteArray bytes;
        int error = 0;
        // The file that was read (ok only).
        std::optional<FileIdentity> identity;
    };

    // The largest vault file that is read; a longer one is a failure.
    static constexpr qint64 kMaxFileSize = qint64(1) << 30;

    // The whole file. "Not found" is ENOENT or ENOTDIR; anything else is a
    // failure: a directory (EISDIR), a FIFO, socket or device (EINVAL) at
    // the path or behind a link, a file beyond kMaxFileSize (EFBIG), no
    // permission, an I/O error. Never blocks on opening.
    virtual ReadResult readFile(const QString &path);
    // A buffer that readFile gave, for a later read to fill again once
    // nothing else holds it. Small ones are not kept.
    void keepForNextRead(QByteArray buffer);
    // The folder and any missing parents, each created with mode 0700.
    virtual void makeFolders(const QString &path);
    // Hands each piece of the file's content to the writer it is given.
    using Producer = std::function<void(const std::function<void(QByteArrayView)> &write)>;

    // Writes a temporary file (mode 0600) in the target's folder with the
    // producer's pieces, syncs it and renames it over the target; returns
    // the identity of the file now at the target. The guard is checked
    // before the first piece and again right before the rename: a target
    // it does not allow throws FileChangedError. On any failure, the
    // producer's included, the target is untouched and the temporary file
    // is gone.
    virtual FileIdentity writeAtomically(const QString &path, const Producer &produce, const ReplaceGuard &guard);
    void writeAtomically(const QString &path, const Producer &produce);
    void writeAtomically(const QString &path, QByteArrayView bytes);
    // The identity of the file the path names now (through links); none
    // when there is none (ENOENT, ENOTDIR). Throws FileSystemError for any
    // other failure.
    virtual std::optional<FileIdentity> identify(const QString &path);
    // Deletes the file; a missing file (ENOENT, ENOTDIR) is not an error.
    virtual void removeFile(const QString &path);
    // Renames the file unless the new name is taken: false when it is, and
    // nothing changes. The moved file is made private (0600). Throws
    // FileSystemError for any other failure.
    virtual bool renameNoReplace(const QString &from, const QString &to);
    // Removes the temporaries of atomic saves that a process killed mid-save
    // left in the folder: regular files of ours named ".<target>.XXXXXX"
    // whose target name is accepted, untouched for a few minutes (a save in
    // progress elsewhere keeps its file). Links, folders and other
    // files are left alone and never followed. Failures are ignored.
    virtual void removeStaleTemporaries(const QString &folder, const std::function<bool(QByteArrayView)> &isTarget);

    // A process-wide default instance.
    static VaultFileSystem &standard();

protected:
    // The steps of writeAtomically, one by one; each throws FileSystemError.
    virtual void writeAll(int fd, QByteArrayView bytes);
    virtual void syncFile(int fd);
    virtual void renameFile(const QByteArray &from, const QByteArray &to);

private:
    // A detached buffer of `size` bytes: the one the last large read
    // filled, once nothing else holds it, or a new one.
    QByteArray readBuffer(qsizetype size);

    // The buffer of the last large read handed back. A file read in place
    // lives in it, so it is free again only when that file is gone; reading
    // into it then spares the kernel handing out and clearing fresh pages.
    std::mutex spareLock_;
    QByteArray spare_;
};

} // namespace pellum
