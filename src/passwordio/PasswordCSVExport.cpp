#include "passwordio/PasswordCSVExport.h"

#include "platform/Crypto.h"
#include "vault/Sealing.h"
#include "vault/VaultFileSystem.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pellum {

namespace {

// Writes all bytes to a new file (mode 0600 from the first byte, never an
// existing file or a link) and syncs it.
void writeNewPrivateFile(const QByteArray &path, QByteArrayView bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw FileSystemError("create", errno);
    const char *data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<std::size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int code = errno;
            ::close(fd);
            ::unlink(path.constData());
            throw FileSystemError("write", code);
        }
        data += n;
        left -= n;
    }
    if (::fsync(fd) != 0) {
        const int code = errno;
        ::close(fd);
        ::unlink(path.constData());
        throw FileSystemError("fsync", code);
    }
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(path.constData());
        throw FileSystemError("close", code);
    }
}

void syncFolderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray folder = slash > 0 ? path.first(slash) : (slash == 0 ? QByteArray("/") : QByteArray("."));
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

QString passwordExportFileName(const QDateTime &date, const QTimeZone &zone)
{
    const QDate day = date.toTimeZone(zone).date();
    const int year = day.isValid() ? day.year() : 0;
    const int month = day.isValid() ? day.month() : 0;
    const int dayOfMonth = day.isValid() ? day.day() : 0;
    return QStringLiteral("Pellum parolalar %1-%2-%3.csv")
        .arg(year, 4, 10, QChar(u'0'))
        .arg(month, 2, 10, QChar(u'0'))
        .arg(dayOfMonth, 2, 10, QChar(u'0'));
}

QString passwordExportSummary(int written, int skipped, int droppedOTP)
{
    QStringList sentences { QString::number(written) + QStringLiteral(" parola dışa aktarıldı.") };
    if (skipped >= 1)
        sentences.append(QString::number(skipped) + QStringLiteral(" parolasız öğe yazılmadı."));
    if (droppedOTP >= 1)
        sentences.append(
            QString::number(droppedOTP) + QStringLiteral(" parolanın tek kullanımlık kodu Google biçiminde yazılmaz."));
    return sentences.join(u' ');
}

void writePasswordCSV(QByteArrayView bytes, const QString &destination, const ExportTempFiles &files)
{
    const QString run = files.make();
    const QString temporary = run + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    try {
        writeNewPrivateFile(QFile::encodeName(temporary), bytes);
        movePasswordCSVIntoPlace(temporary, bytes, destination);
    } catch (...) {
        QDir(run).removeRecursively();
        throw;
    }
    QDir(run).removeRecursively();
}

void movePasswordCSVIntoPlace(const QString &temporaryFile, QByteArrayView bytes, const QString &target)
{
    const QByteArray from = QFile::encodeName(temporaryFile);
    const QByteArray to = QFile::encodeName(target);
    if (::rename(from.constData(), to.constData()) == 0) {
        syncFolderOf(to);
        return;
    }
    const int code = errno;
    if (code != EXDEV)
        throw FileSystemError("rename", code > 0 ? code : EIO);
    // Another file system: a new private file beside the target, synced,
    // renamed over it, the folder synced.
    VaultFileSystem::standard().writeAtomically(target, bytes);
}

} // namespace pellum
