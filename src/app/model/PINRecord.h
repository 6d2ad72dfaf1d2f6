#pragma once

// The stored form of the password gate's PIN: salt, PBKDF2-HMAC-SHA256 hash
// and iteration count, as a small JSON object.

#include "platform/Crypto.h"
#include "platform/SecretBytes.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace pellum {

// Every record this application writes uses this many rounds.
inline constexpr std::uint32_t kPINIterations = 210'000;
inline constexpr std::size_t kPINSaltSize = 16;
inline constexpr std::size_t kPINHashSize = 32;
// A stored record whose count lies outside this range does not decode: a
// tampered record must not stall a check for hours.
inline constexpr std::uint32_t kPINMinIterations = 1;
inline constexpr std::uint32_t kPINMaxIterations = 10'000'000;

struct PINRecord {
    platform::Bytes salt;
    platform::SecretBytes hash;
    std::uint32_t iterations = kPINIterations;

    // {"salt": base64, "hash": base64, "iterations": number}.
    QByteArray encode() const;
    // None when the bytes are not such an object, a key is missing or has the
    // wrong type, a base64 text is not strict base64, or the count is not a
    // whole number within kPINMinIterations…kPINMaxIterations.
    static std::optional<PINRecord> decode(const QByteArray &json);

    friend bool operator==(const PINRecord &, const PINRecord &) = default;
};

// 16 bytes from the system's secure generator; throws CryptoLibraryError.
platform::Bytes makePINSalt();

// PBKDF2-HMAC-SHA256 over the PIN's UTF-8 bytes as they are, 32 bytes.
// Throws CryptoLibraryError when the library reports a failure.
platform::SecretBytes derivePINHash(const QString &pin, const platform::Bytes &salt, std::uint32_t iterations);

// A fresh salt and the PIN's hash at the given count (kPINIterations for
// every record the gate stores). Slow: never on the GUI thread.
PINRecord makePINRecord(const QString &pin, std::uint32_t iterations = kPINIterations);

// Whether the PIN hashes to the record's hash; false also when the
// derivation fails. Slow: never on the GUI thread.
bool pinMatches(const QString &pin, const PINRecord &record);

} // namespace pellum
