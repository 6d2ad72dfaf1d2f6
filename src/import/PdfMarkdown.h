#pragma once

// Turns the pages of an imported PDF into a note title and a Markdown body:
// running headers, footers and page numbers go, headings are found by size
// and by bold single lines, list items by their markers, and the lines of a
// paragraph are joined across page breaks and hyphenations.

#include "import/PdfPage.h"

#include <QString>

#include <optional>
#include <vector>

namespace pellum::PdfMarkdown {

struct Result {
    QString title;
    QString markdown;

    bool operator==(const Result &) const = default;
};

Result build(const std::vector<PdfPage> &pages, const QString &fallbackTitle);

// The pieces below are used by build; they are public so they can be tested
// on their own.

// "12", "Sayfa 3", "page 3 / 10", "– 7 –", "3-10".
bool isPageNumber(const QString &text);

// Every decimal digit written as "#": "Sayfa 3" and "Sayfa 4" share a key.
QString marginKey(const QString &text);

struct Marker {
    QString marker; // "- ", "- [ ] ", "- [x] " or "12. "
    QString rest;

    bool operator==(const Marker &) const = default;
};
std::optional<Marker> listMarker(const QString &text);

// "kelime-" and "ler" give "kelimeler"; everything else is joined by a space.
QString joinLines(const QString &a, const QString &b);

// The font size rounded to the nearest half point, halves up.
double roundedSize(double size);

} // namespace pellum::PdfMarkdown
