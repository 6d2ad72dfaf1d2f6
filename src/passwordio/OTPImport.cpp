// Turns imported bytes, a picture or a text, into one-time codes. parseOTPImport looks at the
// signature: a picture goes through decodeQRImage, which yields the texts of its QR codes, and
// anything else through the size and UTF-8 checks of parseOTPFile. Both ways meet in parseOTPText,
// which chooses between JSON and lines and limits the number of codes. Trouble with the input as a
// whole is thrown as OTPImportError, while a line that gives no code is only counted in skipped.
// The define must stand before the ZXing header, as it makes Result::text() return UTF-8 in a
// std::string.
#define ZX_USE_UTF8 1
#include "passwordio/OTPImport.h"

#include "passwordio/MigrationPayload.h"
#include "passwordio/OTPJSONImport.h"
#include "passwords/OtpauthCode.h"
#include "platform/UnicodeText.h"
#include "platform/Utf8.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <ZXing/ReadBarcode.h>

#include <algorithm>

namespace pellum {

QString OTPImportError::text() const
{
    // Without a default case a compiler can warn when a new Kind has no text here.
    switch (kind_) {
    case Kind::encrypted:
        return QStringLiteral("Bu dosya şifreli. Uygulamadan şifresiz dışa aktar.");
    case Kind::tooLarge:
        return QStringLiteral("Dosya çok büyük. En çok 1 MB olabilir.");
    case Kind::imageTooLarge:
        return QStringLiteral("Görsel çok büyük. En çok 20 MB ve 100 megapiksel olabilir.");
    case Kind::tooManyCodes:
        return QStringLiteral("Dosyada çok fazla kod var. En çok 1000 kod aktarılabilir.");
    case Kind::unrecognized:
        return QStringLiteral("Bu dosya tanınmadı.");
    case Kind::unreadableImage:
        return QStringLiteral("Görsel okunamadı.");
    case Kind::noQRCode:
        return QStringLiteral("Görselde QR kodu bulunamadı.");
    }
    return QStringLiteral("Bu dosya tanınmadı.");
}

const char *OTPImportError::what() const noexcept
{
    switch (kind_) {
    case Kind::encrypted:
        return "OTPImportError.encrypted";
    case Kind::tooLarge:
        return "OTPImportError.tooLarge";
    case Kind::imageTooLarge:
        return "OTPImportError.imageTooLarge";
    case Kind::tooManyCodes:
        return "OTPImportError.tooManyCodes";
    case Kind::unrecognized:
        return "OTPImportError.unrecognized";
    case Kind::unreadableImage:
        return "OTPImportError.unreadableImage";
    case Kind::noQRCode:
        break;
    }
    return "OTPImportError.noQRCode";
}

namespace {

// The Qt image format that reads the sniffed signature; empty for none.
QByteArray sniffedImageFormat(QByteArrayView bytes)
{
    // first() must not be asked for more bytes than there are, hence the minimum. The furthest
    // test below ends at byte 12.
    const QByteArrayView head = bytes.first(std::min<qsizetype>(bytes.size(), 16));
    if (bytesMatch("\x89PNG", 0, head))
        return "png";
    if (bytesMatch("\xFF\xD8\xFF", 0, head))
        return "jpeg";
    if (bytesMatch("GIF8", 0, head))
        return "gif";
    // The length is given because a view made from a plain literal ends at its first zero byte;
    // "MM\0*" would shrink to "MM" and match far too much.
    if (bytesMatch(QByteArrayView("II*\0", 4), 0, head) || bytesMatch(QByteArrayView("MM\0*", 4), 0, head))
        return "tiff";
    if (bytesMatch("BM", 0, head))
        return "bmp";
    // RIFF is a container that other formats such as WAV use too, so the name at byte 8 has to
    // match as well.
    if (bytesMatch("RIFF", 0, head) && bytesMatch("WEBP", 8, head))
        return "webp";
    // The first four bytes hold the size of the box, so its tag starts at byte 4.
    if (bytesMatch("ftyp", 4, head))
        return "heif";
    return {};
}

bool isLineBreak(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// The detector on one decoded image, grey, at most kOTPDetectionMaxSide.
QStringList detectQRPayloads(const QImage &image)
{
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    if (grey.isNull())
        throw OTPImportError(OTPImportError::Kind::unreadableImage);
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    hints.setCharacterSet("UTF-8");
    // Rows of a QImage are padded to multiples of four bytes, so a width of 1001 takes 1004 per
    // row and the real stride must be passed. The view only points into grey, which has to stay
    // alive until the read is done.
    const ZXing::ImageView view(
        grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum, static_cast<int>(grey.bytesPerLine()));
    ZXing::Results results;
    try {
        results = ZXing::ReadBarcodes(view, hints);
    } catch (const std::exception &) {
        throw OTPImportError(OTPImportError::Kind::unreadableImage);
    }
    QStringList texts;
    for (const ZXing::Result &result : results) {
        if (!result.isValid())
            continue;
        const std::string utf8 = result.text();
        if (utf8.empty())
            continue;
        const QString text = QString::fromStdString(utf8);
        // A payload found twice in the picture is kept once, at its first place.
        if (!texts.contains(text))
            texts.append(text);
    }
    return texts;
}

} // namespace

bool bytesMatch(QByteArrayView pattern, qsizetype offset, QByteArrayView bytes)
{
    // The size test must come first, as sliced() requires a range inside the data.
    return bytes.size() >= offset + pattern.size() && bytes.sliced(offset, pattern.size()) == pattern;
}

bool isImageData(QByteArrayView bytes)
{
    return !sniffedImageFormat(bytes).isEmpty();
}

// Checks run from cheap to costly: format, then the size the reader reports, and only then the
// pixels. The allocation limit is a setting of the whole process, so it is raised when too low and
// never lowered; 10 000 × 10 000 pixels of four bytes need about 381 MB.
QStringList decodeQRImage(QByteArrayView bytes)
{
    // A 10 000 × 10 000 picture must fit where a decoder cannot scale
    // while reading (in MB; Qt's default is 256).
    if (QImageReader::allocationLimit() < 512)
        QImageReader::setAllocationLimit(512);
    // QBuffer works on this array through a pointer, so the copy must outlive the buffer and the
    // reader.
    QByteArray copy = bytes.toByteArray();
    QBuffer buffer(&copy);
    if (!buffer.open(QIODevice::ReadOnly))
        throw OTPImportError(OTPImportError::Kind::unreadableImage);
    QImageReader reader(&buffer, sniffedImageFormat(bytes));
    // With true, Qt would ignore the format named by the signature and choose one from the
    // content.
    reader.setDecideFormatFromContent(false);
    if (!reader.canRead())
        throw OTPImportError(OTPImportError::Kind::unreadableImage);
    const QSize size = reader.size();
    if (!size.isValid())
        throw OTPImportError(OTPImportError::Kind::unreadableImage);
    // Multiplied in 64 bits: 50 000 × 50 000 is 2.5 billion and would overflow an int.
    if (size.width() < 1 || size.height() < 1 || qint64(size.width()) * qint64(size.height()) > kOTPImageMaxPixels)
        throw OTPImportError(OTPImportError::Kind::imageTooLarge);
    // Applies the orientation stored in the picture, which may swap width and height; the limit on
    // the longer side holds either way.
    reader.setAutoTransform(true);
    const int longer = std::max(size.width(), size.height());
    if (longer > kOTPDetectionMaxSide)
        reader.setScaledSize(size.scaled(kOTPDetectionMaxSide, kOTPDetectionMaxSide, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        throw OTPImportError(OTPImportError::Kind::unreadableImage);
    // A decoder that ignored the scaled size: scale here.
    if (std::max(image.width(), image.height()) > kOTPDetectionMaxSide)
        image = image.scaled(kOTPDetectionMaxSide, kOTPDetectionMaxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return detectQRPayloads(image);
}

OTPParseResult parseOTPImport(QByteArrayView bytes)
{
    if (!isImageData(bytes))
        return parseOTPFile(bytes);
    // Pictures have their own byte limit, tested before any decoding; the smaller text limit
    // applies only in parseOTPFile.
    if (bytes.size() > kOTPImageMaxBytes)
        throw OTPImportError(OTPImportError::Kind::imageTooLarge);
    const QStringList texts = decodeQRImage(bytes);
    if (texts.isEmpty())
        throw OTPImportError(OTPImportError::Kind::noQRCode);
    // One payload per line, so a picture with several QR codes reads like a text file listing
    // them.
    return parseOTPText(texts.join(u'\n'));
}

OTPParseResult parseOTPFile(QByteArrayView bytes)
{
    if (bytes.size() > kOTPTextMaxBytes)
        throw OTPImportError(OTPImportError::Kind::tooLarge);
    // Checked before decoding, because decodeUtf8 replaces malformed bytes and binary data would
    // then pass as text.
    if (!platform::isValidUtf8(bytes))
        throw OTPImportError(OTPImportError::Kind::unrecognized);
    return parseOTPText(platform::decodeUtf8(bytes));
}

OTPParseResult parseOTPText(const QString &text)
{
    // The mark has to go first, or the test for an opening brace or bracket would see it instead.
    QString body = text.startsWith(QChar(0xFEFF)) ? text.sliced(1) : text;
    body = platform::trimmedWhiteSpace(body);
    OTPParseResult result = body.startsWith(u'{') || body.startsWith(u'[') ? parseOTPJSON(body) : parseOTPLines(body);
    // Counts what either parser produced, so JSON and lines share one limit.
    if (result.codes.size() > kOTPMaxCodes)
        throw OTPImportError(OTPImportError::Kind::tooManyCodes);
    return result;
}

OTPParseResult parseOTPLines(const QString &text)
{
    OTPParseResult result;
    int migrationLines = 0;
    std::optional<OTPBatch> batch;
    qsizetype start = 0;
    const qsizetype size = text.size();
    // Start may equal size: an empty text or one ending in a break gives a last empty line, which
    // is passed over. After the final line start is size + 1 and the loop ends.
    while (start <= size) {
        qsizetype end = start;
        while (end < size && !isLineBreak(text[end].unicode()))
            ++end;
        const QString line = platform::trimmedWhiteSpace(text.sliced(start, end - start));
        // CR LF is one break; any other run of breaks only makes empty lines.
        start = end + 1;
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const auto parts = splitURIParts(line);
        if (parts && parts->scheme == u"otpauth-migration") {
            // Counted before decoding, so an unreadable address also counts towards the number of
            // migration lines.
            ++migrationLines;
            const auto payload = decodeMigrationURI(line);
            const auto parsed = payload ? parseMigrationPayload(*payload) : std::nullopt;
            if (!parsed) {
                // A payload that cannot be read counts as one skipped entry, however many codes it
                // may hold; a readable one adds its own count below.
                ++result.skipped;
                continue;
            }
            result.codes.insert(result.codes.end(), parsed->codes.begin(), parsed->codes.end());
            result.skipped += parsed->skipped;
            batch = parsed->batch;
            continue;
        }
        if (auto code = parseOtpauthCode(line))
            result.codes.push_back(std::move(*code));
        else
            ++result.skipped;
    }
    // A batch position describes a single part. With parts 1 and 2 of 3 in one text neither would
    // fit the combined result, so batch stays unset.
    if (migrationLines == 1)
        result.batch = batch;
    return result;
}

} // namespace pellum
