// Website texts and otpauth addresses never crash the readers; what they
// accept keeps its promises.
#include "passwords/TOTP.h"
#include "vault/PasswordSite.h"

#include <QString>

#include <cstdlib>

using namespace pellum;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Invalid UTF-8 becomes replacement characters, so any input yields a text to try.
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    if (const auto address = PasswordSite::parseAddress(text)) {
        if (address->host.isEmpty() || address->host != address->host.toLower())
            std::abort();
        if (address->port && (*address->port < 0 || *address->port > 65535))
            std::abort();
        const QString key = PasswordSite::registrableDomain(address->host);
        if (key.isEmpty() || !address->host.endsWith(key))
            std::abort();
        // Built from the raw text, not the parsed address, so the two readers must agree that this
        // is an address.
        if (PasswordSite::canonicalURLKey(text).startsWith(QStringLiteral("metin:")))
            std::abort();
    }
    if (const auto totp = parseOtpauth(text)) {
        if (totp->secret.empty() || totp->digits < 6 || totp->digits > 10 || totp->period < 1 || totp->period > 300)
            std::abort();
        // A small code must keep its leading zeros to reach the full length.
        if (totpCode(*totp, 0).size() != totp->digits)
            std::abort();
    }
    if (const auto bytes = base32Decode(text)) {
        // Compares decoded bytes, since the encoder need not repeat the input's spelling.
        const auto again = base32Decode(base32Encode(bytes->span()));
        if (!again || !(*again == *bytes))
            std::abort();
    }
    return 0;
}
