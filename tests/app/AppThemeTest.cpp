/*
 * Checks how theme colours reach Qt's palette and how AppTheme combines the stored preference with
 * the desktop's appearance. The AppTheme tests install the theme and then set the system
 * appearance themselves, so the result does not hang on the desktop they run on. The application
 * palette is shared by the whole process, which is why the fixture saves and restores it.
 */
#include "app/AppStyle.h"
#include "app/AppTheme.h"
#include "app/StyledButton.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStyle>
#include <QWidget>

#include <gtest/gtest.h>

using namespace pellum;

namespace {

// Puts the application palette back after each case.
class AppThemeTest : public ::testing::Test {
protected:
    void TearDown() override { QApplication::setPalette(saved); }
    // Taken while the fixture is constructed, before a test body can install a theme. GoogleTest
    // builds a new fixture for each test.
    QPalette saved = QApplication::palette();
    platform::InMemoryUserDefaults defaults;
};

} // namespace

// Samples the Active, Inactive and Disabled groups, since a QPalette holds separate colours for
// each.
TEST(QtPalette, RolesComeFromTheThemeColours)
{
    for (const Appearance appearance : { Appearance::light, Appearance::dark }) {
        const Palette &p = Palette::of(appearance);
        const QPalette q = qtPalette(appearance);
        EXPECT_EQ(q.color(QPalette::Active, QPalette::Window), p.background);
        EXPECT_EQ(q.color(QPalette::Inactive, QPalette::WindowText), p.ink);
        EXPECT_EQ(q.color(QPalette::Active, QPalette::Base), p.field);
        EXPECT_EQ(q.color(QPalette::Active, QPalette::Highlight), p.accent);
        EXPECT_EQ(q.color(QPalette::Active, QPalette::HighlightedText), p.onAccent);
        EXPECT_EQ(q.color(QPalette::Active, QPalette::Button), p.surface);
        EXPECT_EQ(q.color(QPalette::Disabled, QPalette::Text), p.textFaint);
    }
}

TEST_F(AppThemeTest, StoredPreferenceDecidesAndSystemFollowsTheDesktop)
{
    struct Case {
        // No value means the key is never written, which must act like "system".
        std::optional<QString> stored;
        Appearance system;
        Appearance expected;
    };
    // In the "Dark" row the desktop is light, so a match that ignored case would show up as dark.
    const std::vector<Case> cases = {
        { std::nullopt, Appearance::dark, Appearance::dark },
        { QStringLiteral("system"), Appearance::light, Appearance::light },
        { QStringLiteral("system"), Appearance::dark, Appearance::dark },
        { QStringLiteral("light"), Appearance::dark, Appearance::light },
        { QStringLiteral("dark"), Appearance::light, Appearance::dark },
        { QStringLiteral("Dark"), Appearance::light, Appearance::light }, // not a raw value: system
        { QStringLiteral("sepia"), Appearance::dark, Appearance::dark },
    };
    for (const Case &c : cases) {
        // A new store for each row, so no earlier value carries over. It is declared before the
        // theme and so outlives it.
        platform::InMemoryUserDefaults store;
        if (c.stored)
            store.setString(QStringLiteral("theme"), *c.stored);
        AppTheme theme(store);
        theme.install(false);
        theme.setSystemAppearance(c.system);
        EXPECT_EQ(theme.appearance(), c.expected) << c.stored.value_or(QStringLiteral("<missing>")).toStdString();
        EXPECT_EQ(QApplication::palette().color(QPalette::Window), Palette::of(c.expected).background);
    }
}

TEST_F(AppThemeTest, ChangingTheSettingRecoloursEveryWindowAtOnce)
{
    AppTheme theme(defaults);
    theme.install(false);
    theme.setSystemAppearance(Appearance::light);
    // The application's own look, drawn over Fusion.
    auto *style = qobject_cast<AppStyle *>(QApplication::style());
    // The cast gives null for any other style class, and the next line dereferences the result.
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->baseStyle()->name().toLower(), QStringLiteral("fusion"));

    QWidget main;
    QWidget sticker;
    QLineEdit field(&main);
    main.show();
    sticker.show();
    EXPECT_EQ(appearanceOf(&main), Appearance::light);

    // Attached after the set-up calls, so only the changes below are counted.
    QSignalSpy spy(&theme, &AppTheme::appearanceChanged);
    // Writing the preference is enough: the theme is not called directly, and the checks up to the
    // event processing expect it to have followed already.
    storeThemePreference(defaults, ThemePreference::dark);
    EXPECT_EQ(defaults.string(QStringLiteral("theme")), QStringLiteral("dark"));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(appearanceOf(&main), Appearance::dark);
    EXPECT_EQ(appearanceOf(&sticker), Appearance::dark);
    EXPECT_EQ(QApplication::palette().color(QPalette::Base), Palette::dark().field);
    // Delivers pending events before the widgets' own palettes are compared, the child field's
    // included.
    QCoreApplication::processEvents();
    EXPECT_EQ(main.palette().color(QPalette::Base), Palette::dark().field);
    EXPECT_EQ(field.palette().color(QPalette::Base), Palette::dark().field);

    // A window opened later follows too.
    QWidget settings;
    settings.show();
    EXPECT_EQ(appearanceOf(&settings), Appearance::dark);

    // "System" with a light desktop; a desktop change then recolours.
    theme.setPreference(ThemePreference::system);
    EXPECT_EQ(theme.appearance(), Appearance::light);
    theme.setSystemAppearance(Appearance::dark);
    EXPECT_EQ(appearanceOf(&main), Appearance::dark);
    // One notice for dark, one for system on a light desktop, and one for the desktop turning
    // dark.
    EXPECT_EQ(spy.count(), 3);
    // Same again: no notice.
    theme.setSystemAppearance(Appearance::dark);
    EXPECT_EQ(spy.count(), 3);

    // Another writer changed the key: reload picks it up.
    defaults.setString(QStringLiteral("theme"), QStringLiteral("light"));
    // The raw value was written without storeThemePreference, so the theme is told to read the
    // store again.
    theme.reload();
    EXPECT_EQ(appearanceOf(&sticker), Appearance::light);
}
