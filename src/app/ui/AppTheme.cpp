/*
 * Resolves a single light or dark appearance from the stored preference and the system's
 * appearance, and hands it to Qt as the application palette. Installing, setting a preference,
 * reloading and a desktop change all end in apply(), which reads the preference from the defaults
 * afresh, so no copy of it is kept here. The theme registers itself in a file-wide pointer while
 * it lives, which is how storeThemePreference finds it.
 */
#include "app/ui/AppTheme.h"

#include "app/ui/AppStyle.h"
#include "app/ui/StyledButton.h"
#include "platform/UserDefaults.h"
#include "platform/desktop/DesktopColorScheme.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QStyle>
#include <QWidget>

namespace pellum {

namespace {

const QString kThemeKey = QStringLiteral("theme");
AppTheme *gInstance = nullptr;

// A window colour of #202020 has a lightness of about 0.13 and counts as dark; exactly 0.5 counts
// as light.
Appearance fromLightness(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightnessF() < 0.5 ? Appearance::dark : Appearance::light;
}

} // namespace

QPalette qtPalette(Appearance appearance)
{
    const Palette &p = Palette::of(appearance);
    QPalette q;
    const auto set = [&q](QPalette::ColorRole role, const QColor &color) {
        q.setColor(QPalette::All, role, color);
    };
    set(QPalette::Window, p.background);
    set(QPalette::WindowText, p.ink);
    set(QPalette::Base, p.field);
    set(QPalette::AlternateBase, p.panel);
    set(QPalette::Text, p.text);
    set(QPalette::PlaceholderText, p.textTertiary);
    set(QPalette::Button, p.surface);
    set(QPalette::ButtonText, p.ink);
    set(QPalette::BrightText, p.onAccent);
    set(QPalette::Highlight, p.accent);
    set(QPalette::HighlightedText, p.onAccent);
    set(QPalette::ToolTipBase, p.bar);
    set(QPalette::ToolTipText, p.onBar);
    set(QPalette::Link, p.accent);
    set(QPalette::LinkVisited, p.accentText);
    set(QPalette::Light, p.surface);
    set(QPalette::Midlight, p.fill);
    set(QPalette::Button, p.surface);
    set(QPalette::Mid, p.border);
    set(QPalette::Dark, p.textFaint);
    set(QPalette::Shadow, appearance == Appearance::dark ? QColor(0, 0, 0) : p.textFaint);
    // The disabled colours come after the calls to `set`, which write every colour group and would
    // otherwise overwrite them.
    for (const QPalette::ColorRole role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        q.setColor(QPalette::Disabled, role, p.textFaint);
    q.setColor(QPalette::Disabled, QPalette::Highlight, p.highlight);
    q.setColor(QPalette::Disabled, QPalette::HighlightedText, p.textSecondary);
    return q;
}

std::optional<ThemePreference> storedThemePreference(const platform::UserDefaults &defaults)
{
    const std::optional<QString> raw = defaults.string(kThemeKey);
    return raw ? themePreferenceFromRawValue(*raw) : std::nullopt;
}

AppTheme::AppTheme(platform::UserDefaults &defaults, QObject *parent)
    : QObject(parent)
    , defaults_(defaults)
    // Before any palette of ours: the platform's own.
    , system_(fromLightness(QGuiApplication::palette()))
{
    gInstance = this;
}

AppTheme::~AppTheme()
{
    // A theme constructed later replaces the pointer, so destroying the earlier one must not clear
    // it.
    if (gInstance == this)
        gInstance = nullptr;
}

AppTheme *AppTheme::instance()
{
    return gInstance;
}

void AppTheme::install(bool followDesktop)
{
    // Without a QApplication the style and font are skipped, but the appearance is still worked
    // out below.
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance())) {
        // The application's own look over Fusion, once for every widget.
        if (!qobject_cast<AppStyle *>(QApplication::style()))
            QApplication::setStyle(new AppStyle);
        // When the family is missing, the application font stays as it was. The size is in pixels,
        // not points.
        if (QFontDatabase::hasFamily(QStringLiteral("Inter"))) {
            QFont font(QStringLiteral("Inter"));
            font.setPixelSize(13);
            QApplication::setFont(font);
        }
        Q_UNUSED(app)
    }
    if (followDesktop) {
        desktop_ = std::make_unique<platform::DesktopColorScheme>();
        const auto toAppearance = [this](platform::ColorSchemePreference preference) {
            switch (preference) {
            case platform::ColorSchemePreference::dark:
                return Appearance::dark;
            case platform::ColorSchemePreference::light:
                return Appearance::light;
            case platform::ColorSchemePreference::noPreference:
                break;
            }
            // With no preference system_ stays as it is; at the first read that is the lightness
            // of the start-up palette.
            return system_;
        };
        // Assigned directly rather than through setSystemAppearance, so the first apply() waits
        // until the end of install.
        if (const auto preference = desktop_->read())
            system_ = toAppearance(*preference);
        // Connected before watch() starts, so no change is reported without a listener.
        connect(desktop_.get(), &platform::DesktopColorScheme::changed, this,
            [this, toAppearance](platform::ColorSchemePreference preference) {
                setSystemAppearance(toAppearance(preference));
            });
        desktop_->watch();
    }
    // Makes apply() set the palette and emit even if the result equals current_, whose initial
    // light was never applied.
    applied_ = false;
    apply();
}

void AppTheme::setPreference(ThemePreference preference)
{
    // Stored first, because apply() takes the preference from the defaults.
    defaults_.setString(kThemeKey, themePreferenceRawValue(preference));
    apply();
}

void AppTheme::reload()
{
    apply();
}

void AppTheme::setSystemAppearance(Appearance appearance)
{
    system_ = appearance;
    apply();
}

void AppTheme::apply()
{
    const Appearance next = effectiveAppearance(storedThemePreference(defaults_), system_);
    // If dark is applied and the result is dark again, neither the palette nor the signal is
    // repeated.
    if (applied_ && next == current_)
        return;
    const bool changed = !applied_ || next != current_;
    // Recorded before the palette is set and the signal sent, so a handler that calls back into
    // apply() returns early.
    current_ = next;
    applied_ = true;
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        // The application palette reaches every window, open or opened later;
        // the widgets that paint themselves read the appearance from it.
        QApplication::setPalette(qtPalette(next));
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget *window : windows)
            window->update();
    }
    // Sent after the palette is set, so receivers already find the new colours in it.
    if (changed)
        Q_EMIT appearanceChanged(next);
}

void storeThemePreference(platform::UserDefaults &defaults, ThemePreference preference)
{
    // With a theme alive, the value goes to the defaults it was constructed with, and `defaults`
    // is not touched here.
    if (AppTheme *theme = AppTheme::instance(); theme) {
        theme->setPreference(preference);
        return;
    }
    defaults.setString(kThemeKey, themePreferenceRawValue(preference));
}

} // namespace pellum
