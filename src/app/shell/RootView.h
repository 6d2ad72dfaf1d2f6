#pragma once

// The content of the main window: the screen of the model's phase, the
// banners over it (writes the vault file lacks, in every phase; the voice
// notice) and the image viewer over everything, and the toasts for the
// notices of the model and of the last run. The screens come from a small
// factory table (RootScreens); a phase without a screen there (a test's
// table) shows a plain placeholder.

#include "app/model/AppModel.h"
#include "vault/SaveFailure.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

namespace pellum {

class UIState;

struct RootScreens {
    using Screen = std::function<QWidget *(AppModel &, UIState &, QWidget *parent)>;
    // A banner with the text and a dismiss action.
    using Banner = std::function<QWidget *(const QString &text, std::function<void()> dismiss, QWidget *parent)>;

    Screen onboarding;
    Screen locked;
    Screen vaultUnreadable;
    Screen unlocked;
    Banner voiceBanner;
    // The image viewer overlay; it shows itself while the viewer holds an
    // item. Created only while unlocked.
    Screen imageViewer;

    // The screens of this build.
    static RootScreens standard();
};

class RootView final : public QWidget {
    Q_OBJECT

public:
    RootView(AppModel &app, UIState &ui, RootScreens screens = RootScreens::standard(), QWidget *parent = nullptr);
    ~RootView() override;

    // A placeholder screen: the phase's name on the background.
    static QWidget *placeholder(const QString &title, QWidget *parent);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;

private:
    friend struct AppShellTestAccess;

    void phaseChanged();
    void rebuildScreen();
    void updateOverlays();
    void imageNoticeChanged();
    void failureNoticeChanged();
    // A notice of the model as a failure toast, then cleared in the model.
    void showNoticeOnce(std::optional<QString> notice, double seconds, void (AppModel::*clear)());
    // What an earlier run left in the user's defaults to be told once after
    // an unlock: a kept password form, writes it could not make.
    void showStoredNotices();
    std::optional<QString> takeStoredNotice(const QString &key);
    void layoutLayers();
    void registerWindow();

    AppModel &app_;
    UIState &ui_;
    RootScreens screens_;
    AppModel::Phase shownPhase_;
    QPointer<QWidget> screen_;
    std::vector<QPointer<QWidget>> retired_;
    QPointer<QWidget> banner_;
    QString bannerText_;
    QPointer<QWidget> writeBanner_;
    QString writeBannerText_;
    std::optional<SaveFailure> dismissedFailure_;
    QPointer<QWidget> viewer_;
};

} // namespace pellum
