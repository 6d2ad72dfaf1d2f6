/*
 * Checks how a colour scheme value from the desktop portal becomes a preference: 0, 1 and 2 map to
 * none, dark and light, and the other values tried give no result at all, which is distinct from
 * "no preference".
 */
#include "platform/desktop/DesktopColorScheme.h"

#include <QDBusVariant>

#include <gtest/gtest.h>

#include <vector>

using namespace pellum::platform;

TEST(DesktopColorScheme, PortalValues)
{
    struct Case {
        const char *name;
        QVariant value;
        std::optional<ColorSchemePreference> expected;
    };
    // Adds one D-Bus variant layer per call, so the doubly wrapped 2 must be unwrapped twice to
    // give light.
    const auto wrapped = [](const QVariant &v) { return QVariant::fromValue(QDBusVariant(v)); };
    const std::vector<Case> cases = {
        { "no preference", QVariant(0u), ColorSchemePreference::noPreference },
        { "dark", QVariant(1u), ColorSchemePreference::dark },
        { "light", QVariant(2u), ColorSchemePreference::light },
        { "dark in a variant", wrapped(QVariant(1u)), ColorSchemePreference::dark },
        { "light in two variants (Read)", wrapped(wrapped(QVariant(2u))), ColorSchemePreference::light },
        { "unknown number", QVariant(7u), std::nullopt },
        { "a text", QVariant(QStringLiteral("1")), std::nullopt },
        { "nothing", QVariant(), std::nullopt },
    };
    for (const Case &c : cases)
        EXPECT_EQ(colorSchemeFromPortalValue(c.value), c.expected) << c.name;
}
