#include "import/PdfPageText.h"

#include "import/PdfTextCollector.h"
#include "markdown/ExtractedText.h"

#include <algorithm>
#include <numeric>

namespace pellum {

std::optional<PdfLineStyle> pdfLineStyle(const platform::PdfWordLine &line)
{
    double maxSize = 0;
    bool allBold = true;
    bool sawText = false;
    for (const platform::PdfWord &word : line.words) {
        if (word.fontName.isEmpty() && word.fontSize <= 0)
            continue;
        if (text::cleanExtractedText(word.text).isEmpty())
            continue;
        sawText = true;
        if (allBold) {
            const QString name = word.fontName.toLower();
            allBold = name.contains(QLatin1String("bold")) || name.contains(QLatin1String("black"));
        }
        maxSize = std::max(maxSize, word.fontSize);
    }
    if (!sawText || !(maxSize > 0))
        return std::nullopt;
    return PdfLineStyle { maxSize, -0.21 * maxSize, allBold };
}

std::vector<int> orderLinesByDrawing(const std::vector<QRectF> &lines, const std::vector<QPointF> &origins)
{
    std::vector<int> order(lines.size());
    std::iota(order.begin(), order.end(), 0);
    if (origins.empty())
        return order;
    std::vector<long> keys(lines.size());
    long running = -1;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const QRectF grown = lines[i].adjusted(-1, -1, 1, 1);
        for (std::size_t k = 0; k < origins.size(); ++k) {
            const QPointF &o = origins[k];
            // Lower edges inclusive, upper edges exclusive.
            if (o.x() >= grown.left() && o.x() < grown.right() && o.y() >= grown.top() && o.y() < grown.bottom()) {
                running = long(k);
                break;
            }
        }
        keys[i] = running;
    }
    std::stable_sort(
        order.begin(), order.end(), [&keys](int a, int b) { return keys[std::size_t(a)] < keys[std::size_t(b)]; });
    return order;
}

std::optional<PdfPage> extractPageLines(const platform::PdfDocument &document, platform::PdfContentDocument *content,
    int index, const std::atomic<bool> &stop)
{
    const std::optional<QSizeF> size = document.pageSize(index);
    if (!size)
        return std::nullopt;
    PdfPage page { size->width(), size->height(), {} };
    const auto lines = document.lines(index, stop);
    if (!lines)
        return page;
    std::vector<QRectF> boxes;
    std::vector<PdfLine> found;
    for (const platform::PdfWordLine &line : *lines) {
        QString text;
        QRectF box;
        for (std::size_t i = 0; i < line.words.size(); ++i) {
            const platform::PdfWord &word = line.words[i];
            text += word.text;
            if (word.spaceAfter && i + 1 < line.words.size())
                text += QLatin1Char(' ');
            box = box.isNull() ? word.box : box.united(word.box);
        }
        if (text.isEmpty() || text::cleanExtractedText(text).isEmpty())
            continue;
        const std::optional<PdfLineStyle> style = pdfLineStyle(line);
        const double fontSize = style ? style->size : box.height();
        const double descender = style ? style->descender : -0.21 * fontSize;
        PdfLine out;
        out.text = text;
        out.size = fontSize;
        out.bold = style && style->bold;
        // The library's boxes are already in the page as shown, from its top
        // left corner: the lower edge is the box's bottom.
        out.x = box.left();
        out.top = box.bottom() + descender - fontSize;
        found.push_back(std::move(out));
        boxes.push_back(box);
    }
    // The content-stream origins are in default user space, the line boxes
    // in the page as shown: turn the origins first.
    std::vector<QPointF> origins;
    if (content && !found.empty()) {
        if (const std::optional<platform::PdfPageFrame> frame = content->pageFrame(index)) {
            if (const auto drawn = pageDrawingOrigins(*content, index, stop)) {
                origins.reserve(drawn->size());
                for (const QPointF &point : *drawn)
                    origins.push_back(shownPoint(point, *frame));
            }
        }
    }
    for (const int i : orderLinesByDrawing(boxes, origins))
        page.lines.push_back(std::move(found[std::size_t(i)]));
    return page;
}

} // namespace pellum
