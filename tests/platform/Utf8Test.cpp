#include "platform/Utf8.h"

#include <gtest/gtest.h>

using pellum::platform::decodeUtf8;

TEST(Utf8, ReplacesEachMaximalSubpartOnce)
{
    struct Case {
        QByteArray bytes;
        QString text;
    };
    const std::vector<Case> cases = {
        {"plain", QStringLiteral("plain")},
        {"\xC3\xA7\xE2\x82\xAC\xF0\x9F\x98\x80", QString::fromUcs4(U"ç€😀")},
        {"\xE2\x82" "a", QStringLiteral("\uFFFD" "a")}, // a cut sequence is one replacement
        {"\xF0\x9F\x98", QStringLiteral("\uFFFD")},
        {"\x80\xBF", QStringLiteral("\uFFFD\uFFFD")}, // lone continuation bytes
        {"\xC0\xAF", QStringLiteral("\uFFFD\uFFFD")}, // overlong
        {"\xE0\x80\x80", QStringLiteral("\uFFFD\uFFFD\uFFFD")},
        {"\xED\xA0\x80", QStringLiteral("\uFFFD\uFFFD\uFFFD")}, // a surrogate
        {"\xF4\x90\x80\x80", QStringLiteral("\uFFFD\uFFFD\uFFFD\uFFFD")}, // above U+10FFFF
        {"\xF1\x80\x80\xE1\x80\xC2", QStringLiteral("\uFFFD\uFFFD\uFFFD")},
        {QByteArray("a\0b", 3), QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b"))},
    };
    for (const Case &c : cases)
        EXPECT_EQ(decodeUtf8(c.bytes), c.text) << c.bytes.toHex().constData();
}

TEST(Utf8, StrictValidation)
{
    struct Case {
        QByteArray bytes;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"", true},
        {"plain", true},
        {"\xC3\xA7\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", true}, // up to U+10FFFF
        {QByteArray("a\0b", 3), true},
        {"\xC0\x80", false}, // overlong
        {"\xE0\x9F\xBF", false}, // overlong three-byte form
        {"\xED\xA0\x80", false}, // a surrogate
        {"\xF4\x90\x80\x80", false}, // beyond U+10FFFF
        {"\xE2\x82\x41", false}, // cut off, followed by ASCII
        {"\xE2\x82", false}, // cut off at the end
        {"\x80", false}, // a lone continuation byte
        {"\xFF", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        EXPECT_EQ(pellum::platform::isValidUtf8(c.bytes), c.valid);
    }
}
