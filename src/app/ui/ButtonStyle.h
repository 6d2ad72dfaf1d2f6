#pragma once

// The button styles as plain values: what a button of a style looks like
// for a palette, its pressed and its enabled state. StyledButton draws them.

#include "app/ui/Theme.h"

#include <QColor>
#include <QFont>

#include <optional>

namespace pellum {

enum class ButtonStyleKind { primary, secondary, compactAccent, outline, icon, plain };

struct ButtonStyle {
    ButtonStyleKind kind = ButtonStyleKind::primary;
    // The minimum height of primary, secondary and plain, the side of icon.
    double size = 44;
    // The label colour of icon and plain; ignored by the others.
    QColor iconColor;
    // A destructive action: the label (in the accent styles, the fill) in
    // the palette's danger colour, whatever the appearance.
    bool destructive = false;

    static ButtonStyle primary(double height) { return { ButtonStyleKind::primary, height, {} }; }
    static ButtonStyle secondary(double height) { return { ButtonStyleKind::secondary, height, {} }; }
    static ButtonStyle compactAccent() { return { ButtonStyleKind::compactAccent, 36, {} }; }
    static ButtonStyle outline() { return { ButtonStyleKind::outline, 32, {} }; }
    static ButtonStyle icon(double side, QColor colour) { return { ButtonStyleKind::icon, side, colour }; }
    // Text (and icon) alone in the given colour, e.g. a destructive action
    // in the palette's danger colour.
    static ButtonStyle plain(double height, QColor colour) { return { ButtonStyleKind::plain, height, colour }; }

    // This style for a destructive action.
    ButtonStyle asDestructive() const
    {
        ButtonStyle style = *this;
        style.destructive = true;
        return style;
    }
};

struct ButtonLook {
    double fontSize = 15;
    QFont::Weight weight = QFont::Normal;
    QColor label;
    QColor background; // already at the pressed or disabled opacity
    std::optional<QColor> border; // 1 point wide
    double cornerRadius = 12;
    double minHeight = 44;
    // Fills the width it is given; otherwise as wide as the label plus
    // horizontalPadding on each side (or exactly fixedWidth).
    bool fullWidth = true;
    double horizontalPadding = 0;
    std::optional<double> fixedWidth;

    bool operator==(const ButtonLook &) const = default;
};

ButtonLook buttonLook(const ButtonStyle &style, const Palette &palette, bool pressed, bool enabled);

} // namespace pellum
