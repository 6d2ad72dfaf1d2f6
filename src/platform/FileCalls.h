#pragma once

// The POSIX file calls every feature makes the same way: all bytes written
// (again after short writes and EINTR), a new private file written and
// synced, the sync of a folder after a rename, a removal that never fails.
// A failure comes back as the call that failed and its errno, so each
// caller throws its own error type with it.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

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

// Writes the bytes into a new file at the path (mode 0600 from the first
// byte, never an existing file or a link), syncs and closes it. A file it
// created is removed again when a later step fails.
std::optional<FileCallFailure> writeNewPrivateFile(const QByteArray &path, QByteArrayView bytes);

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
