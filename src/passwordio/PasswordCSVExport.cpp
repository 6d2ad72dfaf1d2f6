#include "passwordio/PasswordCSVExport.h"

#include "platform/FileCalls.h"
#include "platform/NewUUID.h"
#include "vault/VaultFileSystem.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cstdio>

namespace pellum {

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
    const QString temporary = run + u'/' + platform::newUUID();
    try {
        throwIfFailed(platform::writeNewPrivateFile(QFile::encodeName(temporary), bytes));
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
        // The file is in place whether or not its folder syncs.
        platform::syncFolder(platform::folderOf(to));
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
