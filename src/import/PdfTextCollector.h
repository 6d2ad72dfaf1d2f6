#pragma once

// The order in which a PDF page's content stream draws its text: the start
// point of every text-showing operator, followed into form XObjects, with
// limits that make hostile streams give up instead of running away.

#include "import/PdfContentStreams.h"

#include <QPointF>

#include <atomic>
#include <optional>
#include <vector>

namespace pellum {

// An affine transform with the PDF's row-vector convention: a point p maps
// to p × M, and times(A, B) applies A first, then B.
struct PdfAffine {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    friend bool operator==(const PdfAffine &, const PdfAffine &) = default;
};

PdfAffine times(const PdfAffine &first, const PdfAffine &then);

// Scans one page once. Any limit reached, a raised stop flag or content that
// cannot be read sets `overflowed`, and the origins are then worthless.
class PdfTextCollector final : public PdfContentHandler {
public:
    static constexpr std::size_t maxOrigins = 100'000;
    static constexpr long maxOperators = 2'000'000;
    static constexpr long maxForms = 2'000;
    static constexpr std::size_t maxSavedStates = 1'024;
    // The page's own stream is level 1; forms are followed five levels deep.
    static constexpr int maxDepth = 6;
    static constexpr long operatorsPerStopCheck = 256;

    explicit PdfTextCollector(const std::atomic<bool> &stop);

    void scanPage(PdfContentDocument &document, int index);

    bool onOperator(const QByteArray &op, const std::vector<PdfContentOperand> &operands,
        const PdfContentStream &stream) override;

    // Default user space, in drawing order.
    const std::vector<QPointF> &origins() const { return origins_; }
    bool overflowed() const { return overflowed_; }

private:
    bool doXObject(const std::vector<PdfContentOperand> &operands, const PdfContentStream &stream);
    bool recordOrigin();
    void nextLine();

    const std::atomic<bool> &stop_;
    std::vector<QPointF> origins_;
    bool overflowed_ = false;
    PdfAffine ctm_;
    double leading_ = 0;
    std::vector<std::pair<PdfAffine, double>> stack_;
    PdfAffine textMatrix_;
    PdfAffine lineMatrix_;
    int depth_ = 0;
    long operators_ = 0;
    long forms_ = 0;
};

// The page's text origins in default user space, in drawing order; none
// when the scan overflowed or the page could not be read.
std::optional<std::vector<QPointF>> pageDrawingOrigins(
    PdfContentDocument &document, int index, const std::atomic<bool> &stop);

// A default-user-space point in the page as shown: points from the top-left
// corner of the turned crop box.
QPointF shownPoint(QPointF user, const PdfPageFrame &frame);

} // namespace pellum
