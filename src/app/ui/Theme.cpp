/*
 * Turns a stored theme preference into an appearance, and an appearance into one of two ready-made
 * palettes. A raw string becomes a preference, which either forces light or dark or leaves the
 * choice to the system's appearance. The palettes are built on first use from one table of light
 * and dark values and then shared by reference. Notebook colours take a separate path, by name
 * alone.
 */
#include "app/ui/Theme.h"

#include "vault/NotebookNames.h"
#include "vault/TextCompare.h"

namespace pellum {

QString themePreferenceRawValue(ThemePreference preference)
{
    switch (preference) {
    case ThemePreference::system:
        return QStringLiteral("system");
    case ThemePreference::light:
        return QStringLiteral("light");
    case ThemePreference::dark:
        return QStringLiteral("dark");
    }
    // Reached only by a value outside the enumerators. With no default case, compilers can warn
    // when a new enumerator is left unhandled.
    return QStringLiteral("system");
}

std::optional<ThemePreference> themePreferenceFromRawValue(const QString &raw)
{
    // Searching through the writing function keeps both directions in step. The match is
    // case-sensitive, so "Dark" gives none.
    for (ThemePreference p : kAllThemePreferences)
        if (raw == themePreferenceRawValue(p))
            return p;
    return std::nullopt;
}

std::optional<Appearance> forcedAppearance(ThemePreference preference)
{
    switch (preference) {
    case ThemePreference::system:
        return std::nullopt;
    case ThemePreference::light:
        return Appearance::light;
    case ThemePreference::dark:
        return Appearance::dark;
    }
    return std::nullopt;
}

Appearance effectiveAppearance(std::optional<ThemePreference> preference, Appearance system)
{
    if (!preference)
        return system;
    // A stored "system" forces nothing, so it ends at the same fallback as a missing preference.
    return forcedAppearance(*preference).value_or(system);
}

QColor rgbColor(std::uint32_t rgb, double opacity)
{
    // Each channel is shifted down, masked to 8 bits and scaled to 0–1: in 0xC2410C red is 0xC2 =
    // 194, about 0.76. Bits above 23 are ignored.
    QColor c = QColor::fromRgbF(static_cast<float>(((rgb >> 16) & 0xFF) / 255.0),
        static_cast<float>(((rgb >> 8) & 0xFF) / 255.0), static_cast<float>((rgb & 0xFF) / 255.0),
        static_cast<float>(opacity));
    return c;
}

AdaptiveColor adaptiveColor(std::uint32_t darkRGB, double darkOpacity, std::uint32_t lightRGB, double lightOpacity)
{
    return AdaptiveColor { rgbColor(darkRGB, darkOpacity), rgbColor(lightRGB, lightOpacity) };
}

namespace {

Palette build(Appearance a)
{
    // Takes light before dark, the reverse of adaptiveColor, so swapped arguments compile but
    // exchange the themes. Only the dark value can be translucent: accentSoft is opaque 0xFDEEE6
    // in light, 0xFF8A5B at 0.14 in dark.
    auto c = [a](std::uint32_t light, std::uint32_t dark, double darkOpacity = 1.0) {
        return adaptiveColor(dark, darkOpacity, light, 1.0).resolved(a);
    };
    Palette p;
    p.background = c(0xF4F4F1, 0x111110);
    p.panel = c(0xFAFAF8, 0x151514);
    p.surface = c(0xFFFFFF, 0x1C1C1A);
    p.border = c(0xE4E3DE, 0x2B2A27);
    p.fill = c(0xEFEEEA, 0x22211F);
    p.ink = c(0x1A1A18, 0xEDECE8);
    p.text = c(0x2C2B28, 0xD6D4CE);
    p.textSoft = c(0x3A3935, 0xD6D4CE);
    p.textSecondary = c(0x5E5D58, 0xA8A69F);
    p.textTertiary = c(0x74736D, 0x8C8A83);
    p.textFaint = c(0xB5B4AE, 0x5E5D58);
    p.textDone = c(0x8C8B85, 0x7A7872);
    p.accent = c(0xC2410C, 0xFF8A5B);
    p.onAccent = c(0xFFFFFF, 0x1A1A18);
    p.accentSoft = c(0xFDEEE6, 0xFF8A5B, 0.14);
    p.accentText = c(0x9A3412, 0xFFB089);
    p.success = c(0x15803D, 0x4ADE80);
    p.successSoft = c(0xE9F5EC, 0x4ADE80, 0.12);
    p.warning = c(0xB45309, 0xFBBF24);
    p.danger = c(0xB91C1C, 0xF87171);
    p.chip = c(0xF1F0EC, 0x232321);
    p.highlight = c(0xE8E7E2, 0x22211F);
    p.accentWash = c(0xFBF4EE, 0xFF8A5B, 0.08);
    p.field = c(0xFFFFFF, 0x141413);
    p.bar = c(0x1A1A18, 0x2A2926);
    p.onBar = rgbColor(0xEDECE8);
    return p;
}

} // namespace

const Palette &Palette::light()
{
    static const Palette p = build(Appearance::light);
    return p;
}

const Palette &Palette::dark()
{
    static const Palette p = build(Appearance::dark);
    return p;
}

const Palette &Palette::of(Appearance appearance)
{
    return appearance == Appearance::dark ? dark() : light();
}

std::uint32_t notebookHash(const QString &name)
{
    // Unsigned arithmetic wraps at 2^32 by definition. "A" (65) gives 7 * 31 + 65 = 282; an empty
    // name gives 7.
    std::uint32_t h = 7;
    for (char32_t scalar : name.toUcs4())
        h = h * 31u + static_cast<std::uint32_t>(scalar);
    return h;
}

QColor notebookColor(const QString &name)
{
    static const std::array<std::uint32_t, 4> fixed = { 0xC2410C, 0x2563EB, 0x15803D, 0xCA8A04 };
    static const std::array<std::uint32_t, 5> hashed = { 0x7C3AED, 0x0891B2, 0xDB2777, 0x4D7C0F, 0x9333EA };
    if (name.isEmpty())
        return rgbColor(0x8C8A83);
    // Position in the default list picks the colour, so the order of `fixed` must follow that
    // list. A match past the fourth name would make at() throw.
    const QStringList &defaults = defaultNotebookNames();
    for (qsizetype i = 0; i < defaults.size(); ++i)
        if (plainTextEqual(name, defaults.at(i)))
            return rgbColor(fixed.at(static_cast<std::size_t>(i)));
    // The modulus must equal the size of `hashed`. A hash of 282 leaves 2, giving 0xDB2777;
    // changing the order recolours existing notebooks.
    return rgbColor(hashed.at(notebookHash(name) % 5u));
}

} // namespace pellum
