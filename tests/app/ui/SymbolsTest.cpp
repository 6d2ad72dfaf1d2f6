/*
 * Checks the icon symbols by drawing them and inspecting pixels, so no reference images are
 * needed. The first test walks a list of names written out by hand and then the symbol table
 * itself, expecting paint from each name. The second covers tint, device pixel ratio, unknown
 * names and the disabled look of an icon. The tests share only the pixel counter and can run in
 * any order.
 */
#include "app/ui/Symbols.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace pellum;

namespace {

// Pixels of the image that are not transparent.
int paintedPixels(const QImage &image)
{
    // Any alpha above 0 counts, so faint edge pixels are included and colour plays no part. A null
    // image has height 0, skips the loops and yields 0.
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    return count;
}

} // namespace

TEST(Symbols, EveryNameTheViewsUseDrawsSomething)
{
    const QStringList used = {
        // The shell, the lock and onboarding screens, the main window.
        QStringLiteral("lock"), QStringLiteral("lock-open"), QStringLiteral("key"), QStringLiteral("file-text"),
        QStringLiteral("pin"), QStringLiteral("calendar"), QStringLiteral("users"), QStringLiteral("trash"),
        QStringLiteral("device-mobile"), QStringLiteral("cloud-check"), QStringLiteral("cloud-off"),
        QStringLiteral("cloud-up"), QStringLiteral("cloud-exclamation"),
        QStringLiteral("user-exclamation"), QStringLiteral("search"),
        QStringLiteral("circle-x-filled"), QStringLiteral("alert-triangle"), QStringLiteral("fingerprint"),
        // The note cards, the toolbar and the sticky notes.
        QStringLiteral("pin-filled"), QStringLiteral("app-window"), QStringLiteral("x"),
        QStringLiteral("arrow-back-up"), QStringLiteral("arrow-forward-up"), QStringLiteral("hash"),
        QStringLiteral("bold"), QStringLiteral("italic"), QStringLiteral("list-check"), QStringLiteral("list"),
        QStringLiteral("code"), QStringLiteral("link"), QStringLiteral("bulb"),
        QStringLiteral("microphone"), QStringLiteral("photo"), QStringLiteral("check"), QStringLiteral("trash-off"),
        QStringLiteral("chevron-down"), QStringLiteral("moon"), QStringLiteral("sun"),
    };
    for (const QString &name : used) {
        EXPECT_TRUE(hasSymbol(name)) << name.toStdString();
        const QImage image = symbolPixmap(name, 24, Qt::black).toImage();
        // More than 10 of the 576 pixels must be painted, so a stray dot does not pass for an
        // icon.
        EXPECT_GT(paintedPixels(image), 10) << name.toStdString();
    }
    // Every name of the table has its icon.
    for (const QString &name : symbolNames())
        EXPECT_GT(paintedPixels(symbolPixmap(name, 16, Qt::black).toImage()), 0) << name.toStdString();
}

TEST(Symbols, ColourSizeAndUnknownNames)
{
    const QImage red = symbolPixmap(QStringLiteral("lock"), 32, QColor(255, 0, 0)).toImage();
    bool onlyRed = true;
    for (int y = 0; y < red.height(); ++y)
        for (int x = 0; x < red.width(); ++x) {
            const QRgb px = red.pixel(x, y);
            // Only fully opaque pixels are judged: at antialiased edges, premultiplied alpha can
            // round the colour channels away from pure red.
            if (qAlpha(px) == 255 && (qGreen(px) != 0 || qBlue(px) != 0 || qRed(px) != 255))
                onlyRed = false;
        }
    EXPECT_TRUE(onlyRed);

    // The size is given in device-independent pixels: 16 at a ratio of 2.0 becomes 32 by 32 real
    // pixels that still lay out as 16 by 16.
    const QPixmap sharp = symbolPixmap(QStringLiteral("lock"), 16, Qt::black, 2.0);
    EXPECT_EQ(sharp.size(), QSize(32, 32));
    EXPECT_EQ(sharp.deviceIndependentSize(), QSizeF(16, 16));

    EXPECT_FALSE(hasSymbol(QStringLiteral("no-such-symbol")));
    EXPECT_EQ(paintedPixels(symbolPixmap(QStringLiteral("no-such-symbol"), 16, Qt::black).toImage()), 0);
    EXPECT_TRUE(symbolIcon(QStringLiteral("no-such-symbol"), Qt::black).isNull());

    const QIcon icon = symbolIcon(QStringLiteral("trash"), Qt::black);
    EXPECT_FALSE(icon.isNull());
    const int normal = paintedPixels(icon.pixmap(24, QIcon::Normal).toImage());
    EXPECT_GT(normal, 10);
    // Disabled: same shape, fainter.
    const QImage disabled = icon.pixmap(24, QIcon::Disabled).toImage();
    // The highest alpha in the image. Keeping even this one under 128 proves that the whole icon
    // is faded to about half, not just its edges.
    int strongest = 0;
    for (int y = 0; y < disabled.height(); ++y)
        for (int x = 0; x < disabled.width(); ++x)
            strongest = std::max(strongest, qAlpha(disabled.pixel(x, y)));
    EXPECT_LT(strongest, 128);
}
