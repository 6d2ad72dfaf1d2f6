#pragma once

// One PDF page's text as import lines: the library's lines with their font
// size, boldness, and position on the page as shown, in the order the
// document draws them.

#include "import/PdfContentStreams.h"
#include "import/PdfDocument.h"
#include "import/PdfPage.h"

#include <QPointF>
#include <QRectF>

#include <optional>
#include <vector>

namespace pellum {

struct PdfLineStyle {
    double size = 0;
    double descender = 0;
    bool bold = false;
};

// From the words' fonts: the largest size, the descender (always -0.21 of
// the size: the library gives none) and whether every word with visible
// text is in a bold or black font. None without visible text or a size.
std::optional<PdfLineStyle> pdfLineStyle(const PdfWordLine &line);

// The lines sorted by the first drawing origin that falls in each (its box
// grown by one point); a line without one follows the nearest earlier line
// that had one. Without origins the order stays.
std::vector<int> orderLinesByDrawing(const std::vector<QRectF> &lines, const std::vector<QPointF> &origins);

// The page's size and lines; none when the library cannot read the page.
// The lines follow the drawing order of the page's content streams read
// from `content` (the same document); without it, or when that scan gives
// up, they keep the library's positional order. In drawing order, lines
// drawn one after the other on one baseline and side by side (a list's
// marker and its text, the cells of a table row) are joined into one line,
// left to right, and keep their pieces as the line's cells; so does a line
// whose first word is a list marker set apart from the text by a tab.
std::optional<PdfPage> extractPageLines(const PdfDocument &document, PdfContentDocument *content,
    int index, const std::atomic<bool> &stop);

} // namespace pellum
