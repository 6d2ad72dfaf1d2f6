#pragma once

#include "vault/Date.h"

#include <QString>

#include <exception>
#include <map>
#include <vector>

namespace pellum {

// When sign-up codes were sent to which address, in memory for the life of
// the process: the sign-up form waits a minute after each send and allows at
// most three sends in a quarter of an hour. Addresses are passed trimmed and
// lowercased by the callers.
struct SignupCodeSends {
    static constexpr double resendWait = 60; // seconds
    static constexpr double window = 900; // seconds
    static constexpr int maxSendsInWindow = 3;

    std::map<QString, std::vector<Date>> sends;

    // Notes a send and drops, for every address, the sends that left the window.
    void record(const QString &email, Date now);
    // Whole seconds before another send may go out, or 0.
    int secondsUntilResend(const QString &email, Date now) const;
    // The sends of that address within the window, in recorded order.
    std::vector<Date> recentSends(const QString &email, Date now) const;

    friend bool operator==(const SignupCodeSends &, const SignupCodeSends &) = default;
};

// The digits of a typed code, as ASCII, at most six: every character whose
// Unicode numeric value is a whole number from 0 to 9 counts (digits of any
// script, circled digits, CJK numerals); everything else is skipped.
QString signupCodeDigits(const QString &text);

enum class SignupCodeError { rateLimited };

// The server refused to send another code (HTTP 429).
class SignupCodeException : public std::exception {
public:
    explicit SignupCodeException(SignupCodeError error)
        : error_(error)
    { }
    SignupCodeError error() const { return error_; }
    QString errorDescription() const;
    const char *what() const noexcept override;

private:
    SignupCodeError error_;
};

} // namespace pellum
