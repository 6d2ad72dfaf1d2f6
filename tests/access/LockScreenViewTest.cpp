#include "access/LockScreenView.h"
#include "access/AccessTestAccess.h"
#include "access/LockScreenController.h"
#include "access/UnreadableVaultView.h"
#include "app/model/AppModelTestAccess.h"
#include "app/ui/AppUITestAccess.h"
#include "app/ui/Callout.h"
#include "app/ui/ProgressSpinner.h"
#include "app/ui/StyledButton.h"
#include "sync/VaultKeys.h"

#include "OnboardingFakes.h"
#include "OnboardingModelFixture.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace pellum;
using namespace pellum::test;

namespace {

class LockScreenViewTest : public OnboardingModelFixture {
protected:
    std::shared_ptr<FakeLockOperations> ops = std::make_shared<FakeLockOperations>();
    std::unique_ptr<LockScreenView> view;

    void showLock(const platform::BiometricAuthenticator &biometrics = platform::UnavailableBiometrics::shared())
    {
        view = std::make_unique<LockScreenView>(*model, ops, biometrics);
        view->resize(700, 800);
        view->show();
        settle();
    }

    // A model started anew over the vault file, which it cannot read, and
    // its screen on display.
    std::unique_ptr<UnreadableVaultView> showUnreadable()
    {
        start();
        EXPECT_EQ(model->phase(), AppModel::Phase::vaultUnreadable);
        auto screen = std::make_unique<UnreadableVaultView>(*model);
        screen->resize(700, 700);
        screen->show();
        settle();
        return screen;
    }

    void TearDown() override
    {
        ops->calls.finishAll();
        view.reset();
    }
};

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

TEST_F(LockScreenViewTest, DoubleReturnStartsOneUnlockAndAWrongPasswordKeepsTheText)
{
    ASSERT_NO_FATAL_FAILURE(startLockedLocalVault(QStringLiteral("doğru parola")));
    showLock();
    EXPECT_EQ(AccessTestAccess::titleLabel(view)->text(), QStringLiteral("Pellum kilitli"));
    EXPECT_EQ(AccessTestAccess::subtitleLabel(view)->text(), QStringLiteral("Hesapsız kasa · yalnızca bu cihaz"));
    EXPECT_FALSE(AccessTestAccess::biometricButton(view)->isVisible());
    EXPECT_FALSE(AccessTestAccess::lockMessageCallout(view));
    EXPECT_EQ(view->window()->focusWidget(), view->passwordField());
    EXPECT_FALSE(AccessTestAccess::unlockButton(view)->isEnabled());
    QTest::keyClick(view->passwordField(), Qt::Key_Return);
    EXPECT_TRUE(ops->calls.list.empty());

    typeText(view->passwordField(), QStringLiteral("yanlış "));
    // Where the field and the button stand before any error is shown.
    const auto placeOf = [&](QWidget *w) { return QRect(w->mapTo(view->window(), QPoint(0, 0)), w->size()); };
    QCoreApplication::processEvents();
    const QRect fieldBefore = placeOf(view->passwordField());
    const QRect buttonBefore = placeOf(AccessTestAccess::unlockButton(view));
    QTest::keyClick(view->passwordField(), Qt::Key_Return);
    QTest::keyClick(view->passwordField(), Qt::Key_Return);
    ASSERT_EQ(ops->calls.count(QStringLiteral("unlock")), 1u);
    EXPECT_EQ(ops->calls.last()->arguments, QStringList { QStringLiteral("yanlış ") });
    EXPECT_EQ(AccessTestAccess::unlockButton(view)->text(), QStringLiteral("Açılıyor…"));
    EXPECT_FALSE(AccessTestAccess::unlockButton(view)->isEnabled());
    EXPECT_TRUE(view->passwordField()->isEnabled());
    // While the vault opens an indicator turns inside the button, before its
    // text.
    ProgressSpinner *spinner = AppUITestAccess::spinner(AccessTestAccess::unlockSpinner(view));
    ASSERT_TRUE(spinner);
    EXPECT_TRUE(spinner->isVisible());
    EXPECT_TRUE(AccessTestAccess::unlockButton(view)->rect().contains(spinner->geometry()));
    EXPECT_LT(spinner->geometry().right(), AccessTestAccess::unlockButton(view)->width() / 2);
    QSignalSpy turns(spinner, &ProgressSpinner::turned);
    EXPECT_TRUE(turns.wait(2000));

    ops->calls.last()->fail(std::make_exception_ptr(AppModel::UnlockException()));
    ASSERT_TRUE(waitUntil([&] { return !view->controller().busy(); }));
    ASSERT_TRUE(AccessTestAccess::errorLine(view)->isVisible());
    EXPECT_EQ(AccessTestAccess::errorLine(view)->text(), QStringLiteral("Ana parola hatalı."));
    // The error line had its room already: nothing moved when it appeared.
    QCoreApplication::processEvents();
    EXPECT_EQ(placeOf(view->passwordField()), fieldBefore);
    EXPECT_EQ(placeOf(AccessTestAccess::unlockButton(view)), buttonBefore);
    EXPECT_EQ(view->passwordField()->text(), QStringLiteral("yanlış "));
    EXPECT_EQ(AccessTestAccess::unlockButton(view)->text(), QStringLiteral("Kilidi aç"));
    EXPECT_FALSE(spinner->isVisible());
}

TEST_F(LockScreenViewTest, LockMessageShowsTheNoticeAndHoldsBackTheAutomaticPrompt)
{
    ASSERT_NO_FATAL_FAILURE(startLockedLocalVault(QStringLiteral("doğru parola")));
    // Biometric unlock on for the next start over the same vault file.
    defaults.setBoolean(QStringLiteral("biometricEnabled"), true);
    start();
    ASSERT_TRUE(model->biometricEnabled());
    AppModelTestAccess::postNotice(model, QStringLiteral("Oturumun sona erdi."), AppModel::NoticeField::voice);
    ASSERT_EQ(model->lockMessage(), QStringLiteral("Oturumun sona erdi."));
    showLock();
    ASSERT_TRUE(AccessTestAccess::lockMessageCallout(view));
    EXPECT_TRUE(AccessTestAccess::lockMessageCallout(view)->isVisible());
    EXPECT_EQ(AccessTestAccess::lockMessageCallout(view)->text().text, QStringLiteral("Oturumun sona erdi."));
    EXPECT_EQ(ops->calls.count(QStringLiteral("unlockWithBiometrics")), 0u);
    ASSERT_TRUE(AccessTestAccess::biometricButton(view)->isVisible());
    EXPECT_EQ(AccessTestAccess::biometricButton(view)->text(), QStringLiteral("Biyometrik kilit ile aç"));
    QTest::mouseClick(AccessTestAccess::biometricButton(view), Qt::LeftButton);
    EXPECT_EQ(ops->calls.count(QStringLiteral("unlockWithBiometrics")), 1u);
}

TEST_F(LockScreenViewTest, WithoutAMessageThePromptStartsOnce)
{
    ASSERT_NO_FATAL_FAILURE(startLockedLocalVault(QStringLiteral("doğru parola")));
    defaults.setBoolean(QStringLiteral("biometricEnabled"), true);
    start();
    showLock();
    EXPECT_EQ(ops->calls.count(QStringLiteral("unlockWithBiometrics")), 1u);
    view->hide();
    view->show();
    settle();
    EXPECT_EQ(ops->calls.count(QStringLiteral("unlockWithBiometrics")), 1u);
}

TEST_F(LockScreenViewTest, WipeConfirmationWantsTheWord)
{
    ASSERT_NO_FATAL_FAILURE(startLockedLocalVault(QStringLiteral("doğru parola")));
    showLock();
    QTest::mouseClick(AccessTestAccess::wipeLink(view), Qt::LeftButton);
    ASSERT_EQ(ops->calls.count(QStringLiteral("dataLossWarning")), 1u);
    ops->calls.last()->succeed();
    ASSERT_TRUE(waitUntil([&] { return AccessTestAccess::wipeDialog(view) != nullptr; }));
    LockScreenWipeSheet *dialog = AccessTestAccess::wipeDialog(view);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Kasa bu cihazdan silinsin mi?"));
    EXPECT_EQ(
        AccessTestAccess::messageLabel(dialog)->text(), QStringLiteral("Bu cihazdaki kasa silinir. Onaylamak için SİL yaz."));
    EXPECT_TRUE(AccessTestAccess::confirmationField(dialog)->text().isEmpty());
    EXPECT_FALSE(AccessTestAccess::wipeButton(dialog)->isEnabled());
    typeText(AccessTestAccess::confirmationField(dialog), QStringLiteral("SIL"));
    EXPECT_TRUE(AccessTestAccess::wipeButton(dialog)->isEnabled());
    typeText(AccessTestAccess::confirmationField(dialog), QStringLiteral("L"));
    EXPECT_FALSE(AccessTestAccess::wipeButton(dialog)->isEnabled());

    // "Vazgeç", then the link again: an empty field.
    QTest::mouseClick(AccessTestAccess::cancelButton(dialog), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return AccessTestAccess::wipeDialog(view) == nullptr; }));
    EXPECT_FALSE(view->controller().confirmReset());
    QTest::mouseClick(AccessTestAccess::wipeLink(view), Qt::LeftButton);
    ops->calls.last()->succeed();
    ASSERT_TRUE(waitUntil([&] { return AccessTestAccess::wipeDialog(view) != nullptr; }));
    dialog = AccessTestAccess::wipeDialog(view);
    EXPECT_TRUE(AccessTestAccess::confirmationField(dialog)->text().isEmpty());
    typeText(AccessTestAccess::confirmationField(dialog), QStringLiteral(" sil"));
    QTest::mouseClick(AccessTestAccess::wipeButton(dialog), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return AccessTestAccess::wipeDialog(view) == nullptr; }));
    EXPECT_EQ(ops->calls.count(QStringLiteral("haltAttachments")), 1u);
}

TEST_F(LockScreenViewTest, WipeAlertIsDestructiveInItsWindowsAppearance)
{
    ASSERT_NO_FATAL_FAILURE(startLockedLocalVault(QStringLiteral("doğru parola")));
    showLock();
    for (const Appearance appearance : { Appearance::light, Appearance::dark }) {
        SCOPED_TRACE(appearance == Appearance::dark ? "dark" : "light");
        const Palette &palette = Palette::of(appearance);
        setForcedAppearance(view->window(), appearance);
        QTest::mouseClick(AccessTestAccess::wipeLink(view), Qt::LeftButton);
        ops->calls.last()->succeed();
        ASSERT_TRUE(waitUntil([&] { return AccessTestAccess::wipeDialog(view) != nullptr; }));
        LockScreenWipeSheet *dialog = AccessTestAccess::wipeDialog(view);
        EXPECT_EQ(appearanceOf(dialog), appearance);
        // The field: the appearance's placeholder colour, which reads on its
        // field colour.
        QLineEdit *field = AccessTestAccess::confirmationField(dialog);
        EXPECT_EQ(field->palette().color(QPalette::PlaceholderText), palette.textTertiary);
        // "Kasayı sil" is filled with the danger colour, faded until the word
        // is typed.
        EXPECT_EQ(AccessTestAccess::wipeButton(dialog)->currentLook().background.rgb(), palette.danger.rgb());
        EXPECT_LT(AccessTestAccess::wipeButton(dialog)->currentLook().background.alphaF(), 0.5);
        typeText(field, QStringLiteral("SİL"));
        ASSERT_TRUE(AccessTestAccess::wipeButton(dialog)->isEnabled());
        EXPECT_EQ(AccessTestAccess::wipeButton(dialog)->currentLook().background, palette.danger);
        QImage image(AccessTestAccess::wipeButton(dialog)->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        AccessTestAccess::wipeButton(dialog)->render(&image);
        EXPECT_EQ(image.pixelColor(12, image.height() / 2), palette.danger);
        QTest::mouseClick(AccessTestAccess::cancelButton(dialog), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return AccessTestAccess::wipeDialog(view) == nullptr; }));
    }
}

TEST_F(LockScreenViewTest, RetryLeavesAnUnreadableFileAsItIs)
{
    ASSERT_NO_FATAL_FAILURE(startLockedLocalVault(QStringLiteral("doğru parola")));
    const QByteArray good = readFile(vaultPath());
    ASSERT_FALSE(good.isEmpty());
    const QByteArray broken = good.left(good.size() / 2);
    writeFile(vaultPath(), broken);
    const std::unique_ptr<UnreadableVaultView> screen = showUnreadable();
    ASSERT_EQ(model->phase(), AppModel::Phase::vaultUnreadable);
    EXPECT_EQ(AccessTestAccess::retryButton(screen)->text(), QStringLiteral("Tekrar dene"));
    for (int i = 0; i < 3; ++i) {
        QTest::mouseClick(AccessTestAccess::retryButton(screen), Qt::LeftButton);
        settle();
        EXPECT_EQ(model->phase(), AppModel::Phase::vaultUnreadable);
        EXPECT_EQ(readFile(vaultPath()), broken);
    }
    // The file becomes readable: one press leaves for the lock screen.
    writeFile(vaultPath(), good);
    QTest::mouseClick(AccessTestAccess::retryButton(screen), Qt::LeftButton);
    EXPECT_EQ(model->phase(), AppModel::Phase::locked);
}

// The advice fits what stands at the vault's path: a folder, a FIFO, a
// file this user may not read, a damaged file. A retry that meets another
// problem gives its advice; nothing at the path is touched.
TEST_F(LockScreenViewTest, TheUnreadableScreenAdvisesWhatFitsTheProblem)
{
    ASSERT_NO_FATAL_FAILURE(startLockedLocalVault(QStringLiteral("doğru parola")));
    const QByteArray good = readFile(vaultPath());
    const QString path = vaultPath();
    const QByteArray native = QFile::encodeName(path);
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkpath(path));
    const std::unique_ptr<UnreadableVaultView> screen = showUnreadable();
    ASSERT_EQ(model->phase(), AppModel::Phase::vaultUnreadable);
    const auto shown = [&] { return AccessTestAccess::adviceCallout(screen)->text().text; };
    EXPECT_EQ(shown(),
        QStringLiteral("Kasa dosyasının yerinde bir klasör duruyor: %1. Klasöre dokunulmadı, hiçbir şey silinmedi. "
                       "Klasörü başka bir yere taşıyıp ya da adını değiştirip tekrar dene.")
            .arg(path));

    ASSERT_TRUE(QDir(path).removeRecursively());
    ASSERT_EQ(::mkfifo(native.constData(), 0600), 0);
    QTest::mouseClick(AccessTestAccess::retryButton(screen), Qt::LeftButton);
    settle();
    EXPECT_EQ(model->phase(), AppModel::Phase::vaultUnreadable);
    EXPECT_EQ(shown(),
        QStringLiteral("Kasa dosyasının yerinde sıradan bir dosya değil, bir FIFO, soket ya da aygıt duruyor: %1. Ona "
                       "dokunulmadı, hiçbir şey silinmedi. Onu bu yoldan kaldırıp tekrar dene.")
            .arg(path));

    ASSERT_EQ(::unlink(native.constData()), 0);
    writeFile(path, good.left(good.size() / 2));
    QTest::mouseClick(AccessTestAccess::retryButton(screen), Qt::LeftButton);
    settle();
    EXPECT_EQ(model->phase(), AppModel::Phase::vaultUnreadable);
    EXPECT_EQ(shown(),
        QStringLiteral("Dosya olduğu gibi bırakıldı, hiçbir şey silinmedi. Cihazın kilidini açıp tekrar dene. Sorun "
                       "sürerse uygulamayı güncelle ya da yedekten geri yüklemeden önce bize yaz."));
    EXPECT_EQ(UnreadableVaultView::advice(VaultLoadProblem::noPermission, path),
        QStringLiteral("Kasa dosyasını okuma iznin yok: %1. Dosya olduğu gibi bırakıldı, hiçbir şey silinmedi. "
                       "Dosyanın sahibini ve izinlerini denetleyip tekrar dene.")
            .arg(path));

    writeFile(path, good);
    QTest::mouseClick(AccessTestAccess::retryButton(screen), Qt::LeftButton);
    EXPECT_EQ(model->phase(), AppModel::Phase::locked);
}

TEST_F(LockScreenViewTest, ReturnInTheWipeConfirmationConfirmsLikeTheButton)
{
    ASSERT_NO_FATAL_FAILURE(startLockedLocalVault(QStringLiteral("doğru parola")));
    showLock();
    QTest::mouseClick(AccessTestAccess::wipeLink(view), Qt::LeftButton);
    ops->calls.last()->succeed();
    ASSERT_TRUE(waitUntil([&] { return AccessTestAccess::wipeDialog(view) != nullptr; }));
    LockScreenWipeSheet *dialog = AccessTestAccess::wipeDialog(view);

    // Without the word Return does nothing, as the disabled button would.
    typeText(AccessTestAccess::confirmationField(dialog), QStringLiteral("SI"));
    QTest::keyClick(AccessTestAccess::confirmationField(dialog), Qt::Key_Return);
    EXPECT_EQ(AccessTestAccess::wipeDialog(view), dialog);
    EXPECT_EQ(ops->calls.count(QStringLiteral("haltAttachments")), 0u);

    typeText(AccessTestAccess::confirmationField(dialog), QStringLiteral("L"));
    QTest::keyClick(AccessTestAccess::confirmationField(dialog), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return AccessTestAccess::wipeDialog(view) == nullptr; }));
    EXPECT_EQ(ops->calls.count(QStringLiteral("haltAttachments")), 1u);
}
