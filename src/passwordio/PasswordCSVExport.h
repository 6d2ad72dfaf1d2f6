#pragma once

// Password CSV export: the proposed name and summary of the file, and
// writing it to the place the user chose. The file itself and the
// master-password check come from the application model (PasswordCSV).

#include "app/model/ExportTempFiles.h"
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
// afterwards) in a run folder of the export's work folder, then moves it
// onto the destination (replacing a file there); the run folder is removed
// whatever happens. Throws FileSystemError, or what ExportTempFiles::make
// throws; the destination is then untouched.
void writePasswordCSV(QByteArrayView bytes, const QString &destination, const ExportTempFiles &files);

// Renames the prepared file onto the target. Across file systems (EXDEV)
// the bytes are written to a new owner-only file beside the target, synced
// and renamed over it, and the folder synced. Throws FileSystemError.
void movePasswordCSVIntoPlace(const QString &temporaryFile, QByteArrayView bytes, const QString &target);

} // namespace pellum
