/*
 * Splits an address into its components and brings them to percent-encoded form, giving up on the
 * whole text as soon as one part is refused. Parsing takes the scheme off the front, then the
 * fragment and the query off the back, which leaves an authority with a path or a path alone. User
 * information, host names, path, query and fragment go through one encoder, told by a Part value
 * which characters to keep; bracketed hosts are checked against their own grammar instead. Query
 * items are split later from the stored encoded query, and only then are their escapes undone.
 */
#include "platform/URLComponents.h"

#include <QList>
#include <QStringDecoder>

namespace pellum::platform {
namespace {

constexpr bool isAlpha(char32_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

constexpr bool isDigit(char32_t c)
{
    return c >= u'0' && c <= u'9';
}

constexpr bool isHex(char32_t c)
{
    return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

constexpr bool isUnreserved(char32_t c)
{
    return isAlpha(c) || isDigit(c) || c == u'-' || c == u'.' || c == u'_' || c == u'~';
}

// These stay raw in whatever passes through encoded. For "&" and "=" that matters later:
// queryItems splits at the raw ones, while "%26" and "%3D" remain data.
constexpr bool isSubDelim(char32_t c)
{
    switch (c) {
    case u'!': case u'$': case u'&': case u'\'': case u'(': case u')':
    case u'*': case u'+': case u',': case u';': case u'=':
        return true;
    default:
        return false;
    }
}

// The characters a component keeps as they are; everything else but "%" is
// percent-encoded.
enum class Part { userInfo, host, path, query };

// Beyond the shared set the parts differ only in ":", "@", "/" and "?". An "@" inside user
// information therefore becomes "%40", while a path keeps it.
bool isAllowed(Part part, char32_t c)
{
    if (isUnreserved(c) || isSubDelim(c))
        return true;
    switch (part) {
    case Part::userInfo:
        return c == u':';
    case Part::host:
        return false;
    case Part::path:
        return c == u':' || c == u'@' || c == u'/';
    case Part::query:
        return c == u':' || c == u'@' || c == u'/' || c == u'?';
    }
    return false;
}

constexpr bool isControl(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// The high half of the byte comes first: 0xC3 gives index 12, then 3, hence "%C3".
void appendEscaped(QString &out, unsigned char byte)
{
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    out.append(u'%');
    out.append(QChar(kHex[byte >> 4]));
    out.append(QChar(kHex[byte & 0xF]));
}

// The component in its encoded form: escapes checked, characters outside
// the component's set percent-encoded as UTF-8. Nothing for a control
// character, a lone surrogate or a malformed escape.
std::optional<QString> encoded(QStringView text, Part part)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        char32_t c = u;
        // A surrogate pair is joined before any test, so the checks and the UTF-8 bytes below work
        // on the whole character.
        if (QChar::isHighSurrogate(u)) {
            if (i + 1 >= text.size() || !QChar::isLowSurrogate(text[i + 1].unicode()))
                return std::nullopt;
            c = QChar::surrogateToUcs4(u, text[i + 1].unicode());
        } else if (QChar::isLowSurrogate(u)) {
            return std::nullopt;
        }
        if (isControl(c))
            return std::nullopt;
        // Handled before the allowed set, which lacks "%": an existing "%20" would otherwise
        // become "%2520". The escape is copied with its digits' case kept; whether the bytes form
        // valid UTF-8 is not checked here.
        if (c == u'%') {
            if (i + 2 >= text.size() || !isHex(text[i + 1].unicode()) || !isHex(text[i + 2].unicode()))
                return std::nullopt;
            out.append(text.sliced(i, 3));
            i += 2;
            continue;
        }
        if (c < 0x80 && isAllowed(part, c)) {
            out.append(QChar(u));
            continue;
        }
        // Brackets belong only to IP literals, which splitHostPort takes before calling here, so
        // one inside a name refuses the text instead of being escaped.
        if (part == Part::host && (c == u'[' || c == u']'))
            return std::nullopt;
        // UTF-8 bytes of the scalar.
        unsigned char bytes[4];
        // For "€" (U+20AC) the three-byte branch gives 0xE2, 0x82 and 0xAC, written as
        // "%E2%82%AC".
        int n = 0;
        if (c < 0x80) {
            bytes[n++] = static_cast<unsigned char>(c);
        } else if (c < 0x800) {
            bytes[n++] = static_cast<unsigned char>(0xC0 | (c >> 6));
            bytes[n++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            bytes[n++] = static_cast<unsigned char>(0xE0 | (c >> 12));
            bytes[n++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            bytes[n++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else {
            bytes[n++] = static_cast<unsigned char>(0xF0 | (c >> 18));
            bytes[n++] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
            bytes[n++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            bytes[n++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
            // Steps over the low surrogate already joined into c. Characters from U+10000 up are
            // never kept raw, so they all pass through this branch.
            ++i;
        }
        for (int k = 0; k < n; ++k)
            appendEscaped(out, bytes[k]);
    }
    return out;
}

// h16 groups, "::" at most once, an optional dotted IPv4 tail.
bool isIPv4(QStringView text)
{
    int parts = 0;
    qsizetype i = 0;
    while (true) {
        qsizetype start = i;
        int value = 0;
        // Stopping after three digits bounds value at 999; a fourth digit then fails the test for
        // a dot below.
        while (i < text.size() && isDigit(text[i].unicode()) && i - start < 3) {
            value = value * 10 + (text[i].unicode() - u'0');
            ++i;
        }
        const qsizetype len = i - start;
        // Refuses an empty part, one above 255, and a leading zero: "0" passes, "01" does not.
        if (len == 0 || value > 255 || (len > 1 && text[start] == u'0'))
            return false;
        ++parts;
        if (i == text.size())
            return parts == 4;
        if (text[i] != u'.' || parts == 4)
            return false;
        ++i;
    }
}

// Takes the literal without its brackets and counts 16-bit groups, noting in elided whether "::"
// was seen. An empty literal ends with no groups and is refused.
bool isIPv6(QStringView text)
{
    int groups = 0;
    bool elided = false;
    qsizetype i = 0;
    // A leading "::" is consumed here because each turn of the loop must begin with a group.
    if (text.startsWith(u"::")) {
        elided = true;
        i = 2;
        if (i == text.size())
            return true;
    } else if (text.startsWith(u':')) {
        return false;
    }
    while (i < text.size()) {
        qsizetype start = i;
        while (i < text.size() && isHex(text[i].unicode()) && i - start < 4)
            ++i;
        if (i < text.size() && text[i] == u'.') {
            // An IPv4 tail takes the place of two groups.
            if (!isIPv4(text.sliced(start)))
                return false;
            groups += 2;
            i = text.size();
            break;
        }
        if (i == start)
            return false;
        ++groups;
        if (i == text.size())
            break;
        if (text[i] != u':')
            return false;
        ++i;
        if (i < text.size() && text[i] == u':') {
            if (elided)
                return false;
            elided = true;
            ++i;
            if (i == text.size())
                break;
        } else if (i == text.size()) {
            // A single ":" at the end has no group after it; only "::" may close the text, as in
            // "1::".
            return false;
        }
    }
    // An elision stands for at least one group, so at most seven may be written beside it; without
    // one all eight are needed.
    return elided ? groups <= 7 : groups == 8;
}

bool isIPFuture(QStringView text)
{
    if (text.size() < 4 || (text[0] != u'v' && text[0] != u'V'))
        return false;
    qsizetype i = 1;
    while (i < text.size() && isHex(text[i].unicode()))
        ++i;
    // Needs at least one hexadecimal digit after the "v", then a dot, then at least one more
    // character: "v1.a" is the shortest form accepted.
    if (i == 1 || i >= text.size() - 1 || text[i] != u'.')
        return false;
    for (++i; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (!(isUnreserved(c) || isSubDelim(c) || c == u':'))
            return false;
    }
    return true;
}

// host [ ":" port ] of an authority without its user information.
bool splitHostPort(QStringView text, URLComponents &out)
{
    QStringView rest;
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        if (close < 0)
            return false;
        const QStringView literal = text.sliced(1, close - 1);
        if (!isIPv6(literal) && !isIPFuture(literal))
            return false;
        // The checked literal is stored with its brackets and without passing through encoded,
        // which would refuse them.
        out.host = text.first(close + 1).toString();
        rest = text.sliced(close + 1);
        if (!rest.isEmpty() && rest[0] != u':')
            return false;
    } else {
        // The first colon ends the name, so an unbracketed IPv6 address such as "1::2" leaves ":2"
        // as its port digits and is refused.
        const qsizetype colon = text.indexOf(u':');
        const QStringView name = colon < 0 ? text : text.first(colon);
        auto host = encoded(name, Part::host);
        if (!host)
            return false;
        out.host = std::move(*host);
        rest = colon < 0 ? QStringView() : text.sliced(colon);
    }
    if (rest.isEmpty())
        return true;
    const QStringView digits = rest.sliced(1);
    // A bare ":" after the host is accepted and leaves the port absent.
    if (digits.isEmpty())
        return true;
    int port = 0;
    for (QChar c : digits) {
        if (!isDigit(c.unicode()))
            return false;
        port = port * 10 + (c.unicode() - u'0');
        // Tested after each digit, so a long run of digits is refused before port can overflow an
        // int.
        if (port > 65535)
            return false;
    }
    out.port = port;
    return true;
}

} // namespace

std::optional<URLComponents> URLComponents::parse(QStringView text)
{
    URLComponents out;
    QStringView rest = text;

    // scheme ":"
    qsizetype i = 0;
    // The scheme is taken only if its run of characters ends at ":". "example.org:80" thus reads
    // as scheme "example.org" with path "80", while "example.org/a" leaves rest untouched.
    if (!rest.isEmpty() && isAlpha(rest[0].unicode())) {
        i = 1;
        while (i < rest.size()) {
            const char16_t c = rest[i].unicode();
            if (!(isAlpha(c) || isDigit(c) || c == u'+' || c == u'-' || c == u'.'))
                break;
            ++i;
        }
        if (i < rest.size() && rest[i] == u':') {
            out.scheme = rest.first(i).toString();
            rest = rest.sliced(i + 1);
        }
    }

    // "#" fragment, then "?" query.
    const qsizetype hash = rest.indexOf(u'#');
    // The fragment goes first because it may itself contain "?": in "a#b?c" there is no query, and
    // the fragment is "b?c".
    if (hash >= 0) {
        auto fragment = encoded(rest.sliced(hash + 1), Part::query);
        if (!fragment)
            return std::nullopt;
        out.fragment = std::move(*fragment);
        rest = rest.first(hash);
    }
    const qsizetype question = rest.indexOf(u'?');
    if (question >= 0) {
        auto query = encoded(rest.sliced(question + 1), Part::query);
        if (!query)
            return std::nullopt;
        out.query = std::move(*query);
        rest = rest.first(question);
    }

    // "//" authority
    if (rest.startsWith(u"//")) {
        rest = rest.sliced(2);
        const qsizetype slash = rest.indexOf(u'/');
        const QStringView authority = slash < 0 ? rest : rest.first(slash);
        rest = slash < 0 ? QStringView() : rest.sliced(slash);
        QStringView hostPort = authority;
        // The last "@" separates the user information, so "a@b@host" gives the user information
        // "a%40b" and the host "host".
        const qsizetype at = authority.lastIndexOf(u'@');
        if (at >= 0) {
            auto user = encoded(authority.first(at), Part::userInfo);
            if (!user)
                return std::nullopt;
            out.userInfo = std::move(*user);
            hostPort = authority.sliced(at + 1);
        }
        if (!splitHostPort(hostPort, out))
            return std::nullopt;
    } else if (!out.scheme) {
        // A relative path's first segment holds no ":".
        const qsizetype slash = rest.indexOf(u'/');
        // By now the query and fragment are cut off, so a colon in them does no harm: "a?b:c"
        // passes, "1a:b" does not.
        if ((slash < 0 ? rest : rest.first(slash)).contains(u':'))
            return std::nullopt;
    }

    auto path = encoded(rest, Part::path);
    if (!path)
        return std::nullopt;
    out.path = std::move(*path);
    return out;
}

std::optional<std::vector<URLComponents::QueryItem>> URLComponents::queryItems() const
{
    if (!query)
        return std::nullopt;
    std::vector<QueryItem> items;
    if (query->isEmpty())
        return items;
    // Split before decoding, so an escaped "&" or "=" stays inside its item. Two "&" in a row give
    // an item with an empty name.
    for (QStringView piece : QStringView(*query).split(u'&')) {
        const qsizetype eq = piece.indexOf(u'=');
        QueryItem item;
        auto name = percentDecoded(eq < 0 ? piece : piece.first(eq));
        if (!name)
            return std::nullopt;
        item.name = std::move(*name);
        // Keeps "a" apart from "a=": the first has no value, the second an empty one.
        if (eq >= 0) {
            auto value = percentDecoded(piece.sliced(eq + 1));
            if (!value)
                return std::nullopt;
            item.value = std::move(*value);
        }
        items.push_back(std::move(item));
    }
    return items;
}

std::optional<QString> percentDecoded(QStringView text)
{
    if (!text.contains(u'%'))
        return text.toString();
    // Decoding works on bytes because one character may span several escapes: "%C3%A9" is two
    // bytes that together make "é".
    const QByteArray utf8 = text.toUtf8();
    QByteArray bytes;
    bytes.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        if (c != '%') {
            bytes.append(c);
            continue;
        }
        // Both digits are checked first because fromHex skips characters that are not hexadecimal;
        // with two valid ones it yields exactly one byte.
        if (i + 2 >= utf8.size() || !isHex(static_cast<unsigned char>(utf8[i + 1]))
            || !isHex(static_cast<unsigned char>(utf8[i + 2])))
            return std::nullopt;
        bytes.append(static_cast<char>(QByteArray::fromHex(utf8.mid(i + 1, 2)).at(0)));
        i += 2;
    }
    // Stateless makes a sequence cut off at the end count as an error instead of being held for a
    // later call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion runs when the result becomes a QString, so hasError has an answer only after
    // this line.
    QString result = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return result;
}

} // namespace pellum::platform
