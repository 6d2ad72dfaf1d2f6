#include "app/shell/RootView.h"

#include "access/LockScreenView.h"
#include "access/OnboardingView.h"
#include "access/UnreadableVaultView.h"

#include "app/model/UIState.h"
#include "app/ui/StyledButton.h"
#include "app/ui/Symbols.h"
#include "attachments/ImageViewerOverlay.h"
#include "mainwindow/MainWindowView.h"
#include "platform/UserDefaults.h"
#include "vault/Vault.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

namespace pellum {

namespace {

const QString kPasswordFormNoticeKey = QStringLiteral("passwordFormNotice");
constexpr double kImageNoticeSeconds = 1.8;
constexpr double kPasswordFormNoticeSeconds = 4.0;
constexpr double kKeptFileNoticeSeconds = 8.0;
// How long a notice of something that went wrong out of sight stays.
constexpr double kFailureNoticeSeconds = 8.0;

// Items of the vault file that did not open, decode or have an id of their
// own: they stay in the file as they are, and the user hears how many.
QString unreadableItemsText(qsizetype count)
{
    return QString::number(count) + QStringLiteral(" öğe okunamadı; dosyada olduğu gibi bırakıldı.");
}

// A screen not built yet: the phase's name, centred on the background.
class PlaceholderScreen final : public QWidget {
public:
    PlaceholderScreen(const QString &title, QWidget *parent)
        : QWidget(parent)
        , title_(title)
    {
        setObjectName(QStringLiteral("placeholder"));
        setAccessibleName(title);
    }

    QString title() const { return title_; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const Palette &palette = Palette::of(appearanceOf(this));
        p.fillRect(rect(), palette.background);
        p.setPen(palette.textTertiary);
        p.setFont(themeFont(15, QFont::Medium));
        p.drawText(rect(), Qt::AlignCenter, title_);
    }

private:
    QString title_;
};

// The banner until the voice notes bring theirs: the text and a close button.
class PlainBanner final : public QWidget {
public:
    PlainBanner(const QString &text, std::function<void()> dismiss, QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("voiceBanner"));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(14, 8, 8, 8);
        auto *label = new QLabel(text, this);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setFont(themeFont(13, QFont::Normal));
        row->addWidget(label, 1);
        auto *close = new QToolButton(this);
        close->setObjectName(QStringLiteral("dismiss"));
        close->setAutoRaise(true);
        close->setIcon(symbolIcon(QStringLiteral("x"), Palette::of(appearanceOf(this)).textSecondary));
        close->setAccessibleName(QStringLiteral("Kapat"));
        row->addWidget(close, 0, Qt::AlignTop);
        connect(close, &QToolButton::clicked, this, [dismiss = std::move(dismiss)] {
            if (dismiss)
                dismiss();
        });
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const Palette &palette = Palette::of(appearanceOf(this));
        paintCard(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), palette.surface, 10, palette);
    }
};

} // namespace

QWidget *RootView::placeholder(const QString &title, QWidget *parent)
{
    return new PlaceholderScreen(title, parent);
}

RootScreens RootScreens::standard()
{
    // One line per screen.
    RootScreens s;
    s.onboarding = [](AppModel &app, UIState &, QWidget *parent) -> QWidget * { return new OnboardingView(app, parent); };
    s.locked = [](AppModel &app, UIState &, QWidget *parent) -> QWidget * { return new LockScreenView(app, parent); };
    s.vaultUnreadable
        = [](AppModel &app, UIState &, QWidget *parent) -> QWidget * { return new UnreadableVaultView(app, parent); };
    s.unlocked = [](AppModel &app, UIState &ui, QWidget *parent) -> QWidget * { return new MainWindowView(app, ui, parent); };
    s.voiceBanner = [](const QString &text, std::function<void()> dismiss, QWidget *parent) -> QWidget * {
        return new PlainBanner(text, std::move(dismiss), parent);
    };
    s.imageViewer
        = [](AppModel &app, UIState &ui, QWidget *parent) -> QWidget * { return new ImageViewerOverlay(app, ui, parent); };
    return s;
}

RootView::RootView(AppModel &app, UIState &ui, RootScreens screens, QWidget *parent)
    : QWidget(parent)
    , app_(app)
    , ui_(ui)
    , screens_(std::move(screens))
    , shownPhase_(app.phase())
{
    setObjectName(QStringLiteral("rootView"));
    rebuildScreen();
    updateOverlays();
    connect(&app_, &AppModel::phaseChanged, this, &RootView::phaseChanged);
    connect(&app_, &AppModel::voiceNoticeChanged, this, &RootView::updateOverlays);
    connect(&app_, &AppModel::imageNoticeChanged, this, &RootView::imageNoticeChanged);
    connect(&app_, &AppModel::failureNoticeChanged, this, &RootView::failureNoticeChanged);
}

RootView::~RootView()
{
    // Screens waiting for their deferred deletion go with the view, while
    // the model they watch still exists.
    for (const QPointer<QWidget> &w : retired_)
        delete w.data();
}

void RootView::phaseChanged()
{
    const AppModel::Phase phase = app_.phase();
    if (phase == shownPhase_)
        return;
    shownPhase_ = phase;
    // Every phase starts its screen afresh.
    rebuildScreen();
    updateOverlays();
    if (phase == AppModel::Phase::unlocked) {
        if (const Vault *vault = app_.vault(); vault && !vault->tamperedIDs().isEmpty())
            ui_.showFailureToast(unreadableItemsText(vault->tamperedIDs().size()), kFailureNoticeSeconds);
        showPasswordFormNotice();
        // A new vault that replaced a file without an account record says
        // where that file was kept.
        if (const std::optional<QString> kept = app_.keptFileNotice()) {
            app_.clearKeptFileNotice();
            ui_.showToast(*kept, kKeptFileNoticeSeconds);
        }
    }
}

void RootView::rebuildScreen()
{
    if (screen_) {
        // Deleted later: the change may come from inside the old screen.
        screen_->hide();
        screen_->deleteLater();
        screen_->setParent(nullptr);
        retired_.push_back(screen_);
    }
    std::erase_if(retired_, [](const QPointer<QWidget> &w) { return w.isNull(); });
    const RootScreens::Screen *factory = nullptr;
    switch (shownPhase_) {
    case AppModel::Phase::onboarding:
        factory = &screens_.onboarding;
        break;
    case AppModel::Phase::locked:
        factory = &screens_.locked;
        break;
    case AppModel::Phase::vaultUnreadable:
        factory = &screens_.vaultUnreadable;
        break;
    case AppModel::Phase::unlocked:
        factory = &screens_.unlocked;
        break;
    }
    QWidget *next = factory && *factory ? (*factory)(app_, ui_, this) : nullptr;
    if (!next)
        next = placeholder(QString(), this);
    screen_ = next;
    screen_->setParent(this);
    screen_->lower();
    screen_->show();
    layoutLayers();
}

void RootView::updateOverlays()
{
    const bool unlocked = app_.phase() == AppModel::Phase::unlocked;

    // The voice-notice banner, at the top, only while unlocked.
    const std::optional<QString> notice = unlocked ? app_.voiceNotice() : std::nullopt;
    if (banner_ && (!notice || *notice != bannerText_)) {
        banner_->hide();
        banner_->deleteLater();
        banner_ = nullptr;
    }
    if (notice && !banner_ && screens_.voiceBanner) {
        QPointer<AppModel> app(&app_);
        banner_ = screens_.voiceBanner(
            *notice,
            [app] {
                if (app)
                    app->clearVoiceNotice();
            },
            this);
        bannerText_ = *notice;
        if (banner_)
            banner_->show();
    }

    // The image viewer over everything, only while unlocked.
    if (!unlocked && viewer_) {
        viewer_->hide();
        viewer_->deleteLater();
        viewer_ = nullptr;
    }
    if (unlocked && !viewer_ && screens_.imageViewer) {
        viewer_ = screens_.imageViewer(app_, ui_, this);
    }
    if (banner_)
        banner_->raise();
    if (viewer_)
        viewer_->raise();
    layoutLayers();
}

void RootView::imageNoticeChanged()
{
    showNoticeOnce(app_.imageNotice(), kImageNoticeSeconds, &AppModel::clearImageNotice);
}

void RootView::failureNoticeChanged()
{
    showNoticeOnce(app_.failureNotice(), kFailureNoticeSeconds, &AppModel::clearFailureNotice);
}

void RootView::showNoticeOnce(std::optional<QString> notice, double seconds, void (AppModel::*clear)())
{
    if (!notice)
        return;
    ui_.showFailureToast(*notice, seconds);
    (app_.*clear)();
}

void RootView::showPasswordFormNotice()
{
    platform::UserDefaults &defaults = app_.defaults();
    const std::optional<QString> text = defaults.string(kPasswordFormNoticeKey);
    defaults.remove(kPasswordFormNoticeKey);
    if (text)
        ui_.showToast(*text, kPasswordFormNoticeSeconds);
}

void RootView::layoutLayers()
{
    if (screen_)
        screen_->setGeometry(rect());
    if (banner_) {
        const int margin = 12;
        const int bannerWidth = std::max(0, std::min(width() - 2 * margin, 560));
        const int forWidth = banner_->heightForWidth(bannerWidth);
        const int bannerHeight = forWidth > 0 ? forWidth : banner_->sizeHint().height();
        banner_->setGeometry((width() - bannerWidth) / 2, margin, bannerWidth, bannerHeight);
    }
    if (viewer_)
        viewer_->setGeometry(rect());
}

void RootView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutLayers();
}

void RootView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    registerWindow();
}

bool RootView::event(QEvent *event)
{
    // The hosting window may be made after the view (or replaced when the
    // view moves to another window): register it whenever it appears.
    if (event->type() == QEvent::WinIdChange || event->type() == QEvent::ParentChange)
        registerWindow();
    return QWidget::event(event);
}

void RootView::registerWindow()
{
    if (QWidget *top = window(); top && top->windowHandle())
        app_.addMainWindow(top->windowHandle());
}

} // namespace pellum
