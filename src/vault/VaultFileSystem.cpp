#include "vault/VaultFileSystem.h"

#include <QFile>
#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <dirent.h>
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

// A descriptor of the file a save replaces; closed at once when the save
// fails, else on a pool thread.
void closeInBackground(platform::FileDescriptor fd)
{
    if (fd.valid())
        QThreadPool::globalInstance()->start(
            [descriptor = fd.take()] { platform::FileDescriptor closing(descriptor); });
}

} // namespace

FileSystemError::FileSystemError(const char *operation, int code)
    : std::runtime_error(describe(operation, code))
    , code_(code)
{ }

FileSystemError::FileSystemError(const platform::FileCallFailure &failure)
    : FileSystemError(failure.operation, failure.code)
{ }

void throwIfFailed(const std::optional<platform::FileCallFailure> &failure)
{
    if (failure)
        throw FileSystemError(*failure);
}

FileIdentity FileIdentity::of(const struct stat &st)
{
    return FileIdentity { static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino),
        static_cast<qint64>(st.st_size), static_cast<qint64>(st.st_mtim.tv_sec),
        static_cast<qint64>(st.st_mtim.tv_nsec) };
}

FileChangedError::FileChangedError()
    : std::runtime_error("the file was changed by another writer")
{ }

namespace {

// Smaller buffers come from the allocator's free lists anyway.
constexpr qsizetype kSpareBytes = qsizetype(1) << 20;

} // namespace

VaultFileSystem::~VaultFileSystem() = default;

VaultFileSystem &VaultFileSystem::standard()
{
    static VaultFileSystem instance;
    return instance;
}

VaultFileSystem::ReadResult VaultFileSystem::readFile(const QString &path)
{
    ReadResult result;
    const auto failed = [&result](int code) {
        result.error = code;
        result.status = ReadResult::Status::failed;
        return result;
    };
    const QByteArray native = QFile::encodeName(path);
    // Never blocks: a FIFO at the path opens at once and is then refused as
    // not being a regular file.
    const platform::FileDescriptor file(::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.valid()) {
        result.error = errno;
        result.status = (result.error == ENOENT || result.error == ENOTDIR) ? ReadResult::Status::notFound
                                                                            : ReadResult::Status::failed;
        return result;
    }
    const int fd = file.get();
    // What was opened, not what the path named: a link to a device or a
    // FIFO is refused here.
    struct stat st { };
    if (::fstat(fd, &st) != 0)
        return failed(errno);
    if (!S_ISREG(st.st_mode))
        return failed(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    if (st.st_size > kMaxFileSize)
        return failed(EFBIG);
    result.identity = FileIdentity::of(st);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);

    // At most one byte beyond the limit, so a file that grows while it is
    // read is refused too.
    QByteArray buffer
        = readBuffer(static_cast<qsizetype>(std::min<qint64>(std::max<qint64>(st.st_size, 65536), kMaxFileSize)) + 1);
    qsizetype size = 0;
    for (;;) {
        if (size == buffer.size()) {
            if (size > kMaxFileSize)
                return failed(EFBIG);
            buffer.resize(static_cast<qsizetype>(std::min<qint64>(static_cast<qint64>(size) * 2, kMaxFileSize + 1)));
        }
        const platform::FullRead read = platform::readFully(fd, buffer.data() + size, buffer.size() - size);
        if (read.failure)
            return failed(read.failure->code);
        size += read.count;
        if (size < buffer.size())
            break;
    }
    if (size > kMaxFileSize)
        return failed(EFBIG);
    buffer.truncate(size);
    result.bytes = std::move(buffer);
    return result;
}

void VaultFileSystem::keepForNextRead(QByteArray buffer)
{
    if (buffer.capacity() < kSpareBytes)
        return;
    const std::lock_guard lock(spareLock_);
    spare_ = std::move(buffer);
}

QByteArray VaultFileSystem::readBuffer(qsizetype size)
{
    QByteArray spare;
    {
        const std::lock_guard lock(spareLock_);
        spare = std::exchange(spare_, QByteArray());
    }
    // Held by nothing else: no part of it can be read any more.
    if (spare.isDetached() && spare.capacity() >= size) {
        spare.resize(size);
        return spare;
    }
    // Allocated at exactly that size: resize() would round the room of a
    // new array up, to about twice what a large file needs.
    return QByteArray(size, Qt::Uninitialized);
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
    throwIfFailed(platform::writeFully(fd, bytes));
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
    writeAtomically(path, produce, ReplaceGuard::anything());
}

std::optional<FileIdentity> VaultFileSystem::identify(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st { };
    if (::stat(native.constData(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return std::nullopt;
        throw FileSystemError("stat", errno);
    }
    return FileIdentity::of(st);
}

FileIdentity VaultFileSystem::writeAtomically(const QString &path, const Producer &produce, const ReplaceGuard &guard)
{
    const auto check = [&] {
        if (guard.checked && !guard.allows(identify(path)))
            throw FileChangedError();
    };
    // Refused before anything is written: a save that cannot land costs
    // no more than a look at the file.
    check();
    const QByteArray target = QFile::encodeName(path);
    const QByteArray folder = platform::folderOf(target);
    QByteArray temp;
    platform::FileDescriptor file = platform::createTemporaryBeside(target, temp);
    if (!file.valid())
        throw FileSystemError("create", errno);
    const int fd = file.get();
    // The file about to be replaced, held across the rename: the last close
    // of a replaced file frees its pages and blocks, which takes a large
    // file a while, and that close is left to a background thread once the
    // new file is in place. Nothing is read or written through it.
    platform::FileDescriptor replaced(::open(target.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    FileIdentity written;
    try {
        produce([this, fd](QByteArrayView piece) { writeAll(fd, piece); });
        syncFile(fd);
        // The new file as it will stand at the target: a rename keeps its
        // inode, size and modification time.
        struct stat st { };
        if (::fstat(fd, &st) != 0)
            throw FileSystemError("fstat", errno);
        written = FileIdentity::of(st);
        if (file.release() != 0)
            throw FileSystemError("close", errno);
    } catch (...) {
        file = platform::FileDescriptor();
        ::unlink(temp.constData());
        throw;
    }
    try {
        // As late as the rename allows: what another writer put there
        // while this file was written is not replaced.
        check();
        renameFile(temp, target);
    } catch (...) {
        ::unlink(temp.constData());
        throw;
    }
    // Make the rename itself durable; the new file is in place either way,
    // so a folder that does not sync fails nothing.
    platform::syncFolder(folder);
    closeInBackground(std::move(replaced));
    return written;
}

void VaultFileSystem::removeFile(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::unlink(native.constData()) != 0 && errno != ENOENT && errno != ENOTDIR)
        throw FileSystemError("unlink", errno);
}

} // namespace pellum

namespace pellum {

bool VaultFileSystem::renameNoReplace(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (const auto failure = platform::renameWithoutReplacing(source, target)) {
        if (failure->code == EEXIST)
            return false;
        throw FileSystemError(*failure);
    }
    // Through the moved file itself, never through a link.
    const platform::FileDescriptor fd(::open(target.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.valid()) {
        struct stat st { };
        if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode))
            ::fchmod(fd.get(), 0600);
    }
    return true;
}

void VaultFileSystem::removeStaleTemporaries(
    const QString &folder, const std::function<bool(QByteArrayView)> &isTarget)
{
    constexpr std::time_t kStaleAfter = 5 * 60;
    const QByteArray native = QFile::encodeName(folder);
    platform::FileDescriptor dirfd(::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dirfd.valid())
        return;
    DIR *dir = ::fdopendir(dirfd.get());
    if (!dir)
        return;
    const int listed = dirfd.take(); // closed with the listing from now on
    const std::time_t now = std::time(nullptr);
    std::vector<std::string> stale;
    while (const dirent *entry = ::readdir(dir)) {
        // ".<target>.XXXXXX", the suffix as mkostemp makes it.
        const QByteArrayView name(entry->d_name);
        if (name.size() < 9 || name.front() != '.' || name.at(name.size() - 7) != '.')
            continue;
        const QByteArrayView suffix = name.last(6);
        const bool random = std::all_of(suffix.begin(), suffix.end(), [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        });
        if (!random || !isTarget(name.sliced(1, name.size() - 8)))
            continue;
        struct stat st { };
        if (::fstatat(listed, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        if (now - st.st_mtime < kStaleAfter)
            continue;
        stale.emplace_back(entry->d_name);
    }
    for (const std::string &name : stale)
        ::unlinkat(listed, name.c_str(), 0);
    ::closedir(dir);
}

} // namespace pellum
