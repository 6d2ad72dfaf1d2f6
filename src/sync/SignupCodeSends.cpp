/*
 * Keeps send times per address to pace sign-up codes, and reduces typed text to ASCII digits.
 * Recording a send also prunes old times; the const queries change nothing and measure age against
 * the caller's clock. Times that expired since the last recording are therefore filtered out again
 * on reading.
 */
#include "sync/SignupCodeSends.h"

#include "platform/Graphemes.h"

#include <QList>

#include <unicode/uchar.h>

#include <cmath>

namespace pellum {

void SignupCodeSends::record(const QString &email, Date now)
{
    sends[email].push_back(now);
    for (auto it = sends.begin(); it != sends.end();) {
        auto &times = it->second;
        // An age of exactly 900 seconds is dropped; a time later than now has a negative age and
        // stays.
        std::erase_if(times, [&](Date t) { return !(now.secondsSince1970 - t.secondsSince1970 < window); });
        it = times.empty() ? sends.erase(it) : std::next(it);
    }
}

int SignupCodeSends::secondsUntilResend(const QString &email, Date now) const
{
    const auto it = sends.find(email);
    if (it == sends.end() || it->second.empty())
        return 0;
    const double remaining = resendWait - (now.secondsSince1970 - it->second.back().secondsSince1970);
    // A send 12.5 seconds ago leaves 47.5, rounded up to 48. If the clock went back, more than 60
    // would remain, which counts as no wait.
    if (remaining > 0 && remaining <= resendWait)
        return static_cast<int>(std::ceil(remaining));
    return 0;
}

std::vector<Date> SignupCodeSends::recentSends(const QString &email, Date now) const
{
    std::vector<Date> recent;
    const auto it = sends.find(email);
    if (it == sends.end())
        return recent;
    for (Date t : it->second) {
        if (now.secondsSince1970 - t.secondsSince1970 < window)
            recent.push_back(t);
    }
    return recent;
}

QString signupCodeDigits(const QString &text)
{
    QString digits;
    const std::vector<qsizetype> bounds = platform::graphemeBoundaries(text);
    for (std::size_t b = 1; b < bounds.size() && digits.size() < 6; ++b) {
        const qsizetype start = bounds[b - 1];
        const qsizetype end = bounds[b];
        const QStringView character = QStringView(text).mid(start, end - start);
        // A character made of several code points (a digit with a combining
        // mark, a keycap) is not a number.
        const QList<uint> codePoints = character.toUcs4();
        if (codePoints.size() != 1)
            continue;
        const double value = u_getNumericValue(static_cast<UChar32>(codePoints.front()));
        // The fraction ½ (0.5) and the Roman numeral Ⅻ (12) are skipped, while the Arabic-Indic ٣
        // becomes 3.
        if (value == U_NO_NUMERIC_VALUE || value < 0 || value > 9 || value != std::floor(value))
            continue;
        digits.append(QChar(u'0' + static_cast<char16_t>(value)));
    }
    return digits;
}

QString SignupCodeException::errorDescription() const
{
    // The message has non-ASCII letters, so its bytes are decoded as UTF-8.
    return QString::fromUtf8(what());
}

const char *SignupCodeException::what() const noexcept
{
    return "Çok fazla deneme. 15 dakika sonra tekrar dene.";
}

} // namespace pellum
