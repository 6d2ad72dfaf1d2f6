#include "platform/Base64.h"

#include <gtest/gtest.h>

#include <string>

using namespace pellum::platform;

TEST(Base64, EncodesRfc4648Vectors)
{
    const std::pair<std::string, std::string> cases[] = {
        { "", "" },
        { "f", "Zg==" },
        { "fo", "Zm8=" },
        { "foo", "Zm9v" },
        { "foob", "Zm9vYg==" },
        { "fooba", "Zm9vYmE=" },
        { "foobar", "Zm9vYmFy" },
    };
    for (const auto &[plain, encoded] : cases) {
        const std::vector<std::uint8_t> bytes(plain.begin(), plain.end());
        EXPECT_EQ(base64Encode(bytes), encoded);
        auto decoded = base64DecodeStrict(encoded);
        ASSERT_TRUE(decoded) << encoded;
        EXPECT_EQ(*decoded, bytes);
    }
    const std::vector<std::uint8_t> high { 0xfb, 0xff, 0xfe };
    EXPECT_EQ(base64Encode(high), "+//+");
}

TEST(Base64, StrictDecodingRefusesEverythingElse)
{
    const char *refused[] = {
        "Zg", // missing padding
        "Zg=", // short padding
        "Zm9v\n", // trailing newline
        "Zm 9v", // inner space
        "Zg==Zg==", // padding before the end
        "Z===", // too much padding
        "Zm9v-_==", // URL-safe alphabet
        "Zh==", // non-zero unused bits
        "=Zg=",
    };
    for (const char *text : refused)
        EXPECT_FALSE(base64DecodeStrict(text)) << text;
}
