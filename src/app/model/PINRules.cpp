/*
 * Decides whether a new PIN is acceptable and words the refusal for the user. validatePIN extracts
 * the digits, checks the format, then looks for one repeated digit and for runs, returning the
 * first rule broken; mismatch is not among its results.
 */
#include "app/model/PINRules.h"

#include "platform/Graphemes.h"

#include <algorithm>
#include <set>

namespace pellum {

namespace {

qsizetype graphemeCount(const QString &text)
{
    return platform::graphemeCount(text);
}

// True for an empty list as well, so validatePIN settles the six digits first.
bool allSteps(const std::vector<int> &steps, int step)
{
    return std::all_of(steps.begin(), steps.end(), [step](int s) { return s == step; });
}

} // namespace

PINError::PINError(Kind kind)
    : kind_(kind)
    , what_(message(kind).toUtf8())
{ }

QString PINError::message() const
{
    return message(kind_);
}

QString PINError::message(Kind kind)
{
    switch (kind) {
    case Kind::format:
        return QStringLiteral("PIN 6 rakamdan oluşmalı.");
    case Kind::repeated:
        return QStringLiteral("Aynı rakamın tekrarı (ör. 000000) kullanılamaz.");
    case Kind::sequential:
        return QStringLiteral("Ardışık diziler (ör. 123456, 654321) kullanılamaz.");
    case Kind::mismatch:
        return QStringLiteral("PIN'ler eşleşmiyor.");
    }
    return {};
}

std::vector<int> pinDigits(const QString &text)
{
    std::vector<int> digits;
    for (QChar c : text)
        if (c.unicode() >= u'0' && c.unicode() <= u'9')
            digits.push_back(c.unicode() - u'0');
    return digits;
}

std::vector<int> pinDigitSteps(const std::vector<int> &digits)
{
    std::vector<int> steps;
    for (std::size_t i = 1; i < digits.size(); ++i)
        steps.push_back(digits[i] - digits[i - 1]);
    return steps;
}

std::optional<PINError::Kind> validatePIN(const QString &pin)
{
    const std::vector<int> digits = pinDigits(pin);
    // Both counts are needed because pinDigits skips other characters: "12a3456" yields six digits
    // but seven graphemes.
    if (digits.size() != 6 || graphemeCount(pin) != 6)
        return PINError::Kind::format;
    if (std::set<int>(digits.begin(), digits.end()).size() == 1)
        return PINError::Kind::repeated;
    const std::vector<int> steps = pinDigitSteps(digits);
    // 123456 gives five steps of 1 and 654321 five of -1; 890123 contains a step of -9 and passes.
    if (allSteps(steps, 1) || allSteps(steps, -1))
        return PINError::Kind::sequential;
    return std::nullopt;
}

} // namespace pellum
