/*
 * Checks the limits on sending sign-up codes, the clean-up of a typed code, and the parsing of the
 * server address. The send tests pass each time in as an offset from one fixed start, so they
 * never wait or read the clock. Recording a send changes the stored lists, while the wait and the
 * recent sends are worked out from them on request. The remaining tests are tables of input and
 * expected result.
 */
#include "sync/SignupCodeSends.h"
#include "sync/AppConfig.h"

#include <gtest/gtest.h>

namespace pellum {
namespace {

const QString kEmail = QStringLiteral("a@b.c");
const Date kStart = Date::fromSecondsSince1970(1'700'000'000);

TEST(SignupCodeSends, ResendWaitIsAMinuteRoundedUp)
{
    SignupCodeSends sends;
    EXPECT_EQ(sends.secondsUntilResend(kEmail, kStart), 0);
    sends.record(kEmail, kStart);
    // Seconds after the send, and the wait then expected: at 59.2 the remaining 0.8 rounds up to
    // 1. A time before the send gives 0, so a clock set back cannot lock the user out.
    const std::vector<std::pair<double, int>> table = { { 0, 60 }, { 0.5, 60 }, { 1, 59 }, { 59.2, 1 }, { 59.999, 1 },
        { 60, 0 }, { 61, 0 }, { -0.1, 0 }, { -30, 0 } };
    for (const auto &[after, expected] : table) {
        SCOPED_TRACE(after);
        EXPECT_EQ(sends.secondsUntilResend(kEmail, kStart.addingSeconds(after)), expected);
    }
    // The wait is kept per address.
    EXPECT_EQ(sends.secondsUntilResend(QStringLiteral("other@b.c"), kStart), 0);
}

TEST(SignupCodeSends, ThreeSendsInAQuarterOfAnHour)
{
    SignupCodeSends sends;
    sends.record(kEmail, kStart);
    sends.record(kEmail, kStart.addingSeconds(100));
    sends.record(kEmail, kStart.addingSeconds(200));
    // A send counts while it is less than 900 seconds old: the first still does at 899 and drops
    // out at exactly 900.
    EXPECT_EQ(sends.recentSends(kEmail, kStart.addingSeconds(899)).size(), 3u);
    EXPECT_EQ(sends.recentSends(kEmail, kStart.addingSeconds(900)),
        (std::vector<Date> { kStart.addingSeconds(100), kStart.addingSeconds(200) }));
    EXPECT_TRUE(sends.recentSends(kEmail, kStart.addingSeconds(1100)).empty());
    // Reading never removes anything.
    EXPECT_EQ(sends.sends.at(kEmail).size(), 3u);
}

TEST(SignupCodeSends, RecordingPrunesEveryAddress)
{
    SignupCodeSends sends;
    const QString other = QStringLiteral("x@y.z");
    sends.record(other, kStart);
    sends.record(kEmail, kStart.addingSeconds(10));
    // At 915 the sends at 0 and 10 are 915 and 905 seconds old, so both go. The other address has
    // nothing left and loses its map entry too.
    sends.record(kEmail, kStart.addingSeconds(915));
    EXPECT_EQ(sends.sends.count(other), 0u);
    EXPECT_EQ(sends.sends.at(kEmail), (std::vector<Date> { kStart.addingSeconds(915) }));
    // A clock set back: the send that now lies in the future is kept, and the
    // last one recorded decides the wait.
    sends.record(kEmail, kStart.addingSeconds(500));
    EXPECT_EQ(sends.sends.at(kEmail), (std::vector<Date> { kStart.addingSeconds(915), kStart.addingSeconds(500) }));
    // The list stays in recording order, so the last entry is 500, one second ago. Taking the
    // latest time, 915, would give no wait.
    EXPECT_EQ(sends.secondsUntilResend(kEmail, kStart.addingSeconds(501)), 59);
}

TEST(SignupCodeSends, CodeDigitsFromWhateverWasTyped)
{
    // Characters worth a whole number from 0 to 9 become ASCII digits, the rest are dropped, and
    // the result stops at six.
    const std::vector<std::pair<QString, QString>> table = {
        { QStringLiteral("12 34-56"), QStringLiteral("123456") },
        { QStringLiteral("1234567"), QStringLiteral("123456") }, { QStringLiteral("abc"), QString() },
        { QStringLiteral("\uFF11\uFF12\uFF13"), QStringLiteral("123") }, // full-width
        { QStringLiteral("\u2463"), QStringLiteral("4") }, // circled four
        { QStringLiteral("\u0661\u0662"), QStringLiteral("12") }, // Arabic-Indic
        { QStringLiteral("\u4E00\u4E8C\u4E5D"), QStringLiteral("129") }, // CJK one, two, nine
        { QStringLiteral("\u00BD"), QString() }, // one half
        { QStringLiteral("\u842C"), QString() }, // ten thousand
        { QStringLiteral("\u5341"), QString() }, // ten
        { QStringLiteral("1\u20E32"), QStringLiteral("2") }, // a keycap is no digit
        { QStringLiteral("9\u0301 8"), QStringLiteral("8") }, // nor a digit with a mark
        { QStringLiteral("\U0001D7D9"), QStringLiteral("1") }, // mathematical double-struck one
    };
    for (const auto &[typed, digits] : table) {
        SCOPED_TRACE(typed.toStdString());
        EXPECT_EQ(signupCodeDigits(typed), digits);
    }
    EXPECT_EQ(SignupCodeException(SignupCodeError::rateLimited).errorDescription(),
        QStringLiteral("Çok fazla deneme. 15 dakika sonra tekrar dene."));
}

TEST(AppConfig, ServerAddressFromTheBuild)
{
    // Surrounding whitespace is trimmed. Blank text, an unreplaced build placeholder and an
    // address without a scheme all give no URL.
    const std::vector<std::pair<QString, std::optional<QUrl>>> table = {
        { QString(), std::nullopt },
        { QStringLiteral("   "), std::nullopt },
        { QStringLiteral("@PELLUM_API_URL@"), std::nullopt },
        { QStringLiteral("sync.example.org"), std::nullopt },
        { QStringLiteral(" https://sync.example.org/v1 \n"), QUrl(QStringLiteral("https://sync.example.org/v1")) },
        { QStringLiteral("http://127.0.0.1:8080"), QUrl(QStringLiteral("http://127.0.0.1:8080")) },
    };
    for (const auto &[value, expected] : table) {
        SCOPED_TRACE(value.toStdString());
        EXPECT_EQ(AppConfig::fromValue(value).apiURL, expected);
    }
}

} // namespace
} // namespace pellum
