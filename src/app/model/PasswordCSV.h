#pragma once

// The password CSV file in the Apple or the Google column layout, and the
// master-password check that comes before an export. The application
// model builds it; the export sheet writes it.

#include "platform/SecretBytes.h"
#include "vault/PasswordPayload.h"

#include <QByteArray>
#include <QString>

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

// The master-password check of the export: the typed password's key
// unwraps the stored data key, and that key is the open vault's. Any
// failure is false. Slow (one derivation): call off the GUI thread.
using ExportKeyDerivation = std::function<DerivedKeys(const QString &normEmail, const QString &password)>;
bool checkExportMasterPassword(const QString &password, const QString &normEmail, const QString &wrappedDek,
    const platform::SecretBytes &dataKey, const ExportKeyDerivation &derive);

} // namespace pellum
