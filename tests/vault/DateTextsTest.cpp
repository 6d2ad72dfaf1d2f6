/*
 * Checks the Turkish texts shown for dates, with the clock and the time zone both supplied by a
 * DateContext. Fixing them makes the results independent of the machine and of the day the tests
 * run. Inputs are written in UTC and expected texts in local time, three hours ahead, so several
 * cases fall on another day, or even another year, than their UTC text suggests.
 */
#include "vault/DateTexts.h"

#include "vault/ISODate.h"

#include <gtest/gtest.h>

#include <QLocale>

using namespace pellum;

namespace {

// The text must be one that parseISODate accepts, as the result is dereferenced unchecked.
Date at(const char *iso)
{
    return *parseISODate(QString::fromLatin1(iso));
}

// Istanbul's fixed offset; "now" is Wednesday 12 March 2025, 15:00 there.
DateContext istanbul(Date now = at("2025-03-12T12:00:00.000Z"))
{
    DateContext c;
    c.zone = QTimeZone(3 * 3600);
    // Captures the date by value, since the lambda is called after this function has returned.
    c.now = [now] { return now; };
    return c;
}

} // namespace

TEST(DateTexts, TimeAndFullDateInTurkishWhateverTheSystemLocale)
{
    const QLocale saved;
    // An English default would show up in the month names if the texts followed it. The default is
    // process-wide, so it is put back at the end; an ASSERT in between could return early and
    // leave it changed.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const DateContext c = istanbul();
    EXPECT_EQ(timeText(at("2025-03-03T11:07:00.000Z"), c), QStringLiteral("14:07"));
    EXPECT_EQ(timeText(at("2025-03-03T06:05:00.000Z"), c), QStringLiteral("09:05"));
    EXPECT_EQ(fullDateText(at("2025-03-03T11:07:00.000Z"), c), QStringLiteral("3 Mart 2025 · 14:07"));
    EXPECT_EQ(fullDateText(at("2024-12-31T21:30:00.000Z"), c), QStringLiteral("1 Ocak 2025 · 00:30"));
    QLocale::setDefault(saved);
}

TEST(DateTexts, DayLabels)
{
    const DateContext c = istanbul();
    const Date now = c.now();
    struct Case {
        const char *date;
        const char *expected;
    };
    // Weekday names go by elapsed whole days, not calendar days: both 5 March rows are seven dates
    // back, yet 16:00 local is 6 days 23 hours ago and gives the weekday, while 14:00 gives the
    // date.
    const std::vector<Case> cases = {
        { "2025-03-12T06:30:00.000Z", "09:30" }, // earlier today
        { "2025-03-11T21:01:00.000Z", "00:01" }, // today just after local midnight
        { "2025-03-11T20:00:00.000Z", "Dün" }, // 23:00 local yesterday
        { "2025-03-07T10:00:00.000Z", "Cum" }, // five days ago
        { "2025-03-06T13:00:00.000Z", "Per" }, // six days ago, by the hour
        { "2025-03-05T13:00:00.000Z", "Çar" }, // 6 days 23 hours: six whole days
        { "2025-03-05T11:00:00.000Z", "5 Mar" }, // seven days and one hour
        { "2025-03-04T10:00:00.000Z", "4 Mar" }, // eight days ago
        { "2024-12-31T10:00:00.000Z", "31 Ara 2024" }, // previous year
        { "2025-03-20T10:00:00.000Z", "20 Mar" }, // future
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.date);
        EXPECT_EQ(dayLabelText(at(k.date), now, c), QString::fromUtf8(k.expected));
    }
}

TEST(DateTexts, RelativeAges)
{
    const DateContext c = istanbul();
    const Date now = c.now();
    struct Case {
        double age;
        const char *expected;
    };
    // Units are cut off, not rounded: 3599 s is 59 minutes and 86399 s is 23 hours. A negative age
    // is a date in the future.
    const std::vector<Case> cases = {
        { -500, "az önce" },
        { 0, "az önce" },
        { 59.9, "az önce" },
        { 60, "1 dk önce" },
        { 3599, "59 dk önce" },
        { 3600, "1 sa önce" },
        { 86399, "23 sa önce" },
        { 86400, "Dün" },
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.age);
        EXPECT_EQ(relativeAgeText(now.addingSeconds(-k.age), now, c), QString::fromUtf8(k.expected));
    }
}

TEST(DateTexts, TodayFollowsTheZone)
{
    const DateContext c = istanbul();
    // Both instants are 11 March in UTC; the zone's midnight falls between them.
    EXPECT_TRUE(isToday(at("2025-03-11T21:00:00.000Z"), c)); // 00:00 local
    EXPECT_FALSE(isToday(at("2025-03-11T20:59:59.000Z"), c));
}

TEST(DateTexts, FarOffStoredDatesAreShownAtTheEndsOfTheCalendar)
{
    // A damaged or hostile file may hold any finite number of seconds.
    const DateContext c = istanbul();
    EXPECT_EQ(fullDateText(Date { 1e308 }, c), fullDateText(Date { Date::kLatest }, c));
    EXPECT_EQ(fullDateText(Date { -1e308 }, c), fullDateText(Date { Date::kEarliest }, c));
    // The comparisons above would also hold if both sides were empty.
    EXPECT_FALSE(fullDateText(Date { 1e308 }, c).isEmpty());
    EXPECT_FALSE(fullDateText(Date { -1e308 }, c).isEmpty());
    EXPECT_EQ(formatISODate(Date { 1e308 }), QStringLiteral("9999-12-31T23:59:59.999Z"));
    EXPECT_EQ(formatISODate(Date { -1e308 }), QStringLiteral("0001-01-01T00:00:00.000Z"));
}
