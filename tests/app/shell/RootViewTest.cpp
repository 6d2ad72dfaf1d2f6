#include "access/LockScreenView.h"
#include "access/OnboardingView.h"
#include "app/model/UIState.h"
#include "app/shell/RootView.h"
#include "mainwindow/MainWindowView.h"

#include "app/model/AppModelTestSupport.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>

using namespace pellum;
using namespace pellum::test;

namespace {

// Counts the screens made per phase and keeps the last of each.
struct ScreenLog {
    std::map<QString, int> made;
    std::map<QString, QPointer<QWidget>> last;

    RootScreens::Screen screen(const QString &name)
    {
        return [this, name](AppModel &, UIState &, QWidget *parent) {
            ++made[name];
            auto *w = new QLabel(name, parent);
            w->setObjectName(name);
            last[name] = w;
            return w;
        };
    }
};

class RootViewTest : public AppModelFixture {
protected:
    RootScreens screens()
    {
        RootScreens s = RootScreens::standard();
        s.onboarding = log.screen(QStringLiteral("onboarding"));
        s.locked = log.screen(QStringLiteral("locked"));
        s.vaultUnreadable = log.screen(QStringLiteral("unreadable"));
        s.unlocked = log.screen(QStringLiteral("unlocked"));
        s.imageViewer = [this](AppModel &, UIState &, QWidget *parent) {
            ++viewersMade;
            return new QWidget(parent);
        };
        return s;
    }

    void unlock(const QString &password = QStringLiteral("yerel parola"))
    {
        awaitTask(model->unlock(password));
        ASSERT_EQ(model->phase(), AppModel::Phase::unlocked);
        QCoreApplication::processEvents();
    }

    ScreenLog log;
    int viewersMade = 0;
    UIState ui { &clock };
};

} // namespace

TEST_F(RootViewTest, EachPhaseGetsAFreshScreen)
{
    start();
    RootView view(*model, ui, screens());
    EXPECT_EQ(view.screen()->objectName(), QStringLiteral("onboarding"));

    awaitTask(model->createLocalVault(QStringLiteral("yerel parola")));
    EXPECT_EQ(view.screen()->objectName(), QStringLiteral("unlocked"));

    model->lock();
    EXPECT_EQ(view.screen()->objectName(), QStringLiteral("locked"));
    unlock();
    model->lock();
    unlock();
    // Every unlock made a new main screen, every lock a new lock screen.
    EXPECT_EQ(log.made[QStringLiteral("unlocked")], 3);
    EXPECT_EQ(log.made[QStringLiteral("locked")], 2);
    EXPECT_EQ(view.screen(), log.last[QStringLiteral("unlocked")].data());
    QCoreApplication::processEvents();
    EXPECT_EQ(view.findChildren<QLabel *>(QStringLiteral("locked")).size(), 0);
}

TEST_F(RootViewTest, TheStandardScreens)
{
    start();
    RootView view(*model, ui);
    EXPECT_NE(qobject_cast<OnboardingView *>(view.screen()), nullptr);
    awaitTask(model->createLocalVault(QStringLiteral("yerel parola")));
    EXPECT_NE(qobject_cast<MainWindowView *>(view.screen()), nullptr);
    model->lock();
    EXPECT_NE(qobject_cast<LockScreenView *>(view.screen()), nullptr);
    EXPECT_EQ(view.voiceBanner(), nullptr);

    // A phase without a screen in the table shows a placeholder.
    RootScreens empty;
    RootView bare(*model, ui, empty);
    ASSERT_NE(bare.screen(), nullptr);
    EXPECT_EQ(bare.screen()->objectName(), QStringLiteral("placeholder"));
}

TEST_F(RootViewTest, OverlaysOnlyWhileUnlocked)
{
    startLocalVault();
    RootView view(*model, ui, screens());
    EXPECT_EQ(view.voiceBanner(), nullptr);
    EXPECT_NE(view.imageViewer(), nullptr);

    model->postNotice(QStringLiteral("Kayıt notuna eklendi."), AppModel::NoticeField::voice);
    ASSERT_NE(view.voiceBanner(), nullptr);
    // The viewer stays above the banner.
    const QObjectList &children = view.children();
    EXPECT_GT(children.indexOf(view.imageViewer()), children.indexOf(view.voiceBanner()));

    model->lock();
    EXPECT_EQ(view.voiceBanner(), nullptr);
    EXPECT_EQ(view.imageViewer(), nullptr);
    // A voice notice arriving while locked goes to the lock message instead.
    model->postNotice(QStringLiteral("Kayıt durdu."), AppModel::NoticeField::voice);
    EXPECT_EQ(view.voiceBanner(), nullptr);

    unlock();
    if (model->voiceNotice()) {
        ASSERT_NE(view.voiceBanner(), nullptr);
        // Dismissing clears the model's notice and the banner.
        auto *dismiss = view.voiceBanner()->findChild<QAbstractButton *>(QStringLiteral("dismiss"));
        ASSERT_NE(dismiss, nullptr);
        dismiss->click();
        EXPECT_EQ(model->voiceNotice(), std::nullopt);
        EXPECT_EQ(view.voiceBanner(), nullptr);
    }
    EXPECT_NE(view.imageViewer(), nullptr);
    EXPECT_EQ(viewersMade, 2);
}

TEST_F(RootViewTest, ImageNoticesBecomeToasts)
{
    startLocalVault();
    RootView view(*model, ui, screens());
    int toasts = 0;
    QObject::connect(&ui, &UIState::toastChanged, [&] {
        if (ui.toast())
            ++toasts;
    });
    for (int i = 0; i < 2; ++i) {
        model->postNotice(QStringLiteral("Görsel eklenemedi."), AppModel::NoticeField::image);
        EXPECT_EQ(ui.toast(), QStringLiteral("Görsel eklenemedi."));
        EXPECT_EQ(model->imageNotice(), std::nullopt);
        advance(std::chrono::milliseconds(1900));
        EXPECT_EQ(ui.toast(), std::nullopt);
    }
    EXPECT_EQ(toasts, 2);
}

TEST_F(RootViewTest, PasswordFormNoticeOnceAfterTheNextUnlock)
{
    startLocalVault();
    RootView view(*model, ui, screens());
    model->lock();
    defaults.setString(QStringLiteral("passwordFormNotice"), QStringLiteral("Yarım kalan parola formu saklandı."));
    unlock();
    EXPECT_EQ(ui.toast(), QStringLiteral("Yarım kalan parola formu saklandı."));
    EXPECT_FALSE(defaults.value(QStringLiteral("passwordFormNotice")).has_value());
    advance(std::chrono::milliseconds(3900));
    EXPECT_TRUE(ui.toast().has_value());
    advance(std::chrono::milliseconds(200));
    EXPECT_EQ(ui.toast(), std::nullopt);

    model->lock();
    unlock();
    EXPECT_EQ(ui.toast(), std::nullopt);
}

TEST_F(RootViewTest, ANewVaultSaysWhereTheFileWithoutAnAccountWasKept)
{
    // Readable, with a sealed item, but no account record: onboarding.
    const QByteArray old = R"({"version":1,"cursor":3,"wrappedDek":null,)"
                           R"("items":[{"id":"b","kind":"note","payload":"v1.q","deleted":false,"rev":2,"dirty":false}]})";
    ASSERT_TRUE(QDir().mkpath(QFileInfo(vaultPath()).path()));
    {
        QFile file(vaultPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(old);
    }
    start();
    ASSERT_EQ(model->phase(), AppModel::Phase::onboarding);
    RootView view(*model, ui, screens());

    awaitTask(model->createLocalVault(QStringLiteral("yerel parola")));
    ASSERT_EQ(model->phase(), AppModel::Phase::unlocked);
    const QStringList kept = QDir(QFileInfo(vaultPath()).path())
                                 .entryList({ QStringLiteral("vault.json.*.bak") }, QDir::Files | QDir::Hidden);
    ASSERT_EQ(kept.size(), 1);
    const QString path = QFileInfo(vaultPath()).path() + QLatin1Char('/') + kept.first();
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), old);
    }
    EXPECT_EQ(ui.toast(), QStringLiteral("Hesap kaydı olmayan eski kasa dosyası silinmedi, şurada saklandı: ") + path);
    EXPECT_EQ(model->keptFileNotice(), std::nullopt);

    // Said once: the next unlock is quiet, and so is a new vault over a file
    // that had one.
    advance(std::chrono::milliseconds(8100));
    EXPECT_EQ(ui.toast(), std::nullopt);
    model->lock();
    unlock();
    EXPECT_EQ(ui.toast(), std::nullopt);
    awaitTask(model->resetDevice());
    awaitTask(model->createLocalVault(QStringLiteral("yerel parola")));
    EXPECT_EQ(ui.toast(), std::nullopt);
}
