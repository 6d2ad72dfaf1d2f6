/*
 * Follows a theme setting from the stored text to the colours on screen: which appearance a stored
 * value and the desktop lead to, how a change reaches windows already open, and what drop-downs
 * and sliders then paint. Most tests build their own AppTheme on an in-memory store and set the
 * desktop's appearance by hand, so the machine they run on does not matter. Installing a theme
 * changes the palette of the whole application, so the fixture saves it before a test and restores
 * it after.
 */
#include "app/ui/AppStyle.h"
#include "app/ui/AppTheme.h"
#include "app/ui/AppUITestAccess.h"
#include "app/ui/StyledButton.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSlider>
#include <QStyle>
#include <QWidget>

#include <gtest/gtest.h>

using namespace pellum;

namespace {

// Puts the application palette back after each case.
class AppThemeTest : public ::testing::Test {
protected:
    void TearDown() override { QApplication::setPalette(saved); }
    // Read while the fixture is being built, before the test body can install a theme. GoogleTest
    // makes a new fixture for each test, so the store below starts out empty every time.
    QPalette saved = QApplication::palette();
    platform::InMemoryUserDefaults defaults;
};

} // namespace

TEST(QtPalette, RolesComeFromTheThemeColours)
{
    for (const Appearance appearance : { Appearance::light, Appearance::dark }) {
        const Palette &p = Palette::of(appearance);
        const QPalette q = qtPalette(appearance);
        EXPECT_EQ(q.color(QPalette::Active, QPalette::Window), p.background);
        // The colour groups vary from line to line, so a palette filled in for the active window
        // alone would fail here.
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
        // No value means that the key was never written, which is a different case from an unknown
        // text stored under it.
        std::optional<QString> stored;
        Appearance system;
        Appearance expected;
    };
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
        // A new store for each case keeps the value of the last one from showing through when
        // nothing is stored.
        platform::InMemoryUserDefaults store;
        if (c.stored)
            store.setString(QStringLiteral("theme"), *c.stored);
        AppTheme theme(store);
        theme.install(false);
        AppUITestAccess::setSystemAppearance(theme, c.system);
        EXPECT_EQ(AppUITestAccess::appearance(theme), c.expected)
            << c.stored.value_or(QStringLiteral("<missing>")).toStdString();
        // The theme's own idea of the appearance is not enough; the application palette has to
        // have changed with it.
        EXPECT_EQ(QApplication::palette().color(QPalette::Window), Palette::of(c.expected).background);
    }
}

TEST_F(AppThemeTest, ChangingTheSettingRecoloursEveryWindowAtOnce)
{
    AppTheme theme(defaults);
    theme.install(false);
    AppUITestAccess::setSystemAppearance(theme, Appearance::light);
    // The application's own look, drawn over Fusion.
    auto *style = qobject_cast<AppStyle *>(QApplication::style());
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->baseStyle()->name().toLower(), QStringLiteral("fusion"));

    QWidget main;
    QWidget sticker;
    QLineEdit field(&main);
    main.show();
    sticker.show();
    EXPECT_EQ(appearanceOf(&main), Appearance::light);

    // Attached after the desktop was set to light, so only the changes made from here on are
    // counted.
    QSignalSpy spy(&theme, &AppTheme::appearanceChanged);
    // Writes to the store without touching the theme object, which has to notice the change by
    // itself.
    storeThemePreference(defaults, ThemePreference::dark);
    EXPECT_EQ(defaults.string(QStringLiteral("theme")), QStringLiteral("dark"));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(appearanceOf(&main), Appearance::dark);
    EXPECT_EQ(appearanceOf(&sticker), Appearance::dark);
    EXPECT_EQ(QApplication::palette().color(QPalette::Base), Palette::dark().field);
    // The application palette is checked right away, the widgets' own palettes only after pending
    // events have run.
    QCoreApplication::processEvents();
    EXPECT_EQ(main.palette().color(QPalette::Base), Palette::dark().field);
    EXPECT_EQ(field.palette().color(QPalette::Base), Palette::dark().field);

    // A window opened later follows too.
    QWidget settings;
    settings.show();
    EXPECT_EQ(appearanceOf(&settings), Appearance::dark);

    // "System" with a light desktop; a desktop change then recolours.
    theme.setPreference(ThemePreference::system);
    // The desktop was set to light above, so leaving the forced dark is a second change, and the
    // dark desktop on the next line makes it three.
    EXPECT_EQ(AppUITestAccess::appearance(theme), Appearance::light);
    AppUITestAccess::setSystemAppearance(theme, Appearance::dark);
    EXPECT_EQ(appearanceOf(&main), Appearance::dark);
    EXPECT_EQ(spy.count(), 3);
    // Same again: no notice.
    AppUITestAccess::setSystemAppearance(theme, Appearance::dark);
    EXPECT_EQ(spy.count(), 3);

    // Another writer changed the key: reload picks it up.
    defaults.setString(QStringLiteral("theme"), QStringLiteral("light"));
    // The desktop is still dark at this point, so light can only come from the newly stored value.
    theme.reload();
    EXPECT_EQ(appearanceOf(&sticker), Appearance::light);
}

TEST_F(AppThemeTest, DropDownsAndSlidersDrawInTheTheme)
{
    AppTheme theme(defaults);
    theme.install(false);
    const auto paint = [](QWidget *widget) {
        QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // Only the widget's own drawing is rendered, without the window background, so that
        // untouched pixels stay transparent.
        widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    for (const Appearance appearance : { Appearance::light, Appearance::dark }) {
        SCOPED_TRACE(appearance == Appearance::dark ? "dark" : "light");
        const Palette &palette = Palette::of(appearance);
        QWidget window;
        setForcedAppearance(&window, appearance);
        // A drop-down: the surface colour inside its hairline, not Fusion's
        // grey bevel.
        auto *combo = new QComboBox(&window);
        combo->addItem(QStringLiteral("Sistem"));
        combo->resize(160, 30);
        // Three pixels below the top edge is inside the border and above the text.
        EXPECT_EQ(paint(combo).pixelColor(combo->width() / 2, 3), palette.surface);
        // A slider: the accent before the thumb, the soft fill after it, and
        // a round thumb that stands out from the card.
        auto *slider = new QSlider(Qt::Horizontal, &window);
        slider->setRange(0, 100);
        // Half of the range puts the thumb in the middle, at x = 100 of 200. The pixels at 12 and
        // 188 then lie on the track to either side of it.
        slider->setValue(50);
        slider->resize(200, 22);
        const QImage drawn = paint(slider);
        const int y = slider->height() / 2;
        EXPECT_EQ(drawn.pixelColor(12, y), palette.accent);
        EXPECT_EQ(drawn.pixelColor(slider->width() - 12, y), palette.fill);
        // The thumb takes a different palette entry in each appearance: the surface colour in
        // light, the secondary text colour in dark.
        EXPECT_EQ(drawn.pixelColor(slider->width() / 2, y),
            appearance == Appearance::light ? palette.surface : palette.textSecondary);
        EXPECT_EQ(drawn.pixelColor(12, 1).alpha(), 0); // no groove box around the track
    }
}
