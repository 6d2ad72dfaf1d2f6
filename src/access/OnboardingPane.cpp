/*
 * Provides the base widget of the onboarding screens along with their text button, symbol view and
 * hand-drawn marks. The button and the symbol look up their colours at each paint, whereas
 * callouts and line edits hold theirs and need refreshing when the appearance changes.
 * paintEvent() and showEvent() detect that by comparing applied_ with the current appearance;
 * applyAppearanceNow() then replaces outdated callouts and calls the virtual applyAppearance().
 * Callouts are tracked in callouts_, so they have to be added, changed and removed through the
 * pane.
 */
#include "access/OnboardingPane.h"

#include "app/ui/Callout.h"
#include "app/ui/MarkdownTheme.h"
#include "app/ui/StyledButton.h"
#include "app/ui/Symbols.h"

#include <QBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTimer>

#include <cmath>

namespace pellum {

namespace {

// Rounds up so that a fractional size is not cut short: 81.2 becomes 82, while 80.0 stays 80.
int up(double v)
{
    return static_cast<int>(std::ceil(v));
}

void setPaletteColour(QWidget *widget, QPalette::ColorRole role, const QColor &colour)
{
    // Setting a palette sends a change event and repaints, so an equal colour is left alone.
    if (widget->palette().color(role) == colour)
        return;
    QPalette p = widget->palette();
    p.setColor(role, colour);
    widget->setPalette(p);
}

} // namespace

// ---- OnboardingTextButton ----------------------------------------------------

OnboardingTextButton::OnboardingTextButton(
    const QString &text, double size, QFont::Weight weight, PaletteColour colour, QWidget *parent)
    : QAbstractButton(parent)
    , size_(size)
    , weight_(weight)
    , colour_(colour)
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize OnboardingTextButton::sizeHint() const
{
    const QFontMetricsF metrics(themeFont(size_, weight_));
    double width = metrics.horizontalAdvance(text());
    // The symbol is size_ wide with a gap of 6, the same sum paintEvent() uses; change both
    // together. At size 15, a text 30.4 wide gives 51.4 with a symbol, rounded up to 52 and
    // returned as 56. The height is at least 44.
    if (!symbol_.isEmpty())
        width += size_ + 6;
    return { up(width) + 4, std::max(44, up(metrics.height())) };
}

QSize OnboardingTextButton::minimumSizeHint() const
{
    return sizeHint();
}

void OnboardingTextButton::paintEvent(QPaintEvent *)
{
    const Palette &palette = Palette::of(appearanceOf(this));
    QColor colour = palette.*colour_;
    // Disabled takes precedence over pressed. The factor scales the colour's own alpha, so a
    // colour at 0.5 is drawn at 0.2 when disabled.
    if (!isEnabled())
        colour.setAlphaF(colour.alphaF() * 0.4);
    else if (isDown())
        colour.setAlphaF(colour.alphaF() * 0.6);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont font = themeFont(size_, weight_);
    const QFontMetricsF metrics(font);
    const double textWidth = metrics.horizontalAdvance(text());
    const double symbolWidth = symbol_.isEmpty() ? 0 : size_ + 6;
    // Symbol and text are centred as one block. With a width of 200, a text of 60 and a symbol
    // part of 21, x is 59.5; the icon lands at 60 and the text starts at 80.5.
    double x = centred_ ? (width() - textWidth - symbolWidth) / 2 : 0;
    if (!symbol_.isEmpty()) {
        const QIcon icon = onboardingSymbol(symbol_, colour);
        const int side = up(size_);
        icon.paint(&p, QRect(up(x), (height() - side) / 2, side, side));
        x += symbolWidth;
    }
    p.setFont(font);
    p.setPen(colour);
    p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text());
}

// ---- OnboardingSymbolView ----------------------------------------------------

OnboardingSymbolView::OnboardingSymbolView(const QString &name, double size, PaletteColour colour, QWidget *parent)
    : QWidget(parent)
    , name_(name)
    , size_(size)
    , colour_(colour)
{
    setFixedSize(sizeHint());
}

QSize OnboardingSymbolView::sizeHint() const
{
    return { up(size_), up(size_) };
}

void OnboardingSymbolView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    onboardingSymbol(name_, Palette::of(appearanceOf(this)).*colour_).paint(&p, rect());
}

// ---- OnboardingPane ----------------------------------------------------------

OnboardingPane::OnboardingPane(bool fillsBackground, QWidget *parent)
    : QWidget(parent)
    , fillsBackground_(fillsBackground)
{ }

Appearance OnboardingPane::appearance() const
{
    return appearanceOf(this);
}

void OnboardingPane::applyAppearanceNow()
{
    // Cleared first, so a timer still waiting finds nothing to do when showEvent() got here before
    // it.
    applyQueued_ = false;
    const Appearance current = appearance();
    applied_ = current;
    const Palette &colours = Palette::of(current);
    for (CalloutSlot &slot : callouts_) {
        // Skips slots whose callout or layout is gone and callouts already built for this
        // appearance.
        if (!slot.widget || !slot.layout || slot.builtFor == current)
            continue;
        const int index = slot.layout->indexOf(slot.widget);
        if (index < 0)
            continue;
        Callout *old = slot.widget;
        // A callout receives its colour when constructed, so it is replaced, not recoloured. The
        // new one takes the old one's index, which keeps the order of the layout.
        Callout *fresh = makeCallout(slot, colours);
        fresh->setVisible(!old->isHidden());
        slot.layout->insertWidget(index, fresh);
        slot.layout->removeWidget(old);
        delete old;
        slot.widget = fresh;
        slot.builtFor = current;
    }
    applyAppearance(colours);
    update();
}

void OnboardingPane::applyAppearance(const Palette &palette)
{
    // The search is recursive, so fields inside nested steps are styled too. An override that
    // skips this base version has to style its own fields.
    for (QLineEdit *edit : findChildren<QLineEdit *>())
        styleLineEdit(edit, palette);
}

void OnboardingPane::paintEvent(QPaintEvent *)
{
    if (fillsBackground_) {
        QPainter p(this);
        p.fillRect(rect(), colours().background);
    }
    // A switch of the appearance: the colours are applied once the paint
    // is over, never while it runs.
    if (applied_ != appearance() && !applyQueued_) {
        // The flag limits repeated paints to one waiting timer. With `this` as its context, the
        // timer is dropped if the pane is destroyed first.
        applyQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            if (applyQueued_)
                applyAppearanceNow();
        });
    }
}

void OnboardingPane::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A hidden pane is not painted, so a change of appearance in the meantime is caught up with
    // here.
    if (applied_ != appearance())
        applyAppearanceNow();
}

Callout *OnboardingPane::makeCallout(const CalloutSlot &slot, const Palette &palette)
{
    auto *callout = new Callout(slot.icon, slot.text, palette.*slot.tint);
    callout->setAppearance(markdownAppearance(appearance()));
    return callout;
}

// Installs the pane's own layout, so it is for panes that have none yet and is called once. The
// returned column takes the content.
QVBoxLayout *OnboardingPane::addCentredColumn()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->addStretch(1);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *columnWidget = new QWidget;
    columnWidget->setMaximumWidth(380);
    columnWidget->setMinimumWidth(280);
    columnWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *column = new QVBoxLayout(columnWidget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(22);
    // Stretch 1000 against 1 on either side gives the column nearly all the width up to its
    // maximum. In a pane 800 wide, the margins leave 752; the column takes 380 and each side about
    // 186.
    row->addWidget(columnWidget, 1000);
    row->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);
    return column;
}

// The slot keeps everything needed to build the callout again. The returned pointer is good only
// until the callout is replaced, by a change of appearance or of its text.
Callout *OnboardingPane::addCallout(QBoxLayout *layout, const QString &icon, const QString &text, PaletteColour tint)
{
    CalloutSlot slot { layout, nullptr, icon, text, tint, appearance() };
    Callout *callout = makeCallout(slot, colours());
    layout->addWidget(callout);
    slot.widget = callout;
    callouts_.push_back(slot);
    return callout;
}

void OnboardingPane::setCalloutText(Callout *callout, const QString &text)
{
    for (CalloutSlot &slot : callouts_) {
        if (slot.widget != callout || slot.text == text)
            continue;
        // Stored before the callout is built, because makeCallout() reads the text from the slot.
        slot.text = text;
        if (!slot.layout)
            return;
        const int index = slot.layout->indexOf(callout);
        Callout *fresh = makeCallout(slot, colours());
        fresh->setVisible(!callout->isHidden());
        slot.layout->insertWidget(index, fresh);
        slot.layout->removeWidget(callout);
        // From here on the caller's pointer is dangling; the slot holds the replacement.
        delete callout;
        slot.widget = fresh;
        slot.builtFor = appearance();
        return;
    }
}

void OnboardingPane::removeCallout(Callout *callout)
{
    // The slot goes first, so no later rebuild touches the deleted callout. A null argument clears
    // out slots that have no callout left.
    std::erase_if(callouts_, [callout](const CalloutSlot &slot) { return slot.widget == callout; });
    if (!callout)
        return;
    if (QWidget *parent = callout->parentWidget(); parent && parent->layout())
        parent->layout()->removeWidget(callout);
    delete callout;
}

// ---- helpers -----------------------------------------------------------------

void styleLineEdit(QWidget *edit, const Palette &palette)
{
    setPaletteColour(edit, QPalette::Text, palette.ink);
    setPaletteColour(edit, QPalette::PlaceholderText, palette.textTertiary);
    setPaletteColour(edit, QPalette::Base, palette.field);
}

QIcon onboardingSymbol(const QString &name, const QColor &colour)
{
    // The icon set has priority; the drawings below only fill its gaps. A name known to neither
    // yields a null icon, which paints nothing.
    if (hasSymbol(name))
        return symbolIcon(name, colour);
    // A few simple marks for names the icon set lacks.
    constexpr int side = 48;
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(colour, 4.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    if (name == QLatin1String("chevron-left")) {
        p.drawPolyline(QPolygonF({ QPointF(30, 10), QPointF(16, 24), QPointF(30, 38) }));
    } else if (name == QLatin1String("shield-lock")) {
        QPainterPath shield;
        shield.moveTo(24, 5);
        shield.lineTo(40, 11);
        shield.cubicTo(40, 28, 34, 37, 24, 43);
        shield.cubicTo(14, 37, 8, 28, 8, 11);
        shield.closeSubpath();
        p.drawPath(shield);
        p.setPen(QPen(colour, 3.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawRoundedRect(QRectF(17, 22, 14, 11), 2, 2);
        // Qt counts angles in sixteenths of a degree, anticlockwise from three o'clock. From 0
        // over 180 * 16 = 2880 is the upper half of the ellipse, the shackle of the lock.
        p.drawArc(QRectF(19.5, 15, 9, 12), 0, 180 * 16);
    } else if (name == QLatin1String("lock-open") || name == QLatin1String("face-id")
        || name == QLatin1String("fingerprint") || name == QLatin1String("eye-check")) {
        p.drawRoundedRect(QRectF(10, 22, 28, 20), 4, 4);
        p.drawArc(QRectF(16, 6, 16, 22), 0, 180 * 16);
        p.drawLine(QPointF(32, 17), QPointF(32, 20));
    } else {
        return {};
    }
    // Ends painting before the pixmap is copied into the icon.
    p.end();
    return QIcon(pixmap);
}

QIcon progressMark(const QColor &colour)
{
    constexpr int side = 40;
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QColor faint = colour;
    faint.setAlphaF(0.3);
    p.setPen(QPen(faint, 5));
    p.drawEllipse(QRectF(6, 6, 28, 28));
    p.setPen(QPen(colour, 5, Qt::SolidLine, Qt::RoundCap));
    // Starts at twelve o'clock (90 degrees); the negative span runs clockwise over 120 degrees, so
    // a third of the faint ring is drawn in full colour. The picture is still and does not turn by
    // itself.
    p.drawArc(QRectF(6, 6, 28, 28), 90 * 16, -120 * 16);
    p.end();
    return QIcon(pixmap);
}

} // namespace pellum
