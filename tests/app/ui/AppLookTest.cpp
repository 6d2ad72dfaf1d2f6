/*
 * Checks the look of the interface by measuring it: colours are read from palettes or from pixels
 * of widgets rendered into images, and key presses and clicks are sent to live widgets. The
 * contrast helpers feed both the palette table and the menu test. Tests in the AppLook suite share
 * one theme, kept in a function static and installed before the first of them runs, so style, font
 * and translations stay in place from test to test. Appearance is forced on single windows, which
 * lets light and dark be tried without touching that shared theme.
 */
#include "app/ui/AppLook.h"
#include "app/ui/AppStyle.h"
#include "app/ui/AppTheme.h"
#include "app/ui/AppUITestAccess.h"
#include "app/ui/ConfirmSheet.h"
#include "app/ui/StyledButton.h"
#include "platform/UserDefaults.h"
#include "support/AsyncTest.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QFontDatabase>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMainWindow>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleOption>
#include <QStyleOptionSlider>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace pellum;

namespace {

// WCAG 2 relative luminance and contrast ratio; a translucent colour is
// first laid over the colour behind it.
double channel(double c)
{
    // Undoes the display curve of one 0 to 1 channel: near black the curve is a straight line,
    // above that a power. For example 0.5 becomes about 0.214, so a middle grey gives far less
    // than half the light of white.
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

QColor over(const QColor &front, const QColor &back)
{
    // Only the front colour's alpha counts; the back is taken as opaque and so is the result.
    // White at alpha 0.5 over black gives 0.5 in each channel.
    const double a = front.alphaF();
    return QColor::fromRgbF(static_cast<float>(front.redF() * a + back.redF() * (1 - a)),
        static_cast<float>(front.greenF() * a + back.greenF() * (1 - a)),
        static_cast<float>(front.blueF() * a + back.blueF() * (1 - a)));
}

double luminance(const QColor &c)
{
    // The three weights add up to 1, so black gives 0 and white gives 1. Alpha is not looked at,
    // which is why colours are flattened with over() before they come here.
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor &text, const QColor &background, const QColor &behind)
{
    // The layers are flattened from the bottom up: the background on what lies behind it, then the
    // text on that result.
    const double a = luminance(over(text, over(background, behind)));
    const double b = luminance(over(background, behind));
    // Putting the lighter one on top makes the ratio at least 1 whichever of the two is the text.
    // The 0.05 keeps black from dividing by zero: white on black is 1.05 / 0.05 = 21.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// Installs the application look once for the whole program, as main does.
class AppLook : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The theme outlives the suite's set-up, so if the suite is run again in the same process
        // the look already installed is kept.
        if (!theme())
            theme() = startInterface(defaults(), false);
    }
    static platform::InMemoryUserDefaults &defaults()
    {
        // A function static is built on first use, so it is ready whenever the set-up asks for it,
        // whatever the order of other static objects.
        static platform::InMemoryUserDefaults d;
        return d;
    }
    static std::unique_ptr<AppTheme> &theme()
    {
        static std::unique_ptr<AppTheme> t;
        return t;
    }
};

QStyleOptionSlider barOption(QScrollBar &bar)
{
    // Builds by hand what the style needs to know about the bar, because QScrollBar's own
    // initStyleOption is protected. The option is a snapshot: after the bar's value changes it has
    // to be built again.
    QStyleOptionSlider option;
    // initFrom fills in only what any widget has, such as rectangle, palette and state. The range,
    // value and steps below are the scroll bar's own and would otherwise keep their defaults.
    option.initFrom(&bar);
    option.orientation = bar.orientation();
    option.minimum = bar.minimum();
    option.maximum = bar.maximum();
    option.sliderPosition = bar.sliderPosition();
    option.sliderValue = bar.value();
    option.pageStep = bar.pageStep();
    option.singleStep = bar.singleStep();
    option.subControls = QStyle::SC_All;
    return option;
}

} // namespace

TEST(ThemeContrast, BodyTextAndLabelsMeetAAInBothAppearances)
{
    struct Pair {
        const char *name;
        // Pointers to members rather than colours, so that one table can be applied to the light
        // and the dark palette in turn.
        QColor Palette::*text;
        QColor Palette::*background;
        double minimum;
    };
    // Body text: 4.5:1 on every surface it is set on. Tertiary text is used
    // for section labels and faint icons only: 3:1 (large text and
    // interface parts).
    std::vector<Pair> pairs;
    const std::vector<std::pair<const char *, QColor Palette::*>> surfaces = { { "background", &Palette::background },
        { "panel", &Palette::panel }, { "surface", &Palette::surface }, { "field", &Palette::field },
        { "fill", &Palette::fill }, { "chip", &Palette::chip }, { "highlight", &Palette::highlight } };
    const std::vector<std::pair<const char *, QColor Palette::*>> bodyTexts = { { "ink", &Palette::ink },
        { "text", &Palette::text }, { "textSoft", &Palette::textSoft }, { "textSecondary", &Palette::textSecondary },
        { "danger", &Palette::danger }, { "accentText", &Palette::accentText } };
    // Six text colours on seven surfaces make 42 pairs. With seven for the tertiary text and the
    // five single ones below, 54 pairs are checked in each appearance.
    for (const auto &[textName, text] : bodyTexts) {
        for (const auto &[surfaceName, surface] : surfaces)
            pairs.push_back({ textName, text, surface, 4.5 });
    }
    for (const auto &[surfaceName, surface] : surfaces)
        pairs.push_back({ "textTertiary", &Palette::textTertiary, surface, 3.0 });
    // These texts sit on coloured fills outside the list of surfaces, so they are paired one by
    // one.
    pairs.push_back({ "onAccent on accent", &Palette::onAccent, &Palette::accent, 4.5 });
    pairs.push_back({ "onAccent on danger", &Palette::onAccent, &Palette::danger, 4.5 });
    pairs.push_back({ "onBar on bar", &Palette::onBar, &Palette::bar, 4.5 });
    pairs.push_back({ "accentText on accentSoft", &Palette::accentText, &Palette::accentSoft, 4.5 });
    pairs.push_back({ "accent on surface", &Palette::accent, &Palette::surface, 4.5 });

    for (const Appearance appearance : { Appearance::light, Appearance::dark }) {
        const Palette &p = Palette::of(appearance);
        for (const Pair &pair : pairs) {
            // A translucent background is judged as it looks on the surface colour; for an opaque
            // one the last argument changes nothing.
            const double ratio = contrast(p.*(pair.text), p.*(pair.background), p.surface);
            EXPECT_GE(ratio, pair.minimum) << pair.name << " in "
                                           << (appearance == Appearance::dark ? "dark" : "light") << ": " << ratio;
        }
    }
}

TEST_F(AppLook, StartUpInstallsTheStyleAndTheInterfaceFont)
{
    EXPECT_NE(qobject_cast<AppStyle *>(QApplication::style()), nullptr);
    ASSERT_TRUE(QFontDatabase::hasFamily(QString::fromLatin1(kInterfaceFamily)));
    EXPECT_EQ(QApplication::font().family(), QString::fromLatin1(kInterfaceFamily));
    // A second start-up keeps the one style.
    QStyle *style = QApplication::style();
    // The pointers are compared, not the types, so a second AppStyle put in place of the first
    // would fail here too.
    theme()->install(false);
    EXPECT_EQ(QApplication::style(), style);
}

TEST_F(AppLook, QtsOwnDialogsSpeakTurkish)
{
    // The buttons and labels Qt writes itself, in the file dialogs and
    // message boxes the interface opens.
    QDialogButtonBox box(QDialogButtonBox::Cancel | QDialogButtonBox::Save);
    // Button texts carry an & before their mnemonic letter, which is taken out so that only the
    // wording is compared.
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text().remove(QLatin1Char('&')), QStringLiteral("İptal"));
    QFileDialog dialog;
    // A native dialog is drawn by the platform and has no QLabel children to search; with this
    // option Qt builds the dialog from its own widgets.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    QStringList labels;
    for (const QLabel *label : dialog.findChildren<QLabel *>())
        labels << label->text().remove(QLatin1Char('&'));
    // Only the absence of the English wording is checked, so the translation may be reworded
    // freely. A failure prints the labels that were found.
    EXPECT_FALSE(labels.contains(QStringLiteral("File name:"))) << labels.join(u'|').toStdString();
    EXPECT_FALSE(labels.contains(QStringLiteral("Look in:"))) << labels.join(u'|').toStdString();
    // A second start-up installs nothing twice.
    EXPECT_TRUE(loadQtTranslations());
}

TEST_F(AppLook, ScrollBarsAreThinWithoutArrowsAndTheThumbFollowsTheValue)
{
    QPlainTextEdit edit;
    // 400 lines are far more than fit in 200 pixels, so the vertical bar has a range to scroll and
    // its thumb is much shorter than the track.
    edit.setPlainText(QString(QStringLiteral("satır\n")).repeated(400));
    edit.resize(300, 200);
    edit.show();
    // The bar gets its range and its place from the layout of the shown field, so pending events
    // have to run before it is measured.
    QApplication::processEvents();
    QScrollBar *bar = edit.verticalScrollBar();
    ASSERT_TRUE(AppUITestAccess::isApplied(bar));
    // The hint is what the style asks for, the width is what the scroll area really gave the bar;
    // both have to agree with the constant.
    EXPECT_EQ(bar->sizeHint().width(), AppStyle::kScrollBarExtent);
    EXPECT_EQ(bar->width(), AppStyle::kScrollBarExtent);

    QStyle *style = bar->style();
    QStyleOptionSlider option = barOption(*bar);
    for (const QStyle::SubControl arrow : { QStyle::SC_ScrollBarAddLine, QStyle::SC_ScrollBarSubLine })
        EXPECT_TRUE(style->subControlRect(QStyle::CC_ScrollBar, &option, arrow, bar).isEmpty());
    // At value 0 the thumb starts on the very first pixel, which holds only if no room is kept for
    // an arrow above it.
    const QRect top = style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
    EXPECT_EQ(top.top(), 0);
    // In plain proportion the thumb could shrink to almost nothing: if 10 of the 400 lines were
    // visible, it would be 5 of 200 pixels long. The style has to stop at its minimum.
    EXPECT_GE(top.height(), AppStyle::kMinimumThumbLength);

    bar->setValue(bar->maximum());
    // The earlier option still holds value 0, and the style places the thumb from the option, so
    // it is built anew.
    option = barOption(*bar);
    const QRect bottom = style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
    // QRect's bottom is the last row inside the rectangle, so equality means the thumb touches the
    // end without a gap.
    EXPECT_EQ(bottom.bottom(), bar->rect().bottom());
    // A click above the thumb pages; on the thumb it drags.
    EXPECT_EQ(style->hitTestComplexControl(QStyle::CC_ScrollBar, &option, QPoint(4, 2), bar),
        QStyle::SC_ScrollBarSubPage);
    EXPECT_EQ(style->hitTestComplexControl(QStyle::CC_ScrollBar, &option, bottom.center(), bar),
        QStyle::SC_ScrollBarSlider);
}

TEST_F(AppLook, ScrollBarThumbIsDrawnInTheThemeColoursOfItsWindow)
{
    for (const Appearance appearance : { Appearance::light, Appearance::dark }) {
        QWidget window;
        // The appearance is forced on the window alone; the bar has to find it through its parent.
        setForcedAppearance(&window, appearance);
        QScrollBar bar(Qt::Vertical, &window);
        bar.setRange(0, 100);
        // A page of 50 beside a range of 100 makes the thumb about a third of the track in Qt's
        // usual proportion, some 66 of 200 pixels. At value 0, y = 40 is therefore on the thumb
        // and y = 199 well past it.
        bar.setPageStep(50);
        bar.setGeometry(0, 0, AppStyle::kScrollBarExtent, 200);
        window.resize(AppStyle::kScrollBarExtent, 200);
        QImage image(bar.size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        // DrawChildren alone leaves out the window background, so pixels the style does not paint
        // stay transparent and can be told from painted ones.
        bar.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        const Palette &p = Palette::of(appearance);
        // The thumb at the trailing edge in the faint text colour, nothing
        // at the leading edge and no arrow at the ends.
        const QColor thumb = image.pixelColor(AppStyle::kScrollBarExtent - 3, 40);
        // rgb() sets alpha aside, so only the hue of the thumb is compared, not how opaque it is.
        EXPECT_EQ(thumb.rgb(), p.textFaint.rgb());
        EXPECT_EQ(image.pixelColor(1, 40).alpha(), 0);
        EXPECT_EQ(image.pixelColor(AppStyle::kScrollBarExtent - 3, 199).alpha(), 0);
    }
}

// How much of a bar's middle row is drawn in its fill colour, 0 to 1.
double filledShare(QProgressBar &bar)
{
    // Works on a grabbed picture of the bar, so it sees what is really drawn and not the bar's
    // value.
    const QImage image = bar.grab().toImage();
    const QColor fill = bar.palette().color(QPalette::Highlight);
    const int y = image.height() / 2;
    int filled = 0;
    for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        // The differences of the three channels are added up and may reach 59, so a pixel slightly
        // blended at an edge still counts: 10 off in each channel makes 30.
        if (std::abs(c.red() - fill.red()) + std::abs(c.green() - fill.green()) + std::abs(c.blue() - fill.blue()) < 60)
            ++filled;
    }
    // Both numbers are in pixels of the image, so the share is the same on a screen with a higher
    // pixel ratio.
    return double(filled) / image.width();
}

TEST_F(AppLook, ABusyBarSweepsWhereAFullOneIsFull)
{
    // Declared before the bars on purpose: the layout makes them children of the window, and being
    // destroyed first they leave it before it would delete them itself.
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    QProgressBar full;
    QProgressBar busy;
    for (QProgressBar *bar : { &full, &busy }) {
        // A percentage text would be drawn across the middle row, which is the row filledShare()
        // counts.
        bar->setTextVisible(false);
        bar->setFixedSize(300, 6);
        QPalette colours = bar->palette();
        // Both bars get the same known fill, so their shares can be compared whatever appearance
        // the program is in.
        colours.setColor(QPalette::Highlight, Palette::of(Appearance::light).accent);
        bar->setPalette(colours);
        layout->addWidget(bar);
    }
    full.setRange(0, 10);
    full.setValue(10);
    // An empty range from 0 to 0 is how QProgressBar is told that the amount of work is unknown.
    busy.setRange(0, 0);
    window.show();
    QApplication::processEvents();

    // Not quite 1, which leaves room for the ends of the bar to be rounded or blended.
    EXPECT_GT(filledShare(full), 0.9);
    // Busy: a segment, not the whole track, and it moves on by itself.
    const QImage first = busy.grab().toImage();
    EXPECT_LT(filledShare(busy), 0.6);
    // Waits until a later picture differs from the first one. Nothing here sets a value or asks
    // for a repaint, so the change has to come from the bar's own animation.
    EXPECT_TRUE(test::waitUntil([&] { return busy.grab().toImage() != first; }));
    EXPECT_LT(filledShare(busy), 0.6);
}

TEST_F(AppLook, FieldsAndCheckBoxesTakeTheWindowsAppearance)
{
    QWidget window;
    setForcedAppearance(&window, Appearance::dark);
    QLineEdit field(&window);
    QCheckBox box(QStringLiteral("Hatırla"), &window);
    field.setGeometry(0, 0, 200, 32);
    box.setGeometry(0, 40, 200, 24);
    window.resize(200, 70);
    // Qt's own widgets read the window's palette.
    EXPECT_EQ(field.palette().color(QPalette::Base), Palette::dark().field);
    // Palette entries are checked first and pixels after that, since a style could read the right
    // palette and still paint something else.
    EXPECT_EQ(box.palette().color(QPalette::WindowText), Palette::dark().ink);

    QImage image(window.size(), QImage::Format_ARGB32);
    image.fill(Qt::black);
    window.render(&image);
    // The point is the middle of the 200 by 32 field, away from its border and, as the field is
    // empty, free of text.
    EXPECT_EQ(image.pixelColor(100, 16).rgb(), Palette::dark().field.rgb());
    // The unchecked box is the dark field colour, not white.
    QStyleOptionButton option;
    option.initFrom(&box);
    const QRect indicator = box.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box);
    // The style answers in the check box's own coordinates while the image is the window's. The
    // box sits at y = 40, so a centre at (8, 12), say, is found at (8, 52).
    const QPoint inside = indicator.center() + QPoint(0, 40);
    EXPECT_EQ(image.pixelColor(inside).rgb(), Palette::dark().field.rgb());

    // Without a forced appearance the window goes back to the application's palette, and its
    // children have to follow.
    setForcedAppearance(&window, std::nullopt);
    EXPECT_EQ(field.palette().color(QPalette::Base), QApplication::palette().color(QPalette::Base));
}

TEST_F(AppLook, ConfirmSheetRolesKeysAndOneFinish)
{
    QWidget window;
    window.resize(800, 600);
    window.show();

    struct Case {
        const char *name;
        // A list without a cancel button is allowed: the sheet then adds one of its own, named
        // cancelButton, as the first two cases expect.
        std::vector<ConfirmButton> buttons;
        Qt::Key key;
        const char *expected; // object name of the pressed button, "" for none
    };
    const std::vector<Case> cases = {
        // Return never presses a destructive button; Escape is the cancel.
        { "destructive, Return", { { QStringLiteral("Sil"), ConfirmRole::destructive, QStringLiteral("delete") } },
            Qt::Key_Return, "cancelButton" },
        { "destructive, Escape", { { QStringLiteral("Sil"), ConfirmRole::destructive, QStringLiteral("delete") } },
            Qt::Key_Escape, "cancelButton" },
        { "action, Return",
            { { QStringLiteral("Vazgeç"), ConfirmRole::cancel, QStringLiteral("keep") },
                { QStringLiteral("Kaydet"), ConfirmRole::action, QStringLiteral("save") } },
            Qt::Key_Return, "save" },
        { "action, Escape",
            { { QStringLiteral("Vazgeç"), ConfirmRole::cancel, QStringLiteral("keep") },
                { QStringLiteral("Kaydet"), ConfirmRole::action, QStringLiteral("save") } },
            Qt::Key_Escape, "keep" },
    };
    for (const Case &c : cases) {
        ConfirmSheet sheet(QStringLiteral("Başlık"), QStringLiteral("İleti"), c.buttons, &window);
        // Listens before the sheet is presented, so that no signal can be missed in the count.
        QSignalSpy finished(&sheet, &ConfirmSheet::finished);
        sheet.present();
        QApplication::processEvents();
        EXPECT_TRUE(sheet.isVisible()) << c.name;
        // Window modal blocks the parent window only, and leaves other top-level windows usable.
        EXPECT_EQ(sheet.windowModality(), Qt::WindowModal) << c.name;
        ASSERT_NE(AppUITestAccess::cancelButton(sheet), nullptr) << c.name;
        EXPECT_NE(sheet.roleOf(AppUITestAccess::defaultButton(sheet)), ConfirmRole::destructive) << c.name;
        // The key goes to the sheet itself and not to a button, so the sheet has to find the
        // button that the key stands for.
        QTest::keyClick(&sheet, c.key);
        EXPECT_FALSE(sheet.isVisible()) << c.name;
        ASSERT_EQ(finished.size(), 1) << c.name;
        ASSERT_NE(AppUITestAccess::clickedButton(sheet), nullptr) << c.name;
        EXPECT_EQ(AppUITestAccess::clickedButton(sheet)->objectName(), QString::fromLatin1(c.expected)) << c.name;
        // Closing a sheet that has already finished must not report a second result, or the caller
        // would act twice on one question.
        sheet.close();
        EXPECT_EQ(finished.size(), 1) << c.name;
    }
}

TEST_F(AppLook, ConfirmSheetDrawsTheDestructiveButtonInTheDangerColourAndReportsTheChoice)
{
    for (const Appearance appearance : { Appearance::light, Appearance::dark }) {
        QWidget window;
        setForcedAppearance(&window, appearance);
        window.resize(800, 600);
        window.show();
        // Starts at a number that is no button's index, so a callback that never runs cannot pass
        // for a choice.
        int chosen = -2;
        ConfirmSheet *sheet = askConfirmation(&window, QStringLiteral("Not çöp kutusuna taşınsın mı?"),
            QStringLiteral("Çöp kutusundaki notlar 30 gün saklanır."),
            { { QStringLiteral("Çöp kutusuna taşı"), ConfirmRole::destructive, QStringLiteral("trash") } },
            [&chosen](int index) { chosen = index; });
        // Becomes null when the sheet is deleted, which is the only way to look at it safely after
        // the click.
        QPointer<ConfirmSheet> guard = sheet;
        QApplication::processEvents();
        EXPECT_EQ(AppUITestAccess::title(sheet), QStringLiteral("Not çöp kutusuna taşınsın mı?"));
        EXPECT_EQ(AppUITestAccess::message(sheet), QStringLiteral("Çöp kutusundaki notlar 30 gün saklanır."));
        // One button was passed in and two are there: the cancel button is added behind it, so the
        // caller's button keeps index 0.
        ASSERT_EQ(sheet->buttons().size(), 2u);
        auto *trash = qobject_cast<ConfirmSheetButton *>(sheet->buttons()[0]);
        auto *cancel = qobject_cast<ConfirmSheetButton *>(sheet->buttons()[1]);
        ASSERT_NE(trash, nullptr);
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(cancel->text(), QStringLiteral("Vazgeç"));
        const Palette &p = Palette::of(appearance);
        EXPECT_EQ(AppUITestAccess::fillColour(trash), p.danger);
        EXPECT_EQ(AppUITestAccess::fillColour(cancel), p.surface);
        // The cancel button stands before the action.
        EXPECT_LT(cancel->x(), trash->x());
        QImage image(trash->size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        trash->render(&image);
        // Six pixels from the left edge at half height lies inside the fill and before the text.
        EXPECT_EQ(image.pixelColor(6, trash->height() / 2).rgb(), p.danger.rgb());

        trash->click();
        EXPECT_EQ(chosen, 0);
        // deleteLater() only posts an event, and processEvents() called from here may leave it
        // waiting. Sending that type of event explicitly deletes the sheet now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(guard.isNull());
    }
}

namespace pellum {
namespace {

// The highest contrast between `fill` and any pixel of `image`: the text's
// own colour, where a glyph's stem is drawn whole.
double strongestContrast(const QImage &image, const QColor &fill)
{
    // 1 is the lowest ratio there is, that of two equal colours. An image without any text
    // therefore returns 1 and fails the caller's limit of 4.5.
    double best = 1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            best = std::max(best, contrast(image.pixelColor(x, y), fill, fill));
    return best;
}

} // namespace

// The highlighted item of a menu, and the menu bar item the keyboard is on
// (Alt alone, F10: no menu open yet), stand apart from the menu and carry
// readable text, in both appearances.
TEST_F(AppLook, HighlightedMenuItemsStandApartAndStayReadable)
{
    for (const Appearance appearance : { Appearance::light, Appearance::dark }) {
        SCOPED_TRACE(appearance == Appearance::dark ? "dark" : "light");
        const Palette &palette = Palette::of(appearance);
        QWidget window;
        setForcedAppearance(&window, appearance);
        QMenu menu(&window);
        // A menu is a window of its own, so it is given the appearance directly as well.
        setForcedAppearance(&menu, appearance);
        struct Case {
            const char *name;
            QStyle::ControlElement element;
            QStyle::State state;
        };
        const Case cases[] = {
            { "menu item", QStyle::CE_MenuItem, QStyle::State_Enabled | QStyle::State_Selected },
            { "menu bar item, keyboard", QStyle::CE_MenuBarItem, QStyle::State_Enabled | QStyle::State_Selected },
            { "menu bar item, open", QStyle::CE_MenuBarItem,
                QStyle::State_Enabled | QStyle::State_Selected | QStyle::State_Sunken },
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            QStyleOptionMenuItem option;
            // Fills rectangle, state and palette from the menu, so it has to come before the lines
            // that replace them with the values of the case.
            option.initFrom(&menu);
            option.rect = QRect(0, 0, 160, 28);
            option.text = QStringLiteral("Dışa aktar");
            option.menuItemType = QStyleOptionMenuItem::Normal;
            option.checkType = QStyleOptionMenuItem::NotCheckable;
            option.state = c.state;
            option.palette.setColor(QPalette::Window, palette.surface);
            QImage image(option.rect.size(), QImage::Format_RGB32);
            image.fill(palette.surface);
            {
                // The painter has to be finished before the image is read, hence the inner block.
                QPainter p(&image);
                QApplication::style()->drawControl(c.element, &option, &p, &menu);
            }
            // Near the left edge at half of the 28 pixels' height, in front of the text, so this
            // is the highlight's fill.
            const QColor fill = image.pixelColor(4, 14);
            EXPECT_GE(contrast(fill, palette.surface, palette.surface), 3.0) << fill.name().toStdString();
            // Four pixels are cut off on each side, leaving 152 by 20. Otherwise menu surface
            // showing at the highlight's edges could be taken for readable text.
            EXPECT_GE(strongestContrast(image.copy(QRect(4, 4, 152, 20)), fill), 4.5);
        }
    }
}

// Alt pressed and released alone puts the keyboard on the menu bar: its
// first menu is drawn as the highlighted one, before any menu opens.
TEST_F(AppLook, ALoneAltShowsWhereTheKeyboardIsOnTheMenuBar)
{
    QMainWindow window;
    setForcedAppearance(&window, Appearance::dark);
    QMenu *file = window.menuBar()->addMenu(QStringLiteral("&Dosya"));
    file->addAction(QStringLiteral("&Yeni not"));
    window.menuBar()->addMenu(QStringLiteral("Dü&zen"));
    auto *field = new QLineEdit(&window);
    window.setCentralWidget(field);
    window.resize(400, 200);
    window.show();
    window.activateWindow();
    // The menu bar reacts to Alt only in the active window, so the test cannot go on before the
    // window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    const QRect item = window.menuBar()->actionGeometry(file->menuAction());
    // Three pixels inside the item's left edge is clear of its text. This colour is only printed
    // when the check below fails.
    const QColor before = window.menuBar()->grab().toImage().pixelColor(item.left() + 3, item.center().y());
    QTest::keyClick(field, Qt::Key_Alt, Qt::AltModifier);
    QApplication::processEvents();
    // Shows that the key press reached the menu bar; without it a wrong colour could not be told
    // from an ignored key.
    ASSERT_EQ(window.menuBar()->activeAction(), file->menuAction());
    EXPECT_FALSE(file->isVisible());
    const QColor after = window.menuBar()->grab().toImage().pixelColor(item.left() + 3, item.center().y());
    EXPECT_EQ(after.rgb(), Palette::dark().accent.rgb()) << before.name().toStdString() << " " << after.name().toStdString();
    // Takes the keyboard off the menu bar again. The menu bar itself gets the key when no widget
    // has the focus.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window.menuBar(), Qt::Key_Escape);
}

} // namespace pellum
