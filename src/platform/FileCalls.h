#pragma once

// The POSIX file calls every feature makes the same way: all bytes written
// or read (again after short writes and reads and EINTR), a new private
// file, a file replaced whole, a rename that never replaces, the sync of a
// folder after a rename, a removal that never fails.
// A failure comes back as the call that failed and its errno, so each
// caller throws its own error type with it.

#include "platform/FileDescriptor.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <fcntl.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <optional>

namespace pellum::platform {

// The step that failed ("create", "write", "fsync", "close", "open folder",
// "sync folder") and its errno value.
struct FileCallFailure {
    const char *operation = "";
    int code = 0;
};

// Hands the bytes to `writeSome` (which answers like write(2)) until every
// one is written, again after a short write and after EINTR. A write that
// takes nothing fails with EIO.
template <typename WriteSome> std::optional<FileCallFailure> writeFully(QByteArrayView bytes, WriteSome &&writeSome)
{
    const char *data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = writeSome(data, static_cast<std::size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return FileCallFailure { "write", errno };
        }
        if (n == 0)
            return FileCallFailure { "write", EIO };
        data += n;
        left -= n;
    }
    return std::nullopt;
}
// The same through write(2) on the descriptor.
std::optional<FileCallFailure> writeFully(int fd, QByteArrayView bytes);

// What readFully read: the count of bytes, fewer than asked for only at
// the end of the file; or the failure.
struct FullRead {
    qsizetype count = 0;
    std::optional<FileCallFailure> failure;
};
// Asks `readSome` (which answers like read(2)) for bytes until the room is
// full or the file ends, again after a short read and after EINTR.
template <typename ReadSome> FullRead readFully(char *room, qsizetype size, ReadSome &&readSome)
{
    FullRead read;
    while (read.count < size) {
        const ssize_t n = readSome(room + read.count, static_cast<std::size_t>(size - read.count));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            read.failure = FileCallFailure { "read", errno };
            break;
        }
        if (n == 0)
            break;
        read.count += n;
    }
    return read;
}
// The same through read(2) on the descriptor.
FullRead readFully(int fd, char *room, qsizetype size);

// How a new private file is opened: for writing, mode 0600 from the first
// byte, never an existing file nor a link, closed on exec.
inline constexpr int kNewPrivateFileFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
inline constexpr mode_t kPrivateFileMode = 0600;
// A new private file at the path (opened with kNewPrivateFileFlags); not
// valid, with errno set, when it cannot be made.
FileDescriptor createPrivateFile(const QByteArray &path);
// The same for a path as Qt spells it, named as the file system names it
// (QFile::encodeName, never the locale's encoding).
FileDescriptor createPrivateFile(const QString &path);

// Writes the bytes into a new private file at the path, syncs and closes
// it. A file it created is removed again when a later step fails.
std::optional<FileCallFailure> writeNewPrivateFile(const QByteArray &path, QByteArrayView bytes);

// A new private file beside the target, ".<name>.XXXXXX" in its folder,
// written and then renamed over the target so that a reader sees the old
// or the new file whole; `path` receives its name. Not valid, with errno
// set, when it cannot be made.
FileDescriptor createTemporaryBeside(const QByteArray &target, QByteArray &path);

// Replaces the file at the path whole: the bytes go into a temporary beside
// it, which is synced and renamed over it; then the folder is synced (a
// folder that does not sync fails nothing: the file is in place). The
// temporary is removed again when a step fails.
std::optional<FileCallFailure> replaceFile(const QByteArray &path, QByteArrayView bytes);

// rename(2) that never replaces: EEXIST when the new name is taken. Where
// the file system knows no such rename, a hard link (which never replaces
// either) and the removal of the old name do the same.
std::optional<FileCallFailure> renameWithoutReplacing(const QByteArray &from, const QByteArray &to);

// The folder part of a path: "." for a bare name, "/" for a file in the root.
QByteArray folderOf(const QByteArray &path);
// Syncs the folder, which makes a rename in it durable. A file system that
// cannot sync a folder (EINVAL, EROFS) is no failure: the rename happened.
std::optional<FileCallFailure> syncFolder(const QByteArray &folder);

// Deletes the file, link or folder (with its content) at the path without
// following links; ignores every error, a missing item included.
void removeQuietly(const QString &path);

// Throws the errno value as a std::system_error of the generic category.
[[noreturn]] void throwErrno(int code);

} // namespace pellum::platform
