/*
 * Checks that a callout's height at a fixed width grows with its text.
 */
#include "app/ui/Callout.h"

#include <gtest/gtest.h>

#include <QColor>

using namespace pellum;
using namespace Qt::StringLiterals;

TEST(CalloutBox, HeightFollowsTheText)
{
    Callout small(u"info-circle"_s, u"Kısa"_s, QColor(0xC2410C));
    Callout large(u"info-circle"_s, u"Çok uzun bir uyarı metni "_s.repeated(20), QColor(0xC2410C));
    // At width 400 the short text must take 46 to 57, 58 excluded.
    EXPECT_GE(small.heightForWidth(400), 2 * 14 + 18);
    EXPECT_LT(small.heightForWidth(400), 2 * 14 + 30);
    EXPECT_GT(large.heightForWidth(400), 4 * small.heightForWidth(400));
}
