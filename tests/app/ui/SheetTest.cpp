#include "app/ui/Sheet.h"
#include "app/ui/KeyboardFocus.h"
#include "app/ui/SheetWindow.h"
#include "app/ui/StyledButton.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

using namespace pellum;

namespace {

// A form taller than any screen: a field, a tall block, the error line at
// the bottom and the two buttons.
class TallSheet final : public Sheet {
public:
    explicit TallSheet(QWidget *parent, QSize size)
        : Sheet(parent, QStringLiteral("Kişi ekle"))
    {
        setSheetSize(size);
        QVBoxLayout *column = scrollingColumn(QMargins(24, 24, 24, 24), 16);
        field = new QLineEdit;
        column->addWidget(field);
        auto *block = new QWidget;
        block->setMinimumHeight(1200);
        column->addWidget(block);
        error = new QLabel;
        error->setWordWrap(true);
        error->hide();
        column->addWidget(error);
        setErrorLine(error);
        auto *row = new QHBoxLayout;
        cancel = new StyledButton(QStringLiteral("Vazgeç"), ButtonStyle::secondary(44));
        primary = new StyledButton(QStringLiteral("Devam et"), ButtonStyle::primary(44));
        row->addWidget(cancel);
        row->addWidget(primary);
        column->addLayout(row);
        connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
        connect(primary, &QAbstractButton::clicked, this, [this] {
            error->setText(QStringLiteral("Bu adresle bir Pellum hesabı yok."));
            error->show();
            revealErrorLine();
        });
        setKeys(primary, cancel, field);
    }

    QLineEdit *field;
    QLabel *error;
    StyledButton *cancel;
    StyledButton *primary;
};

QRect availableArea()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

} // namespace

TEST(Sheet, ASheetIsAWindowModalDialogInTheForcedAppearanceOfItsWindow)
{
    for (const std::optional<Appearance> forced : { std::optional<Appearance>(), std::optional(Appearance::dark) }) {
        QMainWindow window;
        window.setCentralWidget(new QWidget);
        setForcedAppearance(&window, forced);
        TallSheet sheet(window.centralWidget(), QSize(400, 300));
        EXPECT_EQ(sheet.windowFlags(), kSheetWindowFlags);
        EXPECT_FALSE(sheet.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
        EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);
        EXPECT_EQ(sheet.windowTitle(), QStringLiteral("Kişi ekle"));
        // The forced appearance of the window, else the application's.
        EXPECT_EQ(sheet.property("pellumAppearance").isValid(), forced.has_value());
        EXPECT_EQ(appearanceOf(&sheet), forced.value_or(appearanceOf(&window)));
    }
}

TEST(Sheet, ItsSizeIsFixedAndFitsTheScreenItOpensOnWithItsTitleBar)
{
    // The room of the screen (800 points high on this platform, 600 on the
    // smallest supported desktops) below the title bar.
    const QSize room = availableArea().size().shrunkBy(kSheetFrameAllowance);
    const struct {
        QSize wanted;
        QSize expected;
    } cases[] = {
        { QSize(400, 300), QSize(400, 300) },
        // The backup sheet (480 × 620) on a screen 600 high.
        { QSize(480, room.height() + 52), QSize(480, room.height()) },
        { QSize(4000, 4000), room },
    };
    QMainWindow window;
    window.setCentralWidget(new QWidget);
    window.show();
    for (const auto &c : cases) {
        TallSheet sheet(window.centralWidget(), c.wanted);
        EXPECT_EQ(sheet.size(), c.expected);
        sheet.show();
        // Fixed: the window manager offers no resizing and no maximising.
        EXPECT_EQ(sheet.minimumSize(), sheet.maximumSize());
        // Shown, within its real frame.
        EXPECT_TRUE(availableArea().contains(sheet.frameGeometry())) << sheet.frameGeometry().height();
        EXPECT_LE(sheet.height(), c.wanted.height());
        EXPECT_GE(sheet.height(), c.expected.height());
    }
}

TEST(Sheet, ReturnShowsTheErrorLineInViewAndEscapeCloses)
{
    QMainWindow window;
    window.setCentralWidget(new QWidget);
    window.show();
    TallSheet sheet(window.centralWidget(), QSize(460, 400));
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    sheet.activateWindow();
    sheet.field->setFocus();
    QTest::keyClick(sheet.field, Qt::Key_Return);
    QTest::qWait(10);
    ASSERT_TRUE(sheet.error->isVisible());
    QWidget *viewport = sheet.scrollArea()->viewport();
    const QRect line(sheet.error->mapTo(viewport, QPoint(0, 0)), sheet.error->size());
    EXPECT_TRUE(viewport->rect().contains(line)) << line.y() << " in " << viewport->height();
    EXPECT_EQ(sheet.errorLine(), sheet.error);

    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.result(), QDialog::Rejected);
}

TEST(Sheet, WithoutKeysOfItsOwnReturnPressesNothingAndEscapeRejects)
{
    // A sheet that names no default button, holding a push button that a
    // plain dialog would press on Return.
    class PlainSheet final : public Sheet {
    public:
        explicit PlainSheet(QWidget *parent)
            : Sheet(parent, QStringLiteral("Kodları içe aktar"))
        {
            auto *column = new QVBoxLayout(this);
            button = new QPushButton(QStringLiteral("Aç"), this);
            column->addWidget(button);
        }
        QPushButton *button;
    };
    QMainWindow window;
    window.setCentralWidget(new QWidget);
    window.show();
    PlainSheet sheet(window.centralWidget());
    int pressed = 0;
    QObject::connect(sheet.button, &QAbstractButton::clicked, &sheet, [&pressed] { ++pressed; });
    sheet.show();
    for (const Qt::Key key : { Qt::Key_Return, Qt::Key_Enter })
        QTest::keyClick(&sheet, key);
    EXPECT_EQ(pressed, 0);
    EXPECT_TRUE(sheet.isVisible());
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.result(), QDialog::Rejected);
}

namespace {

// A form that fits its content: a wrapped text, a block that can grow and
// a button, in the scrolling column.
class FittingSheet final : public Sheet {
public:
    explicit FittingSheet(QWidget *parent)
        : Sheet(parent, QStringLiteral("Yedek al"))
    {
        QVBoxLayout *column = scrollingColumn(QMargins(24, 24, 24, 24), 16);
        auto *text = new QLabel(QStringLiteral("Yedek parolasını unutursan bu dosya açılamaz, kurtaramayız. ").repeated(4));
        text->setWordWrap(true);
        column->addWidget(text);
        block = new QWidget;
        block->setFixedHeight(100);
        column->addWidget(block);
        button = new StyledButton(QStringLiteral("Yedek al"), ButtonStyle::primary(50));
        column->addWidget(button);
        column->addStretch(1);
        setSheetSizeFittingContent(QSize(480, 620));
    }

    // The room under the button.
    int gapBelowButton() const { return height() - button->mapTo(this, QPoint(0, button->height())).y(); }

    QWidget *block;
    StyledButton *button;
};

} // namespace

// The height follows the content at the fixed width (a wrapped text
// included), grows and shrinks with it while shown, and stops at the most
// it was given, where the column scrolls.
TEST(Sheet, ASheetThatFitsItsContentFollowsItUpToItsMost)
{
    QMainWindow window;
    window.resize(900, 800);
    window.show();
    FittingSheet sheet(&window);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    QApplication::processEvents();
    EXPECT_EQ(sheet.width(), 480);
    EXPECT_EQ(sheet.gapBelowButton(), 24);
    const int first = sheet.height();
    EXPECT_LT(first, 620);

    sheet.block->setFixedHeight(150);
    EXPECT_TRUE(QTest::qWaitFor([&] { return sheet.height() == first + 50; }, 2000)) << sheet.height();
    EXPECT_EQ(sheet.gapBelowButton(), 24);

    sheet.block->setFixedHeight(2000);
    EXPECT_TRUE(QTest::qWaitFor([&] { return sheet.height() == 620; }, 2000)) << sheet.height();
    QApplication::processEvents();
    EXPECT_GT(sheet.scrollArea()->verticalScrollBar()->maximum(), 0) << "the rest scrolls";

    sheet.block->hide();
    EXPECT_TRUE(QTest::qWaitFor([&] { return sheet.height() == first - 100 - 16; }, 2000)) << sheet.height();
}
