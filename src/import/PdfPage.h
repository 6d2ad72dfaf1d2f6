#pragma once

// One page of an imported PDF as the importer sees it: the page's size as
// shown and its text lines in reading order.

#include <QString>

#include <optional>
#include <vector>

namespace pellum {

// One of the pieces side by side that a line was joined from: a cell of a
// table row, or a list's marker or its text. Its edges are measured along
// the line as drawn, the same way for every line of a page.
struct PdfCell {
    QString text; // as the document gives it
    double left = 0;
    double right = 0;

    bool operator==(const PdfCell &) const = default;
};

struct PdfLine {
    QString text; // as the document gives it; consumers clean it
    double size = 0; // font size in points
    bool bold = false;
    double x = 0; // from the left edge of the shown page
    double top = 0; // from the top edge of the shown page to the top of the text
    std::optional<bool> ocr; // set for lines found by text recognition
    // The pieces, left to right, when the line was joined from two or more
    // drawn side by side on one baseline; empty otherwise.
    std::vector<PdfCell> cells;
    // The words, left to right, measured as the cells are; empty for lines
    // found by text recognition.
    std::vector<PdfCell> words;

    bool recognised() const { return ocr.value_or(false); }
    bool operator==(const PdfLine &) const = default;
};

struct PdfPage {
    double width = 0;
    double height = 0;
    std::vector<PdfLine> lines;

    bool operator==(const PdfPage &) const = default;
};

// How much real text a page's text layer holds: the letters and numbers of
// its cleaned lines. A page scoring below readableScoreThreshold is offered
// to text recognition.
int readableScore(const std::vector<PdfLine> &lines);
inline constexpr int readableScoreThreshold = 10;

} // namespace pellum
