#pragma once

// A PDF document read through poppler: its pages' sizes as shown, their
// words with boxes and fonts, and page images for text recognition. Used on
// one thread at a time.

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace pellum {

struct PdfWord {
    QString text;
    QRectF box; // points, top-left origin, in the page as shown
    bool spaceAfter = false;
    QString fontName; // empty when unknown
    double fontSize = 0; // 0 when unknown
};

// The words of one line, in their order.
struct PdfWordLine {
    std::vector<PdfWord> words;
};

class PdfDocument {
public:
    enum class OpenStatus { ok, unreadable, locked };

    // None with the reason when the bytes do not open as a PDF or need a
    // password. The bytes must stay alive as long as the document.
    static std::unique_ptr<PdfDocument> open(const QByteArray &data, OpenStatus *status);
    virtual ~PdfDocument();

    virtual int pageCount() const = 0;
    // The crop box's size as shown (width and height exchanged for a page
    // turned by 90 or 270 degrees); none when the page cannot be read.
    virtual std::optional<QSizeF> pageSize(int index) const = 0;
    // The page's text lines as the library finds them; none when the page
    // cannot be read or the stop flag was raised.
    virtual std::optional<std::vector<PdfWordLine>> lines(int index, const std::atomic<bool> &stop) const = 0;
    // The page drawn upright on white at `scale` pixels per point, cut to
    // the given pixel size; a null image when it cannot be drawn or the
    // stop flag was raised.
    virtual QImage render(int index, double scale, QSize pixels, const std::atomic<bool> &stop) const = 0;
};

} // namespace pellum
