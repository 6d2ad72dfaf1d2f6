#pragma once

// Password CSV import: the columns of an Apple Passwords or Google Password
// Manager export (or of any CSV file with a "password" column) as payloads,
// and the plan of what those payloads add to the stored entries. Nothing is
// written here; Vault::applyPasswordImport stores the plan.

#include "passwords/PasswordCSVImport.h"
#include "vault/PasswordImportPlan.h"

#include <QString>

#include <exception>

namespace pellum {

class PasswordImportError final : public std::exception {
public:
    enum class Kind { missingPasswordColumn, emptyFile };
    explicit PasswordImportError(Kind kind)
        : kind_(kind)
    { }
    Kind kind() const { return kind_; }
    // The fixed Turkish text shown to the user.
    QString text() const;
    const char *what() const noexcept override;

private:
    Kind kind_;
};

namespace PasswordImporter {

// One payload per data row with a password or a readable one-time code.
// Throws PasswordImportError.
ParsedPasswordCSV parse(const QByteArray &bytes, Date now);

// Compares the parsed payloads with the stored entries (trashed ones are
// ignored) and with the rows before them; never fails.
PasswordImportPlan plan(const ParsedPasswordCSV &parsed, const std::vector<PasswordEntry> &stored);

} // namespace PasswordImporter

// The two steps above, as the vault takes them.
PasswordCSVImporter passwordCSVImporter();

// The importer with the refusals the password list words itself.
PasswordCSVReader csvFileReader();

} // namespace pellum
