#pragma once

#include "vault/VaultFileSystem.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <sys/types.h>

#include <exception>

namespace pellum {

// The POSIX steps of the attachment store's file work, behind a seam so
// tests can make a single step fail. Every call answers like its POSIX
// counterpart (-1 and errno on failure).
class AttachmentFileSystem {
public:
    virtual ~AttachmentFileSystem();

    virtual int openFile(const QByteArray &path, int flags, mode_t mode);
    virtual ssize_t readSome(int fd, void *buffer, std::size_t count);
    virtual ssize_t writeSome(int fd, const void *buffer, std::size_t count);
    virtual int syncFile(int fd);
    virtual int renameFile(const QByteArray &from, const QByteArray &to);

    static AttachmentFileSystem &standard();
};

// A FileSystemError for a missing file or folder (ENOENT, ENOTDIR).
bool isMissingFileError(const std::exception &error);

// Opens an existing file for reading without blocking on a FIFO; throws
// FileSystemError.
int openForReading(const QString &path, AttachmentFileSystem &fs = AttachmentFileSystem::standard());

// Seeks to the end, takes that offset as the length and seeks back to the
// start. Throws FileSystemError.
qint64 fileLength(int fd);

// Up to `count` bytes, reading again (after EINTR, after short reads) until
// the count is reached or the file ends. Nothing for a count of 0 or less.
// Throws FileSystemError for a read error.
QByteArray readFully(qint64 count, int fd, AttachmentFileSystem &fs = AttachmentFileSystem::standard());
// The same into `buffer`, whose allocation is kept from call to call: a loop
// over chunks then reads without fresh pages for each.
void readFullyInto(QByteArray &buffer, qint64 count, int fd, AttachmentFileSystem &fs = AttachmentFileSystem::standard());
// The same into `count` bytes at `data`; returns how many were read.
qint64 readFullyInto(char *data, qint64 count, int fd, AttachmentFileSystem &fs = AttachmentFileSystem::standard());

void closeQuietly(int fd);

// Writes one file through a private temporary sibling
// ("<name>.<uuid>.tmp", created 0600 with O_EXCL) that finish() syncs and
// renames over the destination. A writer dropped or discarded before
// finish() leaves neither a temporary file nor a changed destination.
class AtomicFileWriter {
public:
    // Throws FileSystemError when the temporary file cannot be created.
    explicit AtomicFileWriter(QString destination, AttachmentFileSystem &fs = AttachmentFileSystem::standard());
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter &) = delete;
    AtomicFileWriter &operator=(const AtomicFileWriter &) = delete;

    const QString &destination() const { return destination_; }
    int handle() const { return fd_; }
    bool finished() const { return finished_; }

    // Appends every byte (again after short writes and EINTR). Throws
    // FileSystemError.
    void append(QByteArrayView bytes);
    // Syncs and closes the file, renames it over the destination and syncs
    // the folder. Throws FileSystemError; after a failed rename the
    // temporary file stays until discard().
    void finish();

private:
    friend struct AttachmentsTestAccess;

    // Closes and removes the temporary file unless finished. Never throws.
    void discard();

    QString destination_;
    QString temp_;
    AttachmentFileSystem &fs_;
    int fd_ = -1;
    bool closed_ = false;
    bool finished_ = false;
};

// Puts the source file at the destination, replacing it atomically. Only
// when the two lie on different file systems (EXDEV) the source is copied
// into a private temporary sibling of the destination that is synced and
// renamed over it; the source then stays where it is. Whatever fails, the
// destination is either the old file or the complete new one. Throws
// FileSystemError.
void moveReplacing(const QString &source, const QString &destination,
    AttachmentFileSystem &fs = AttachmentFileSystem::standard());

} // namespace pellum
