#pragma once

// The keyboard's place in a list whose rows a delegate paints: the current
// row of a focused view gets a 2-pixel outline in the accent colour, so a
// person walking the list with the arrow keys sees where they are.

#include <QRectF>

class QPainter;
class QStyleOptionViewItem;

namespace pellum {

struct Palette;

// True when the option is the current row of a view that has the focus.
bool itemHasKeyboardFocus(const QStyleOptionViewItem &option);
// Draws the outline just inside `rect` (rounded by `radius`) when
// itemHasKeyboardFocus(option).
void paintItemFocus(QPainter &painter, const QStyleOptionViewItem &option, const QRectF &rect, double radius,
    const Palette &palette);

} // namespace pellum
