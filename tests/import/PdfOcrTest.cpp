/*
 * Pins the steps around text recognition with fixed inputs: a page's render size, the choice of
 * languages, and the turning of recognised boxes into page lines.
 */
#include "import/PdfOcr.h"

#include <gtest/gtest.h>

using namespace pellum;

TEST(PdfOcr, RenderSizes)
{
    struct Case {
        double width, height;
        double scale;
        QSize pixels;
    };
    // Pixels are cut, not rounded: 841.89 × 3 = 2525.67 gives 2525. A 1000-point side would need
    // 3000 pixels, so its scale drops to 2.6; 0.3 of a pixel still gives one.
    const Case cases[] = {
        { 595.28, 841.89, 3.0, QSize(1785, 2525) },
        { 1000, 500, 2.6, QSize(2600, 1300) },
        { 10, 5, 3.0, QSize(30, 15) },
        { 0.1, 0.1, 3.0, QSize(1, 1) },
    };
    for (const Case &c : cases) {
        const auto size = PdfOcr::renderSize(c.width, c.height);
        ASSERT_TRUE(size.has_value()) << c.width;
        EXPECT_DOUBLE_EQ(size->scale, c.scale);
        EXPECT_EQ(size->pixels, c.pixels) << c.width;
    }
    EXPECT_FALSE(PdfOcr::renderSize(0, 100).has_value());
    EXPECT_FALSE(PdfOcr::renderSize(100, -1).has_value());
}

TEST(PdfOcr, Languages)
{
    // Turkish moves ahead of English whatever the input order.
    EXPECT_EQ(PdfOcr::languages({ QStringLiteral("en-US"), QStringLiteral("tr-TR") }),
        (QStringList { QStringLiteral("tr-TR"), QStringLiteral("en-US") }));
    EXPECT_EQ(PdfOcr::languages({ QStringLiteral("en-US") }), QStringList { QStringLiteral("en-US") });
    // A bare "tr" does not count as "tr-TR".
    EXPECT_TRUE(PdfOcr::languages({ QStringLiteral("tr") }).isEmpty());
}

TEST(PdfOcr, LinesTakeTheMedianHeightAndTopFromTheUpperEdge)
{
    const double height = 1000;
    std::vector<PdfOcr::Observation> seen;
    for (const double points : { 10.0, 12.0, 14.0, 30.0 })
        seen.push_back({ QStringLiteral("x"), QRectF(0.25, 0.5, 0.5, points / height), false });
    seen.push_back({ QStringLiteral("tam"), QRectF(0, 0, 1, 1), false });
    const std::vector<PdfLine> lines = PdfOcr::lines(seen, 500, height);
    ASSERT_EQ(lines.size(), 5u);
    for (const PdfLine &line : lines)
        EXPECT_DOUBLE_EQ(line.size, 14); // median of 10, 12, 14, 30, 1000
    EXPECT_DOUBLE_EQ(lines[0].x, 125);
    // Boxes are fractions measured from the page's bottom: the first one's upper edge is 0.5 +
    // 0.01, so top is (1 − 0.51) × 1000.
    EXPECT_DOUBLE_EQ(lines[0].top, 490);
    EXPECT_DOUBLE_EQ(lines[4].top, 0);
    EXPECT_TRUE(lines[4].recognised());
    seen.pop_back();
    // An even count averages the middle two: (12 + 14) / 2.
    EXPECT_DOUBLE_EQ(PdfOcr::lines(seen, 500, height).front().size, 13);
    EXPECT_TRUE(PdfOcr::lines({}, 500, height).empty());
}
