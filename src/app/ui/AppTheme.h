#pragma once

// Applies the theme to the whole application: the application style
// (AppStyle over Fusion), an application palette built from `Palette` (so
// Qt's own widgets follow the theme), the interface font, and the "theme" setting, re-applied to every
// window at once when it changes. "System" follows the desktop's colour
// scheme from the freedesktop portal; without a portal, the lightness of the
// platform's own palette at start-up.

#include "app/ui/Theme.h"

#include <QObject>
#include <QPalette>

#include <memory>
#include <optional>

namespace pellum {

namespace platform {
class UserDefaults;
class DesktopColorScheme;
} // namespace platform

// Qt's palette roles filled from the theme's colours of one appearance.
QPalette qtPalette(Appearance appearance);

// The stored preference: the "theme" key of the defaults (none when missing
// or not one of the raw values; readers then act as for system).
std::optional<ThemePreference> storedThemePreference(const platform::UserDefaults &defaults);

class AppTheme final : public QObject {
    Q_OBJECT

public:
    explicit AppTheme(platform::UserDefaults &defaults, QObject *parent = nullptr);
    ~AppTheme() override;

    // The theme of the running application, if one was installed.
    static AppTheme *instance();

    // Sets the application style and the font and applies the stored preference.
    // With `followDesktop` it asks the portal for the system appearance and
    // follows its changes.
    void install(bool followDesktop = true);

    // Writes "theme" and re-applies it to every window.
    void setPreference(ThemePreference preference);
    // Re-reads "theme" (after another writer changed it) and re-applies it.
    void reload();

    Appearance systemAppearance() const { return system_; }

Q_SIGNALS:
    void appearanceChanged(pellum::Appearance appearance);

private:
    friend struct AppUITestAccess;

    // The system appearance changed (the portal, or a test).
    void setSystemAppearance(Appearance appearance);

    void apply();

    platform::UserDefaults &defaults_;
    Appearance system_;
    Appearance current_ = Appearance::light;
    bool applied_ = false;
    std::unique_ptr<platform::DesktopColorScheme> desktop_;
};

// Writes the preference through the installed theme (every window follows),
// or only into the defaults when none is installed.
void storeThemePreference(platform::UserDefaults &defaults, ThemePreference preference);

} // namespace pellum
