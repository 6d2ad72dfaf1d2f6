/*
 * Links widgets to the theme: reads the palette for a widget's appearance and recolours its text.
 */
#include "app/ui/WindowPalette.h"

#include "app/ui/StyledButton.h"

#include <QPalette>
#include <QWidget>

namespace pellum {

const Palette &windowPalette(const QWidget *widget)
{
    return Palette::of(appearanceOf(widget));
}

void setTextColour(QWidget *widget, const QColor &colour)
{
    // Editing a copy keeps the other colour roles.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

} // namespace pellum
