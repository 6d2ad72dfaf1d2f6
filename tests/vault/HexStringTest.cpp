/*
 * Checks that bytes become hex text with leading zeros kept: 0x0f gives 0f, and 32 bytes give 64
 * characters.
 */
#include "ai/HexString.h"

#include <gtest/gtest.h>

#include <vector>

using namespace pellum;

TEST(HexString, LowercaseTwoDigitsPerByteInOrder)
{
    const std::vector<std::uint8_t> bytes { 0x00, 0x0f, 0xa0, 0xff, 0x10 };
    EXPECT_EQ(hexString(bytes), QStringLiteral("000fa0ff10"));
    EXPECT_EQ(hexString({}), QString());
    const std::vector<std::uint8_t> key(32, 0xab);
    EXPECT_EQ(hexString(key).size(), 64);
}
