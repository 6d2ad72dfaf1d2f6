#include "access/MasterPasswordFormView.h"
#include "access/OnboardingView.h"
#include "app/ui/StyledButton.h"
#include "markdown/Callout.h"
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
        typeText(view->emailField(), QStringLiteral("ayse@example.com"));
        typeText(view->passwordField(), QStringLiteral("dogru-parola-1"));
        typeText(view->confirmField(), QStringLiteral("dogru-parola-1"));
        view->acknowledgement()->setChecked(true);
    }
    void reachCodeStep()
    {
        fillPasswordStep();
        QTest::mouseClick(view->submitButton(), Qt::LeftButton);
        ASSERT_EQ(ops->calls.count(QStringLiteral("sendSignupCode")), 1u);
        ops->calls.last()->succeed();
        ASSERT_TRUE(waitUntil([&] { return shown(view->codeStep()); }));
    }
};

} // namespace

TEST_F(OnboardingViewTest, WelcomeWithoutServerOffersOnlyTheDeviceVault)
{
    auto view = showOnboarding(AppConfig {});
    EXPECT_EQ(view->mode(), Mode::welcome);
    ASSERT_TRUE(shown(view->startButton()));
    EXPECT_EQ(view->startButton()->text(), QStringLiteral("Başla"));
    EXPECT_FALSE(view->createAccountButton());
    EXPECT_FALSE(view->signInButton());
    EXPECT_FALSE(view->continueLocallyButton());
    const QList<Callout *> callouts = view->page()->findChildren<Callout *>();
    ASSERT_EQ(callouts.size(), 1);
    EXPECT_EQ(callouts.front()->text().text,
        QStringLiteral("Sunucu adresi yapılandırılmadı. Verilerin yalnızca bu cihazda, şifreli olarak saklanır."));
    bool securityLine = false;
    for (QLabel *label : view->page()->findChildren<QLabel *>())
        securityLine |= label->text() == QStringLiteral("AES-256-GCM · PBKDF2 600 000 tur · ana parola cihazdan çıkmaz");
    EXPECT_TRUE(securityLine);

    QTest::mouseClick(view->startButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(view->mode(), Mode::local);
    ASSERT_TRUE(view->form());
    EXPECT_EQ(view->form()->controller().kind(), Kind::local);
    EXPECT_FALSE(view->form()->emailField());
    EXPECT_EQ(view->form()->window()->focusWidget(), view->form()->passwordField());
    EXPECT_EQ(view->form()->titleLabel()->text(), QStringLiteral("Ana parola belirle"));
}

TEST_F(OnboardingViewTest, WelcomeWithServerOffersThreeWaysAndFormsStartEmpty)
{
    auto view = showOnboarding(serverConfig());
    ASSERT_TRUE(shown(view->createAccountButton()));
    ASSERT_TRUE(shown(view->signInButton()));
    ASSERT_TRUE(shown(view->continueLocallyButton()));
    EXPECT_FALSE(view->startButton());
    EXPECT_TRUE(view->page()->findChildren<Callout *>().isEmpty());
    // In this order, top to bottom.
    EXPECT_LT(view->createAccountButton()->y(), view->signInButton()->y());
    EXPECT_LT(view->signInButton()->y(), view->continueLocallyButton()->y());

    QTest::mouseClick(view->continueLocallyButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(view->mode(), Mode::local);
    QTest::mouseClick(view->form()->backButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(view->mode(), Mode::welcome);

    QTest::mouseClick(view->signInButton(), Qt::LeftButton);
    settle();
    ASSERT_EQ(view->mode(), Mode::signIn);
    MasterPasswordFormView *form = view->form();
    EXPECT_EQ(form->window()->focusWidget(), form->emailField());
    EXPECT_FALSE(form->confirmField());
    typeText(form->emailField(), QStringLiteral("a@b.co"));
    typeText(form->passwordField(), QStringLiteral("yanlış"));
    EXPECT_TRUE(form->submitButton()->isEnabled());
    QTest::mouseClick(form->backButton(), Qt::LeftButton);
    settle();
    QTest::mouseClick(view->signInButton(), Qt::LeftButton);
    settle();
    ASSERT_TRUE(view->form());
    EXPECT_TRUE(view->form()->emailField()->text().isEmpty());
    EXPECT_TRUE(view->form()->passwordField()->text().isEmpty());
    EXPECT_FALSE(view->form()->messageLine()->isVisible());
    EXPECT_EQ(view->form()->passwordField()->echoMode(), QLineEdit::Password);
}

TEST(MasterPasswordFormView, HintsFollowTheTyping)
{
    FormHarness form(Kind::create);
    MasterPasswordFormView &view = *form.view;
    typeText(view.passwordField(), QStringLiteral("123456789"));
    EXPECT_FALSE(view.messageLine()->isVisible()); // no "@" yet
    typeText(view.emailField(), QStringLiteral("a@b.co"));
    ASSERT_TRUE(view.messageLine()->isVisible());
    EXPECT_EQ(view.messageLine()->text(), QStringLiteral("Ana parola en az 10 karakter olmalı."));
    typeText(view.passwordField(), QStringLiteral("0"));
    EXPECT_FALSE(view.messageLine()->isVisible());
    typeText(view.confirmField(), QStringLiteral("1234"));
    EXPECT_EQ(view.messageLine()->text(), QStringLiteral("Parolalar eşleşmiyor."));
    typeText(view.confirmField(), QStringLiteral("567890"));
    EXPECT_FALSE(view.messageLine()->isVisible());
    EXPECT_FALSE(view.submitButton()->isEnabled());
    view.acknowledgement()->setChecked(true);
    EXPECT_TRUE(view.submitButton()->isEnabled());
    // The typed passwords reach the form exactly, spaces included.
    EXPECT_EQ(view.controller().password(), QStringLiteral("1234567890"));
}

TEST(MasterPasswordFormView, CodeFieldFiltersWithoutMovingTheCaret)
{
    FormHarness form(Kind::create);
    ASSERT_NO_FATAL_FAILURE(form.reachCodeStep());
    MasterPasswordFormView &view = *form.view;
    QLineEdit *code = view.codeField();
    EXPECT_EQ(view.window()->focusWidget(), code);
    EXPECT_EQ(view.codeText()->text(),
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
    EXPECT_FALSE(view.createButton()->isEnabled());
    QTest::keyClick(code, Qt::Key_Return);
    EXPECT_EQ(form.ops->calls.count(QStringLiteral("createAccount")), 0u);
    // Digits of another script become ASCII; a seventh digit is dropped.
    code->setCursorPosition(5);
    typeText(code, QStringLiteral("\u0667\u0668"));
    EXPECT_EQ(code->text(), QStringLiteral("129347"));
    EXPECT_EQ(view.controller().code(), QStringLiteral("129347"));
    EXPECT_TRUE(view.createButton()->isEnabled());
    EXPECT_EQ(view.resendButton()->text(), QStringLiteral("Kodu yeniden gönder (60 sn)"));
    EXPECT_FALSE(view.resendButton()->isEnabled());
}

TEST(MasterPasswordFormView, WrongCodeEmptiesAndFocusesTheField)
{
    FormHarness form(Kind::create);
    ASSERT_NO_FATAL_FAILURE(form.reachCodeStep());
    MasterPasswordFormView &view = *form.view;
    typeText(view.codeField(), QStringLiteral("111111"));
    QTest::keyClick(view.codeField(), Qt::Key_Return);
    ASSERT_EQ(form.ops->calls.count(QStringLiteral("createAccount")), 1u);
    EXPECT_EQ(view.createButton()->text(), QStringLiteral("Anahtarlar türetiliyor…"));
    EXPECT_FALSE(view.codeField()->isEnabled());
    EXPECT_FALSE(view.codeBackButton()->isEnabled());
    view.createButton()->setFocus();
    form.ops->calls.last()->fail(
        std::make_exception_ptr(APIException(APIError::http(400, QStringLiteral("invalid_code")))));
    ASSERT_TRUE(waitUntil([&] { return !view.controller().busy(); }));
    EXPECT_TRUE(view.codeField()->text().isEmpty());
    EXPECT_EQ(view.window()->focusWidget(), view.codeField());
    ASSERT_TRUE(view.codeMessageLine()->isVisible());
    EXPECT_EQ(view.codeMessageLine()->text(), QStringLiteral("Kod yanlış ya da süresi doldu. Yeni kod isteyebilirsin."));
}

TEST(MasterPasswordFormView, BackFromTheCodeStepKeepsTheFields)
{
    FormHarness form(Kind::create);
    ASSERT_NO_FATAL_FAILURE(form.reachCodeStep());
    MasterPasswordFormView &view = *form.view;
    typeText(view.codeField(), QStringLiteral("12"));
    QTest::mouseClick(view.codeBackButton(), Qt::LeftButton);
    EXPECT_TRUE(shown(view.passwordStep()));
    EXPECT_EQ(view.emailField()->text(), QStringLiteral("ayse@example.com"));
    EXPECT_EQ(view.passwordField()->text(), QStringLiteral("dogru-parola-1"));
    EXPECT_EQ(view.controller().code(), QStringLiteral("12"));
    // A pending wait: "Devam et" opens the code step without a new send.
    QTest::mouseClick(view.submitButton(), Qt::LeftButton);
    EXPECT_TRUE(shown(view.codeStep()));
    EXPECT_EQ(form.ops->calls.count(QStringLiteral("sendSignupCode")), 1u);
    EXPECT_EQ(view.codeField()->text(), QStringLiteral("12"));
}
