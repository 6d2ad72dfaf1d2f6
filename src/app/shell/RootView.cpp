/*
 * Shows one screen for the model's phase and keeps the banners and the image viewer stacked above
 * it. Model signals drive it: a phase change swaps the screen and then brings the overlays up to
 * date, while the voice notice and the store's write state go straight to the overlay step. That
 * step compares what is on display with what the model now says, so it can run at any time and
 * repeat without harm. Image, failure and stored notices take another path: they become toasts and
 * are removed from where they were kept. No layout manager is involved, because the layers
 * overlap; their geometry is set by hand after every swap, overlay update and resize.
 */
#include "app/shell/RootView.h"

#include "access/LockScreenView.h"
#include "access/OnboardingView.h"
#include "access/UnreadableVaultView.h"

#include "app/model/UIState.h"
#include "app/shell/AppStartup.h"
#include "app/ui/StyledButton.h"
#include "app/ui/Symbols.h"
#include "attachments/ImageViewerOverlay.h"
#include "mainwindow/MainWindowView.h"
#include "platform/UserDefaults.h"
#include "vault/LocalStore.h"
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
    // A count of 3 gives "3 öğe okunamadı; …"; the caller leaves out a count of zero.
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

// A banner: the text and a close button. The voice notice's until the voice
// notes bring theirs, and the one of writes the vault file lacks.
class PlainBanner final : public QWidget {
public:
    // The close button just calls dismiss; the banner does not hide or delete itself. It
    // disappears when the callback changes the state it was built from and updateOverlays() finds
    // it no longer wanted.
    PlainBanner(const QString &name, const QString &text, std::function<void()> dismiss, QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(name);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(14, 8, 8, 8);
        auto *label = new QLabel(text, this);
        // Plain text keeps characters such as "<" in a notice from being taken for markup.
        label->setTextFormat(Qt::PlainText);
        // Wrapping makes the height depend on the width, which layoutLayers() asks for through
        // heightForWidth().
        label->setWordWrap(true);
        label->setFont(themeFont(13, QFont::Normal));
        row->addWidget(label, 1);
        auto *close = new QToolButton(this);
        close->setObjectName(QStringLiteral("dismiss"));
        close->setAutoRaise(true);
        close->setIcon(symbolIcon(QStringLiteral("x"), Palette::of(appearanceOf(this)).textSecondary));
        close->setAccessibleName(QStringLiteral("Kapat"));
        row->addWidget(close, 0, Qt::AlignTop);
        // Calling an empty std::function throws, hence the test before the call.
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
        return new PlainBanner(QStringLiteral("voiceBanner"), text, std::move(dismiss), parent);
    };
    s.imageViewer
        = [](AppModel &app, UIState &ui, QWidget *parent) -> QWidget * { return new ImageViewerOverlay(app, ui, parent); };
    return s;
}

// shownPhase_ takes the model's phase before the body runs, since rebuildScreen() picks its
// factory from it.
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
    connect(&app_.store().writes(), &StoreWrites::changed, this, &RootView::updateOverlays);
}

// Retired screens have no parent, so Qt's deletion of children would not reach them. The ones
// already deleted have left a null QPointer, and deleting null does nothing.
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
    // A signal without a real change must not throw away the current screen and what was typed
    // into it.
    if (phase == shownPhase_)
        return;
    // Set before the rebuild, which reads it to choose the new screen.
    shownPhase_ = phase;
    // Every phase starts its screen afresh.
    rebuildScreen();
    updateOverlays();
    if (phase == AppModel::Phase::unlocked) {
        if (const Vault *vault = app_.vault(); vault && !vault->tamperedIDs().isEmpty())
            ui_.showFailureToast(unreadableItemsText(vault->tamperedIDs().size()), kFailureNoticeSeconds);
        showStoredNotices();
        // A new vault that replaced a file without an account record says
        // where that file was kept.
        if (const std::optional<QString> kept = app_.keptFileNotice()) {
            // kept is a copy of the notice, so its text survives the clearing and can still be
            // shown.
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
        // Without its parent the old screen is out of the view's widget tree at once, though its
        // deletion waits for the event loop. retired_ holds on to it so that the destructor can
        // delete it if the loop does not get there first.
        screen_->deleteLater();
        screen_->setParent(nullptr);
        retired_.push_back(screen_);
    }
    // Drops the entries whose screens have since been deleted, so the list does not grow with each
    // lock and unlock. The screen retired just now is still alive and stays in.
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
    // Two things are tested: that the phase has a table entry, and that the entry holds a
    // function. A factory may also return null; all three cases end in the untitled placeholder.
    QWidget *next = factory && *factory ? (*factory)(app_, ui_, this) : nullptr;
    if (!next)
        next = placeholder(QString(), this);
    screen_ = next;
    // Covers a factory that ignored the parent it was given; with the right parent already set
    // this changes nothing.
    screen_->setParent(this);
    // A new child starts on top of its siblings, so it has to go below the banners and the viewer
    // that are already there.
    screen_->lower();
    screen_->show();
    layoutLayers();
}

void RootView::updateOverlays()
{
    const bool unlocked = app_.phase() == AppModel::Phase::unlocked;

    // The voice-notice banner, at the top, only while unlocked.
    const std::optional<QString> notice = unlocked ? app_.voiceNotice() : std::nullopt;
    // A banner's text is fixed once built, so another text means another banner: going from notice
    // "A" to "B" removes the first here and builds the second in the next block, within the same
    // call.
    if (banner_ && (!notice || *notice != bannerText_)) {
        banner_->hide();
        banner_->deleteLater();
        // Cleared by hand, because the QPointer would stay set until the deferred deletion and
        // block the replacement.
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
        // The factory may return null.
        if (banner_)
            banner_->show();
    }

    // Writes the vault file lacks, in every phase (the lock screen too),
    // until a write lands; a closed banner comes back with another reason.
    const std::optional<SaveFailure> &failure = app_.store().writes().failure();
    // After failure A is closed, dismissedFailure_ equals A and no notice results; a different
    // failure B no longer matches and is shown.
    const std::optional<QString> writeNotice
        = failure && failure != dismissedFailure_ ? std::optional<QString>(failure->notice()) : std::nullopt;
    // With the failure gone the dismissal is forgotten, so the same failure is announced again if
    // it returns later.
    if (!failure)
        dismissedFailure_.reset();
    if (writeBanner_ && (!writeNotice || *writeNotice != writeBannerText_)) {
        writeBanner_->hide();
        // Deferred, because closing this banner leads here from inside its own button's click
        // handler.
        writeBanner_->deleteLater();
        writeBanner_ = nullptr;
    }
    if (writeNotice && !writeBanner_) {
        QPointer<RootView> self(this);
        writeBanner_ = new PlainBanner(
            QStringLiteral("writeBanner"), *writeNotice,
            [self, shown = *failure] {
                if (!self)
                    return;
                self->dismissedFailure_ = shown;
                self->updateOverlays();
            },
            this);
        writeBannerText_ = *writeNotice;
        writeBanner_->show();
    }

    // The image viewer over everything, only while unlocked.
    if (!unlocked && viewer_) {
        // Hidden at once on leaving the unlocked phase, as the deletion itself waits for the event
        // loop.
        viewer_->hide();
        viewer_->deleteLater();
        viewer_ = nullptr;
    }
    if (unlocked && !viewer_ && screens_.imageViewer) {
        viewer_ = screens_.imageViewer(app_, ui_, this);
    }
    // The last one raised ends on top, so the viewer covers both banners.
    if (banner_)
        banner_->raise();
    if (writeBanner_)
        writeBanner_->raise();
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

// The notice is passed by value, so clearing the model's copy cannot disturb it. If the clearing
// signals a change in turn, the second call finds no notice and returns.
void RootView::showNoticeOnce(std::optional<QString> notice, double seconds, void (AppModel::*clear)())
{
    if (!notice)
        return;
    ui_.showFailureToast(*notice, seconds);
    (app_.*clear)();
}

// Reads before removing, so a second call for the same key finds nothing and the notice is told
// once.
std::optional<QString> RootView::takeStoredNotice(const QString &key)
{
    platform::UserDefaults &defaults = app_.defaults();
    std::optional<QString> text = defaults.string(key);
    defaults.remove(key);
    return text;
}

void RootView::showStoredNotices()
{
    if (const std::optional<QString> text = takeStoredNotice(kPasswordFormNoticeKey))
        ui_.showToast(*text, kPasswordFormNoticeSeconds);
    if (const std::optional<QString> text = takeStoredNotice(kLostWritesNoticeKey))
        ui_.showFailureToast(*text, kKeptFileNoticeSeconds);
}

void RootView::layoutLayers()
{
    if (screen_)
        screen_->setGeometry(rect());
    // The banners at the top, one under the other.
    const int margin = 12;
    int top = margin;
    // The write banner takes the top place; without it the voice notice moves up.
    for (QWidget *banner : { writeBanner_.data(), banner_.data() }) {
        if (!banner)
            continue;
        // At a view width of 800 the banner is 560 wide and starts at x = 120; at 400 it is 376
        // wide and starts at 12. A view narrower than both margins would give a negative width,
        // which is raised to 0.
        const int bannerWidth = std::max(0, std::min(width() - 2 * margin, 560));
        // Qt returns -1 for a widget whose height does not depend on its width; the size hint is
        // used then.
        const int forWidth = banner->heightForWidth(bannerWidth);
        const int bannerHeight = forWidth > 0 ? forWidth : banner->sizeHint().height();
        banner->setGeometry((width() - bannerWidth) / 2, top, bannerWidth, bannerHeight);
        // Leaves a gap of 6: a banner 40 high at y = 12 puts the next at 58.
        top += bannerHeight + margin / 2;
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
    // The event is watched, not consumed; QWidget still has to handle it.
    return QWidget::event(event);
}

void RootView::registerWindow()
{
    // A top-level widget has no window handle until its native window is created; until then this
    // does nothing, and a later show or window event tries again. The same window can be passed on
    // more than once.
    if (QWidget *top = window(); top && top->windowHandle())
        app_.addMainWindow(top->windowHandle());
}

} // namespace pellum
