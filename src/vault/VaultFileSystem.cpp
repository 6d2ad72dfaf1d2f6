#include "vault/VaultFileSystem.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pellum {
namespace {

std::string describe(const char *operation, int code)
{
    char buffer[256];
    const char *text = strerror_r(code, buffer, sizeof buffer);
    return std::string(operation) + ": " + text;
}

QByteArray parentOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArray(".");
    if (slash == 0)
        return QByteArray("/");
    return path.left(slash);
}

} // namespace

FileSystemError::FileSystemError(const char *operation, int code)
    : std::runtime_error(describe(operation, code))
    , code_(code)
{ }

VaultFileSystem::~VaultFileSystem() = default;

VaultFileSystem &VaultFileSystem::standard()
{
    static VaultFileSystem instance;
    return instance;
}

VaultFileSystem::ReadResult VaultFileSystem::readFile(const QString &path)
{
    ReadResult result;
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        result.error = errno;
        result.status = (result.error == ENOENT || result.error == ENOTDIR) ? ReadResult::Status::notFound
                                                                            : ReadResult::Status::failed;
        return result;
    }
    struct stat st { };
    qsizetype capacity = 65536;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        capacity = static_cast<qsizetype>(st.st_size) + 1;
    QByteArray buffer;
    buffer.resize(capacity);
    qsizetype size = 0;
    for (;;) {
        if (size == buffer.size())
            buffer.resize(buffer.size() * 2);
        const ssize_t n = ::read(fd, buffer.data() + size, static_cast<size_t>(buffer.size() - size));
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            result.error = errno;
            result.status = ReadResult::Status::failed;
            ::close(fd);
            return result;
        }
        size += n;
    }
    ::close(fd);
    buffer.truncate(size);
    result.bytes = std::move(buffer);
    return result;
}

void VaultFileSystem::makeFolders(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty())
        return;
    qsizetype pos = native.startsWith('/') ? 1 : 0;
    for (;;) {
        const qsizetype slash = native.indexOf('/', pos);
        const QByteArray part = slash < 0 ? native : native.left(slash);
        if (!part.isEmpty() && part != "/") {
            if (::mkdir(part.constData(), 0700) != 0) {
                const int code = errno;
                struct stat st { };
                if (code != EEXIST)
                    throw FileSystemError("mkdir", code);
                if (::stat(part.constData(), &st) != 0)
                    throw FileSystemError("stat", errno);
                if (!S_ISDIR(st.st_mode))
                    throw FileSystemError("mkdir", ENOTDIR);
            }
        }
        if (slash < 0)
            break;
        pos = slash + 1;
    }
}

void VaultFileSystem::writeAll(int fd, QByteArrayView bytes)
{
    const char *p = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw FileSystemError("write", errno);
        }
        p += n;
        left -= n;
    }
}

void VaultFileSystem::syncFile(int fd)
{
    if (::fsync(fd) != 0)
        throw FileSystemError("fsync", errno);
}

void VaultFileSystem::renameFile(const QByteArray &from, const QByteArray &to)
{
    if (::rename(from.constData(), to.constData()) != 0)
        throw FileSystemError("rename", errno);
}

void VaultFileSystem::writeAtomically(const QString &path, QByteArrayView bytes)
{
    writeAtomically(path, [bytes](const std::function<void(QByteArrayView)> &write) { write(bytes); });
}

void VaultFileSystem::writeAtomically(const QString &path, const Producer &produce)
{
    const QByteArray target = QFile::encodeName(path);
    const QByteArray folder = parentOf(target);
    const qsizetype slash = target.lastIndexOf('/');
    QByteArray temp = folder + "/." + target.mid(slash + 1) + ".XXXXXX";
    // mkostemp creates the file with mode 0600 from the first byte.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        throw FileSystemError("create", errno);
    bool open = true;
    try {
        produce([this, fd](QByteArrayView piece) { writeAll(fd, piece); });
        syncFile(fd);
        open = false;
        if (::close(fd) != 0)
            throw FileSystemError("close", errno);
    } catch (...) {
        if (open)
            ::close(fd);
        ::unlink(temp.constData());
        throw;
    }
    try {
        renameFile(temp, target);
    } catch (...) {
        ::unlink(temp.constData());
        throw;
    }
    // Make the rename itself durable; the new file is in place either way.
    const int dirfd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd >= 0) {
        ::fsync(dirfd);
        ::close(dirfd);
    }
}

void VaultFileSystem::removeFile(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::unlink(native.constData()) != 0 && errno != ENOENT && errno != ENOTDIR)
        throw FileSystemError("unlink", errno);
}

} // namespace pellum
