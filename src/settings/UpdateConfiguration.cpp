/*
 * Decides whether the build information holds a usable feed address and signing key. Both must
 * pass, and the first miss ends the test.
 */
#include "settings/UpdateConfiguration.h"

#include "platform/Base64.h"
#include "platform/URLComponents.h"

#include <QMetaType>

namespace pellum {

namespace {

std::optional<QString> textEntry(const BuildInfo &info, const char *key)
{
    const auto found = info.constFind(QString::fromLatin1(key));
    // The type is tested first because toString() would also turn a number or a flag into text.
    if (found == info.constEnd() || found->typeId() != QMetaType::QString)
        return std::nullopt;
    return found->toString();
}

bool feedIsValid(const QString &feed)
{
    const std::optional<platform::URLComponents> parts = platform::URLComponents::parse(feed);
    if (!parts || !parts->host || parts->host->isEmpty() || !parts->scheme)
        return false;
    const QString scheme = parts->scheme->toLower();
    if (scheme == QStringLiteral("https"))
        return true;
    if (scheme == QStringLiteral("http"))
        return *parts->host == QStringLiteral("127.0.0.1") || *parts->host == QStringLiteral("localhost");
    return false;
}

} // namespace

bool updateFeedIsValid(const std::optional<QString> &feed, const std::optional<QString> &key)
{
    if (!feed || !feedIsValid(*feed) || !key)
        return false;
    const std::optional<std::vector<std::uint8_t>> bytes = platform::base64DecodeStrict(key->toStdU16String());
    // The decoded bytes are counted, not the characters: 31 and 32 bytes both encode to 44
    // characters.
    return bytes && bytes->size() == 32;
}

bool hasUpdateConfiguration(const BuildInfo &info)
{
    return updateFeedIsValid(textEntry(info, kUpdateFeedKey), textEntry(info, kUpdateSigningKey));
}

} // namespace pellum
