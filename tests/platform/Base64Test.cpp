#include "platform/Base64.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <random>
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

namespace {

std::string encodedAsText(const std::vector<std::uint8_t> &bytes)
{
    const QByteArray raw(reinterpret_cast<const char *>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    return raw.toBase64().toStdString();
}

} // namespace

// Every length around the vector path's block of 24 bytes (and its reach of
// 28), with random bytes and with the bytes that give the first and last
// symbols of each range, must give Qt's characters in all three forms.
TEST(Base64, EncodingMatchesQtForEveryLengthAndByte)
{
    std::mt19937 random(20);
    std::uniform_int_distribution<int> byte(0, 255);
    for (std::size_t length = 0; length <= 300; ++length) {
        for (int fill = 0; fill < 4; ++fill) {
            std::vector<std::uint8_t> bytes(length);
            for (std::size_t i = 0; i < length; ++i)
                bytes[i] = fill == 0 ? static_cast<std::uint8_t>(byte(random))
                    : fill == 1      ? std::uint8_t(0xff)
                    : fill == 2      ? std::uint8_t(0)
                                     : static_cast<std::uint8_t>(i * 37 + length);
            const std::string expected = encodedAsText(bytes);
            ASSERT_EQ(base64EncodedLength(length), expected.size());
            EXPECT_EQ(base64Encode(bytes), expected) << length;
            std::string narrow(expected.size(), '?');
            base64EncodeTo(bytes, narrow.data());
            EXPECT_EQ(narrow, expected) << length;
            std::u16string wide(expected.size(), u'?');
            base64EncodeTo(bytes, wide.data());
            EXPECT_EQ(wide, std::u16string(expected.begin(), expected.end())) << length;
            const auto decoded = base64DecodeStrict(expected);
            ASSERT_TRUE(decoded) << length;
            EXPECT_EQ(*decoded, bytes);
        }
    }
    // Every 6-bit value in every position of a group.
    std::vector<std::uint8_t> all;
    for (int v = 0; v < 64 * 64 * 64; v += 7) {
        const std::uint32_t bits = static_cast<std::uint32_t>(v) << 6 | static_cast<std::uint32_t>(v % 64);
        all.push_back(static_cast<std::uint8_t>(bits >> 16));
        all.push_back(static_cast<std::uint8_t>(bits >> 8));
        all.push_back(static_cast<std::uint8_t>(bits));
    }
    EXPECT_EQ(base64Encode(all), encodedAsText(all));
}

// Damaged encodings: whatever Qt refuses is refused here too, and whatever is
// taken here decodes to what Qt decodes.
TEST(Base64, StrictDecodingRefusesAtLeastWhatQtRefuses)
{
    std::mt19937 random(4648);
    const char damage[] = "=+/-_ \n\rA0z\x80\xff.";
    for (int round = 0; round < 4000; ++round) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(random() % 40));
        for (auto &b : bytes)
            b = static_cast<std::uint8_t>(random());
        std::string text = encodedAsText(bytes);
        const int changes = 1 + static_cast<int>(random() % 3);
        for (int c = 0; c < changes; ++c) {
            const std::size_t at = text.empty() ? 0 : random() % (text.size() + 1);
            const char ch = damage[random() % (sizeof damage - 1)];
            switch (random() % 3) {
            case 0:
                if (at < text.size())
                    text[at] = ch;
                break;
            case 1:
                text.insert(at, 1, ch);
                break;
            default:
                if (at < text.size())
                    text.erase(at, 1);
                break;
            }
        }
        const auto qt = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text),
            QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
        const auto ours = base64DecodeStrict(text);
        // Decoding into a buffer that held a longer result before takes and
        // gives the same.
        std::vector<std::uint8_t> reused(64, 0xAA);
        const bool into = base64DecodeStrictInto(text, reused);
        EXPECT_EQ(into, ours.has_value()) << text;
        if (into && ours) {
            EXPECT_EQ(reused, *ours) << text;
        }
        if (!qt) {
            EXPECT_FALSE(ours) << text;
        }
        if (ours) {
            ASSERT_TRUE(qt) << text;
            EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(ours->data()), static_cast<qsizetype>(ours->size())),
                *qt)
                << text;
            // Taken only when it is exactly the encoding of what it decodes to.
            EXPECT_EQ(encodedAsText(*ours), text);
        }
        const std::u16string wide(text.begin(), text.end());
        EXPECT_EQ(base64DecodeStrict(wide).has_value(), ours.has_value()) << text;
    }
}

namespace {

// Both decoders into reused buffers, and the one that makes its own buffer:
// the same answer and, when taken, the same bytes.
void expectPathsAgree(const std::string &text)
{
    std::vector<std::uint8_t> fast(7, 0x55);
    std::vector<std::uint8_t> plain(300, 0xAA);
    const bool fastTook = base64DecodeStrictInto(text, fast);
    const bool plainTook = base64DecodeStrictIntoPlain(text, plain);
    ASSERT_EQ(fastTook, plainTook) << text;
    const auto own = base64DecodeStrict(text);
    ASSERT_EQ(own.has_value(), plainTook) << text;
    if (plainTook) {
        EXPECT_EQ(fast, plain) << text;
        EXPECT_EQ(*own, plain) << text;
    }
}

std::string encodedRandom(std::mt19937 &random, std::size_t length)
{
    std::vector<std::uint8_t> bytes(length);
    for (auto &b : bytes)
        b = static_cast<std::uint8_t>(random());
    return encodedAsText(bytes);
}

} // namespace

// The vector decoder of long texts against the plain one: every length over
// several blocks of 32 symbols and with each padding, then long texts
// damaged where the blocks start and end, inside them and in the last
// symbols, with whitespace, padding, other ASCII and bytes above it.
TEST(Base64, VectorDecodingGivesWhatPlainDecodingGives)
{
    std::mt19937 random(64);
    for (std::size_t length = 0; length <= 400; ++length)
        expectPathsAgree(encodedRandom(random, length));

    const std::string damage[] = { " ", "\n", "\r\n", "\t", "=", "==", "-", "_", "@", "[", "`", "{", ":", ".",
        std::string(1, '\0'), "\x80", "\xff", "\xc3\xa7" };
    for (const std::size_t length : { 150, 151, 152, 240 }) {
        const std::string valid = encodedRandom(random, length);
        const std::size_t n = valid.size();
        for (const std::size_t at : { std::size_t(0), std::size_t(1), std::size_t(31), std::size_t(32),
                 std::size_t(33), std::size_t(63), std::size_t(64), std::size_t(95), n / 2, n - 33, n - 32, n - 5,
                 n - 4, n - 3, n - 2, n - 1 }) {
            for (const std::string &bad : damage) {
                std::string replaced = valid;
                replaced.replace(at, bad.size(), bad);
                expectPathsAgree(replaced);
                std::string inserted = valid;
                inserted.insert(at, bad);
                expectPathsAgree(inserted);
                // Inserted with as many symbols taken away, so that the
                // length stays a multiple of four.
                std::string kept = inserted;
                kept.erase(at + bad.size(), std::min(bad.size(), kept.size() - at - bad.size()));
                expectPathsAgree(kept);
            }
            std::string cut = valid;
            cut.erase(at, 4);
            expectPathsAgree(cut);
        }
    }

    // Every byte in every position of the first two blocks.
    const std::string valid = encodedRandom(random, 96);
    for (std::size_t at = 0; at < 64; ++at) {
        for (int byte = 0; byte < 256; ++byte) {
            std::string text = valid;
            text[at] = static_cast<char>(byte);
            expectPathsAgree(text);
        }
    }
}
