/*
 * Checks the sizes a MainWindow takes on a given screen and how Scenes opens, reuses and fills its
 * windows. The size tests call static functions with plain numbers and need no model. The others
 * build a Scenes on the fixture's model and reach the settings window by different ways: the menu
 * command, the sidebar button, the sync row and the palette. Scenes keeps one main window and one
 * settings window, and the content of the settings window follows the model's phase.
 */
#include "app/shell/Scenes.h"
#include "app/model/ModelFeatures.h"
#include "app/ui/Sheet.h"
#include "app/model/UIState.h"
#include "app/shell/MenuCommands.h"
#include "app/ui/StyledButton.h"
#include "mainwindow/CommandPalette.h"
#include "mainwindow/CommandPaletteController.h"
#include "mainwindow/MainWindowView.h"
#include "mainwindow/Sidebar.h"
#include "mainwindow/SidebarWidgets.h"

#include "app/model/AppModelTestSupport.h"
#include "app/shell/AppShellTestAccess.h"
#include "mainwindow/MainWindowTestAccess.h"
#include "support/KeyboardChecks.h"

#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QTest>

using namespace pellum;
using namespace pellum::test;

// Width and height are limited each on its own by the space available. On 1366 x 768 the default
// of 1440 x 900 shrinks to 1366 x 768 while the minimum stays 960 x 600; on 800 x 500 both become
// 800 x 500.
TEST(MainWindowSize, DefaultAndMinimumWithinTheScreen)
{
    struct Case {
        QSize available;
        QSize size;
        QSize minimum;
    };
    const std::vector<Case> cases = {
        { { 2560, 1440 }, { 1440, 900 }, { 960, 600 } },
        { { 1366, 768 }, { 1366, 768 }, { 960, 600 } },
        { { 800, 500 }, { 800, 500 }, { 800, 500 } },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(MainWindow::defaultSize(c.available), c.size);
        EXPECT_EQ(MainWindow::minimumSizeWithin(c.available), c.minimum);
    }
}

TEST(MainWindowSize, TheFrameAndTitleBarFitOnTheScreenToo)
{
    struct Case {
        QSize available;
        // In QMargins order: left, top, right, bottom, so the second number is the title bar's
        // side.
        QMargins frame;
        QSize size;
        QSize minimum;
    };
    // The frame is taken off the screen before limiting. For 1440 x 900 that leaves 1440 - 4 - 4 =
    // 1432 by 900 - 32 - 4 = 864. For 960 x 600 it leaves 958 x 575, less than the usual minimum,
    // so the minimum shrinks as well.
    const std::vector<Case> cases = {
        { { 2560, 1440 }, { 4, 32, 4, 4 }, { 1440, 900 }, { 960, 600 } },
        { { 1440, 900 }, { 4, 32, 4, 4 }, { 1432, 864 }, { 960, 600 } },
        { { 960, 600 }, { 1, 24, 1, 1 }, { 958, 575 }, { 958, 575 } },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(MainWindow::defaultSize(c.available, c.frame), c.size);
        EXPECT_EQ(MainWindow::minimumSizeWithin(c.available, c.frame), c.minimum);
        // Checks the table itself: the expected height plus the frame may not exceed the screen.
        EXPECT_LE(c.size.height() + c.frame.top() + c.frame.bottom(), c.available.height());
    }
}

namespace {

// An attachment coordinator that does nothing; the test keeps its context.
class IdleAttachments final : public AttachmentCoordinatorFeature {
public:
    // The coroutines return without awaiting anything, so a caller that awaits them goes on at
    // once and no transfer runs in the background.
    QCoro::Task<void> wipe() override { co_return; }
    QCoro::Task<void> collectGarbage() override { co_return; }
    void kick() override { }
    void halt() override { }
    QCoro::Task<int> pendingCount(std::optional<std::set<QString>>) override { co_return 0; }
    QCoro::Task<void> exportPlain(const Vault *, AttachmentMeta, QString, QString, StopFlag) override { co_return; }
    QCoro::Task<QByteArray> loadData(QString, QString) override { co_return QByteArray(); }
};

class ScenesTest : public AppModelFixture {
protected:
    // Shares the fixture's clock, as the model under test does.
    UIState ui { &clock };
};

} // namespace

TEST_F(ScenesTest, OneMainWindowWithTheMenus)
{
    start();
    Scenes scenes(*model, ui);
    MainWindow *first = scenes.openMainWindow();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->objectName(), QStringLiteral("main"));
    // Depends on the screen the test runs on: 1280 pixels available ask for at least 960, 800
    // pixels for at least 800.
    EXPECT_GE(first->minimumSize().width(), std::min(960, first->screen()->availableSize().width()));
    EXPECT_EQ(first->menuBar()->actions().size(), 4);
    // A hidden window is not replaced; opening it again must return the same object and show it.
    first->hide();
    EXPECT_EQ(scenes.openMainWindow(), first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_NE(AppShellTestAccess::rootView(first), nullptr);
}

TEST_F(ScenesTest, SettingsShowOnlyTheLockedNoticeUnlessUnlocked)
{
    // No vault exists yet, so the model is not unlocked and the settings must show the notice,
    // just as they do after a lock.
    start();
    SceneFactories factories = SceneFactories::standard();
    int made = 0;
    factories.settings = [&made](AppModel &, UIState &, QWidget *parent) {
        ++made;
        auto *w = new QWidget(parent);
        w->setObjectName(QStringLiteral("settingsView"));
        return w;
    };
    bool stickerGroupMade = false;
    std::function<void()> openMain;
    // Keeps the callback that Scenes hands to the sticky notes, so the test can call it later in
    // their place.
    factories.stickers = [&](AppModel &, UIState &, std::function<void()> open) {
        stickerGroupMade = true;
        openMain = std::move(open);
        return std::make_unique<QObject>();
    };
    // The flag is checked right after this line, so the sticker group has to be made by the
    // constructor and not on first use.
    Scenes scenes(*model, ui, factories);
    EXPECT_TRUE(stickerGroupMade);
    ASSERT_NE(AppShellTestAccess::stickers(scenes), nullptr);

    // The menu's settings item opens the one settings window.
    AppShellTestAccess::trigger(AppShellTestAccess::commands(scenes), PellumCommands::Command::settings);
    SettingsWindow *settings = AppShellTestAccess::settingsWindow(scenes);
    ASSERT_NE(settings, nullptr);
    // Its size within the screen, title bar included.
    EXPECT_EQ(settings->size(), SettingsWindow::kSize.boundedTo(
        settings->screen()->availableGeometry().size().shrunkBy(kSheetFrameAllowance)));
    // Equal limits mean the user can't resize the window.
    EXPECT_EQ(settings->minimumSize(), settings->maximumSize());
    EXPECT_TRUE(AppShellTestAccess::showsLockedNotice(settings));
    EXPECT_EQ(AppShellTestAccess::content(settings)->objectName(), QStringLiteral("lockedNotice"));
    // The settings factory must not run at all before the unlock; hiding its view behind the
    // notice would not be enough.
    EXPECT_EQ(made, 0);

    // The window stays open and swaps its content on the phase change; the lock below swaps it
    // back.
    awaitTask(model->createLocalVault(QStringLiteral("yerel parola")));
    EXPECT_FALSE(AppShellTestAccess::showsLockedNotice(settings));
    EXPECT_EQ(AppShellTestAccess::content(settings)->objectName(), QStringLiteral("settingsView"));
    model->lock();
    EXPECT_TRUE(AppShellTestAccess::showsLockedNotice(settings));
    EXPECT_EQ(AppShellTestAccess::openSettings(scenes), settings);

    // A sticky note asks for the main window when none can be raised.
    EXPECT_EQ(AppShellTestAccess::mainWindow(scenes), nullptr);
    // Only the settings window was opened so far, so the callback has to create the main window
    // and not merely raise it.
    openMain();
    ASSERT_NE(AppShellTestAccess::mainWindow(scenes), nullptr);
    EXPECT_TRUE(AppShellTestAccess::mainWindow(scenes)->isVisible());
}

TEST_F(ScenesTest, TheSettingsWindowOpensOnTheMainWindowAndStartsCleanWhenOpenedAgain)
{
    startLocalVault();
    SceneFactories factories = SceneFactories::standard();
    int made = 0;
    factories.settings = [&made](AppModel &, UIState &, QWidget *parent) {
        ++made;
        auto *w = new QLabel(parent);
        w->setObjectName(QStringLiteral("settingsView"));
        return w;
    };
    Scenes scenes(*model, ui, factories);
    MainWindow *main = scenes.openMainWindow();
    // Moves the main window near the corner, so that a settings window centred on the screen would
    // not pass by chance.
    main->move(40, 30);
    SettingsWindow *settings = AppShellTestAccess::openSettings(scenes);
    // The distance is the sum of both offsets, so 2 pixels off in each direction still passes;
    // this leaves room for rounding.
    EXPECT_LE((settings->frameGeometry().center() - main->frameGeometry().center()).manhattanLength(), 4);
    EXPECT_EQ(made, 1);
    // A message left in the open window stays while it is open.
    auto *first = qobject_cast<QLabel *>(AppShellTestAccess::content(settings));
    ASSERT_NE(first, nullptr);
    first->setText(QStringLiteral("Eski hata"));
    // Asking for a window that is already open brings back the same one without a new view, so the
    // text set above is still in it.
    EXPECT_EQ(AppShellTestAccess::openSettings(scenes), settings);
    EXPECT_EQ(made, 1);

    // Closed and opened again: fresh content, nothing left from before.
    settings->close();
    // The window object is reused but its view is not: the factory runs a second time, and the new
    // label has no text.
    EXPECT_EQ(AppShellTestAccess::openSettings(scenes), settings);
    EXPECT_EQ(made, 2);
    auto *second = qobject_cast<QLabel *>(AppShellTestAccess::content(settings));
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->text().isEmpty());
    EXPECT_TRUE(settings->isVisible());
}

TEST_F(ScenesTest, TheSidebarSettingsButtonOpensTheSettingsWindow)
{
    startLocalVault();
    Scenes scenes(*model, ui);
    MainWindow *main = scenes.openMainWindow();
    auto *view = qobject_cast<MainWindowView *>(AppShellTestAccess::screen(AppShellTestAccess::rootView(main)));
    ASSERT_TRUE(view);
    // Shows that no settings window existed before, so the click is what creates it.
    ASSERT_EQ(AppShellTestAccess::settingsWindow(scenes), nullptr);
    QTest::mouseClick(MainWindowTestAccess::settingsButton(MainWindowTestAccess::syncRow(MainWindowTestAccess::sidebar(view))), Qt::LeftButton);
    ASSERT_NE(AppShellTestAccess::settingsWindow(scenes), nullptr);
    EXPECT_TRUE(AppShellTestAccess::settingsWindow(scenes)->isVisible());
    // No request may be left standing in the UIState once the window is open.
    EXPECT_FALSE(ui.showSettings());
}

// Opened and closed by keyboard: the settings window takes the focus, and
// Escape or Ctrl+W close it, giving the focus back to the main window.
TEST_F(ScenesTest, TheSettingsWindowClosesWithEscapeAndCtrlW)
{
    // Set up before the windows are made, since the test depends on the app's own key handling.
    installAppKeyboard();
    startLocalVault();
    Scenes scenes(*model, ui);
    MainWindow *main = scenes.openMainWindow();
    // Keyboard focus needs an active window, so the test waits for activation before it sets the
    // focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    auto *view = qobject_cast<MainWindowView *>(AppShellTestAccess::screen(AppShellTestAccess::rootView(main)));
    ASSERT_TRUE(view);
    QWidget *before = MainWindowTestAccess::settingsButton(MainWindowTestAccess::syncRow(MainWindowTestAccess::sidebar(view)));
    // Gives the focus a known place to return to; both rounds check that it comes back to this
    // button.
    before->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitForFocus(before));
    for (const QKeySequence &keys : { QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W) }) {
        SCOPED_TRACE(keys.toString().toStdString());
        // Each round opens the window again, because the key of the round before closed it.
        AppShellTestAccess::trigger(AppShellTestAccess::commands(scenes), PellumCommands::Command::settings);
        SettingsWindow *settings = AppShellTestAccess::settingsWindow(scenes);
        ASSERT_NE(settings, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowActive(settings));
        // To the focus, or to the window when its content takes none.
        QTest::keySequence(QApplication::focusWidget() ? QApplication::focusWidget() : settings, keys);
        EXPECT_FALSE(settings->isVisible());
        // The window system hands the focus back with some delay, so this waits instead of
        // checking at once.
        EXPECT_TRUE(waitForFocus(before));
        EXPECT_TRUE(main->isActiveWindow());
    }
}

TEST_F(ScenesTest, AfterTheSessionEndedTheSyncRowAndThePaletteOpenTheSettings)
{
    // Receives a copy of what the model gives the attachment feature, so that the test can report
    // an expired session itself.
    FeatureContext context;
    // Has to be set before startAccountVault(), which builds the model with this environment.
    customize = [&context](AppModel::Environment &env) {
        env.features.attachmentSync = [&context](const FeatureContext &c) {
            context = c;
            return std::make_unique<IdleAttachments>();
        };
    };
    startAccountVault();
    Scenes scenes(*model, ui);
    auto *view = qobject_cast<MainWindowView *>(AppShellTestAccess::screen(AppShellTestAccess::rootView(scenes.openMainWindow())));
    ASSERT_TRUE(view);
    // The attachment transfers found the session gone: the vault stays open.
    ASSERT_TRUE(context.onSessionExpired);
    // Reported from the attachment side only; the model must turn its status to signed out without
    // locking the vault.
    context.onSessionExpired();
    ASSERT_EQ(model->syncStatus(), SyncStatus::signedOut());
    ASSERT_EQ(model->phase(), AppModel::Phase::unlocked);

    // A click on the sync row leads to signing in again.
    SyncRowWidget *row = MainWindowTestAccess::syncRow(MainWindowTestAccess::sidebar(view));
    EXPECT_EQ(MainWindowTestAccess::statusText(row), QStringLiteral("Oturum kapalı"));
    // Aims at the row itself, 20 pixels from its left edge and halfway down, not at the settings
    // button as the sidebar test does.
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(20, row->height() / 2));
    ASSERT_NE(AppShellTestAccess::settingsWindow(scenes), nullptr);
    EXPECT_TRUE(AppShellTestAccess::settingsWindow(scenes)->isVisible());
    // Hidden again, or the visibility check after the palette command would pass without the
    // command doing anything.
    AppShellTestAccess::settingsWindow(scenes)->hide();

    // So does the palette's sync command.
    auto *palette = qobject_cast<CommandPalette *>(MainWindowTestAccess::palette(view));
    ASSERT_TRUE(palette);
    ui.setShowPalette(true);
    MainWindowTestAccess::controller(palette).setQuery(QStringLiteral("senkronize"));
    // The list is kept because run() takes it together with an index, and both must belong to the
    // same query.
    const std::vector<CommandPaletteController::Row> rows = MainWindowTestAccess::controller(palette).rows();
    // Stays -1 when no row has the id, and the ASSERT then stops the test before run() gets a
    // wrong index.
    int sync = -1;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].id() == QStringLiteral("csync"))
            sync = static_cast<int>(i);
    ASSERT_GE(sync, 0);
    // Runs the command through the controller, without a key press or a click; the hidden settings
    // window must become visible again.
    MainWindowTestAccess::controller(palette).run(rows, sync);
    EXPECT_TRUE(AppShellTestAccess::settingsWindow(scenes)->isVisible());
    EXPECT_FALSE(ui.showSettings());
}
