#include "passwords/PasswordGenerator.h"

#include <gtest/gtest.h>

#include <QString>

#include <array>
#include <stdexcept>

using namespace pellum;

namespace {

// Hands out the given 64-bit values, eight little-endian bytes each.
RandomSource fixedSource(std::vector<std::uint64_t> values)
{
    return [values, next = std::size_t(0)](std::span<std::uint8_t> out) mutable {
        ASSERT_EQ(out.size(), 8u);
        const std::uint64_t v = values.at(next++);
        for (std::size_t i = 0; i < 8; ++i)
            out[i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
}

} // namespace

TEST(PasswordGenerator, InjectedSourceChoosesByTheTopSixBits)
{
    const std::vector<std::uint64_t> values {
        0, // index 0: "a"
        0x03FFFFFFFFFFFFFFULL, // still 0: only the top six bits count
        0x0400000000000000ULL, // 1: "b"
        0xFFFFFFFFFFFFFFFFULL, // 63: "%"
        0x8000000000000000ULL, // 32: "H"
        0x00000000000000FFULL, // little-endian: the first byte is the lowest
    };
    EXPECT_EQ(generateStrongPassword(6, fixedSource(values)), QStringLiteral("aab%Ha"));
    EXPECT_EQ(generateStrongPassword(0, fixedSource({})), QString());
    EXPECT_EQ(generateStrongPassword(-3, fixedSource({})), QString());
}

TEST(PasswordGenerator, AFailingSourceThrows)
{
    const RandomSource failing = [](std::span<std::uint8_t>) { throw std::runtime_error("no randomness"); };
    EXPECT_THROW(generateStrongPassword(20, failing), std::runtime_error);
}

TEST(PasswordGenerator, RealDrawsAreUniform)
{
    const QString alphabet = QString::fromUtf16(kStrongPasswordAlphabet);
    ASSERT_EQ(alphabet.size(), 64);
    const QString twenty = generateStrongPassword(20);
    ASSERT_EQ(twenty.size(), 20);
    for (QChar c : twenty)
        EXPECT_TRUE(alphabet.contains(c));

    // 10^6 draws over 64 buckets; the chi-square statistic with 63 degrees
    // of freedom exceeds 120 with a probability below 10^-5.
    constexpr int kDraws = 1000000;
    std::array<int, 64> counts {};
    const QString drawn = generateStrongPassword(kDraws);
    ASSERT_EQ(drawn.size(), kDraws);
    for (QChar c : drawn) {
        const qsizetype index = alphabet.indexOf(c);
        ASSERT_GE(index, 0);
        ++counts[static_cast<std::size_t>(index)];
    }
    const double expected = kDraws / 64.0;
    double chiSquare = 0;
    for (int n : counts)
        chiSquare += (n - expected) * (n - expected) / expected;
    EXPECT_LT(chiSquare, 120.0);
}
