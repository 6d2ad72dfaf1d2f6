#pragma once

// Password CSV export: the file in the Apple or the Google column layout,
// its proposed name and summary, writing it to the place the user chose,
// and the master-password check that comes before.

#include "documents/ExportTempFiles.h"
#include "platform/SecretBytes.h"
#include "vault/PasswordPayload.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <array>
#include <exception>
#include <functional>
#include <vector>

namespace pellum {

struct DerivedKeys;

enum class PasswordCSVFormat { apple, google };
inline constexpr std::array<PasswordCSVFormat, 2> kPasswordCSVFormats { PasswordCSVFormat::apple,
    PasswordCSVFormat::google };
QString passwordCSVFormatRawValue(PasswordCSVFormat format);

// One built file. The bytes are plain text passwords: wiped on destruction.
struct PasswordCSV {
    QByteArray data; // UTF-8, no byte-order mark, every line ending in CR LF
    int written = 0;
    int skipped = 0;
    int droppedOTP = 0; // Google layout: written rows whose code had no column

    PasswordCSV() = default;
    PasswordCSV(const PasswordCSV &other) = default;
    PasswordCSV(PasswordCSV &&other) noexcept;
    PasswordCSV &operator=(const PasswordCSV &other);
    PasswordCSV &operator=(PasswordCSV &&other) noexcept;
    ~PasswordCSV();
    void wipe();

    // Rows of the payloads with a password, and with the Apple layout also
    // those with only a one-time code.
    static PasswordCSV build(const std::vector<PasswordPayload> &payloads, PasswordCSVFormat format);
    friend bool operator==(const PasswordCSV &, const PasswordCSV &) = default;
};

class PasswordExportError final : public std::exception {
public:
    enum class Kind { wrongMaster, nothingToExport, locked };
    explicit PasswordExportError(Kind kind)
        : kind_(kind)
    { }
    Kind kind() const { return kind_; }
    QString text() const;
    const char *what() const noexcept override;

private:
    Kind kind_;
};

// LF, CR, a double quote or a comma.
bool csvNeedsQuoting(const QString &field);
// Quoted (quotes doubled) when csvNeedsQuoting or a space at either end.
QString csvField(const QString &field);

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

// The master-password check of the export: the typed password's key
// unwraps the stored data key, and that key is the open vault's. Any
// failure is false. Slow (one derivation): call off the GUI thread.
using ExportKeyDerivation = std::function<DerivedKeys(const QString &normEmail, const QString &password)>;
bool checkExportMasterPassword(const QString &password, const QString &normEmail, const QString &wrappedDek,
    const platform::SecretBytes &dataKey, const ExportKeyDerivation &derive);

} // namespace pellum
