#include "app/shell/Scenes.h"

#include "access/GateSheet.h"
#include "app/model/UIState.h"
#include "app/shell/MenuCommands.h"
#include "app/ui/KeyboardFocus.h"
#include "app/ui/Sheet.h"
#include "app/ui/SheetWindow.h"
#include "app/ui/StyledButton.h"
#include "app/ui/Symbols.h"
#include "app/ui/WindowPalette.h"
#include "mainwindow/MainWindowView.h"
#include "notes/StickerWindow.h"
#include "notes/StickerWindowChrome.h"

#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

namespace pellum {

namespace {

// "Kasa kilitli": the symbol, the title and the description, centred.
class LockedNotice final : public QWidget {
public:
    explicit LockedNotice(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("lockedNotice"));
        auto *column = new QVBoxLayout(this);
        column->addStretch(1);
        auto *symbol = new QLabel(this);
        symbol->setObjectName(QStringLiteral("symbol"));
        symbol->setAlignment(Qt::AlignCenter);
        symbol->setFixedHeight(44);
        column->addWidget(symbol);
        title_ = new QLabel(QStringLiteral("Kasa kilitli"), this);
        title_->setTextFormat(Qt::PlainText);
        title_->setAlignment(Qt::AlignCenter);
        title_->setFont(themeFont(20, QFont::DemiBold));
        column->addWidget(title_);
        description_ = new QLabel(QStringLiteral("Ayarlar için önce kasanın kilidini aç."), this);
        description_->setTextFormat(Qt::PlainText);
        description_->setAlignment(Qt::AlignCenter);
        description_->setWordWrap(true);
        description_->setFont(themeFont(13, QFont::Normal));
        column->addWidget(description_);
        column->addStretch(1);
        symbol_ = symbol;
        recolour();
    }

protected:
    void changeEvent(QEvent *event) override
    {
        if (event->type() == QEvent::PaletteChange)
            recolour();
        QWidget::changeEvent(event);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Palette::of(appearanceOf(this)).background);
    }

private:
    void recolour()
    {
        const Palette &palette = Palette::of(appearanceOf(this));
        symbol_->setPixmap(symbolPixmap(QStringLiteral("lock"), 36, palette.textTertiary, devicePixelRatioF()));
        setTextColour(title_, palette.ink);
        setTextColour(description_, palette.textSecondary);
    }

    QLabel *symbol_;
    QLabel *title_;
    QLabel *description_;
};

QRect availableArea(const QWidget *window)
{
    const QScreen *screen = window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (screen)
        return screen->availableGeometry();
    return QRect(QPoint(0, 0), MainWindow::kDefaultSize);
}

} // namespace

SceneFactories SceneFactories::standard()
{
    // One line per scene content.
    SceneFactories f;
    f.stickers = [](AppModel &app, UIState &, std::function<void()> openMainWindow) -> std::unique_ptr<QObject> {
        return std::make_unique<StickerWindowGroup>(app, StickerWindowChrome::platform(), std::move(openMainWindow));
    };
    return f;
}

// ---- Main window ---------------------------------------------------------------

QSize MainWindow::defaultSize(const QSize &available, const QMargins &frame)
{
    const QSize inside = available.shrunkBy(frame).expandedTo(QSize(1, 1));
    return kDefaultSize.boundedTo(inside).expandedTo(minimumSizeWithin(available, frame));
}

QSize MainWindow::minimumSizeWithin(const QSize &available, const QMargins &frame)
{
    return kMinimumSize.boundedTo(available.shrunkBy(frame).expandedTo(QSize(1, 1)));
}

QMargins MainWindow::frameMargins() const
{
    if (!isVisible())
        return kFrameAllowance;
    const QRect frame = frameGeometry();
    const QRect inner = geometry();
    return QMargins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
        frame.bottom() - inner.bottom());
}

void MainWindow::fitToScreen()
{
    const QRect area = availableArea(this);
    const QMargins frame = frameMargins();
    setMinimumSize(minimumSizeWithin(area.size(), frame));
    resize(defaultSize(area.size(), frame));
    const QSize outer = size().grownBy(frame);
    move(area.left() + std::max(0, (area.width() - outer.width()) / 2),
        area.top() + std::max(0, (area.height() - outer.height()) / 2));
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (fittedToFrame_)
        return;
    fittedToFrame_ = true;
    // The window manager's frame is known once the window is up: fit
    // again when it is larger than the room left for it.
    QTimer::singleShot(0, this, [this] {
        const QRect area = availableArea(this);
        if (isMaximized() || isFullScreen() || area.contains(frameGeometry()))
            return;
        fitToScreen();
    });
}

MainWindow::MainWindow(
    AppModel &app, UIState &ui, PellumCommands &commands, const RootScreens &screens, QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(displayNameFrom(buildInfo()));
    root_ = new RootView(app, ui, screens, this);
    setCentralWidget(root_);
    commands.install(menuBar());
    fitToScreen();
}

MainWindow::~MainWindow()
{
    // The content goes first, while the window is still whole. A window that
    // is destroyed while shown hides itself on the way out, and a view that
    // answers being hidden (the password gate locks again and clears the
    // selection, the detail column puts up its placeholder) would then build
    // new widgets inside a window that is half gone. Removing a child sends
    // it no hide event: nothing is built.
    delete root_;
    root_ = nullptr;
}

// ---- Settings window --------------------------------------------------------------

SettingsWindow::SettingsWindow(
    AppModel &app, UIState &ui, std::function<QWidget *(AppModel &, UIState &, QWidget *)> settings, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , app_(app)
    , ui_(ui)
    , settings_(std::move(settings))
{
    setObjectName(QStringLiteral("settings"));
    setWindowTitle(QStringLiteral("Ayarlar"));
    // No taller than the screen leaves room for: the settings scroll.
    setFixedSize(fittedToScreen(kSize, this));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(&app_, &AppModel::phaseChanged, this, [this] { rebuild(); });
    rebuild();
    // Escape and Ctrl+W close the window; the focus goes back to the window
    // it was opened from. The focus starts at the top.
    SheetKeys *keys = SheetKeys::attach(this, nullptr, nullptr);
    keys->setCancelAction([this] { close(); });
    keys->setFocusStartsAtTop(true);
    auto *closeShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this);
    connect(closeShortcut, &QShortcut::activated, this, &QWidget::close);
}

bool SettingsWindow::showsLockedNotice() const
{
    return locked_;
}

void SettingsWindow::startClean()
{
    rebuild(true);
}

void SettingsWindow::rebuild(bool force)
{
    const bool locked = app_.phase() != AppModel::Phase::unlocked;
    if (content_ && locked == locked_ && !force)
        return;
    locked_ = locked;
    if (content_) {
        content_->hide();
        content_->deleteLater();
    }
    QWidget *next = nullptr;
    if (locked)
        next = new LockedNotice(this);
    else if (settings_)
        next = settings_(app_, ui_, this);
    if (!next)
        next = RootView::placeholder(QStringLiteral("Ayarlar"), this);
    content_ = next;
    layout()->addWidget(next);
    next->show();
}

// ---- Scenes --------------------------------------------------------------------------

Scenes::Scenes(AppModel &app, UIState &ui, SceneFactories factories, QObject *parent)
    : QObject(parent)
    , app_(app)
    , ui_(ui)
    , factories_(std::move(factories))
    , commands_(std::make_unique<PellumCommands>(app, ui))
{
    commands_->setOpenSettings([this] { openSettings(); });
    // After a lock the lock screen's field has the keyboard, whatever was
    // open: the main window comes to the front once the sheets that closed
    // with the vault have handed the activation back to their windows.
    connect(&app_, &AppModel::phaseChanged, this, [this] {
        if (app_.phase() != AppModel::Phase::locked)
            return;
        QTimer::singleShot(0, this, [this] {
            if (main_ && main_->isVisible() && app_.phase() == AppModel::Phase::locked)
                activateForKeyboard(main_);
        });
    });
    // The views inside the main window (the sidebar's settings button, the
    // sync row and the palette after the session ended) ask for the settings
    // window through the view state; it opens as from the menu.
    connect(&ui_, &UIState::showSettingsChanged, this, [this] {
        if (!ui_.showSettings())
            return;
        ui_.setShowSettings(false);
        openSettings();
    });
    if (factories_.stickers) {
        QPointer<Scenes> self(this);
        stickers_ = factories_.stickers(app_, ui_, [self] {
            if (self)
                self->openMainWindow();
        });
    }
    // The editor's "Masaüstüne yapıştır" opens the note in the sticky-note
    // group; every main window screen made for the unlocked phase gets it.
    if (auto *group = dynamic_cast<StickerWindowGroup *>(stickers_.get())) {
        // New sticky notes come up on the main window.
        QPointer<Scenes> self(this);
        group->setPlaceWindow([self](QWidget *window) {
            if (self && self->main_)
                centreOnWindow(window, self->main_);
        });
    }
    if (auto *group = dynamic_cast<StickerWindowGroup *>(stickers_.get()); group && factories_.root.unlocked) {
        QPointer<StickerWindowGroup> guarded(group);
        auto unlocked = factories_.root.unlocked;
        factories_.root.unlocked
            = [unlocked, guarded](AppModel &model, UIState &state, QWidget *screenParent) -> QWidget * {
            QWidget *screen = unlocked(model, state, screenParent);
            if (auto *view = dynamic_cast<MainWindowView *>(screen)) {
                AppModel *modelPointer = &model;
                UIState *statePointer = &state;
                view->setStickerOpener([guarded, modelPointer, statePointer](const QString &noteID) {
                    if (guarded)
                        openSticker(*guarded, *modelPointer, *statePointer, noteID);
                });
            }
            return screen;
        };
    }
}

Scenes::~Scenes()
{
    delete settings_.data();
    delete main_.data();
    stickers_.reset();
}

MainWindow *Scenes::openMainWindow()
{
    if (!main_) {
        main_ = new MainWindow(app_, ui_, *commands_, factories_.root);
        main_->setAttribute(Qt::WA_DeleteOnClose, false);
        // Gate requests of the view state are answered by a sheet over the
        // main window.
        new GateSheetHost(main_, ui_, app_);
    }
    if (main_->isMinimized())
        main_->showNormal();
    else
        main_->show();
    main_->raise();
    main_->activateWindow();
    return main_;
}

SettingsWindow *Scenes::openSettings()
{
    if (!settings_) {
        settings_ = new SettingsWindow(app_, ui_, factories_.settings);
        if (main_)
            centreOnWindow(settings_, main_);
    } else if (!settings_->isVisible()) {
        settings_->startClean();
        if (main_)
            centreOnWindow(settings_, main_);
    }
    settings_->show();
    activateForKeyboard(settings_);
    return settings_;
}

} // namespace pellum
