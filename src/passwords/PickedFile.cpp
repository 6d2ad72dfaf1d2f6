#include "passwords/PickedFile.h"

#include "platform/FileCalls.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pellum {

namespace {

constexpr qsizetype kSniffBytes = 16;

// The first bytes of the file for sniffing; what could not be read stays out.
QByteArray firstBytes(int fd)
{
    QByteArray head(kSniffBytes, '\0');
    const platform::FullRead read = platform::readFully(head.data(), head.size(),
        [fd, &head](char *room, std::size_t count) { return ::pread(fd, room, count, off_t(room - head.data())); });
    head.resize(read.count);
    return head;
}

PickedFile tooLarge(QByteArray &read, int fd)
{
    PickedFile out;
    out.status = PickedFile::Status::tooLarge;
    if (read.size() >= kSniffBytes)
        out.bytes = read.left(kSniffBytes);
    else
        out.bytes = firstBytes(fd);
    wipeAndClear(read);
    return out;
}

} // namespace

void wipeAndClear(QByteArray &bytes)
{
    if (!bytes.isEmpty())
        std::memset(bytes.data(), 0, std::size_t(bytes.size()));
    bytes.clear();
}

PickedFile readPickedFile(const QString &path, qint64 maxBytes)
{
    const QByteArray local = QFile::encodeName(path);
    // Non-blocking, so that opening a FIFO with no writer returns at once.
    const platform::FileDescriptor fd(::open(local.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0)
        return {};
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    QByteArray bytes;
    if (info.st_size > maxBytes)
        return tooLarge(bytes, fd.get());
    // One byte past the limit tells a file of exactly the limit from one
    // that grew beyond it.
    const qint64 cap = maxBytes + 1;
    bytes.resize(qsizetype(std::min<qint64>(std::max<qint64>(info.st_size, 0) + 1, cap)));
    qint64 filled = 0;
    while (true) {
        if (filled == bytes.size()) {
            if (bytes.size() >= cap)
                break;
            bytes.resize(qsizetype(std::min<qint64>(bytes.size() * 2, cap)));
        }
        const platform::FullRead read = platform::readFully(fd.get(), bytes.data() + filled, bytes.size() - filled);
        if (read.failure) {
            wipeAndClear(bytes);
            return {};
        }
        filled += read.count;
        if (filled < bytes.size())
            break;
    }
    if (filled > maxBytes)
        return tooLarge(bytes, fd.get());
    bytes.resize(qsizetype(filled));
    PickedFile out;
    out.status = PickedFile::Status::read;
    out.bytes = std::move(bytes);
    return out;
}

} // namespace pellum
