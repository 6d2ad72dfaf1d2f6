#include "vault/TextCompare.h"

#include <gtest/gtest.h>

namespace pellum {
namespace {

// Blanks at the ends of typed text: space separators (Zs, also the
// no-break and ideographic spaces) and tabs go, line breaks and every
// other character stay.
TEST(TextCompare, TrimsAndTellsBlanksOfSpacesAndTabsOnly)
{
    struct Case {
        QString text;
        QString trimmed;
        bool blank;
    };
    const Case cases[] = {
        { QString(), QString(), true },
        { QStringLiteral(" \t "), QString(), true },
        { QStringLiteral("\u00a0\u3000\t"), QString(), true },
        { QStringLiteral("  Ad \t"), QStringLiteral("Ad"), false },
        { QStringLiteral("\u00a0Şifre\u2003"), QStringLiteral("Şifre"), false },
        { QStringLiteral("\nAd\n"), QStringLiteral("\nAd\n"), false },
        { QStringLiteral(" \n "), QStringLiteral("\n"), false },
        { QStringLiteral(" \U0001F511 "), QStringLiteral("\U0001F511"), false },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(trimmedSpacesAndTabs(c.text), c.trimmed) << qPrintable(c.text);
        EXPECT_EQ(isBlankOfSpacesAndTabs(c.text), c.blank) << qPrintable(c.text);
    }
}

} // namespace
} // namespace pellum
