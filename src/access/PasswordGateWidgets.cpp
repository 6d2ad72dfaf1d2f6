/*
 * Draws the gate views' symbols, sets up their notices and empties their layouts. GateSymbol keeps
 * pointers to palette members instead of colours and resolves them at each paint. A new callout
 * goes through followAppearance() before it is returned, so it starts in its window's appearance.
 */
#include "access/PasswordGateWidgets.h"

#include "app/ui/Callout.h"
#include "app/ui/MarkdownTheme.h"
#include "app/ui/StyledButton.h"
#include "app/ui/Symbols.h"
#include "app/ui/WindowPalette.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace pellum {

GateSymbol::GateSymbol(QString name, PaletteColour colour, double symbolSize, QSize box, QWidget *parent)
    : QWidget(parent)
    , name_(std::move(name))
    , colour_(colour)
    , symbolSize_(symbolSize)
    , box_(box)
{
    setFixedSize(box);
}

void GateSymbol::setTile(PaletteColour fill, double radius)
{
    tile_ = fill;
    radius_ = radius;
    update();
}

void GateSymbol::paintEvent(QPaintEvent *)
{
    const Palette &palette = windowPalette(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (tile_) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), radius_, radius_);
        painter.fillPath(path, palette.*(*tile_));
    }
    // Centres the symbol: 20 in a box of 44 starts at (44 - 20) / 2 = 12.
    const QRectF symbol(
        (width() - symbolSize_) / 2.0, (height() - symbolSize_) / 2.0, symbolSize_, symbolSize_);
    const QPixmap pixmap
        = symbolPixmap(name_, qRound(symbolSize_), palette.*colour_, devicePixelRatioF());
    // The source is measured in the pixmap's own pixels and the target in logical ones, so the
    // whole image fits at any pixel ratio.
    painter.drawPixmap(symbol, pixmap, QRectF(QPointF(0, 0), QSizeF(pixmap.size())));
}

GateBusyIndicator::GateBusyIndicator(QWidget *parent)
    : QProgressBar(parent)
{
    // An empty range makes QProgressBar show a busy animation instead of a percentage.
    setRange(0, 0);
    setTextVisible(false);
    setFixedHeight(6);
    setAccessibleName(QStringLiteral("Bekleniyor"));
}

Callout *makeGateCallout(const QString &icon, const QString &text, QWidget *parent)
{
    auto *callout = new Callout(icon, text, Palette::of(appearanceOf(parent)).accent, parent);
    followAppearance(callout);
    return callout;
}

void followAppearance(Callout *callout)
{
    const MarkdownAppearance wanted = markdownAppearance(appearanceOf(callout));
    if (!(callout->appearance() == wanted))
        callout->setAppearance(wanted);
}

void clearLayout(QVBoxLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // deleteLater() waits for the event loop, so without hiding, the old widget could
            // still show beside its replacement.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

} // namespace pellum
