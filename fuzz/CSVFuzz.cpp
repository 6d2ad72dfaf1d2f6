// Any bytes read as CSV: never a crash, and the records keep their promises.
#include "passwordio/CSVReader.h"
#include "passwordio/PasswordCSVExport.h"

#include <cstdlib>

using namespace pellum;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const std::vector<CSVRecord> records = parseCSVData(bytes);
    for (const CSVRecord &record : records) {
        // An empty line is never a record.
        if (record.empty() || (record.size() == 1 && record.front().isEmpty()))
            std::abort();
    }
    // Written back field by field, the records read the same.
    QString text;
    for (const CSVRecord &record : records) {
        for (std::size_t i = 0; i < record.size(); ++i) {
            if (i > 0)
                text.append(u',');
            text.append(csvField(record[i]));
        }
        text.append(QStringLiteral("\r\n"));
    }
    if (parseCSVScalars(text) != records) {
        // A leading byte-order mark of the first field is dropped on reading.
        if (records.empty() || !records.front().front().startsWith(QChar(0xFEFF)))
            std::abort();
    }
    return 0;
}
