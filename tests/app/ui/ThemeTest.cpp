/*
 * Pins the look of the app: theme preferences, palette colours, notebook colours, button styles
 * and the Markdown palette. Most tests call pure functions and compare colours and numbers. Two of
 * them build real buttons inside a window with a forced appearance and render them into an image,
 * so that the path from palette through button look to painted pixels is covered too. Expected
 * colours are written out as literals, so a change to the theme has to be repeated here.
 */
#include "app/ui/ButtonStyle.h"
#include "app/ui/MarkdownTheme.h"
#include "app/ui/StyledButton.h"
#include "app/ui/Theme.h"
#include "vault/NotebookNames.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QWidget>

using namespace pellum;

namespace {

// Drops the alpha channel, so two colours that differ only in opacity give the same text; tests
// that care about opacity check alpha separately. QColor writes lower-case hex, hence the
// toUpper() to match the literals.
QString hexOf(const QColor &c)
{
    return c.name(QColor::HexRgb).toUpper();
}

} // namespace

TEST(Theme, PreferenceRawValuesMatchExactly)
{
    EXPECT_EQ(themePreferenceFromRawValue(QStringLiteral("system")), ThemePreference::system);
    EXPECT_EQ(themePreferenceFromRawValue(QStringLiteral("light")), ThemePreference::light);
    EXPECT_EQ(themePreferenceFromRawValue(QStringLiteral("dark")), ThemePreference::dark);
    // Matching is case-sensitive, and unknown or empty text gives no preference instead of a
    // default.
    EXPECT_FALSE(themePreferenceFromRawValue(QStringLiteral("Dark")));
    EXPECT_FALSE(themePreferenceFromRawValue(QString()));
    for (ThemePreference p : kAllThemePreferences)
        EXPECT_EQ(themePreferenceFromRawValue(themePreferenceRawValue(p)), p);

    // No stored preference behaves like "system": the second argument, the system's appearance,
    // decides. An explicit light or dark overrides it.
    EXPECT_EQ(effectiveAppearance(std::nullopt, Appearance::dark), Appearance::dark);
    EXPECT_EQ(effectiveAppearance(ThemePreference::system, Appearance::dark), Appearance::dark);
    EXPECT_EQ(effectiveAppearance(ThemePreference::light, Appearance::dark), Appearance::light);
    EXPECT_EQ(effectiveAppearance(ThemePreference::dark, Appearance::light), Appearance::dark);
}

TEST(Theme, PaletteValues)
{
    const Palette &l = Palette::light();
    const Palette &d = Palette::dark();
    EXPECT_EQ(hexOf(l.background), QStringLiteral("#F4F4F1"));
    EXPECT_EQ(hexOf(d.background), QStringLiteral("#111110"));
    EXPECT_EQ(hexOf(l.accent), QStringLiteral("#C2410C"));
    EXPECT_EQ(hexOf(d.accent), QStringLiteral("#FF8A5B"));
    // Dark soft accents are the accent at an opacity, not opaque colours.
    EXPECT_EQ(hexOf(d.accentSoft), QStringLiteral("#FF8A5B"));
    // The tolerance of 0.005 is slightly more than one step of an 8-bit alpha channel (1/255,
    // about 0.0039), so rounding passes but a different opacity does not.
    EXPECT_NEAR(d.accentSoft.alphaF(), 0.14, 0.005);
    EXPECT_NEAR(d.accentWash.alphaF(), 0.08, 0.005);
    EXPECT_NEAR(d.successSoft.alphaF(), 0.12, 0.005);
    EXPECT_EQ(l.accentSoft.alpha(), 255);
    EXPECT_EQ(l.onBar, d.onBar);
    EXPECT_EQ(hexOf(d.onBar), QStringLiteral("#EDECE8"));
    // Compares addresses: of() hands out the shared palette object itself, not an equal copy.
    EXPECT_EQ(&Palette::of(Appearance::dark), &d);
}

TEST(Theme, AdaptiveColorSplitsComponents)
{
    // The dark colour and its opacity come first, the light pair second. 0x123456 splits into red
    // 0x12, green 0x34 and blue 0x56.
    const AdaptiveColor c = adaptiveColor(0x123456, 0.5, 0xABCDEF, 1.0);
    EXPECT_EQ(c.resolved(Appearance::dark).red(), 0x12);
    EXPECT_EQ(c.resolved(Appearance::dark).green(), 0x34);
    EXPECT_EQ(c.resolved(Appearance::dark).blue(), 0x56);
    EXPECT_NEAR(c.resolved(Appearance::dark).alphaF(), 0.5, 0.005);
    EXPECT_EQ(hexOf(c.resolved(Appearance::light)), QStringLiteral("#ABCDEF"));
}

TEST(Theme, NotebookColours)
{
    struct Case {
        QString name;
        // Set only for names whose hash is checked. The values follow from starting at 7 and, for
        // each character, multiplying by 31 and adding its code in 32 bits. "A" gives 7 * 31 + 65
        // = 282; "Ev" gives (7 * 31 + 69) * 31 + 118 = 8984. "Seyahat" reaches 269257387386, which
        // wraps to 2969415034.
        std::optional<std::uint32_t> hash;
        const char *colour;
    };
    // The default notebook names have fixed colours, and İş must get its colour in composed and in
    // decomposed form alike. The empty name has a grey of its own.
    const std::vector<Case> cases = {
        { QStringLiteral("A"), 282u, "#DB2777" },
        { QStringLiteral("Ev"), 8984u, "#9333EA" },
        // Wraps past 2^32; a 64-bit sum would pick index 1.
        { QStringLiteral("Seyahat"), 2969415034u, "#9333EA" },
        { QStringLiteral("iş"), 10333u, "#4D7C0F" },
        { QStringLiteral("İş"), std::nullopt, "#C2410C" },
        { QStringLiteral("I\u0307ş"), std::nullopt, "#C2410C" }, // decomposed İ
        { QStringLiteral("Kişisel"), std::nullopt, "#2563EB" },
        { QStringLiteral("Okuma"), std::nullopt, "#15803D" },
        { QStringLiteral("Fikirler"), std::nullopt, "#CA8A04" },
        { QString(), std::nullopt, "#8C8A83" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        if (c.hash) {
            EXPECT_EQ(notebookHash(c.name), *c.hash);
        }
        EXPECT_EQ(hexOf(notebookColor(c.name)), QLatin1StringView(c.colour));
        EXPECT_EQ(notebookColor(c.name).alpha(), 255);
    }
    // The order counts as well: QStringList equality compares position by position.
    EXPECT_EQ(defaultNotebookNames(),
        (QStringList {
            QStringLiteral("İş"), QStringLiteral("Kişisel"), QStringLiteral("Okuma"), QStringLiteral("Fikirler") }));
}

TEST(Theme, ButtonLooks)
{
    const Palette &l = Palette::light();
    // Disabled primary: accent at 0.45 whether pressed or not.
    for (bool pressed : { false, true }) {
        // Disabled wins over pressed, so a button disabled while held down does not mix the 0.85
        // and 0.45 opacities.
        const ButtonLook off = buttonLook(ButtonStyle::primary(50), l, pressed, false);
        EXPECT_NEAR(off.background.alphaF(), 0.45, 0.005);
        EXPECT_EQ(hexOf(off.background), QStringLiteral("#C2410C"));
        EXPECT_EQ(off.minHeight, 50);
    }
    EXPECT_NEAR(buttonLook(ButtonStyle::primary(44), l, true, true).background.alphaF(), 0.85, 0.005);
    EXPECT_EQ(buttonLook(ButtonStyle::primary(44), l, false, true).background.alpha(), 255);

    const ButtonLook secondary = buttonLook(ButtonStyle::secondary(44), l, true, true);
    EXPECT_NEAR(secondary.background.alphaF(), 0.7, 0.005);
    EXPECT_EQ(secondary.border, l.border);
    EXPECT_EQ(secondary.label, l.ink);

    const ButtonLook outline = buttonLook(ButtonStyle::outline(), l, false, true);
    EXPECT_FALSE(outline.fullWidth);
    EXPECT_EQ(outline.horizontalPadding, 12);
    EXPECT_EQ(outline.cornerRadius, 8);

    // The tint handed to the style is kept as it is: the light palette's danger colour stays the
    // label even when the look is built from the dark palette. The background does come from that
    // palette, and only while pressed.
    const ButtonLook icon = buttonLook(ButtonStyle::icon(28, l.danger), Palette::dark(), false, true);
    EXPECT_EQ(icon.background.alpha(), 0);
    EXPECT_EQ(icon.label, l.danger);
    EXPECT_EQ(
        buttonLook(ButtonStyle::icon(28, l.danger), Palette::dark(), true, true).background, Palette::dark().highlight);
}

TEST(Theme, StyledButtonFollowsForcedAppearance)
{
    QWidget window;
    // The window owns the button, which therefore needs no delete. The appearance is forced on the
    // window alone, and the button has to pick it up from there at once, without an event loop
    // running in between.
    auto *button = new StyledButton(QStringLiteral("Kaydet"), ButtonStyle::primary(44), &window);
    button->resize(200, 44);
    setForcedAppearance(&window, Appearance::dark);
    EXPECT_EQ(button->currentLook().background, Palette::dark().accent);
    setForcedAppearance(&window, Appearance::light);
    EXPECT_EQ(button->currentLook().background, Palette::light().accent);
    button->setEnabled(false);
    EXPECT_NEAR(button->currentLook().background.alphaF(), 0.45, 0.005);

    // Enabled again before drawing, since the disabled fill at 0.45 would not match the opaque
    // accent.
    button->setEnabled(true);
    QImage image(button->size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, and render() may leave corners unpainted, so the
    // image is cleared first.
    image.fill(Qt::transparent);
    button->render(&image);
    // This point lies near the top edge, clear of the rounded corner and of the label, where only
    // the fill shows.
    EXPECT_EQ(image.pixelColor(20, 5), Palette::light().accent);
    EXPECT_EQ(button->sizeHint().height(), 44);
}

TEST(Theme, EveryButtonStyleLooksDisabled)
{
    // Drawn by real buttons: a disabled button of any style paints other
    // pixels than the same button enabled, in both appearances.
    struct Case {
        const char *name;
        ButtonStyle style;
        bool fadesFill; // the accent styles fade their fill, the others their label
    };
    const Case cases[] = {
        { "primary", ButtonStyle::primary(44), true },
        { "secondary", ButtonStyle::secondary(36), false },
        { "compactAccent", ButtonStyle::compactAccent(), true },
        { "outline", ButtonStyle::outline(), false },
        { "icon", ButtonStyle::icon(32, Palette::light().ink), false },
        { "plain", ButtonStyle::plain(32, Palette::light().danger), false },
    };
    for (const Appearance appearance : { Appearance::light, Appearance::dark }) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            // A new window and button for each case, so neither the forced appearance nor the
            // disabled state carries over to the next one.
            QWidget window;
            setForcedAppearance(&window, appearance);
            auto *button = new StyledButton(QStringLiteral("Kaydet"), c.style, &window);
            button->resize(120, 36);
            // Both images have the same size, format and cleared background, so a difference
            // between them can come only from what the button drew.
            const auto paint = [button] {
                QImage image(button->size(), QImage::Format_ARGB32_Premultiplied);
                image.fill(Qt::transparent);
                button->render(&image);
                return image;
            };
            const QImage enabled = paint();
            button->setEnabled(false);
            const QImage disabled = paint();
            EXPECT_NE(enabled, disabled);
            const ButtonLook off = button->currentLook();
            // The look must carry the fade in the right place: 0.45 on the fill for the accent
            // styles, on the label for the rest. The pixel comparison above could not tell these
            // apart.
            EXPECT_NEAR((c.fadesFill ? off.background : off.label).alphaF(), 0.45, 0.005);
        }
    }
}

TEST(Theme, MarkdownAppearanceFromTheme)
{
    // The Markdown views' own light and dark values are the theme's roles.
    EXPECT_EQ(markdownAppearance(Appearance::light).palette, MarkdownPalette::light());
    EXPECT_EQ(markdownAppearance(Appearance::dark).palette, MarkdownPalette::dark());
    // The page behind the Markdown text takes the theme's surface colour, not its window
    // background.
    EXPECT_EQ(markdownPalette(Palette::dark()).pageBackground, Palette::dark().surface);
}
