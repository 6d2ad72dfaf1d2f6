#pragma once

// Text recognition of scanned PDF pages: the size a page is rendered at,
// the languages asked for, and the recognised boxes turned into page lines.

#include "import/PdfPage.h"

#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace pellum::PdfOcr {

struct Observation {
    QString text;
    // In normalised image coordinates (0 to 1 on both axes), origin at the
    // lower left.
    QRectF box;
    bool lowQuality = false; // from the fast fallback pass

    bool operator==(const Observation &) const = default;
};

// "tr-TR" then "en-US", each only when the recogniser supports it.
QStringList languages(const QStringList &supported);

struct RenderSize {
    double scale = 0; // pixels per page point
    QSize pixels;
};
// The bitmap a page of the given size as shown (points) is rendered to: the
// longer side near 2 600 pixels, at most 3 pixels per point. None for a page
// without area.
std::optional<RenderSize> renderSize(double width, double height);

// One line per observation: every line of the page gets the median box
// height as its size.
std::vector<PdfLine> lines(const std::vector<Observation> &observations, double width, double height);

} // namespace pellum::PdfOcr
