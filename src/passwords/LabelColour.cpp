/*
 * Swaps only the WindowText role in a copy of the label's palette, so its other colours stay.
 */
#include "passwords/LabelColour.h"

#include <QLabel>
#include <QPalette>

namespace pellum {

void recolourLabel(QLabel *label, const QColor &colour)
{
    QPalette palette = label->palette();
    if (palette.color(QPalette::WindowText) == colour)
        return;
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

} // namespace pellum
