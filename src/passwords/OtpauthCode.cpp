/*
 * Turns one-time-code text into an OTPCode and back. Reading runs from splitURIParts through
 * parseQueryItems and parseOtpauthLabel to cleanBase32Secret and settleIssuerAndAccount, and a
 * step that yields nothing ends the whole read. otpauthURI writes the parts in a fixed order, so
 * canonicalOtpauthField can bring differently written addresses of one code to the same text. The
 * identity and secret-bytes helpers build on the same readers, and the functions keep no state
 * between calls.
 */
#include "passwords/OtpauthCode.h"

#include "passwords/TOTP.h"
#include "platform/URLComponents.h"
#include "platform/UnicodeText.h"

#include <QList>
#include <QStringDecoder>

#include <charconv>

namespace pellum {
namespace {

// An optional "+" or "-", then ASCII digits; nothing otherwise or on
// overflow.
std::optional<long long> decimalInteger(QStringView text)
{
    // A long long needs at most 19 digits, so the cap only turns away numbers padded with many
    // zeros or far out of range.
    if (text.isEmpty() || text.size() > 40)
        return std::nullopt;
    QByteArray digits;
    qsizetype i = 0;
    if (text[0] == u'+' || text[0] == u'-') {
        // std::from_chars takes a minus but no plus, so only the minus is passed on: "+30" is read
        // as "30".
        if (text[0] == u'-')
            digits.append('-');
        i = 1;
    }
    if (i == text.size())
        return std::nullopt;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        digits.append(static_cast<char>(c));
    }
    long long value = 0;
    // A value beyond long long comes back as an error and does not wrap.
    const auto [end, error] = std::from_chars(digits.constData(), digits.constData() + digits.size(), value);
    if (error != std::errc() || end != digits.constData() + digits.size())
        return std::nullopt;
    return value;
}

} // namespace

std::optional<URIParts> splitURIParts(const QString &text)
{
    const QString trimmed = platform::trimmedWhiteSpace(text);
    const qsizetype marker = trimmed.indexOf(QStringLiteral("://"));
    if (marker < 0)
        return std::nullopt;
    URIParts parts;
    parts.scheme = trimmed.first(marker).toLower();
    // rest is a view into trimmed, so each piece that is kept is copied with toString.
    QStringView rest = QStringView(trimmed).sliced(marker + 3);
    if (const qsizetype hash = rest.indexOf(u'#'); hash >= 0)
        rest = rest.first(hash);
    if (const qsizetype question = rest.indexOf(u'?'); question >= 0) {
        parts.query = rest.sliced(question + 1).toString();
        rest = rest.first(question);
    }
    // The query is already cut off, so a "/" inside it cannot end the host.
    if (const qsizetype slash = rest.indexOf(u'/'); slash >= 0) {
        parts.host = rest.first(slash).toString().toLower();
        parts.path = rest.sliced(slash + 1).toString();
    } else {
        parts.host = rest.toString().toLower();
    }
    return parts;
}

std::optional<QString> percentDecode(QStringView text)
{
    return platform::percentDecoded(text);
}

std::optional<QHash<QString, QString>> parseQueryItems(QStringView query)
{
    QHash<QString, QString> items;
    for (QStringView piece : query.split(u'&', Qt::SkipEmptyParts)) {
        // Only the first "=" splits, so "secret=ABCD==" keeps its padding in the value; a piece
        // without "=" is a key with an empty value.
        const qsizetype eq = piece.indexOf(u'=');
        const QStringView rawKey = eq < 0 ? piece : piece.first(eq);
        QString rawValue = eq < 0 ? QString() : piece.sliced(eq + 1).toString();
        // This must come before decoding: a "%2B" stands for a real plus and would otherwise turn
        // into a space.
        rawValue.replace(u'+', u' ');
        auto key = percentDecode(rawKey);
        auto value = percentDecode(rawValue);
        if (!key || !value)
            return std::nullopt;
        items.insert(key->toLower(), *value);
    }
    return items;
}

std::optional<std::pair<QString, QString>> parseOtpauthLabel(QStringView label)
{
    // The raw colon is tried first, so an escaped one stays inside its name: "A%3AB:c" gives
    // issuer "A:B" and account "c".
    if (const qsizetype colon = label.indexOf(u':'); colon >= 0) {
        auto issuer = percentDecode(label.first(colon));
        auto account = percentDecode(label.sliced(colon + 1));
        if (!issuer || !account)
            return std::nullopt;
        return std::pair { *issuer, *account };
    }
    auto decoded = percentDecode(label);
    if (!decoded)
        return std::nullopt;
    // Reached when the separator itself was escaped: "Bank%3Aali" gives "Bank" and "ali".
    if (const qsizetype colon = decoded->indexOf(u':'); colon >= 0)
        return std::pair { decoded->first(colon), decoded->sliced(colon + 1) };
    return std::pair { QString(), *decoded };
}

QString percentEncodeComponent(QStringView text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    QString out;
    out.reserve(utf8.size());
    for (char c : utf8) {
        // char may be signed; unsigned keeps both hex indexes within 0 to 15. "ü" is the bytes C3
        // BC and becomes "%C3%BC".
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == '-'
            || byte == '.' || byte == '_' || byte == '~') {
            out.append(QLatin1Char(c));
        } else {
            out.append(u'%');
            out.append(QLatin1Char(kHex[byte >> 4]));
            out.append(QLatin1Char(kHex[byte & 0xF]));
        }
    }
    return out;
}

std::optional<QString> cleanBase32Secret(QStringView text)
{
    QString kept;
    kept.reserve(text.size());
    bool padding = false;
    for (qsizetype i = 0; i < text.size();) {
        char32_t c = text[i].unicode();
        qsizetype length = 1;
        // A surrogate pair is joined so that the white-space test sees the whole code point and
        // the index steps over both units.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            length = 2;
        }
        i += length;
        if (platform::isWhiteSpace(c))
            continue;
        if (c == u'=') {
            padding = true;
            continue;
        }
        // After the first "=" only more "=" or white space may follow, so "AB=C" gives nothing.
        if (padding)
            return std::nullopt;
        if (c >= u'a' && c <= u'z')
            kept.append(QChar(static_cast<char16_t>(c - u'a' + u'A')));
        else if ((c >= u'A' && c <= u'Z') || (c >= u'2' && c <= u'7'))
            kept.append(QChar(static_cast<char16_t>(c)));
        else
            return std::nullopt;
    }
    // The bytes serve only as a test here; the cleaned text is returned, and otpauthSecretBytes
    // decodes it again.
    const auto bytes = base32Decode(kept);
    if (!bytes || bytes->empty())
        return std::nullopt;
    return kept;
}

std::pair<QString, QString> settleIssuerAndAccount(const QString &issuerCandidate, const QString &accountCandidate)
{
    QString issuer = platform::trimmedWhiteSpace(issuerCandidate);
    QString account = platform::trimmedWhiteSpace(accountCandidate);
    // A blank part before the colon names no issuer: splitting there would
    // turn ": a:b" into "a:b", which a second settling splits again.
    if (issuer.isEmpty()) {
        // With no issuer, "Bank: ali" settles to "Bank" and "ali"; with an issuer given, the
        // account keeps its colon.
        if (const qsizetype colon = account.indexOf(u':'); colon >= 0) {
            QString before = platform::trimmedWhiteSpace(account.first(colon));
            if (!before.isEmpty()) {
                issuer = std::move(before);
                account = platform::trimmedWhiteSpace(account.sliced(colon + 1));
            }
        }
    }
    if (issuer.isEmpty() && account.isEmpty())
        account = QStringLiteral("Hesap");
    return { issuer, account };
}

std::optional<OTPCode> parseOtpauthCode(const QString &text)
{
    const auto parts = splitURIParts(text);
    if (!parts || parts->scheme != u"otpauth" || parts->host != u"totp")
        return std::nullopt;
    const auto items = parseQueryItems(parts->query);
    if (!items)
        return std::nullopt;
    const auto secret = items->constFind(QStringLiteral("secret"));
    if (secret == items->constEnd())
        return std::nullopt;
    if (items->value(QStringLiteral("encoder")).toLower() == u"steam")
        return std::nullopt;
    const auto label = parseOtpauthLabel(parts->path);
    if (!label)
        return std::nullopt;

    // A parameter that is left out keeps the value OTPCode starts with; one that is present but
    // unusable, even "digits=", refuses the whole address.
    OTPCode code;
    if (const auto it = items->constFind(QStringLiteral("algorithm")); it != items->constEnd()) {
        const auto algorithm = algorithmFromText(it->toUpper());
        if (!algorithm)
            return std::nullopt;
        code.algorithm = *algorithm;
    }
    if (const auto it = items->constFind(QStringLiteral("digits")); it != items->constEnd()) {
        const auto digits = decimalInteger(*it);
        // The range is tested on the long long, before the cast to int could cut a huge number
        // down to a valid one.
        if (!digits || *digits < 6 || *digits > 8)
            return std::nullopt;
        code.digits = static_cast<int>(*digits);
    }
    if (const auto it = items->constFind(QStringLiteral("period")); it != items->constEnd()) {
        const auto period = decimalInteger(*it);
        if (!period || *period < 1 || *period > 300)
            return std::nullopt;
        code.period = static_cast<int>(*period);
    }
    // The issuer item wins over the label: "issuer=Bank" with the label "Shop:ali" gives "Bank"
    // and "ali".
    QString issuer = platform::trimmedWhiteSpace(items->value(QStringLiteral("issuer")));
    if (issuer.isEmpty())
        issuer = label->first;
    auto cleaned = cleanBase32Secret(*secret);
    if (!cleaned)
        return std::nullopt;
    code.secret = std::move(*cleaned);
    std::tie(code.issuer, code.account) = settleIssuerAndAccount(issuer, label->second);
    return code;
}

QString otpauthURI(const OTPCode &code)
{
    // The separating colon is written raw while colons inside the issuer become "%3A", which lets
    // parseOtpauthLabel split at the right place.
    QString uri = QStringLiteral("otpauth://totp/");
    if (!code.issuer.isEmpty())
        uri += percentEncodeComponent(code.issuer) + u':';
    else if (code.account.contains(u':'))
        uri += u':'; // else the label reader would take the account's first part as issuer
    uri += percentEncodeComponent(code.account);
    // The secret goes in unescaped; text from cleanBase32Secret holds only A–Z and 2–7, which need
    // no escape.
    uri += QStringLiteral("?secret=") + code.secret;
    if (!code.issuer.isEmpty())
        uri += QStringLiteral("&issuer=") + percentEncodeComponent(code.issuer);
    uri += QStringLiteral("&algorithm=") + algorithmText(code.algorithm);
    uri += QStringLiteral("&digits=") + QString::number(code.digits);
    uri += QStringLiteral("&period=") + QString::number(code.period);
    return uri;
}

std::optional<platform::SecretBytes> otpauthSecretBytes(const QString &field)
{
    const auto parts = splitURIParts(field);
    // Digits, period and algorithm are not looked at, so an address that parseOtpauthCode refuses
    // for those can still give its secret.
    if (!parts || parts->scheme != u"otpauth")
        return std::nullopt;
    const auto items = parseQueryItems(parts->query);
    if (!items)
        return std::nullopt;
    const auto secret = items->constFind(QStringLiteral("secret"));
    if (secret == items->constEnd())
        return std::nullopt;
    const auto cleaned = cleanBase32Secret(*secret);
    if (!cleaned)
        return std::nullopt;
    return base32Decode(*cleaned);
}

QByteArray otpCodeIdentity(const OTPCode &code)
{
    // The raw secret bytes go last because they may contain "/" themselves. The result holds the
    // secret, so it must be handled like one.
    QByteArray identity = algorithmText(code.algorithm).toLatin1();
    identity += '/' + QByteArray::number(code.digits) + '/' + QByteArray::number(code.period) + '/';
    if (const auto bytes = base32Decode(code.secret))
        identity.append(reinterpret_cast<const char *>(bytes->data()), static_cast<qsizetype>(bytes->size()));
    return identity;
}

std::optional<QByteArray> otpauthCodeIdentity(const QString &field)
{
    const auto code = parseOtpauthCode(field);
    if (!code)
        return std::nullopt;
    return otpCodeIdentity(*code);
}

QString describe(const OTPCode &code)
{
    return QStringLiteral("OTPCode(") + code.issuer + QStringLiteral(", ") + code.account + u')';
}

std::optional<QString> canonicalOtpauthField(
    const QString &field, const std::optional<QString> &stored, const QString &title, const QString &username)
{
    // An untouched value is returned before any parsing, so one that would not parse neither fails
    // here nor is rewritten.
    if (stored && field == *stored)
        return *stored;
    const QString trimmed = platform::trimmedWhiteSpace(field);
    if (trimmed.isEmpty())
        return QString();
    if (trimmed.startsWith(QStringLiteral("otpauth:"), Qt::CaseInsensitive)) {
        const auto code = parseOtpauthCode(trimmed);
        if (!code)
            return std::nullopt;
        return otpauthURI(*code);
    }
    const auto secret = cleanBase32Secret(trimmed);
    // The length is that of the cleaned key: "abcd efgh ijkl mnop" counts 16, not 19.
    if (!secret || secret->size() < 16)
        return std::nullopt;
    // A bare key names nobody, so title and username supply the names, and algorithm, digits and
    // period keep their starting values.
    OTPCode code;
    std::tie(code.issuer, code.account) = settleIssuerAndAccount(title, username);
    code.secret = *secret;
    return otpauthURI(code);
}

} // namespace pellum
