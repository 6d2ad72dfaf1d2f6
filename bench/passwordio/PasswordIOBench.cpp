// The password CSV reader and the one-time-code image import against
// standard tools doing the same work, run interleaved (ours, baseline,
// ours, ...) and compared by the ratio of the medians:
//   csv-parse-20k  parseCSVData of a 20 000-row Apple CSV against the floor
//                  of the same work, a bare splitter in C++ (quotes, doubled
//                  quotes, the three line ends, every field decoded from
//                  UTF-8), whose records must equal ours
//                  ("ratio csv-parse-20k-vs-floor"); and against python3's
//                  csv.reader on the same file, timed inside the interpreter
//                  (decoding the bytes and reading every row), a tool
//                  ("ratio csv-parse-20k-vs-python");
//   otp-qr-12mp    parseOTPImport of a 4000 × 3000 JPEG holding one
//                  migration QR code against `zbarimg -q --raw` on the
//                  image ours detects in (the photo at 2400 pixels), less
//                  zbarimg's start-up.
// Each result is checked, so a run that reads nothing fails the program.
#include "BenchSupport.h"

#include "passwordio/CSVReader.h"
#include "passwordio/OTPImport.h"

#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <string>

using namespace pellum;

namespace {

constexpr int kRows = 20'000;

QByteArray appleCSV()
{
    QByteArray csv = "Title,URL,Username,Password,Notes,OTPAuth\r\n";
    for (int i = 0; i < kRows; ++i) {
        const QByteArray n = QByteArray::number(i);
        csv += "Site " + n + ",https://www.site" + n + ".com.tr/giris,kullanici" + n + "@örnek.com,\"p@ss,w\"\"ord-" + n
            + "\",";
        // Every tenth row has a note over two lines, every fifth a code.
        if (i % 10 == 0)
            csv += "\"İlk satır\nikinci satır " + n + "\"";
        csv += ',';
        if (i % 5 == 0)
            csv += "otpauth://totp/Site%20" + n + ":kullanici?secret=JBSWY3DPEHPK3PXP&issuer=Site";
        csv += "\r\n";
    }
    return csv;
}

// The floor of the CSV read: one pass over the bytes splitting fields at
// commas and records at LF, CR LF and a lone CR outside quotes, a doubled
// quote inside quotes kept as one, each field decoded from UTF-8 once; a
// record of one empty field (an empty line) dropped. What ours does beyond
// it (the byte-order mark, decoding the input as a whole, wiping the copy)
// is its own cost.
std::vector<CSVRecord> splitCSV(QByteArrayView bytes)
{
    std::vector<CSVRecord> records;
    CSVRecord record;
    std::string field;
    bool quoted = false;
    const auto endField = [&] {
        record.push_back(QString::fromUtf8(field.data(), static_cast<qsizetype>(field.size())));
        field.clear();
    };
    const auto endRecord = [&] {
        endField();
        if (record.size() > 1 || !record.front().isEmpty())
            records.push_back(std::move(record));
        record.clear();
    };
    const char *p = bytes.data();
    const char *const end = p + bytes.size();
    while (p < end) {
        if (quoted) {
            // Up to the next quote in one piece.
            const auto *quote = static_cast<const char *>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
            const char *stop = quote ? quote : end;
            field.append(p, static_cast<std::size_t>(stop - p));
            p = stop;
            if (p == end)
                break;
            ++p;
            if (p < end && *p == '"')
                field += *p++;
            else
                quoted = false;
            continue;
        }
        // Up to the next character that means something, in one piece.
        const char *stop = p;
        while (stop < end && *stop != ',' && *stop != '\n' && *stop != '\r' && *stop != '"')
            ++stop;
        field.append(p, static_cast<std::size_t>(stop - p));
        p = stop;
        if (p == end)
            break;
        const char c = *p++;
        if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            endField();
        } else {
            if (c == '\r' && p < end && *p == '\n')
                ++p;
            endRecord();
        }
    }
    if (!field.empty() || !record.empty())
        endRecord();
    return records;
}

// The interpreter reports its own time of one parse in milliseconds.
const char kPythonReader[] = R"(import csv, io, sys, time
raw = open(sys.argv[1], 'rb').read()
start = time.perf_counter()
rows = list(csv.reader(io.StringIO(raw.decode('utf-8', 'replace'), newline='')))
elapsed = (time.perf_counter() - start) * 1000
print(len(rows), elapsed)
)";

double pythonParse(const std::string &script, const std::string &file, std::size_t expectedRows)
{
    std::string out;
    if (bench::timeCommand("python3 '" + script + "' '" + file + "'", &out) < 0)
        return -1;
    unsigned long rows = 0;
    double ms = -1;
    if (std::sscanf(out.c_str(), "%lu %lf", &rows, &ms) != 2 || rows != expectedRows) {
        bench::fail("csv-parse-20k: python3 read " + std::to_string(rows) + " rows");
        return -1;
    }
    return ms;
}

// A Google Authenticator export of one code as a QR image, drawn into the
// middle of a photo-sized frame and saved as a JPEG.
bool writeQRPhoto(const QString &folder, const QString &jpeg, QString *address)
{
    // One time-based code, SHA-1, six digits, in a one-part batch.
    const auto field = [](char tag, const QByteArray &value) { return QByteArray(1, tag) + char(value.size()) + value; };
    const QByteArray code = field(0x0a, QByteArray("Hello!\xde\xad\xbe\xef", 10)) + field(0x12, "ada@example.com")
        + field(0x1a, "Example") + QByteArray("\x20\x01\x28\x01\x30\x02", 6);
    const QByteArray payload = field(0x0a, code) + QByteArray("\x10\x01\x18\x01\x20\x00\x28\x0a", 8);
    *address = QStringLiteral("otpauth-migration://offline?data=")
        + QString::fromLatin1(payload.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    const QString png = folder + QStringLiteral("/qr.png");
    const std::string command = "qrencode -l M -s 20 -m 4 -o '" + png.toStdString() + "' '" + address->toStdString() + "'";
    if (std::system(command.c_str()) != 0) {
        bench::fail("otp-qr-12mp: qrencode failed");
        return false;
    }
    QImage qr(png);
    QImage photo(4000, 3000, QImage::Format_RGB32);
    photo.fill(QColor(0x8a, 0x7f, 0x70));
    QPainter p(&photo);
    // Some texture around the code, as in a photograph of a screen.
    for (int y = 0; y < 3000; y += 50)
        p.fillRect(0, y, 4000, 25, QColor(0x7d, 0x74, 0x66));
    const int side = 1400;
    p.fillRect((4000 - side) / 2 - 40, (3000 - side) / 2 - 40, side + 80, side + 80, Qt::white);
    p.drawImage(QRect((4000 - side) / 2, (3000 - side) / 2, side, side), qr);
    p.end();
    return photo.save(jpeg, "JPEG", 90);
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    bench::runAll(argc, argv);
    QTemporaryDir work;
    if (!work.isValid()) {
        bench::fail("no temporary folder");
        return bench::finish();
    }

    {
        const QByteArray csv = appleCSV();
        const QString file = work.filePath(QStringLiteral("apple.csv"));
        const QString script = work.filePath(QStringLiteral("reader.py"));
        QFile f(file);
        QFile s(script);
        if (!f.open(QIODevice::WriteOnly) || f.write(csv) != csv.size() || !s.open(QIODevice::WriteOnly)
            || s.write(kPythonReader) < 0) {
            bench::fail("csv-parse-20k: cannot write the files");
            return bench::finish();
        }
        f.close();
        s.close();
        const std::size_t expected = kRows + 1;
        if (splitCSV(csv) != parseCSVData(csv)) {
            bench::fail("csv-parse-20k: the floor's records differ from ours");
            return bench::finish();
        }
        const auto parseOurs = [&] {
            return bench::wallMs([&] {
                const std::vector<CSVRecord> rows = parseCSVData(csv);
                return rows.size() == expected && rows.back().size() == 6;
            });
        };
        const auto floor = bench::interleave("csv-parse-20k-vs-floor", 9, parseOurs, [&] {
            return bench::wallMs([&] {
                const std::vector<CSVRecord> rows = splitCSV(csv);
                return rows.size() == expected && rows.back().size() == 6;
            });
        });
        bench::printRatio("csv-parse-20k-vs-floor", floor);
        bench::printMs("csv-parse-20k-floor", floor.baseline);
        const auto run = bench::interleave(
            "csv-parse-20k-vs-python", 9, parseOurs,
            [&] { return pythonParse(script.toStdString(), file.toStdString(), expected); });
        bench::printRatio("csv-parse-20k-vs-python", run);
        bench::printMs("csv-parse-20k", run.ours);
    }

    {
        const QString jpeg = work.filePath(QStringLiteral("photo.jpg"));
        QString address;
        if (!writeQRPhoto(work.path(), jpeg, &address))
            return bench::finish();
        QFile f(jpeg);
        if (!f.open(QIODevice::ReadOnly)) {
            bench::fail("otp-qr-12mp: cannot read the photo");
            return bench::finish();
        }
        const QByteArray bytes = f.readAll();
        // ours decodes the photo at its detection size (2400 pixels on the
        // longer side) and looks there: zbarimg gets that same image, as a
        // JPEG of that size, and its start-up is taken off.
        const QString scaledJpeg = work.filePath(QStringLiteral("photo-2400.jpg"));
        {
            QImageReader reader(jpeg);
            reader.setAutoTransform(true);
            reader.setScaledSize(reader.size().scaled(kOTPDetectionMaxSide, kOTPDetectionMaxSide, Qt::KeepAspectRatio));
            const QImage scaled = reader.read();
            if (scaled.isNull() || !scaled.save(scaledJpeg, "JPEG", 90)) {
                bench::fail("otp-qr-12mp: cannot write the scaled photo");
                return bench::finish();
            }
        }
        const double startup = bench::startupMs("zbarimg --version");
        const std::string zbar = "zbarimg -q --raw '" + scaledJpeg.toStdString() + "'";
        const auto run = bench::interleave(
            "otp-qr-12mp", 7,
            [&] {
                return bench::wallMs([&] {
                    try {
                        const OTPParseResult result = parseOTPImport(bytes);
                        return result.codes.size() == 1;
                    } catch (const OTPImportError &error) {
                        bench::fail("otp-qr-12mp: " + std::string(error.what()));
                        return false;
                    }
                });
            },
            [&] {
                std::string out;
                const double ms = bench::lessStartup("otp-qr-12mp", bench::timeCommand(zbar, &out), startup);
                if (ms >= 0 && QString::fromStdString(out).trimmed() != address) {
                    bench::fail("otp-qr-12mp: zbarimg read something else");
                    return -1.0;
                }
                return ms;
            });
        bench::printRatio("otp-qr-12mp", run);
        bench::printMs("otp-qr-12mp", run.ours);
    }
    return bench::finish();
}
