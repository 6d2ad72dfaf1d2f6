#pragma once

// Time-based one-time codes (RFC 4226, RFC 6238) from otpauth addresses, and
// the Base32 text of their secrets (RFC 4648).

#include "platform/SecretBytes.h"
#include "vault/OTPMergePlan.h"

#include <QString>
#include <QStringView>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

namespace pellum {

struct TOTP {
    using Algorithm = TOTPAlgorithm;
    // Seconds since 1970 as a floating-point number: the wall clock converts
    // to it, and RFC 6238's far instants fit.
    using Instant = std::chrono::time_point<std::chrono::system_clock, std::chrono::duration<double>>;

    platform::SecretBytes secret; // never empty
    Algorithm algorithm = Algorithm::sha1;
    int digits = 6; // 6 to 10
    int period = 30; // seconds, 1 to 300
    QString issuer;
    QString account;

    // The time step of the instant: its seconds since 1970 divided by the
    // period, floored; 0 before 1970.
    std::uint64_t counter(Instant instant) const;
    // Seconds until the step of the instant ends, 1 to period.
    int secondsRemaining(Instant instant) const;

    friend bool operator==(const TOTP &, const TOTP &) = default;
};

// "SHA1", "SHA256", "SHA512".
QString algorithmText(TOTPAlgorithm algorithm);
// Only the three exact, upper-case texts.
std::optional<TOTPAlgorithm> algorithmFromText(QStringView text);

// An otpauth://totp address; nothing for anything else or a parameter out
// of range.
std::optional<TOTP> parseOtpauth(const QString &text);

// The code of a time step, `digits` decimal characters.
QString totpCode(const TOTP &totp, std::uint64_t counter);

// RFC 4648 Base32: upper-cased first; "=", " " and "-" skipped anywhere;
// left-over bits dropped; nothing for any other character outside the
// alphabet. An empty text gives empty bytes.
std::optional<platform::SecretBytes> base32Decode(QStringView text);
// Upper case, no padding.
QString base32Encode(std::span<const std::uint8_t> bytes);

} // namespace pellum
