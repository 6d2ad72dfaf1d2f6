/*
 * Creates, opens and deletes named folders by working on directory descriptors instead of
 * resolving whole paths again. prepare and remove both split the base into parent and own name,
 * open the parent, then go down one component at a time through openPrivate, which checks the
 * folder it has really opened. Each step is resolved against the descriptor of the step before, so
 * a folder renamed in between does not redirect the work below it. prepare reports trouble by
 * throwing, remove by returning false.
 */
#include "platform/PrivateWorkFolders.h"

#include "platform/FileDescriptor.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pellum::platform {

const char *WorkFolderException::what() const noexcept
{
    switch (error_) {
    case WorkFolderError::notPrivate:
        return "work folder is not private to this user";
    case WorkFolderError::cannotCreate:
        return "work folder cannot be created";
    }
    return "work folder error";
}

namespace {

using Fd = FileDescriptor;

// The mask 077 covers all group and other bits: 0700 passes, while 0750 fails because 0750 & 077
// leaves 050.
bool isPrivateFolder(const struct stat &st)
{
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// Keeps a name to one step below the base: ".." or "a/b" would lead elsewhere, and a NUL would cut
// the name short once it is passed on as a C string.
bool isSingleComponent(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(u'\0'));
}

enum class OpenResult { ok, missing, notPrivate, failed };

// Opens `name` inside `parent` as a folder without following a link and
// checks that it is private to us.
OpenResult openPrivate(int parent, const std::string &name, Fd &out)
{
    const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return OpenResult::missing;
        // A link or a non-folder in the name's place ends here, so callers can tell it from an
        // ordinary failure to open.
        if (errno == ELOOP || errno == ENOTDIR)
            return OpenResult::notPrivate;
        return OpenResult::failed;
    }
    Fd opened(fd);
    struct stat st {};
    // Asking the descriptor, not the name, ensures that the folder checked is the one later used.
    if (::fstat(fd, &st) != 0)
        return OpenResult::failed;
    if (!isPrivateFolder(st))
        return OpenResult::notPrivate;
    out = std::move(opened);
    return OpenResult::ok;
}

// Removes everything inside the open folder; links are removed themselves.
bool removeContents(int dir)
{
    // closedir also closes the descriptor behind the listing, so it gets a duplicate and dir stays
    // usable for the calls below. Both share one read position, so dir must be freshly opened for
    // the listing to start at the first entry.
    const int listFd = ::dup(dir);
    if (listFd < 0)
        return false;
    DIR *listing = ::fdopendir(listFd);
    if (!listing) {
        ::close(listFd);
        return false;
    }
    // The names are collected first, so that entries are not deleted while the folder is being
    // read and the listing is closed before going deeper.
    std::vector<std::string> names;
    while (const dirent *entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(listing);

    bool ok = true;
    // A failed entry only clears ok; the remaining ones are still removed.
    for (const std::string &name : names) {
        struct stat st {};
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            const int child = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0) {
                ok = false;
                continue;
            }
            Fd childFd(child);
            // A folder can be unlinked only once it is empty, so its contents go first.
            if (!removeContents(child) || ::unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0)
                ok = false;
        } else if (::unlinkat(dir, name.c_str(), 0) != 0) {
            ok = false;
        }
    }
    return ok;
}

} // namespace

PrivateWorkFolders::PrivateWorkFolders(QString base)
    : base_(QDir::cleanPath(std::move(base)))
{ }

QString PrivateWorkFolders::defaultBase()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime)) {
        struct stat st {};
        const QByteArray native = QFile::encodeName(runtime);
        // lstat describes a link itself, so a runtime folder that is a link fails the check and
        // the cache is used.
        if (::lstat(native.constData(), &st) == 0 && isPrivateFolder(st))
            return runtime + QStringLiteral("/pellum");
    }
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (!cache.isEmpty())
        return cache + QStringLiteral("/pellum/work");
    // The temporary folder is shared between users, so the user id keeps their bases apart.
    return QDir::tempPath() + QStringLiteral("/pellum-") + QString::number(::geteuid());
}

PrivateWorkFolders PrivateWorkFolders::forCurrentUser()
{
    return PrivateWorkFolders(defaultBase());
}

QString PrivateWorkFolders::path(const QString &name) const
{
    return base_ + QLatin1Char('/') + name;
}

namespace {

// The base's parent and the base's own name, for openat.
struct BaseParts {
    QByteArray parent;
    std::string name;
};

// For "/run/user/1000/pellum" this gives "/run/user/1000" and "pellum".
BaseParts splitBase(const QString &base)
{
    const QFileInfo info(base);
    return { QFile::encodeName(info.absolutePath()), QFile::encodeName(info.fileName()).toStdString() };
}

} // namespace

QString PrivateWorkFolders::prepare(const QString &name) const
{
    if (!isSingleComponent(name))
        throw WorkFolderException(WorkFolderError::cannotCreate);
    const BaseParts parts = splitBase(base_);
    // Only the folders above the base are made here; the base itself is left to openOrCreate,
    // which sets its mode and checks it.
    if (!QDir().mkpath(QString::fromLocal8Bit(parts.parent)))
        throw WorkFolderException(WorkFolderError::cannotCreate);
    const Fd parent(::open(parts.parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent.valid())
        throw WorkFolderException(WorkFolderError::cannotCreate);

    auto openOrCreate = [](int dir, const std::string &child, Fd &out) {
        // An existing folder is no error, but it passes the same checks as a new one.
        if (::mkdirat(dir, child.c_str(), 0700) != 0 && errno != EEXIST)
            throw WorkFolderException(WorkFolderError::cannotCreate);
        switch (openPrivate(dir, child, out)) {
        case OpenResult::ok:
            return;
        case OpenResult::notPrivate:
            throw WorkFolderException(WorkFolderError::notPrivate);
        case OpenResult::missing:
        case OpenResult::failed:
            break;
        }
        throw WorkFolderException(WorkFolderError::cannotCreate);
    };

    Fd baseFd;
    openOrCreate(parent.get(), parts.name, baseFd);
    Fd folderFd;
    openOrCreate(baseFd.get(), QFile::encodeName(name).toStdString(), folderFd);
    return path(name);
}

bool PrivateWorkFolders::remove(const QString &name) const
{
    if (!isSingleComponent(name))
        return false;
    const BaseParts parts = splitBase(base_);
    const Fd parent(::open(parts.parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Without a parent there is nothing to remove, which counts as success.
    if (!parent.valid())
        return errno == ENOENT;
    Fd baseFd;
    switch (openPrivate(parent.get(), parts.name, baseFd)) {
    case OpenResult::ok:
        break;
    case OpenResult::missing:
        return true;
    case OpenResult::notPrivate:
    case OpenResult::failed:
        return false;
    }
    const std::string child = QFile::encodeName(name).toStdString();
    Fd folderFd;
    switch (openPrivate(baseFd.get(), child, folderFd)) {
    case OpenResult::ok:
        break;
    case OpenResult::missing:
        return true;
    case OpenResult::notPrivate:
    case OpenResult::failed:
        return false;
    }
    if (!removeContents(folderFd.get()))
        return false;
    // This fails, and returns false, if something was added to the folder after it was emptied.
    return ::unlinkat(baseFd.get(), child.c_str(), AT_REMOVEDIR) == 0;
}

void PrivateWorkFolders::removeAll() const
{
    for (const QString &name : kStartupOrder)
        remove(name);
}

} // namespace pellum::platform
