/*
 * Splits comma-separated text into records in one pass. parseCSVData decodes the bytes and hands
 * the text to parseCSVScalars, where quoted decides which rules apply to the next character and
 * pending tells whether a record is still open when the input ends. Ordinary characters are copied
 * in runs, so the loop stops only at those that steer it.
 */
#include "passwordio/CSVReader.h"

#include "platform/Utf8.h"

namespace pellum {

std::vector<CSVRecord> parseCSVData(QByteArrayView bytes)
{
    QString text = platform::decodeUtf8(bytes);
    std::vector<CSVRecord> records = parseCSVScalars(text);
    // The text may hold passwords: overwrite the one copy we own.
    text.fill(QChar(u'\0'));
    return records;
}

std::vector<CSVRecord> parseCSVScalars(const QString &text)
{
    // Only ASCII characters steer the scan, so walking UTF-16 units gives the
    // same records as walking scalars: a surrogate pair is copied unchanged.
    std::vector<CSVRecord> records;
    CSVRecord record;
    QString field;
    bool quoted = false;
    bool pending = false;

    const auto endRecord = [&] {
        record.push_back(std::move(field));
        // A moved-from string has no promised content, so it is reset before the next field
        // appends to it.
        field = QString();
        // A blank line, or one holding only "", leaves a single empty field and is dropped; ","
        // leaves two and is kept.
        if (!(record.size() == 1 && record.front().isEmpty()))
            records.push_back(std::move(record));
        record = CSVRecord();
        pending = false;
    };

    const QChar *data = text.constData();
    const qsizetype size = text.size();
    qsizetype i = 0;
    if (size > 0 && data[0] == QChar(0xFEFF))
        i = 1;
    while (i < size) {
        const char16_t c = data[i].unicode();
        if (quoted) {
            if (c == u'"') {
                // Inside quotes a doubled quote is text: "a""b" reads as a"b.
                if (i + 1 < size && data[i + 1] == u'"') {
                    field.append(u'"');
                    i += 2;
                    continue;
                }
                quoted = false;
                ++i;
                continue;
            }
            // A run of ordinary characters in one append.
            qsizetype end = i + 1;
            while (end < size && data[end] != u'"')
                ++end;
            field.append(data + i, end - i);
            i = end;
            continue;
        }
        switch (c) {
        case u'\n':
            endRecord();
            ++i;
            break;
        case u'\r':
            endRecord();
            i += (i + 1 < size && data[i + 1] == u'\n') ? 2 : 1;
            break;
        case u'"':
            quoted = true;
            pending = true;
            ++i;
            break;
        case u',':
            record.push_back(std::move(field));
            field = QString();
            // Input ending in "a," still owes its last, empty field.
            pending = true;
            ++i;
            break;
        default: {
            qsizetype end = i + 1;
            while (end < size) {
                const char16_t n = data[end].unicode();
                if (n == u'\n' || n == u'\r' || n == u'"' || n == u',')
                    break;
                ++end;
            }
            field.append(data + i, end - i);
            pending = true;
            i = end;
            break;
        }
        }
    }
    // Closes a last line without a line end; after a final line end pending is false and no extra
    // record appears.
    if (pending)
        endRecord();
    return records;
}

} // namespace pellum
