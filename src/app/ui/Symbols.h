#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

namespace pellum {

// The interface's symbols, named after the files of the bundled SVG icon
// set ("lock", "circle-check-filled", "users", …) and drawn in one colour.
// An unknown name draws nothing.

bool hasSymbol(const QString &name);
// Every known name, sorted.
QStringList symbolNames();

// Draws the symbol scaled to fit `rect` (keeping its square shape, centred).
void paintSymbol(QPainter &painter, const QString &name, const QRectF &rect, const QColor &color);

// The symbol at `size` logical pixels for a screen of the given pixel ratio.
QPixmap symbolPixmap(const QString &name, int size, const QColor &color, qreal devicePixelRatio = 1.0);

// An icon that draws the symbol sharply at every size; the disabled mode
// draws it at a third of the colour's opacity.
QIcon symbolIcon(const QString &name, const QColor &color);

} // namespace pellum
