/*
 * Turns instants into Turkish display texts. Clock times and calendar days are read through
 * local(), so the context's zone decides where a day begins. relativeAgeText() words ages under a
 * day itself and leaves older ones to dayLabelText(), which uses timeText() for today. Today and
 * yesterday come from the context's clock, while weekday and year are judged against the reference
 * passed in.
 */
#include "vault/DateTexts.h"

#include <QDateTime>

#include <cmath>

namespace pellum {

namespace {

// Floors to the millisecond, so an instant just before 1970 goes back, not up to zero: -0.0005 s
// becomes -1 ms.
QDateTime local(Date date, const DateContext &context)
{
    // Clamped first: a cast of a double beyond the 64-bit range is undefined.
    const auto ms = static_cast<qint64>(std::floor(date.clamped().secondsSince1970 * 1000.0));
    return QDateTime::fromMSecsSinceEpoch(ms, context.zone);
}

// Whole calendar days from `from` to `to`, truncated towards zero.
qint64 wholeDaysBetween(const QDateTime &from, const QDateTime &to)
{
    qint64 days = from.date().daysTo(to.date());
    const QDateTime stepped = from.addDays(days);
    // The calendar distance can be one too many: Monday 23:00 to Tuesday 01:00 gives 1, but a day
    // added lands on Tuesday 23:00, past the end, so 0 remains.
    if (days > 0 && stepped > to)
        --days;
    else if (days < 0 && stepped < to)
        ++days;
    return days;
}

} // namespace

const QLocale &turkishLocale()
{
    static const QLocale locale(QLocale::Turkish, QLocale::Turkey);
    return locale;
}

QString timeText(Date date, const DateContext &context)
{
    return turkishLocale().toString(local(date, context).time(), QStringLiteral("HH:mm"));
}

QString fullDateText(Date date, const DateContext &context)
{
    return turkishLocale().toString(local(date, context).date(), QStringLiteral("d MMMM yyyy"))
        + QStringLiteral(" \u00B7 ") + timeText(date, context);
}

bool isToday(Date date, const DateContext &context)
{
    return local(date, context).date() == local(context.now(), context).date();
}

QString dayLabelText(Date date, Date reference, const DateContext &context)
{
    const QDateTime when = local(date, context);
    const QDate today = local(context.now(), context).date();
    if (when.date() == today)
        return timeText(date, context);
    if (when.date() == today.addDays(-1))
        return QStringLiteral("Dün");
    const QDateTime ref = local(reference, context);
    const qint64 days = wholeDaysBetween(when, ref);
    // A date later than the reference by a whole day or more counts negative and skips the weekday
    // form.
    if (days >= 0 && days <= 6)
        return turkishLocale().toString(when.date(), QStringLiteral("ddd"));
    if (when.date().year() == ref.date().year())
        return turkishLocale().toString(when.date(), QStringLiteral("d MMM"));
    return turkishLocale().toString(when.date(), QStringLiteral("d MMM yyyy"));
}

QString relativeAgeText(Date date, Date reference, const DateContext &context)
{
    const double age = reference.secondsSince1970 - date.secondsSince1970;
    // A date after the reference has a negative age and also reads "az önce".
    if (age < 60)
        return QStringLiteral("az önce");
    if (age < 3600)
        return QString::number(static_cast<qint64>(age / 60)) + QStringLiteral(" dk önce");
    // The cast drops the remainder: 7199 seconds show as 1 hour.
    if (age < 86400)
        return QString::number(static_cast<qint64>(age / 3600)) + QStringLiteral(" sa önce");
    return dayLabelText(date, reference, context);
}

} // namespace pellum
