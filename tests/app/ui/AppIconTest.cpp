#include "app/ui/AppIcon.h"

#include <gtest/gtest.h>

#include <QImage>

using namespace pellum;

// The drawing compiled in is read and drawn at every size asked: a tile
// with transparent corners and an opaque middle, and the window icon holds
// the sizes task bars ask for.
TEST(AppIcon, TheDrawingIsDrawnAtEverySize)
{
    for (const int side : { 16, 48, 512 }) {
        SCOPED_TRACE(side);
        const QImage image = appIconImage(side);
        ASSERT_EQ(image.size(), QSize(side, side));
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
        EXPECT_EQ(qAlpha(image.pixel(side - 1, side - 1)), 0);
        EXPECT_EQ(qAlpha(image.pixel(side / 2, side / 2)), 255);
    }
    EXPECT_TRUE(appIconImage(0).isNull());
    const QList<QSize> sizes = appIcon().availableSizes();
    for (const int side : { 16, 32, 48, 256 })
        EXPECT_TRUE(sizes.contains(QSize(side, side))) << side;
}
