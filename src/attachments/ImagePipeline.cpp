/*
 * Turns image bytes of several formats into one stored JPEG with a thumbnail, and decodes images
 * scaled down for display. A picked file is read up to a bound and then takes the same path as
 * bytes in memory: decode, redraw, encode, strip. The thumbnail is drawn from the redrawn picture,
 * so it has the same colours and white ground. Decoding reports a refusal as an empty optional,
 * which the processing step turns into an exception, while the later steps throw by themselves.
 */
#include "attachments/ImagePipeline.h"

#include "platform/Base64.h"
#include "platform/desktop/HeifImage.h"
#include "vault/VaultFileSystem.h"

#include <QBuffer>
#include <QFile>
#include <QColorSpace>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <span>

namespace pellum {
namespace {

// The formats we decode, by the name Qt's content sniffing gives them.
constexpr std::array<const char *, 6> kAllowedFormats { "jpeg", "png", "gif", "bmp", "webp", "tiff" };

// Compares contents, not pointers. An empty name, which Qt gives for bytes it does not recognise,
// matches no entry and is refused.
bool isAllowedFormat(const QByteArray &format)
{
    return std::any_of(kAllowedFormats.begin(), kAllowedFormats.end(), [&](const char *f) { return format == f; });
}

// Qt refuses images above 256 MB by default; a 10 000 × 10 000 image in
// 16 bits per channel needs 800 MB while it is read.
void raiseAllocationLimit()
{
    // The limit is one setting for the whole process, in megabytes, and decodes may run on several
    // threads, so it is set exactly once.
    static std::once_flag once;
    std::call_once(once, [] { QImageReader::setAllocationLimit(1024); });
}

// Starts with at most 1 MiB and doubles up to the limit, so a small file never costs the full
// bound. A 3 MiB file fills 1, then 2 MiB, then leaves part of 4 MiB empty, which ends the loop.
QByteArray readBounded(int fd, qint64 limit)
{
    QByteArray out;
    out.resize(static_cast<qsizetype>(std::min<qint64>(limit, 1 << 20)));
    qint64 filled = 0;
    while (filled < limit) {
        if (filled == out.size())
            out.resize(static_cast<qsizetype>(std::min<qint64>(limit, out.size() * 2)));
        const platform::FullRead read = platform::readFully(fd, out.data() + filled, out.size() - filled);
        // The descriptor is non-blocking, so a source with nothing ready is refused as an image
        // instead of being reported as a file system error.
        if (read.failure && read.failure->code == EAGAIN)
            throw ImagePipelineException(ImagePipelineError::undecodable);
        throwIfFailed(read.failure);
        filled += read.count;
        // A count short of the space offered means the end of the file. A file of exactly 1 MiB
        // needs one more round, which reads nothing.
        if (filled < out.size())
            break;
    }
    out.resize(static_cast<qsizetype>(filled));
    return out;
}

} // namespace

const char *ImagePipelineException::what() const noexcept
{
    switch (error_) {
    case ImagePipelineError::tooLarge:
        return "image too large";
    case ImagePipelineError::undecodable:
        return "image not decodable";
    case ImagePipelineError::encodingFailed:
        return "image encoding failed";
    }
    return "image pipeline error";
}

const char *NotJpegException::what() const noexcept
{
    return "not a JPEG";
}

ProcessedImage processImageFile(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    platform::FileDescriptor file(::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!file.valid()) {
        // Saved at once, since a later call may overwrite errno.
        const int code = errno;
        // A link, a device without a reader, a folder opened for reading.
        if (code == ELOOP || code == ENXIO || code == EISDIR)
            throw ImagePipelineException(ImagePipelineError::undecodable);
        throw FileSystemError("open", code);
    }
    struct stat st {};
    if (::fstat(file.get(), &st) != 0)
        throw FileSystemError("fstat", errno);
    // A folder opens without error for reading, and so does a FIFO in non-blocking mode, so the
    // type has to be tested after the open.
    if (!S_ISREG(st.st_mode))
        throw ImagePipelineException(ImagePipelineError::undecodable);
    // Refuses a file already too large before any of it is read. Growth after this point is caught
    // by the size test in processImageBytes.
    if (st.st_size > kMaxImageInputBytes)
        throw ImagePipelineException(ImagePipelineError::tooLarge);
    // One byte more than allowed tells a file that grew meanwhile.
    const QByteArray bytes = readBounded(file.get(), kMaxImageInputBytes + 1);
    file = platform::FileDescriptor(); // closed before the long decoding
    return processImageBytes(bytes);
}

ProcessedImage processImageBytes(const QByteArray &bytes)
{
    if (bytes.size() > kMaxImageInputBytes)
        throw ImagePipelineException(ImagePipelineError::tooLarge);
    const std::optional<DecodedImage> decoded = decodeImage(bytes, kStoredImageMaxPixel);
    if (!decoded)
        throw ImagePipelineException(ImagePipelineError::undecodable);
    // The size stays the same here. This step brings the colours to sRGB and flattens
    // transparency, which JPEG cannot hold.
    const DecodedImage redrawn = redrawImage(*decoded, decoded->width(), decoded->height());
    ProcessedImage out;
    out.jpeg = stripJpegMetadata(encodeJPEG(redrawn, 0.85));
    out.info.width = redrawn.width();
    out.info.height = redrawn.height();
    out.info.thumb = makeThumb(redrawn);
    return out;
}

namespace {

// The side of a stored side once the longer one is brought to the target.
int scaledSide(qint64 side, qint64 target, qint64 longer)
{
    // For 4000 × 3000 and a target of 2560 the shorter side becomes 3000 * 2560 / 4000 = 1920. A
    // 10000 × 1 strip would round to 0, so the result is held at 1 or more.
    return static_cast<int>(std::max<qint64>(1, std::llround(static_cast<double>(side) * target / longer)));
}

std::optional<DecodedImage> decodeHeic(const QByteArray &bytes, int maxPixel)
{
    QImage image = platform::decodeHeicImage(bytes, kMaxImagePixels);
    if (image.isNull())
        return std::nullopt;
    const qint64 longer = std::max<qint64>(image.width(), image.height());
    // Taking the smaller of the two never enlarges, and a maxPixel of zero or less counts as 1.
    const qint64 target = std::min<qint64>(longer, std::max(1, maxPixel));
    if (target < longer) {
        image = image.scaled(scaledSide(image.width(), target, longer), scaledSide(image.height(), target, longer),
            Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (image.isNull())
            return std::nullopt;
    }
    return image;
}

} // namespace

std::optional<DecodedImage> decodeImage(const QByteArray &bytes, int maxPixel)
{
    // Phone photos in HEIC have no Qt reader here; libheif decodes them.
    if (platform::isHeicImage(bytes))
        return decodeHeic(bytes, maxPixel);
    raiseAllocationLimit();
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray format = QImageReader::imageFormat(&buffer);
    if (!isAllowedFormat(format))
        return std::nullopt;
    buffer.seek(0);
    // The sniffed format is passed in and detection turned off, so the reader cannot settle on a
    // format outside the allowed list.
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    if (!reader.canRead())
        return std::nullopt;
    // The stored size, before the orientation is applied.
    const QSize stored = reader.size();
    const qint64 w = stored.width();
    const qint64 h = stored.height();
    // A reader that cannot tell the size gives an invalid one with negative sides, refused here.
    // The product is taken in 64 bits; 10 000 × 10 000 is exactly the limit and still passes.
    if (w < 1 || h < 1 || w * h > kMaxImagePixels)
        return std::nullopt;
    // The turn is applied after scaling, so the scaled size below is in stored orientation. A
    // sideways 4000 × 3000 photo is scaled to 2560 × 1920 and comes out as 1920 × 2560; the longer
    // side is the same either way.
    reader.setAutoTransform(true);
    const qint64 longer = std::max(w, h);
    const qint64 target = std::min<qint64>(longer, std::max(1, maxPixel));
    if (target < longer) {
        // Lets the JPEG decoder scale while it decodes.
        reader.setScaledSize(QSize(scaledSide(w, target, longer), scaledSide(h, target, longer)));
    }
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

DecodedImage redrawImage(const DecodedImage &image, int width, int height)
{
    if (width < 1 || height < 1 || image.isNull())
        throw ImagePipelineException(ImagePipelineError::encodingFailed);
    QImage source = image;
    const QColorSpace srgb(QColorSpace::SRgb);
    // An image without a colour space keeps its values and is taken as sRGB.
    if (source.colorSpace().isValid() && source.colorSpace() != srgb) {
        switch (source.format()) {
        case QImage::Format_RGB32:
        case QImage::Format_ARGB32:
        case QImage::Format_ARGB32_Premultiplied:
        case QImage::Format_RGBX64:
        case QImage::Format_RGBA64:
        case QImage::Format_RGBA64_Premultiplied:
            break;
        default:
            // Other layouts, such as palette or gray images, become 32-bit RGB before the colour
            // conversion, keeping alpha if they have it. The 64-bit ones above keep their
            // precision through it.
            source = source.convertToFormat(source.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
            break;
        }
        source.convertToColorSpace(srgb);
    }
    if (source.width() != width || source.height() != height)
        source = source.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (source.isNull())
        throw ImagePipelineException(ImagePipelineError::encodingFailed);
    QImage out(width, height, QImage::Format_RGB32);
    if (out.isNull())
        throw ImagePipelineException(ImagePipelineError::encodingFailed);
    // A new QImage holds uninitialised pixels, and transparent parts of the source let this ground
    // show through.
    out.fill(Qt::white);
    {
        // The inner block ends the painter before the image it draws on is returned.
        QPainter painter(&out);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QPoint(0, 0), source);
    }
    return out;
}

QByteArray encodeJPEG(const DecodedImage &image, double quality)
{
    if (image.isNull())
        throw ImagePipelineException(ImagePipelineError::encodingFailed);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        throw ImagePipelineException(ImagePipelineError::encodingFailed);
    QImageWriter writer(&buffer, "jpeg");
    // A quality outside 0 to 1 is clamped, then mapped to Qt's scale of 0 to 100: 0.85 becomes 85.
    writer.setQuality(static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100)));
    if (!writer.write(image))
        throw ImagePipelineException(ImagePipelineError::encodingFailed);
    return bytes;
}

QString makeThumb(const DecodedImage &image)
{
    const int w = image.width();
    const int h = image.height();
    if (w < 1 || h < 1)
        throw ImagePipelineException(ImagePipelineError::encodingFailed);
    // Capped at 1 so a small image is not enlarged. For 2560 × 1920 the scale is 200 / 2560 =
    // 0.078125, giving 200 × 150.
    const double scale = std::min(static_cast<double>(kThumbMaxSide) / std::max(w, h), 1.0);
    const int tw = static_cast<int>(std::max<long long>(1, std::llround(w * scale)));
    const int th = static_cast<int>(std::max<long long>(1, std::llround(h * scale)));
    const DecodedImage small = redrawImage(image, tw, th);
    for (const double quality : { 0.6, 0.5, 0.4, 0.3, 0.2, 0.1 }) {
        // Measured after stripping, on the bytes that are really encoded. The bound of 16384
        // characters equals 12288 bytes of JPEG, as base64 turns 3 bytes into 4 characters.
        const QByteArray jpeg = stripJpegMetadata(encodeJPEG(small, quality));
        if (static_cast<qsizetype>(platform::base64EncodedLength(static_cast<std::size_t>(jpeg.size())))
            > kMaxThumbChars)
            continue;
        const std::span<const std::uint8_t> raw(
            reinterpret_cast<const std::uint8_t *>(jpeg.constData()), static_cast<std::size_t>(jpeg.size()));
        return QString::fromStdString(platform::base64Encode(raw));
    }
    throw ImagePipelineException(ImagePipelineError::encodingFailed);
}

// Walks the markers and copies what is kept. At the top of each round p is below n and must stand
// on a 0xFF; every other position is checked against n before it is read.
QByteArray stripJpegMetadata(const QByteArray &bytes)
{
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    if (n < 4 || b[0] != 0xFF || b[1] != 0xD8)
        throw NotJpegException();
    QByteArray out;
    out.reserve(n);
    out.append('\xFF').append('\xD8');
    qsizetype p = 2;
    for (;;) {
        if (b[p] != 0xFF)
            throw NotJpegException();
        // Any number of 0xFF fill bytes may precede a marker code. They are skipped, and a kept
        // marker is written with a single one.
        while (b[p] == 0xFF) {
            ++p;
            if (p >= n)
                throw NotJpegException();
        }
        const unsigned char m = b[p];
        if (m == 0x00 || m == 0xD8)
            throw NotJpegException();
        if (m == 0xD9) {
            out.append('\xFF').append('\xD9');
            return out;
        }
        // These markers stand alone, without a length field, so the next marker follows directly.
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
            out.append('\xFF').append(static_cast<char>(m));
            p += 1;
        } else {
            if (p + 3 > n)
                throw NotJpegException();
            // The length is big-endian and counts its own two bytes but not the marker: 00 10
            // means 16, so the segment ends at p + 17.
            const qsizetype length = (qsizetype(b[p + 1]) << 8) | b[p + 2];
            if (length < 2)
                throw NotJpegException();
            const qsizetype end = p + 1 + length;
            if (end > n)
                throw NotJpegException();
            // APP0 stays. A colour profile sits in APP2 and goes, which does not alter the colours
            // here because both callers in this code pass images already redrawn in sRGB.
            const bool dropped = (m >= 0xE1 && m <= 0xEF) || m == 0xFE;
            if (!dropped) {
                out.append('\xFF').append(static_cast<char>(m));
                out.append(bytes.constData() + p + 1, end - p - 1);
            }
            p = end;
            // A progressive JPEG has several scans. After each one the outer loop goes on at the
            // marker that ended it.
            if (!dropped && m == 0xDA) {
                // The entropy-coded data runs up to the next marker that is
                // neither a stuffed byte nor a restart.
                if (end + 1 >= n)
                    throw NotJpegException();
                qsizetype j = end;
                bool stopped = false;
                while (j + 1 < n) {
                    // Only a 0xFF can begin a marker: the bytes between are
                    // skipped at memchr's speed.
                    const auto *ff = static_cast<const unsigned char *>(
                        std::memchr(b + j, 0xFF, static_cast<std::size_t>(n - 1 - j)));
                    if (!ff)
                        break;
                    j = ff - b;
                    const unsigned char next = b[j + 1];
                    if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
                        j += 2;
                        continue;
                    }
                    if (next == 0xFF) {
                        // Moves by one only, since the second 0xFF may itself begin the marker.
                        j += 1;
                        continue;
                    }
                    stopped = true;
                    break;
                }
                if (!stopped)
                    throw NotJpegException();
                out.append(bytes.constData() + end, j - end);
                p = j;
            }
        }
        // Data that ends without an end-of-image marker is refused, not returned in part.
        if (p >= n)
            throw NotJpegException();
    }
}

} // namespace pellum
