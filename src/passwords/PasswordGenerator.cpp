/*
 * Builds a password one character at a time from a source of random bytes; the one-argument form
 * plugs in the platform's generator and wipes its buffer after copying.
 */
#include "passwords/PasswordGenerator.h"

#include "platform/Crypto.h"

#include <openssl/crypto.h>

#include <array>

namespace pellum {

// The index r >> 58 runs from 0 to 63, so a shorter alphabet would be read past its characters.
static_assert(sizeof(kStrongPasswordAlphabet) / sizeof(char16_t) == 65, "64 characters and the terminator");

QString generateStrongPassword(int length)
{
    return generateStrongPassword(length, [](std::span<std::uint8_t> out) {
        platform::Bytes bytes = platform::randomBytes(out.size());
        std::copy(bytes.begin(), bytes.end(), out.begin());
        OPENSSL_cleanse(bytes.data(), bytes.size());
    });
}

QString generateStrongPassword(int length, const RandomSource &source)
{
    QString password;
    if (length <= 0)
        return password;
    // Reserving the full length spares reallocations, which would leave pieces of the password in
    // freed memory.
    password.reserve(length);
    std::array<std::uint8_t, 8> draw {};
    for (int i = 0; i < length; ++i) {
        source(draw);
        std::uint64_t r = 0;
        for (std::size_t k = 0; k < draw.size(); ++k)
            r |= static_cast<std::uint64_t>(draw[k]) << (8 * k);
        // The upper 64 bits of r × 64: with 64 characters no draw is ever
        // rejected.
        password.append(QChar(kStrongPasswordAlphabet[r >> 58]));
    }
    OPENSSL_cleanse(draw.data(), draw.size());
    return password;
}

} // namespace pellum
