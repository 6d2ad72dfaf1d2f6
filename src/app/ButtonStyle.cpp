/*
 * Turns a button style, the palette and the pressed and enabled states into the font, colours and
 * measurements of a button. One switch fills a fresh ButtonLook for the chosen kind, and fields a
 * case leaves alone keep that type's defaults. Press feedback comes from fading a colour through
 * withOpacity or, for the icon and plain kinds, from giving the background the highlight colour.
 * Nothing is kept between calls, so the look has to be computed again when the state or the
 * palette changes.
 */
#include "app/ButtonStyle.h"

namespace pellum {

namespace {

// Scales the alpha the colour already has instead of replacing it: a palette colour at 0.5 faded
// by 0.85 ends at 0.425.
QColor withOpacity(QColor c, double opacity)
{
    c.setAlphaF(static_cast<float>(c.alphaF() * opacity));
    return c;
}

} // namespace

ButtonLook buttonLook(const ButtonStyle &style, const Palette &palette, bool pressed, bool enabled)
{
    ButtonLook look;
    const double pressedOpacity = pressed ? 0.85 : 1.0;
    switch (style.kind) {
    case ButtonStyleKind::primary:
        look.fontSize = 15;
        look.weight = QFont::DemiBold;
        look.label = palette.onAccent;
        // Disabled wins over pressed.
        look.background = withOpacity(palette.accent, enabled ? pressedOpacity : 0.45);
        look.cornerRadius = 12;
        look.minHeight = style.size;
        break;
    case ButtonStyleKind::secondary:
        look.fontSize = 14.5;
        look.weight = QFont::Medium;
        look.label = palette.ink;
        look.background = withOpacity(palette.surface, pressed ? 0.7 : 1.0);
        look.border = palette.border;
        look.cornerRadius = 12;
        look.minHeight = style.size;
        break;
    case ButtonStyleKind::compactAccent:
        look.fontSize = 13.5;
        look.weight = QFont::Medium;
        look.label = palette.onAccent;
        look.background = withOpacity(palette.accent, pressedOpacity);
        look.cornerRadius = 10;
        look.minHeight = 36;
        break;
    case ButtonStyleKind::outline:
        look.fontSize = 13;
        look.weight = QFont::Medium;
        look.label = palette.ink;
        look.background = withOpacity(palette.surface, pressed ? 0.7 : 1.0);
        look.border = palette.border;
        look.cornerRadius = 8;
        look.minHeight = 32;
        look.fullWidth = false;
        look.horizontalPadding = 12;
        break;
    case ButtonStyleKind::icon:
        look.fontSize = 15;
        look.weight = QFont::Normal;
        look.label = style.iconColor;
        look.background = pressed ? palette.highlight : QColor(Qt::transparent);
        look.cornerRadius = 8;
        look.minHeight = style.size;
        look.fullWidth = false;
        look.fixedWidth = style.size;
        break;
    case ButtonStyleKind::plain:
        look.fontSize = 14.5;
        look.weight = QFont::Medium;
        // The resting background is transparent here, so the label carries the faded look; as with
        // the primary kind, disabled wins over pressed.
        look.label = withOpacity(style.iconColor, enabled ? pressedOpacity : 0.45);
        look.background = pressed ? palette.highlight : QColor(Qt::transparent);
        look.cornerRadius = 8;
        look.minHeight = style.size;
        look.fullWidth = false;
        look.horizontalPadding = 8;
        break;
    }
    return look;
}

} // namespace pellum
