#pragma once

// The rules a new gate PIN must meet, and the errors of setting one up.

#include <QString>

#include <exception>
#include <optional>
#include <vector>

#include <QByteArray>

namespace pellum {

class PINError : public std::exception {
public:
    enum class Kind { format, repeated, sequential, mismatch };

    explicit PINError(Kind kind);

    Kind kind() const { return kind_; }
    // The text the user sees.
    QString message() const;
    static QString message(Kind kind);
    const char *what() const noexcept override { return what_.constData(); }

private:
    Kind kind_;
    QByteArray what_;
};

// The values 0…9 of the text's ASCII digits, in order; everything else is
// skipped.
std::vector<int> pinDigits(const QString &text);
// Each value minus the one before it.
std::vector<int> pinDigitSteps(const std::vector<int> &digits);

// The first rule the PIN breaks (format, repeated or sequential), or none.
// Six ASCII digits and nothing else; not one digit six times; not a run
// rising or falling by one at every step (runs do not wrap past 9 or 0).
std::optional<PINError::Kind> validatePIN(const QString &pin);

} // namespace pellum
