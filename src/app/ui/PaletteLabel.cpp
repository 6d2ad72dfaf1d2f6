/*
 * Shows plain text in a colour looked up in the window's palette. The label keeps which colour it
 * uses, not its value, and recolour resolves it on creation, on palette or parent changes and
 * before each paint. Elided text is painted here, other text by QLabel.
 */
#include "app/ui/PaletteLabel.h"

#include "app/ui/StyledButton.h"

#include <QEvent>
#include <QPainter>

namespace pellum {

PaletteLabel::PaletteLabel(const QString &text, double size, QFont::Weight weight, PaletteColour colour, QWidget *parent)
    : QLabel(parent)
    , colour_(colour)
{
    // Set before the text: by default QLabel guesses the format and would render text that looks
    // like markup.
    setTextFormat(Qt::PlainText);
    setText(text);
    setFont(themeFont(size, weight));
    recolour();
}

QLabel *plainTextLabel(const QString &text, double size, QFont::Weight weight, const QColor &colour, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(themeFont(size, weight));
    setTextColour(label, colour);
    return label;
}

PaletteLabel *wrappingLabel(const QString &text, double size, QFont::Weight weight, PaletteColour colour, QWidget *parent)
{
    auto *label = new PaletteLabel(text, size, weight, colour, parent);
    label->setWordWrap(true);
    return label;
}

void PaletteLabel::setColour(PaletteColour colour)
{
    if (colour == colour_)
        return;
    colour_ = colour;
    recolour();
    update();
}

void PaletteLabel::setElided(bool elided)
{
    elided_ = elided;
    // Eliding needs a single line. Turning it off again does not bring wrapping back.
    if (elided)
        setWordWrap(false);
    update();
}

void PaletteLabel::setKerning(double points)
{
    QFont f = font();
    f.setLetterSpacing(QFont::AbsoluteSpacing, points);
    setFont(f);
}

QString PaletteLabel::shownText() const
{
    if (!elided_)
        return text();
    // Computed afresh on each call, so a resized label cuts its text at the new width; text()
    // keeps the full string.
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

QColor PaletteLabel::textColour() const
{
    return palette().color(QPalette::WindowText);
}

void PaletteLabel::recolour()
{
    // colour_ is a pointer to a member of the palette, so the same choice yields the light or the
    // dark value.
    setTextColour(this, windowPalette(this).*colour_);
}

void PaletteLabel::changeEvent(QEvent *event)
{
    // A new parent can mean another window and so another palette.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        recolour();
    QLabel::changeEvent(event);
}

void PaletteLabel::paintEvent(QPaintEvent *event)
{
    // The window's appearance may have changed without a palette change.
    recolour();
    if (!elided_) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setPen(textColour());
    painter.setFont(font());
    painter.drawText(contentsRect(), static_cast<int>(alignment()) | Qt::TextSingleLine, shownText());
}

} // namespace pellum
