#include "passwords/PickedFile.h"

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

class PickedDescriptor {
public:
    explicit PickedDescriptor(int fd)
        : fd_(fd)
    { }
    ~PickedDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    PickedDescriptor(const PickedDescriptor &) = delete;
    PickedDescriptor &operator=(const PickedDescriptor &) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// The first bytes of the file for sniffing; what could not be read stays out.
QByteArray firstBytes(int fd)
{
    QByteArray head(kSniffBytes, '\0');
    qsizetype filled = 0;
    while (filled < head.size()) {
        const ssize_t n = ::pread(fd, head.data() + filled, std::size_t(head.size() - filled), off_t(filled));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        filled += n;
    }
    head.resize(filled);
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
    PickedDescriptor fd(::open(local.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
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
        const ssize_t n = ::read(fd.get(), bytes.data() + filled, std::size_t(bytes.size() - filled));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            wipeAndClear(bytes);
            return {};
        }
        if (n == 0)
            break;
        filled += n;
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
