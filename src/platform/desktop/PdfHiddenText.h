#pragma once

// Text put into a PDF's text layer without being drawn: what a reader
// copies, searches and reads aloud where the page shows no glyph of its own
// (a character no installed face has, drawn as an empty box).

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace pellum::platform {

struct PdfHiddenText {
    int page = 0; // from 0
    // Default user space of the page: points from its lower left corner.
    double x = 0;
    double baseline = 0;
    double width = 0; // the advance the text covers on the page
    double size = 0; // font size in points
    QString text;
};

// The PDF with each text laid invisibly (text render mode 3) over its place,
// on top of what the page draws; texts on pages the PDF does not have are
// left out. Nothing when the PDF cannot be read or written again.
std::optional<QByteArray> addHiddenText(const QByteArray &pdf, const std::vector<PdfHiddenText> &texts);

} // namespace pellum::platform
