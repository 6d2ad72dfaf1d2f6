#pragma once

#include <QtGlobal>

#include <compare>

namespace pellum {

// An instant, as seconds (with fraction) since 1970-01-01 00:00:00 GMT.
struct Date {
    double secondsSince1970 = 0;

    static Date fromSecondsSince1970(double s) { return Date { s }; }
    static Date fromMilliseconds(qint64 ms) { return Date { static_cast<double>(ms) / 1000.0 }; }
    // Seconds since 2001-01-01 00:00:00 GMT, the reference of stored sync times.
    static Date fromReferenceSeconds(double s) { return Date { s + kReferenceOffset }; }
    static Date now();

    double referenceSeconds() const { return secondsSince1970 - kReferenceOffset; }
    // Whole milliseconds, rounded to the nearest with halves away from zero.
    qint64 wholeMilliseconds() const;
    Date addingSeconds(double s) const { return Date { secondsSince1970 + s }; }

    // Within years 1 to 9999 (UTC), the range of every date that is read
    // from a file or shown; a time outside it (or not a number) is taken as
    // the nearest end.
    Date clamped() const
    {
        if (!(secondsSince1970 >= kEarliest))
            return Date { kEarliest };
        if (secondsSince1970 > kLatest)
            return Date { kLatest };
        return *this;
    }

    auto operator<=>(const Date &) const = default;

    static constexpr double kEarliest = -62135596800.0; // 0001-01-01T00:00:00Z
    static constexpr double kLatest = 253402300799.999; // 9999-12-31T23:59:59.999Z

    static constexpr double kReferenceOffset = 978307200.0;
};

} // namespace pellum
