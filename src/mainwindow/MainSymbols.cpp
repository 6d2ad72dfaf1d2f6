/*
 * Draws named symbols as strokes and small filled dots on a QPainter and packs them into icons.
 * paintMainSymbol first passes some names on to other painters. For the rest it sets up a Grid,
 * which moves and scales the painter, and then one branch of a long name comparison draws the
 * figure in grid units. mainSymbolIcon runs the same function on transparent pixmaps, so an icon
 * and a directly painted symbol have the same shape.
 */
#include "mainwindow/MainSymbols.h"

#include "app/SmallViews.h"
#include "notes/NoteCardSymbols.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>

namespace pellum {

namespace {

// Everything is drawn on a 24-unit grid scaled into the rectangle.
class Grid {
public:
    // The shorter side sets the scale and the drawing is centred on the longer one: a 40 by 24
    // rectangle at the origin gives s = 24, an offset of (8, 0) and a scale of 1.
    Grid(QPainter &p, const QRectF &rect, const QColor &colour)
        : p_(p)
    {
        const double s = std::min(rect.width(), rect.height());
        p_.save();
        p_.setRenderHint(QPainter::Antialiasing);
        p_.translate(rect.center().x() - s / 2, rect.center().y() - s / 2);
        p_.scale(s / 24.0, s / 24.0);
        // The pen width is in grid units because the scale applies to it too: 1.8 becomes 3.6 when
        // the symbol is 48 wide.
        QPen pen(colour, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p_.setPen(pen);
        p_.setBrush(Qt::NoBrush);
        colour_ = colour;
    }
    // Pairs with the save in the constructor, so the caller's transform, pen and brush come back
    // on leaving the scope. A copy would restore a second time, hence no copying.
    ~Grid() { p_.restore(); }
    Grid(const Grid &) = delete;
    Grid &operator=(const Grid &) = delete;

    QPainter &p() { return p_; }
    void line(double x1, double y1, double x2, double y2) { p_.drawLine(QPointF(x1, y1), QPointF(x2, y2)); }
    void rect(double x, double y, double w, double h, double r) { p_.drawRoundedRect(QRectF(x, y, w, h), r, r); }
    void circle(double cx, double cy, double r) { p_.drawEllipse(QPointF(cx, cy), r, r); }
    void dot(double cx, double cy, double r)
    {
        // fillPath ignores the painter's pen and brush, so the dot needs the stored colour and
        // gets no outline that would widen it.
        QPainterPath path;
        path.addEllipse(QPointF(cx, cy), r, r);
        p_.fillPath(path, colour_);
    }
    // A polyline stays open, so closed outlines must repeat their first point at the end.
    void poly(std::initializer_list<QPointF> points) { p_.drawPolyline(QPolygonF(QList<QPointF>(points))); }
    // A cloud outline, the base of the sync symbols.
    void cloud()
    {
        QPainterPath path;
        path.moveTo(6.5, 18);
        path.cubicTo(3.5, 18, 2, 16, 2, 13.8);
        path.cubicTo(2, 11.5, 4, 9.8, 6.2, 10);
        path.cubicTo(7, 6.8, 9.5, 5, 12.5, 5);
        path.cubicTo(16, 5, 18.5, 7.6, 18.6, 10.6);
        path.cubicTo(20.6, 10.8, 22, 12.4, 22, 14.3);
        path.cubicTo(22, 16.4, 20.4, 18, 18.2, 18);
        // Closing the path draws the flat base, from (18.2, 18) back to (6.5, 18).
        path.closeSubpath();
        p_.drawPath(path);
    }

private:
    QPainter &p_;
    QColor colour_;
};

} // namespace

void paintMainSymbol(QPainter &painter, const QString &name, const QRectF &rect, const QColor &colour)
{
    if (name == QLatin1StringView("magnifyingglass")) {
        paintSymbol(painter, name, rect, colour);
        return;
    }
    // "plus" is kept out of this hand-over, so its own branch below draws it even if the note
    // symbols know the name.
    if (name != QLatin1StringView("plus") && hasNoteSymbol(name)) {
        paintNoteSymbol(painter, name, rect, colour);
        return;
    }
    // Made after the hand-overs, so those painters get the caller's untransformed painter. It
    // lasts until the function returns, also when no branch matches.
    Grid g(painter, rect, colour);
    if (name == QLatin1StringView("doc.text")) {
        g.poly({ { 14, 3 }, { 6, 3 }, { 5, 4 }, { 5, 20 }, { 6, 21 }, { 18, 21 }, { 19, 20 }, { 19, 8 }, { 14, 3 } });
        g.poly({ { 14, 3 }, { 14, 8 }, { 19, 8 } });
        g.line(8.5, 12.5, 15.5, 12.5);
        g.line(8.5, 16, 15.5, 16);
    } else if (name == QLatin1StringView("pin")) {
        g.poly({ { 9, 3 }, { 15, 3 } });
        g.poly({ { 10, 3 }, { 10, 9 }, { 7, 13 }, { 17, 13 }, { 14, 9 }, { 14, 3 } });
        g.line(12, 13, 12, 21);
    } else if (name == QLatin1StringView("calendar")) {
        g.rect(3.5, 5, 17, 15.5, 2.5);
        g.line(3.5, 9.5, 20.5, 9.5);
        g.line(8, 3, 8, 6.5);
        g.line(16, 3, 16, 6.5);
    } else if (name == QLatin1StringView("person.2")) {
        g.circle(9, 8, 3.2);
        // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock. 0
        // to 180 is thus the upper half of the ellipse: shoulders that peak at y 13 and end at y
        // 18.
        g.p().drawArc(QRectF(3, 13, 12, 10), 0, 180 * 16);
        g.circle(16.5, 8.5, 2.6);
        g.p().drawArc(QRectF(13.5, 13.5, 8.5, 8), 0, 180 * 16);
    } else if (name == QLatin1StringView("key")) {
        g.circle(8, 12, 4.2);
        g.line(12.2, 12, 21, 12);
        g.line(18, 12, 18, 15.5);
        g.line(21, 12, 21, 14.5);
    } else if (name == QLatin1StringView("trash")) {
        g.line(4, 6, 20, 6);
        g.poly({ { 9, 6 }, { 9, 3.5 }, { 15, 3.5 }, { 15, 6 } });
        g.poly({ { 6, 6 }, { 7, 20.5 }, { 17, 20.5 }, { 18, 6 } });
    } else if (name == QLatin1StringView("plus")) {
        g.line(12, 5, 12, 19);
        g.line(5, 12, 19, 12);
    } else if (name == QLatin1StringView("square.and.arrow.down")) {
        g.poly({ { 8, 9 }, { 5, 9 }, { 5, 21 }, { 19, 21 }, { 19, 9 }, { 16, 9 } });
        g.line(12, 2.5, 12, 15);
        g.poly({ { 8, 11.5 }, { 12, 15.5 }, { 16, 11.5 } });
    } else if (name == QLatin1StringView("doc.badge.plus") || name == QLatin1StringView("doc.richtext")) {
        g.poly({ { 13, 3 }, { 6, 3 }, { 5, 4 }, { 5, 20 }, { 6, 21 }, { 18, 21 }, { 19, 20 }, { 19, 9 }, { 13, 3 } });
        if (name == QLatin1StringView("doc.badge.plus")) {
            g.line(12, 11, 12, 18);
            g.line(8.5, 14.5, 15.5, 14.5);
        } else {
            g.line(8, 12, 16, 12);
            g.line(8, 15, 16, 15);
            g.line(8, 18, 13, 18);
        }
    } else if (name == QLatin1StringView("folder.badge.plus")) {
        g.poly({ { 2.5, 7 }, { 2.5, 19 }, { 21.5, 19 }, { 21.5, 8 }, { 11.5, 8 }, { 9.5, 5.5 }, { 2.5, 5.5 },
            { 2.5, 7 } });
        g.line(12, 10.5, 12, 16.5);
        g.line(9, 13.5, 15, 13.5);
    } else if (name == QLatin1StringView("iphone")) {
        g.rect(7, 2.5, 10, 19, 2.5);
        g.line(10.5, 18.5, 13.5, 18.5);
    } else if (name == QLatin1StringView("checkmark.icloud")) {
        g.cloud();
        g.poly({ { 9, 12 }, { 11.3, 14.3 }, { 15.5, 10 } });
    } else if (name == QLatin1StringView("arrow.triangle.2.circlepath.icloud")) {
        g.cloud();
        // Runs from 30 to 270 degrees, leaving the lower right open.
        g.p().drawArc(QRectF(8.5, 8.5, 7, 7), 30 * 16, 240 * 16);
        g.poly({ { 15.4, 9.2 }, { 15.3, 11.3 }, { 13.3, 11.2 } });
    } else if (name == QLatin1StringView("icloud.slash")) {
        g.cloud();
        g.line(4, 3, 20, 21);
    } else if (name == QLatin1StringView("exclamationmark.icloud")) {
        g.cloud();
        g.line(12, 8.5, 12, 12.5);
        g.dot(12, 15.2, 1.1);
    } else if (name == QLatin1StringView("person.crop.circle.badge.exclamationmark")) {
        g.circle(11, 12, 9);
        g.circle(11, 9.5, 3);
        g.p().drawArc(QRectF(5.5, 14, 11, 8), 20 * 16, 140 * 16);
        g.line(20.5, 3, 20.5, 7.5);
        g.dot(20.5, 10, 1);
    } else if (name == QLatin1StringView("slider.horizontal.3")) {
        g.line(3, 6, 21, 6);
        g.line(3, 12, 21, 12);
        g.line(3, 18, 21, 18);
        g.dot(15, 6, 2.2);
        g.dot(8, 12, 2.2);
        g.dot(13, 18, 2.2);
    } else if (name == QLatin1StringView("arrow.up.arrow.down")) {
        g.line(8, 4, 8, 19);
        g.poly({ { 4.5, 7.5 }, { 8, 4 }, { 11.5, 7.5 } });
        g.line(16, 5, 16, 20);
        g.poly({ { 12.5, 16.5 }, { 16, 20 }, { 19.5, 16.5 } });
    } else if (name == QLatin1StringView("arrow.clockwise")) {
        // A negative span runs clockwise: from 100 degrees through 290, ending at 170, which
        // leaves a 70 degree gap at the upper left.
        g.p().drawArc(QRectF(4, 4, 16, 16), 100 * 16, -290 * 16);
        g.poly({ { 15.5, 2.5 }, { 14, 5.2 }, { 16.8, 6.6 } });
    } else if (name == QLatin1StringView("sidebar.left")) {
        g.rect(2.5, 4.5, 19, 15, 3);
        g.line(9, 4.5, 9, 19.5);
        g.line(4.8, 8.5, 6.8, 8.5);
        g.line(4.8, 11.5, 6.8, 11.5);
    }
}

// Holds one pixmap per pixel ratio: side 16 gives 16 and 32 pixel images. An unknown name still
// gives an icon, but a fully transparent one.
QIcon mainSymbolIcon(const QString &name, const QColor &colour, int side)
{
    QIcon icon;
    for (const qreal dpr : { 1.0, 2.0 }) {
        QPixmap pm(QSize(side, side) * dpr);
        // Set before painting, so the rectangle below stays in logical units at both ratios.
        pm.setDevicePixelRatio(dpr);
        // A new pixmap's content is undefined until it is filled.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paintMainSymbol(p, name, QRectF(0, 0, side, side), colour);
        // Painting has to finish before the pixmap is handed to the icon.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

} // namespace pellum
