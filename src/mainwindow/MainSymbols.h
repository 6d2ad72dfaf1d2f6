#pragma once

// The symbols of the main window's sidebar, list headers and placeholders,
// drawn as simple line figures in one colour by their symbol names. Names
// the note cards already draw are handed to them; an unknown name draws
// nothing.

#include <QColor>
#include <QIcon>
#include <QRectF>
#include <QString>

class QPainter;

namespace pellum {

void paintMainSymbol(QPainter &painter, const QString &name, const QRectF &rect, const QColor &colour);
QIcon mainSymbolIcon(const QString &name, const QColor &colour, int side);

} // namespace pellum
