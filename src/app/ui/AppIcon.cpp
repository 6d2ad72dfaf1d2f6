/*
 * Renders the compiled-in SVG drawing into transparent square images and gathers eight of them,
 * from 16 to 256 pixels, into the window icon.
 */
#include "app/ui/AppIcon.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include <cstring>

namespace pellum {

// The drawing's SVG text, written into the build from the icon file.
extern const char kAppIconSVG[];

QImage appIconImage(int side)
{
    if (side < 1)
        return {};
    // fromRawData wraps the text without copying it, which works because the array outlives the
    // renderer; strlen relies on its closing zero.
    QSvgRenderer renderer(QByteArray::fromRawData(kAppIconSVG, static_cast<qsizetype>(std::strlen(kAppIconSVG))));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, side, side));
    painter.end();
    return image;
}

QIcon appIcon()
{
    QIcon icon;
    for (const int side : { 16, 22, 24, 32, 48, 64, 128, 256 })
        icon.addPixmap(QPixmap::fromImage(appIconImage(side)));
    return icon;
}

} // namespace pellum
