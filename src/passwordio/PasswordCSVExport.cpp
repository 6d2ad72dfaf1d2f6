/*
 * Builds the proposed file name and the closing summary of a password export, and writes its bytes
 * through the vault's file system.
 */
#include "passwordio/PasswordCSVExport.h"

#include "vault/VaultFileSystem.h"

#include <QDate>
#include <QStringList>

namespace pellum {

// The day depends on the zone: 22:30 UTC on 4 March is 2025-03-05 at UTC+3. An invalid date gives
// 0000-00-00.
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

// The first sentence is there even for 0 written; the others appear only for counts of 1 or more.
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

void writePasswordCSV(QByteArrayView bytes, const QString &destination)
{
    VaultFileSystem::standard().writeAtomically(destination, bytes);
}

} // namespace pellum
