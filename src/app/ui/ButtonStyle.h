#pragma once

// The button styles as plain values: what a button of a style looks like
// for a palette, its pressed and its enabled state. StyledButton draws them.

#include "app/ui/Theme.h"

#include <QColor>
#include <QFont>
#include <QString>

#include <optional>
#include <utility>

namespace pellum {

enum class ButtonStyleKind { primary, secondary, compactAccent, outline, icon, plain, flat };

// What a flat button draws beside its label: an optional fill behind it, a
// symbol before it, its font, its least size and how it fades. A flat
// button has no pressed look.
struct FlatButtonParts {
    QColor fill = QColor(Qt::transparent); // nothing drawn while transparent
    double cornerRadius = 8;
    double minWidth = 44;
    double padding = 0; // on either side of the label and the symbol
    double fontSize = 14;
    QFont::Weight weight = QFont::Normal;
    QString symbol; // a symbol name; none when empty
    int symbolSize = 14;
    double opacity = 1;
    // Drawn at the disabled opacity while disabled; off where `opacity`
    // alone says when it fades.
    bool dimWhenDisabled = true;
};

struct ButtonStyle {
    ButtonStyleKind kind = ButtonStyleKind::primary;
    // The minimum height of primary, secondary, plain and flat, the side of
    // icon.
    double size = 44;
    // The label colour of icon, plain and flat; ignored by the others.
    QColor iconColor;
    // A destructive action: the label (in the accent styles, the fill) in
    // the palette's danger colour, whatever the appearance.
    bool destructive = false;
    // The parts of the flat style; ignored by the others.
    FlatButtonParts flatParts {};

    static ButtonStyle primary(double height) { return { ButtonStyleKind::primary, height, {} }; }
    static ButtonStyle secondary(double height) { return { ButtonStyleKind::secondary, height, {} }; }
    static ButtonStyle compactAccent() { return { ButtonStyleKind::compactAccent, 36, {} }; }
    static ButtonStyle outline() { return { ButtonStyleKind::outline, 32, {} }; }
    static ButtonStyle icon(double side, QColor colour) { return { ButtonStyleKind::icon, side, colour }; }
    // Text (and icon) alone in the given colour, e.g. a destructive action
    // in the palette's danger colour.
    static ButtonStyle plain(double height, QColor colour) { return { ButtonStyleKind::plain, height, colour }; }
    // The label and symbol in the given colour over the parts' fill.
    static ButtonStyle flat(double minHeight, QColor colour, FlatButtonParts parts)
    {
        return { ButtonStyleKind::flat, minHeight, colour, false, std::move(parts) };
    }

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
    // The flat style's: the least width, the symbol before the label and
    // the opacity the whole button is drawn at.
    double minWidth = 0;
    QString symbol;
    int symbolSize = 0;
    double opacity = 1;

    bool operator==(const ButtonLook &) const = default;
};

ButtonLook buttonLook(const ButtonStyle &style, const Palette &palette, bool pressed, bool enabled);

} // namespace pellum
