/*
 * Turns the address of a clicked link into a QUrl, or nothing. The text is checked first, then the
 * scheme of the parsed URL, and last a mail address has its query filtered pair by pair.
 */
#include "markdown/LinkOpening.h"

#include "markdown/InlineParser.h"
#include "markdown/TextCharacters.h"

#include <QStringList>

namespace pellum {
namespace {

bool isKeptMailKey(const QString &encodedKey)
{
    // The key is decoded and lowered before comparison, so "%74o" and "TO" both count as "to".
    const QString key = text::asciiLowercased(QUrl::fromPercentEncoding(encodedKey.toUtf8()));
    return key == u"to" || key == u"cc" || key == u"bcc" || key == u"subject" || key == u"body";
}

} // namespace

std::optional<QUrl> linkToOpen(const QString &address)
{
    if (!isAllowedLink(address))
        return std::nullopt;
    QUrl url(address, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = text::asciiLowercased(url.scheme());
    if (scheme != u"http" && scheme != u"https" && scheme != u"mailto")
        return std::nullopt;
    if (scheme == u"mailto" && url.hasQuery()) {
        QStringList kept;
        // Splitting the encoded query keeps an "&" written as "%26" inside its value.
        for (const QString &pair : url.query(QUrl::FullyEncoded).split(u'&')) {
            const qsizetype eq = pair.indexOf(u'=');
            if (isKeptMailKey(eq < 0 ? pair : pair.left(eq)))
                kept.append(pair);
        }
        // A null string removes the query together with its "?".
        if (kept.isEmpty())
            url.setQuery(QString());
        else
            url.setQuery(kept.join(u'&'), QUrl::StrictMode);
        if (!url.isValid())
            return std::nullopt;
    }
    return url;
}

} // namespace pellum
