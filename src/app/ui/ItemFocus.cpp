/*
 * Draws the keyboard outline for a delegate's row, and nothing for a row without focus.
 */
#include "app/ui/ItemFocus.h"

#include "app/ui/Theme.h"

#include <QPainter>
#include <QPen>
#include <QStyleOptionViewItem>

namespace pellum {

bool itemHasKeyboardFocus(const QStyleOptionViewItem &option)
{
    return option.state.testFlag(QStyle::State_HasFocus);
}

void paintItemFocus(
    QPainter &painter, const QStyleOptionViewItem &option, const QRectF &rect, double radius, const Palette &palette)
{
    if (!itemHasKeyboardFocus(option))
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette.accent, 2));
    painter.setBrush(Qt::NoBrush);
    // The pen reaches 1 pixel to either side of its path, so this inset keeps the outline from
    // spilling into neighbouring rows.
    painter.drawRoundedRect(rect.adjusted(1, 1, -1, -1), radius, radius);
    painter.restore();
}

} // namespace pellum
