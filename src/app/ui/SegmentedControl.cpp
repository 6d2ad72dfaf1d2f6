/*
 * Paints a row of mutually exclusive buttons on a rounded track. The control paints only the
 * track; its child segments paint over it, the checked one with a raised shape. No code here
 * unchecks a neighbour: Qt does that among auto-exclusive buttons of one parent. Colours are
 * looked up at each paint, so none are stored.
 */
#include "app/ui/SegmentedControl.h"

#include "app/ui/StyledButton.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace pellum {

SegmentButton::SegmentButton(const QString &text, QWidget *parent)
    : QAbstractButton(parent)
{
    setText(text);
    setAccessibleName(text);
    setCheckable(true);
    setAutoExclusive(true);
    setFont(themeFont(13, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
}

QSize SegmentButton::sizeHint() const
{
    // 14 points are left on each side of the text, so a text 40 wide asks for 68 by 30.
    return QSize(QFontMetrics(font()).horizontalAdvance(text()) + 28, 30);
}

void SegmentButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Palette &palette = Palette::of(appearanceOf(this));
    if (isChecked()) {
        QPainterPath shape;
        // The 2.5 inset leaves a rim of track, and the half point centres the 1-wide border on
        // whole pixels: it covers 2 to 3.
        shape.addRoundedRect(QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5), 6, 6);
        p.fillPath(shape, palette.surface);
        p.setPen(QPen(palette.border, 1));
        p.drawPath(shape);
    }
    QColor ink = isChecked() ? palette.ink : palette.textSecondary;
    if (!isEnabled())
        ink.setAlphaF(0.5f);
    p.setPen(ink);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

SegmentedControl::SegmentedControl(QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAutoFillBackground(false);
}

SegmentButton *SegmentedControl::addSegment(const QString &text)
{
    // The control must be the parent, since exclusion works among siblings.
    auto *segment = new SegmentButton(text, this);
    layout()->addWidget(segment);
    segments_.push_back(segment);
    return segment;
}

void SegmentedControl::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    p.fillPath(shape, Palette::of(appearanceOf(this)).chip);
}

} // namespace pellum
