/*
 * Reads a regular file into memory under a size limit. readRegularFile opens the path and hands
 * the descriptor to readRegularDescriptor, which checks type and size, then reads piece by piece
 * until a short read marks the end. Failures return through refused, which zeroes the buffer it is
 * given.
 */
#include "platform/RegularFile.h"

#include "platform/FileCalls.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pellum::platform {

namespace {

constexpr qint64 chunk = 1'048'576;

RegularFileRead refused(RegularFileRead::Status status, QByteArray &partial)
{
    if (!partial.isEmpty())
        std::memset(partial.data(), 0, std::size_t(partial.size()));
    return RegularFileRead { status, QByteArray() };
}

} // namespace

RegularFileRead readRegularFile(const QString &path, qint64 maxBytes)
{
    QByteArray bytes;
    const QByteArray native = QFile::encodeName(path);
    // Non-blocking, so that a FIFO without a writer opens at once and is
    // then refused as not being a regular file.
    const FileDescriptor fd(::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) {
        const bool missing = errno == ENOENT || errno == ENOTDIR;
        return refused(missing ? RegularFileRead::Status::notFound : RegularFileRead::Status::failed, bytes);
    }
    return readRegularDescriptor(fd.get(), maxBytes);
}

RegularFileRead readRegularDescriptor(int fd, qint64 maxBytes)
{
    QByteArray bytes;
    struct stat info { };
    if (::fstat(fd, &info) != 0)
        return refused(RegularFileRead::Status::failed, bytes);
    if (!S_ISREG(info.st_mode))
        return refused(RegularFileRead::Status::notRegular, bytes);
    if (info.st_size > maxBytes)
        return refused(RegularFileRead::Status::tooLarge, bytes);
    // The flag belongs to the open file, so duplicates of the caller's descriptor become blocking
    // too.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);

    // The spare byte reveals the end: a 10-byte file gets an 11-byte buffer, the read returns 10
    // and the loop stops without growing. With maxBytes 10, an eleventh byte means the file is too
    // large.
    const qint64 cap = maxBytes + 1;
    bytes.resize(qsizetype(std::min<qint64>(std::max<qint64>(info.st_size, 0) + 1, cap)));
    qint64 filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (bytes.size() >= cap)
                break;
            // Reached when the file holds more than fstat reported: the buffer doubles, or grows
            // by one chunk if that is more, but stops at cap.
            bytes.resize(qsizetype(std::min<qint64>(bytes.size() + std::max<qint64>(bytes.size(), chunk), cap)));
        }
        const qsizetype room = qsizetype(std::min<qint64>(bytes.size() - filled, chunk));
        const FullRead read = readFully(fd, bytes.data() + filled, room);
        if (read.failure)
            return refused(RegularFileRead::Status::failed, bytes);
        filled += read.count;
        if (read.count < room)
            break;
    }
    if (filled > maxBytes)
        return refused(RegularFileRead::Status::tooLarge, bytes);
    bytes.resize(qsizetype(filled));
    return RegularFileRead { RegularFileRead::Status::ok, std::move(bytes) };
}

} // namespace pellum::platform
