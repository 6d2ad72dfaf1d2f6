/*
 * Follows a page's content stream closely enough to know where each text-showing operator starts,
 * in drawing order. pageDrawingOrigins runs one collector per page: scanPage hands it to the
 * document as the handler, and onOperator keeps the matrices and leading current and records the
 * points. A form drawn by "Do" is scanned with the same collector, so counters, origins and the
 * save stack are shared between page and forms. Once overflowed_ is set it stays set, and the
 * caller gets no origins at all. shownPoint converts a recorded point to the page as shown.
 */
#include "import/PdfTextCollector.h"

#include <array>

namespace pellum {

namespace {

using Operands = std::vector<PdfContentOperand>;

// The last `N` operands as numbers; none when fewer are there or one is not
// a number.
template <std::size_t N> std::optional<std::array<double, N>> lastNumbers(const Operands &operands)
{
    // Surplus leading operands are ignored: with N = 2, the operands 5 0 -14 give 0 and -14.
    if (operands.size() < N)
        return std::nullopt;
    std::array<double, N> out {};
    const std::size_t first = operands.size() - N;
    for (std::size_t i = 0; i < N; ++i) {
        const PdfContentOperand &operand = operands[first + i];
        if (operand.kind != PdfContentOperand::Kind::number)
            return std::nullopt;
        out[i] = operand.number;
    }
    return out;
}

PdfAffine affine(const std::array<double, 6> &m)
{
    return PdfAffine { m[0], m[1], m[2], m[3], m[4], m[5] };
}

PdfAffine translation(double tx, double ty)
{
    return PdfAffine { 1, 0, 0, 1, tx, ty };
}

} // namespace

PdfAffine times(const PdfAffine &p, const PdfAffine &q)
{
    // The order matters: a shift by (10, 20) followed by scaling by 2 gives tx = 20, ty = 40,
    // while scaling first leaves the shift at (10, 20).
    return PdfAffine {
        p.a * q.a + p.b * q.c,
        p.a * q.b + p.b * q.d,
        p.c * q.a + p.d * q.c,
        p.c * q.b + p.d * q.d,
        p.tx * q.a + p.ty * q.c + q.tx,
        p.tx * q.b + p.ty * q.d + q.ty,
    };
}

PdfTextCollector::PdfTextCollector(const std::atomic<bool> &stop)
    : stop_(stop)
{ }

void PdfTextCollector::scanPage(PdfContentDocument &document, int index)
{
    if (depth_ >= maxDepth || overflowed_)
        return;
    ++depth_;
    if (!document.scanPage(index, *this, stop_))
        overflowed_ = true;
    --depth_;
}

bool PdfTextCollector::onOperator(
    const QByteArray &op, const Operands &operands, const PdfContentStream &stream)
{
    ++operators_;
    if (operators_ > maxOperators)
        overflowed_ = true;
    else if (operators_ % operatorsPerStopCheck == 0 && stop_.load())
        overflowed_ = true;
    if (overflowed_)
        return false;

    if (op == "q") {
        if (stack_.size() >= maxSavedStates) {
            overflowed_ = true;
            return false;
        }
        // Only the CTM and the leading are saved; q and Q leave the text and line matrices alone.
        stack_.emplace_back(ctm_, leading_);
    } else if (op == "Q") {
        // A Q without a matching q is ignored.
        if (!stack_.empty()) {
            ctm_ = stack_.back().first;
            leading_ = stack_.back().second;
            stack_.pop_back();
        }
    } else if (op == "cm") {
        if (const auto m = lastNumbers<6>(operands))
            ctm_ = times(affine(*m), ctm_);
    } else if (op == "BT") {
        textMatrix_ = lineMatrix_ = PdfAffine {};
    } else if (op == "Tm") {
        if (const auto m = lastNumbers<6>(operands))
            textMatrix_ = lineMatrix_ = affine(*m);
    } else if (op == "TL") {
        if (const auto n = lastNumbers<1>(operands))
            leading_ = (*n)[0];
    } else if (op == "Td" || op == "TD") {
        if (const auto t = lastNumbers<2>(operands)) {
            // "0 -14 TD" sets the leading to 14, so a following T* moves down by another 14.
            if (op == "TD")
                leading_ = -(*t)[1];
            // The offset counts from the start of the current line and is applied before
            // lineMatrix_, so that matrix scales and turns it.
            lineMatrix_ = times(translation((*t)[0], (*t)[1]), lineMatrix_);
            textMatrix_ = lineMatrix_;
        }
    } else if (op == "T*") {
        nextLine();
    } else if (op == "Tj" || op == "TJ") {
        return recordOrigin();
    } else if (op == "'" || op == "\"") {
        nextLine();
        return recordOrigin();
    } else if (op == "Do") {
        return doXObject(operands, stream);
    }
    return true;
}

void PdfTextCollector::nextLine()
{
    lineMatrix_ = times(translation(0, -leading_), lineMatrix_);
    textMatrix_ = lineMatrix_;
}

bool PdfTextCollector::recordOrigin()
{
    if (origins_.size() >= maxOrigins) {
        overflowed_ = true;
        return false;
    }
    // The point wanted is where (0, 0) of text space lands, which is just the translation part of
    // the product.
    const PdfAffine m = times(textMatrix_, ctm_);
    origins_.emplace_back(m.tx, m.ty);
    return true;
}

bool PdfTextCollector::doXObject(const Operands &operands, const PdfContentStream &stream)
{
    // Every "Do" counts, whatever it draws.
    if (++forms_ > maxForms) {
        overflowed_ = true;
        return false;
    }
    if (operands.empty() || operands.back().kind != PdfContentOperand::Kind::name)
        return true;
    const QByteArray &name = operands.back().name;
    const std::optional<PdfContentStream::Form> form = stream.form(name);
    if (!form)
        return true;
    // This also ends the descent into a form that draws itself.
    if (depth_ >= maxDepth)
        return true; // nested too deep: skipped without any other effect
    // Operators inside the form overwrite these members, so the values are set aside and put back
    // even when the scan fails.
    const PdfAffine savedCtm = ctm_;
    const double savedLeading = leading_;
    const PdfAffine savedText = textMatrix_;
    const PdfAffine savedLine = lineMatrix_;
    if (form->matrix)
        ctm_ = times(affine(*form->matrix), ctm_);
    // The save stack is shared: an unbalanced q or Q in a form acts on the page's.
    ++depth_;
    if (!stream.scanForm(name, *this))
        overflowed_ = true;
    --depth_;
    ctm_ = savedCtm;
    leading_ = savedLeading;
    textMatrix_ = savedText;
    lineMatrix_ = savedLine;
    return !overflowed_;
}

std::optional<std::vector<QPointF>> pageDrawingOrigins(
    PdfContentDocument &document, int index, const std::atomic<bool> &stop)
{
    PdfTextCollector collector(stop);
    collector.scanPage(document, index);
    // A partial list is dropped here; a page that draws no text gives an empty list instead of
    // none.
    if (collector.overflowed())
        return std::nullopt;
    return collector.origins();
}

QPointF shownPoint(QPointF user, const PdfPageFrame &frame)
{
    const QRectF &crop = frame.cropBox;
    const double x = user.x() - crop.left();
    const double y = user.y() - crop.top(); // QRectF's top is the lower edge in user space
    // With a 600 by 800 crop box at the origin, user point (100, 700) shows at (100, 100) unturned
    // and at (700, 100) turned by 90, where the page is 800 wide.
    switch (frame.rotation) {
    case 90:
        return QPointF(y, x);
    case 180:
        return QPointF(crop.width() - x, y);
    case 270:
        return QPointF(crop.height() - y, crop.width() - x);
    default:
        return QPointF(x, crop.height() - y);
    }
}

} // namespace pellum
