/*
 * Checks the conversion between seconds since 1970 and ISO 8601 text in both directions, mostly
 * through tables of inputs and results. Formatting gives UTC with exactly three decimals, while
 * parsing also takes offsets and a missing or shorter fraction. An empty optional in a table means
 * the text must be refused.
 */
#include "vault/ISODate.h"

#include <gtest/gtest.h>

using namespace pellum;

namespace {

// 2024-03-05T14:07:09Z
constexpr double kMarch5 = 1709647629.0;

} // namespace

TEST(ISODate, FormatTable)
{
    struct Case {
        double seconds;
        const char *expected;
    };
    // Seconds are rounded to the nearest millisecond before being split into fields, so .9996
    // carries into the next second. Below zero, -0.0004 rounds to 0, but -0.0006 becomes -1 ms and
    // lands on the previous day.
    const Case cases[] = {
        { 0, "1970-01-01T00:00:00.000Z" },
        { kMarch5 + 0.1234, "2024-03-05T14:07:09.123Z" },
        { kMarch5 + 0.9996, "2024-03-05T14:07:10.000Z" },
        { -0.0004, "1970-01-01T00:00:00.000Z" },
        { -1.5, "1969-12-31T23:59:58.500Z" },
        { -0.0006, "1969-12-31T23:59:59.999Z" },
        { 951782400, "2000-02-29T00:00:00.000Z" },
        { -2208988800.0, "1900-01-01T00:00:00.000Z" },
        { 253402300799.999, "9999-12-31T23:59:59.999Z" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatISODate(Date { c.seconds }), QString::fromLatin1(c.expected)) << c.seconds;
}

TEST(ISODate, ParseTable)
{
    struct Case {
        const char *text;
        std::optional<double> seconds;
    };
    // An offset is subtracted to reach UTC: 16:07 at +02:00 and 12:07 at -02:00 are both 14:07Z.
    // Text without a zone is refused, as are surrounding spaces and a point with no digits after
    // it.
    const Case cases[] = {
        { "2024-03-05T14:07:09.123Z", kMarch5 + 0.123 },
        { "2024-03-05T14:07:09Z", kMarch5 },
        { "2024-03-05T16:07:09+02:00", kMarch5 },
        { "2024-03-05T16:07:09+0200", kMarch5 },
        { "2024-03-05T12:07:09-02:00", kMarch5 },
        { "2024-03-05T14:07:09.5Z", kMarch5 + 0.5 },
        { "1969-12-31T23:59:59.000Z", -1 },
        { "", std::nullopt },
        { "2024-03-05", std::nullopt },
        { "2024-03-05T14:07:09Z ", std::nullopt },
        { " 2024-03-05T14:07:09Z", std::nullopt },
        { "2024-03-05T14:07:09", std::nullopt },
        { "2024-03-05T14:07:09.Z", std::nullopt },
        { "2024-03-05 14:07:09Z", std::nullopt },
    };
    for (const auto &c : cases) {
        const auto d = parseISODate(QString::fromLatin1(c.text));
        ASSERT_EQ(d.has_value(), c.seconds.has_value()) << c.text;
        if (d) {
            // Doubles of this size lie about 2.4e-7 apart, so fractions such as .123 aren't exact;
            // the tolerance is still far below a millisecond.
            EXPECT_NEAR(d->secondsSince1970, *c.seconds, 1e-6) << c.text;
        }
    }
}

TEST(ISODate, StrictTable)
{
    struct Case {
        std::optional<QString> text;
        std::optional<double> seconds;
    };
    // Fields out of range are refused, not carried over: 29 February passes in 2024 but not in
    // 2023. With +0100, 10:00:00.5 is 09:00:00.5Z.
    const Case cases[] = {
        { std::nullopt, std::nullopt },
        { QStringLiteral("2023-02-29T10:00:00Z"), std::nullopt },
        { QStringLiteral("2024-01-01T24:00:00Z"), std::nullopt },
        { QStringLiteral("2024-01-01T10:00:60Z"), std::nullopt },
        { QStringLiteral("2024-01-01T10:60:00Z"), std::nullopt },
        { QStringLiteral("2024-13-01T10:00:00Z"), std::nullopt },
        { QStringLiteral("2024-04-31T10:00:00Z"), std::nullopt },
        { QStringLiteral("2024-01-01T10:00:00"), std::nullopt },
        { QStringLiteral("2024-1-01T10:00:00Z"), std::nullopt },
        { QStringLiteral("2024-01-01T10:00:00Zx"), std::nullopt },
        { QStringLiteral("\u0662\u0660\u0662\u0664-01-01T10:00:00Z"), std::nullopt }, // non-ASCII digits
        { QStringLiteral("2024-02-29T10:00:00Z"), 1709200800.0 },
        { QStringLiteral("2024-01-01T10:00:00.5+0100"), 1704099600.5 },
        { QStringLiteral("2024-01-01T10:00:00+02:00"), 1704096000.0 },
    };
    for (const auto &c : cases) {
        const auto d = isStrictISODate(c.text);
        // Gives the row without a text a printable name for failure messages.
        const std::string label = c.text.value_or(QStringLiteral("<none>")).toStdString();
        ASSERT_EQ(d.has_value(), c.seconds.has_value()) << label;
        if (d) {
            EXPECT_NEAR(d->secondsSince1970, *c.seconds, 1e-6) << label;
        }
    }
}

TEST(ISODate, FormattedTextsReadBackToTheSameMillisecond)
{
    for (double s : { 0.0, kMarch5 + 0.0005, -86400.25, 4102444800.777 }) {
        const QString text = formatISODate(Date { s });
        const auto back = parseISODate(text);
        ASSERT_TRUE(back) << text.toStdString();
        // Compared in milliseconds because the text drops anything finer, such as the extra 0.0005
        // s in the second value.
        EXPECT_EQ(back->wholeMilliseconds(), Date { s }.wholeMilliseconds());
        EXPECT_EQ(formatISODate(*back), text);
    }
}
