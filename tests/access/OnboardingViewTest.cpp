#include "access/MasterPasswordFormView.h"
#include "access/OnboardingView.h"
#include "app/ui/Callout.h"
#include "app/ui/StyledButton.h"
#include "support/TestAccess.h"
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
        typeText(TestAccess::emailField(view), QStringLiteral("ayse@example.com"));
        typeText(TestAccess::passwordField(view), QStringLiteral("dogru-parola-1"));
        typeText(TestAccess::confirmField(view), QStringLiteral("dogru-parola-1"));
        TestAccess::acknowledgement(view)->setChecked(true);
    }
    void reachCodeStep()
    {
        fillPasswordStep();
        QTest::mouseClick(TestAccess::submitButton(view), Qt::LeftButton);
        ASSERT_EQ(ops->calls.count(QStringLiteral("sendSignupCode")), 1u);
        ops->calls.last()->succeed();
        ASSERT_TRUE(waitUntil([&] { return shown(TestAccess::codeStep(view)); }));
    }
};

} // namespace

TEST_F(OnboardingViewTest, WelcomeWithoutServerOffersOnlyTheDeviceVault)
{
    auto view = showOnboarding(AppConfig {});
    EXPECT_EQ(TestAccess::mode(view), Mode::welcome);
    ASSERT_TRUE(shown(TestAccess::startButton(view)));
    EXPECT_EQ(TestAccess::startButton(view)->text(), QStringLiteral("Başla"));
    EXPECT_FALSE(TestAccess::createAccountButton(view));
    EXPECT_FALSE(TestAccess::signInButton(view));
    EXPECT_FALSE(TestAccess::continueLocallyButton(view));
    const QList<Callout *> callouts = TestAccess::page(view)->findChildren<Callout *>();
    ASSERT_EQ(callouts.size(), 1);
    EXPECT_EQ(callouts.front()->text().text,
        QStringLiteral("Sunucu adresi yapılandırılmadı. Verilerin yalnızca bu cihazda, şifreli olarak saklanır."));
    bool securityLine = false;
    for (QLabel *label : TestAccess::page(view)->findChildren<QLabel *>())
        securityLine |= label->text() == QStringLiteral("AES-256-GCM · PBKDF2 600 000 tur · ana parola cihazdan çıkmaz");
    EXPECT_TRUE(securityLine);

    QTest::mouseClick(TestAccess::startButton(view), Qt::LeftButton);
    settle();
    EXPECT_EQ(TestAccess::mode(view), Mode::local);
    ASSERT_TRUE(TestAccess::form(view));
    EXPECT_EQ(TestAccess::kind(TestAccess::controller(TestAccess::form(view))), Kind::local);
    EXPECT_FALSE(TestAccess::emailField(TestAccess::form(view)));
    EXPECT_EQ(TestAccess::form(view)->window()->focusWidget(), TestAccess::passwordField(TestAccess::form(view)));
    EXPECT_EQ(TestAccess::titleLabel(TestAccess::form(view))->text(), QStringLiteral("Ana parola belirle"));
}

TEST_F(OnboardingViewTest, WelcomeWithServerOffersThreeWaysAndFormsStartEmpty)
{
    auto view = showOnboarding(serverConfig());
    ASSERT_TRUE(shown(TestAccess::createAccountButton(view)));
    ASSERT_TRUE(shown(TestAccess::signInButton(view)));
    ASSERT_TRUE(shown(TestAccess::continueLocallyButton(view)));
    EXPECT_FALSE(TestAccess::startButton(view));
    EXPECT_TRUE(TestAccess::page(view)->findChildren<Callout *>().isEmpty());
    // In this order, top to bottom.
    EXPECT_LT(TestAccess::createAccountButton(view)->y(), TestAccess::signInButton(view)->y());
    EXPECT_LT(TestAccess::signInButton(view)->y(), TestAccess::continueLocallyButton(view)->y());

    QTest::mouseClick(TestAccess::continueLocallyButton(view), Qt::LeftButton);
    settle();
    EXPECT_EQ(TestAccess::mode(view), Mode::local);
    QTest::mouseClick(TestAccess::backButton(TestAccess::form(view)), Qt::LeftButton);
    settle();
    EXPECT_EQ(TestAccess::mode(view), Mode::welcome);

    QTest::mouseClick(TestAccess::signInButton(view), Qt::LeftButton);
    settle();
    ASSERT_EQ(TestAccess::mode(view), Mode::signIn);
    MasterPasswordFormView *form = TestAccess::form(view);
    EXPECT_EQ(form->window()->focusWidget(), TestAccess::emailField(form));
    EXPECT_FALSE(TestAccess::confirmField(form));
    typeText(TestAccess::emailField(form), QStringLiteral("a@b.co"));
    typeText(TestAccess::passwordField(form), QStringLiteral("yanlış"));
    EXPECT_TRUE(TestAccess::submitButton(form)->isEnabled());
    QTest::mouseClick(TestAccess::backButton(form), Qt::LeftButton);
    settle();
    QTest::mouseClick(TestAccess::signInButton(view), Qt::LeftButton);
    settle();
    ASSERT_TRUE(TestAccess::form(view));
    EXPECT_TRUE(TestAccess::emailField(TestAccess::form(view))->text().isEmpty());
    EXPECT_TRUE(TestAccess::passwordField(TestAccess::form(view))->text().isEmpty());
    EXPECT_FALSE(TestAccess::messageLine(TestAccess::form(view))->isVisible());
    EXPECT_EQ(TestAccess::passwordField(TestAccess::form(view))->echoMode(), QLineEdit::Password);
}

TEST(MasterPasswordFormView, HintsFollowTheTyping)
{
    FormHarness form(Kind::create);
    MasterPasswordFormView &view = *form.view;
    typeText(TestAccess::passwordField(view), QStringLiteral("123456789"));
    EXPECT_FALSE(TestAccess::messageLine(view)->isVisible()); // no "@" yet
    typeText(TestAccess::emailField(view), QStringLiteral("a@b.co"));
    ASSERT_TRUE(TestAccess::messageLine(view)->isVisible());
    EXPECT_EQ(TestAccess::messageLine(view)->text(), QStringLiteral("Ana parola en az 10 karakter olmalı."));
    typeText(TestAccess::passwordField(view), QStringLiteral("0"));
    EXPECT_FALSE(TestAccess::messageLine(view)->isVisible());
    typeText(TestAccess::confirmField(view), QStringLiteral("1234"));
    EXPECT_EQ(TestAccess::messageLine(view)->text(), QStringLiteral("Parolalar eşleşmiyor."));
    typeText(TestAccess::confirmField(view), QStringLiteral("567890"));
    EXPECT_FALSE(TestAccess::messageLine(view)->isVisible());
    EXPECT_FALSE(TestAccess::submitButton(view)->isEnabled());
    TestAccess::acknowledgement(view)->setChecked(true);
    EXPECT_TRUE(TestAccess::submitButton(view)->isEnabled());
    // The typed passwords reach the form exactly, spaces included.
    EXPECT_EQ(TestAccess::controller(view).password(), QStringLiteral("1234567890"));
}

TEST(MasterPasswordFormView, CodeFieldFiltersWithoutMovingTheCaret)
{
    FormHarness form(Kind::create);
    ASSERT_NO_FATAL_FAILURE(form.reachCodeStep());
    MasterPasswordFormView &view = *form.view;
    QLineEdit *code = TestAccess::codeField(view);
    EXPECT_EQ(view.window()->focusWidget(), code);
    EXPECT_EQ(TestAccess::codeText(view)->text(),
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
    EXPECT_FALSE(TestAccess::createButton(view)->isEnabled());
    QTest::keyClick(code, Qt::Key_Return);
    EXPECT_EQ(form.ops->calls.count(QStringLiteral("createAccount")), 0u);
    // Digits of another script become ASCII; a seventh digit is dropped.
    code->setCursorPosition(5);
    typeText(code, QStringLiteral("\u0667\u0668"));
    EXPECT_EQ(code->text(), QStringLiteral("129347"));
    EXPECT_EQ(TestAccess::controller(view).code(), QStringLiteral("129347"));
    EXPECT_TRUE(TestAccess::createButton(view)->isEnabled());
    EXPECT_EQ(TestAccess::resendButton(view)->text(), QStringLiteral("Kodu yeniden gönder (60 sn)"));
    EXPECT_FALSE(TestAccess::resendButton(view)->isEnabled());
}

TEST(MasterPasswordFormView, WrongCodeEmptiesAndFocusesTheField)
{
    FormHarness form(Kind::create);
    ASSERT_NO_FATAL_FAILURE(form.reachCodeStep());
    MasterPasswordFormView &view = *form.view;
    typeText(TestAccess::codeField(view), QStringLiteral("111111"));
    QTest::keyClick(TestAccess::codeField(view), Qt::Key_Return);
    ASSERT_EQ(form.ops->calls.count(QStringLiteral("createAccount")), 1u);
    EXPECT_EQ(TestAccess::createButton(view)->text(), QStringLiteral("Anahtarlar türetiliyor…"));
    EXPECT_FALSE(TestAccess::codeField(view)->isEnabled());
    EXPECT_FALSE(TestAccess::codeBackButton(view)->isEnabled());
    TestAccess::createButton(view)->setFocus();
    form.ops->calls.last()->fail(
        std::make_exception_ptr(APIException(APIError::http(400, QStringLiteral("invalid_code")))));
    ASSERT_TRUE(waitUntil([&] { return !TestAccess::controller(view).busy(); }));
    EXPECT_TRUE(TestAccess::codeField(view)->text().isEmpty());
    EXPECT_EQ(view.window()->focusWidget(), TestAccess::codeField(view));
    ASSERT_TRUE(TestAccess::codeMessageLine(view)->isVisible());
    EXPECT_EQ(TestAccess::codeMessageLine(view)->text(),
        QStringLiteral("Kod yanlış ya da süresi doldu. Yeni kod isteyebilirsin."));
}

TEST(MasterPasswordFormView, BackFromTheCodeStepKeepsTheFields)
{
    FormHarness form(Kind::create);
    ASSERT_NO_FATAL_FAILURE(form.reachCodeStep());
    MasterPasswordFormView &view = *form.view;
    typeText(TestAccess::codeField(view), QStringLiteral("12"));
    QTest::mouseClick(TestAccess::codeBackButton(view), Qt::LeftButton);
    EXPECT_TRUE(shown(TestAccess::passwordStep(view)));
    EXPECT_EQ(TestAccess::emailField(view)->text(), QStringLiteral("ayse@example.com"));
    EXPECT_EQ(TestAccess::passwordField(view)->text(), QStringLiteral("dogru-parola-1"));
    EXPECT_EQ(TestAccess::controller(view).code(), QStringLiteral("12"));
    // A pending wait: "Devam et" opens the code step without a new send.
    QTest::mouseClick(TestAccess::submitButton(view), Qt::LeftButton);
    EXPECT_TRUE(shown(TestAccess::codeStep(view)));
    EXPECT_EQ(form.ops->calls.count(QStringLiteral("sendSignupCode")), 1u);
    EXPECT_EQ(TestAccess::codeField(view)->text(), QStringLiteral("12"));
}
