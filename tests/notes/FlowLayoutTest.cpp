#include "notes/FlowLayout.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <optional>
#include <vector>

using namespace pellum;

namespace {

struct MeasureCase {
    const char *name;
    std::vector<QSizeF> sizes;
    std::optional<double> width;
    double spacing;
    QSizeF expected;
    std::vector<QPointF> origins; // placed in (0, 0, width or 10 000, 1 000)
};

TEST(FlowLayout, MeasuresAndPlacesLikeTheWrappingRule)
{
    const std::vector<MeasureCase> cases = {
        { "no items", {}, 100.0, 6, { 0, 0 }, {} },
        { "no items, open width", {}, std::nullopt, 6, { 0, 0 }, {} },
        { "open width keeps one line", { { 40, 20 }, { 50, 24 }, { 60, 18 } }, std::nullopt, 6, { 162, 24 },
            { { 0, 0 }, { 46, 0 }, { 102, 0 } } },
        { "40, 50, 60 with spacing 6 in 100", { { 40, 20 }, { 50, 24 }, { 60, 18 } }, 100.0, 6, { 96, 24 + 6 + 18 },
            { { 0, 0 }, { 46, 0 }, { 0, 30 } } },
        { "over-wide first item stays first and the width is capped", { { 150, 20 }, { 30, 10 } }, 100.0, 6,
            { 100, 20 + 6 + 10 }, { { 0, 0 }, { 0, 26 } } },
        { "every item over-wide: one per line", { { 120, 10 }, { 130, 12 } }, 100.0, 4, { 100, 10 + 4 + 12 },
            { { 0, 0 }, { 0, 14 } } },
        { "exact fit stays on the line", { { 47, 10 }, { 47, 10 } }, 100.0, 6, { 100, 10 }, { { 0, 0 }, { 53, 0 } } },
    };
    for (const MeasureCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(flowMeasure(c.sizes, c.width, c.spacing), c.expected);
        const QRectF bounds(0, 0, c.width.value_or(10000), 1000);
        EXPECT_EQ(flowPlace(c.sizes, bounds, c.spacing), c.origins);
    }
}

TEST(FlowLayout, PlacesFromTheBoundsOrigin)
{
    const auto origins = flowPlace({ { 40, 20 }, { 50, 24 }, { 60, 18 } }, QRectF(10, 5, 100, 100), 6);
    EXPECT_EQ(origins, (std::vector<QPointF> { { 10, 5 }, { 56, 5 }, { 10, 35 } }));
}

class Chip : public QWidget {
public:
    Chip(int w, int h, QWidget *parent)
        : QWidget(parent)
        , hint_(w, h)
    {
    }
    QSize sizeHint() const override { return hint_; }

private:
    QSize hint_;
};

TEST(FlowLayout, LaysOutWidgetsWithHeightForWidth)
{
    QWidget host;
    auto *layout = new FlowLayout(6, &host);
    auto *a = new Chip(40, 20, &host);
    auto *b = new Chip(50, 24, &host);
    auto *c = new Chip(60, 18, &host);
    layout->addWidget(a);
    layout->addWidget(b);
    layout->addWidget(c);

    EXPECT_TRUE(layout->hasHeightForWidth());
    EXPECT_EQ(layout->sizeHint(), QSize(162, 24));
    EXPECT_EQ(layout->heightForWidth(100), 48);
    EXPECT_EQ(layout->heightForWidth(200), 24);
    EXPECT_EQ(layout->minimumSize(), QSize(60, 24));

    layout->setGeometry(QRect(0, 0, 100, 48));
    EXPECT_EQ(a->geometry(), QRect(0, 0, 40, 20));
    EXPECT_EQ(b->geometry(), QRect(46, 0, 50, 24));
    EXPECT_EQ(c->geometry(), QRect(0, 30, 60, 18));

    // A hidden chip takes no place.
    b->hide();
    layout->invalidate();
    EXPECT_EQ(layout->heightForWidth(120), 20);
    layout->setGeometry(QRect(0, 0, 120, 20));
    EXPECT_EQ(c->geometry(), QRect(46, 0, 60, 18));
}

TEST(FlowLayout, EmptyLayoutIsZeroByZero)
{
    QWidget host;
    auto *layout = new FlowLayout(6, &host);
    EXPECT_EQ(layout->sizeHint(), QSize(0, 0));
    EXPECT_EQ(layout->heightForWidth(300), 0);
}

} // namespace
