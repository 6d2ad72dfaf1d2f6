/*
 * Paints the card background and builds the callout and title row for the sheets. The card looks
 * its colours up at each paint, while the two functions read the parent's appearance once, when
 * called, so the parent should already have its final look by then.
 */
#include "passwordio/SheetParts.h"

#include "app/ui/Callout.h"
#include "app/ui/MarkdownTheme.h"
#include "app/ui/PaletteLabel.h"
#include "app/ui/StyledButton.h"
#include "app/ui/Symbols.h"
#include "app/ui/WindowPalette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace pellum {

CardBox::CardBox(PaletteColour fill, double radius, QWidget *parent)
    : QWidget(parent)
    , fill_(fill)
    , radius_(radius)
{ }

void CardBox::paintEvent(QPaintEvent *)
{
    const Palette &palette = Palette::of(appearanceOf(this));
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the edges on pixel centres: a 100 by 40 widget gives a rectangle
    // from 0.5 to 99.5 across and 0.5 to 39.5 down.
    paintCard(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), palette.*fill_, radius_, palette);
}

Callout *sheetCallout(const QString &icon, const QString &text, const QColor &tint, QWidget *parent)
{
    auto *callout = new Callout(icon, text, tint, parent);
    callout->setAppearance(markdownAppearance(appearanceOf(parent)));
    return callout;
}

QHBoxLayout *sheetTitleRow(const QString &title, QWidget *parent, StyledButton **closeButton)
{
    const Palette &palette = Palette::of(appearanceOf(parent));
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(plainTextLabel(title, 22, QFont::DemiBold, palette.ink, parent), 1);
    auto *x = new StyledButton(QString(), ButtonStyle::icon(36, palette.textSecondary), parent);
    x->setIconSize(QSize(15, 15));
    x->setIcon(symbolIcon(QStringLiteral("x"), palette.textSecondary));
    x->setAccessibleName(QStringLiteral("Kapat"));
    x->setToolTip(QStringLiteral("Kapat"));
    row->addWidget(x, 0, Qt::AlignTop);
    // A caller that doesn't need the button may pass null.
    if (closeButton)
        *closeButton = x;
    return row;
}

} // namespace pellum
