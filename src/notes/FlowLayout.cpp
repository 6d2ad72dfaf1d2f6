/*
 * Places items left to right and wraps them onto new lines, for a layout whose height depends on
 * its width. Two free functions walk the same sizes with the same wrapping rule, one giving the
 * total size and the other the corners, so a change to the rule must go into both or the reported
 * height stops matching the placed lines. The layout feeds them a fresh list of size hints and
 * adds the margins around the measured size itself.
 */
#include "notes/FlowLayout.h"

#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>

namespace pellum {

QSizeF flowMeasure(const std::vector<QSizeF> &sizes, std::optional<double> maxWidth, double spacing)
{
    const double limit = maxWidth.value_or(std::numeric_limits<double>::infinity());
    double x = 0;
    double y = 0;
    double lineHeight = 0;
    double widest = 0;
    for (const QSizeF &size : sizes) {
        // The test on x keeps a too wide first item where it is instead of leaving an empty line
        // above it. With a limit of 100, spacing 10 and widths 60, 30 and 20, the second item ends
        // at exactly 100 and stays, while the third would start at 110 and wraps.
        if (x > 0 && x + size.width() > limit) {
            y += lineHeight + spacing;
            x = 0;
            lineHeight = 0;
        }
        x += size.width() + spacing;
        lineHeight = std::max(lineHeight, size.height());
        widest = std::max(widest, x - spacing);
    }
    // Without a maximum width the limit is infinite and the widest line stands; no items give 0 by
    // 0.
    return { std::min(limit, widest), y + lineHeight };
}

std::vector<QPointF> flowPlace(const std::vector<QSizeF> &sizes, const QRectF &bounds, double spacing)
{
    std::vector<QPointF> origins;
    origins.reserve(sizes.size());
    double x = bounds.left();
    double y = bounds.top();
    double lineHeight = 0;
    for (const QSizeF &size : sizes) {
        if (x > bounds.left() && x + size.width() > bounds.right()) {
            x = bounds.left();
            y += lineHeight + spacing;
            lineHeight = 0;
        }
        origins.emplace_back(x, y);
        x += size.width() + spacing;
        lineHeight = std::max(lineHeight, size.height());
    }
    return origins;
}

FlowLayout::FlowLayout(double spacing, QWidget *parent)
    : QLayout(parent)
    , spacing_(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // The layout owns its items. takeAt() passes ownership to the caller and returns null once the
    // list is empty, which ends the loop.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    items_.append(item);
    invalidate();
}

int FlowLayout::count() const
{
    return static_cast<int>(items_.size());
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= items_.size())
        return nullptr;
    QLayoutItem *item = items_.takeAt(index);
    invalidate();
    return item;
}

std::vector<QSizeF> FlowLayout::idealSizes(std::vector<QLayoutItem *> *shown) const
{
    std::vector<QSizeF> sizes;
    sizes.reserve(static_cast<std::size_t>(items_.size()));
    for (QLayoutItem *item : items_) {
        // A hidden widget takes no place on a line.
        if (item->isEmpty())
            continue;
        sizes.emplace_back(item->sizeHint());
        if (shown)
            shown->push_back(item);
    }
    return sizes;
}

QSize FlowLayout::withMargins(QSizeF size) const
{
    const QMargins m = contentsMargins();
    // Fractions are rounded up so the last line or column is not cut.
    return { static_cast<int>(std::ceil(size.width())) + m.left() + m.right(),
        static_cast<int>(std::ceil(size.height())) + m.top() + m.bottom() };
}

int FlowLayout::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    const double inner = std::max(0, width - m.left() - m.right());
    return withMargins(flowMeasure(idealSizes(), inner, spacing_)).height();
}

QSize FlowLayout::sizeHint() const
{
    return withMargins(flowMeasure(idealSizes(), std::nullopt, spacing_));
}

QSize FlowLayout::minimumSize() const
{
    QSizeF largest;
    for (const QSizeF &size : idealSizes())
        largest = largest.expandedTo(size);
    return withMargins(largest);
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    std::vector<QLayoutItem *> shown;
    const std::vector<QSizeF> sizes = idealSizes(&shown);
    const QRectF bounds = QRectF(contentsRect());
    const std::vector<QPointF> origins = flowPlace(sizes, bounds, spacing_);
    // Hidden items are left out of both lists, so one index means the same item in shown, sizes
    // and origins.
    for (std::size_t i = 0; i < shown.size(); ++i)
        shown[i]->setGeometry(QRect(origins[i].toPoint(), sizes[i].toSize()));
}

} // namespace pellum
