/*
 * Paints two palette-coloured widgets, a rounded box and a symbol button, and makes plain text
 * labels. Colours are held as pointers to palette members and resolved in each paint, so no
 * resolved palette colour is stored. The button's look drives both its size limits, set on
 * construction and again when the look changes, and its painting, which goes from fill to pressed
 * fill to symbol.
 */
#include "notes/NoteCardParts.h"

#include "app/ui/StyledButton.h"
#include "app/ui/Symbols.h"
#include "app/ui/WindowPalette.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace pellum {

QLabel *plainLabel(QWidget *parent, double size, QFont::Weight weight)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(themeFont(size, weight));
    return label;
}

// ---- ThemedBox ---------------------------------------------------------------

ThemedBox::ThemedBox(PaletteColour fill, std::optional<PaletteColour> outline, double radius, QWidget *parent)
    : QWidget(parent)
    , fill_(fill)
    , outline_(outline)
    , radius_(radius)
{ }

void ThemedBox::paintEvent(QPaintEvent *)
{
    const Palette &palette = windowPalette(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A stroke 1 wide is centred on its path, so the half-unit inset keeps it inside the widget:
    // at width 100 the right edge runs at 99.5 and covers 99 to 100.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(frame, radius_, radius_);
    p.fillPath(shape, palette.*fill_);
    if (outline_) {
        p.setPen(QPen(palette.*(*outline_), 1));
        p.drawPath(shape);
    }
}

// ---- SymbolButton ------------------------------------------------------------

SymbolButton::SymbolButton(const QString &symbol, const QString &label, const Look &look, QWidget *parent)
    : QAbstractButton(parent)
    , symbol_(symbol)
    , look_(look)
{
    setAccessibleName(label);
    setToolTip(label);
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(look.maxWidth > look.minWidth ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    setMinimumWidth(static_cast<int>(std::ceil(look.minWidth)));
    // Limited before the cast, since a huge or infinite maximum would not fit an int.
    setMaximumWidth(static_cast<int>(std::min(look.maxWidth, double(QWIDGETSIZE_MAX))));
    setFixedHeight(static_cast<int>(std::ceil(look.height)));
}

void SymbolButton::setSymbol(const QString &symbol)
{
    if (symbol_ == symbol)
        return;
    symbol_ = symbol;
    update();
}

void SymbolButton::setLook(const Look &look)
{
    look_ = look;
    setSizePolicy(look.maxWidth > look.minWidth ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    setMinimumWidth(static_cast<int>(std::ceil(look.minWidth)));
    setMaximumWidth(static_cast<int>(std::min(look.maxWidth, double(QWIDGETSIZE_MAX))));
    setFixedHeight(static_cast<int>(std::ceil(look.height)));
    // The size hint comes from the look, so the layout has to ask for it again.
    updateGeometry();
    update();
}

QSize SymbolButton::sizeHint() const
{
    return { static_cast<int>(std::ceil(look_.minWidth)), static_cast<int>(std::ceil(look_.height)) };
}

QSize SymbolButton::minimumSizeHint() const
{
    return sizeHint();
}

void SymbolButton::paintEvent(QPaintEvent *)
{
    const Palette &palette = windowPalette(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect());
    const auto fillShape = [&](const QColor &colour) {
        QPainterPath shape;
        if (look_.shape == Look::Shape::circle) {
            // The shorter side is the diameter: a 60 by 34 button gets a circle 34 wide, from x 13
            // to 47.
            const double side = std::min(frame.width(), frame.height());
            shape.addEllipse(QRectF(frame.center().x() - side / 2, frame.center().y() - side / 2, side, side));
        } else {
            shape.addRoundedRect(frame, look_.radius, look_.radius);
        }
        p.fillPath(shape, colour);
    };
    if (look_.fill && look_.shape != Look::Shape::none)
        fillShape(palette.*(*look_.fill));
    // Not tied to the shape: with none, a press still draws the rounded rectangle.
    if (isDown() && look_.pressedFill)
        fillShape(palette.*(*look_.pressedFill));
    // Set after the fills, so a disabled button fades only its symbol.
    p.setOpacity(currentOpacity());
    const QColor colour = look_.fixedColour.value_or(palette.*look_.colour);
    // A symbol drawn at a font size fills about that many points.
    const double side = look_.symbolSize * 1.1;
    // Size 15 gives a square of 16.5, which starts at 8.75 in a button of 34.
    paintSymbol(p, symbol_, QRectF(frame.center().x() - side / 2, frame.center().y() - side / 2, side, side), colour);
}

} // namespace pellum
