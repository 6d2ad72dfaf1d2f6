#include "app/ui/ButtonStyle.h"

#include <algorithm>

namespace pellum {

namespace {

QColor withOpacity(QColor c, double opacity)
{
    c.setAlphaF(static_cast<float>(c.alphaF() * opacity));
    return c;
}

// What a disabled button's fill (accent styles) or label (the others) is
// drawn at.
constexpr double kDisabledOpacity = 0.45;

} // namespace

ButtonLook buttonLook(const ButtonStyle &style, const Palette &palette, bool pressed, bool enabled)
{
    ButtonLook look;
    const double pressedOpacity = pressed ? 0.85 : 1.0;
    // A destructive action takes the danger colour where the others take
    // the accent, the ink or their own colour.
    const QColor fill = style.destructive ? palette.danger : palette.accent;
    const QColor ink = style.destructive ? palette.danger : palette.ink;
    const QColor given = style.destructive ? palette.danger : style.iconColor;
    switch (style.kind) {
    case ButtonStyleKind::primary:
        look.fontSize = 15;
        look.weight = QFont::DemiBold;
        look.label = palette.onAccent;
        // Disabled wins over pressed.
        look.background = withOpacity(fill, enabled ? pressedOpacity : kDisabledOpacity);
        look.cornerRadius = 12;
        look.minHeight = style.size;
        break;
    case ButtonStyleKind::secondary:
        look.fontSize = 14.5;
        look.weight = QFont::Medium;
        look.label = ink;
        look.background = withOpacity(palette.surface, pressed ? 0.7 : 1.0);
        look.border = palette.border;
        look.cornerRadius = 12;
        look.minHeight = style.size;
        break;
    case ButtonStyleKind::compactAccent:
        look.fontSize = 13.5;
        look.weight = QFont::Medium;
        look.label = palette.onAccent;
        // As the primary style: disabled wins over pressed.
        look.background = withOpacity(fill, enabled ? pressedOpacity : kDisabledOpacity);
        look.cornerRadius = 10;
        look.minHeight = 36;
        break;
    case ButtonStyleKind::outline:
        look.fontSize = 13;
        look.weight = QFont::Medium;
        look.label = ink;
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
        look.label = given;
        look.background = pressed ? palette.highlight : QColor(Qt::transparent);
        look.cornerRadius = 8;
        look.minHeight = style.size;
        look.fullWidth = false;
        look.fixedWidth = style.size;
        break;
    case ButtonStyleKind::plain:
        look.fontSize = 14.5;
        look.weight = QFont::Medium;
        look.label = withOpacity(given, enabled ? pressedOpacity : kDisabledOpacity);
        look.background = pressed ? palette.highlight : QColor(Qt::transparent);
        look.cornerRadius = 8;
        look.minHeight = style.size;
        look.fullWidth = false;
        look.horizontalPadding = 8;
        break;
    case ButtonStyleKind::flat:
        look.fontSize = style.flatParts.fontSize;
        look.weight = style.flatParts.weight;
        look.label = given;
        look.background = style.flatParts.fill;
        look.cornerRadius = style.flatParts.cornerRadius;
        look.minHeight = style.size;
        look.fullWidth = false;
        look.horizontalPadding = style.flatParts.padding;
        look.minWidth = style.flatParts.minWidth;
        look.symbol = style.flatParts.symbol;
        look.symbolSize = style.flatParts.symbolSize;
        // Neither pressing nor (unless asked) disabling changes the colours:
        // the whole button fades.
        look.opacity = enabled || !style.flatParts.dimWhenDisabled ? style.flatParts.opacity
                                                              : std::min(style.flatParts.opacity, kDisabledOpacity);
        break;
    }
    // The styles on the surface keep their card and fade their label, so a
    // disabled button never reads as one that can be pressed.
    if (!enabled
        && (style.kind == ButtonStyleKind::secondary || style.kind == ButtonStyleKind::outline
            || style.kind == ButtonStyleKind::icon)) {
        look.label = withOpacity(look.label, kDisabledOpacity);
        look.background = style.kind == ButtonStyleKind::icon ? QColor(Qt::transparent) : palette.surface;
    }
    return look;
}

} // namespace pellum
