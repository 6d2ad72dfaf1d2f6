#pragma once

// The application's windows: the main window ("main", 1440 × 900 by default,
// at least 960 × 600, with the menu bar), the sticky-note windows (one per
// note id, through the group the notes subsystem provides) and the settings
// window (520 × 620, fixed; only the locked notice unless the vault is
// open). The colour scheme of all of them follows the "theme" setting
// through the application palette (AppTheme).

#include "app/model/AppModel.h"
#include "app/shell/RootView.h"

#include <QMainWindow>
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QSize>

#include <functional>
#include <memory>

namespace pellum {

class PellumCommands;
class UIState;

struct SceneFactories {
    // The screens of the main window.
    RootScreens root = RootScreens::standard();
    // The settings screen shown while unlocked; empty: a placeholder.
    std::function<QWidget *(AppModel &, UIState &, QWidget *parent)> settings;
    // The group of sticky-note windows; it is given the action that opens
    // a main window when none can be raised.
    std::function<std::unique_ptr<QObject>(AppModel &, UIState &, std::function<void()> openMainWindow)> stickers;

    // The factories of this build.
    static SceneFactories standard();
};

// The main window: the root view and the menu bar.
class MainWindow final : public QMainWindow {
    Q_OBJECT

public:
    static constexpr QSize kDefaultSize { 1440, 900 };
    static constexpr QSize kMinimumSize { 960, 600 };

    MainWindow(AppModel &app, UIState &ui, PellumCommands &commands, const RootScreens &screens,
        QWidget *parent = nullptr);
    ~MainWindow() override;

    // Room for the window manager's title bar while the real frame is not
    // known yet; once the window is up its real frame is fitted.
    static constexpr QMargins kFrameAllowance { 0, 32, 0, 0 };

    // The default size within the available screen area, less the frame
    // around the window; the minimum too.
    static QSize defaultSize(const QSize &available, const QMargins &frame = {});
    static QSize minimumSizeWithin(const QSize &available, const QMargins &frame = {});

    // The frame around the window: the window manager's once the window is
    // shown, kFrameAllowance before.
    QMargins frameMargins() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    friend struct AppShellTestAccess;

    // Sizes the window (frame included) into the screen's available area.
    void fitToScreen();

    RootView *root_;
    bool fittedToFrame_ = false;
};

// The settings window's content: the settings while unlocked, otherwise
// "Kasa kilitli" with its description.
class SettingsWindow final : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize kSize { 520, 620 };

    SettingsWindow(AppModel &app, UIState &ui, std::function<QWidget *(AppModel &, UIState &, QWidget *)> settings,
        QWidget *parent = nullptr);

    // Opened again after it was closed: the content is made afresh, with
    // no message left from before and scrolled to the top.
    void startClean();

private:
    friend struct AppShellTestAccess;

    bool showsLockedNotice() const;

    void rebuild(bool force = false);

    AppModel &app_;
    UIState &ui_;
    std::function<QWidget *(AppModel &, UIState &, QWidget *)> settings_;
    QPointer<QWidget> content_;
    bool locked_ = true;
};

class Scenes final : public QObject {
    Q_OBJECT

public:
    Scenes(
        AppModel &app, UIState &ui, SceneFactories factories = SceneFactories::standard(), QObject *parent = nullptr);
    ~Scenes() override;

    // Shows the main window, making it when there is none.
    MainWindow *openMainWindow();

private:
    friend struct AppShellTestAccess;

    // Shows the settings window (one for the application).
    SettingsWindow *openSettings();
    PellumCommands &commands() const { return *commands_; }

    AppModel &app_;
    UIState &ui_;
    SceneFactories factories_;
    std::unique_ptr<PellumCommands> commands_;
    QPointer<MainWindow> main_;
    QPointer<SettingsWindow> settings_;
    std::unique_ptr<QObject> stickers_;
};

} // namespace pellum
