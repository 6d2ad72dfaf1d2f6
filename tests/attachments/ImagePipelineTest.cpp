/*
 * Checks how input images become stored JPEGs: decoded, turned upright, converted to sRGB on
 * white, scaled down, given a thumbnail and stripped of metadata. Most tests build a small image
 * in memory, send it through processImageBytes(), processImageFile() or decodeImage(), and decode
 * the result again to compare sizes and pixels within a tolerance. Refusals are checked by error
 * code through pipelineError(). The last tests feed hand-written marker sequences to
 * stripJpegMetadata(), where the exact bytes count.
 */
#include "AttachmentTestSupport.h"

#include "attachments/ImagePipeline.h"
#include "platform/Base64.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

using namespace pellum;
using namespace pellum::test;

namespace {

// The write is checked here, so an image format missing from the Qt installation is reported by
// name and not as a puzzling pipeline error later.
QByteArray encoded(const QImage &image, const char *format, int quality = 90)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    EXPECT_TRUE(writer.write(image)) << format;
    return bytes;
}

// Left half red, right half blue.
QImage halves(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(220, 20, 20));
    // The right part takes the odd column: at w = 1 the left half is 0 wide and the picture is all
    // blue. The temporary painter ends with this statement, before the image is returned.
    QPainter(&image).fillRect(w / 2, 0, w - w / 2, h, QColor(20, 20, 220));
    return image;
}

// An Exif APP1 segment holding only an orientation tag.
QByteArray exifOrientation(int orientation)
{
    // Big-endian TIFF header, with the first directory at offset 8. The lengths are given
    // explicitly because the literals contain zero bytes, at which a plain C string would stop.
    QByteArray tiff("MM\x00\x2a\x00\x00\x00\x08", 8);
    tiff += QByteArray("\x00\x01", 2);                              // one entry
    tiff += QByteArray("\x01\x12\x00\x03\x00\x00\x00\x01", 8);     // orientation, SHORT, 1
    // A SHORT sits at the front of its four-byte value field, so orientation 6 is written as 00 06
    // 00 00.
    tiff += char(0) + QByteArray(1, char(orientation)) + QByteArray(2, '\0');
    tiff += QByteArray(4, '\0');                                    // no next IFD
    const QByteArray body = QByteArray("Exif\0\0", 6) + tiff;
    // A JPEG segment length counts its own two bytes but not the marker. Here the body is 6 + 26 =
    // 32 bytes, so the length is 34, written as 00 22.
    const int length = static_cast<int>(body.size()) + 2;
    return QByteArray("\xFF\xE1", 2) + char(length >> 8) + char(length & 0xff) + body;
}

// The first two bytes are the SOI marker, which must stay in front; the new segment lands before
// whatever the encoder wrote next.
QByteArray withSegmentAfterSOI(const QByteArray &jpeg, const QByteArray &segment)
{
    return jpeg.left(2) + segment + jpeg.mid(2);
}

QImage thumbImage(const QString &thumb)
{
    const auto raw = platform::base64DecodeStrict(thumb.toStdU16String());
    EXPECT_TRUE(raw.has_value());
    // EXPECT does not stop the function, so this keeps an invalid string from being dereferenced.
    // The null image returned then fails the caller's size check as well.
    if (!raw)
        return {};
    return QImage::fromData(QByteArray(reinterpret_cast<const char *>(raw->data()), qsizetype(raw->size())), "JPEG");
}

// The markers of the segments in front of the first scan.
std::vector<int> headerMarkers(const QByteArray &jpeg)
{
    std::vector<int> markers;
    // Starts behind the two-byte SOI, which has no length field.
    qsizetype p = 2;
    while (p + 4 <= jpeg.size() && uchar(jpeg[p]) == 0xFF) {
        const int m = uchar(jpeg[p + 1]);
        markers.push_back(m);
        // After the scan header come compressed data without segment lengths, so the walk cannot
        // go on from there.
        if (m == 0xDA)
            break;
        // The length includes its own two bytes, so the marker adds two more: FFDB 0004 0102 is a
        // step of 6.
        p += 2 + ((uchar(jpeg[p + 2]) << 8) | uchar(jpeg[p + 3]));
    }
    return markers;
}

void expectNoMetadata(const QByteArray &jpeg)
{
    // APP0, the JFIF header, is allowed; APP1 to APP15 are not, as Exif, ICC and vendor data live
    // there.
    for (const int m : headerMarkers(jpeg))
        EXPECT_TRUE(m == 0xE0 || (m < 0xE1 || m > 0xEF)) << "APPn " << m;
    for (const int m : headerMarkers(jpeg))
        EXPECT_NE(m, 0xFE) << "comment";
    // The marker walk ends at the first scan, so these searches cover the whole file. The check on
    // the last two bytes rules out data appended after the end marker.
    EXPECT_FALSE(jpeg.contains("Exif"));
    EXPECT_FALSE(jpeg.contains("ICC_PROFILE"));
    EXPECT_TRUE(jpeg.endsWith("\xFF\xD9"));
}

// Gives the error code that run() ends with. If it throws something else or nothing, a failure is
// recorded and encodingFailed returned, a code that no test here expects, so the caller's
// comparison fails too.
ImagePipelineError pipelineError(const std::function<void()> &run)
{
    try {
        run();
    } catch (const ImagePipelineException &e) {
        return e.error();
    } catch (const std::exception &e) {
        ADD_FAILURE() << "other error: " << e.what();
    }
    ADD_FAILURE() << "no pipeline error";
    return ImagePipelineError::encodingFailed;
}

// Compares channel by channel and ignores alpha. The tolerance is needed because JPEG is lossy and
// seldom gives back the exact colour.
bool near(QRgb a, QColor b, int tolerance = 12)
{
    return std::abs(qRed(a) - b.red()) <= tolerance && std::abs(qGreen(a) - b.green()) <= tolerance
        && std::abs(qBlue(a) - b.blue()) <= tolerance;
}

} // namespace

TEST(ImagePipeline, StoredSizesAndThumbnails)
{
    struct Case {
        int w, h;
        qint64 storedW, storedH;
        int thumbW, thumbH;
    };
    // The longer side is bounded to 2560, and to 200 for the thumbnail: 4000 × 3000 shrinks by
    // 0.64 to 2560 × 1920. Smaller images keep their size. In the last case 1 × 2560 / 3000 is
    // below one pixel, so the width must be held at 1.
    const Case cases[] = {
        { 4000, 3000, 2560, 1920, 200, 150 },
        { 150, 100, 150, 100, 150, 100 },
        { 1, 3000, 1, 2560, 1, 200 },
    };
    for (const Case &c : cases) {
        const ProcessedImage out = processImageBytes(encoded(halves(c.w, c.h), "JPEG"));
        EXPECT_EQ(out.info.width, c.storedW) << c.w << "x" << c.h;
        EXPECT_EQ(out.info.height, c.storedH) << c.w << "x" << c.h;
        const QImage stored = QImage::fromData(out.jpeg, "JPEG");
        EXPECT_EQ(stored.size(), QSize(int(c.storedW), int(c.storedH)));
        EXPECT_EQ(thumbImage(out.info.thumb).size(), QSize(c.thumbW, c.thumbH));
        // The thumbnail travels as text inside the note, so its bound is in base64 characters, not
        // in image bytes.
        EXPECT_LE(out.info.thumb.size(), kMaxThumbChars);
        expectNoMetadata(out.jpeg);
    }
}

TEST(ImagePipeline, RotatedPhotoComesOutUprightWithoutItsMetadata)
{
    // Stored 60 × 40 with "rotate 90° clockwise": upright it is 40 × 60 and
    // the stored left (red) half is on top.
    QImage tagged = halves(60, 40);
    // Set before encoding, so that the text can travel in the file and its absence from the output
    // means something.
    tagged.setText(QStringLiteral("Description"), QStringLiteral("konum: 41.0, 29.0"));
    const QByteArray jpeg = withSegmentAfterSOI(encoded(tagged, "JPEG"), exifOrientation(6));
    {
        const ProcessedImage out = processImageBytes(jpeg);
        EXPECT_EQ(out.info.width, 40);
        EXPECT_EQ(out.info.height, 60);
        const QImage upright = QImage::fromData(out.jpeg, "JPEG");
        // Upright, the colours meet at y = 30, so y = 10 and y = 50 lie well inside each half. An
        // image with swapped sides but a half turn too many would have the colours reversed.
        EXPECT_TRUE(near(upright.pixel(20, 10), QColor(220, 20, 20), 40));
        EXPECT_TRUE(near(upright.pixel(20, 50), QColor(20, 20, 220), 40));
        expectNoMetadata(out.jpeg);
        EXPECT_FALSE(out.jpeg.contains("konum"));
    }
}

TEST(ImagePipeline, ColoursAndDepthsBecomeEightBitSRGBOnWhite)
{
    // Transparent PNG: white where it was clear.
    QImage clear(40, 30, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so it has to be cleared before the strip is painted.
    clear.fill(Qt::transparent);
    QPainter(&clear).fillRect(0, 0, 10, 30, QColor(0, 0, 0));
    {
        const ProcessedImage out = processImageBytes(encoded(clear, "PNG"));
        const QImage back = QImage::fromData(out.jpeg, "JPEG");
        // Transparent pixels are stored as zero in all channels, so dropping the alpha without
        // blending would give black here.
        EXPECT_TRUE(near(back.pixel(30, 15), Qt::white));
        EXPECT_TRUE(near(back.pixel(2, 15), Qt::black));
    }
    // Display P3: converted to sRGB, and no profile in the output.
    {
        const QColor p3(200, 90, 60);
        QImage wide(32, 32, QImage::Format_RGB32);
        wide.fill(p3);
        // This labels the pixels without converting them: 200, 90, 60 are from now on Display P3
        // values.
        wide.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
        const ProcessedImage out = processImageBytes(encoded(wide, "PNG"));
        const QColor expected
            = QColorSpace(QColorSpace::DisplayP3).transformationToColorSpace(QColorSpace(QColorSpace::SRgb)).map(p3);
        const QImage back = QImage::fromData(out.jpeg, "JPEG");
        EXPECT_TRUE(near(back.pixel(16, 16), expected, 6)) << qRed(back.pixel(16, 16)) << " vs " << expected.red();
        // Guards against a profile that is simply dropped: the unconverted numbers would come
        // through as p3 and must not match. The tolerance is tightened to 6 so that the two
        // colours stay distinguishable.
        EXPECT_FALSE(near(back.pixel(16, 16), p3, 6));
        expectNoMetadata(out.jpeg);
    }
    // 16 bits per channel.
    {
        QImage deep(50, 20, QImage::Format_RGBA64);
        deep.fill(QColor(10, 200, 30));
        const ProcessedImage out = processImageBytes(encoded(deep, "PNG"));
        EXPECT_EQ(out.info.width, 50);
        EXPECT_TRUE(near(QImage::fromData(out.jpeg, "JPEG").pixel(25, 10), QColor(10, 200, 30)));
    }
    // CMYK JPEG.
    {
        const ProcessedImage out = processImageBytes(readAll(QStringLiteral(PELLUM_TEST_DATA "/cmyk.jpg")));
        EXPECT_EQ(out.info.width, 64);
        EXPECT_EQ(out.info.height, 48);
        const QRgb pixel = QImage::fromData(out.jpeg, "JPEG").pixel(32, 24);
        // Loose bounds on purpose: the exact red depends on how the inks are converted, but a
        // clearly red centre does not.
        EXPECT_GT(qRed(pixel), 150);
        EXPECT_LT(qGreen(pixel), 100);
    }
}

TEST(ImagePipeline, PhonePhotosInHeicAreDecoded)
{
    // 64 × 48, left half red, right half blue, made by heif-enc.
    const QByteArray heic = readAll(QStringLiteral(PELLUM_TEST_DATA "/halves.heic"));
    {
        const ProcessedImage out = processImageBytes(heic);
        EXPECT_EQ(out.info.width, 64);
        EXPECT_EQ(out.info.height, 48);
        const QImage back = QImage::fromData(out.jpeg, "JPEG");
        EXPECT_TRUE(near(back.pixel(10, 24), QColor(220, 20, 20), 30));
        EXPECT_TRUE(near(back.pixel(54, 24), QColor(20, 20, 220), 30));
        expectNoMetadata(out.jpeg);
        EXPECT_FALSE(thumbImage(out.info.thumb).isNull());
    }
    {
        const std::optional<DecodedImage> small = decodeImage(heic, 16);
        ASSERT_TRUE(small.has_value());
        // 64 × 48 with a bound of 16 shrinks by four, which gives 16 × 12.
        EXPECT_EQ(small->size(), QSize(16, 12)) << "the longer side is bounded as for every format";
    }
    {
        // Stored in Adobe RGB with its ICC profile (188, 26, 26 there): shown
        // in sRGB as the red it was made from.
        const QImage wide = QImage::fromData(
            processImageBytes(readAll(QStringLiteral(PELLUM_TEST_DATA "/halves-adobergb.heic"))).jpeg, "JPEG");
        // Ignoring the profile would leave red at about 188, which is 32 away from 220 and outside
        // the tolerance of 16.
        EXPECT_TRUE(near(wide.pixel(10, 24), QColor(220, 20, 20), 16)) << qRed(wide.pixel(10, 24));
        EXPECT_TRUE(near(wide.pixel(54, 24), QColor(20, 20, 220), 16)) << qBlue(wide.pixel(54, 24));
    }
    // Cut short, or only its file type box: refused like any broken image.
    for (const qsizetype keep : { qsizetype(40), heic.size() / 2, heic.size() - 20 })
        EXPECT_EQ(pipelineError([&] { processImageBytes(heic.left(keep)); }), ImagePipelineError::undecodable) << keep;
}

TEST(ImagePipeline, BadInputIsRefusedBeforeDecoding)
{
    const QByteArray jpeg = encoded(halves(64, 64), "JPEG");
    // A PNG header that claims 10 001 × 10 000 pixels, without any data.
    QByteArray huge = encoded(QImage(1, 1, QImage::Format_RGB32), "PNG");
    // In a PNG the width is at bytes 16 to 19 and the height at 20 to 23, high byte first: 0x2711
    // is 10 001 and 0x2710 is 10 000. Their product is 100 010 000, just above the largest
    // accepted pixel count.
    huge[16] = 0, huge[17] = 0, huge[18] = char(0x27), huge[19] = char(0x11);
    huge[20] = 0, huge[21] = 0, huge[22] = char(0x27), huge[23] = char(0x10);
    // Complete and well formed, so the refusal is about the format: Qt can render SVG where its
    // plugin is installed, and the pipeline must still say no.
    const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><rect width=\"10\" "
                           "height=\"10\"/></svg>";
    const QByteArray pdf = "%PDF-1.4\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n";
    const std::pair<const char *, QByteArray> undecodable[] = {
        { "text", "bu bir görsel değil" },
        { "empty", QByteArray() },
        { "truncated", jpeg.left(40) },
        { "svg", svg },
        { "pdf", pdf },
        { "10001x10000", huge },
    };
    for (const auto &[name, bytes] : undecodable)
        EXPECT_EQ(pipelineError([&] { processImageBytes(bytes); }), ImagePipelineError::undecodable) << name;

    // 50 MiB are taken, one byte more is not; the limit is the byte count.
    const QByteArray small = encoded(halves(30, 20), "PNG");
    // Zeros after the end of a PNG do not change the picture, so the input can be brought to the
    // exact limit while staying decodable.
    QByteArray exact = small + QByteArray(kMaxImageInputBytes - small.size(), '\0');
    EXPECT_EQ(processImageBytes(exact).info.width, 30);
    exact.append('\0');
    EXPECT_EQ(pipelineError([&] { processImageBytes(exact); }), ImagePipelineError::tooLarge);
}

TEST(ImagePipeline, FilesAreReadOnceAndOnlyWhenRegularAndSmallEnough)
{
    QTemporaryDir dir;
    const QByteArray small = encoded(halves(30, 20), "PNG");
    const QString exact = dir.filePath(QStringLiteral("tam.png"));
    // The same padding as for bytes in memory, now on disk: the limit itself is accepted, and the
    // next file is one byte longer.
    writeAll(exact, small + QByteArray(kMaxImageInputBytes - small.size(), '\0'));
    EXPECT_EQ(processImageFile(exact).info.height, 20);

    const QString over = dir.filePath(QStringLiteral("fazla.png"));
    writeAll(over, small + QByteArray(kMaxImageInputBytes + 1 - small.size(), '\0'));
    EXPECT_EQ(pipelineError([&] { processImageFile(over); }), ImagePipelineError::tooLarge);

    const QString fifo = dir.filePath(QStringLiteral("boru"));
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const QString link = dir.filePath(QStringLiteral("bag.png"));
    // The link points to the file that was accepted above, so a refusal can come from the link
    // alone and not from what it leads to.
    ASSERT_EQ(::symlink(exact.toLocal8Bit().constData(), link.toLocal8Bit().constData()), 0);
    for (const QString &path : { dir.path(), fifo, link })
        EXPECT_EQ(pipelineError([&] { processImageFile(path); }), ImagePipelineError::undecodable)
            << path.toStdString();
    // Any standard exception will do for a missing file; no pipeline error code is demanded.
    EXPECT_THROW(processImageFile(dir.filePath(QStringLiteral("yok.png"))), std::exception);
}

TEST(ImagePipeline, DecodeBoundsTheLongerSideAndThePixelCount)
{
    // 10 000 × 10 000 is the largest accepted image (one bit per pixel
    // keeps the fixture small).
    QImage square(10000, 10000, QImage::Format_Mono);
    // At one bit per pixel the source takes about 12.5 MB in memory, where 32 bits would need 400
    // MB. The fill is needed because the pixels start out undefined.
    square.fill(0);
    const QByteArray png = encoded(square, "PNG");
    const std::optional<DecodedImage> decoded = decodeImage(png, kStoredImageMaxPixel);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->size(), QSize(2560, 2560));

    const std::optional<DecodedImage> viewer = decodeImage(encoded(halves(6000, 4000), "JPEG"), kViewerImageMaxPixel);
    ASSERT_TRUE(viewer.has_value());
    // 4000 × 4096 / 6000 is 2730.67, so the shorter side is rounded to the nearest pixel and not
    // cut to 2730.
    EXPECT_EQ(viewer->size(), QSize(4096, 2731));
    // Never enlarged.
    EXPECT_EQ(decodeImage(encoded(halves(30, 20), "BMP"), kGridThumbMaxPixel)->size(), QSize(30, 20));
}

namespace {

// Writing the bytes as hex text keeps zeros and marker bytes readable, and the length follows from
// the text.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

} // namespace

TEST(JpegStrip, KeepsStructureDropsMetadata)
{
    // SOI APP0 APP1 APP2 APP14 COM DQT, fill bytes, SOS with stuffed bytes
    // and a restart, EOI, trailing garbage.
    const QByteArray app0 = hex("FFE000104A46494600010100000100010000");
    const QByteArray app1 = hex("FFE100074578696600");
    const QByteArray app2 = hex("FFE2000649434300");
    const QByteArray app14 = hex("FFEE0005414400");
    const QByteArray com = hex("FFFE0005686900");
    const QByteArray dqt = hex("FFDB00040102");
    const QByteArray sos = hex("FFDA0003AA");
    // FF00 is a stuffed data byte and FFD0 a restart marker, so neither ends the scan. The closing
    // FFFF are fill bytes in front of the end marker and are expected to stay.
    const QByteArray data = hex("1234FF0056FFD07890FFFF");
    const QByteArray eoi = hex("FFD9");
    // dqt.mid(1) drops the segment's own FF, because the last of the three FF bytes takes its
    // place. Two of them are therefore fill, and the expected output has none left before this
    // segment.
    const QByteArray input
        = hex("FFD8") + app0 + app1 + app2 + app14 + com + hex("FFFFFF") + dqt.mid(1) + sos + data + eoi + "tail";
    // APP0 stays, while APP1, APP2, APP14 and the comment go. The scan is copied byte for byte,
    // and the text behind the end marker is cut off.
    const QByteArray expected = hex("FFD8") + app0 + dqt + sos + data + eoi;
    EXPECT_EQ(stripJpegMetadata(input).toHex(), expected.toHex());
    // Idempotent.
    EXPECT_EQ(stripJpegMetadata(expected), expected);
    // A real JPEG still decodes to the same pixels.
    const QByteArray real = withSegmentAfterSOI(encoded(halves(32, 16), "JPEG"), exifOrientation(1));
    const QByteArray stripped = stripJpegMetadata(real);
    EXPECT_LT(stripped.size(), real.size());
    // Exact equality, with no tolerance: the compressed data is copied and not encoded again.
    EXPECT_EQ(QImage::fromData(stripped, "JPEG"), QImage::fromData(real, "JPEG"));
}

TEST(JpegStrip, RefusesBrokenStructure)
{
    // Each entry breaks one rule. In "overrun" the length 0x20 claims 30 bytes after itself where
    // four remain; in "length below 2" it would not even cover its own field; in "byte between
    // segments" a 00 stands where the next FF must be.
    const std::pair<const char *, QByteArray> cases[] = {
        { "short", hex("FFD8FF") },
        { "no SOI", hex("FFD9FFD9") },
        { "no EOI", hex("FFD8FFDB00040102") },
        { "length below 2", hex("FFD8FFDB0001FFD9") },
        { "overrun", hex("FFD8FFDB00200102FFD9") },
        { "second SOI", hex("FFD8FFD8FFD9") },
        { "marker 00", hex("FFD8FF00FFD9") },
        { "byte between segments", hex("FFD8FFDB0004010200FFD9") },
        { "scan runs off the end", hex("FFD8FFDA0003AA1234") },
        { "only fill bytes", hex("FFD8FFFFFF") },
    };
    // Broken input has to end in the exception, since a partly stripped result could still carry
    // metadata.
    for (const auto &[name, bytes] : cases)
        EXPECT_THROW(stripJpegMetadata(bytes), NotJpegException) << name;
}
