#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace pellum {

// The sync server's base address, fixed when the application is built.
// Absent means no server: only device-only vaults are offered.
struct AppConfig {
    std::optional<QUrl> apiURL;

    // The configured text, trimmed; empty, an unexpanded "$(" placeholder or
    // an address without a scheme mean no server.
    static AppConfig fromValue(const QString &value);
    // The address given to the build (the PELLUM_API_URL CMake setting).
    static AppConfig fromBuild();
};

} // namespace pellum
