#pragma once

class QColor;
class QLabel;

namespace pellum {

// Gives the label's text the colour; nothing when it already has exactly
// that colour, so views may call it while they paint (a palette that does
// change asks for one more paint).
void recolourLabel(QLabel *label, const QColor &colour);

} // namespace pellum
