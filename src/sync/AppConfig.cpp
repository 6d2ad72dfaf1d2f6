/*
 * Collects the build's constants in one map and derives the display name, the version and the
 * server address from such a map. fromBuild hands the map to fromInfo, which hands the text to
 * fromValue, where the address is judged, so a map passed in by a test goes through the same
 * checks.
 */
#include "sync/AppConfig.h"

#include "platform/UnicodeText.h"
#include "sync/BuildConfig.h"
#include "sync/SecureOrigin.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace pellum {

namespace {

std::optional<QString> textEntry(const BuildInfo &info, const QString &key)
{
    const auto it = info.constFind(key);
    // The type is tested because toString would also convert a number; such an entry counts as
    // missing.
    if (it == info.constEnd() || it->typeId() != QMetaType::QString)
        return std::nullopt;
    return it->toString();
}

void putIfSet(BuildInfo &info, const QString &key, const char *value)
{
    const QString text = QString::fromUtf8(value);
    // An empty text left in the map would still count as a text and stop displayNameFrom from
    // falling back to the next source.
    if (!text.isEmpty())
        info.insert(key, text);
}

} // namespace

const BuildInfo &buildInfo()
{
    static const BuildInfo info = [] {
        BuildInfo built;
        // The server address is kept even when empty: that is "no server".
        built.insert(QStringLiteral("PELLUM_API_URL"), QString::fromUtf8(buildconfig::apiURL));
        putIfSet(built, QStringLiteral("name"), buildconfig::name);
        putIfSet(built, QStringLiteral("displayName"), buildconfig::displayName);
        putIfSet(built, QStringLiteral("version"), buildconfig::version);
        return built;
    }();
    return info;
}

QString displayNameFrom(const BuildInfo &info)
{
    if (const auto name = textEntry(info, QStringLiteral("displayName")))
        return *name;
    if (const auto name = textEntry(info, QStringLiteral("name")))
        return *name;
    if (QCoreApplication::instance())
        return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    return {};
}

QString versionFrom(const BuildInfo &info)
{
    return textEntry(info, QStringLiteral("version")).value_or(QString());
}

AppConfig AppConfig::fromValue(const QString &value)
{
    const QString text = platform::trimmed(value);
    if (text.isEmpty())
        return {};
    const QUrl url(text, QUrl::StrictMode);
    // Must come before the origin check, which gives a reason for every scheme it does not accept:
    // a bare host name means no server without a word, while an ftp address is refused with a
    // reason.
    if (!url.isValid() || url.scheme().isEmpty())
        return {};
    if (const std::optional<QString> reason = insecureOriginReason(url))
        return AppConfig { std::nullopt,
            QStringLiteral("Sunucu adresi (PELLUM_API_URL) kabul edilmedi, senkronizasyon kapalı. ") + *reason };
    return AppConfig { url, std::nullopt };
}

AppConfig AppConfig::fromInfo(const BuildInfo &info)
{
    return fromValue(textEntry(info, QStringLiteral("PELLUM_API_URL")).value_or(QString()));
}

AppConfig AppConfig::fromBuild()
{
    return fromInfo(buildInfo());
}

} // namespace pellum
