/*
 * Carries new file content along one path: an exclusively created descriptor moves into a shared
 * fill step that writes, syncs and closes it, and a replacement then renames the result over the
 * target and syncs the folder. The helpers share no state but errno, so it is read before a later
 * call can change it.
 */
#include "platform/FileCalls.h"

#include <QFile>

#include <fcntl.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

namespace pellum::platform {

std::optional<FileCallFailure> writeFully(int fd, QByteArrayView bytes)
{
    return writeFully(bytes, [fd](const char *data, std::size_t count) { return ::write(fd, data, count); });
}

FullRead readFully(int fd, char *room, qsizetype size)
{
    return readFully(room, size, [fd](char *data, std::size_t count) { return ::read(fd, data, count); });
}

FileDescriptor createPrivateFile(const QByteArray &path)
{
    return FileDescriptor(::open(path.constData(), kNewPrivateFileFlags, kPrivateFileMode));
}

FileDescriptor createPrivateFile(const QString &path)
{
    return createPrivateFile(QFile::encodeName(path));
}

namespace {

// Writes, syncs and closes the new file; removes it when a step fails.
std::optional<FileCallFailure> fillNewFile(FileDescriptor fd, const QByteArray &path, QByteArrayView bytes)
{
    std::optional<FileCallFailure> failure = writeFully(fd.get(), bytes);
    if (!failure && ::fsync(fd.get()) != 0)
        failure = FileCallFailure { "fsync", errno };
    // release() gives the descriptor up even when close fails, so the assignment below closes only
    // one left open by a failed write or fsync.
    if (!failure && fd.release() != 0)
        failure = FileCallFailure { "close", errno };
    if (failure) {
        fd = FileDescriptor();
        ::unlink(path.constData());
    }
    return failure;
}

} // namespace

std::optional<FileCallFailure> writeNewPrivateFile(const QByteArray &path, QByteArrayView bytes)
{
    FileDescriptor fd = createPrivateFile(path);
    // Nothing is unlinked here: with O_EXCL the failure may be EEXIST, and that file is not ours.
    if (!fd.valid())
        return FileCallFailure { "create", errno };
    return fillNewFile(std::move(fd), path, bytes);
}

FileDescriptor createTemporaryBeside(const QByteArray &target, QByteArray &path)
{
    const qsizetype slash = target.lastIndexOf('/');
    // "/a/b.txt" gives "/a/.b.txt.XXXXXX"; a bare "b" has slash -1, so mid(0) keeps the whole name
    // and gives "./.b.XXXXXX". Sharing the target's folder keeps the later rename within one file
    // system.
    path = folderOf(target) + "/." + target.mid(slash + 1) + ".XXXXXX";
    // mkostemp creates the file with mode 0600 from the first byte.
    return FileDescriptor(::mkostemp(path.data(), O_CLOEXEC));
}

std::optional<FileCallFailure> replaceFile(const QByteArray &path, QByteArrayView bytes)
{
    QByteArray temp;
    FileDescriptor fd = createTemporaryBeside(path, temp);
    if (!fd.valid())
        return FileCallFailure { "create", errno };
    if (auto failure = fillNewFile(std::move(fd), temp, bytes))
        return failure;
    // The name now leads to the temporary's inode, so the file ends up with mode 0600 whatever it
    // had before, and a symbolic link at the path is itself replaced.
    if (::rename(temp.constData(), path.constData()) != 0) {
        // Kept before unlink, which may overwrite errno.
        const int code = errno;
        ::unlink(temp.constData());
        return FileCallFailure { "rename", code };
    }
    syncFolder(folderOf(path));
    return std::nullopt;
}

std::optional<FileCallFailure> renameWithoutReplacing(const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return std::nullopt;
    if (errno != EINVAL && errno != ENOSYS)
        return FileCallFailure { "rename", errno };
    // Both names lead to the same file until the unlink below. link(2) refuses folders, so this
    // fallback moves only files.
    if (::link(from.constData(), to.constData()) != 0)
        return FileCallFailure { "link", errno };
    ::unlink(from.constData());
    return std::nullopt;
}

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArray(".");
    // left(0) would give an empty path, which open(2) rejects.
    if (slash == 0)
        return QByteArray("/");
    return path.left(slash);
}

std::optional<FileCallFailure> syncFolder(const QByteArray &folder)
{
    const FileDescriptor fd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid())
        return FileCallFailure { "open folder", errno };
    const int result = ::fsync(fd.get());
    const int error = errno;
    if (result != 0 && error != EINVAL && error != EROFS)
        return FileCallFailure { "sync folder", error };
    return std::nullopt;
}

namespace {

// A non-zero answer would end the walk, so failed removals still return 0 and the remaining
// entries get their turn.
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
    // lstat describes a link itself, so a link to a folder is unlinked and its target stays
    // untouched.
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
