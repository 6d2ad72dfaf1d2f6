#include "access/LockScreenController.h"
#include "access/LockScreenView.h"
#include "access/UnreadableVaultView.h"
#include "app/ui/StyledButton.h"
#include "markdown/Callout.h"
#include "sync/VaultKeys.h"

#include "OnboardingFakes.h"
#include "OnboardingModelFixture.h"

#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QTest>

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
    EXPECT_EQ(view->titleLabel()->text(), QStringLiteral("Pellum kilitli"));
    EXPECT_EQ(view->subtitleLabel()->text(), QStringLiteral("Hesapsız kasa · yalnızca bu cihaz"));
    EXPECT_FALSE(view->biometricButton()->isVisible());
    EXPECT_FALSE(view->lockMessageCallout());
    EXPECT_EQ(view->window()->focusWidget(), view->passwordField());
    EXPECT_FALSE(view->unlockButton()->isEnabled());
    QTest::keyClick(view->passwordField(), Qt::Key_Return);
    EXPECT_TRUE(ops->calls.list.empty());

    typeText(view->passwordField(), QStringLiteral("yanlış "));
    // Where the field and the button stand before any error is shown.
    const auto placeOf = [&](QWidget *w) { return QRect(w->mapTo(view->window(), QPoint(0, 0)), w->size()); };
    QCoreApplication::processEvents();
    const QRect fieldBefore = placeOf(view->passwordField());
    const QRect buttonBefore = placeOf(view->unlockButton());
    QTest::keyClick(view->passwordField(), Qt::Key_Return);
    QTest::keyClick(view->passwordField(), Qt::Key_Return);
    ASSERT_EQ(ops->calls.count(QStringLiteral("unlock")), 1u);
    EXPECT_EQ(ops->calls.last()->arguments, QStringList { QStringLiteral("yanlış ") });
    EXPECT_EQ(view->unlockButton()->text(), QStringLiteral("Açılıyor…"));
    EXPECT_FALSE(view->unlockButton()->isEnabled());
    EXPECT_TRUE(view->passwordField()->isEnabled());

    ops->calls.last()->fail(std::make_exception_ptr(AppModel::UnlockException()));
    ASSERT_TRUE(waitUntil([&] { return !view->controller().busy(); }));
    ASSERT_TRUE(view->errorLine()->isVisible());
    EXPECT_EQ(view->errorLine()->text(), QStringLiteral("Ana parola hatalı."));
    // The error line had its room already: nothing moved when it appeared.
    QCoreApplication::processEvents();
    EXPECT_EQ(placeOf(view->passwordField()), fieldBefore);
    EXPECT_EQ(placeOf(view->unlockButton()), buttonBefore);
    EXPECT_EQ(view->passwordField()->text(), QStringLiteral("yanlış "));
    EXPECT_EQ(view->unlockButton()->text(), QStringLiteral("Kilidi aç"));
}

TEST_F(LockScreenViewTest, LockMessageShowsTheNoticeAndHoldsBackTheAutomaticPrompt)
{
    ASSERT_NO_FATAL_FAILURE(startLockedLocalVault(QStringLiteral("doğru parola")));
    // Biometric unlock on for the next start over the same vault file.
    defaults.setBoolean(QStringLiteral("biometricEnabled"), true);
    start();
    ASSERT_TRUE(model->biometricEnabled());
    model->postNotice(QStringLiteral("Oturumun sona erdi."), AppModel::NoticeField::voice);
    ASSERT_EQ(model->lockMessage(), QStringLiteral("Oturumun sona erdi."));
    showLock();
    ASSERT_TRUE(view->lockMessageCallout());
    EXPECT_TRUE(view->lockMessageCallout()->isVisible());
    EXPECT_EQ(view->lockMessageCallout()->text().text, QStringLiteral("Oturumun sona erdi."));
    EXPECT_EQ(ops->calls.count(QStringLiteral("unlockWithBiometrics")), 0u);
    ASSERT_TRUE(view->biometricButton()->isVisible());
    EXPECT_EQ(view->biometricButton()->text(), QStringLiteral("Biyometrik kilit ile aç"));
    QTest::mouseClick(view->biometricButton(), Qt::LeftButton);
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
    QTest::mouseClick(view->wipeLink(), Qt::LeftButton);
    ASSERT_EQ(ops->calls.count(QStringLiteral("dataLossWarning")), 1u);
    ops->calls.last()->succeed();
    ASSERT_TRUE(waitUntil([&] { return view->wipeDialog() != nullptr; }));
    LockScreenWipeDialog *dialog = view->wipeDialog();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Kasa bu cihazdan silinsin mi?"));
    EXPECT_EQ(dialog->messageLabel()->text(), QStringLiteral("Bu cihazdaki kasa silinir. Onaylamak için SİL yaz."));
    EXPECT_TRUE(dialog->confirmationField()->text().isEmpty());
    EXPECT_FALSE(dialog->wipeButton()->isEnabled());
    typeText(dialog->confirmationField(), QStringLiteral("SIL"));
    EXPECT_TRUE(dialog->wipeButton()->isEnabled());
    typeText(dialog->confirmationField(), QStringLiteral("L"));
    EXPECT_FALSE(dialog->wipeButton()->isEnabled());

    // "Vazgeç", then the link again: an empty field.
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return view->wipeDialog() == nullptr; }));
    EXPECT_FALSE(view->controller().confirmReset());
    QTest::mouseClick(view->wipeLink(), Qt::LeftButton);
    ops->calls.last()->succeed();
    ASSERT_TRUE(waitUntil([&] { return view->wipeDialog() != nullptr; }));
    dialog = view->wipeDialog();
    EXPECT_TRUE(dialog->confirmationField()->text().isEmpty());
    typeText(dialog->confirmationField(), QStringLiteral(" sil"));
    QTest::mouseClick(dialog->wipeButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return view->wipeDialog() == nullptr; }));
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
        QTest::mouseClick(view->wipeLink(), Qt::LeftButton);
        ops->calls.last()->succeed();
        ASSERT_TRUE(waitUntil([&] { return view->wipeDialog() != nullptr; }));
        LockScreenWipeDialog *dialog = view->wipeDialog();
        EXPECT_EQ(appearanceOf(dialog), appearance);
        // The field: the appearance's placeholder colour, which reads on its
        // field colour.
        QLineEdit *field = dialog->confirmationField();
        EXPECT_EQ(field->palette().color(QPalette::PlaceholderText), palette.textTertiary);
        // "Kasayı sil" is filled with the danger colour, faded until the word
        // is typed.
        EXPECT_EQ(dialog->wipeButton()->currentLook().background.rgb(), palette.danger.rgb());
        EXPECT_LT(dialog->wipeButton()->currentLook().background.alphaF(), 0.5);
        typeText(field, QStringLiteral("SİL"));
        ASSERT_TRUE(dialog->wipeButton()->isEnabled());
        EXPECT_EQ(dialog->wipeButton()->currentLook().background, palette.danger);
        QImage image(dialog->wipeButton()->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        dialog->wipeButton()->render(&image);
        EXPECT_EQ(image.pixelColor(12, image.height() / 2), palette.danger);
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return view->wipeDialog() == nullptr; }));
    }
}

TEST_F(LockScreenViewTest, RetryLeavesAnUnreadableFileAsItIs)
{
    ASSERT_NO_FATAL_FAILURE(startLockedLocalVault(QStringLiteral("doğru parola")));
    const QByteArray good = readFile(vaultPath());
    ASSERT_FALSE(good.isEmpty());
    const QByteArray broken = good.left(good.size() / 2);
    writeFile(vaultPath(), broken);
    start();
    ASSERT_EQ(model->phase(), AppModel::Phase::vaultUnreadable);
    UnreadableVaultView screen(*model);
    screen.resize(700, 700);
    screen.show();
    settle();
    EXPECT_EQ(screen.retryButton()->text(), QStringLiteral("Tekrar dene"));
    for (int i = 0; i < 3; ++i) {
        QTest::mouseClick(screen.retryButton(), Qt::LeftButton);
        settle();
        EXPECT_EQ(model->phase(), AppModel::Phase::vaultUnreadable);
        EXPECT_EQ(readFile(vaultPath()), broken);
    }
    // The file becomes readable: one press leaves for the lock screen.
    writeFile(vaultPath(), good);
    QTest::mouseClick(screen.retryButton(), Qt::LeftButton);
    EXPECT_EQ(model->phase(), AppModel::Phase::locked);
}

TEST_F(LockScreenViewTest, ReturnInTheWipeConfirmationConfirmsLikeTheButton)
{
    ASSERT_NO_FATAL_FAILURE(startLockedLocalVault(QStringLiteral("doğru parola")));
    showLock();
    QTest::mouseClick(view->wipeLink(), Qt::LeftButton);
    ops->calls.last()->succeed();
    ASSERT_TRUE(waitUntil([&] { return view->wipeDialog() != nullptr; }));
    LockScreenWipeDialog *dialog = view->wipeDialog();

    // Without the word Return does nothing, as the disabled button would.
    typeText(dialog->confirmationField(), QStringLiteral("SI"));
    QTest::keyClick(dialog->confirmationField(), Qt::Key_Return);
    EXPECT_EQ(view->wipeDialog(), dialog);
    EXPECT_EQ(ops->calls.count(QStringLiteral("haltAttachments")), 0u);

    typeText(dialog->confirmationField(), QStringLiteral("L"));
    QTest::keyClick(dialog->confirmationField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return view->wipeDialog() == nullptr; }));
    EXPECT_EQ(ops->calls.count(QStringLiteral("haltAttachments")), 1u);
}
