#pragma once

#include <QObject>
#include <QDBusVariant>
#include <QVariant>

#include <optional>

namespace pellum::platform {

// The desktop's colour-scheme choice, as the freedesktop portal reports it
// (org.freedesktop.appearance color-scheme: 0, 1 dark, 2 light).
enum class ColorSchemePreference { noPreference, dark, light };

// The portal's value (possibly wrapped in D-Bus variants); none for a value
// that is not one of the three numbers.
std::optional<ColorSchemePreference> colorSchemeFromPortalValue(const QVariant &value);

// Reads the colour scheme from the desktop portal over the session bus and
// reports its changes. Without a session bus or a portal it answers none
// and reports nothing. Main thread only.
class DesktopColorScheme final : public QObject {
    Q_OBJECT

public:
    explicit DesktopColorScheme(QObject *parent = nullptr);

    // Asks the portal (waits at most a short moment).
    std::optional<ColorSchemePreference> read() const;
    // Subscribes to the portal's SettingChanged signal; false when there is
    // no session bus.
    bool watch();

Q_SIGNALS:
    void changed(pellum::platform::ColorSchemePreference preference);

private Q_SLOTS:
    void onSettingChanged(const QString &group, const QString &key, const QDBusVariant &value);
};

} // namespace pellum::platform
