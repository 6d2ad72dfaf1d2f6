#include "app/model/ExportTempFiles.h"

#include "platform/FileCalls.h"
#include "platform/FileDescriptor.h"
#include "platform/NewUUID.h"
#include "platform/ThreadPools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace pellum {
namespace {

constexpr char kRemovingSuffix[] = ".removing";

using Fd = platform::FileDescriptor;

// Copies everything from in to out, counting the bytes; errno of the first
// failure, or 0.
int copyAll(int in, int out, qint64 &copied)
{
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (;;) {
        const platform::FullRead read = platform::readFully(in, block.data(), block.size());
        if (read.failure)
            return read.failure->code;
        if (const std::optional<platform::FileCallFailure> failure
            = platform::writeFully(out, QByteArrayView(block.constData(), read.count)))
            return failure->code;
        copied += read.count;
        if (read.count < block.size())
            return 0;
    }
}

} // namespace

ExportTempFiles::ExportTempFiles(platform::PrivateWorkFolders folders, QString name)
    : folders_(std::move(folders))
    , name_(std::move(name))
{
}

QString ExportTempFiles::directory() const
{
    return folders_.path(name_);
}

QString ExportTempFiles::make() const
{
    const QString root = folders_.prepare(name_);
    const QString run = root + QLatin1Char('/') + platform::newUUID();
    if (::mkdir(QFile::encodeName(run).constData(), 0700) != 0)
        platform::throwErrno(errno);
    return run;
}

void ExportTempFiles::clear() const
{
    // Leftovers of an earlier clear that a crash interrupted go too.
    QStringList doomed;
    const QDir base(folders_.base());
    for (const QString &stale : base.entryList({ name_ + QStringLiteral(".*") + QLatin1String(kRemovingSuffix) },
             QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        doomed << stale;
    const QString aside = name_ + QLatin1Char('.') + platform::newUUID() + QLatin1String(kRemovingSuffix);
    const QByteArray from = QFile::encodeName(directory());
    const QByteArray to = QFile::encodeName(folders_.path(aside));
    struct stat st {};
    if (::lstat(from.constData(), &st) == 0 && S_ISDIR(st.st_mode) && ::rename(from.constData(), to.constData()) == 0)
        doomed << aside;
    else
        folders_.remove(name_); // not a folder of ours, or cannot be moved: remove in place (refused when not private)
    if (doomed.isEmpty())
        return;
    const platform::PrivateWorkFolders folders = folders_;
    platform::jobPool()->start([folders, doomed] {
        for (const QString &name : doomed)
            folders.remove(name);
    });
}

void ExportTempFiles::deliver(const QString &source, const QString &destination, std::optional<qint64> expectedSize)
{
    const Fd in(::open(QFile::encodeName(source).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (in.get() < 0 || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode))
        throw ExportError(ExportError::Kind::failed);
    if (expectedSize && qint64(st.st_size) != *expectedSize)
        throw ExportError(ExportError::Kind::failed);
    // Reads of a regular file never block; the flag only kept a FIFO from
    // hanging the open.
    ::fcntl(in.get(), F_SETFL, ::fcntl(in.get(), F_GETFL) & ~O_NONBLOCK);

    const QFileInfo target(destination);
    const QByteArray folder = QFile::encodeName(target.absolutePath());
    const QByteArray finalPath = QFile::encodeName(target.absoluteFilePath());
    const QByteArray temp
        = folder + "/." + QFile::encodeName(target.fileName()) + '.' + platform::newUUID().toLatin1() + ".tmp";
    Fd out = platform::createPrivateFile(temp);
    if (out.get() < 0)
        platform::throwErrno(errno);
    const auto fail = [&](int error) {
        ::unlink(temp.constData());
        platform::throwErrno(error);
    };
    qint64 copied = 0;
    if (const int error = copyAll(in.get(), out.get(), copied))
        fail(error);
    // A source emptied or cut short while it was read (a memory file that a
    // lock emptied) is no copy: the place keeps what it had.
    struct stat after {};
    if (::fstat(in.get(), &after) != 0 || copied != qint64(st.st_size) || after.st_size != st.st_size) {
        ::unlink(temp.constData());
        throw ExportError(ExportError::Kind::failed);
    }
    if (::fsync(out.get()) != 0)
        fail(errno);
    if (out.release() != 0)
        fail(errno);
    if (::rename(temp.constData(), finalPath.constData()) != 0) {
        const int error = errno;
        // Some mounts refuse to rename over a file: the new copy is complete,
        // so the old file may go now, and the copy takes its place.
        struct stat old {};
        const bool replaceable = (error == EPERM || error == EACCES || error == EEXIST || error == EBUSY)
            && ::lstat(finalPath.constData(), &old) == 0 && !S_ISDIR(old.st_mode);
        if (!replaceable || ::unlink(finalPath.constData()) != 0)
            fail(replaceable ? errno : error);
        if (::rename(temp.constData(), finalPath.constData()) != 0)
            platform::throwErrno(errno); // the complete copy stays beside the place, never lost
    }
    // The copy is in place whether or not its folder syncs.
    platform::syncFolder(folder);
}

ExportError::ExportError(Kind kind)
    : kind_(kind)
{
}

QString ExportError::errorDescription() const
{
    switch (kind_) {
    case Kind::noNotes:
        return QStringLiteral("Dışa aktarılacak not yok.");
    case Kind::tooLarge:
        return QStringLiteral("Dışa aktarılacak dosya 4 GB sınırını aşıyor.");
    case Kind::failed:
        return QStringLiteral("Dışa aktarma tamamlanamadı.");
    }
    return QString();
}

const char *ExportError::what() const noexcept
{
    switch (kind_) {
    case Kind::noNotes:
        return "export: no notes";
    case Kind::tooLarge:
        return "export: too large";
    case Kind::failed:
        return "export: failed";
    }
    return "export";
}

} // namespace pellum
