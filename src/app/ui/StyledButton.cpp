/*
 * Draws a push button and the card background, and decides whether a widget shows light or dark
 * colours. A forced appearance is kept as a property on the window, and appearanceOf looks it up
 * from any widget inside. The button turns its style, appearance, pressed and enabled state into a
 * ButtonLook just before painting, so no colour is stored that could go stale. Sizes come from the
 * same look function, and the flat style branches off to its own measuring and painting pair,
 * which must agree with each other.
 */
#include "app/ui/StyledButton.h"

#include "app/ui/AppTheme.h"
#include "app/ui/Symbols.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace pellum {

namespace {

const char *const kAppearanceProperty = "pellumAppearance";

} // namespace

// The window itself has to be passed, because appearanceOf reads the property from
// widget->window(). A value set on an inner widget would not be found.
void setForcedAppearance(QWidget *window, std::optional<Appearance> appearance)
{
    if (!window)
        return;
    // An invalid QVariant removes a dynamic property, so with no appearance given the isValid test
    // in appearanceOf fails and the application palette decides again.
    window->setProperty(kAppearanceProperty, appearance ? QVariant(static_cast<int>(*appearance)) : QVariant());
    // Qt's own widgets in the window (fields, check boxes, menus) draw from
    // the window's palette: the forced appearance's, or again the
    // application's when none is forced.
    window->setPalette(appearance ? qtPalette(*appearance) : QPalette());
    window->update();
    // Children that pick their colours while painting are asked to repaint one by one, at any
    // depth, since findChildren searches recursively.
    for (QWidget *child : window->findChildren<QWidget *>())
        child->update();
}

// A null widget is allowed and gets the application's appearance. Without a forced value, a window
// colour of lightness below 0.5 counts as dark.
Appearance appearanceOf(const QWidget *widget)
{
    if (widget) {
        const QVariant forced = widget->window()->property(kAppearanceProperty);
        if (forced.isValid())
            return forced.toInt() == static_cast<int>(Appearance::dark) ? Appearance::dark : Appearance::light;
    }
    return QApplication::palette().color(QPalette::Window).lightnessF() < 0.5 ? Appearance::dark : Appearance::light;
}

QFont themeFont(double size, QFont::Weight weight)
{
    QFont f = QApplication::font();
    // Turns layout points at 96 to the inch into typographic points at 72 to the inch: a size of
    // 14 becomes 10.5.
    f.setPointSizeF(size * 72.0 / 96.0);
    f.setWeight(weight);
    return f;
}

// The one-unit stroke reaches half a unit beyond rect on each side, so a caller filling a whole
// widget must inset rect by 0.5 or the outer half is cut off. The painter's state is restored on
// return.
void paintCard(QPainter &painter, const QRectF &rect, const QColor &fill, double radius, const Palette &palette)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(rect, radius, radius);
    painter.fillPath(shape, fill);
    QPen pen(palette.border, 1.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The stroke is centred on the edge, as the fill's outline is.
    painter.drawRoundedRect(rect, radius, radius);
    painter.restore();
}

StyledButton::StyledButton(const QString &text, ButtonStyle style, QWidget *parent)
    : QAbstractButton(parent)
    , style_(std::move(style))
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
    // Only the measurements of this look are used, so the light palette with an enabled, unpressed
    // state serves for either appearance.
    const ButtonLook look = buttonLook(style_, Palette::light(), false, true);
    setSizePolicy(look.fullWidth ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StyledButton::setButtonStyle(const ButtonStyle &style)
{
    style_ = style;
    const ButtonLook look = buttonLook(style_, Palette::light(), false, true);
    setSizePolicy(look.fullWidth ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The new style may measure differently, so the layout must ask for the size hint again;
    // update alone would only repaint at the old size.
    updateGeometry();
    update();
}

ButtonLook StyledButton::currentLook() const
{
    return buttonLook(style_, Palette::of(appearanceOf(this)), isDown(), isEnabled());
}

QSize StyledButton::sizeHint() const
{
    const ButtonLook look = buttonLook(style_, Palette::light(), false, true);
    if (style_.kind == ButtonStyleKind::flat)
        return flatSizeHint(look);
    const int height = static_cast<int>(std::ceil(look.minHeight));
    // A fixed width makes the button a square of that side; the text, icon and minimum height then
    // play no part.
    if (look.fixedWidth) {
        const int side = static_cast<int>(std::ceil(*look.fixedWidth));
        return { side, side };
    }
    const QFontMetricsF metrics(themeFont(look.fontSize, look.weight));
    double width = metrics.horizontalAdvance(text()) + 2 * look.horizontalPadding;
    if (!icon().isNull())
        width += iconSize().width() + 6;
    return { static_cast<int>(std::ceil(width)), height };
}

QSize StyledButton::minimumSizeHint() const
{
    return sizeHint();
}

void StyledButton::paintEvent(QPaintEvent *)
{
    const ButtonLook look = currentLook();
    const Palette &palette = Palette::of(appearanceOf(this));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (style_.kind == ButtonStyleKind::flat) {
        paintFlat(painter, look);
        return;
    }
    // Insetting by half a pixel puts the border on whole pixels: at a width of 100 the left edge
    // lies at 0.5 and its stroke covers 0 to 1.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (look.border) {
        paintCard(painter, frame, look.background, look.cornerRadius, palette);
    } else {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), look.cornerRadius, look.cornerRadius);
        painter.fillPath(shape, look.background);
    }
    QRect content = rect();
    if (!icon().isNull()) {
        const QSize is = iconSize();
        const QPixmap pm = icon().pixmap(is, isEnabled() ? QIcon::Normal : QIcon::Disabled);
        // The gap of 6 is counted with the text, so icon and label are centred as one block. With
        // a width of 120, a 16 wide icon and a 50 wide label, textWidth is 56 and x is (120 - 16 -
        // 56) / 2 = 24.
        const int textWidth
            = text().isEmpty() ? 0 : QFontMetrics(themeFont(look.fontSize, look.weight)).horizontalAdvance(text()) + 6;
        const int x = (width() - is.width() - textWidth) / 2;
        painter.drawPixmap(x, (height() - is.height()) / 2, pm);
        content.setLeft(x + is.width() + 6);
        content.setWidth(textWidth);
    }
    if (!text().isEmpty()) {
        painter.setFont(themeFont(look.fontSize, look.weight));
        painter.setPen(look.label);
        painter.drawText(content, Qt::AlignCenter | Qt::TextSingleLine, text());
    }
}

// The flat style measures and places in whole pixels: its symbol and label
// side by side, centred as one.
QSize StyledButton::flatSizeHint(const ButtonLook &look) const
{
    const QFontMetrics metrics(themeFont(look.fontSize, look.weight));
    // With padding 10, a 40 wide label and a 16 wide symbol this gives 20 + 40 + 16 + 6 = 82,
    // raised to the look's minimum width if that is larger. The gap is left out when there is no
    // label.
    int width
        = static_cast<int>(look.horizontalPadding) * 2 + (text().isEmpty() ? 0 : metrics.horizontalAdvance(text()));
    if (!look.symbol.isEmpty())
        width += look.symbolSize + (text().isEmpty() ? 0 : 6);
    return { std::max(static_cast<int>(look.minWidth), width),
        std::max(static_cast<int>(look.minHeight), metrics.height()) };
}

void StyledButton::paintFlat(QPainter &painter, const ButtonLook &look)
{
    // Set first, so the opacity covers background, symbol and label alike.
    painter.setOpacity(look.opacity);
    if (look.background.alpha() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(look.background);
        painter.drawRoundedRect(QRectF(rect()), look.cornerRadius, look.cornerRadius);
    }
    const QFont font = themeFont(look.fontSize, look.weight);
    const QFontMetrics metrics(font);
    const int textWidth = text().isEmpty() ? 0 : metrics.horizontalAdvance(text());
    const int symbolWidth = look.symbol.isEmpty() ? 0 : look.symbolSize + (text().isEmpty() ? 0 : 6);
    // With a width of 100, a 40 wide label and a 16 wide symbol, symbolWidth is 22, the symbol
    // starts at 19 and the label at 41.
    int x = (width() - textWidth - symbolWidth) / 2;
    if (!look.symbol.isEmpty()) {
        const QPixmap pixmap = symbolPixmap(look.symbol, look.symbolSize, look.label, devicePixelRatioF());
        painter.drawPixmap(x, (height() - look.symbolSize) / 2, pixmap);
        x += symbolWidth;
    }
    if (!text().isEmpty()) {
        painter.setPen(look.label);
        painter.setFont(font);
        // drawText clips to its rectangle, so two spare pixels leave room for a glyph that reaches
        // past the whole-pixel advance.
        painter.drawText(QRect(x, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
}

} // namespace pellum
