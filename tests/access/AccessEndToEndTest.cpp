// The screens over the real application model and the loopback server:
// an account is created with its e-mail code, locked, and opened again.
#include "access/AccessTestAccess.h"
#include "access/LockScreenController.h"
#include "access/LockScreenView.h"
#include "access/MasterPasswordFormView.h"
#include "access/OnboardingView.h"
#include "app/ui/StyledButton.h"
#include "vault/LocalStore.h"

#include "OnboardingModelFixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

using namespace pellum;
using namespace pellum::test;

namespace {

// Drives the access views by simulated clicks and typing, then checks the outcome on three sides:
// the model's phase, the widgets, and the requests and accounts the loopback server recorded.
// start() has to run first, since the views take the model by reference. Work finishes
// asynchronously, so a step that starts it is followed by waitUntil or awaitTask before its result
// is read. waitIdle lets remaining work end before the model is locked or the test returns.
// Sign-up codes are read from the server object, which stands in for the mailbox.
class AccessEndToEnd : public OnboardingModelFixture { };

} // namespace

// Carries one account through the phases onboarding, unlocked, locked and unlocked again. The
// failed attempt comes before the good one, so the last part also shows that an error does not
// block a later unlock.
TEST_F(AccessEndToEnd, CreateAccountLockUnlockAndWrongPassword)
{
    const QString email = QStringLiteral("ayse@example.org");
    const QString password = QStringLiteral("uzun ve gizli parola");
    start(serverConfig());
    ASSERT_EQ(model->phase(), AppModel::Phase::onboarding);

    auto onboarding = std::make_unique<OnboardingView>(*model);
    onboarding->resize(800, 900);
    onboarding->show();
    settle();
    QTest::mouseClick(AccessTestAccess::createAccountButton(onboarding), Qt::LeftButton);
    settle();
    MasterPasswordFormView *form = AccessTestAccess::form(onboarding);
    ASSERT_TRUE(form);
    typeText(AccessTestAccess::emailField(form), QStringLiteral(" Ayse@Example.org"));
    typeText(AccessTestAccess::passwordField(form), password);
    typeText(AccessTestAccess::confirmField(form), password);
    AccessTestAccess::acknowledgement(form)->setChecked(true);
    ASSERT_TRUE(AccessTestAccess::submitButton(form)->isEnabled());
    // Return in the last password field submits the form, the same as pressing the button just
    // found enabled.
    QTest::keyClick(AccessTestAccess::confirmField(form), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return AccessTestAccess::codeStep(form)->isVisible(); }));
    EXPECT_EQ(server.count("POST", "/api/auth/signup/code"), 1u);
    EXPECT_EQ(model->signupCodeSends().recentSends(email, Date::now()).size(), 1u);
    EXPECT_EQ(AccessTestAccess::resendButton(form)->text(), QStringLiteral("Kodu yeniden gönder (60 sn)"));

    const std::optional<std::string> code = server.signupCode(email.toStdString());
    ASSERT_TRUE(code.has_value());
    typeText(AccessTestAccess::codeField(form), QString::fromStdString(*code));
    ASSERT_TRUE(AccessTestAccess::createButton(form)->isEnabled());
    QTest::mouseClick(AccessTestAccess::createButton(form), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return model->phase() == AppModel::Phase::unlocked; }));
    EXPECT_TRUE(server.hasAccount(email.toStdString()));
    // The root view would drop the onboarding screen now.
    onboarding.reset();
    // Work that the new account started may still be running after the phase changes; it has to
    // end before the vault is locked.
    waitIdle();

    model->lock();
    ASSERT_EQ(model->phase(), AppModel::Phase::locked);
    auto lock = std::make_unique<LockScreenView>(*model);
    lock->resize(700, 800);
    lock->show();
    settle();
    EXPECT_EQ(AccessTestAccess::subtitleLabel(lock)->text(), email);

    typeText(lock->passwordField(), QStringLiteral("yanlış parola"));
    QTest::keyClick(lock->passwordField(), Qt::Key_Return);
    // A wrong password leaves the phase at locked, so there is no phase change to wait for. The
    // end of the attempt shows in the controller's busy flag instead.
    ASSERT_TRUE(waitUntil([&] { return !lock->controller().busy(); }, std::chrono::seconds(20)));
    EXPECT_EQ(model->phase(), AppModel::Phase::locked);
    ASSERT_TRUE(AccessTestAccess::errorLine(lock)->isVisible());
    EXPECT_EQ(AccessTestAccess::errorLine(lock)->text(), QStringLiteral("Ana parola hatalı."));
    EXPECT_EQ(lock->passwordField()->text(), QStringLiteral("yanlış parola"));

    // The rejected text is still in the field, so it is selected for the right password to replace
    // it.
    lock->passwordField()->selectAll();
    typeText(lock->passwordField(), password);
    QTest::mouseClick(AccessTestAccess::unlockButton(lock), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return model->phase() == AppModel::Phase::unlocked; }, std::chrono::seconds(20)));
    // The phase can turn unlocked while the controller is still finishing, so the field is checked
    // for being empty only after busy clears.
    ASSERT_TRUE(waitUntil([&] { return !lock->controller().busy(); }));
    EXPECT_TRUE(lock->passwordField()->text().isEmpty());
    waitIdle();
}

TEST_F(AccessEndToEnd, WipeEndsTheServerSessionBeforeTheReset)
{
    const QString email = QStringLiteral("ali@example.org");
    const QString password = QStringLiteral("uzun ve gizli parola");
    start(serverConfig());
    // The account is made through the model directly, because the form's own path is covered by
    // the test above.
    awaitTask(model->sendSignupCode(email));
    const std::optional<std::string> code = server.signupCode(email.toStdString());
    ASSERT_TRUE(code.has_value());
    awaitTask(model->createAccount(email, password, QString::fromStdString(*code)));
    ASSERT_EQ(model->phase(), AppModel::Phase::unlocked);
    waitIdle();
    model->lock();
    LockScreenView lock(*model);
    lock.show();
    settle();
    // Drops the requests of sign-up and locking, so the logout counted below can only come from
    // the wipe.
    server.clearRequests();
    QTest::mouseClick(AccessTestAccess::wipeLink(lock), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return AccessTestAccess::wipeDialog(lock) != nullptr; }));
    typeText(AccessTestAccess::confirmationField(AccessTestAccess::wipeDialog(lock)), QStringLiteral("SİL"));
    QTest::mouseClick(AccessTestAccess::wipeButton(AccessTestAccess::wipeDialog(lock)), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return model->phase() == AppModel::Phase::onboarding; }, std::chrono::seconds(20)));
    EXPECT_EQ(server.count("POST", "/api/auth/logout"), 1u);
    EXPECT_FALSE(store->hasVault());
    waitIdle();
}

TEST_F(AccessEndToEnd, UpgradeAsksTheGateAndCancellingKeepsTheCodeStep)
{
    start(serverConfig());
    awaitTask(model->createLocalVault(QStringLiteral("yerel parola")));
    ASSERT_EQ(model->phase(), AppModel::Phase::unlocked);
    // Declared before the window, so it outlives the form whose callback holds a reference to it.
    // It must still be 0 at the end, as a cancelled upgrade does not count as finished.
    int done = 0;
    QWidget window;
    // The window owns the form as its parent and deletes it when the test returns.
    auto *form = new MasterPasswordFormView(*model, MasterPasswordFormView::Kind::upgrade, {}, [&] { ++done; }, &window);
    window.resize(480, 1000);
    form->resize(480, 1000);
    window.show();
    settle();
    EXPECT_EQ(AccessTestAccess::titleLabel(form)->text(), QStringLiteral("Hesap oluştur ve senkronize et"));
    ASSERT_TRUE(AccessTestAccess::currentField(form));
    typeText(AccessTestAccess::emailField(form), QStringLiteral("can@example.org"));
    typeText(AccessTestAccess::currentField(form), QStringLiteral("yerel parola"));
    typeText(AccessTestAccess::passwordField(form), QStringLiteral("hesabın uzun parolası"));
    typeText(AccessTestAccess::confirmField(form), QStringLiteral("hesabın uzun parolası"));
    AccessTestAccess::acknowledgement(form)->setChecked(true);
    QTest::mouseClick(AccessTestAccess::submitButton(form), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return AccessTestAccess::codeStep(form)->isVisible(); }));
    const std::optional<std::string> code = server.signupCode("can@example.org");
    ASSERT_TRUE(code.has_value());
    typeText(AccessTestAccess::codeField(form), QString::fromStdString(*code));
    QTest::mouseClick(AccessTestAccess::createButton(form), Qt::LeftButton);
    // No PIN yet: the gate's sheet asks first, and nothing is sent.
    ASSERT_TRUE(waitUntil([&] { return AccessTestAccess::gateSheet(form) != nullptr; }));
    EXPECT_TRUE(AccessTestAccess::gateSheet(form)->isVisible());
    // The code request went to "/api/auth/signup/code", which is counted apart from this path, so
    // 0 means that no account creation was sent.
    EXPECT_EQ(server.count("POST", "/api/auth/signup"), 0u);
    AccessTestAccess::gateSheet(form)->reject();
    // Rejecting the sheet must also clear the controller's gate. The checks after it then see the
    // form at rest, with the typed code kept for another try.
    ASSERT_TRUE(waitUntil([&] { return !AccessTestAccess::controller(form).gate().has_value(); }));
    settle();
    EXPECT_TRUE(AccessTestAccess::codeStep(form)->isVisible());
    EXPECT_EQ(AccessTestAccess::codeField(form)->text(), QString::fromStdString(*code));
    EXPECT_EQ(server.count("POST", "/api/auth/signup"), 0u);
    EXPECT_EQ(done, 0);
    waitIdle();
}
