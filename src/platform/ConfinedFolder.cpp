/*
 * Opens and reads files by a path relative to a folder's descriptor, and leaves it to the kernel's
 * openat2 to refuse a path that leaves the folder. The folder's own path is resolved once, in
 * open(); read() and isRegularFile() then both go through openBeneath(), which reports a failure
 * as -1 with errno. read() turns that errno into a status, so nothing may overwrite it in between.
 */
#include "platform/ConfinedFolder.h"

#include "platform/FileDescriptor.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace pellum::platform {

std::shared_ptr<ConfinedFolder> ConfinedFolder::open(const QByteArray &path)
{
    // The C calls below stop at the first NUL, so a path holding one would open a different,
    // shorter name.
    if (path.isEmpty() || path.contains('\0'))
        return nullptr;
    char resolved[PATH_MAX];
    if (!::realpath(path.constData(), resolved))
        return nullptr;
    const int fd = ::open(resolved, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    return std::shared_ptr<ConfinedFolder>(new ConfinedFolder(fd, QByteArray(resolved)));
}

ConfinedFolder::ConfinedFolder(int fd, QByteArray path)
    : fd_(fd)
    , path_(std::move(path))
{ }

ConfinedFolder::~ConfinedFolder()
{
    if (fd_ >= 0)
        ::close(fd_);
}

int ConfinedFolder::openBeneath(const QByteArray &relativePath, int flags) const
{
    if (relativePath.isEmpty() || relativePath.contains('\0')) {
        // read() maps this errno to notFound, like a name that does not exist.
        errno = ENOENT;
        return -1;
    }
    // Zeroed because openat2 fails with EINVAL on a mode other than zero when no file is to be
    // created.
    open_how how {};
    // openat2 refuses every flag but these three beside O_PATH.
    const int extra = (flags & O_PATH) ? 0 : O_NOCTTY;
    how.flags = std::uint64_t(flags | O_NOFOLLOW | O_CLOEXEC | extra);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    for (;;) {
        const long fd = ::syscall(SYS_openat2, fd_, relativePath.constData(), &how, sizeof how);
        if (fd < 0 && errno == EINTR)
            continue;
        return int(fd);
    }
}

RegularFileRead ConfinedFolder::read(const QByteArray &relativePath, qint64 maxBytes) const
{
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang here, before the file type
    // can be checked.
    const int fd = openBeneath(relativePath, O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        // ELOOP: the last component is a link. EXDEV: the path leads outside.
        if (errno == ELOOP)
            return RegularFileRead { RegularFileRead::Status::notRegular, {} };
        // Other errors, such as EACCES, become failed.
        const bool missing = errno == ENOENT || errno == ENOTDIR || errno == EXDEV;
        return RegularFileRead { missing ? RegularFileRead::Status::notFound : RegularFileRead::Status::failed, {} };
    }
    const FileDescriptor owned(fd);
    return readRegularDescriptor(fd, maxBytes);
}

bool ConfinedFolder::isRegularFile(const QByteArray &relativePath) const
{
    // O_PATH with O_NOFOLLOW opens a final link itself, which fstat then
    // shows as a link.
    const FileDescriptor fd(openBeneath(relativePath, O_PATH));
    if (!fd.valid())
        return false;
    struct stat info { };
    return ::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace pellum::platform
