#include "vault/PasswordSite.h"

#include "platform/URLComponents.h"
#include "platform/UnicodeText.h"

#include <QHashFunctions>
#include <QStringList>
#include <QUrl>

#include <unordered_set>

namespace pellum::PasswordSite {
namespace {

bool isASCIILetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// The length of a leading "[A-Za-z][A-Za-z0-9+.-]*", 0 when there is none.
qsizetype schemeLength(QStringView text)
{
    if (text.isEmpty() || !isASCIILetter(text[0]))
        return 0;
    qsizetype i = 1;
    while (i < text.size()) {
        const QChar c = text[i];
        if (!(isASCIILetter(c) || (c >= u'0' && c <= u'9') || c == u'+' || c == u'.' || c == u'-'))
            break;
        ++i;
    }
    return i;
}

struct ViewHash {
    std::size_t operator()(QStringView v) const noexcept { return qHash(v); }
};

using SuffixSet = std::unordered_set<QStringView, ViewHash>;

const SuffixSet &suffixSet()
{
    // Built once, on the first call. The set stores views and not copies, so the table behind it
    // must live as long as the program.
    static const SuffixSet set = [] {
        const auto table = knownMultiLabelSuffixes();
        return SuffixSet(table.begin(), table.end());
    }();
    return set;
}

bool isGenericLabel(QStringView label)
{
    for (QStringView generic : genericSecondLevelLabels())
        if (label == generic)
            return true;
    return false;
}

// The length of the text in UTF-8 bytes.
qsizetype utf8Length(QStringView text)
{
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80)
            bytes += 1;
        else if (c < 0x800)
            bytes += 2;
        else if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            // A surrogate pair is one code point of four bytes, so its second half is skipped. A
            // lone surrogate falls through to three.
            bytes += 4;
            ++i;
        } else
            bytes += 3;
    }
    return bytes;
}

// A generic label in front of a top-level label of exactly two UTF-8 bytes.
bool matchesGenericRule(QStringView first, QStringView last)
{
    return utf8Length(last) == 2 && isGenericLabel(first);
}

// "^\d+\.\d+\.\d+\.\d+$": four runs of decimal digits (any script's).
bool isDottedIPv4(QStringView host)
{
    int runs = 0;
    qsizetype run = 0;
    for (qsizetype i = 0; i < host.size(); ++i) {
        char32_t c = host[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < host.size() && host[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(host[i], host[i + 1]);
            ++i;
        }
        if (c == u'.') {
            if (run == 0 || ++runs == 4)
                return false;
            run = 0;
        } else if (QChar::isDigit(c)) {
            ++run;
        } else {
            return false;
        }
    }
    return run > 0 && runs == 3;
}

// The site key of a host of at least two labels and no empty one. Only the
// last three suffixes can match: no listed suffix has more than three
// labels and the generic rule needs exactly two. Trying longer ones would
// give the same answers at a cost that grows with the host.
QStringView registrableView(QStringView host)
{
    // Positions of the last four dots, from the end; -1 where there is none.
    qsizetype dots[4] = { -1, -1, -1, -1 };
    int found = 0;
    for (qsizetype i = host.size() - 1; i >= 0 && found < 4; --i)
        if (host[i] == u'.')
            dots[found++] = i;
    const int labels = found + 1; // capped at five
    // The text after the given dot, counted from the end, or the whole host when it has fewer
    // dots. For a.b.co.uk the dots are at 6, 3 and 1, so from(0) is uk, from(1) is co.uk, from(2)
    // is b.co.uk and from(3) is the whole host.
    const auto from = [&](int dot) { return dot < found ? host.sliced(dots[dot] + 1) : host; };

    const SuffixSet &suffixes = suffixSet();
    // The three-label suffix has to be tried before the two-label one. x.blogspot.com.tr is kept
    // whole here; the test below would match com.tr and return blogspot.com.tr, putting separate
    // blogs under one key.
    if (labels >= 4 && suffixes.contains(from(2)))
        return from(3);
    if (labels >= 3) {
        const QStringView suffix = from(1);
        const QStringView first = host.sliced(dots[1] + 1, dots[0] - dots[1] - 1);
        if (suffixes.contains(suffix) || matchesGenericRule(first, host.sliced(dots[0] + 1)))
            return from(2);
    }
    // No suffix matched, or the host has just two labels and is returned whole, even if it is a
    // suffix itself, like github.io.
    return from(1);
}

} // namespace

std::optional<QString> normalizeHost(const QString &host)
{
    QString h = host.toLower();
    if (h.endsWith(u'.'))
        h.chop(1);
    if (h.isEmpty() || h.startsWith(u'.') || h.endsWith(u'.') || h.contains(u".."))
        return std::nullopt;
    if (h.startsWith(u"www.")) {
        const QStringView rest = QStringView(h).sliced(4);
        if (rest.contains(u'.') && !isPublicSuffix(rest))
            return rest.toString();
    }
    return h;
}

std::optional<Address> parseAddress(const QString &input)
{
    QString text = platform::trimmedWhiteSpace(input);
    if (text.isEmpty() || text.size() > kMaxAddressLength)
        return std::nullopt;
    const qsizetype scheme = schemeLength(text);
    const bool hasAuthorityScheme = scheme > 0 && QStringView(text).sliced(scheme).startsWith(u"://");
    if (!hasAuthorityScheme) {
        // A colon followed by a digit is taken for a port, so localhost:8080 goes on and gets a
        // scheme. mailto:someone stops here, because its colon is followed by a letter.
        if (scheme > 0 && scheme < text.size() && text[scheme] == u':'
            && !(scheme + 1 < text.size() && text[scheme + 1] >= u'0' && text[scheme + 1] <= u'9'))
            return std::nullopt;
        text.prepend(QStringLiteral("https://"));
    }
    auto parts = platform::URLComponents::parse(text);
    if (!parts || !parts->scheme || !parts->host)
        return std::nullopt;
    auto host = normalizeHost(*parts->host);
    if (!host)
        return std::nullopt;
    Address address;
    // The reader takes ASCII letters, digits, "+", "-" and "." only.
    address.scheme = parts->scheme->toLower();
    address.host = std::move(*host);
    address.port = parts->port;
    address.path = std::move(parts->path);
    address.query = std::move(parts->query);
    return address;
}

QString registrableDomain(const QString &host)
{
    const QStringView h(host);
    if (h.startsWith(u'[') || h.contains(u':') || isDottedIPv4(h) || !h.contains(u'.'))
        return host;
    if (h.startsWith(u'.') || h.endsWith(u'.') || h.contains(u"..")) {
        // Empty pieces are dropped; normalised hosts never have them.
        const QString joined = host.split(u'.', Qt::SkipEmptyParts).join(u'.');
        if (!joined.contains(u'.'))
            return joined;
        // The view points into the local joined text, so it has to be copied before returning.
        return registrableView(joined).toString();
    }
    const QStringView key = registrableView(h);
    // When nothing was cut off, the caller's string is returned, which shares its buffer instead
    // of allocating a new one.
    return key.size() == h.size() ? host : key.toString();
}

bool isPublicSuffix(QStringView text)
{
    if (suffixSet().contains(text))
        return true;
    const qsizetype dot = text.indexOf(u'.');
    // The generic rule covers exactly two labels, so com.tr passes and a.com.tr does not.
    if (dot < 0 || text.indexOf(u'.', dot + 1) >= 0)
        return false;
    return matchesGenericRule(text.first(dot), text.sliced(dot + 1));
}

QString canonicalURLKey(const QString &text)
{
    const QString trimmed = platform::trimmedWhiteSpace(text);
    const auto address = parseAddress(trimmed);
    if (!address)
        return QStringLiteral("metin:") + trimmed;
    // -1: no port in the key.
    int port = address->port.value_or(-1);
    // A default port written out must not set two entries apart: example.com:443 and example.com/
    // both give the key part example.com:? after the scheme.
    if ((address->scheme == u"http" && port == 80) || (address->scheme == u"https" && port == 443))
        port = -1;
    QStringView path(address->path);
    while (path.endsWith(u'/'))
        path.chop(1);
    QString key;
    key.reserve(address->scheme.size() + address->host.size() + path.size() + 16
        + (address->query ? address->query->size() : 0));
    key += address->scheme;
    key += QStringLiteral("://");
    key += address->host;
    key += u':';
    if (port >= 0)
        key += QString::number(port);
    key += path;
    // The colon and the question mark are written even with no port or query. A missing query and
    // an empty one therefore give the same key.
    key += u'?';
    if (address->query)
        key += *address->query;
    return key;
}

QString siteDisplayName(const QString &siteKey)
{
    // Most keys are plain ASCII names: asked on every build of the list.
    if (!siteKey.contains(u'%') && !siteKey.contains(QLatin1String("xn--")))
        return siteKey;
    std::optional<QString> decoded = platform::percentDecoded(siteKey);
    if (!decoded)
        return siteKey;
    QStringList labels = decoded->split(u'.');
    for (QString &label : labels) {
        if (!label.startsWith(QLatin1String("xn--")))
            continue;
        // A label that cannot be converted keeps its "xn--" form, while the others are still
        // decoded.
        const QString unicode = QUrl::fromAce(label.toLatin1(), QUrl::IgnoreIDNWhitelist);
        if (!unicode.isEmpty())
            label = unicode;
    }
    const QString shown = labels.join(u'.');
    // Whole code points are needed, as a category looked up on half a surrogate pair would reject
    // every character beyond the first plane. A single refused character, such as the direction
    // override U+202E, brings back the entire raw key, because it could make the name look like
    // another one.
    for (const char32_t c : shown.toUcs4()) {
        switch (QChar::category(c)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_Surrogate:
        case QChar::Other_PrivateUse:
        case QChar::Other_NotAssigned:
        case QChar::Separator_Space:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return siteKey;
        default:
            break;
        }
    }
    return shown;
}

QString siteFirstLabel(const QString &siteKey)
{
    const qsizetype dot = siteKey.indexOf(u'.');
    return dot < 0 ? siteKey : siteKey.first(dot);
}

} // namespace pellum::PasswordSite
