/*
 * Picks the recognition languages, sizes the page image and turns recognised boxes, given as
 * fractions of the page, into PdfLine records in page units.
 */
#include "import/PdfOcr.h"

#include <algorithm>
#include <cmath>

namespace pellum::PdfOcr {

// Keeps tr-TR ahead of en-US whatever the order of supported; empty when neither is there.
QStringList languages(const QStringList &supported)
{
    QStringList out;
    for (const QString &code : { QStringLiteral("tr-TR"), QStringLiteral("en-US") }) {
        if (supported.contains(code))
            out.append(code);
    }
    return out;
}

std::optional<RenderSize> renderSize(double width, double height)
{
    // Negated so that NaN is turned away too.
    if (!(width > 0) || !(height > 0))
        return std::nullopt;
    // The longer side is held to 2600 pixels and the enlargement to 3: 595 x 842 gives 3.0, so
    // 1785 x 2526.
    const double scale = std::min(2600.0 / std::max(width, height), 3.0);
    const auto side = [scale](double points) { return std::max(1, int(std::trunc(points * scale))); };
    return RenderSize { scale, QSize(side(width), side(height)) };
}

std::vector<PdfLine> lines(const std::vector<Observation> &observations, double width, double height)
{
    if (observations.empty())
        return {};
    std::vector<double> heights;
    heights.reserve(observations.size());
    for (const Observation &o : observations)
        heights.push_back(o.box.height() * height);
    std::sort(heights.begin(), heights.end());
    const std::size_t n = heights.size();
    const double median = n % 2 == 1 ? heights[n / 2] : (heights[n / 2 - 1] + heights[n / 2]) / 2.0;
    std::vector<PdfLine> out;
    out.reserve(n);
    for (const Observation &o : observations) {
        PdfLine line;
        line.text = o.text;
        // One size for the whole page: PdfMarkdown::build joins text lines only at equal sizes, so
        // uneven box heights would split paragraphs.
        line.size = median;
        line.x = width * o.box.left();
        // The box's maximum y is its upper edge in lower-left coordinates.
        line.top = height * (1.0 - (o.box.top() + o.box.height()));
        line.ocr = true;
        out.push_back(std::move(line));
    }
    return out;
}

} // namespace pellum::PdfOcr
