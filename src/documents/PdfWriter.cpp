/*
 * Lays a note out on A4 pages and writes it as a PDF. Text is broken into lines against a device
 * of 72 dots per inch, so font metrics, page measures and the writer's units are all points. The
 * page layout keeps a pen height that starts at the top and sinks towards the bottom margin, and
 * emits drawing ops, which go to a sink or into a record. The file writer's sink paints each op at
 * once and collects the characters a reader could not copy; these are added as hidden text before
 * the bytes reach the file.
 */
#include "documents/PdfWriter.h"

#include "documents/ExportText.h"
#include "platform/FileCalls.h"
#include "platform/desktop/PdfHiddenText.h"

#include <QBuffer>
#include <QFile>
#include <QFontInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImageReader>
#include <QPageLayout>
#include <QPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextCharFormat>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <set>
#include <unistd.h>

namespace pellum {
namespace {

constexpr char16_t kBallotOpen = 0x2610;
constexpr char16_t kBallotDone = 0x2611;
constexpr double kBaseSize = 11;
constexpr double kCodeSize = 9.5;
// Keeps a floor of an exact quotient from landing one below it.
constexpr double kEpsilon = 1e-9;

// Nothing is painted on this device: it has no paint engine and just answers questions about its
// size. At 72 dots per inch one pixel is one point, so layouts and font metrics built on it give
// points whatever screen the program runs on.
class PointDevice final : public QPaintDevice {
public:
    QPaintEngine *paintEngine() const override { return nullptr; }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth:
            return static_cast<int>(pdf::kPageWidth);
        case PdmHeight:
            return static_cast<int>(pdf::kPageHeight);
        case PdmWidthMM:
            return 210;
        case PdmHeightMM:
            return 297;
        case PdmNumColors:
            return 0x7fffffff;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 72;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return static_cast<int>(devicePixelRatioFScale());
        }
        return 0;
    }
};

// Qt quietly puts another family in place of one it lacks, so the test asks which family the font
// resolved to.
bool installed(const QString &family)
{
    QFont font(family);
    font.setPointSizeF(kBaseSize);
    return QFontInfo(font).family().compare(family, Qt::CaseInsensitive) == 0;
}

// The list is in order of preference; the result is empty when none of the families is there.
QString firstInstalled(const QStringList &families)
{
    for (const QString &family : families) {
        if (installed(family))
            return family;
    }
    return {};
}

// The PDF's text layer maps each embedded glyph back to the character that
// selects it in the face's character map. A glyph that shaping substitutes
// (the contextual alternates a face such as Inter picks around digits and
// capitals, a code face's ligatures) has no such character, and readers lose
// it. Latin, Greek and Cyrillic text is laid out without those substitutions;
// scripts that need shaping are shaped all the same.
QFont textLayerFont(QFont font)
{
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

// The font the layout gives the character at `position`.
QFont fontAt(const QTextLayout &layout, int position)
{
    // Ranges are half open: one with start 3 and length 2 covers positions 3 and 4. A position
    // outside them has the layout's own font.
    for (const QTextLayout::FormatRange &range : layout.formats()) {
        if (position >= range.start && position < range.start + range.length)
            return range.format.font();
    }
    return layout.font();
}

// Whether the PDF's text layer can map what is drawn for the character at
// `position` (`length` code units) back to it. The engine maps an embedded
// glyph back only to a character of the Basic Multilingual Plane, and the
// empty box drawn for a character no installed face has to none at all.
bool reachesTextLayer(const QTextLine &line, const QTextLayout &layout, int position, int length, char32_t c)
{
    // The tests run from cheap to dear. U+1F600 is given up right here, "a" passes at the next
    // one, and the glyphs are looked at just for what the font itself does not have.
    if (c > 0xFFFF)
        return false;
    // Every face the writer picks has the ASCII letters, digits and signs.
    if (c < 0x80 || QChar::isSpace(c) || QChar::category(c) == QChar::Other_Control)
        return true;
    if (QFontMetricsF(fontAt(layout, position), pdfMetricsDevice()).inFontUcs4(c))
        return true;
    // Another face may stand in for the font; what it drew tells.
    for (const QGlyphRun &run : line.glyphRuns(position, length)) {
        for (const quint32 glyph : run.glyphIndexes()) {
            // Glyph 0 is the box for a missing character; a different index means that some face
            // had the character.
            if (glyph != 0)
                return true;
        }
    }
    return false;
}

// The pieces of a drawn line that the text layer would lose, each to be laid
// over its place unseen: runs of characters next to each other.
void collectLostText(const PdfOp &op, int page, std::vector<platform::PdfHiddenText> &out)
{
    // Walks the line by code points and gathers neighbours that are lost into one piece. In "a😀😀b"
    // the run starts at code unit 1 and is flushed at 5, so the piece holds units 1 to 4.
    const QTextLayout &layout = *op.layout;
    const QTextLine line = layout.lineAt(op.line);
    const QString &text = layout.text();
    const int end = line.textStart() + line.textLength();
    int runStart = -1;
    const auto flush = [&](int at) {
        if (runStart < 0)
            return;
        // In right-to-left text the end of a run lies left of its start, hence the smaller edge
        // below and the absolute width.
        const double left = line.cursorToX(runStart);
        const double right = line.cursorToX(at);
        platform::PdfHiddenText piece;
        piece.page = page;
        // Cursor positions are in the layout's coordinates; taking off the line's own x and adding
        // the op's moves them onto the page.
        piece.x = op.x + std::min(left, right) - line.x();
        piece.baseline = op.y;
        piece.width = std::abs(right - left);
        piece.size = fontAt(layout, runStart).pointSizeF();
        piece.text = text.mid(runStart, at - runStart);
        out.push_back(std::move(piece));
        runStart = -1;
    };
    for (int i = line.textStart(); i < end;) {
        char32_t c = text.at(i).unicode();
        int length = 1;
        // A pair counts as one character when both halves lie in this line. A lone half is tested
        // by itself.
        if (text.at(i).isHighSurrogate() && i + 1 < end && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            length = 2;
        }
        if (reachesTextLayer(line, layout, i, length, c))
            flush(i);
        else if (runStart < 0)
            runStart = i;
        i += length;
    }
    // A run that reaches the end of the line has no later character to close it.
    flush(end);
}

// In doubles 0.3 / 0.1 is 2.9999999999999996, which a bare floor turns into 2; the small addition
// makes it 3. Negative space gives a negative count, which place() treats as no room.
int floorLines(double space, double lineHeight)
{
    return static_cast<int>(std::floor(space / lineHeight + kEpsilon));
}

} // namespace

QTextCharFormat PDFPageLayout::charFormat(const QFont &font, const QColor &color, std::optional<QColor> background) const
{
    // A document uses a handful of formats, each for thousands of pieces.
    for (const CachedFormat &cached : formats_) {
        // A linear search is enough for so few entries. The font is compared last, after the two
        // colours have ruled out most misses.
        if (cached.color == color && cached.background == background && cached.font == font)
            return cached.format;
    }
    QTextCharFormat format;
    format.setFont(font);
    format.setForeground(color);
    if (background)
        format.setBackground(*background);
    formats_.push_back({ font, color, background, format });
    return format;
}

const QColor PDFPageLayout::textColor = QColor(0x1A, 0x1A, 0x18);
const QColor PDFPageLayout::secondaryColor = QColor(0x5E, 0x5D, 0x58);
const QColor PDFPageLayout::accentColor = QColor(0xC2, 0x41, 0x0C);
const QColor PDFPageLayout::chipColor = QColor(0xF1, 0xF0, 0xEC);
const QColor PDFPageLayout::borderColor = QColor(0xE4, 0xE3, 0xDE);

const QPaintDevice *pdfMetricsDevice()
{
    // Built at the first call and kept until the program ends, so the pointer stays good for every
    // layout made with it.
    static const PointDevice device;
    return &device;
}

PDFFonts PDFFonts::probe()
{
    PDFFonts fonts;
    // Tried in this order. The last resort is taken without a test, which leaves it to Qt to pick
    // a replacement if it is missing too.
    fonts.baseFamily = firstInstalled({ QStringLiteral("Geist"), QStringLiteral("Inter") });
    if (fonts.baseFamily.isEmpty())
        fonts.baseFamily = QStringLiteral("Helvetica");
    fonts.codeFamily = firstInstalled({ QStringLiteral("Menlo"), QStringLiteral("JetBrains Mono") });
    if (fonts.codeFamily.isEmpty())
        fonts.codeFamily = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    for (const QString &family : { QStringLiteral("DejaVu Sans") }) {
        if (!installed(family))
            continue;
        QFont font(family);
        font.setPointSizeF(kBaseSize);
        const QRawFont raw = QRawFont::fromFont(font);
        // A face must have both boxes, or a list would mix two styles. With no such face the boxes
        // stay in the font of the text around them.
        if (raw.supportsCharacter(QChar(kBallotOpen)) && raw.supportsCharacter(QChar(kBallotDone)))
            fonts.symbolFamilies << family;
    }
    return fonts;
}

QFont PDFFonts::base(double size, bool bold) const
{
    QFont font(baseFamily);
    font.setPointSizeF(size);
    font.setBold(bold);
    font.setKerning(true);
    return textLayerFont(font);
}

QFont PDFFonts::code(double size) const
{
    QFont font(codeFamily);
    // Steers Qt to a fixed-width face should the family not be found.
    font.setStyleHint(QFont::Monospace);
    font.setPointSizeF(size);
    return textLayerFont(font);
}

PDFPageLayout::PDFPageLayout(PDFFonts fonts, Sink sink)
    : fonts_(std::move(fonts))
    , sink_(std::move(sink))
{
}

// With a sink each op is passed on at once and nothing is kept; without one the ops pile up in the
// record.
void PDFPageLayout::record(PdfOp op)
{
    if (sink_) {
        sink_(op);
        return;
    }
    op.image = QImage(); // the record keeps the size, not the pixels
    ops_.push_back(std::move(op));
}

// The pen height is measured from the bottom edge, so kTop is the largest value it takes.
// Elsewhere `y_ < pdf::kTop` therefore means that something already stands on this page.
void PDFPageLayout::newPage()
{
    PdfOp op;
    op.kind = PdfOp::Kind::newPage;
    record(std::move(op));
    ++pages_;
    y_ = pdf::kTop;
}

// x and y are the lower left corner, as heights grow upwards here.
void PDFPageLayout::fill(double x, double y, double width, double height, const QColor &color, double radius)
{
    PdfOp op;
    op.kind = PdfOp::Kind::fill;
    op.x = x;
    op.y = y;
    op.width = width;
    op.height = height;
    op.color = color;
    op.radius = radius;
    record(std::move(op));
}

void PDFPageLayout::drawLine(const std::shared_ptr<QTextLayout> &layout, int line, double x, double baseline)
{
    const QTextLine textLine = layout->lineAt(line);
    PdfOp op;
    op.kind = PdfOp::Kind::text;
    op.x = x;
    op.y = baseline;
    op.text = layout->text().mid(textLine.textStart(), textLine.textLength());
    // appendText put these in for line feeds to break the line; they are not part of what the line
    // says.
    op.text.remove(QChar::LineSeparator);
    // The op shares ownership of the layout, so one that is recorded can be drawn after the
    // element that made it is gone.
    op.layout = layout;
    op.line = line;
    record(std::move(op));
}

// Appends text and the matching format range together, so the ranges follow each other without
// overlap, and offsets count from the start of the whole text.
void PDFPageLayout::appendText(
    const QString &text, PdfText &out, const QFont &font, const QColor &color, std::optional<QColor> background) const
{
    const auto append = [&out](QStringView piece, const QTextCharFormat &format) {
        if (piece.isEmpty())
            return;
        QTextLayout::FormatRange range;
        range.start = static_cast<int>(out.text.size());
        range.length = static_cast<int>(piece.size());
        range.format = format;
        const qsizetype from = out.text.size();
        out.text += piece;
        // A line feed in a text breaks the line there, as a line separator
        // does for the layout.
        for (qsizetype i = from; i < out.text.size(); ++i) {
            // One character for one, which keeps the length of the range right.
            if (out.text.at(i) == QLatin1Char('\n'))
                out.text[i] = QChar(QChar::LineSeparator);
        }
        out.formats << range;
    };
    const QTextCharFormat format = charFormat(font, color, background);
    if (fonts_.symbolFamilies.isEmpty()) {
        append(text, format);
        return;
    }
    // Each ballot box goes alone into the symbol face; the text around it
    // stays in the given font.
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != kBallotOpen && c != kBallotDone)
            continue;
        append(QStringView(text).sliced(start, i - start), format);
        QFont symbol(fonts_.symbolFamilies.first());
        // Boxes are set larger than their text: beside 11 points they get 14.3.
        symbol.setPointSizeF(font.pointSizeF() * 1.3);
        append(QStringView(text).sliced(i, 1), charFormat(textLayerFont(symbol), color, background));
        start = i + 1;
    }
    // What follows the last box, or the whole text when there was none.
    append(QStringView(text).sliced(start), format);
}

// Walks the inline tree depth first. Each style changes a copy of the font and passes it down, so
// bold inside italic comes out as both, and the siblings after it are unaffected.
void PDFPageLayout::appendInlines(const QList<MDInline> &nodes, PdfText &out, const QFont &font, const QColor &color) const
{
    for (const MDInline &node : nodes) {
        switch (node.kind) {
        case MDInline::Kind::Text:
            appendText(node.text, out, font, color);
            break;
        case MDInline::Kind::Bold: {
            QFont bold = font;
            bold.setBold(true);
            appendInlines(node.children, out, bold, color);
            break;
        }
        case MDInline::Kind::Italic: {
            QFont italic = font;
            italic.setItalic(true);
            appendInlines(node.children, out, italic, color);
            break;
        }
        case MDInline::Kind::Strike: {
            QFont struck = font;
            struck.setStrikeOut(true);
            appendInlines(node.children, out, struck, color);
            break;
        }
        case MDInline::Kind::Code:
            // Code takes just the size from its surroundings, 9.9 points inside 11, and drops bold
            // or italic. It carries the chip colour as its background.
            appendText(node.text, out, fonts_.code(font.pointSizeF() * 0.9), color, chipColor);
            break;
        case MDInline::Kind::Link:
            // The link's words take the accent colour in place of the surrounding one, and the
            // address follows in parentheses as ordinary text.
            appendInlines(node.children, out, font, accentColor);
            appendText(QStringLiteral(" (") + node.url + QStringLiteral(")"), out, font, secondaryColor);
            break;
        }
    }
}

PdfText PDFPageLayout::inlineText(const QString &markdown, const QFont &font, const QColor &color) const
{
    PdfText out;
    InlineParser parser(markdown);
    appendInlines(parser.parse(0, parser.size(), 0), out, font, color);
    return out;
}

// Breaks the text into lines of the given width. The lines get no position of their own, because
// place() works out each baseline itself.
std::shared_ptr<QTextLayout> PDFPageLayout::lineBreaks(const PdfText &text, const QFont &font, double width) const
{
    auto layout = std::make_shared<QTextLayout>(text.text, font, pdfMetricsDevice());
    QTextOption option;
    // Breaks between words where it can, but a word wider than the line is cut anywhere rather
    // than running off the page.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    layout->setFormats(text.formats);
    // The shaped glyphs are kept for drawing: without the cache every line
    // would be shaped again when it is drawn.
    layout->setCacheEnabled(true);
    layout->beginLayout();
    for (;;) {
        // Lines come one by one, and each needs its width before the next is asked for; an invalid
        // line says that the text is used up.
        QTextLine line = layout->createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
    }
    layout->endLayout();
    return layout;
}

// Puts an element on the page and carries it over as many pages as it takes. With 5 lines and room
// for 2, it sets 2, turns the page and sets the other 3. The decoration is drawn anew for the part
// on each page, and before its lines, so the text lies on top.
void PDFPageLayout::place(const Element &e)
{
    const int total = e.layout->lineCount();
    const double h = e.lineHeight;
    const bool box = e.decoration == Decoration::codeBox;
    // A code box keeps 8 points free above its lines and 8 below.
    const double reserved = box ? 16 : 0;
    int fit = floorLines(y_ - reserved - pdf::kBottom, h);
    if (fit < 1) {
        // Turning a page that is still empty would leave a blank one behind.
        if (y_ < pdf::kTop)
            newPage();
        // At least one line is set even if it does not fit, otherwise the loop below would not
        // move on.
        fit = std::max(floorLines(y_ - reserved - pdf::kBottom, h), 1);
    }
    int next = 0;
    for (;;) {
        const int n = std::min(fit, total - next);
        double lineTop = y_;
        double boxHeight = 0;
        if (e.decoration == Decoration::quoteBar) {
            fill(pdf::kLeft, y_ - h * n, 2, h * n, accentColor);
        } else if (box) {
            // Three code lines of 13.3 points make a box of 39.9 + 16 = 55.9.
            boxHeight = h * n + 16;
            fill(pdf::kLeft, y_ - boxHeight, pdf::kContentWidth, boxHeight, chipColor, 4);
            lineTop = y_ - 8;
        }
        for (int i = 0; i < n; ++i, ++next) {
            // Centres the font's height in the line. With h 15.95, ascent 11 and descent 3, the
            // spare 1.95 is halved and the baseline lies 11.975 below the top of the line.
            const double baseline = lineTop - (e.ascent + (h - (e.ascent + e.descent)) / 2);
            drawLine(e.layout, next, e.x, baseline);
            // The marker shares the baseline of the first line and is not repeated on wrapped
            // lines or after a page break.
            if (next == 0 && e.marker)
                drawLine(e.marker, 0, pdf::kLeft, baseline);
            lineTop -= h;
        }
        // The box ends 8 points below its last line, so its height counts here and not the line
        // position.
        y_ = box ? y_ - boxHeight : lineTop;
        if (next >= total)
            break;
        newPage();
        fit = floorLines(pdf::kContentHeight - reserved, h);
    }
    // This may take the pen below the bottom margin; the next element then finds no room and turns
    // the page.
    y_ -= e.spaceAfter;
}

void PDFPageLayout::drawTitle(const QString &title)
{
    const QFont font = fonts_.base(24, true);
    PdfText text;
    appendText(title, text, font, textColor);
    const QFontMetricsF metrics(font, pdfMetricsDevice());
    // Line height 28.8 points for the 24 point title, and 14 points free below it.
    place({ lineBreaks(text, font, pdf::kContentWidth), 1.2 * 24, pdf::kLeft, metrics.ascent(), metrics.descent(), 14,
        Decoration::none, nullptr });
}

// Marker and text are separate layouts, so wrapped lines start at the indent and not under the
// marker.
void PDFPageLayout::drawListItem(const QString &marker, const QString &markdown, double indent)
{
    const QFont font = fonts_.base(kBaseSize);
    PdfText markerText;
    appendText(marker, markerText, font, secondaryColor);
    // One line, never wrapped.
    auto markerLayout = lineBreaks(markerText, font, 1e6);
    const PdfText text = inlineText(markdown, font, textColor);
    const QFontMetricsF metrics(font, pdfMetricsDevice());
    place({ lineBreaks(text, font, pdf::kContentWidth - indent), 1.45 * kBaseSize, pdf::kLeft + indent, metrics.ascent(),
        metrics.descent(), 4, Decoration::none, markerLayout });
}

void PDFPageLayout::drawAttachmentLine(const QString &name)
{
    const QFont font = fonts_.base(kBaseSize);
    PdfText text;
    appendText(name, text, font, secondaryColor);
    const QFontMetricsF metrics(font, pdfMetricsDevice());
    place({ lineBreaks(text, font, pdf::kContentWidth), 1.45 * kBaseSize, pdf::kLeft, metrics.ascent(), metrics.descent(), 6,
        Decoration::none, nullptr });
}

void PDFPageLayout::drawBlock(const MDBlock &block)
{
    switch (block.kind) {
    case MDBlock::Kind::Heading: {
        // Levels from 3 on share one size.
        const double size = block.level == 1 ? 18 : block.level == 2 ? 15 : 12.5;
        const double h = 1.25 * size;
        const QFont font = fonts_.base(size, true);
        const QFontMetricsF metrics(font, pdfMetricsDevice());
        auto layout = lineBreaks(inlineText(block.text, font, textColor), font, pdf::kContentWidth);
        // Space above a heading is left out at the top of a page.
        if (y_ < pdf::kTop)
            y_ -= 12;
        // Never at the foot of a page without room for two more lines.
        if (y_ < pdf::kTop && y_ - h * (layout->lineCount() + 2) < pdf::kBottom)
            newPage();
        place({ layout, h, pdf::kLeft, metrics.ascent(), metrics.descent(), 4, Decoration::none, nullptr });
        break;
    }
    case MDBlock::Kind::Paragraph: {
        const QFont font = fonts_.base(kBaseSize);
        const QFontMetricsF metrics(font, pdfMetricsDevice());
        place({ lineBreaks(inlineText(block.text, font, textColor), font, pdf::kContentWidth), 1.45 * kBaseSize, pdf::kLeft,
            metrics.ascent(), metrics.descent(), 8, Decoration::none, nullptr });
        break;
    }
    case MDBlock::Kind::Quote: {
        const QFont font = fonts_.base(kBaseSize);
        const QFontMetricsF metrics(font, pdfMetricsDevice());
        // Shifted by 12 points to make room for the bar, and narrower by the same 12, so the right
        // edge stays in line with paragraphs.
        place({ lineBreaks(inlineText(block.text, font, secondaryColor), font, pdf::kContentWidth - 12), 1.45 * kBaseSize,
            pdf::kLeft + 12, metrics.ascent(), metrics.descent(), 8, Decoration::quoteBar, nullptr });
        break;
    }
    case MDBlock::Kind::Bullet:
        drawListItem(QStringLiteral("•"), block.text, 16);
        break;
    case MDBlock::Kind::Task:
        drawListItem(block.done ? QStringLiteral("☑") : QStringLiteral("☐"), block.text, 16);
        break;
    case MDBlock::Kind::Numbered:
        // Numbers are wider than a bullet or a box, hence the larger indent.
        drawListItem(block.marker, block.text, 22);
        break;
    case MDBlock::Kind::Code: {
        const QFont font = fonts_.code(kCodeSize);
        const QFontMetricsF metrics(font, pdfMetricsDevice());
        PdfText text;
        // Taken as it stands and not through the inline parser, so asterisks and brackets in code
        // stay visible.
        appendText(block.text, text, font, textColor);
        if (y_ < pdf::kTop)
            y_ -= 2;
        // The text is inset by 8 points on both sides of its box, which spans the full width.
        place({ lineBreaks(text, font, pdf::kContentWidth - 16), 1.4 * kCodeSize, pdf::kLeft + 8, metrics.ascent(),
            metrics.descent(), 10, Decoration::codeBox, nullptr });
        break;
    }
    case MDBlock::Kind::Divider:
        // The rule needs 16 points in all, 8 above and 8 below.
        if (y_ - 16 < pdf::kBottom)
            newPage();
        y_ -= 8;
        fill(pdf::kLeft, y_, pdf::kContentWidth, 0.75, borderColor);
        y_ -= 8;
        break;
    }
}

void PDFPageLayout::drawImage(const QImage &image)
{
    // One pixel becomes 0.75 points: 1000 by 800 pixels make 750 by 600.
    const double w = image.width() * 0.75;
    const double h = image.height() * 0.75;
    if (w <= 0 || h <= 0)
        return;
    // The 1.0 stops small images from being enlarged. The smaller of the two ratios keeps the
    // proportions and makes the image fit on one page at the most.
    const double scale = std::min({ pdf::kContentWidth / w, pdf::kContentHeight / h, 1.0 });
    if (y_ < pdf::kTop && y_ - h * scale < pdf::kBottom)
        newPage();
    // The pen goes down first, because an op's y is its lower edge.
    y_ -= h * scale;
    PdfOp op;
    op.kind = PdfOp::Kind::image;
    op.x = pdf::kLeft;
    op.y = y_;
    op.width = w * scale;
    op.height = h * scale;
    op.image = image;
    record(std::move(op));
    y_ -= 10;
}

// Sets the title, the body, the images that decode, and then the names of the attachments not
// drawn. An image the caller left out of `images` is thus still named. Returns the number of
// pages.
int layoutNotePDF(PDFPageLayout &page, const ExportNote &note, const std::vector<ExportImage> &images)
{
    page.drawTitle(cleanNoteTitle(note.title));
    for (const MDBlock &block : parseMarkdownBlocks(normalizeNoteBody(note.body)))
        page.drawBlock(block);
    std::set<QString> drawn;
    for (const ExportImage &image : images) {
        QImageReader reader(image.file, "jpeg");
        // The pixels are drawn as stored, whatever orientation the file may state.
        reader.setAutoTransform(false);
        const QImage decoded = reader.read();
        // An image that does not decode is named with the other attachments.
        if (decoded.isNull() || decoded.width() <= 0 || decoded.height() <= 0)
            continue;
        page.drawImage(decoded);
        drawn.insert(image.meta.id);
    }
    for (const AttachmentMeta &meta : note.attachments) {
        if (!drawn.contains(meta.id))
            page.drawAttachmentLine(meta.name);
    }
    return page.pages();
}

void writeNotePDF(QFile &file, const ExportNote &note, const std::vector<ExportImage> &images)
{
    const auto failed = [] { return ExportError(ExportError::Kind::failed); };
    // The engine writes into memory: characters its text layer would lose
    // are added to the finished file before it is written out.
    QByteArray bytes;
    std::vector<platform::PdfHiddenText> lost;
    {
        // The buffer, the writer and the painter live in this block, so they are gone before the
        // bytes are read and replaced below.
        QBuffer buffer(&bytes);
        if (!buffer.open(QIODevice::WriteOnly))
            throw failed();
        QPdfWriter writer(&buffer);
        // One unit of the writer is one point, as on the metrics device, so positions need no
        // scaling.
        writer.setResolution(72);
        writer.setCreator(QString());
        if (!writer.setPageLayout(QPageLayout(
                QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point)))
            throw failed();
        // Declared after the writer, so it is destroyed first if something below throws.
        QPainter painter;
        if (!painter.begin(&writer))
            throw failed();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The page is measured from its top edge.
        const auto fromTop = [](double y) { return pdf::kPageHeight - y; };
        int pageIndex = 0;
        // The sink draws each op as the layout makes it. Its order matters: a page op must reach
        // the writer before the ops of that page, and pageIndex, counted from 0, has to follow it
        // for the hidden text.
        PDFPageLayout page(PDFFonts::probe(), [&](const PdfOp &op) {
            switch (op.kind) {
            case PdfOp::Kind::newPage:
                writer.newPage();
                ++pageIndex;
                break;
            case PdfOp::Kind::text: {
                const QTextLine line = op.layout->lineAt(op.line);
                // draw() takes the layout's origin and adds the line's own position to it, with
                // the baseline one ascent further down. These are taken off here, so the baseline
                // lands exactly on op.y.
                line.draw(&painter, QPointF(op.x - line.x(), fromTop(op.y) - line.ascent() - line.y()));
                collectLostText(op, pageIndex, lost);
                break;
            }
            case PdfOp::Kind::fill: {
                // Ops give the lower edge, the painter wants the upper one: with y 100 and height
                // 20 the rectangle starts at page height minus 120.
                const QRectF rect(op.x, fromTop(op.y + op.height), op.width, op.height);
                painter.setPen(Qt::NoPen);
                painter.setBrush(op.color);
                if (op.radius > 0)
                    painter.drawRoundedRect(rect, op.radius, op.radius);
                else
                    painter.drawRect(rect);
                break;
            }
            case PdfOp::Kind::image:
                painter.drawImage(QRectF(op.x, fromTop(op.y + op.height), op.width, op.height), op.image);
                break;
            }
        });
        layoutNotePDF(page, note, images);
        // Ending the painter completes the document in the buffer; until then the bytes are not a
        // whole PDF.
        if (!painter.end())
            throw failed();
    }
    // With nothing lost the engine's bytes go out unchanged.
    if (!lost.empty()) {
        std::optional<QByteArray> completed = platform::addHiddenText(bytes, lost);
        if (!completed)
            throw failed();
        bytes = std::move(*completed);
    }
    // A short write counts as a failure too.
    if (file.write(bytes) != bytes.size())
        throw failed();
    // The PDF engine reports no write error of its own: the file does.
    if (!file.flush() || file.error() != QFileDevice::NoError)
        throw failed();
    // Flushing hands the bytes to the system, fsync waits until they are stored. EINVAL says that
    // this kind of file cannot be synchronised, which is no loss of data.
    if (::fsync(file.handle()) != 0 && errno != EINVAL)
        throw failed();
}

// The same for a path: creates the file itself and passes the open handle on.
void writeNotePDF(const ExportNote &note, const std::vector<ExportImage> &images, const QString &destination)
{
    platform::FileDescriptor fd = platform::createPrivateFile(destination);
    if (!fd.valid())
        throw ExportError(ExportError::Kind::failed);
    QFile file;
    // Until the open has succeeded `fd` owns the descriptor and closes it on the throw; afterwards
    // it has to let go of it.
    if (!file.open(fd.get(), QIODevice::WriteOnly, QFileDevice::AutoCloseHandle))
        throw ExportError(ExportError::Kind::failed);
    fd.take(); // closed by the file from now on
    writeNotePDF(file, note, images);
    file.close();
    if (file.error() != QFileDevice::NoError)
        throw ExportError(ExportError::Kind::failed);
}

} // namespace pellum
