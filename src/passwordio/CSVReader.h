#pragma once

// The one CSV reader: the bytes of a comma-separated file as records of
// field texts. Lenient by design: it never fails, takes LF, CR LF and a lone
// CR as line ends, drops empty lines and runs an unclosed quote to the end
// of the input.

#include <QByteArrayView>
#include <QString>

#include <vector>

namespace pellum {

using CSVRecord = std::vector<QString>;

// The bytes decoded as UTF-8 (each maximal ill-formed subpart becomes one
// U+FFFD), then read by parseCSVScalars. The decoded copy is wiped.
std::vector<CSVRecord> parseCSVData(QByteArrayView bytes);

// One leading byte-order mark is dropped; quotes open anywhere in a field
// and never become part of it; "" inside quotes is one quote; a record that
// is one empty field is dropped. Fields are never trimmed.
std::vector<CSVRecord> parseCSVScalars(const QString &text);

} // namespace pellum
