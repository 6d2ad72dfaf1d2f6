#pragma once

// One note as A4 PDF pages: the title, the Markdown body block by block, the
// JPEG images and the names of the other attachments, laid out from the top
// of the page downwards with page breaks where the next piece does not fit.
// Text stays text (drawn line by line from QTextLayout); links are shown as
// text with their address and carry no annotation. Characters the text
// layer would lose (an emoji no installed face draws, any character beyond
// the Basic Multilingual Plane) are laid over their place as unseen text.
//
// The layout works in PDF points with the origin at the bottom left of an
// A4 page and y growing upwards, and records every draw operation it makes;
// writeNotePDF hands each operation to a QPdfWriter as it is made (its page
// is measured from the top), and tests read the records.

#include "documents/DocxWriter.h"
#include "markdown/InlineParser.h"
#include "markdown/MDBlock.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <QTextCharFormat>
#include <QTextLayout>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QFile;
class QPaintDevice;

namespace pellum {

namespace pdf {
constexpr double kPageWidth = 595.28;
constexpr double kPageHeight = 841.89;
constexpr double kMargin = 56.69;
constexpr double kLeft = kMargin;
constexpr double kContentWidth = 481.9;
constexpr double kContentHeight = 728.51;
constexpr double kTop = kPageHeight - kMargin; // 785.2
constexpr double kBottom = kMargin;
} // namespace pdf

// The faces of one document, probed once when it starts.
struct PDFFonts {
    // The body face: "Geist", else "Inter", else "Helvetica".
    QString baseFamily;
    // The code face: "Menlo", else "JetBrains Mono", else the monospace hint.
    QString codeFamily;
    // Faces tried, in order, for the ballot boxes U+2610 and U+2611.
    QStringList symbolFamilies;

    static PDFFonts probe();
    QFont base(double size, bool bold = false) const;
    QFont code(double size) const;
};

// Text with its character formats, built piece by piece.
struct PdfText {
    QString text;
    QList<QTextLayout::FormatRange> formats;
};

// One recorded draw operation, in PDF coordinates.
struct PdfOp {
    enum class Kind { newPage, text, fill, image };
    Kind kind = Kind::text;
    // text: x and the baseline; fill and image: the lower left corner.
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    double radius = 0; // fill: corner radius
    QColor color; // fill
    QString text; // text: the line's characters
    std::shared_ptr<QTextLayout> layout; // text: the layout holding the line
    int line = -1; // text: its index in the layout
    QImage image; // image
};

class PDFPageLayout {
public:
    // Without a sink the operations are recorded (without image pixels);
    // with one each goes to the sink as it is made and none is kept.
    using Sink = std::function<void(const PdfOp &)>;
    explicit PDFPageLayout(PDFFonts fonts, Sink sink = {});

    static const QColor textColor;
    static const QColor secondaryColor;
    static const QColor accentColor;
    static const QColor chipColor;
    static const QColor borderColor;

    // Pages begun so far (the first one counts).
    int pages() const { return pages_; }

    void drawTitle(const QString &title);
    void drawBlock(const MDBlock &block);
    void drawListItem(const QString &marker, const QString &markdown, double indent);
    void drawAttachmentLine(const QString &name);
    // Draws the image (already decoded) scaled into the content area.
    void drawImage(const QImage &image);

    // Inline elements and plain text, appended in the given font and colour.
    void appendInlines(const QList<MDInline> &nodes, PdfText &out, const QFont &font, const QColor &color) const;
    // The lines of the text at the width: at least one character a line; an
    // empty text is one empty line.
    std::shared_ptr<QTextLayout> lineBreaks(const PdfText &text, const QFont &font, double width) const;

    void newPage();

private:
    friend struct DocumentsTestAccess;

    void setY(double y) { y_ = y; }
    void appendText(const QString &text, PdfText &out, const QFont &font, const QColor &color,
        std::optional<QColor> background = std::nullopt) const;

    enum class Decoration { none, quoteBar, codeBox };
    struct Element {
        std::shared_ptr<QTextLayout> layout;
        double lineHeight = 0;
        double x = 0;
        double ascent = 0;
        double descent = 0;
        double spaceAfter = 0;
        Decoration decoration = Decoration::none;
        // A one-line layout drawn beside the first line (list markers).
        std::shared_ptr<QTextLayout> marker;
    };

    PdfText inlineText(const QString &markdown, const QFont &font, const QColor &color) const;
    void place(const Element &element);
    void drawLine(const std::shared_ptr<QTextLayout> &layout, int line, double x, double baseline);
    void fill(double x, double y, double width, double height, const QColor &color, double radius = 0);

    void record(PdfOp op);
    QTextCharFormat charFormat(const QFont &font, const QColor &color, std::optional<QColor> background) const;

    struct CachedFormat {
        QFont font;
        QColor color;
        std::optional<QColor> background;
        QTextCharFormat format;
    };

    PDFFonts fonts_;
    Sink sink_;
    double y_ = pdf::kTop;
    int pages_ = 1;
    std::vector<PdfOp> ops_;
    mutable std::vector<CachedFormat> formats_;
};

// The layout of a whole note, as writeNotePDF draws it. Images that do not
// decode are not drawn; their names are listed with the other attachments.
// Returns the number of pages.
int layoutNotePDF(PDFPageLayout &page, const ExportNote &note, const std::vector<ExportImage> &images);

// A device of 72 dots per inch: text is laid out for it, so one unit is one
// point on the PDF page.
const QPaintDevice *pdfMetricsDevice();

// Writes the complete PDF at destination, a new file (owner-only). Any
// failure, a full disk included, is ExportError(failed); a partial file is
// the caller's to discard.
void writeNotePDF(const ExportNote &note, const std::vector<ExportImage> &images, const QString &destination);
// The same into an open file; flushed and synced, its errors checked.
void writeNotePDF(QFile &file, const ExportNote &note, const std::vector<ExportImage> &images);

} // namespace pellum
