// The image pipeline beside standard tools doing the same work in the same
// run (interleaved rounds, ratio of medians), on a 4000×3000 photo made by
// ImageMagick once per run, turned by its EXIF orientation and carrying an
// ICC profile, in one tmpfs folder:
// - processImageFile (decode upright, downscale to 2560, redraw, JPEG at
//   0.85 without metadata, thumbnail) writing its JPEG beside the photo,
//   against the floor of that work in bare Qt calls (QImageReader decoding
//   upright at the stored size, QImageWriter at 85, a 200-pixel thumbnail
//   encoded at 60, the JPEG written), "ratio image-pipeline-12mp-vs-floor";
//   and against the tool `convert -auto-orient -resize 2560x2560 -quality 85
//   -strip`, its start-up taken off, "ratio image-pipeline-12mp-vs-imagemagick";
// - stripJpegMetadata of the photo (8 MB) read from and written to the
//   folder, against the photo read and written whole (a copy), the floor
//   of a strip that copies the compressed data without decoding it.

#include "BenchSupport.h"

#include "platform/Allocator.h"

#include "attachments/ImagePipeline.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QBuffer>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>

using namespace pellum;

namespace {

constexpr int kPipelineRounds = 7;
constexpr int kStripRounds = 15;
constexpr qint64 kStripLeast = 8'000'000;

const char *const kConvert = "/usr/bin/convert";
const char *const kProfile = "/usr/share/color/icc/ghostscript/srgb.icc";

QString workRoot()
{
    return QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
}

std::string quoted(const QString &path)
{
    return "'" + path.toStdString() + "'";
}

void putShort(QByteArray &out, quint16 v)
{
    out.append(static_cast<char>(v & 0xff));
    out.append(static_cast<char>(v >> 8));
}

void putLong(QByteArray &out, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        out.append(static_cast<char>((v >> (8 * i)) & 0xff));
}

// A camera-like EXIF segment (little-endian TIFF): make, model, date, a long
// description standing in for the maker's data, and the orientation "turn
// 90° clockwise to view".
QByteArray exifSegment()
{
    struct Tag {
        quint16 id;
        quint16 type;
        QByteArray value;
        quint16 number;
    };
    QByteArray description(20'000, 'x');
    description.append('\0');
    const std::vector<Tag> tags { { 0x010e, 2, description, 0 }, { 0x010f, 2, QByteArray("Pellum\0", 7), 0 },
        { 0x0110, 2, QByteArray("Bench Camera\0", 13), 0 }, { 0x0112, 3, {}, 6 },
        { 0x0132, 2, QByteArray("2026:01:05 10:00:00\0", 20), 0 } };
    QByteArray tiff("II*\0", 4);
    putLong(tiff, 8);
    putShort(tiff, static_cast<quint16>(tags.size()));
    quint32 data = 8 + 2 + 12 * static_cast<quint32>(tags.size()) + 4;
    QByteArray values;
    for (const Tag &tag : tags) {
        putShort(tiff, tag.id);
        putShort(tiff, tag.type);
        if (tag.type == 3) {
            putLong(tiff, 1);
            putShort(tiff, tag.number);
            putShort(tiff, 0);
        } else {
            putLong(tiff, static_cast<quint32>(tag.value.size()));
            putLong(tiff, data + static_cast<quint32>(values.size()));
            values += tag.value;
            if (values.size() % 2)
                values.append('\0');
        }
    }
    putLong(tiff, 0);
    tiff += values;
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xff\xe1", 2);
    const int length = static_cast<int>(payload.size()) + 2;
    segment.append(static_cast<char>(length >> 8));
    segment.append(static_cast<char>(length & 0xff));
    return segment + payload;
}

// The photo: ImageMagick's plasma with noise at a quality that makes it at
// least 8 MB, with the ICC profile embedded, then the EXIF segment put in
// after the JFIF header.
QString makePhoto(const QString &folder)
{
    const QString drawn = folder + QStringLiteral("/drawn.jpg");
    const std::string command = std::string(kConvert)
        + " -size 4000x3000 -seed 3 plasma:fractal -attenuate 0.4 +noise Gaussian -profile " + kProfile
        + " -quality 93 " + quoted(drawn);
    if (bench::timeCommand(command) < 0)
        return {};
    QFile in(drawn);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = in.readAll();
    in.close();
    QFile::remove(drawn);
    if (!bytes.startsWith("\xff\xd8"))
        return {};
    qsizetype at = 2;
    if (bytes.size() > 6 && static_cast<quint8>(bytes[3]) == 0xe0)
        at = 4 + ((static_cast<quint8>(bytes[4]) << 8) | static_cast<quint8>(bytes[5]));
    bytes.insert(at, exifSegment());
    const QString photo = folder + QStringLiteral("/photo.jpg");
    QFile out(photo);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        return {};
    return photo;
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile out(path);
    return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(bytes) == bytes.size() && out.flush();
}

QSize sizeOf(const QString &path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    return reader.size().isValid() && reader.transformation().testFlag(QImageIOHandler::TransformationRotate90)
        ? reader.size().transposed()
        : reader.size();
}

QByteArray jpegOf(const QImage &image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    return writer.write(image) ? bytes : QByteArray();
}

// The floor of the pipeline: the photo read, decoded upright by the JPEG decoder
// scaling as it decodes, encoded at 85, its 200-pixel thumbnail encoded at
// 60 and base64, the JPEG written. The size of the result; an empty size
// when a step failed.
QSize floorPipeline(const QString &photo, const QString &out)
{
    // Read whole, then decoded from memory.
    QFile file(photo);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    QBuffer source(&bytes);
    source.open(QIODevice::ReadOnly);
    QImageReader reader(&source, "jpeg");
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    const double scale = static_cast<double>(kStoredImageMaxPixel) / std::max(stored.width(), stored.height());
    reader.setScaledSize(QSize(qRound(stored.width() * scale), qRound(stored.height() * scale)));
    const QImage image = reader.read();
    const QByteArray jpeg = jpegOf(image, 85);
    const QImage small = image.scaled(kThumbMaxSide, kThumbMaxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const QByteArray thumb = jpegOf(small, 60).toBase64();
    if (jpeg.isEmpty() || thumb.isEmpty() || !writeBytes(out, jpeg))
        return {};
    return image.size();
}

void pipelineFigure(const QString &folder, const QString &photo)
{
    const QString ours = folder + QStringLiteral("/ours.jpg");
    const QString theirs = folder + QStringLiteral("/theirs.jpg");
    const auto processOurs = [&] {
        QFile::remove(ours);
        ImageInfo info;
        const double ms = bench::wallMs([&] {
            try {
                const ProcessedImage image = processImageFile(photo);
                info = image.info;
                return writeBytes(ours, image.jpeg);
            } catch (const std::exception &e) {
                bench::fail(std::string("image-pipeline-12mp: ") + e.what());
                return false;
            }
        });
        // Turned upright: 3000×4000 becomes 1920×2560.
        if (ms >= 0 && (info.width != 1920 || info.height != 2560 || info.thumb.isEmpty())) {
            bench::fail(
                "image-pipeline-12mp: our image is " + std::to_string(info.width) + "x" + std::to_string(info.height));
            return -1.0;
        }
        return ms;
    };
    const std::string command = std::string(kConvert) + " " + quoted(photo)
        + " -auto-orient -resize 2560x2560 -quality 85 -strip " + quoted(theirs);
    // convert's start-up (the same program printing its version) is taken off.
    const double startup = bench::startupMs(std::string(kConvert) + " -version");
    const auto processTheirs = [&] {
        QFile::remove(theirs);
        const double ms = bench::lessStartup("image-pipeline-12mp", bench::timeCommand(command), startup);
        if (ms < 0) {
            bench::fail("image-pipeline-12mp: convert failed");
            return -1.0;
        }
        const QSize size = sizeOf(theirs);
        if (size != QSize(1920, 2560)) {
            bench::fail("image-pipeline-12mp: convert's image is " + std::to_string(size.width()) + "x"
                + std::to_string(size.height()));
            return -1.0;
        }
        return ms;
    };
    const QString floored = folder + QStringLiteral("/floor.jpg");
    const auto processFloor = [&] {
        QSize size;
        const double ms = bench::wallMs([&] {
            size = floorPipeline(photo, floored);
            return size.isValid();
        });
        if (ms >= 0 && size != QSize(1920, 2560)) {
            bench::fail("image-pipeline-12mp: the floor's image is " + std::to_string(size.width()) + "x"
                + std::to_string(size.height()));
            return -1.0;
        }
        return ms;
    };
    const auto run
        = bench::interleaveBoth("image-pipeline-12mp", kPipelineRounds, processOurs, processTheirs, processFloor);
    bench::printMs("image-pipeline-12mp", run.tool.ours);
    bench::printMs("image-pipeline-12mp-convert", run.tool.baseline);
    bench::printMs("image-pipeline-12mp-floor", run.floor.baseline);
    bench::printRatio("image-pipeline-12mp-vs-imagemagick", run.tool);
    bench::printRatio("image-pipeline-12mp-vs-floor", run.floor);
}

void stripFigure(const QString &folder, const QString &photo)
{
    const qint64 size = QFileInfo(photo).size();
    if (size < kStripLeast) {
        bench::fail("jpeg-strip-8mb: the photo is only " + std::to_string(size) + " bytes");
        return;
    }
    const QString ours = folder + QStringLiteral("/stripped-ours.jpg");
    const QString theirs = folder + QStringLiteral("/copied.jpg");
    const auto stripOurs = [&] {
        QFile::remove(ours);
        return bench::wallMs([&] {
            try {
                QFile in(photo);
                if (!in.open(QIODevice::ReadOnly))
                    return false;
                const QByteArray stripped = stripJpegMetadata(in.readAll());
                return stripped.size() < size && writeBytes(ours, stripped);
            } catch (const std::exception &e) {
                bench::fail(std::string("jpeg-strip-8mb: ") + e.what());
                return false;
            }
        });
    };
    // The floor of a strip that copies the compressed data as it is (ours
    // never decodes it): the file read and written whole, as cp does but
    // without a process start-up that would be most of cp's time here.
    const auto stripTheirs = [&] {
        QFile::remove(theirs);
        return bench::wallMs([&] {
            QFile in(photo);
            if (!in.open(QIODevice::ReadOnly)) {
                bench::fail("jpeg-strip-8mb: cannot read the photo");
                return false;
            }
            const QByteArray bytes = in.readAll();
            return bytes.size() == size && writeBytes(theirs, bytes);
        });
    };
    const auto run = bench::interleave("jpeg-strip-8mb", kStripRounds, stripOurs, stripTheirs);
    bench::printMs("jpeg-strip-8mb", run.ours);
    bench::printMs("jpeg-strip-8mb-copy", run.baseline);
    bench::printRatio("jpeg-strip-8mb", run);
}

} // namespace

int main(int argc, char **argv)
{
    // The allocator as the application runs it.
    platform::tuneAllocator();
    // As with a vault open.
    platform::retainFreedMemory();
    QGuiApplication app(argc, argv);
    QTemporaryDir dir(workRoot() + QStringLiteral("/pellum-bench-XXXXXX"));
    if (!dir.isValid()) {
        bench::fail("images: no work folder");
        return bench::finish();
    }
    const QString photo = makePhoto(dir.path());
    if (photo.isEmpty()) {
        bench::fail("images: ImageMagick could not make the photo");
        return bench::finish();
    }
    pipelineFigure(dir.path(), photo);
    stripFigure(dir.path(), photo);
    return bench::finish();
}
