#include "platform/FileCalls.h"

#include <QFile>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

namespace pellum::platform {

std::optional<FileCallFailure> writeFully(int fd, QByteArrayView bytes)
{
    return writeFully(bytes, [fd](const char *data, std::size_t count) { return ::write(fd, data, count); });
}

std::optional<FileCallFailure> writeNewPrivateFile(const QByteArray &path, QByteArrayView bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return FileCallFailure { "create", errno };
    std::optional<FileCallFailure> failure = writeFully(fd, bytes);
    if (!failure && ::fsync(fd) != 0)
        failure = FileCallFailure { "fsync", errno };
    if (failure) {
        ::close(fd);
    } else if (::close(fd) != 0) {
        failure = FileCallFailure { "close", errno };
    }
    if (failure)
        ::unlink(path.constData());
    return failure;
}

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArray(".");
    if (slash == 0)
        return QByteArray("/");
    return path.left(slash);
}

std::optional<FileCallFailure> syncFolder(const QByteArray &folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return FileCallFailure { "open folder", errno };
    const int result = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (result != 0 && error != EINVAL && error != EROFS)
        return FileCallFailure { "sync folder", error };
    return std::nullopt;
}

namespace {

int removeEntry(const char *path, const struct stat *, int flag, struct FTW *)
{
    if (flag == FTW_DP)
        ::rmdir(path);
    else
        ::unlink(path);
    return 0;
}

} // namespace

void removeQuietly(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info { };
    if (::lstat(native.constData(), &info) != 0)
        return;
    if (S_ISDIR(info.st_mode))
        ::nftw(native.constData(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    else
        ::unlink(native.constData());
}

void throwErrno(int code)
{
    throw std::system_error(code, std::generic_category());
}

} // namespace pellum::platform
