#pragma once

// Password CSV export: the proposed name and summary of the file, and
// writing it to the place the user chose. The file itself and the
// master-password check come from the application model (PasswordCSV).

#include "app/model/PasswordCSV.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QTimeZone>

namespace pellum {

// "Pellum parolalar YYYY-MM-DD.csv" of the day in that time zone.
QString passwordExportFileName(const QDateTime &date, const QTimeZone &zone);
QString passwordExportSummary(int written, int skipped, int droppedOTP);

// Writes the bytes to a new owner-only file (created so, never chmod-ed
// afterwards) beside the destination, syncs it and renames it over the
// destination (replacing a file there), then syncs the folder. The
// plaintext never passes through a work folder, which may lie on another
// disk than the one the user chose. Throws FileSystemError; the destination
// is then untouched and no temporary is left.
void writePasswordCSV(QByteArrayView bytes, const QString &destination);

} // namespace pellum
