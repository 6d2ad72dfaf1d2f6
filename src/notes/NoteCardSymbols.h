#pragma once

// The symbols the note cards, the format toolbar, the trash, quick capture
// and the sticky notes draw, by their symbol names, in one colour: from the
// application's icon set, else as simple line drawings. An unknown name
// draws nothing.

#include <QColor>
#include <QIcon>
#include <QRectF>
#include <QString>

class QPainter;

namespace pellum {

void paintNoteSymbol(QPainter &painter, const QString &name, const QRectF &rect, const QColor &colour);
// The symbol as an icon of the given side in points.
QIcon noteSymbolIcon(const QString &name, const QColor &colour, int side);
bool hasNoteSymbol(const QString &name);

} // namespace pellum
