#include "sync/AppConfig.h"

#include "platform/UnicodeText.h"
#include "sync/BuildConfig.h"

namespace pellum {

AppConfig AppConfig::fromValue(const QString &value)
{
    const QString text = platform::trimmed(value);
    if (text.isEmpty() || text.startsWith(QLatin1String("$(")))
        return {};
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return {};
    return AppConfig { url };
}

AppConfig AppConfig::fromBuild()
{
    return fromValue(QString::fromUtf8(buildconfig::apiURL));
}

} // namespace pellum
