#pragma once

// The one form every note image is stored in: a JPEG whose longer side is at
// most 2560 pixels, redrawn in sRGB on white, without any metadata segment,
// with its pixel size and a small base64 JPEG thumbnail. Also the
// downscaling decode the viewer and the grid use for display.
//
// Every function is stateless and blocking: callers run them off the GUI
// thread. Only JPEG, PNG, GIF, BMP, WebP and TIFF are decoded (recognised
// from the bytes, never from a name); SVG, PDF and every other format Qt
// might have a plugin for are refused.

#include <QByteArray>
#include <QImage>
#include <QString>

#include <exception>
#include <optional>

namespace pellum {

inline constexpr qint64 kMaxImageInputBytes = 52'428'800;
inline constexpr qint64 kMaxImagePixels = 100'000'000;
inline constexpr int kStoredImageMaxPixel = 2560;
inline constexpr int kViewerImageMaxPixel = 4096;
inline constexpr int kGridThumbMaxPixel = 400;
inline constexpr int kThumbMaxSide = 200;
inline constexpr qsizetype kMaxThumbChars = 16384;

enum class ImagePipelineError { tooLarge, undecodable, encodingFailed };

class ImagePipelineException final : public std::exception {
public:
    explicit ImagePipelineException(ImagePipelineError error)
        : error_(error)
    { }
    ImagePipelineError error() const { return error_; }
    const char *what() const noexcept override;

private:
    ImagePipelineError error_;
};

// The bytes do not follow the JPEG marker structure.
class NotJpegException final : public std::exception {
public:
    const char *what() const noexcept override;
};

// What an import hands to the pipeline: the picked file itself, read where
// it is, or bytes already in memory.
struct ImageInput {
    enum class Kind { file, data };
    Kind kind = Kind::data;
    QString path;
    QByteArray bytes;

    static ImageInput ofFile(QString path) { return { Kind::file, std::move(path), {} }; }
    static ImageInput ofData(QByteArray bytes) { return { Kind::data, {}, std::move(bytes) }; }
};

// A decoded image, upright, ready to draw.
using DecodedImage = QImage;

struct ImageInfo {
    qint64 width = 0;
    qint64 height = 0;
    QString thumb; // standard base64 with padding, at most kMaxThumbChars
    friend bool operator==(const ImageInfo &, const ImageInfo &) = default;
};

struct ProcessedImage {
    QByteArray jpeg;
    ImageInfo info;
    friend bool operator==(const ProcessedImage &, const ProcessedImage &) = default;
};

// The file is opened once (not following a link, never blocking on a FIFO),
// checked to be a regular file of at most kMaxImageInputBytes through that
// descriptor, and read from it with that bound, so a file swapped or
// growing meanwhile is never read unbounded. Throws ImagePipelineException,
// NotJpegException, or FileSystemError when the file cannot be opened.
ProcessedImage processImageFile(const QString &path);
// Throws ImagePipelineException or NotJpegException.
ProcessedImage processImageBytes(const QByteArray &bytes);

// Upright and at most maxPixel on its longer side (never enlarged); none
// for anything not an allowed, readable image, or one of more than
// kMaxImagePixels (tested from the header before any pixel is decoded).
std::optional<DecodedImage> decodeImage(const QByteArray &bytes, int maxPixel);

// The image in sRGB, 8 bits per channel, on opaque white, at that size.
// Throws ImagePipelineException(encodingFailed).
DecodedImage redrawImage(const DecodedImage &image, int width, int height);
// Throws ImagePipelineException(encodingFailed).
QByteArray encodeJPEG(const DecodedImage &image, double quality);
// The thumbnail (at most 200 on its longer side) as base64 of a stripped
// JPEG, at the best quality that fits in kMaxThumbChars. Throws
// ImagePipelineException(encodingFailed) or NotJpegException.
QString makeThumb(const DecodedImage &image);

// The JPEG without its APP1…APP15 segments and comments, fill bytes between
// segments and anything after the end-of-image marker; every other byte
// kept as it was. Throws NotJpegException.
QByteArray stripJpegMetadata(const QByteArray &bytes);

} // namespace pellum
