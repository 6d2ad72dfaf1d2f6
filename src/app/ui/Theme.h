#pragma once

// The look of the whole interface: the appearance preference, the palette of
// named colours in a light and a dark appearance and the colour of a
// notebook. Plain values, no widgets.

#include <QColor>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>

namespace pellum {

// The appearance a window is drawn in.
enum class Appearance { light, dark };

// The user's choice, stored under the user-defaults key "theme".
enum class ThemePreference { system, light, dark };

inline constexpr std::array<ThemePreference, 3> kAllThemePreferences
    = { ThemePreference::system, ThemePreference::light, ThemePreference::dark };

QString themePreferenceRawValue(ThemePreference preference);
// Exact match of a raw value; anything else gives none.
std::optional<ThemePreference> themePreferenceFromRawValue(const QString &raw);
// The appearance forced on the windows; none lets the system decide.
std::optional<Appearance> forcedAppearance(ThemePreference preference);
// The appearance to draw in under a preference (an unknown or missing stored
// preference counts as system).
Appearance effectiveAppearance(std::optional<ThemePreference> preference, Appearance system);

// A colour with a value for each appearance.
struct AdaptiveColor {
    QColor dark;
    QColor light;

    QColor resolved(Appearance appearance) const { return appearance == Appearance::dark ? dark : light; }
    bool operator==(const AdaptiveColor &) const = default;
};

// Builds an appearance-dependent colour from 24-bit sRGB values (bits 16-23
// red, 8-15 green, 0-7 blue) and opacities.
AdaptiveColor adaptiveColor(std::uint32_t darkRGB, double darkOpacity, std::uint32_t lightRGB, double lightOpacity);
QColor rgbColor(std::uint32_t rgb, double opacity = 1.0);

// The named colours of every view, resolved for one appearance. Some of
// these colours are known by other names too (the white of sheets and cards
// as panel or page background, #FAFAF8 as surface or window background), so
// pick a member by its value (Theme.cpp), not by a name that sounds alike.
struct Palette {
    QColor background; // #F4F4F1: the window, the sidebar, full-screen pages
    QColor panel; // #FAFAF8: list columns, forms, insets in sheets
    QColor surface; // #FFFFFF: sheets, cards, secondary and outline buttons
    QColor border;
    QColor fill; // #EFEEEA: lines between rows and under headers
    QColor ink;
    QColor text;
    QColor textSoft;
    QColor textSecondary;
    QColor textTertiary;
    QColor textFaint; // #B5B4AE: the faintest text and marks; done tasks use textDone
    QColor textDone;
    QColor accent;
    QColor onAccent;
    QColor accentSoft; // also the circle behind the voice player's play button
    QColor accentText;
    QColor success;
    QColor successSoft;
    QColor warning;
    QColor danger;
    QColor chip; // #F1F0EC: tag pills, code blocks, tiles and tracks
    QColor highlight;
    QColor accentWash; // #FBF4EE: the editor's trash band, notice boxes, the safety-code box
    QColor field;
    QColor bar;
    QColor onBar;

    // Shared constants, built once.
    static const Palette &light();
    static const Palette &dark();
    static const Palette &of(Appearance appearance);

    bool operator==(const Palette &) const = default;
};

// h = 7, then h = h * 31 + scalar for every Unicode scalar, modulo 2^32.
std::uint32_t notebookHash(const QString &name);
// Fixed colours for the built-in names and the empty name, else one of five
// by hash; the same in both appearances.
QColor notebookColor(const QString &name);

} // namespace pellum
