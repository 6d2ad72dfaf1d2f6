#pragma once

#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <optional>

namespace pellum {

// The application's build information: values fixed when the application
// is built ("PELLUM_API_URL", "displayName", "name", "version"). Tests pass
// their own.
using BuildInfo = QVariantMap;

// The information of this build (the PELLUM_API_URL, PELLUM_DISPLAY_NAME and
// PELLUM_VERSION CMake settings).
const BuildInfo &buildInfo();

// "displayName" when it is a text, else "name" when it is a text, else the
// process name.
QString displayNameFrom(const BuildInfo &info);
// "version" when it is a text, else empty.
QString versionFrom(const BuildInfo &info);

// The sync server's base address, fixed when the application is built.
// Absent means no server: only device-only vaults are offered.
struct AppConfig {
    std::optional<QUrl> apiURL;
    // Why the configured address was refused (it would carry the session
    // and the auth key unencrypted); none when it was taken or none was set.
    std::optional<QString> refusal;

    // The configured text, trimmed; empty or an address without a scheme
    // (an unexpanded placeholder has none) mean no server, and so does an
    // address that is neither https nor http to the loopback address, with
    // the reason in `refusal`.
    static AppConfig fromValue(const QString &value);
    // "PELLUM_API_URL" of the dictionary; a missing entry or one that is
    // not a text means no server.
    static AppConfig fromInfo(const BuildInfo &info);
    // The address given to the build.
    static AppConfig fromBuild();
};

} // namespace pellum
