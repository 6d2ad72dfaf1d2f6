#pragma once

// A wrapping layout: its items at their ideal sizes, left to right, spacing
// apart, a new line whenever the next item would pass the right edge (a line
// always takes at least one item). Items are aligned to the top of their
// line; lines are neither centred nor justified. The arithmetic is in plain
// functions so it can be checked without widgets; FlowLayout wraps them in a
// QLayout with height-for-width. Nothing is cached between passes.

#include <QLayout>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <vector>

namespace pellum {

// The size the items take in a proposed width (none: the width is open).
QSizeF flowMeasure(const std::vector<QSizeF> &sizes, std::optional<double> maxWidth, double spacing);

// The top-left corner of every item placed in the bounds.
std::vector<QPointF> flowPlace(const std::vector<QSizeF> &sizes, const QRectF &bounds, double spacing);

class FlowLayout : public QLayout {
    Q_OBJECT
public:
    explicit FlowLayout(double spacing, QWidget *parent = nullptr);
    ~FlowLayout() override;

    double flowSpacing() const { return spacing_; }

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;

    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // Everything on one line.
    QSize sizeHint() const override;
    // The widest item and the tallest item.
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    // The ideal sizes of the visible items, and those items.
    std::vector<QSizeF> idealSizes(std::vector<QLayoutItem *> *shown = nullptr) const;
    QSize withMargins(QSizeF size) const;

    QList<QLayoutItem *> items_;
    double spacing_;
};

} // namespace pellum
