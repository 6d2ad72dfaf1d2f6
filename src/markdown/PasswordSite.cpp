/*
 * Turns the website text of a password entry into its address parts, or into nothing when it does
 * not read as an address. parseAddress() settles the scheme by hand first, leaves the splitting to
 * a strict QUrl, and passes the host through normalizeHost() last.
 */
#include "markdown/PasswordSite.h"

#include "markdown/TextCharacters.h"

#include <QUrl>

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

} // namespace

std::optional<QString> normalizeHost(const QString &host)
{
    QString h = host.toLower();
    // Only one dot is dropped, so "example.com." becomes "example.com" while "example.com.." still
    // ends with a dot and is refused below.
    if (h.endsWith(u'.'))
        h.chop(1);
    if (h.isEmpty() || h.startsWith(u'.') || h.endsWith(u'.') || h.contains(u".."))
        return std::nullopt;
    return h;
}

std::optional<Address> parseAddress(const QString &input)
{
    QString text = text::trimmedWhiteSpace(QStringView(input)).toString();
    if (text.isEmpty())
        return std::nullopt;
    const qsizetype scheme = schemeLength(text);
    const bool hasAuthorityScheme = scheme > 0 && QStringView(text).sliced(scheme).startsWith(u"://");
    if (!hasAuthorityScheme) {
        if (scheme > 0 && scheme < text.size() && text[scheme] == u':'
            && !(scheme + 1 < text.size() && text[scheme + 1] >= u'0' && text[scheme + 1] <= u'9'))
            return std::nullopt;
        text.prepend(QStringLiteral("https://"));
    }
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    QString host = url.host(QUrl::FullyEncoded);
    if (host.isEmpty())
        return std::nullopt;
    // QUrl gives an IPv6 host without its brackets; a colon can only come from such a literal, so
    // they are put back.
    if (host.contains(u':'))
        host = u'[' + host + u']';
    auto normalized = normalizeHost(host);
    if (!normalized)
        return std::nullopt;
    Address address;
    address.scheme = text::asciiLowercased(url.scheme());
    address.host = *normalized;
    if (url.port() >= 0)
        address.port = url.port();
    address.path = url.path(QUrl::FullyEncoded);
    if (url.hasQuery())
        address.query = url.query(QUrl::FullyEncoded);
    return address;
}

} // namespace pellum::PasswordSite
