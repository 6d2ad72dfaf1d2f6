/*
 * These tests drive the form controller through its setters and actions, with fake operations, a
 * clock and a ticker that move only by hand. A test triggers an action, looks at the newest
 * recorded call, decides its outcome with succeed() or fail(), and then waits for sending() or
 * busy() to drop before it checks the result. That order matters, because a call stays pending
 * until it is decided. All forms made within one test share the same operations, so recorded calls
 * and code sends carry over from one form to the next.
 */
#include "access/AccessTestAccess.h"
#include "access/MasterPasswordFormController.h"
#include "access/ResendLimiter.h"
#include "support/AsyncTest.h"
#include "sync/APIError.h"

#include "OnboardingFakes.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace pellum;
using namespace pellum::test;
using Kind = MasterPasswordFormController::Kind;
using Field = MasterPasswordFormController::Field;

namespace {

// The hints are compared as whole strings, so a change of wording in the controller has to be
// repeated here.
const QString kLengthHint = QStringLiteral("Ana parola en az 10 karakter olmalı.");
const QString kMismatchHint = QStringLiteral("Parolalar eşleşmiyor.");
const QString kDecomposedE = QStringLiteral("e\u0301"); // e + combining acute
// The same letter as a single code point: it differs from the decomposed string unit by unit, yet
// is canonically equal to it.
const QString kPrecomposedE = QStringLiteral("\u00e9");

// Works on whole strings, so a letter of two code units stays together: nine decomposed letters
// give 18 code units. The result is empty when n is 0 or less.
QString repeated(const QString &s, int n)
{
    QString out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// GoogleTest builds a new fixture for each test, so calls, recorded sends and the clock start
// afresh there, but not between the forms or table rows inside one test.
class FormTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeFormOperations> ops = std::make_shared<FakeFormOperations>();
    std::shared_ptr<ManualTicker::Shared> ticker = std::make_shared<ManualTicker::Shared>();

    std::unique_ptr<MasterPasswordFormController> makeForm(Kind kind)
    {
        // Each form owns its own ticker object, but all of them write to the same shared state.
        // That is how a test can still tick after ownership has moved into the controller.
        return std::make_unique<MasterPasswordFormController>(kind, ops, std::make_unique<ManualTicker>(ticker));
    }

    // A create form whose password step is complete.
    std::unique_ptr<MasterPasswordFormController> readyForm(Kind kind = Kind::create)
    {
        auto form = makeForm(kind);
        form->setEmail(QStringLiteral("  Ayse@Example.COM \n"));
        // At 14 characters this is above the minimum of ten, and the repetition is identical, so
        // no hint gets in the way.
        form->setPassword(QStringLiteral("dogru-parola-1"));
        form->setConfirm(QStringLiteral("dogru-parola-1"));
        form->setAcknowledged(true);
        // An upgrade cannot be submitted without the current password; the table of submit rules
        // below has a row for it.
        if (kind == Kind::upgrade)
            form->setCurrent(QStringLiteral("yerel parola"));
        return form;
    }

    // Requests a code and lets the send succeed: the form is in its code step.
    void reachCodeStep(MasterPasswordFormController &form)
    {
        // Compares against the earlier count rather than 1, since a test may come here with a
        // second form after the first has already sent a code.
        const std::size_t before = ops->calls.count(QStringLiteral("sendSignupCode"));
        form.primaryAction();
        // A failed ASSERT leaves only this helper, not the calling test, which then carries on
        // with a form that is not in its code step.
        ASSERT_EQ(ops->calls.count(QStringLiteral("sendSignupCode")), before + 1);
        ops->calls.last()->succeed();
        // Waits for both conditions, because callers go on to use actions that are blocked while a
        // send is running.
        ASSERT_TRUE(waitUntil([&] { return form.inCodeStep() && !form.sending(); }));
    }

    // Runs after the test body has destroyed its forms but while the fake operations still exist,
    // so tasks that resume here must cope without their form.
    void TearDown() override
    {
        // No task may stay suspended past the test.
        ops->calls.finishAll();
    }
};

} // namespace

TEST_F(FormTest, ValidationHintAndSubmitRules)
{
    // The hint and canSubmit are checked separately, because a form can be incomplete without
    // showing any hint, for example when the password is valid but not acknowledged.
    struct Case {
        const char *name;
        Kind kind;
        QString email;
        QString password;
        QString confirm;
        bool acknowledged;
        QString current;
        std::optional<QString> hint;
        bool canSubmit;
    };
    // The two sample passwords sit on either side of the length limit: ten characters pass and
    // nine do not.
    const QString ten = QStringLiteral("0123456789");
    const QString nine = QStringLiteral("012345678");
    const QString mail = QStringLiteral("a@b.co");
    // Several rows break more than one rule to fix which one is reported. Nine characters with the
    // repetition "x" give the length hint, not the mismatch, and a create form without @ gives no
    // hint at all even though its password is also short.
    const std::vector<Case> cases = {
        { "create without @ shows nothing", Kind::create, QStringLiteral("ab.co"), nine, QStringLiteral("x"), true, {},
            std::nullopt, false },
        { "create, 9 characters", Kind::create, mail, nine, {}, true, {}, kLengthHint, false },
        { "local, 9 characters", Kind::local, {}, nine, nine, true, {}, kLengthHint, false },
        { "length comes before mismatch", Kind::local, {}, nine, QStringLiteral("x"), true, {}, kLengthHint, false },
        { "empty password: no length hint", Kind::local, {}, {}, {}, true, {}, std::nullopt, false },
        { "empty password, repetition typed", Kind::local, {}, {}, QStringLiteral("x"), true, {}, kMismatchHint,
            false },
        { "10 characters, empty repetition", Kind::local, {}, ten, {}, true, {}, std::nullopt, false },
        { "10 characters, other repetition", Kind::local, {}, ten, QStringLiteral("x"), true, {}, kMismatchHint,
            false },
        { "valid but not acknowledged", Kind::local, {}, ten, ten, false, {}, std::nullopt, false },
        { "valid and acknowledged", Kind::local, {}, ten, ten, true, {}, std::nullopt, true },
        { "create valid", Kind::create, QStringLiteral("  A@B.CO "), ten, ten, true, {}, std::nullopt, true },
        { "sign-in: no hint, no length rule", Kind::signIn, mail, QStringLiteral("x"), {}, false, {}, std::nullopt,
            true },
        { "sign-in without @", Kind::signIn, QStringLiteral("ab"), QStringLiteral("x"), {}, false, {}, std::nullopt,
            false },
        { "sign-in without password", Kind::signIn, mail, {}, {}, false, {}, std::nullopt, false },
        { "upgrade needs the current password", Kind::upgrade, mail, ten, ten, true, {}, std::nullopt, false },
        { "upgrade complete", Kind::upgrade, mail, ten, ten, true, QStringLiteral("x"), std::nullopt, true },
        { "nine combining letters are nine characters", Kind::local, {}, repeated(kDecomposedE, 9), {}, true, {},
            kLengthHint, false },
        { "ten combining letters count as ten", Kind::local, {}, repeated(kDecomposedE, 10),
            repeated(kPrecomposedE, 10), true, {}, std::nullopt, true },
        { "precomposed repetition of a decomposed password matches", Kind::create, mail,
            QStringLiteral("caf") + kDecomposedE + QStringLiteral("-parola"),
            QStringLiteral("caf") + kPrecomposedE + QStringLiteral("-parola"), true, {}, std::nullopt, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new form for each row keeps values typed in one row out of the next.
        auto form = makeForm(c.kind);
        form->setEmail(c.email);
        form->setPassword(c.password);
        form->setConfirm(c.confirm);
        form->setAcknowledged(c.acknowledged);
        form->setCurrent(c.current);
        EXPECT_EQ(AccessTestAccess::validationMessage(form), c.hint);
        EXPECT_EQ(form->canSubmit(), c.canSubmit);
        // The primary action does nothing unless it may.
        if (!c.canSubmit) {
            form->primaryAction();
            // The list is shared by all rows, and it can be expected to stay empty because rows
            // that may submit never press the primary action.
            EXPECT_TRUE(ops->calls.list.empty());
        }
    }
    // The two helpers behind the combining-letter rows, checked directly: e plus its accent is two
    // code units but one character.
    EXPECT_EQ(characterCount(kDecomposedE), 1);
    EXPECT_TRUE(canonicallyEqual(kDecomposedE, kPrecomposedE));
}

TEST_F(FormTest, CodeRequestSendsTheNormalisedAddressAndOpensTheCodeStep)
{
    auto form = readyForm();
    // The spy has to exist before the action, otherwise a focus request sent on the way would be
    // missed.
    QSignalSpy focus(form.get(), &MasterPasswordFormController::focusRequested);
    form->primaryAction();
    EXPECT_TRUE(form->sending());
    EXPECT_FALSE(form->canSubmit());
    form->primaryAction(); // guarded while sending
    ASSERT_EQ(ops->calls.count(QStringLiteral("sendSignupCode")), 1u);
    EXPECT_EQ(ops->calls.last()->arguments, QStringList { QStringLiteral("ayse@example.com") });
    // The send is still undecided here, so the form must not move on before it has succeeded.
    EXPECT_FALSE(form->inCodeStep());

    ops->calls.last()->succeed();
    ASSERT_TRUE(waitUntil([&] { return form->inCodeStep(); }));
    EXPECT_FALSE(form->sending());
    EXPECT_EQ(form->codeStepText(),
        QStringLiteral("ayse@example.com adresine 6 haneli bir kod gönderdik. Kod 15 dakika geçerli."));
    ASSERT_FALSE(focus.isEmpty());
    EXPECT_EQ(focus.last().at(0).value<Field>(), Field::code);
    // Right after the send the resend waits a minute.
    EXPECT_EQ(form->resendLimiter().state().buttonText(), QStringLiteral("Kodu yeniden gönder (60 sn)"));
}

TEST_F(FormTest, FailedCodeRequestStaysOnThePasswordStep)
{
    auto form = readyForm();
    form->primaryAction();
    ops->calls.last()->fail(std::make_exception_ptr(APIException(APIError::network(QStringLiteral("refused")))));
    ASSERT_TRUE(waitUntil([&] { return !form->sending(); }));
    EXPECT_FALSE(form->inCodeStep());
    // The expected text is built with an empty detail, so "refused" must not show up in what the
    // user reads.
    EXPECT_EQ(form->error(), APIError::network({}).errorDescription());
    EXPECT_EQ(form->passwordStepMessage(), form->error());
    // Typing does not clear the error.
    form->setPassword(QStringLiteral("dogru-parola-2"));
    EXPECT_TRUE(form->error().has_value());
}

TEST_F(FormTest, PendingWaitOrSendLimitOpensTheCodeStepWithoutSending)
{
    const QString address = QStringLiteral("ayse@example.com");
    {
        // A send 20 seconds ago leaves 60 - 20 = 40 seconds to wait. It is stored under the
        // normalised address, which is the one the form looks up.
        ops->sends.record(address, ops->clock.addingSeconds(-20));
        auto form = readyForm();
        form->primaryAction();
        // Checked without waiting: when nothing is sent, the step opens within primaryAction()
        // itself.
        EXPECT_TRUE(form->inCodeStep());
        EXPECT_TRUE(ops->calls.list.empty());
        EXPECT_EQ(form->resendLimiter().state().wait, 40);
    }
    {
        // Removes the send of the first block, which would otherwise count towards the limit as
        // well.
        ops->sends = {};
        // Three sends, 600, 360 and 120 seconds ago, all fall within the 15-minute window. The
        // newest is more than a minute old, so no countdown is left and the limit alone blocks the
        // button.
        for (int minutesAgo : { 10, 6, 2 })
            ops->sends.record(address, ops->clock.addingSeconds(-60.0 * minutesAgo));
        auto form = readyForm();
        form->primaryAction();
        EXPECT_TRUE(form->inCodeStep());
        EXPECT_TRUE(ops->calls.list.empty());
        const ResendState state = form->resendLimiter().state();
        EXPECT_TRUE(state.limitReached);
        EXPECT_EQ(state.buttonText(), QStringLiteral("Kodu yeniden gönder"));
        // Both arguments, busy and sending, are false, so only the limit can be what disables the
        // button.
        EXPECT_FALSE(state.buttonEnabled(false, false));
        EXPECT_DOUBLE_EQ(state.buttonOpacity(), 0.55);
        // The action itself has to refuse, not just the button that would trigger it.
        form->resend();
        EXPECT_TRUE(ops->calls.list.empty());
    }
}

TEST_F(FormTest, CodeFieldKeepsAtMostSixDigits)
{
    struct Case {
        QString typed;
        QString kept;
    };
    // Characters that are not digits are dropped before the six are counted: "12a3 4-5" has eight
    // characters and keeps all five digits, while cutting first would leave 1234. Digits of other
    // scripts are turned into ASCII digits.
    const std::vector<Case> cases = {
        { QStringLiteral("12a3 4-5"), QStringLiteral("12345") },
        { QStringLiteral("1234567"), QStringLiteral("123456") },
        { QStringLiteral("\u0661\u0662\u0663\u0664\u0665\u0666"), QStringLiteral("123456") }, // Arabic-Indic
        { QStringLiteral("\uff17\uff18x\u0969"), QStringLiteral("783") }, // full-width, Devanagari
        { QStringLiteral("kod: "), QString() },
    };
    auto form = readyForm();
    reachCodeStep(*form);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        form->setCode(c.typed);
        EXPECT_EQ(form->code(), c.kept);
    }
    form->setCode(QStringLiteral("12345"));
    EXPECT_FALSE(form->canVerify());
    form->verifyCode();
    // Counted by name, because the list already holds the code request made by reachCodeStep().
    EXPECT_EQ(ops->calls.count(QStringLiteral("createAccount")), 0u);
    form->setCode(QStringLiteral("123456"));
    EXPECT_TRUE(form->canVerify());
}

TEST_F(FormTest, AccountCreationGetsTheTypedAddressAndEmptiesTheSecrets)
{
    auto form = readyForm();
    int done = 0;
    form->setDone([&] { ++done; });
    reachCodeStep(*form);
    form->setCode(QStringLiteral("424242"));
    form->verifyCode();
    // No wait is needed: the busy state and the recorded call are both in place when verifyCode()
    // returns.
    EXPECT_TRUE(form->busy());
    EXPECT_EQ(form->submitLabel(), QStringLiteral("Anahtarlar türetiliyor…"));
    form->verifyCode(); // guarded while busy
    ASSERT_EQ(ops->calls.count(QStringLiteral("createAccount")), 1u);
    // Account creation receives the address exactly as typed, unlike the code request, which gets
    // the normalised one.
    EXPECT_EQ(ops->calls.last()->arguments,
        (QStringList { QStringLiteral("  Ayse@Example.COM \n"), QStringLiteral("dogru-parola-1"),
            QStringLiteral("424242") }));
    ops->calls.last()->succeed();
    ASSERT_TRUE(waitUntil([&] { return !form->busy(); }));
    // Read with no further wait, so the callback has to have run by the time busy() is seen to
    // drop.
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(form->password().isEmpty());
    EXPECT_TRUE(form->confirm().isEmpty());
    EXPECT_TRUE(form->code().isEmpty());
    // Only the secrets are emptied; the address, the acknowledgement and the step stay as they
    // were.
    EXPECT_EQ(form->email(), QStringLiteral("  Ayse@Example.COM \n"));
    EXPECT_TRUE(form->acknowledged());
    EXPECT_TRUE(form->inCodeStep());
}

TEST_F(FormTest, FailedSubmissionTexts)
{
    struct Case {
        const char *name;
        std::exception_ptr error;
        QString text;
        // Covers two effects that go together: the code field is emptied and the focus returns to
        // it.
        bool codeEmptied;
    };
    const std::vector<Case> cases = {
        { "wrong code", std::make_exception_ptr(APIException(APIError::http(400, QStringLiteral("invalid_code")))),
            QStringLiteral("Kod yanlış ya da süresi doldu. Yeni kod isteyebilirsin."), true },
        { "taken address", std::make_exception_ptr(APIException(APIError::http(409, QStringLiteral("email_taken")))),
            QStringLiteral("Bu e-posta ile zaten bir hesap var."), false },
        { "no message", std::make_exception_ptr(std::runtime_error("x")),
            QStringLiteral("Bir sorun oluştu. Tekrar dene."), false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // All rows use the same address and the clock stands still. With the previous row's send
        // still recorded, primaryAction() would open the code step without a call, and
        // reachCodeStep() would fail.
        ops->sends = {};
        auto form = readyForm();
        reachCodeStep(*form);
        form->setCode(QStringLiteral("111111"));
        // Created only after the code step has opened, so that the focus request made on entering
        // it is not taken for one caused by the failure.
        QSignalSpy focus(form.get(), &MasterPasswordFormController::focusRequested);
        form->verifyCode();
        ops->calls.last()->fail(c.error);
        ASSERT_TRUE(waitUntil([&] { return !form->busy(); }));
        EXPECT_EQ(form->error(), c.text);
        EXPECT_EQ(form->code().isEmpty(), c.codeEmptied);
        // The isEmpty() check comes first because last() must not be called on an empty spy.
        EXPECT_EQ(!focus.isEmpty() && focus.last().at(0).value<Field>() == Field::code, c.codeEmptied);
        EXPECT_TRUE(form->inCodeStep());
        // The password survives a failure, so the user can try again without retyping it.
        EXPECT_EQ(form->password(), QStringLiteral("dogru-parola-1"));
    }
}

TEST_F(FormTest, ResendCountdownLimitAndNotice)
{
    auto form = readyForm();
    reachCodeStep(*form);
    // The limiter belongs to the form, so this reference is valid only as long as the form lives.
    ResendLimiter &limiter = form->resendLimiter();
    EXPECT_TRUE(ticker->running);
    EXPECT_FALSE(limiter.state().buttonEnabled(false, false));
    EXPECT_DOUBLE_EQ(limiter.state().buttonOpacity(), 0.55);
    // The clock moves before the tick, so that the tick finds the new time: 60 - 59 leaves 1
    // second.
    ops->clock = ops->clock.addingSeconds(59);
    tick(*ticker);
    EXPECT_EQ(limiter.state().buttonText(), QStringLiteral("Kodu yeniden gönder (1 sn)"));
    // Exactly 60 seconds after the send the button is free again; the wait does not include that
    // last moment.
    ops->clock = ops->clock.addingSeconds(1);
    tick(*ticker);
    EXPECT_EQ(limiter.state().buttonText(), QStringLiteral("Kodu yeniden gönder"));
    EXPECT_TRUE(limiter.state().buttonEnabled(false, false));
    EXPECT_DOUBLE_EQ(limiter.state().buttonOpacity(), 1.0);

    // A partly typed code, there to show that a successful resend empties the field.
    form->setCode(QStringLiteral("99"));
    form->resend();
    EXPECT_TRUE(form->sending());
    EXPECT_FALSE(limiter.state().buttonEnabled(form->busy(), form->sending()));
    ops->calls.last()->succeed();
    ASSERT_TRUE(waitUntil([&] { return !form->sending(); }));
    EXPECT_EQ(form->codeNotice(), QStringLiteral("Yeni kod gönderildi."));
    EXPECT_TRUE(form->code().isEmpty());
    EXPECT_EQ(limiter.state().buttonText(), QStringLiteral("Kodu yeniden gönder (60 sn)"));

    // The third send reaches the limit: no countdown, no further send.
    ops->clock = ops->clock.addingSeconds(61);
    tick(*ticker);
    form->resend();
    // The fake records a send only when it succeeds, so this failure neither uses up one of the
    // three sends nor starts a new wait. That is why the next resend() can follow at once.
    ops->calls.last()->fail(std::make_exception_ptr(APIException(APIError::http(500, QStringLiteral("x")))));
    ASSERT_TRUE(waitUntil([&] { return !form->sending(); }));
    EXPECT_FALSE(form->codeNotice().has_value());
    EXPECT_TRUE(form->error().has_value());
    form->resend();
    ops->calls.last()->succeed();
    ASSERT_TRUE(waitUntil([&] { return !form->sending(); }));
    EXPECT_TRUE(limiter.state().limitReached);
    // The third send has only just been recorded, yet no countdown runs: once the limit is reached
    // it takes the countdown's place.
    EXPECT_EQ(limiter.state().wait, 0);
    EXPECT_EQ(limiter.state().buttonText(), QStringLiteral("Kodu yeniden gönder"));
    EXPECT_EQ(resendLimitText(), QStringLiteral("Bu adrese 15 dakikada en çok 3 kod gönderilir. Son gelen kodu gir."));

    // Back and "Devam et" again goes straight to the code step.
    const std::size_t before = ops->calls.list.size();
    form->backFromCode();
    // Leaving the code step stops the ticker, so no ticks arrive while the countdown is out of
    // sight.
    EXPECT_FALSE(ticker->running);
    form->primaryAction();
    EXPECT_TRUE(form->inCodeStep());
    EXPECT_EQ(ops->calls.list.size(), before);
}

TEST_F(FormTest, EmailChangeEmptiesTheCodeButGoingBackDoesNot)
{
    auto form = readyForm();
    reachCodeStep(*form);
    form->setCode(QStringLiteral("123"));
    form->backFromCode();
    EXPECT_FALSE(form->inCodeStep());
    // Going back alone keeps the digits; it is the new address below that makes them worthless, as
    // they belong to the old one.
    EXPECT_EQ(form->code(), QStringLiteral("123"));
    form->setEmail(QStringLiteral("baska@example.com"));
    EXPECT_TRUE(form->code().isEmpty());
}

TEST_F(FormTest, UpgradeAsksTheGateUnlessItWasJustSatisfied)
{
    auto form = readyForm(Kind::upgrade);
    reachCodeStep(*form);
    form->setCode(QStringLiteral("654321"));
    form->verifyCode();
    // An ASSERT, because the next line reads the gate's contents.
    ASSERT_TRUE(form->gate().has_value());
    EXPECT_EQ(form->gate()->reason, QStringLiteral("Hesap oluşturmak için doğrula."));
    EXPECT_EQ(ops->calls.count(QStringLiteral("upgradeToAccount")), 0u);
    // Dismissing the gate drops the pending submission but keeps the code, so verifyCode() can ask
    // again without retyping.
    form->gateDismissed();
    EXPECT_FALSE(form->gate().has_value());
    EXPECT_EQ(form->code(), QStringLiteral("654321"));
    EXPECT_EQ(ops->calls.count(QStringLiteral("upgradeToAccount")), 0u);

    form->verifyCode();
    // The submission held back by the gate starts here, without a second verifyCode().
    form->gateSucceeded();
    EXPECT_FALSE(form->gate().has_value());
    ASSERT_EQ(ops->calls.count(QStringLiteral("upgradeToAccount")), 1u);
    EXPECT_EQ(ops->calls.last()->arguments,
        (QStringList { QStringLiteral("  Ayse@Example.COM \n"), QStringLiteral("dogru-parola-1"),
            QStringLiteral("yerel parola"), QStringLiteral("654321") }));
    ops->calls.last()->succeed();
    ASSERT_TRUE(waitUntil([&] { return !form->busy(); }));
    EXPECT_TRUE(form->current().isEmpty());

    ops->gateOpen = true;
    auto second = readyForm(Kind::upgrade);
    // The first form's send is still recorded at the same clock time and would put this form into
    // a wait; reachCodeStep() needs a real request.
    ops->sends = {};
    reachCodeStep(*second);
    second->setCode(QStringLiteral("654321"));
    second->verifyCode();
    EXPECT_FALSE(second->gate().has_value());
    // Two in total: one from the first form and this one, which went through without a gate. It
    // stays pending until TearDown() finishes it.
    EXPECT_EQ(ops->calls.count(QStringLiteral("upgradeToAccount")), 2u);
}

TEST_F(FormTest, SignInAndLocalVaultSubmitDirectly)
{
    auto signIn = makeForm(Kind::signIn);
    EXPECT_EQ(signIn->initialFocus(), Field::email);
    signIn->setEmail(QStringLiteral("a@b.co"));
    // The outer spaces must reach the operation unchanged, since a password is not trimmed.
    signIn->setPassword(QStringLiteral("  boşluklu "));
    // Return in the password field submits a sign-in directly, whereas the local form below first
    // moves on to the repetition.
    signIn->passwordReturn();
    ASSERT_EQ(ops->calls.count(QStringLiteral("signIn")), 1u);
    EXPECT_EQ(ops->calls.last()->arguments, (QStringList { QStringLiteral("a@b.co"), QStringLiteral("  boşluklu ") }));

    auto local = makeForm(Kind::local);
    EXPECT_EQ(local->initialFocus(), Field::password);
    EXPECT_FALSE(local->hasEmailField());
    QSignalSpy focus(local.get(), &MasterPasswordFormController::focusRequested);
    local->passwordReturn();
    ASSERT_EQ(focus.size(), 1);
    EXPECT_EQ(focus.last().at(0).value<Field>(), Field::confirm);
    local->setPassword(QStringLiteral("0123456789"));
    local->setConfirm(QStringLiteral("0123456789"));
    local->setAcknowledged(true);
    local->primaryAction();
    ASSERT_EQ(ops->calls.count(QStringLiteral("createLocalVault")), 1u);
    // The sign-in call is still open, but last() gives the newest call, which is the local
    // vault's.
    ops->calls.last()->fail(std::make_exception_ptr(std::runtime_error("disk")));
    ASSERT_TRUE(waitUntil([&] { return !local->busy(); }));
    EXPECT_EQ(local->passwordStepMessage(), QStringLiteral("Bir sorun oluştu. Tekrar dene."));
    EXPECT_EQ(local->password(), QStringLiteral("0123456789"));
}

TEST_F(FormTest, TaskEndingAfterTheFormIsGoneWritesNothing)
{
    auto form = readyForm(Kind::signIn);
    int done = 0;
    form->setDone([&] { ++done; });
    form->primaryAction();
    ASSERT_EQ(ops->calls.count(QStringLiteral("signIn")), 1u);
    // Destroys the form while its call is still pending, so the task resumes with no form to write
    // to.
    form.reset();
    ops->calls.last()->succeed();
    // The condition is never true, so this lets the full 20 milliseconds pass and gives the
    // resumed task time to call done if it wrongly would.
    waitUntil([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_EQ(done, 0);
}
