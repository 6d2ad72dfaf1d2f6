#pragma once

// The palette a view draws with: the theme's palette of the window a widget
// is drawn in, one colour of a palette named, and the one way a label's text
// takes a colour.

#include "app/ui/Theme.h"

#include <QColor>

class QWidget;

namespace pellum {

// Picks one colour of a palette (`&Palette::ink`).
using PaletteColour = QColor Palette::*;

// The palette of the window `widget` is drawn in.
const Palette &windowPalette(const QWidget *widget);

// Gives the text of a label (or a check box, or a text field) the colour:
// its window text and its text. The widget keeps it through a change of
// its parent's palette. Setting the colour it has already changes nothing
// (an equal palette sends no change), so a view may call it while it paints.
void setTextColour(QWidget *widget, const QColor &colour);

} // namespace pellum
