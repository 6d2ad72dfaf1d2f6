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

    auto operator<=>(const Date &) const = default;

    static constexpr double kReferenceOffset = 978307200.0;
};

} // namespace pellum
