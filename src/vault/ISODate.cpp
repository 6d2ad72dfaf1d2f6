/*
 * Converts between ISO 8601 texts and Date, and reads the system clock. Parsing runs a Cursor over
 * the text to fill Fields, checks their ranges and only then does the day arithmetic, which relies
 * on a valid month. Formatting goes the other way, from clamped whole milliseconds through
 * civilFromDays() to a UTC text with three decimals. Failed parses come back as an empty optional.
 */
#include "vault/ISODate.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

namespace pellum {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
qint64 daysFromCivil(qint64 y, unsigned m, unsigned d)
{
    // Years are counted from March, so the leap day falls at the end and January and February
    // belong to the year before. For 1970-01-01, y is 1969, era 4, yoe 369, doy 306 and doe
    // 135080; 4 * 146097 + 135080 - 719468 gives 0.
    y -= m <= 2;
    // Subtracting 399 makes the division round down for negative years: -1 gives era -1 and yoe
    // 399, keeping yoe within 0 to 399 for the unsigned cast.
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<qint64>(doe) - 719468;
}

// Inverse of daysFromCivil(), with the same March-based years and 400-year eras of 146097 days.
void civilFromDays(qint64 z, qint64 &y, unsigned &m, unsigned &d)
{
    z += 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // The corrections take out leap days before dividing by 365: day 1460 of an era is the leap
    // day ending year 3, and (1460 - 1) / 365 gives 3 where a plain division would give 4.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<qint64>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    // mp counts months from March as 0, so 10 and 11 are January and February, which the next line
    // moves into the following civil year.
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

bool isLeap(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// The month must be 1 to 12, as it indexes the table.
int daysInMonth(int y, int m)
{
    static const int days[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

bool validFields(int year, int month, int day, int hour, int minute, int second)
{
    // The month is tested before the day, because daysInMonth() may only be called with a valid
    // month. A leap second (60) and hour 24 are refused.
    return year >= 0 && month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month) && hour >= 0
        && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

// Holds a reference, so the text must outlive the cursor.
struct Cursor {
    const QString &s;
    qsizetype i = 0;
    bool atEnd() const { return i >= s.size(); }
    bool peekDigit() const { return !atEnd() && s.at(i) >= QLatin1Char('0') && s.at(i) <= QLatin1Char('9'); }
    // Accepts ASCII digits only and moves past those read even when it fails, so a caller has to
    // give up the parse then; lit() moves only on a match.
    bool digits(int count, int &out)
    {
        out = 0;
        for (int k = 0; k < count; ++k) {
            if (!peekDigit())
                return false;
            out = out * 10 + (s.at(i).unicode() - '0');
            ++i;
        }
        return true;
    }
    bool lit(char c)
    {
        if (atEnd() || s.at(i) != QLatin1Char(c))
            return false;
        ++i;
        return true;
    }
};

struct Fields {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    double fraction = 0;
    int offsetSeconds = 0;
};

// Parses the whole text. colonOptional: "+hhmm" and "+hh:mm" both allowed.
bool parseFields(const QString &text, bool requireFraction, bool allowFraction, Fields &f)
{
    Cursor c { text };
    if (!c.digits(4, f.year) || !c.lit('-') || !c.digits(2, f.month) || !c.lit('-') || !c.digits(2, f.day)
        || !c.lit('T') || !c.digits(2, f.hour) || !c.lit(':') || !c.digits(2, f.minute) || !c.lit(':')
        || !c.digits(2, f.second))
        return false;
    if (!c.atEnd() && c.s.at(c.i) == QLatin1Char('.')) {
        if (!allowFraction)
            return false;
        ++c.i;
        std::string frac = "0.";
        while (c.peekDigit()) {
            frac.push_back(static_cast<char>(c.s.at(c.i).unicode()));
            ++c.i;
        }
        // Still just "0.", so no digit followed the point.
        if (frac.size() == 2)
            return false;
        // from_chars ignores the C locale, so the point is read as the decimal separator
        // everywhere.
        std::from_chars(frac.data(), frac.data() + frac.size(), f.fraction);
    } else if (requireFraction) {
        return false;
    }
    if (c.lit('Z')) {
        f.offsetSeconds = 0;
    } else {
        int sign = 0;
        if (c.lit('+'))
            sign = 1;
        else if (c.lit('-'))
            sign = -1;
        else
            return false;
        int hh = 0, mm = 0;
        if (!c.digits(2, hh))
            return false;
        // The result is ignored on purpose: the colon may be absent.
        c.lit(':');
        // The offset is range-checked here since validFields() does not see it.
        if (!c.digits(2, mm) || hh > 23 || mm > 59)
            return false;
        f.offsetSeconds = sign * (hh * 3600 + mm * 60);
    }
    return c.atEnd();
}

Date toDate(const Fields &f)
{
    const qint64 days = daysFromCivil(f.year, static_cast<unsigned>(f.month), static_cast<unsigned>(f.day));
    // Local time minus its offset gives UTC: 12:00+03:00 becomes 09:00. The 64-bit day count keeps
    // the product from overflowing an int.
    const double secs = static_cast<double>(days * 86400 + f.hour * 3600 + f.minute * 60 + f.second - f.offsetSeconds);
    return Date { secs + f.fraction };
}

} // namespace

Date Date::now()
{
    return Date { static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                                          .count())
        / 1e6 };
}

qint64 Date::wholeMilliseconds() const
{
    // Clamped first: a cast of a double beyond the 64-bit range is undefined.
    return static_cast<qint64>(std::round(clamped().secondsSince1970 * 1000.0));
}

std::optional<Date> parseISODate(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    Fields f;
    // Both attempts share f. No fraction can linger from the first, because the second refuses any
    // text with a point after the seconds.
    if (!parseFields(text, true, true, f) && !parseFields(text, false, false, f))
        return std::nullopt;
    if (!validFields(f.year, f.month, f.day, f.hour, f.minute, f.second))
        return std::nullopt;
    return toDate(f);
}

QString formatISODate(Date date)
{
    // Rounding comes before the split into fields, so a carry reaches all of them: 59.9996 seconds
    // become the next minute with 00.000. The clamp inside keeps the year at four digits.
    const qint64 ms = date.wholeMilliseconds();
    qint64 days = ms / 86'400'000;
    qint64 rem = ms % 86'400'000;
    // Division truncates towards zero, so times before 1970 borrow a day: -1 ms becomes day -1
    // with 86399999 ms, which prints as 23:59:59.999 on 1969-12-31.
    if (rem < 0) {
        rem += 86'400'000;
        days -= 1;
    }
    qint64 y = 0;
    unsigned m = 0, d = 0;
    civilFromDays(days, y, m, d);
    const auto hour = static_cast<int>(rem / 3'600'000);
    const auto minute = static_cast<int>(rem / 60'000 % 60);
    const auto second = static_cast<int>(rem / 1000 % 60);
    const auto milli = static_cast<int>(rem % 1000);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<long long>(y), m, d, hour,
        minute, second, milli);
    return QString::fromLatin1(buf);
}

// A missing key, a value that is not a string and a malformed date all give nullopt alike.
std::optional<Date> jsonISODate(const JSONObject &object, const QString &key)
{
    const JSONValue *v = jsonLookup(object, key);
    if (!v || !v->isString())
        return std::nullopt;
    return parseISODate(v->string());
}

std::optional<Date> isStrictISODate(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    // The strict pattern: ASCII digits, optional fraction of at least one
    // digit, "Z" or a signed two-digit hour and minute offset.
    Fields f;
    // One pass with an optional fraction covers both forms that parseISODate() tries in turn.
    if (!parseFields(*text, false, true, f))
        return std::nullopt;
    if (!validFields(f.year, f.month, f.day, f.hour, f.minute, f.second))
        return std::nullopt;
    return parseISODate(*text);
}

} // namespace pellum
