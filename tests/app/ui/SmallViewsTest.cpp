/*
 * Checks the small widgets of the app by their colours, sizes, texts and accessible names. Widgets
 * are built on the stack or under a local window, and their inner parts are reached through
 * AppUITestAccess or findChild. Colours are read either from the widget's own settings or from
 * pixels of a rendered image, and are mostly compared with the palette of the appearance in force.
 * Where visibility matters, the widget is shown first, because Qt reports a widget as hidden until
 * its window is shown.
 */
#include "app/ui/AppUITestAccess.h"
#include "app/ui/ProgressSpinner.h"
#include "app/ui/SmallViews.h"
#include "app/ui/StyledButton.h"
#include "support/KeyboardChecks.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

using namespace pellum;

namespace {

// Draws the widget at its size hint into an image without showing it on screen. A new QImage holds
// uninitialised memory, so it is cleared first and whatever the widget leaves unpainted stays
// transparent. The image keeps a pixel ratio of 1, so widget coordinates can be used directly as
// pixel coordinates.
QImage rendered(QWidget &w)
{
    w.resize(w.sizeHint());
    QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    w.render(&image);
    return image;
}

} // namespace

TEST(SmallViews, NotebookDotIsTheNotebookColourInBothAppearances)
{
    for (Appearance a : { Appearance::light, Appearance::dark }) {
        QWidget window;
        setForcedAppearance(&window, a);
        NotebookDot dot(QStringLiteral("Okuma"), 10, &window);
        EXPECT_DOUBLE_EQ(AppUITestAccess::cornerRadius(dot), 3);
        EXPECT_EQ(dot.size(), QSize(10, 10));
        // Pixel (5, 5) is in the middle of the 10 × 10 dot, away from its rounded corners.
        // QColor::name() gives lower-case hex digits, hence toUpper().
        EXPECT_EQ(rendered(dot).pixelColor(5, 5).name().toUpper(), QStringLiteral("#15803D"));
    }
}

TEST(SmallViews, TagPillColours)
{
    for (Appearance a : { Appearance::light, Appearance::dark }) {
        QWidget window;
        setForcedAppearance(&window, a);
        // Both pills have the same text and size, so only the flag can account for the different
        // colours.
        TagPill plain(QStringLiteral("ev"), false, 12, &window);
        TagPill accent(QStringLiteral("ev"), true, 12, &window);
        EXPECT_EQ(AppUITestAccess::backgroundColour(plain), Palette::of(a).chip);
        EXPECT_EQ(AppUITestAccess::textColour(plain), Palette::of(a).textSecondary);
        EXPECT_EQ(AppUITestAccess::backgroundColour(accent), Palette::of(a).accentSoft);
        EXPECT_EQ(AppUITestAccess::textColour(accent), Palette::of(a).accentText);
    }
}

TEST(SmallViews, SectionLabelUpperCasesTheTurkishWay)
{
    const QLocale saved;
    // With an English default locale, "etiketler" would become "ETIKETLER" without the dots. The
    // expected "ETİKETLER" therefore shows that the label does not depend on the default locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    SectionLabel label(QStringLiteral("etiketler ılık"));
    EXPECT_EQ(AppUITestAccess::shownText(label), QStringLiteral("ETİKETLER ILIK"));
    // The default locale is shared by the whole process, so it is put back for the tests that
    // follow. A failed EXPECT does not return, so this line is still reached.
    QLocale::setDefault(saved);
}

TEST(SmallViews, BadgeGrowsWithItsText)
{
    Badge small(QStringLiteral("3"));
    Badge large(QStringLiteral("çok uzun bir rozet metni burada"));
    EXPECT_GT(large.sizeHint().width(), small.sizeHint().width() * 5);
    EXPECT_EQ(large.sizeHint().height(), small.sizeHint().height());
    // Fixed makes a layout keep the badge at the width of its hint, neither stretching nor
    // squeezing it.
    EXPECT_EQ(large.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
}

TEST(SmallViews, LogoStrokes)
{
    const std::vector<QLineF> lines = PellumLogo::strokes(28);
    // An ASSERT, since the lines below index three elements and would read past the end of a
    // shorter vector.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_DOUBLE_EQ(lines[0].x2(), 20);
    EXPECT_DOUBLE_EQ(lines[1].x2(), 17);
    EXPECT_DOUBLE_EQ(lines[2].x2(), 14);
    EXPECT_DOUBLE_EQ(lines[2].y1(), 18.5);
    EXPECT_DOUBLE_EQ(PellumLogo::strokeWidth(28), 2);

    QWidget window;
    setForcedAppearance(&window, Appearance::light);
    PellumLogo logo(28, &window);
    const QImage image = rendered(logo);
    EXPECT_EQ(image.pixelColor(14, 4), Palette::light().ink); // the tile
    EXPECT_EQ(image.pixelColor(12, 14), Palette::light().background); // a stroke
}

TEST(SmallViews, SearchFieldClearButton)
{
    // Declared before the field because the lambda holds a reference to it: locals are destroyed
    // in reverse order, so the string outlives the connection.
    QString bound;
    SearchField field(QStringLiteral("Notlarda ara"), 40);
    QObject::connect(&field, &SearchField::textChanged, [&](const QString &t) { bound = t; });
    field.show();
    EXPECT_FALSE(AppUITestAccess::clearButton(field)->isVisible());
    EXPECT_EQ(AppUITestAccess::clearButton(field)->accessibleName(), QStringLiteral("Aramayı temizle"));
    // A single space already counts as text: it is reported untrimmed and brings up the clear
    // button.
    QTest::keyClick(field.lineEdit(), Qt::Key_Space);
    EXPECT_EQ(bound, QStringLiteral(" "));
    EXPECT_TRUE(AppUITestAccess::clearButton(field)->isVisible());
    QTest::mouseClick(AppUITestAccess::clearButton(field), Qt::LeftButton);
    EXPECT_TRUE(field.text().isEmpty());
    EXPECT_TRUE(bound.isEmpty());
    EXPECT_FALSE(AppUITestAccess::clearButton(field)->isVisible());
    EXPECT_EQ(field.height(), 40);
}

TEST(SmallViews, LabeledFieldAndToast)
{
    auto *edit = new QLineEdit;
    LabeledField field(QStringLiteral("<b>Ana parola</b>"), edit);
    // As plain text, the caption shows its "<b>" literally; QLabel's automatic detection would
    // take it for markup.
    EXPECT_EQ(AppUITestAccess::label(field)->textFormat(), Qt::PlainText);
    EXPECT_EQ(AppUITestAccess::content(field), edit);
    field.show();
    EXPECT_GE(edit->parentWidget()->height(), 46);

    QWidget window;
    window.resize(300, 100);
    // Created before window.show(), so it appears together with the window and needs no show() of
    // its own. It is never moved from the window's top left corner, so its own coordinates also
    // fit the grab of the window.
    auto *toast = new ToastView(QStringLiteral("Kopyalandı"), &window);
    toast->resize(toast->sizeHint());
    window.show();
    const QImage image = window.grab().toImage();
    EXPECT_EQ(image.pixelColor(toast->width() - 8, toast->height() / 2), Palette::of(appearanceOf(toast)).ink);
}

// A screen reader reads a field by its caption, not by the example its
// placeholder gives; a field named by its own form keeps that name, and only
// a field without a caption is read by its placeholder.
TEST(SmallViews, LabeledFieldNamesItsField)
{
    test::installAppKeyboard();
    struct Case {
        const char *caption;
        const char *ownName;
        const char *read;
    };
    // The second row has both a caption and a name of its own, and the name wins; the third has
    // neither, which leaves the placeholder.
    const Case cases[] = {
        { "E-posta", "", "E-posta" },
        { "Ana parola", "Yeni ana parola", "Yeni ana parola" },
        { "", "", "ornek@eposta.com" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.caption);
        auto *edit = new QLineEdit;
        edit->setPlaceholderText(QStringLiteral("ornek@eposta.com"));
        // Set before the LabeledField is built, so that the caption meets a name that is already
        // there. An empty ownName means that no name is set at all.
        if (*c.ownName)
            edit->setAccessibleName(QString::fromUtf8(c.ownName));
        LabeledField field(QString::fromUtf8(c.caption), edit);
        field.show();
        QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(edit);
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->text(QAccessible::Name), QString::fromUtf8(c.read));
    }
}

// A failure is not drawn with the success mark: its capsule has the danger
// colour and its sign is the warning triangle; work under way turns an arc
// (a child that is named like the toast) where the mark would be.
TEST(SmallViews, ToastLooks)
{
    QWidget window;
    window.resize(300, 100);
    window.show();
    const Palette &palette = Palette::of(appearanceOf(&window));
    struct Case {
        const char *name;
        ToastView::Look look;
        QColor fill;
        bool spinner;
    };
    const Case cases[] = {
        { "confirmation", ToastView::Look::confirmation, palette.ink, false },
        { "failure", ToastView::Look::failure, palette.danger, false },
        { "progress", ToastView::Look::progress, palette.ink, true },
    };
    QImage marks[3];
    int i = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *toast = new ToastView(QStringLiteral("Sunucu hatası (503)."), c.look, &window);
        toast->resize(toast->sizeHint());
        // The window is already visible, and Qt does not show children added after that by itself.
        toast->show();
        const QImage image = toast->grab().toImage();
        EXPECT_EQ(image.pixelColor(toast->width() - 8, toast->height() / 2), c.fill);
        const auto *spinner = toast->findChild<ProgressSpinner *>();
        EXPECT_EQ(spinner != nullptr, c.spinner);
        if (spinner) {
            // While work is under way the spinner carries the message as its accessible name; the
            // other looks carry it on the toast itself.
            EXPECT_EQ(spinner->accessibleName(), QStringLiteral("Sunucu hatası (503)."));
            EXPECT_TRUE(spinner->isVisible());
        } else {
            EXPECT_EQ(toast->accessibleName(), QStringLiteral("Sunucu hatası (503)."));
        }
        // Keeps the 14 × 14 square where the mark is drawn, 14 from the left and centred
        // vertically: a toast 40 high would give y = 13. Marks are stored in the order of the
        // cases, and the comparison below relies on confirmation being 0 and failure 1.
        marks[i++] = image.copy(QRect(14, (toast->height() - 14) / 2, 14, 14));
        delete toast;
    }
    // The failure's sign is not the check mark drawn on another colour.
    QImage confirmation = marks[0], failure = marks[1];
    int differing = 0;
    for (int y = 0; y < 14; ++y)
        for (int x = 0; x < 14; ++x) {
            // Each pixel is compared with the fill of its own capsule, so the colours drop out and
            // only the shapes remain. A pixel covered by both signs, or by neither, adds 0; one
            // covered by a single sign adds 1. The same sign on two fills would give nearly equal
            // masks, while more than 10 of the 196 pixels must differ.
            const bool inkMark = confirmation.pixelColor(x, y) != palette.ink;
            const bool failureMark = failure.pixelColor(x, y) != palette.danger;
            differing += inkMark != failureMark ? 1 : 0;
        }
    EXPECT_GT(differing, 10);
}
