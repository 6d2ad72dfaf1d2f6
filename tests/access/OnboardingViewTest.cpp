#include "access/AccessTestAccess.h"
#include "access/MasterPasswordFormView.h"
#include "access/OnboardingView.h"
#include "app/ui/Callout.h"
#include "app/ui/StyledButton.h"
#include "sync/APIError.h"

#include "OnboardingFakes.h"
#include "OnboardingModelFixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

using namespace pellum;
using namespace pellum::test;
using Mode = OnboardingView::Mode;
using Kind = MasterPasswordFormView::Kind;

namespace {

bool shown(const QWidget *widget)
{
    return widget && widget->isVisible();
}

class OnboardingViewTest : public OnboardingModelFixture {
protected:
    std::unique_ptr<OnboardingView> showOnboarding(AppConfig config)
    {
        start(config);
        auto view = std::make_unique<OnboardingView>(*model);
        view->resize(800, 900);
        view->show();
        settle();
        return view;
    }
};

// A form over fake operations, shown in a window.
struct FormHarness {
    std::shared_ptr<FakeFormOperations> ops = std::make_shared<FakeFormOperations>();
    std::unique_ptr<MasterPasswordFormView> view;

    explicit FormHarness(Kind kind)
    {
        view = std::make_unique<MasterPasswordFormView>(kind, ops, nullptr);
        view->resize(420, 900);
        view->show();
        settle();
    }
    ~FormHarness()
    {
        ops->calls.finishAll();
    }

    void fillPasswordStep()
    {
        typeText(AccessTestAccess::emailField(view), QStringLiteral("ayse@example.com"));
        typeText(AccessTestAccess::passwordField(view), QStringLiteral("dogru-parola-1"));
        typeText(AccessTestAccess::confirmField(view), QStringLiteral("dogru-parola-1"));
        AccessTestAccess::acknowledgement(view)->setChecked(true);
    }
    void reachCodeStep()
    {
        fillPasswordStep();
        QTest::mouseClick(AccessTestAccess::submitButton(view), Qt::LeftButton);
        ASSERT_EQ(ops->calls.count(QStringLiteral("sendSignupCode")), 1u);
        ops->calls.last()->succeed();
        ASSERT_TRUE(waitUntil([&] { return shown(AccessTestAccess::codeStep(view)); }));
    }
};

} // namespace

TEST_F(OnboardingViewTest, WelcomeWithoutServerOffersOnlyTheDeviceVault)
{
    auto view = showOnboarding(AppConfig {});
    EXPECT_EQ(AccessTestAccess::mode(view), Mode::welcome);
    ASSERT_TRUE(shown(AccessTestAccess::startButton(view)));
    EXPECT_EQ(AccessTestAccess::startButton(view)->text(), QStringLiteral("Başla"));
    EXPECT_FALSE(AccessTestAccess::createAccountButton(view));
    EXPECT_FALSE(AccessTestAccess::signInButton(view));
    EXPECT_FALSE(AccessTestAccess::continueLocallyButton(view));
    const QList<Callout *> callouts = AccessTestAccess::page(view)->findChildren<Callout *>();
    ASSERT_EQ(callouts.size(), 1);
    EXPECT_EQ(callouts.front()->text().text,
        QStringLiteral("Sunucu adresi yapılandırılmadı. Verilerin yalnızca bu cihazda, şifreli olarak saklanır."));
    bool securityLine = false;
    for (QLabel *label : AccessTestAccess::page(view)->findChildren<QLabel *>())
        securityLine |= label->text() == QStringLiteral("AES-256-GCM · PBKDF2 600 000 tur · ana parola cihazdan çıkmaz");
    EXPECT_TRUE(securityLine);

    QTest::mouseClick(AccessTestAccess::startButton(view), Qt::LeftButton);
    settle();
    EXPECT_EQ(AccessTestAccess::mode(view), Mode::local);
    ASSERT_TRUE(AccessTestAccess::form(view));
    EXPECT_EQ(AccessTestAccess::kind(AccessTestAccess::controller(AccessTestAccess::form(view))), Kind::local);
    EXPECT_FALSE(AccessTestAccess::emailField(AccessTestAccess::form(view)));
    EXPECT_EQ(AccessTestAccess::form(view)->window()->focusWidget(), AccessTestAccess::passwordField(AccessTestAccess::form(view)));
    EXPECT_EQ(AccessTestAccess::titleLabel(AccessTestAccess::form(view))->text(), QStringLiteral("Ana parola belirle"));
}

TEST_F(OnboardingViewTest, WelcomeWithServerOffersThreeWaysAndFormsStartEmpty)
{
    auto view = showOnboarding(serverConfig());
    ASSERT_TRUE(shown(AccessTestAccess::createAccountButton(view)));
    ASSERT_TRUE(shown(AccessTestAccess::signInButton(view)));
    ASSERT_TRUE(shown(AccessTestAccess::continueLocallyButton(view)));
    EXPECT_FALSE(AccessTestAccess::startButton(view));
    EXPECT_TRUE(AccessTestAccess::page(view)->findChildren<Callout *>().isEmpty());
    // In this order, top to bottom.
    EXPECT_LT(AccessTestAccess::createAccountButton(view)->y(), AccessTestAccess::signInButton(view)->y());
    EXPECT_LT(AccessTestAccess::signInButton(view)->y(), AccessTestAccess::continueLocallyButton(view)->y());

    QTest::mouseClick(AccessTestAccess::continueLocallyButton(view), Qt::LeftButton);
    settle();
    EXPECT_EQ(AccessTestAccess::mode(view), Mode::local);
    QTest::mouseClick(AccessTestAccess::backButton(AccessTestAccess::form(view)), Qt::LeftButton);
    settle();
    EXPECT_EQ(AccessTestAccess::mode(view), Mode::welcome);

    QTest::mouseClick(AccessTestAccess::signInButton(view), Qt::LeftButton);
    settle();
    ASSERT_EQ(AccessTestAccess::mode(view), Mode::signIn);
    MasterPasswordFormView *form = AccessTestAccess::form(view);
    EXPECT_EQ(form->window()->focusWidget(), AccessTestAccess::emailField(form));
    EXPECT_FALSE(AccessTestAccess::confirmField(form));
    typeText(AccessTestAccess::emailField(form), QStringLiteral("a@b.co"));
    typeText(AccessTestAccess::passwordField(form), QStringLiteral("yanlış"));
    EXPECT_TRUE(AccessTestAccess::submitButton(form)->isEnabled());
    QTest::mouseClick(AccessTestAccess::backButton(form), Qt::LeftButton);
    settle();
    QTest::mouseClick(AccessTestAccess::signInButton(view), Qt::LeftButton);
    settle();
    ASSERT_TRUE(AccessTestAccess::form(view));
    EXPECT_TRUE(AccessTestAccess::emailField(AccessTestAccess::form(view))->text().isEmpty());
    EXPECT_TRUE(AccessTestAccess::passwordField(AccessTestAccess::form(view))->text().isEmpty());
    EXPECT_FALSE(AccessTestAccess::messageLine(AccessTestAccess::form(view))->isVisible());
    EXPECT_EQ(AccessTestAccess::passwordField(AccessTestAccess::form(view))->echoMode(), QLineEdit::Password);
}

TEST(MasterPasswordFormView, HintsFollowTheTyping)
{
    FormHarness form(Kind::create);
    MasterPasswordFormView &view = *form.view;
    typeText(AccessTestAccess::passwordField(view), QStringLiteral("123456789"));
    EXPECT_FALSE(AccessTestAccess::messageLine(view)->isVisible()); // no "@" yet
    typeText(AccessTestAccess::emailField(view), QStringLiteral("a@b.co"));
    ASSERT_TRUE(AccessTestAccess::messageLine(view)->isVisible());
    EXPECT_EQ(AccessTestAccess::messageLine(view)->text(), QStringLiteral("Ana parola en az 10 karakter olmalı."));
    typeText(AccessTestAccess::passwordField(view), QStringLiteral("0"));
    EXPECT_FALSE(AccessTestAccess::messageLine(view)->isVisible());
    typeText(AccessTestAccess::confirmField(view), QStringLiteral("1234"));
    EXPECT_EQ(AccessTestAccess::messageLine(view)->text(), QStringLiteral("Parolalar eşleşmiyor."));
    typeText(AccessTestAccess::confirmField(view), QStringLiteral("567890"));
    EXPECT_FALSE(AccessTestAccess::messageLine(view)->isVisible());
    EXPECT_FALSE(AccessTestAccess::submitButton(view)->isEnabled());
    AccessTestAccess::acknowledgement(view)->setChecked(true);
    EXPECT_TRUE(AccessTestAccess::submitButton(view)->isEnabled());
    // The typed passwords reach the form exactly, spaces included.
    EXPECT_EQ(AccessTestAccess::controller(view).password(), QStringLiteral("1234567890"));
}

TEST(MasterPasswordFormView, CodeFieldFiltersWithoutMovingTheCaret)
{
    FormHarness form(Kind::create);
    ASSERT_NO_FATAL_FAILURE(form.reachCodeStep());
    MasterPasswordFormView &view = *form.view;
    QLineEdit *code = AccessTestAccess::codeField(view);
    EXPECT_EQ(view.window()->focusWidget(), code);
    EXPECT_EQ(AccessTestAccess::codeText(view)->text(),
        QStringLiteral("ayse@example.com adresine 6 haneli bir kod gönderdik. Kod 15 dakika geçerli."));

    typeText(code, QStringLiteral("1a2 3-4"));
    EXPECT_EQ(code->text(), QStringLiteral("1234"));
    EXPECT_EQ(code->cursorPosition(), 4);
    // A letter typed in the middle vanishes and the caret stays put.
    code->setCursorPosition(2);
    typeText(code, QStringLiteral("x"));
    EXPECT_EQ(code->text(), QStringLiteral("1234"));
    EXPECT_EQ(code->cursorPosition(), 2);
    typeText(code, QStringLiteral("9"));
    EXPECT_EQ(code->text(), QStringLiteral("12934"));
    EXPECT_EQ(code->cursorPosition(), 3);
    // Five digits: the button stays off and Return does nothing.
    EXPECT_FALSE(AccessTestAccess::createButton(view)->isEnabled());
    QTest::keyClick(code, Qt::Key_Return);
    EXPECT_EQ(form.ops->calls.count(QStringLiteral("createAccount")), 0u);
    // Digits of another script become ASCII; a seventh digit is dropped.
    code->setCursorPosition(5);
    typeText(code, QStringLiteral("\u0667\u0668"));
    EXPECT_EQ(code->text(), QStringLiteral("129347"));
    EXPECT_EQ(AccessTestAccess::controller(view).code(), QStringLiteral("129347"));
    EXPECT_TRUE(AccessTestAccess::createButton(view)->isEnabled());
    EXPECT_EQ(AccessTestAccess::resendButton(view)->text(), QStringLiteral("Kodu yeniden gönder (60 sn)"));
    EXPECT_FALSE(AccessTestAccess::resendButton(view)->isEnabled());
}

TEST(MasterPasswordFormView, WrongCodeEmptiesAndFocusesTheField)
{
    FormHarness form(Kind::create);
    ASSERT_NO_FATAL_FAILURE(form.reachCodeStep());
    MasterPasswordFormView &view = *form.view;
    typeText(AccessTestAccess::codeField(view), QStringLiteral("111111"));
    QTest::keyClick(AccessTestAccess::codeField(view), Qt::Key_Return);
    ASSERT_EQ(form.ops->calls.count(QStringLiteral("createAccount")), 1u);
    EXPECT_EQ(AccessTestAccess::createButton(view)->text(), QStringLiteral("Anahtarlar türetiliyor…"));
    EXPECT_FALSE(AccessTestAccess::codeField(view)->isEnabled());
    EXPECT_FALSE(AccessTestAccess::codeBackButton(view)->isEnabled());
    AccessTestAccess::createButton(view)->setFocus();
    form.ops->calls.last()->fail(
        std::make_exception_ptr(APIException(APIError::http(400, QStringLiteral("invalid_code")))));
    ASSERT_TRUE(waitUntil([&] { return !AccessTestAccess::controller(view).busy(); }));
    EXPECT_TRUE(AccessTestAccess::codeField(view)->text().isEmpty());
    EXPECT_EQ(view.window()->focusWidget(), AccessTestAccess::codeField(view));
    ASSERT_TRUE(AccessTestAccess::codeMessageLine(view)->isVisible());
    EXPECT_EQ(AccessTestAccess::codeMessageLine(view)->text(),
        QStringLiteral("Kod yanlış ya da süresi doldu. Yeni kod isteyebilirsin."));
}

TEST(MasterPasswordFormView, BackFromTheCodeStepKeepsTheFields)
{
    FormHarness form(Kind::create);
    ASSERT_NO_FATAL_FAILURE(form.reachCodeStep());
    MasterPasswordFormView &view = *form.view;
    typeText(AccessTestAccess::codeField(view), QStringLiteral("12"));
    QTest::mouseClick(AccessTestAccess::codeBackButton(view), Qt::LeftButton);
    EXPECT_TRUE(shown(AccessTestAccess::passwordStep(view)));
    EXPECT_EQ(AccessTestAccess::emailField(view)->text(), QStringLiteral("ayse@example.com"));
    EXPECT_EQ(AccessTestAccess::passwordField(view)->text(), QStringLiteral("dogru-parola-1"));
    EXPECT_EQ(AccessTestAccess::controller(view).code(), QStringLiteral("12"));
    // A pending wait: "Devam et" opens the code step without a new send.
    QTest::mouseClick(AccessTestAccess::submitButton(view), Qt::LeftButton);
    EXPECT_TRUE(shown(AccessTestAccess::codeStep(view)));
    EXPECT_EQ(form.ops->calls.count(QStringLiteral("sendSignupCode")), 1u);
    EXPECT_EQ(AccessTestAccess::codeField(view)->text(), QStringLiteral("12"));
}
