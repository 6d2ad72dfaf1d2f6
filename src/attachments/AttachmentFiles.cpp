/*
 * Reads and replaces files through descriptors, with open, read, write, sync and rename passing
 * through an AttachmentFileSystem so a substitute can make one of them fail. Reads funnel into the
 * pointer form of readFullyInto, which loops over readSome until the count or the end of the file.
 * Writes go through AtomicFileWriter, in the order create, append, finish; its destructor cleans
 * up whatever finish() did not complete. moveReplacing tries a plain rename first and joins both
 * paths into a copy only across file systems. Failures surface as FileSystemError carrying the
 * errno value.
 */
#include "attachments/AttachmentFiles.h"

#include "platform/FileCalls.h"
#include "platform/NewUUID.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pellum {

AttachmentFileSystem::~AttachmentFileSystem() = default;

int AttachmentFileSystem::openFile(const QByteArray &path, int flags, mode_t mode)
{
    return ::open(path.constData(), flags, mode);
}

ssize_t AttachmentFileSystem::readSome(int fd, void *buffer, std::size_t count)
{
    return ::read(fd, buffer, count);
}

ssize_t AttachmentFileSystem::writeSome(int fd, const void *buffer, std::size_t count)
{
    return ::write(fd, buffer, count);
}

int AttachmentFileSystem::syncFile(int fd)
{
    return ::fsync(fd);
}

int AttachmentFileSystem::renameFile(const QByteArray &from, const QByteArray &to)
{
    return ::rename(from.constData(), to.constData());
}

AttachmentFileSystem &AttachmentFileSystem::standard()
{
    static AttachmentFileSystem instance;
    return instance;
}

bool isMissingFileError(const std::exception &error)
{
    const auto *fileError = dynamic_cast<const FileSystemError *>(&error);
    // The pointer cast gives null for other exception types, so they count as not missing instead
    // of throwing.
    return fileError && (fileError->code() == ENOENT || fileError->code() == ENOTDIR);
}

int openForReading(const QString &path, AttachmentFileSystem &fs)
{
    const int fd = fs.openFile(QFile::encodeName(path), O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0);
    if (fd < 0)
        throw FileSystemError("open", errno);
    return fd;
}

qint64 fileLength(int fd)
{
    // A FIFO, which openForReading lets through, cannot seek and fails here. The offset is moved,
    // so measure before reading, not midway.
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0)
        throw FileSystemError("seek", errno);
    if (::lseek(fd, 0, SEEK_SET) < 0)
        throw FileSystemError("seek", errno);
    return static_cast<qint64>(end);
}

QByteArray readFully(qint64 count, int fd, AttachmentFileSystem &fs)
{
    QByteArray bytes;
    readFullyInto(bytes, count, fd, fs);
    return bytes;
}

void readFullyInto(QByteArray &buffer, qint64 count, int fd, AttachmentFileSystem &fs)
{
    if (count <= 0) {
        buffer.truncate(0);
        return;
    }
    // Grown to the full count first, then cut to what arrived: asking for 100 bytes with 40 left
    // yields size 40. If the read throws, the buffer keeps the full size and its contents must not
    // be used.
    buffer.resize(static_cast<qsizetype>(count));
    buffer.truncate(static_cast<qsizetype>(readFullyInto(buffer.data(), count, fd, fs)));
}

qint64 readFullyInto(char *data, qint64 count, int fd, AttachmentFileSystem &fs)
{
    const platform::FullRead read = platform::readFully(data, static_cast<qsizetype>(count),
        [fd, &fs](char *room, std::size_t size) { return fs.readSome(fd, room, size); });
    throwIfFailed(read.failure);
    return read.count;
}

void closeQuietly(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

AtomicFileWriter::AtomicFileWriter(QString destination, AttachmentFileSystem &fs)
    : destination_(std::move(destination))
    , fs_(fs)
{
    // A sibling of the destination shares its folder, which keeps the final rename within one file
    // system.
    temp_ = destination_ + u'.' + platform::newUUID() + QStringLiteral(".tmp");
    fd_ = fs_.openFile(QFile::encodeName(temp_), platform::kNewPrivateFileFlags, platform::kPrivateFileMode);
    if (fd_ < 0)
        throw FileSystemError("create", errno);
}

AtomicFileWriter::~AtomicFileWriter()
{
    discard();
}

void AtomicFileWriter::append(QByteArrayView bytes)
{
    throwIfFailed(platform::writeFully(
        bytes, [this](const char *data, std::size_t count) { return fs_.writeSome(fd_, data, count); }));
}

void AtomicFileWriter::finish()
{
    if (finished_)
        return;
    if (!closed_) {
        // Synced before the rename, so that a crash cannot leave the destination's name on data
        // that never reached the disk.
        if (fs_.syncFile(fd_) != 0)
            throw FileSystemError("sync", errno);
        const int fd = fd_;
        // Forgotten before closing: Linux releases the descriptor even when close reports an
        // error, and a second close could hit a number already reused.
        fd_ = -1;
        closed_ = true;
        if (::close(fd) != 0)
            throw FileSystemError("close", errno);
    }
    if (fs_.renameFile(QFile::encodeName(temp_), QFile::encodeName(destination_)) != 0)
        throw FileSystemError("rename", errno != 0 ? errno : EIO);
    // Set before the folder sync, since the temporary name is gone by now; if that sync throws,
    // the destination is already replaced and discard() has nothing to remove.
    finished_ = true;
    throwIfFailed(platform::syncFolder(platform::folderOf(QFile::encodeName(destination_))));
}

void AtomicFileWriter::discard()
{
    if (finished_)
        return;
    // Also marks a discarded writer, so a repeated call does nothing.
    finished_ = true;
    if (!closed_) {
        closed_ = true;
        closeQuietly(fd_);
        fd_ = -1;
    }
    ::unlink(QFile::encodeName(temp_).constData());
}

void moveReplacing(const QString &source, const QString &destination, AttachmentFileSystem &fs)
{
    if (fs.renameFile(QFile::encodeName(source), QFile::encodeName(destination)) == 0)
        return;
    const int error = errno;
    if (error != EXDEV)
        throw FileSystemError("rename", error);

    // Another file system: copy beside the destination, then replace it in
    // one rename. The old destination stays until the copy is complete.
    const platform::FileDescriptor in(openForReading(source, fs));
    AtomicFileWriter writer(destination, fs);
    constexpr qint64 kPiece = 1 << 20;
    for (;;) {
        // A short piece occurs only at the end of the file: 2.5 MiB arrives as 1, 1 and 0.5 MiB,
        // then an empty piece ends the loop.
        const QByteArray piece = readFully(kPiece, in.get(), fs);
        if (piece.isEmpty())
            break;
        writer.append(piece);
    }
    writer.finish();
}

} // namespace pellum
