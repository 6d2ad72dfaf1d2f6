#pragma once

// The password CSV import of the password sheets: reading the picked file
// (opened without blocking, a regular file only, at most 64 MiB) and
// parsing it off the GUI thread, handing the rows to the vault, and the
// outcome or the error message in the view state. The CSV reader itself
// comes with its own subsystem and is handed to the import's sheet here; a
// model without that sheet has no import, and its flag only resets.

#include "vault/PasswordImportPlan.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <variant>

namespace pellum {

class FeatureSheets;
class PasswordViewHost;
class UIState;

struct PasswordCSVReader {
    // Why the reader refused a file.
    enum class Refusal { emptyFile, missingPasswordColumn };

    PasswordCSVImporter importer;
    // The refusal an error of the importer stands for; none for any other.
    std::function<std::optional<Refusal>(const std::exception_ptr &)> refusalOf;
};

inline constexpr qint64 kMaxCSVFileBytes = 64ll * 1024 * 1024;

// The whole file, or none when it is not a regular file, cannot be opened
// or read, or is larger than kMaxCSVFileBytes. A FIFO or a device is never
// waited on.
std::optional<QByteArray> readPickedCSVFile(const QString &path);

// Imports the file into the open vault: the result sheet's outcome, or the
// alert's message. The file is read, parsed, planned and sealed on the
// thread pool (the bytes are wiped after the parse); the GUI thread only
// swaps the sealed items in. Nothing without an open vault, and nothing when the vault
// closed or changed, or the host or view state went, while the file was
// read.
QCoro::Task<void> importPasswordCSVFile(PasswordViewHost &host, UIState &ui, PasswordCSVReader reader, QString path);

// Puts the file picker of the import flag into `sheets`: a picked file is
// imported with `reader`.
void installPasswordCSVImportSheet(FeatureSheets &sheets, PasswordCSVReader reader);

} // namespace pellum
