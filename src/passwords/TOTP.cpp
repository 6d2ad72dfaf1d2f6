/*
 * Turns otpauth addresses into checked parameters and computes the one-time code of a time step
 * from them. parseOtpauth reads an address and passes its secret through base32Decode; an instant
 * becomes a step number in counter, and totpCode runs that number through an HMAC keyed with the
 * secret and cuts the result down to decimal digits. The functions share no mutable state, so
 * values simply flow from one to the next. Malformed text gives nothing rather than a partly
 * filled result, while out-of-range clock values are clamped.
 */
#include "passwords/TOTP.h"

#include "platform/HMAC.h"
#include "platform/URLComponents.h"
#include "platform/UnicodeText.h"

#include <QHash>

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace pellum {
namespace {

// A character's position is its 5-bit value. base32Value holds the inverse as arithmetic, so the
// two must change together.
constexpr char16_t kAlphabet[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

// The 5-bit value of an upper-case alphabet character, -1 for others.
int base32Value(char32_t c)
{
    if (c >= u'A' && c <= u'Z')
        return static_cast<int>(c - u'A');
    // The digits follow the 26 letters, so '2' is 26 and '7' is 31; 0, 1, 8 and 9 are refused.
    if (c >= u'2' && c <= u'7')
        return static_cast<int>(c - u'2') + 26;
    return -1;
}

// A decimal integer: an optional sign and ASCII digits only; nothing on
// overflow.
std::optional<long long> decimalInteger(QStringView text)
{
    // The bound of 40 keeps the sign and digits within the 48-byte buffer.
    if (text.isEmpty() || text.size() > 40)
        return std::nullopt;
    std::array<char, 48> buffer {};
    qsizetype n = 0;
    qsizetype i = 0;
    bool negative = false;
    if (text[0] == u'+' || text[0] == u'-') {
        negative = text[0] == u'-';
        i = 1;
    }
    if (i == text.size())
        return std::nullopt;
    // from_chars takes a minus sign but no plus, so a plus is dropped here: "+30" is parsed as
    // "30".
    if (negative)
        buffer[static_cast<std::size_t>(n++)] = '-';
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        buffer[static_cast<std::size_t>(n++)] = static_cast<char>(c);
    }
    long long value = 0;
    const auto [end, error] = std::from_chars(buffer.data(), buffer.data() + n, value);
    if (error != std::errc() || end != buffer.data() + n)
        return std::nullopt;
    return value;
}

platform::HMACHash hashOf(TOTPAlgorithm algorithm)
{
    // There is no default label, so compilers can warn about an unhandled new enumerator; SHA-1
    // leaves the switch for the final return.
    switch (algorithm) {
    case TOTPAlgorithm::sha1:
        break;
    case TOTPAlgorithm::sha256:
        return platform::HMACHash::sha256;
    case TOTPAlgorithm::sha512:
        return platform::HMACHash::sha512;
    }
    return platform::HMACHash::sha1;
}

std::int64_t flooredSeconds(TOTP::Instant instant)
{
    // Floored, not truncated: -0.5 becomes -1, so instants before 1970 stay in the right second.
    // The negated range test below also sends NaN to 0.
    const double seconds = std::floor(instant.time_since_epoch().count());
    // Far beyond any clock; keeps the conversion defined.
    if (!(seconds > -9.0e18 && seconds < 9.0e18))
        return 0;
    return static_cast<std::int64_t>(seconds);
}

} // namespace

QString algorithmText(TOTPAlgorithm algorithm)
{
    switch (algorithm) {
    case TOTPAlgorithm::sha1:
        break;
    case TOTPAlgorithm::sha256:
        return QStringLiteral("SHA256");
    case TOTPAlgorithm::sha512:
        return QStringLiteral("SHA512");
    }
    return QStringLiteral("SHA1");
}

std::optional<TOTPAlgorithm> algorithmFromText(QStringView text)
{
    if (text == u"SHA1")
        return TOTPAlgorithm::sha1;
    if (text == u"SHA256")
        return TOTPAlgorithm::sha256;
    if (text == u"SHA512")
        return TOTPAlgorithm::sha512;
    return std::nullopt;
}

std::uint64_t TOTP::counter(Instant instant) const
{
    if (period <= 0)
        return 0;
    const double steps = std::floor(instant.time_since_epoch().count() / period);
    // Written as a negation so that NaN gives step 0 too, like any time before 1970.
    if (!(steps > 0))
        return 0;
    // 2^64 is about 1.845e19, so below this bound the cast is in range; converting a larger double
    // would be undefined.
    if (steps >= 1.8e19)
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(steps);
}

int TOTP::secondsRemaining(Instant instant) const
{
    if (period <= 0)
        return 1;
    const std::int64_t t = flooredSeconds(instant);
    // The remainder takes the sign of t, hence the correction below. With a period of 30, t = 59
    // gives 29 and 1 second left, t = 60 gives 0 and 30 left, and t = -1 gives 29 and 1 left.
    std::int64_t into = t % period;
    if (into < 0)
        into += period;
    return period - static_cast<int>(into);
}

std::optional<TOTP> parseOtpauth(const QString &text)
{
    const QString trimmed = platform::trimmedWhiteSpace(text);
    const auto parts = platform::URLComponents::parse(trimmed);
    if (!parts || !parts->scheme || parts->scheme->toLower() != u"otpauth")
        return std::nullopt;
    if (!parts->host || parts->host->toLower() != u"totp")
        return std::nullopt;

    // Names are lower-cased, so their case does not matter, and insert replaces, so the last of
    // several equal names wins. A name without a value is kept with an empty text, which the
    // number checks below refuse.
    QHash<QString, QString> parameters;
    if (parts->query) {
        const auto items = parts->queryItems();
        if (!items)
            return std::nullopt;
        for (const auto &item : *items)
            parameters.insert(item.name.toLower(), item.value.value_or(QString()));
    }

    const auto secret = parameters.constFind(QStringLiteral("secret"));
    if (secret == parameters.constEnd())
        return std::nullopt;
    auto bytes = base32Decode(*secret);
    // base32Decode accepts an empty text, so emptiness is refused here to keep the rule that a
    // TOTP's secret is never empty.
    if (!bytes || bytes->empty())
        return std::nullopt;

    // A missing parameter leaves the struct's default; one that is present but invalid refuses the
    // whole address.
    TOTP totp;
    totp.secret = std::move(*bytes);
    if (const auto it = parameters.constFind(QStringLiteral("algorithm")); it != parameters.constEnd()) {
        // algorithmFromText knows upper case only; raising the text first lets "sha256" through.
        const auto algorithm = algorithmFromText(it->toUpper());
        if (!algorithm)
            return std::nullopt;
        totp.algorithm = *algorithm;
    }
    if (const auto it = parameters.constFind(QStringLiteral("digits")); it != parameters.constEnd()) {
        const auto digits = decimalInteger(*it);
        // The range is checked on the long long, before the cast narrows it to int.
        if (!digits || *digits < 6 || *digits > 10)
            return std::nullopt;
        totp.digits = static_cast<int>(*digits);
    }
    if (const auto it = parameters.constFind(QStringLiteral("period")); it != parameters.constEnd()) {
        const auto period = decimalInteger(*it);
        if (!period || *period < 1 || *period > 300)
            return std::nullopt;
        totp.period = static_cast<int>(*period);
    }

    // Decoded before the colon is looked for, so an escaped colon separates issuer and account as
    // well. Only the first colon counts: "A:b:c" gives issuer "A" and account "b:c".
    auto label = platform::percentDecoded(parts->path);
    if (!label)
        return std::nullopt;
    if (label->startsWith(u'/'))
        label->remove(0, 1);
    QString labelIssuer;
    const qsizetype colon = label->indexOf(u':');
    if (colon >= 0) {
        labelIssuer = label->first(colon);
        totp.account = platform::trimmedSpacesAndTabs(QStringView(*label).sliced(colon + 1)).toString();
    } else {
        totp.account = *label;
    }
    const QString issuer = parameters.value(QStringLiteral("issuer"));
    // The parameter wins over the label's prefix; a missing and an empty parameter are treated
    // alike.
    totp.issuer = issuer.isEmpty() ? labelIssuer : issuer;
    return totp;
}

QString totpCode(const TOTP &totp, std::uint64_t counter)
{
    std::array<std::uint8_t, 8> message {};
    // The counter is laid out big-endian, as HOTP requires: counter 1 is seven zero bytes and then
    // 1.
    for (int i = 7; i >= 0; --i) {
        message[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(counter & 0xFF);
        counter >>= 8;
    }
    const platform::Bytes mac = platform::hmac(hashOf(totp.algorithm), totp.secret.span(), message);
    // The last four bits of the MAC pick an offset of 0 to 15. The four bytes read from there
    // reach index 18 at most, inside even the 20 bytes of SHA-1.
    const std::size_t offset = mac.back() & 0x0F;
    // Clearing the top bit leaves a 31-bit number, so no sign question arises.
    const std::uint32_t value = (static_cast<std::uint32_t>(mac[offset] & 0x7F) << 24)
        | (static_cast<std::uint32_t>(mac[offset + 1]) << 16) | (static_cast<std::uint32_t>(mac[offset + 2]) << 8)
        | static_cast<std::uint32_t>(mac[offset + 3]);
    // The struct's fields are open to any value, so the count is clamped again here. Ten digits
    // need a modulus of 10^10, which is why it is 64 bits wide.
    const int digits = std::clamp(totp.digits, 1, 10);
    std::uint64_t modulus = 1;
    for (int i = 0; i < digits; ++i)
        modulus *= 10;
    const std::uint64_t code = value % modulus;
    // Leading zeros belong to the code: 1234 at six digits is "001234".
    return QString::number(code).rightJustified(digits, u'0');
}

std::optional<platform::SecretBytes> base32Decode(QStringView text)
{
    QString upper = text.toString().toUpper();
    // The text is the secret: wipe the copy on every way out.
    struct Wipe {
        QString &text;
        ~Wipe() { OPENSSL_cleanse(text.data(), static_cast<std::size_t>(text.size()) * sizeof(QChar)); }
    } wipe { upper };
    // The first pass refuses bad characters and counts those that carry data, so the output gets
    // its final size at once.
    std::size_t characters = 0;
    for (QChar c : std::as_const(upper)) {
        const char16_t u = c.unicode();
        if (u == u'=' || u == u' ' || u == u'-')
            continue;
        if (base32Value(u) < 0)
            return std::nullopt;
        ++characters;
    }
    // Rounded down, which drops left-over bits: "MY" has 10 bits and gives one byte.
    platform::SecretBytes out(characters * 5 / 8);
    std::uint32_t buffer = 0;
    int bits = 0;
    std::size_t n = 0;
    for (QChar c : std::as_const(upper)) {
        const int v = base32Value(c.unicode());
        if (v < 0)
            continue;
        // At most 7 bits wait from earlier characters, so 12 are live after the shift; the mask
        // discards those already written out.
        buffer = ((buffer << 5) | static_cast<std::uint32_t>(v)) & 0x1FFF;
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            out.data()[n++] = static_cast<std::uint8_t>(buffer >> bits);
        }
    }
    buffer = 0;
    return out;
}

QString base32Encode(std::span<const std::uint8_t> bytes)
{
    QString out;
    // Rounded up, since a partial group still takes a character: one byte needs two.
    out.reserve(static_cast<qsizetype>((bytes.size() * 8 + 4) / 5));
    std::uint32_t buffer = 0;
    int bits = 0;
    for (std::uint8_t byte : bytes) {
        // At most 4 bits wait between bytes, so 12 bits hold everything live.
        buffer = ((buffer << 8) | byte) & 0xFFF;
        bits += 8;
        while (bits >= 5) {
            bits -= 5;
            out.append(QChar(kAlphabet[(buffer >> bits) & 0x1F]));
        }
    }
    // The remaining bits are filled up with zeros on the right. Byte 0x66 first gives 01100, "M";
    // the left-over 110 becomes 11000, "Y".
    if (bits > 0)
        out.append(QChar(kAlphabet[(buffer << (5 - bits)) & 0x1F]));
    return out;
}

} // namespace pellum
