#include "platform/UnicodeText.h"

#include <gtest/gtest.h>

using namespace pellum::platform;

TEST(UnicodeText, LowercasingIgnoresTheUsersLocaleAndTakesASCIIAsItStands)
{
    struct Case {
        QString text;
        QString lower;
    };
    const std::vector<Case> cases {
        { {}, {} },
        { QStringLiteral("9f1c2a9e-5b7d-4c3e-8a21-6d0e4f7b3c58"),
            QStringLiteral("9f1c2a9e-5b7d-4c3e-8a21-6d0e4f7b3c58") },
        { QStringLiteral("9F1C2A9E-5B7D-4C3E"), QStringLiteral("9f1c2a9e-5b7d-4c3e") },
        { QStringLiteral("Zz@[`{AZ"), QStringLiteral("zz@[`{az") },
        // Beyond ASCII the full root mapping: no Turkish dotless rules.
        { QString::fromUtf8("IİŞĞ-Id"), QString::fromUtf8("ii̇şğ-id") },
        { QString::fromUtf8("ΣΑΣ"), QString::fromUtf8("σας") },
    };
    for (const auto &c : cases)
        EXPECT_EQ(lowercasedRoot(c.text), c.lower) << c.text.toStdString();
    // Every ASCII character alone, as the library maps it.
    for (char16_t u = 0; u < 0x80; ++u) {
        const QString one(QChar { u });
        EXPECT_EQ(lowercasedRoot(one), one.toLower()) << static_cast<int>(u);
    }
    // Text that needs no change is the same text, not a copy.
    const QString id = QStringLiteral("abc-123");
    EXPECT_EQ(lowercasedRoot(id).constData(), id.constData());
}
