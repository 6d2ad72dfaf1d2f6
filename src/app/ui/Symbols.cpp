/*
 * Draws named SVG symbols in a chosen colour, straight onto a painter, as a pixmap or as a QIcon.
 * The three ways meet in paintSymbol, which gets a parsed renderer from a shared cache and fits
 * the symbol as a square into the target. Colour goes into the SVG text before parsing, while
 * opacity is applied at painting time. An unknown name draws nothing.
 */
#include "app/ui/Symbols.h"

#include "app/ui/SymbolData.h"

#include <QByteArray>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QtMath>

#include <span>

#include <algorithm>
#include <memory>

namespace pellum {

namespace {

// Built on first use. The values are the pointers from files(), not copies, so that SVG text must
// stay alive as long as the table.
const QHash<QString, const char *> &symbolTable()
{
    // A symbol is named after its icon file.
    static const QHash<QString, const char *> table = [] {
        QHash<QString, const char *> built;
        for (const symboldata::SymbolFile &file : symboldata::files())
            built.insert(QString::fromLatin1(file.file), file.svg);
        return built;
    }();
    return table;
}

// One renderer per symbol and colour; main thread only, like every view.
QSvgRenderer *rendererFor(const QString &name, const QColor &color)
{
    // The cache owns the returned renderer, and a later call may empty the cache. Use the pointer
    // at once and don't store it.
    const auto svg = symbolTable().constFind(name);
    if (svg == symbolTable().constEnd())
        return nullptr;
    static QHash<QString, std::shared_ptr<QSvgRenderer>> cache;
    const QString key = name + QLatin1Char('|') + color.name(QColor::HexArgb);
    auto it = cache.find(key);
    if (it == cache.end()) {
        QByteArray data(*svg);
        // The icons draw in "currentColor": the colour we are given. The
        // opacity is applied when painting.
        data.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
        // Bounds the cache by dropping everything once more than 512 renderers are held. The
        // iterator is assigned anew by the insert below, so the clearing leaves none dangling.
        if (cache.size() > 512)
            cache.clear();
        it = cache.insert(key, std::make_shared<QSvgRenderer>(data));
    }
    return it->get();
}

class SymbolIconEngine final : public QIconEngine {
public:
    SymbolIconEngine(QString name, QColor color)
        : name_(std::move(name))
        , color_(color)
    { }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        QColor color = color_;
        // Disabled icons keep a third of their opacity: 0.9 becomes 0.3.
        if (mode == QIcon::Disabled)
            color.setAlphaF(color.alphaF() / 3.0f);
        paintSymbol(*painter, name_, rect, color);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pixmap(size);
        // A new QPixmap has undefined contents, so it is cleared before drawing.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

    QIconEngine *clone() const override { return new SymbolIconEngine(name_, color_); }
    QString key() const override { return QStringLiteral("pellum-symbol"); }
    // QIcon::isNull asks the engine, so an icon with an unknown name counts as null and
    // StyledButton reserves no room for it.
    bool isNull() override { return !hasSymbol(name_); }

private:
    QString name_;
    QColor color_;
};

} // namespace

bool hasSymbol(const QString &name)
{
    return symbolTable().contains(name);
}

QStringList symbolNames()
{
    QStringList names = symbolTable().keys();
    // QHash returns its keys in arbitrary order; sorting makes the list stable.
    names.sort();
    return names;
}

void paintSymbol(QPainter &painter, const QString &name, const QRectF &rect, const QColor &color)
{
    QSvgRenderer *renderer = rendererFor(name, color);
    if (!renderer || !renderer->isValid() || rect.isEmpty())
        return;
    // The symbol keeps its square shape, centred in rect: in a 40 by 24 area at the origin it is
    // 24 wide and starts at x = 8.
    const qreal side = std::min(rect.width(), rect.height());
    const QRectF square(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (color.alpha() == 255) {
        renderer->render(&painter, square);
    } else {
        // A translucent colour: draw the symbol opaque first and lay it down
        // once, so overlapping strokes do not add up.
        const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        // The image is sized in device pixels to stay sharp: a side of 16 at ratio 1.5 gives 24.
        const QSize pixels(std::max(1, qCeil(side * ratio)), std::max(1, qCeil(side * ratio)));
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter offscreen(&image);
            offscreen.setRenderHint(QPainter::Antialiasing);
            renderer->render(&offscreen, QRectF(0, 0, pixels.width(), pixels.height()));
        }
        // Multiplied, so a painter already at 0.5 with a half-transparent colour draws at 0.25.
        painter.setOpacity(painter.opacity() * color.alphaF());
        painter.drawImage(square, image);
    }
    painter.restore();
}

QPixmap symbolPixmap(const QString &name, int size, const QColor &color, qreal devicePixelRatio)
{
    const int pixels = std::max(1, qRound(size * devicePixelRatio));
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        paintSymbol(painter, name, QRectF(0, 0, pixels, pixels), color);
    }
    // Set only after painting, which works in raw pixels. With the ratio set earlier, the painter
    // would scale the rectangle a second time and the symbol would run off the pixmap.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QIcon symbolIcon(const QString &name, const QColor &color)
{
    // The QIcon takes ownership of the engine. The colour is fixed here, so a change of appearance
    // needs a new icon.
    return QIcon(new SymbolIconEngine(name, color));
}

} // namespace pellum
