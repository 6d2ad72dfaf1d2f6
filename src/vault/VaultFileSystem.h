#pragma once

#include "platform/FileCalls.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>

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
    // producer's pieces, syncs it and renames it over the target. On any
    // failure, the producer's included, the target is untouched and the
    // temporary file is gone.
    virtual void writeAtomically(const QString &path, const Producer &produce);
    void writeAtomically(const QString &path, QByteArrayView bytes);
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
