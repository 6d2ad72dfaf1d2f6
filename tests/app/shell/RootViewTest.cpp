/*
 * Drives an AppModel through its phases and checks what RootView shows for each: the screen, the
 * banners and image viewer over it, and the model notices that turn into toasts. In most tests
 * labels named after the phase replace the screens, so a test can tell them apart and count how
 * often each was made. Toasts live in the UIState, which runs on the fixture's clock, so tests end
 * them with advance() instead of waiting. Each test starts the model first, then builds the view,
 * then changes the model and looks at the result.
 */
#include "access/LockScreenView.h"
#include "access/OnboardingView.h"
#include "app/model/UIState.h"
#include "app/shell/AppStartup.h"
#include "app/shell/RootView.h"
#include "mainwindow/MainWindowView.h"

#include "app/model/AppModelTestAccess.h"
#include "app/model/AppModelTestSupport.h"
#include "app/shell/AppShellTestAccess.h"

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
    // A name that was not made yet reads as 0, because operator[] adds a zero entry.
    std::map<QString, int> made;
    // A QPointer turns null when its widget is deleted, so an entry does not dangle after RootView
    // has replaced that screen.
    std::map<QString, QPointer<QWidget>> last;

    // The factory keeps a pointer to this log, so the log has to outlive each view built with it.
    // The fixture holds the log as a member and the views are locals of the test bodies, which
    // gives that order.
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

// The items of the vault file on disk.
std::vector<StoredItem> itemsOnDisk(const QString &path)
{
    QFile file(path);
    // A file that can't be opened and one that doesn't decode both give an empty list, the same
    // result as a vault without items.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const std::optional<VaultFile> decoded = VaultFile::decode(file.readAll());
    return decoded ? decoded->items.toVector() : std::vector<StoredItem> {};
}

class RootViewTest : public AppModelFixture {
protected:
    // Starts from the standard table and overrides four screens and the image viewer; whatever
    // else the table holds keeps its standard factory.
    RootScreens screens()
    {
        RootScreens s = RootScreens::standard();
        s.onboarding = log.screen(QStringLiteral("onboarding"));
        s.locked = log.screen(QStringLiteral("locked"));
        s.vaultUnreadable = log.screen(QStringLiteral("unreadable"));
        s.unlocked = log.screen(QStringLiteral("unlocked"));
        s.imageViewer = [this](AppModel &, UIState &, QWidget *parent) {
            // Counted apart from the log, since the viewer is an overlay and not the screen of a
            // phase.
            ++viewersMade;
            return new QWidget(parent);
        };
        return s;
    }

    // Needs a locked model and the password the vault was made with. The ASSERT leaves only this
    // helper, not the calling test, so a failed unlock is recorded and the test body runs on.
    void unlock(const QString &password = QStringLiteral("yerel parola"))
    {
        awaitTask(model->unlock(password));
        ASSERT_EQ(model->phase(), AppModel::Phase::unlocked);
        // Runs what the unlock posted to the event loop, so that callers can check toasts and
        // screens right after the call.
        QCoreApplication::processEvents();
    }

    ScreenLog log;
    int viewersMade = 0;
    // The clock belongs to the base class, so it is built before this member and destroyed after
    // it.
    UIState ui { &clock };
};

} // namespace

TEST_F(RootViewTest, EachPhaseGetsAFreshScreen)
{
    start();
    RootView view(*model, ui, screens());
    EXPECT_EQ(AppShellTestAccess::screen(view)->objectName(), QStringLiteral("onboarding"));

    awaitTask(model->createLocalVault(QStringLiteral("yerel parola")));
    EXPECT_EQ(AppShellTestAccess::screen(view)->objectName(), QStringLiteral("unlocked"));

    model->lock();
    EXPECT_EQ(AppShellTestAccess::screen(view)->objectName(), QStringLiteral("locked"));
    // Creating the vault already made one unlocked screen. The sequence lock, unlock, lock, unlock
    // then adds two of each kind, which gives 3 unlocked and 2 locked.
    unlock();
    model->lock();
    unlock();
    // Every unlock made a new main screen, every lock a new lock screen.
    EXPECT_EQ(log.made[QStringLiteral("unlocked")], 3);
    EXPECT_EQ(log.made[QStringLiteral("locked")], 2);
    EXPECT_EQ(AppShellTestAccess::screen(view), log.last[QStringLiteral("unlocked")].data());
    // Events run before the search so that old lock screens whose deletion was put off to the
    // event loop are not found as children.
    QCoreApplication::processEvents();
    EXPECT_EQ(view.findChildren<QLabel *>(QStringLiteral("locked")).size(), 0);
}

TEST_F(RootViewTest, TheStandardScreens)
{
    start();
    // Without a third argument the view uses its default table; the casts give null if a screen is
    // of another type.
    RootView view(*model, ui);
    EXPECT_NE(qobject_cast<OnboardingView *>(AppShellTestAccess::screen(view)), nullptr);
    awaitTask(model->createLocalVault(QStringLiteral("yerel parola")));
    EXPECT_NE(qobject_cast<MainWindowView *>(AppShellTestAccess::screen(view)), nullptr);
    model->lock();
    EXPECT_NE(qobject_cast<LockScreenView *>(AppShellTestAccess::screen(view)), nullptr);
    EXPECT_EQ(AppShellTestAccess::voiceBanner(view), nullptr);

    // A phase without a screen in the table shows a placeholder.
    RootScreens empty;
    // A second view on the same model, which is locked by now; the table has no entry for that
    // phase.
    RootView bare(*model, ui, empty);
    ASSERT_NE(AppShellTestAccess::screen(bare), nullptr);
    EXPECT_EQ(AppShellTestAccess::screen(bare)->objectName(), QStringLiteral("placeholder"));
}

TEST_F(RootViewTest, OverlaysOnlyWhileUnlocked)
{
    // The vault is already unlocked when the view is built, so the overlays must come from the
    // constructor and not from a phase change.
    startLocalVault();
    RootView view(*model, ui, screens());
    EXPECT_EQ(AppShellTestAccess::voiceBanner(view), nullptr);
    EXPECT_NE(AppShellTestAccess::imageViewer(view), nullptr);

    AppModelTestAccess::postNotice(model, QStringLiteral("Kayıt notuna eklendi."), AppModel::NoticeField::voice);
    ASSERT_NE(AppShellTestAccess::voiceBanner(view), nullptr);
    // The viewer stays above the banner.
    const QObjectList &children = view.children();
    // Qt stacks sibling widgets in the order of the child list, the last one on top, so a higher
    // index means the viewer covers the banner.
    EXPECT_GT(children.indexOf(AppShellTestAccess::imageViewer(view)), children.indexOf(AppShellTestAccess::voiceBanner(view)));

    model->lock();
    EXPECT_EQ(AppShellTestAccess::voiceBanner(view), nullptr);
    EXPECT_EQ(AppShellTestAccess::imageViewer(view), nullptr);
    // A voice notice arriving while locked goes to the lock message instead.
    AppModelTestAccess::postNotice(model, QStringLiteral("Kayıt durdu."), AppModel::NoticeField::voice);
    EXPECT_EQ(AppShellTestAccess::voiceBanner(view), nullptr);

    unlock();
    // Whether the notice outlives the unlock is left to the model; the banner is only required if
    // the model still holds one.
    if (model->voiceNotice()) {
        ASSERT_NE(AppShellTestAccess::voiceBanner(view), nullptr);
        // Dismissing clears the model's notice and the banner.
        auto *dismiss = AppShellTestAccess::voiceBanner(view)->findChild<QAbstractButton *>(QStringLiteral("dismiss"));
        ASSERT_NE(dismiss, nullptr);
        dismiss->click();
        EXPECT_EQ(model->voiceNotice(), std::nullopt);
        EXPECT_EQ(AppShellTestAccess::voiceBanner(view), nullptr);
    }
    EXPECT_NE(AppShellTestAccess::imageViewer(view), nullptr);
    // One viewer from building the view unlocked and one from the unlock after the lock. Locking
    // drops the first, so it can't be reused.
    EXPECT_EQ(viewersMade, 2);
}

TEST_F(RootViewTest, ImageNoticesBecomeToasts)
{
    startLocalVault();
    RootView view(*model, ui, screens());
    int toasts = 0;
    QObject::connect(&ui, &UIState::toastChanged, [&] {
        // Counts only changes that leave a toast behind, so a signal for a toast going away adds
        // nothing.
        if (ui.toast())
            ++toasts;
    });
    // The same text goes through twice. The second round only works because the first cleared the
    // model's notice, so an equal text still counts as new.
    for (int i = 0; i < 2; ++i) {
        AppModelTestAccess::postNotice(model, QStringLiteral("Görsel eklenemedi."), AppModel::NoticeField::image);
        EXPECT_EQ(ui.toast(), QStringLiteral("Görsel eklenemedi."));
        EXPECT_EQ(model->imageNotice(), std::nullopt);
        // An image toast is gone after 1.9 seconds, much sooner than a failure toast.
        advance(std::chrono::milliseconds(1900));
        EXPECT_EQ(ui.toast(), std::nullopt);
    }
    EXPECT_EQ(toasts, 2);
}

TEST_F(RootViewTest, FailureNoticesBecomeToastsOnce)
{
    startLocalVault();
    RootView view(*model, ui, screens());
    AppModelTestAccess::setFailureNotice(model, QStringLiteral("Anahtar yazılamadı."));
    EXPECT_EQ(ui.toast(), QStringLiteral("Anahtar yazılamadı."));
    EXPECT_EQ(model->failureNotice(), std::nullopt);
    // The toast still stands at 7.9 seconds and is gone at 7.9 + 0.2 = 8.1, which puts its end
    // between the two.
    advance(std::chrono::milliseconds(7900));
    EXPECT_EQ(ui.toast(), QStringLiteral("Anahtar yazılamadı."));
    advance(std::chrono::milliseconds(200));
    EXPECT_EQ(ui.toast(), std::nullopt);
}

TEST_F(RootViewTest, PasswordFormNoticeOnceAfterTheNextUnlock)
{
    startLocalVault();
    RootView view(*model, ui, screens());
    model->lock();
    // Stored while locked, so the next unlock is the first to find it. Showing it removes the key,
    // which is why the second unlock below stays quiet.
    defaults.setString(QStringLiteral("passwordFormNotice"), QStringLiteral("Yarım kalan parola formu saklandı."));
    unlock();
    EXPECT_EQ(ui.toast(), QStringLiteral("Yarım kalan parola formu saklandı."));
    EXPECT_FALSE(defaults.value(QStringLiteral("passwordFormNotice")).has_value());
    // Shorter than a failure toast: still there at 3.9 seconds, gone at 4.1.
    advance(std::chrono::milliseconds(3900));
    EXPECT_TRUE(ui.toast().has_value());
    advance(std::chrono::milliseconds(200));
    EXPECT_EQ(ui.toast(), std::nullopt);

    model->lock();
    unlock();
    EXPECT_EQ(ui.toast(), std::nullopt);
}

TEST_F(RootViewTest, EveryUnlockSaysHowManyItemsCouldNotBeRead)
{
    startLocalVault();
    RootView view(*model, ui, screens());
    model->lock();
    unlock();
    EXPECT_EQ(ui.toast(), std::nullopt); // all of it read
    model->lock();

    // Two items sealed under another key, and two of one id.
    const SymmetricKey other = randomDataKey();
    // All four are sealed with the other key while the associated data fits their own id and kind,
    // so it is the key that keeps them shut. The last two ids differ only in case. Each counts as
    // one unreadable item, hence the 4 in the toast.
    for (const QString &id :
        { QStringLiteral("x1"), QStringLiteral("x2"), QStringLiteral("ikiz"), QStringLiteral("IKIZ") })
        store->file.items.push_back(StoredItem { id, kinds::note,
            sealBytes(QByteArray("{}"), other, itemAssociatedData(id, kinds::note)), false, 0, false });
    // The items went straight into the store's file, past its own methods, so the index is rebuilt
    // by hand before saving.
    store->rebuildIndex();
    store->save();
    // Taken from the disk after the save, to compare with the file once the vault was opened,
    // reloaded and locked again.
    const std::vector<StoredItem> before = itemsOnDisk(vaultPath());
    unlock();
    EXPECT_EQ(ui.toast(), QStringLiteral("4 öğe okunamadı; dosyada olduğu gibi bırakıldı."));
    EXPECT_EQ(ui.toastKind(), UIState::ToastKind::failure);
    advance(std::chrono::milliseconds(8100));
    EXPECT_EQ(ui.toast(), std::nullopt);
    // Said after the unlock, not again while the vault stays open.
    model->vault()->reload();
    QCoreApplication::processEvents();
    EXPECT_EQ(ui.toast(), std::nullopt);
    model->lock();
    // Items that could not be read must stay in the file unchanged, as the toast promises.
    EXPECT_EQ(itemsOnDisk(vaultPath()), before);
    unlock();
    EXPECT_EQ(ui.toast(), QStringLiteral("4 öğe okunamadı; dosyada olduğu gibi bırakıldı."));
}

TEST_F(RootViewTest, ANewVaultSaysWhereTheFileWithoutAnAccountWasKept)
{
    // Readable, with a sealed item, but no account record: onboarding.
    const QByteArray old = R"({"version":1,"cursor":3,"wrappedDek":null,)"
                           R"("items":[{"id":"b","kind":"note","payload":"v1.q","deleted":false,"rev":2,"dirty":false}]})";
    // The old file has to be in place before start(), which reads it to choose the phase; its
    // folder may not exist yet.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(vaultPath()).path()));
    {
        // The inner block closes the file, and so flushes it, before the model reads it.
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
    // The toast names the full path, so the expected text is built from the name found on disk.
    const QString path = QFileInfo(vaultPath()).path() + QLatin1Char('/') + kept.first();
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The old file is kept byte for byte, not decoded and written anew.
        EXPECT_EQ(file.readAll(), old);
    }
    EXPECT_EQ(ui.toast(), QStringLiteral("Hesap kaydı olmayan eski kasa dosyası silinmedi, şurada saklandı: ") + path);
    EXPECT_EQ(model->keptFileNotice(), std::nullopt);

    // Said once: the next unlock is quiet, and so is a new vault over a file
    // that had one.
    advance(std::chrono::milliseconds(8100));
    // The first toast must be gone by now, or the checks for no toast below would see it.
    EXPECT_EQ(ui.toast(), std::nullopt);
    model->lock();
    unlock();
    EXPECT_EQ(ui.toast(), std::nullopt);
    awaitTask(model->resetDevice());
    awaitTask(model->createLocalVault(QStringLiteral("yerel parola")));
    EXPECT_EQ(ui.toast(), std::nullopt);
}

// A change the disk does not take is said over every screen, the lock
// screen too, until the store's retry writes it; a closed banner stays
// closed for that failure. The next unlock after a run that ended with
// such changes says they were lost.
TEST_F(RootViewTest, WritesTheFileLacksAreShownOverEveryScreenUntilTheyLand)
{
    startLocalVault();
    RootView view(*model, ui, screens());
    EXPECT_EQ(AppShellTestAccess::writeBanner(view), nullptr);
    // Gives an empty string when there is no banner or no label in it, so a check on the text
    // fails instead of crashing.
    const auto bannerText = [&] {
        QWidget *banner = AppShellTestAccess::writeBanner(view);
        const QLabel *label = banner ? banner->findChild<QLabel *>() : nullptr;
        return label ? label->text() : QString();
    };
    // Waits for the background write first, then runs the events several times, since handling one
    // event can post another.
    const auto settle = [&] {
        store->waitForWrites();
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    };

    fileSystem.failRename = true; // ENOSPC
    // Used only before the lock; after the later unlock the vault is fetched from the model again.
    Vault &vault = *model->vault();
    vault.changeInBackground([&] { vault.createNote(QStringLiteral("Alışveriş"), QStringLiteral("süt")); }, nullptr);
    settle();
    EXPECT_TRUE(bannerText().contains(QStringLiteral("Diskte yer kalmadı.")));

    // Locks while the note is still unwritten: the lock screen replaces the main screen, but the
    // banner has to stay.
    model->lock();
    settle();
    EXPECT_EQ(AppShellTestAccess::screen(view)->objectName(), QStringLiteral("locked"));
    EXPECT_TRUE(bannerText().contains(QStringLiteral("Diskte yer kalmadı.")));
    auto *dismiss = AppShellTestAccess::writeBanner(view)->findChild<QAbstractButton *>(QStringLiteral("dismiss"));
    ASSERT_NE(dismiss, nullptr);
    dismiss->click();
    EXPECT_EQ(AppShellTestAccess::writeBanner(view), nullptr);
    advance(std::chrono::seconds(5)); // tried again, refused again
    settle();
    EXPECT_EQ(AppShellTestAccess::writeBanner(view), nullptr);

    fileSystem.failRename = false;
    // The store tries again within five seconds, and this time the rename succeeds.
    advance(std::chrono::seconds(5));
    settle();
    EXPECT_FALSE(store->writes().failure());
    // A second store reads the file afresh, so the one dirty item, the first note, is proven to be
    // on disk and not just in memory.
    LocalStore reread(vaultPath());
    EXPECT_EQ(reread.dirtyCount(), 1);

    // A write refused again brings the banner back.
    fileSystem.failRename = true;
    // The earlier failure ended with a successful write, so this one is new and the closed banner
    // may show again.
    unlock();
    model->vault()->changeInBackground([&] { model->vault()->createNote(QStringLiteral("İkinci")); }, nullptr);
    settle();
    EXPECT_NE(AppShellTestAccess::writeBanner(view), nullptr);
    fileSystem.failRename = false;
    advance(std::chrono::seconds(5));
    settle();
    EXPECT_EQ(AppShellTestAccess::writeBanner(view), nullptr);

    model->lock();
    // Set by hand as if an earlier run had left it; the unlock shows the text and removes the key.
    defaults.setString(kLostWritesNoticeKey, QStringLiteral("Pellum son kapandığında..."));
    unlock();
    EXPECT_EQ(ui.toast(), QStringLiteral("Pellum son kapandığında..."));
    EXPECT_FALSE(defaults.value(kLostWritesNoticeKey).has_value());
}
