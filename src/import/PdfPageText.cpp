#include "import/PdfPageText.h"

#include "import/PdfTextCollector.h"
#include "markdown/ExtractedText.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace pellum {

std::optional<PdfLineStyle> pdfLineStyle(const PdfWordLine &line)
{
    double maxSize = 0;
    bool allBold = true;
    bool sawText = false;
    for (const PdfWord &word : line.words) {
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

namespace {

// How far apart two baselines may be and still be one visual line: as much
// as a line's box is grown when drawing origins are matched to it.
constexpr double kSameBaseline = 1.0;
// A gap narrower than this share of the font size joins two pieces of a
// line without a space.
constexpr double kWordGap = 0.1;

struct FoundLine {
    std::vector<PdfWord> words;
    QRectF box; // in the page as shown
    PdfLine line;
    QRectF upright; // the box on the page before its turn, from its top
};

// The import line of some words: their text, box and style. None when
// nothing visible is left.
std::optional<FoundLine> lineOfWords(std::vector<PdfWord> words)
{
    QString text;
    QRectF box;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const PdfWord &word = words[i];
        text += word.text;
        if (word.spaceAfter && i + 1 < words.size())
            text += QLatin1Char(' ');
        box = box.isNull() ? word.box : box.united(word.box);
    }
    if (text.isEmpty() || text::cleanExtractedText(text).isEmpty())
        return std::nullopt;
    const std::optional<PdfLineStyle> style = pdfLineStyle(PdfWordLine { words });
    const double fontSize = style ? style->size : box.height();
    const double descender = style ? style->descender : -0.21 * fontSize;
    FoundLine found { std::move(words), box, {}, box };
    found.line.text = text;
    found.line.size = fontSize;
    found.line.bold = style && style->bold;
    // The library's boxes are already in the page as shown, from its top
    // left corner: the lower edge is the box's bottom.
    found.line.x = box.left();
    found.line.top = box.bottom() + descender - fontSize;
    return found;
}

// A turned page shows its lines on their side: they are joined on the
// page as drawn, before the turn, where they run from left to right.
QRectF uprightBox(const QRectF &shown, const std::optional<PdfPageFrame> &frame)
{
    if (!frame || frame->rotation == 0)
        return shown;
    const double width = frame->cropBox.width();
    const double height = frame->cropBox.height();
    const auto upright = [&](QPointF p) {
        switch (frame->rotation) {
        case 90:
            return QPointF(p.y(), height - p.x());
        case 180:
            return QPointF(width - p.x(), height - p.y());
        case 270:
            return QPointF(width - p.y(), p.x());
        default:
            return p;
        }
    };
    return QRectF(upright(shown.topLeft()), upright(shown.bottomRight())).normalized();
}

// The line's box and words on the page as drawn, before its turn.
void placeUpright(FoundLine &found, const std::optional<PdfPageFrame> &frame)
{
    found.upright = uprightBox(found.box, frame);
    found.line.words.clear();
    found.line.words.reserve(found.words.size());
    for (const PdfWord &word : found.words) {
        const QRectF box = uprightBox(word.box, frame);
        found.line.words.push_back(PdfCell { word.text, box.left(), box.right() });
    }
}

// The baseline on the upright page: the lower edge less the descender.
double baselineOf(const FoundLine &found)
{
    const double descender = found.line.top + found.line.size - found.box.bottom();
    return found.upright.bottom() + descender;
}

// A list's marker and its text drawn apart in one line (the marker, a tab,
// the text): the first word, a short token with at most one letter (a
// bullet, "1.", "a)"), then a gap of at least the font size. The two pieces
// are the line's cells.
void splitMarkerApart(FoundLine &found, const std::optional<PdfPageFrame> &frame)
{
    if (found.words.size() < 2)
        return;
    const PdfWord &first = found.words.front();
    const std::u32string scalars = text::scalarsOf(first.text);
    if (scalars.empty() || scalars.size() > 4)
        return;
    if (std::count_if(scalars.begin(), scalars.end(), [](char32_t c) { return QChar::isLetter(c); }) > 1)
        return;
    const QRectF marker = uprightBox(first.box, frame);
    QRectF rest;
    QString text;
    for (std::size_t i = 1; i < found.words.size(); ++i) {
        const PdfWord &word = found.words[i];
        text += word.text;
        if (word.spaceAfter && i + 1 < found.words.size())
            text += QLatin1Char(' ');
        rest = rest.isNull() ? uprightBox(word.box, frame) : rest.united(uprightBox(word.box, frame));
    }
    if (rest.left() - marker.right() < found.line.size)
        return;
    found.line.cells = { PdfCell { first.text, marker.left(), marker.right() }, PdfCell { text, rest.left(), rest.right() } };
}

bool overlapsAcross(const QRectF &a, const QRectF &b)
{
    return a.left() < b.right() && b.left() < a.right();
}

// The library hands out a list's marker column and its text column, or the
// cells of a table row, as lines of their own. Lines drawn one after the
// other on one baseline, side by side, are one visual line: joined left to
// right. Lines that are not drawn in a row (two columns of text) stay apart.
// `lines` are in drawing order.
std::vector<FoundLine> joinVisualLines(std::vector<FoundLine> lines, const std::optional<PdfPageFrame> &frame)
{
    std::vector<FoundLine> joined;
    std::size_t at = 0;
    while (at < lines.size()) {
        std::vector<FoundLine> group { std::move(lines[at]) };
        const double baseline = baselineOf(group.front());
        std::size_t next = at + 1;
        for (; next < lines.size(); ++next) {
            const FoundLine &candidate = lines[next];
            if (std::abs(baselineOf(candidate) - baseline) > kSameBaseline)
                break;
            const bool beside = std::none_of(group.begin(), group.end(),
                [&candidate](const FoundLine &member) { return overlapsAcross(member.upright, candidate.upright); });
            if (!beside)
                break;
            group.push_back(std::move(lines[next]));
        }
        at = next;
        if (group.size() == 1) {
            joined.push_back(std::move(group.front()));
            continue;
        }
        std::stable_sort(group.begin(), group.end(),
            [](const FoundLine &a, const FoundLine &b) { return a.upright.left() < b.upright.left(); });
        std::vector<PdfWord> words;
        std::vector<PdfCell> cells;
        cells.reserve(group.size());
        for (std::size_t i = 0; i < group.size(); ++i) {
            cells.push_back(PdfCell { group[i].line.text, group[i].upright.left(), group[i].upright.right() });
            if (i > 0 && !words.empty()) {
                const double gap = group[i].upright.left() - group[i - 1].upright.right();
                words.back().spaceAfter = gap >= kWordGap * std::max(group[i - 1].line.size, group[i].line.size);
            }
            for (PdfWord &word : group[i].words)
                words.push_back(std::move(word));
        }
        if (std::optional<FoundLine> line = lineOfWords(std::move(words))) {
            placeUpright(*line, frame);
            line->line.cells = std::move(cells);
            joined.push_back(std::move(*line));
        }
    }
    return joined;
}

} // namespace

std::optional<PdfPage> extractPageLines(const PdfDocument &document, PdfContentDocument *content,
    int index, const std::atomic<bool> &stop)
{
    const std::optional<QSizeF> size = document.pageSize(index);
    if (!size)
        return std::nullopt;
    PdfPage page { size->width(), size->height(), {} };
    const auto lines = document.lines(index, stop);
    if (!lines)
        return page;
    const std::optional<PdfPageFrame> frame
        = content ? content->pageFrame(index) : std::optional<PdfPageFrame>();
    std::vector<QRectF> boxes;
    std::vector<FoundLine> found;
    for (const PdfWordLine &line : *lines) {
        std::optional<FoundLine> made = lineOfWords(line.words);
        if (!made)
            continue;
        placeUpright(*made, frame);
        splitMarkerApart(*made, frame);
        boxes.push_back(made->box);
        found.push_back(std::move(*made));
    }
    // The content-stream origins are in default user space, the line boxes
    // in the page as shown: turn the origins first.
    std::vector<QPointF> origins;
    if (content && !found.empty()) {
        if (frame) {
            if (const auto drawn = pageDrawingOrigins(*content, index, stop)) {
                origins.reserve(drawn->size());
                for (const QPointF &point : *drawn)
                    origins.push_back(shownPoint(point, *frame));
            }
        }
    }
    std::vector<FoundLine> ordered;
    ordered.reserve(found.size());
    for (const int i : orderLinesByDrawing(boxes, origins))
        ordered.push_back(std::move(found[std::size_t(i)]));
    // Only the drawing order tells a row of one table or list from the same
    // line of two columns: without it the lines stay as the library gives
    // them.
    if (!origins.empty())
        ordered = joinVisualLines(std::move(ordered), frame);
    for (FoundLine &line : ordered)
        page.lines.push_back(std::move(line.line));
    return page;
}

} // namespace pellum
