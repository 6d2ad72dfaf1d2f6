#include "platform/MemoryFile.h"

#include <QFile>

#include <array>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pellum::platform {

namespace {

const QString kOwnDescriptors = QStringLiteral("/proc/self/fd/");
// What the kernel shows as the target of a memory file's descriptor.
constexpr char kMemoryTarget[] = "/memfd:pellum";

// The descriptor number of a "/proc/self/fd/N" path; -1 for any other.
int descriptorOf(const QString &path)
{
    if (!path.startsWith(kOwnDescriptors))
        return -1;
    const QStringView digits = QStringView(path).mid(kOwnDescriptors.size());
    if (digits.isEmpty() || digits.size() > 9)
        return -1;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return -1;
    }
    return digits.toInt();
}

// True when the descriptor is one of our memory files.
bool isMemoryFile(int fd)
{
    const QByteArray link = QFile::encodeName(kOwnDescriptors + QString::number(fd));
    std::array<char, 64> target {};
    const ssize_t n = ::readlink(link.constData(), target.data(), target.size() - 1);
    if (n <= 0)
        return false;
    return std::strncmp(target.data(), kMemoryTarget, sizeof kMemoryTarget - 1) == 0;
}

} // namespace

MemoryFileError::MemoryFileError(int error)
    : std::runtime_error(std::string("memory file: ") + std::strerror(error))
    , error_(error)
{ }

MemoryFileError::~MemoryFileError() = default;

MemoryFile::MemoryFile(FileDescriptor fd)
    : fd_(std::move(fd))
    , path_(kOwnDescriptors + QString::number(fd_.get()))
{ }

std::shared_ptr<MemoryFile> MemoryFile::create()
{
    FileDescriptor fd(::memfd_create("pellum", MFD_CLOEXEC));
    if (!fd.valid())
        throw MemoryFileError(errno);
    return std::shared_ptr<MemoryFile>(new MemoryFile(std::move(fd)));
}

MemoryFile::~MemoryFile()
{
    wipe();
}

qint64 MemoryFile::size() const
{
    struct stat st {};
    if (::fstat(fd_.get(), &st) != 0)
        return -1;
    return qint64(st.st_size);
}

void MemoryFile::wipe()
{
    // The pages go back to the system at once, which zeroes them before any
    // other use; none of them is mapped in this process. Overwriting them
    // first would add nothing but the time to write them.
    if (fd_.valid())
        while (::ftruncate(fd_.get(), 0) != 0 && errno == EINTR) { }
}

FileDescriptor MemoryFile::reopen(const QString &path)
{
    const int fd = descriptorOf(path);
    if (fd < 0 || !isMemoryFile(fd))
        return FileDescriptor();
    return FileDescriptor(::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC));
}

} // namespace pellum::platform
