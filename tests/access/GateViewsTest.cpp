/*
 * Drives the gate's views from the smallest part up: the PIN pad alone, then PIN entry, PIN setup
 * and the master-password check, and last PasswordGateView, which shows one of them according to
 * what the gate requires. A test fills the rig's store and authenticator, calls start() to build
 * the gate, and only then creates the view. Checks and prompts may answer later, so tests use
 * waitUntil on the busy or running state before they read a result. Signal spies count the
 * outcomes, because a success must be reported once and not again for the same authentication.
 */
#include "GateViewTestSupport.h"
#include "access/AccessTestAccess.h"
#include "access/MasterPasswordCheckView.h"
#include "access/PINEntryView.h"
#include "access/PINSetupView.h"
#include "access/PasswordGateView.h"
#include "app/model/AppModelTestAccess.h"
#include "app/ui/Callout.h"
#include "app/ui/StyledButton.h"
#include "sync/APIError.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace pellum;
using namespace pellum::test;
using Requirement = PasswordGate::Requirement;
using Content = PasswordGateView::Content;

namespace {

// Sends a single key press and tells whether it was accepted. Qt offers an ignored key to the
// parent widget next, so for a widget with a parent the answer covers its parents as well.
bool sendKey(QWidget *widget, int key, const QString &text)
{
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
    // A new key event counts as accepted. Clearing that first means true comes back only when a
    // handler has accepted the key.
    event.ignore();
    QApplication::sendEvent(widget, &event);
    return event.isAccepted();
}

// ---- PIN pad ----------------------------------------------------------------

TEST(PINPadView, SixDigitsCompleteOnceAndDeleteRemovesTheLast)
{
    PINPad pad;
    QSignalSpy completed(&pad, &PINPad::completed);
    // The text gives only the number of digits, not the digits themselves.
    EXPECT_EQ(AccessTestAccess::dotsText(pad), QStringLiteral("0 / 6 rakam girildi"));
    AccessTestAccess::press(pad, PINPad::deleteKey()); // nothing to delete
    EXPECT_EQ(AccessTestAccess::pin(pad), QString());
    typePIN(&pad, QStringLiteral("135"));
    EXPECT_EQ(AccessTestAccess::dotsText(pad), QStringLiteral("3 / 6 rakam girildi"));
    // The same deletion as press() above, this time through the visible button: "135" becomes
    // "13".
    AccessTestAccess::keyButton(pad, PINPad::deleteKey())->click();
    EXPECT_EQ(AccessTestAccess::pin(pad), QStringLiteral("13"));
    // "13" and these four make six digits, and the sixth sends completed with the whole PIN.
    typePIN(&pad, QStringLiteral("5791"));
    ASSERT_EQ(completed.count(), 1);
    EXPECT_EQ(completed.at(0).at(0).toString(), QStringLiteral("135791"));
    AccessTestAccess::press(pad, QStringLiteral("2")); // a seventh digit
    AccessTestAccess::press(pad, QStringLiteral("12")); // not one key
    // The pad keeps its digits after completion. Emptying it is left to the view that owns it, as
    // the PIN entry does after a wrong PIN.
    EXPECT_EQ(AccessTestAccess::pin(pad), QStringLiteral("135791"));
    EXPECT_EQ(completed.count(), 1);

    const QStringList expected = { QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
        QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8"), QStringLiteral("9"),
        QString(), QStringLiteral("0"), QStringLiteral("\u232B") };
    EXPECT_EQ(PINPad::keys(), expected);
    EXPECT_EQ(AccessTestAccess::keyButton(pad, QString()), nullptr); // the empty place is no button
    // The key shows only a symbol, so it needs a name for screen readers.
    EXPECT_EQ(AccessTestAccess::keyButton(pad, PINPad::deleteKey())->accessibleName(), QStringLiteral("Sil"));
}

// One pad goes through all the cases, so pinAfter builds on the row before: "1" stays through the
// ignored keys, "2" makes "12", Backspace leaves "1" and Delete leaves nothing. The order of the
// rows matters.
TEST(PINPadView, KeyboardDigitsAndDisabledState)
{
    PINPad pad;
    struct Case {
        int key;
        QString text;
        // Whether the pad took the key, which is not the same as whether the PIN changed: digits
        // of other scripts are swallowed without effect, while a letter is left for other widgets.
        bool consumed;
        QString pinAfter;
    };
    const std::vector<Case> cases = {
        { Qt::Key_1, QStringLiteral("1"), true, QStringLiteral("1") },
        { Qt::Key_unknown, QStringLiteral("\u0663"), true, QStringLiteral("1") }, // Arabic-Indic three: ignored
        { Qt::Key_unknown, QStringLiteral("\uFF13"), true, QStringLiteral("1") }, // full-width three: ignored
        { Qt::Key_A, QStringLiteral("a"), false, QStringLiteral("1") },
        { Qt::Key_2, QStringLiteral("2"), true, QStringLiteral("12") },
        { Qt::Key_Backspace, QString(), true, QStringLiteral("1") },
        { Qt::Key_Delete, QString(), true, QString() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(sendKey(&pad, c.key, c.text), c.consumed);
        EXPECT_EQ(AccessTestAccess::pin(pad), c.pinAfter);
    }
    // Two digits, well short of six, so no completion comes into play while the pad is disabled.
    typePIN(&pad, QStringLiteral("12"));
    pad.setPadDisabled(true);
    // A disabled pad still accepts digits and Backspace, so they do not travel on to a parent
    // widget. The PIN stays "12" by each way in: keyboard, button and direct press.
    EXPECT_TRUE(sendKey(&pad, Qt::Key_3, QStringLiteral("3")));
    EXPECT_TRUE(sendKey(&pad, Qt::Key_Backspace, QString()));
    AccessTestAccess::keyButton(pad, QStringLiteral("4"))->click();
    AccessTestAccess::press(pad, QStringLiteral("5"));
    EXPECT_EQ(AccessTestAccess::pin(pad), QStringLiteral("12"));
    EXPECT_FALSE(AccessTestAccess::keyButton(pad, QStringLiteral("4"))->isEnabled());
    pad.setPadDisabled(false);
    EXPECT_TRUE(AccessTestAccess::keyButton(pad, QStringLiteral("4"))->isEnabled());
}

// ---- PIN entry and setup ---------------------------------------------------

class GateViewTest : public ::testing::Test {
protected:
    // Not started here. The tests first set the PIN, the failures and the biometrics they need and
    // then call start(). Biometrics are off unless a test turns them on.
    GateRig rig;
};

TEST_F(GateViewTest, PINEntryCountsDownAndSucceeds)
{
    rig.store.putPIN(QStringLiteral("135791"));
    rig.start();
    PINEntryView entry(*rig.gate);
    QSignalSpy succeeded(&entry, &PINEntryView::succeeded);
    // Differs from the stored PIN. Five tries are allowed, so the first wrong one leaves four.
    typePIN(AccessTestAccess::pad(entry), QStringLiteral("246802"));
    ASSERT_TRUE(waitUntil([&] { return !AccessTestAccess::busy(entry); }));
    EXPECT_EQ(AccessTestAccess::error(entry), QStringLiteral("PIN yanlış. 4 deneme hakkın kaldı."));
    // Emptied after the wrong PIN; otherwise the full pad would ignore the next digits.
    EXPECT_EQ(AccessTestAccess::pin(AccessTestAccess::pad(entry)), QString());
    typePIN(AccessTestAccess::pad(entry), QStringLiteral("135791"));
    ASSERT_TRUE(waitUntil([&] { return !AccessTestAccess::busy(entry); }));
    EXPECT_EQ(succeeded.count(), 1);
    EXPECT_EQ(AccessTestAccess::error(entry), QStringLiteral("PIN yanlış. 4 deneme hakkın kaldı.")); // untouched by a success
}

TEST_F(GateViewTest, PINSetupRulesMismatchAndStoring)
{
    rig.start();
    PINSetupView setup(*rig.gate);
    QSignalSpy done(&setup, &PINSetupView::done);
    struct Case {
        QString pin;
        QString error;
    };
    // One digit six times, a rising run and a falling run. These are refused at once, without a
    // wait, and before the setup asks for the repeat.
    const std::vector<Case> refused = {
        { QStringLiteral("000000"), QStringLiteral("Aynı rakamın tekrarı (ör. 000000) kullanılamaz.") },
        { QStringLiteral("123456"), QStringLiteral("Ardışık diziler (ör. 123456, 654321) kullanılamaz.") },
        { QStringLiteral("987654"), QStringLiteral("Ardışık diziler (ör. 123456, 654321) kullanılamaz.") },
    };
    for (const Case &c : refused) {
        typePIN(AccessTestAccess::pad(setup), c.pin);
        EXPECT_EQ(AccessTestAccess::error(setup), c.error);
        EXPECT_FALSE(AccessTestAccess::repeating(setup));
        // The pad is empty again, so the next case can be typed straight away.
        EXPECT_EQ(AccessTestAccess::pin(AccessTestAccess::pad(setup)), QString());
    }
    // Accepted as the first PIN: the old error goes and the setup asks for the same PIN again.
    typePIN(AccessTestAccess::pad(setup), QStringLiteral("135791"));
    EXPECT_EQ(AccessTestAccess::error(setup), std::nullopt);
    EXPECT_EQ(AccessTestAccess::instruction(setup), QStringLiteral("PIN'i tekrar gir."));
    // Only the last digit differs. A mismatch drops the first PIN too, so both entries have to be
    // made again.
    typePIN(AccessTestAccess::pad(setup), QStringLiteral("135792"));
    EXPECT_EQ(AccessTestAccess::error(setup), QStringLiteral("PIN'ler eşleşmiyor."));
    EXPECT_EQ(AccessTestAccess::instruction(setup), PINSetupView::firstInstruction());
    EXPECT_FALSE(AccessTestAccess::repeating(setup));

    // Allowed although digits repeat and rise: its steps are 0, 1, 0, 1, 0, so it is neither one
    // digit throughout nor a run.
    typePIN(AccessTestAccess::pad(setup), QStringLiteral("112233"));
    typePIN(AccessTestAccess::pad(setup), QStringLiteral("112233"));
    // The matching repeat starts the storing, which ends later. Until then the pad is disabled so
    // that nothing more can be typed.
    EXPECT_TRUE(AccessTestAccess::busy(setup));
    EXPECT_TRUE(AccessTestAccess::isPadDisabled(AccessTestAccess::pad(setup)));
    ASSERT_TRUE(waitUntil([&] { return done.count() > 0; }));
    EXPECT_EQ(done.count(), 1);
    EXPECT_FALSE(AccessTestAccess::busy(setup));
    EXPECT_TRUE(AppModelTestAccess::hasPIN(rig.gate));
    // Setting a PIN counts as an authentication, so the gate asks for nothing right after it.
    EXPECT_EQ(rig.gate->requirement(), Requirement::none());
}

// ---- Master-password check -------------------------------------------------

TEST_F(GateViewTest, MasterPasswordCheckTextsAndWrongPassword)
{
    rig.store.putPIN(QStringLiteral("135791"));
    rig.start();
    // True stands for the lock-out after wrong PINs, which also announces a new PIN; false stands
    // for changed biometrics, where the master password alone is enough.
    EXPECT_EQ(MasterPasswordCheckView::noticeText(true),
        QStringLiteral("5 kez yanlış PIN girildi. Devam etmek için ana parolanı gir; ardından yeni bir PIN "
                       "oluşturacaksın."));
    EXPECT_EQ(MasterPasswordCheckView::noticeText(false),
        QStringLiteral("Bu cihazdaki biyometri kayıtları değişti. Güvenlik için bir kez ana parolanı gir."));
    MasterPasswordCheckView check(*rig.context, false);
    EXPECT_EQ(AccessTestAccess::notice(check)->text().text, MasterPasswordCheckView::noticeText(false));
    EXPECT_FALSE(AccessTestAccess::button(check)->isEnabled());
    sendKey(AccessTestAccess::field(check), Qt::Key_Return, QStringLiteral("\r")); // empty: nothing
    EXPECT_EQ(rig.context->checks, 0);

    // The context now holds its answer back until release(), which leaves time to look at the view
    // while the check runs.
    rig.context->hold = true;
    // The spaces at both ends are there on purpose: the field must still show them after the
    // check.
    AccessTestAccess::field(check)->setText(QStringLiteral("  yanlış  "));
    QTest::keyClick(AccessTestAccess::field(check), Qt::Key_Return);
    EXPECT_TRUE(AccessTestAccess::busy(check));
    EXPECT_EQ(AccessTestAccess::button(check)->text(), QStringLiteral("Doğrulanıyor…"));
    EXPECT_FALSE(AccessTestAccess::button(check)->icon().isNull()); // the small spinner
    EXPECT_FALSE(AccessTestAccess::button(check)->isEnabled());
    AccessTestAccess::submit(check); // one check at a time
    // The fake counts a check as soon as it begins, so a second one would show here even though
    // the first has no answer yet.
    EXPECT_EQ(rig.context->checks, 1);
    rig.context->release(false);
    ASSERT_TRUE(waitUntil([&] { return !AccessTestAccess::busy(check); }));
    EXPECT_EQ(AccessTestAccess::error(check), QStringLiteral("Ana parola hatalı."));
    // A wrong password stays in the field to be corrected, unlike a wrong PIN, which is cleared.
    EXPECT_EQ(AccessTestAccess::field(check)->text(), QStringLiteral("  yanlış  "));
    EXPECT_TRUE(AccessTestAccess::button(check)->isEnabled());
    EXPECT_EQ(AccessTestAccess::button(check)->text(), QStringLiteral("Doğrula"));
    EXPECT_TRUE(AccessTestAccess::button(check)->icon().isNull());
}

// A check that cannot be made is no wrong password: the view says why, and
// a later check that works passes.
TEST_F(GateViewTest, MasterPasswordCheckThatCannotBeMadeSaysWhy)
{
    rig.store.putPIN(QStringLiteral("135791"));
    rig.start();
    MasterPasswordCheckView check(*rig.context, true);
    QSignalSpy verified(&check, &MasterPasswordCheckView::verified);
    struct Case {
        std::exception_ptr failure;
        QString text;
    };
    // A network failure has its own text about the connection; another exception gets the general
    // one. Neither may claim that the password is wrong.
    const std::vector<Case> cases = {
        { std::make_exception_ptr(APIException(APIError::network(QStringLiteral("refused")))),
            QStringLiteral("Sunucuya ulaşılamadı. Bağlantını kontrol et.") },
        { std::make_exception_ptr(std::runtime_error("derivation")),
            QStringLiteral("Ana parola şu anda doğrulanamadı. Tekrar dene.") },
    };
    for (const Case &c : cases) {
        rig.context->failure = c.failure;
        // The right password, so the error can come only from the failed check and not from the
        // comparison.
        AccessTestAccess::field(check)->setText(rig.context->masterPassword);
        AccessTestAccess::submit(check);
        ASSERT_TRUE(waitUntil([&] { return !AccessTestAccess::busy(check); }));
        EXPECT_EQ(AccessTestAccess::error(check), c.text);
        EXPECT_EQ(AccessTestAccess::field(check)->text(), rig.context->masterPassword);
        EXPECT_EQ(verified.count(), 0);
    }
    // The field still holds the right password from the last case, so submitting again is enough.
    rig.context->failure = nullptr;
    AccessTestAccess::submit(check);
    ASSERT_TRUE(waitUntil([&] { return verified.count() == 1; }));
}

// ---- Gate view -------------------------------------------------------------

TEST_F(GateViewTest, FiveWrongPINsThenTheMasterPasswordLeadToANewPIN)
{
    rig.store.putPIN(QStringLiteral("135791"));
    rig.start();
    PasswordGateView view(*rig.context, QStringLiteral("Kopyalamak için doğrula."), true);
    view.show();
    EXPECT_EQ(view.title(), QStringLiteral("Doğrulama gerekli"));
    // No biometrics in this rig, so the PIN entry comes without a switch.
    ASSERT_EQ(AccessTestAccess::content(view), Content::pinOnly);
    for (int i = 0; i < 5; ++i) {
        // Looked up again in each round, because the view may have replaced its content since the
        // last one.
        auto *entry = AccessTestAccess::contentWidget(view)->findChild<PINEntryView *>();
        ASSERT_NE(entry, nullptr);
        typePIN(AccessTestAccess::pad(entry), QStringLiteral("246802"));
        // The fifth wrong PIN replaces the entry with the master-password check. The content is
        // tested first so that busy() is not asked of an entry that may be gone.
        ASSERT_TRUE(waitUntil(
            [&] { return AccessTestAccess::content(view) == Content::masterPassword || !AccessTestAccess::busy(entry); }));
    }
    EXPECT_EQ(AccessTestAccess::content(view), Content::masterPassword);
    EXPECT_EQ(view.title(), QStringLiteral("Ana parola gerekli"));
    auto *check = AccessTestAccess::contentWidget(view)->findChild<MasterPasswordCheckView *>();
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(AccessTestAccess::notice(check)->text().text, MasterPasswordCheckView::noticeText(true));
    QSignalSpy succeeded(&view, &PasswordGateView::succeeded);
    AccessTestAccess::field(check)->setText(rig.context->masterPassword);
    AccessTestAccess::submit(check);
    ASSERT_TRUE(waitUntil([&] { return AccessTestAccess::content(view) == Content::setupPIN; }));
    EXPECT_EQ(view.title(), QStringLiteral("Parola PIN'i oluştur"));
    auto *setup = AccessTestAccess::contentWidget(view)->findChild<PINSetupView *>();
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(AccessTestAccess::instruction(setup), PINSetupView::firstInstruction());
    // After a lock-out the master password only opens the way to a new PIN. The gate is passed
    // once that PIN is set, so no success is reported yet.
    EXPECT_EQ(succeeded.count(), 0);
}

TEST_F(GateViewTest, MasterPasswordAfterABiometricChangeHandsTheSuccessOn)
{
    rig.store.putPIN(QStringLiteral("135791"));
    // The stored state "A" and the present state "B" differ, which the gate takes as a change in
    // the enrolled biometrics.
    rig.store.put(gatekeys::bioDomainState, "A");
    rig.biometrics.available = true;
    rig.biometrics.state = bytesOf("B");
    rig.start();
    PasswordGateView view(*rig.context, QStringLiteral("r"), true);
    QSignalSpy succeeded(&view, &PasswordGateView::succeeded);
    view.show(); // notices the change on screen
    ASSERT_EQ(AccessTestAccess::content(view), Content::masterPassword);
    // Changed biometrics may not open the gate, so no prompt appears before the master password
    // has been given.
    EXPECT_EQ(rig.biometrics.prompts, 0);
    auto *check = AccessTestAccess::contentWidget(view)->findChild<MasterPasswordCheckView *>();
    AccessTestAccess::field(check)->setText(rig.context->masterPassword);
    AccessTestAccess::submit(check);
    // Unlike after a lock-out, the PIN is still good here, so the master password passes the gate
    // at once and no setup follows.
    ASSERT_TRUE(waitUntil([&] { return succeeded.count() > 0; }));
    EXPECT_EQ(succeeded.count(), 1);
    EXPECT_EQ(AccessTestAccess::content(view), Content::progress);
}

TEST_F(GateViewTest, BiometricPromptOpensByItselfAndSucceedsOnce)
{
    rig.store.putPIN(QStringLiteral("135791"));
    rig.biometrics.available = true;
    // The prompt stays open until release(), so the view can be looked at while it runs.
    rig.biometrics.hold = true;
    rig.start();
    PasswordGateView view(*rig.context, QStringLiteral("Parolayı göstermek için doğrula."), true);
    QSignalSpy succeeded(&view, &PasswordGateView::succeeded);
    view.show();
    ASSERT_EQ(AccessTestAccess::content(view), Content::biometricChoice);
    EXPECT_EQ(rig.biometrics.prompts, 1);
    // The reason given to the view is the text handed to the prompt.
    EXPECT_EQ(rig.biometrics.lastReason, QStringLiteral("Parolayı göstermek için doğrula."));
    EXPECT_EQ(AccessTestAccess::biometricButton(view)->text(), QStringLiteral("Parmak izi ile doğrula"));
    // Disabled while the prompt runs; the direct call below shows that the view also refuses a
    // second prompt by itself.
    EXPECT_FALSE(AccessTestAccess::biometricButton(view)->isEnabled());
    AccessTestAccess::startBiometricPrompt(view); // one prompt at a time
    EXPECT_EQ(rig.biometrics.prompts, 1);
    rig.biometrics.release(BiometricCheckResult::success());
    ASSERT_TRUE(waitUntil([&] { return succeeded.count() > 0; }));
    // Gives a second signal, if one were still queued, the chance to arrive before the count is
    // checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(succeeded.count(), 1); // although the requirement also turned none
    EXPECT_EQ(AccessTestAccess::content(view), Content::progress);
    // Leaving "none" re-arms: the next success is reported again.
    rig.gate->forgetAuthentication();
    AppModelTestAccess::markAuthenticated(rig.gate);
    EXPECT_EQ(succeeded.count(), 2);
}

TEST_F(GateViewTest, PromptWaitsWhileAStickyNoteHasTheFocus)
{
    rig.store.putPIN(QStringLiteral("135791"));
    rig.biometrics.available = true;
    rig.biometrics.hold = true;
    rig.start();
    // Set directly, without a signal, because no view is listening yet. The view finds the sticky
    // note focused when it comes on screen and keeps its prompt pending.
    rig.context->sticker = true;
    PasswordGateView view(*rig.context, QStringLiteral("r"), true);
    view.show();
    EXPECT_EQ(rig.biometrics.prompts, 0);
    EXPECT_TRUE(AccessTestAccess::promptPending(view));
    // The change is signalled, and the view opens the waiting prompt within the call.
    rig.context->setSticker(false);
    EXPECT_EQ(rig.biometrics.prompts, 1);
    rig.context->setBackground(true);
    rig.context->setBackground(false);
    EXPECT_EQ(rig.biometrics.prompts, 1); // pending only once, when the view came on screen
    // Answers the held prompt, so that it does not stay open when the test ends.
    rig.biometrics.release(BiometricCheckResult::of(BiometricCheckResult::Kind::cancelled));
}

TEST_F(GateViewTest, BiometricOutcomesAndThePINSwitch)
{
    rig.store.putPIN(QStringLiteral("135791"));
    rig.biometrics.available = true;
    rig.biometrics.kind = platform::BiometryKind::face;
    // The outcome of the next prompts; without hold they are answered without a release().
    rig.biometrics.next = BiometricCheckResult::of(BiometricCheckResult::Kind::cancelled);
    rig.start();
    PasswordGateView view(*rig.context, QStringLiteral("r"), true);
    view.show();
    // show() has already opened the first prompt, so its outcome has to be awaited before the
    // message is read.
    ASSERT_TRUE(waitUntil([&] { return !AccessTestAccess::biometricPromptRunning(view); }));
    const QString cancelled = QStringLiteral("Doğrulama iptal edildi. Tekrar deneyebilir ya da PIN kullanabilirsin.");
    EXPECT_EQ(AccessTestAccess::message(view), cancelled);
    EXPECT_EQ(AccessTestAccess::content(view), Content::biometricChoice);
    EXPECT_EQ(AccessTestAccess::biometricButton(view)->text(), QStringLiteral("Yüz tanıma ile doğrula"));
    EXPECT_TRUE(AccessTestAccess::biometricButton(view)->isEnabled());
    AccessTestAccess::usePINButton(view)->click();
    EXPECT_EQ(AccessTestAccess::content(view), Content::pinWithSwitch);
    // Choosing the PIN drops the message about the cancelled prompt.
    EXPECT_EQ(AccessTestAccess::message(view), std::nullopt);
    EXPECT_EQ(AccessTestAccess::switchToBiometricsButton(view)->text(), QStringLiteral("Yüz tanıma kullan"));
    AccessTestAccess::switchToBiometricsButton(view)->click(); // prompts again; cancelled again
    ASSERT_TRUE(waitUntil([&] { return !AccessTestAccess::biometricPromptRunning(view); }));
    // One prompt from showing the view and one from the switch back; going to the PIN entry opened
    // none.
    EXPECT_EQ(rig.biometrics.prompts, 2);
    EXPECT_EQ(AccessTestAccess::message(view), cancelled);
    EXPECT_EQ(AccessTestAccess::content(view), Content::biometricChoice);
    // A prompt that falls back to the PIN shows the entry with the switch.
    rig.biometrics.next = BiometricCheckResult::of(BiometricCheckResult::Kind::fallback);
    AccessTestAccess::biometricButton(view)->click();
    ASSERT_TRUE(waitUntil([&] { return !AccessTestAccess::biometricPromptRunning(view); }));
    EXPECT_EQ(AccessTestAccess::content(view), Content::pinWithSwitch);
    EXPECT_EQ(AccessTestAccess::message(view), cancelled); // unchanged
}

TEST_F(GateViewTest, WithoutBiometricsThePINEntryComesAtOnce)
{
    rig.store.putPIN(QStringLiteral("135791"));
    rig.start();
    PasswordGateView view(*rig.context, QStringLiteral("r"), false);
    view.show();
    EXPECT_EQ(AccessTestAccess::content(view), Content::pinOnly);
    // These buttons exist only where they have a use: no switch without biometrics, and no close
    // button as the last argument forbids cancelling.
    EXPECT_EQ(AccessTestAccess::switchToBiometricsButton(view), nullptr);
    EXPECT_EQ(AccessTestAccess::closeButton(view), nullptr);
    EXPECT_EQ(rig.biometrics.prompts, 0);
    QSignalSpy cancelled(&view, &PasswordGateView::cancelled);
    // Escape would cancel a gate that may be closed. Here it must do nothing.
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_EQ(cancelled.count(), 0);
}

TEST(GateViewFocus, TypedDigitsReachThePadAsSoonAsTheGateShows)
{
    struct Case {
        bool hasPIN;
        Content content;
    };
    // Without a stored PIN the gate starts with the setup, with one it asks for it. Both have a
    // pad that must take the keyboard. Each case builds its own rig, as the store is read through
    // a new gate.
    for (const Case &c : { Case { false, Content::setupPIN }, Case { true, Content::pinOnly } }) {
        SCOPED_TRACE(c.hasPIN);
        GateRig rig;
        if (c.hasPIN)
            rig.store.putPIN(QStringLiteral("135791"));
        rig.start();
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *elsewhere = new QLineEdit(&window);
        layout->addWidget(elsewhere);
        window.show();
        window.activateWindow();
        // Keyboard focus exists only in an active window, so the rest has to wait for it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // Another field has the focus first, so the gate must take it over when it is shown and
        // cannot have it by chance.
        elsewhere->setFocus();
        auto *view = new PasswordGateView(*rig.context, QStringLiteral("r"), false);
        // The layout makes the view a child of the window, which deletes it. The window was
        // declared after the rig and so goes first, while the gate still exists.
        layout->addWidget(view);
        view->show();
        ASSERT_EQ(AccessTestAccess::content(view), c.content);
        QWidget *focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        // Sent to whichever widget has the focus, as real typing would be, and not to the pad
        // directly. Both digits must arrive there and none in the other field.
        QTest::keyClicks(focused, QStringLiteral("24"));
        EXPECT_EQ(elsewhere->text(), QString());
        auto *pad = view->findChild<PINPad *>();
        ASSERT_NE(pad, nullptr);
        EXPECT_EQ(AccessTestAccess::pin(pad), QStringLiteral("24"));
    }
}

TEST_F(GateViewTest, SuccessElsewhereAndTheCloseButton)
{
    rig.store.putPIN(QStringLiteral("135791"));
    rig.start();
    // Passed before the view exists, so the view comes up with nothing left to ask and shows only
    // its progress content.
    AppModelTestAccess::markAuthenticated(rig.gate);
    PasswordGateView view(*rig.context, QStringLiteral("r"), true);
    QSignalSpy succeeded(&view, &PasswordGateView::succeeded);
    QSignalSpy cancelled(&view, &PasswordGateView::cancelled);
    view.show();
    EXPECT_EQ(AccessTestAccess::content(view), Content::progress);
    EXPECT_EQ(view.title(), QStringLiteral("Doğrulama gerekli"));
    EXPECT_EQ(succeeded.count(), 0); // already none when it came on screen
    // The view follows the gate while it is on screen: once the authentication is forgotten, it
    // asks for the PIN again without being reopened.
    rig.gate->forgetAuthentication();
    EXPECT_EQ(AccessTestAccess::content(view), Content::pinOnly);
    AppModelTestAccess::markAuthenticated(rig.gate); // a success elsewhere
    EXPECT_EQ(succeeded.count(), 1);
    ASSERT_NE(AccessTestAccess::closeButton(view), nullptr);
    EXPECT_EQ(AccessTestAccess::closeButton(view)->accessibleName(), QStringLiteral("Vazgeç"));
    AccessTestAccess::closeButton(view)->click();
    EXPECT_EQ(cancelled.count(), 1);
}

TEST_F(GateViewTest, UnreadableRecordsShowTheNoticeUntilARetryReadsThem)
{
    rig.store.putPIN(QStringLiteral("135791"));
    // The PIN is stored but cannot be read. The gate must not take that for a missing PIN and
    // offer a new setup.
    rig.store.failReads(gatekeys::pinRecord);
    rig.start();
    PasswordGateView view(*rig.context, QStringLiteral("r"), true);
    view.show();
    EXPECT_EQ(AccessTestAccess::content(view), Content::unavailable);
    EXPECT_EQ(view.title(), QStringLiteral("Şu anda doğrulanamıyor"));
    auto *notice = AccessTestAccess::contentWidget(view)->findChild<Callout *>();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text().text,
        QStringLiteral("Parola kapısının kayıtları şu anda okunamıyor. Cihazın kilidini açıp tekrar dene."));
    // The reads still fail, so a retry changes nothing and the button remains for another try.
    AccessTestAccess::retryButton(view)->click();
    EXPECT_EQ(AccessTestAccess::content(view), Content::unavailable);
    // Ends the failing reads; the next retry finds the stored PIN and the normal entry appears.
    rig.store.copyStatus = nullptr;
    AccessTestAccess::retryButton(view)->click();
    EXPECT_EQ(AccessTestAccess::content(view), Content::pinOnly);
}

// The notice says what keeps the records unread when the keyring tells: no
// service on the bus, or a keyring that stays locked. A retry that meets
// another problem shows its text.
TEST_F(GateViewTest, TheUnavailableNoticeSaysWhyTheKeyringDidNotAnswer)
{
    const QString unread = QStringLiteral("Parola kapısının kayıtları şu anda okunamıyor. ");
    const QString noService = unread
        + QStringLiteral("Hiçbir anahtar zinciri hizmeti yanıt vermiyor (gnome-keyring ya da KWallet). Birini "
                         "başlatıp tekrar dene.");
    const QString locked = unread + QStringLiteral("Anahtar zinciri kilitli. Kilidini açıp tekrar dene.");
    const QString otherwise = unread + QStringLiteral("Cihazın kilidini açıp tekrar dene.");
    struct Case {
        int status;
        QString text;
    };
    // Four statuses lead to three texts: a locked keyring and a dismissed unlock prompt call for
    // the same step, and a failure without a clearer cause falls back to the advice to unlock the
    // device.
    const std::vector<Case> cases = {
        { platform::kKeychainNotAvailable, noService },
        { platform::kKeychainInteractionNotAllowed, locked },
        { platform::kKeychainUserCancelled, locked }, // the unlock prompt was dismissed
        { platform::kKeychainFailure, otherwise },
    };
    rig.store.putPIN(QStringLiteral("135791"));
    rig.store.failReads(gatekeys::pinRecord, cases.front().status);
    rig.start();
    PasswordGateView view(*rig.context, QStringLiteral("r"), true);
    view.show();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        // Only the status changes; the view stays the same. The new text can appear only because
        // the retry reads the store again.
        rig.store.failReads(gatekeys::pinRecord, c.status);
        AccessTestAccess::retryButton(view)->click();
        ASSERT_EQ(AccessTestAccess::content(view), Content::unavailable);
        // Searched for after the retry, as the notice from the case before may have been replaced.
        auto *notice = AccessTestAccess::contentWidget(view)->findChild<Callout *>();
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(notice->text().text, c.text);
        // The text follows from the problem the gate keeps from its last read, so the static
        // function gives the same words without a view.
        EXPECT_EQ(PasswordGateView::unavailableText(rig.context->gate().storeProblem()), c.text);
    }
    // With no status known, the general advice is used.
    EXPECT_EQ(PasswordGateView::unavailableText(std::nullopt), otherwise);
}

} // namespace
