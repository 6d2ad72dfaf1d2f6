#pragma once

// The Turkish date and time texts of the editor, the cards, the sync caption
// and the password views, formatted in the Turkish locale whatever the
// system language.

#include "vault/Date.h"

#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <functional>

namespace pellum {

// The one "tr_TR" locale of every date text.
const QLocale &turkishLocale();

// The calendar the texts are judged in: the time zone and the current time.
struct DateContext {
    QTimeZone zone = QTimeZone::systemTimeZone();
    std::function<Date()> now = [] { return Date::now(); };

    static DateContext system() { return {}; }
};

// 14:07 (24-hour clock).
QString timeText(Date date, const DateContext &context = DateContext::system());
// 3 Mart 2025 · 14:07
QString fullDateText(Date date, const DateContext &context = DateContext::system());
// The time for today, "Dün", a weekday within six days of the reference,
// else day and month, with the year when it is not the reference's.
QString dayLabelText(Date date, Date reference, const DateContext &context = DateContext::system());
// "az önce", "5 dk önce", "3 sa önce", else the day label.
QString relativeAgeText(Date date, Date reference, const DateContext &context = DateContext::system());

// Whether the date falls on the current day of the context.
bool isToday(Date date, const DateContext &context = DateContext::system());

} // namespace pellum
