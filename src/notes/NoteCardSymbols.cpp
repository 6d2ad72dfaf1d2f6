/*
 * Answers whether a symbol name can be drawn, paints it into a rectangle, or renders it into an
 * icon. A name goes to the application's icon set first, and a line drawing is used when that set
 * lacks it. The drawings are given in fractions of a centred square, which Grid turns into painter
 * coordinates, so one set of numbers serves every size. noteSymbolIcon runs the same painting code
 * on transparent pixmaps. The names are held twice, in kNames for the query and in the branches of
 * paintNoteSymbol for the drawing, and the two must stay in step.
 */
#include "notes/NoteCardSymbols.h"

#include "app/Symbols.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <array>

namespace pellum {

namespace {

// Each entry needs a branch in paintNoteSymbol. A name listed here without one would make
// hasNoteSymbol answer true while nothing is drawn, and a branch without an entry would draw a
// symbol that hasNoteSymbol denies.
constexpr std::array<const char *, 20> kNames = { "pin", "pin.fill", "macwindow", "xmark", "arrow.uturn.backward",
    "arrow.uturn.forward", "number", "bold", "italic", "checklist", "list.bullet",
    "chevron.left.forwardslash.chevron.right", "link", "lightbulb", "mic", "photo", "checkmark", "trash", "trash.slash",
    "chevron.down" };

// Coordinates on a 0..1 grid inside the symbol's square.
struct Grid {
    // The square in painter coordinates. With left 10 and width 20, a grid x of 0.25 lands at 10 +
    // 0.25 * 20 = 15.
    QRectF box;
    QPointF operator()(double x, double y) const { return { box.left() + x * box.width(), box.top() + y * box.height() }; }
    QRectF rect(double x, double y, double w, double h) const
    {
        // The corner is shifted by the box origin, but the size is only scaled. Adding the origin
        // to the size as well would make shapes grow with their position.
        return { (*this)(x, y), QSizeF(w * box.width(), h * box.height()) };
    }
};

// Draws the backward arrow as given and the forward one as its mirror image, so both share one set
// of coordinates.
void arrowUturn(QPainter &p, const Grid &g, bool forward)
{
    // Mirrors about the vertical centre line: the arrow tip at x 0.25 moves to 0.75 for the
    // forward arrow. The y values stay as they are.
    auto X = [&](double x) { return forward ? 1 - x : x; };
    QPainterPath path;
    path.moveTo(g(X(0.25), 0.38));
    path.lineTo(g(X(0.62), 0.38));
    path.cubicTo(g(X(0.95), 0.38), g(X(0.95), 0.82), g(X(0.62), 0.82));
    path.lineTo(g(X(0.4), 0.82));
    p.drawPath(path);
    p.drawLine(g(X(0.25), 0.38), g(X(0.42), 0.22));
    p.drawLine(g(X(0.25), 0.38), g(X(0.42), 0.54));
}

} // namespace

bool hasNoteSymbol(const QString &name)
{
    // Asks in the order in which paintNoteSymbol looks, so the answer covers both the icon set and
    // the line drawings.
    return hasSymbol(name) || std::any_of(kNames.begin(), kNames.end(), [&](const char *n) { return name == QLatin1StringView(n); });
}

void paintNoteSymbol(QPainter &p, const QString &name, const QRectF &rect, const QColor &colour)
{
    // The application's icon set first; the line drawings below stand in
    // for a name it does not have.
    if (hasSymbol(name)) {
        paintSymbol(p, name, rect, colour);
        return;
    }
    const double s = std::min(rect.width(), rect.height());
    // The largest square that fits, centred so that a wide or tall rectangle does not stretch the
    // drawing. A 40 by 20 rectangle at the origin gives s = 20 and a square from x 10 to x 30.
    const Grid g { QRectF(rect.center().x() - s / 2, rect.center().y() - s / 2, s, s) };
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The stroke grows with the square but never falls below 1.2, which keeps small symbols
    // visible: s = 22 gives a width of 2, while s = 11 would give 1 and is raised to 1.2.
    QPen pen(colour, std::max(1.2, s / 11), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const auto is = [&](const char *n) { return name == QLatin1StringView(n); };
    if (is("pin") || is("pin.fill")) {
        QPainterPath head;
        head.moveTo(g(0.32, 0.12));
        head.lineTo(g(0.68, 0.12));
        head.lineTo(g(0.62, 0.44));
        head.lineTo(g(0.76, 0.58));
        head.lineTo(g(0.24, 0.58));
        head.lineTo(g(0.38, 0.44));
        head.closeSubpath();
        // Both pins share the outline, and the brush alone makes the difference. It has to be set
        // before drawPath, which fills and strokes in one go.
        if (is("pin.fill"))
            p.setBrush(colour);
        p.drawPath(head);
        p.drawLine(g(0.5, 0.58), g(0.5, 0.9));
    } else if (is("macwindow")) {
        p.drawRoundedRect(g.rect(0.1, 0.2, 0.8, 0.62), s * 0.08, s * 0.08);
        p.drawLine(g(0.1, 0.36), g(0.9, 0.36));
    } else if (is("xmark")) {
        p.drawLine(g(0.25, 0.25), g(0.75, 0.75));
        p.drawLine(g(0.75, 0.25), g(0.25, 0.75));
    } else if (is("arrow.uturn.backward")) {
        arrowUturn(p, g, false);
    } else if (is("arrow.uturn.forward")) {
        arrowUturn(p, g, true);
    } else if (is("number")) {
        p.drawLine(g(0.4, 0.15), g(0.32, 0.85));
        p.drawLine(g(0.68, 0.15), g(0.6, 0.85));
        p.drawLine(g(0.18, 0.38), g(0.84, 0.38));
        p.drawLine(g(0.16, 0.62), g(0.82, 0.62));
    } else if (is("bold") || is("italic")) {
        QFont f = QGuiApplication::font();
        // Qt wants a pixel size above zero, and the cast cuts off the fraction: s = 16 gives 12,
        // and s = 1 would give 0 without the lower bound.
        f.setPixelSize(std::max(1, static_cast<int>(s * 0.8)));
        f.setBold(is("bold"));
        f.setItalic(is("italic"));
        f.setFamily(QStringLiteral("serif"));
        p.setFont(f);
        p.drawText(g.box, Qt::AlignCenter, is("bold") ? QStringLiteral("B") : QStringLiteral("I"));
    } else if (is("checklist")) {
        p.drawPolyline(QPolygonF({ g(0.1, 0.3), g(0.2, 0.4), g(0.36, 0.2) }));
        p.drawPolyline(QPolygonF({ g(0.1, 0.68), g(0.2, 0.78), g(0.36, 0.58) }));
        p.drawLine(g(0.5, 0.32), g(0.9, 0.32));
        p.drawLine(g(0.5, 0.7), g(0.9, 0.7));
    } else if (is("list.bullet")) {
        // Fills the dots. The lines beside them use the pen alone, and the final restore drops the
        // brush again.
        p.setBrush(colour);
        for (double y : { 0.25, 0.5, 0.75 }) {
            p.drawEllipse(g(0.18, y), s * 0.04, s * 0.04);
            p.drawLine(g(0.36, y), g(0.88, y));
        }
    } else if (is("chevron.left.forwardslash.chevron.right")) {
        p.drawPolyline(QPolygonF({ g(0.3, 0.28), g(0.08, 0.5), g(0.3, 0.72) }));
        p.drawPolyline(QPolygonF({ g(0.7, 0.28), g(0.92, 0.5), g(0.7, 0.72) }));
        p.drawLine(g(0.58, 0.2), g(0.42, 0.8));
    } else if (is("link")) {
        // The rotation needs its own save and restore pair. Coordinates inside it are lengths
        // measured from the centre, not grid fractions, so they are multiplied by s by hand. The
        // two links span -0.42 to 0.04 and -0.04 to 0.42 of s, overlapping by 0.08 in the middle.
        p.save();
        p.translate(g(0.5, 0.5));
        p.rotate(-45);
        p.drawRoundedRect(QRectF(-s * 0.42, -s * 0.14, s * 0.46, s * 0.28), s * 0.14, s * 0.14);
        p.drawRoundedRect(QRectF(-s * 0.04, -s * 0.14, s * 0.46, s * 0.28), s * 0.14, s * 0.14);
        p.restore();
    } else if (is("lightbulb")) {
        QPainterPath bulb;
        bulb.moveTo(g(0.38, 0.68));
        bulb.cubicTo(g(0.38, 0.56), g(0.2, 0.5), g(0.2, 0.36));
        bulb.cubicTo(g(0.2, 0.18), g(0.34, 0.08), g(0.5, 0.08));
        bulb.cubicTo(g(0.66, 0.08), g(0.8, 0.18), g(0.8, 0.36));
        bulb.cubicTo(g(0.8, 0.5), g(0.62, 0.56), g(0.62, 0.68));
        bulb.closeSubpath();
        p.drawPath(bulb);
        p.drawLine(g(0.4, 0.8), g(0.6, 0.8));
        p.drawLine(g(0.43, 0.92), g(0.57, 0.92));
    } else if (is("mic")) {
        p.drawRoundedRect(g.rect(0.36, 0.08, 0.28, 0.5), s * 0.14, s * 0.14);
        QPainterPath cup;
        cup.moveTo(g(0.22, 0.44));
        cup.cubicTo(g(0.22, 0.78), g(0.78, 0.78), g(0.78, 0.44));
        p.drawPath(cup);
        p.drawLine(g(0.5, 0.72), g(0.5, 0.9));
    } else if (is("photo")) {
        p.drawRoundedRect(g.rect(0.1, 0.18, 0.8, 0.64), s * 0.08, s * 0.08);
        p.drawPolyline(QPolygonF({ g(0.16, 0.74), g(0.4, 0.5), g(0.58, 0.66), g(0.68, 0.56), g(0.86, 0.74) }));
        p.drawEllipse(g(0.66, 0.36), s * 0.06, s * 0.06);
    } else if (is("checkmark")) {
        p.drawPolyline(QPolygonF({ g(0.2, 0.52), g(0.42, 0.74), g(0.82, 0.28) }));
    } else if (is("trash") || is("trash.slash")) {
        p.drawLine(g(0.16, 0.24), g(0.84, 0.24));
        p.drawLine(g(0.4, 0.24), g(0.42, 0.12));
        p.drawLine(g(0.42, 0.12), g(0.58, 0.12));
        p.drawLine(g(0.58, 0.12), g(0.6, 0.24));
        p.drawPolyline(QPolygonF({ g(0.24, 0.24), g(0.3, 0.88), g(0.7, 0.88), g(0.76, 0.24) }));
        if (is("trash.slash"))
            p.drawLine(g(0.1, 0.1), g(0.9, 0.94));
    } else if (is("chevron.down")) {
        p.drawPolyline(QPolygonF({ g(0.2, 0.36), g(0.5, 0.66), g(0.8, 0.36) }));
    }
    // Reached for an unknown name too, so the caller's painter gets its pen, brush, font and hints
    // back in each case.
    p.restore();
}

QIcon noteSymbolIcon(const QString &name, const QColor &colour, int side)
{
    QIcon icon;
    // One pixmap for normal and one for double density screens: side 16 gives 16 and 32 pixels.
    // With the ratio set before the painter opens, painting stays in units of side for both.
    for (const qreal ratio : { 1.0, 2.0 }) {
        QPixmap pm(static_cast<int>(side * ratio), static_cast<int>(side * ratio));
        pm.setDevicePixelRatio(ratio);
        // A new pixmap has undefined contents, so it is cleared before the symbol is painted over
        // it.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paintNoteSymbol(p, name, QRectF(0, 0, side, side), colour);
        // Painting has to be finished before the pixmap is handed to the icon.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

} // namespace pellum
