// The change-master-password sheet: the rules while typing, and the change
// through a real model, on the device and against the loopback server.
#include "SettingsTestSupport.h"

#include "app/ui/AppUITestAccess.h"
#include "app/ui/ProgressSpinner.h"
#include "backup/BackupSheetParts.h"
#include "settings/ChangeMasterPasswordSheet.h"
#include "settings/SettingsTestAccess.h"

#include <QAbstractButton>
#include <QCheckBox>

namespace pellum::test {
namespace {

using Phase = AppModel::Phase;

const QString kLocalPassword = QStringLiteral("yerel parola");
// 13 characters long, so it clears the minimum of 10 and the tests using it are never stopped by
// the length rule.
const QString kNewPassword = QStringLiteral("yeni parola 1");

// Checks the two free functions behind the form without a sheet or a model: one picks the message,
// the other decides whether the input may be submitted.
TEST(ChangePasswordRules, ValidationAndSubmission)
{
    const QString combining = QStringLiteral("s\u0327ifre-abc1"); // 10 characters, 11 code units
    // The string that tells the ways of counting apart: by code units it would reach the minimum
    // of 10, by characters it has 9 and must be refused.
    const QString nineWithMark = QStringLiteral("s\u0327ifre-ab1"); // 9 characters, 10 code units
    const QString emoji = QStringLiteral("parola12\U0001F469\u200D\U0001F4BB!"); // 10 characters
    const QString precomposed = QStringLiteral("şifre şifre");
    // Looks the same as precomposed but is 13 code units against 11, so a plain comparison of the
    // two strings would call them different.
    const QString decomposed = QStringLiteral("s\u0327ifre s\u0327ifre");
    const QString tooShort = QStringLiteral("Yeni ana parola en az 10 karakter olmalı.");
    const QString mismatch = QStringLiteral("Yeni parolalar eşleşmiyor.");
    struct Case {
        const char *name;
        QString current, next, confirm;
        bool acknowledged;
        // No value means nothing is shown. That is not the same as being ready: with the switch
        // off there is no message, yet canSubmit is false.
        std::optional<QString> message;
        bool canSubmit;
    };
    // Silence is part of the rules. An empty new password is not called too short, and an empty
    // repetition is not called different; ten characters with no repetition give no message but
    // still cannot be submitted. Once the repetition holds something, an empty new password counts
    // as a mismatch. Passwords are not trimmed: three spaces do as the current one, ten as the new
    // one.
    const std::vector<Case> cases = {
        { "all empty", {}, {}, {}, false, std::nullopt, false },
        { "nine characters", QStringLiteral("x"), QStringLiteral("123456789"), {}, true, tooShort, false },
        { "ten characters", QStringLiteral("x"), QStringLiteral("1234567890"), {}, true, std::nullopt, false },
        { "ten with a combining mark", QStringLiteral("x"), combining, combining, true, std::nullopt, true },
        { "nine with a combining mark", QStringLiteral("x"), nineWithMark, nineWithMark, true, tooShort, false },
        { "an emoji sequence is one", QStringLiteral("x"), emoji, emoji, true, std::nullopt, true },
        { "empty new with a repetition", QStringLiteral("x"), {}, QStringLiteral("a"), true, mismatch, false },
        { "repetition differs", QStringLiteral("x"), QStringLiteral("1234567890"), QStringLiteral("1234567891"), true,
            mismatch, false },
        { "equal after NFC", QStringLiteral("x"), precomposed, decomposed, true, std::nullopt, true },
        { "switch off", QStringLiteral("x"), QStringLiteral("1234567890"), QStringLiteral("1234567890"), false,
            std::nullopt, false },
        { "no current password", {}, QStringLiteral("1234567890"), QStringLiteral("1234567890"), true, std::nullopt,
            false },
        { "spaces are a current password", QStringLiteral("   "), QStringLiteral("1234567890"),
            QStringLiteral("1234567890"), true, std::nullopt, true },
        { "spaces count as characters", QStringLiteral("x"), QStringLiteral("          "), QStringLiteral("          "),
            true, std::nullopt, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(changePasswordValidationMessage(c.next, c.confirm), c.message);
        EXPECT_EQ(changePasswordCanSubmit(false, c.current, c.next, c.confirm, c.acknowledged), c.canSubmit);
        // The first argument overrides the rest: when it is true even the cases accepted one line
        // above are refused.
        EXPECT_FALSE(changePasswordCanSubmit(true, c.current, c.next, c.confirm, c.acknowledged));
    }
}

class ChangeMasterPasswordSheetTest : public SettingsFixture {
protected:
    // Needs a started vault, since the sheet is built on *model. The sheet deletes itself on
    // closing, so callers keep it in a QPointer and read a null pointer as "closed". The callback
    // touches only the fixture, which lets it run after the sheet is gone.
    ChangeMasterPasswordSheet *open()
    {
        auto *sheet = new ChangeMasterPasswordSheet(
            *model, [this] { ++done; }, &window);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
        settle();
        return sheet;
    }
    // Expects a freshly opened sheet: type() adds to what a field already holds. The new password
    // goes into both fields, so the result passes the rules as long as current is not empty and
    // next has at least 10 characters.
    static void fill(ChangeMasterPasswordSheet *sheet, const QString &current, const QString &next)
    {
        type(sheet->currentField(), current);
        type(sheet->newField(), next);
        type(sheet->confirmField(), next);
        sheet->acknowledgement()->setChecked(true);
    }
    // How often a sheet reported a finished change. It is not reset between sheets of one test.
    int done = 0;
};

TEST_F(ChangeMasterPasswordSheetTest, TheFormFollowsTheTyping)
{
    startLocalVault(kLocalPassword);
    QPointer<ChangeMasterPasswordSheet> sheet = open();
    EXPECT_EQ(sheet->size(), ChangeMasterPasswordSheet::kSize);
    EXPECT_EQ(SettingsTestAccess::titleLabel(sheet)->text(), QStringLiteral("Ana parolayı değiştir"));
    EXPECT_FALSE(shown(SettingsTestAccess::messageLabel(sheet)));
    EXPECT_FALSE(sheet->findChild<QAbstractButton *>(QStringLiteral("submit"))->isEnabled());

    type(sheet->newField(), QStringLiteral("123456789"));
    ASSERT_TRUE(shown(SettingsTestAccess::messageLabel(sheet)));
    EXPECT_EQ(SettingsTestAccess::messageLabel(sheet)->text(), QStringLiteral("Yeni ana parola en az 10 karakter olmalı."));
    // Added to the nine characters already there, which makes "1234567890": exactly the minimum,
    // so the message goes.
    type(sheet->newField(), QStringLiteral("0"));
    EXPECT_FALSE(shown(SettingsTestAccess::messageLabel(sheet)));
    type(sheet->confirmField(), QStringLiteral("123456789x"));
    EXPECT_EQ(SettingsTestAccess::messageLabel(sheet)->text(), QStringLiteral("Yeni parolalar eşleşmiyor."));
    // Without clearing, the correct repetition would be appended to the wrong one and the mismatch
    // would stay.
    sheet->confirmField()->clear();
    type(sheet->confirmField(), QStringLiteral("1234567890"));
    type(sheet->currentField(), QStringLiteral("x"));
    // All three fields are now in order; only the acknowledgement is missing, and that alone keeps
    // the button disabled.
    EXPECT_FALSE(sheet->findChild<QAbstractButton *>(QStringLiteral("submit"))->isEnabled());
    // Return does nothing while the input is incomplete.
    QTest::keyClick(sheet->confirmField(), Qt::Key_Return);
    EXPECT_FALSE(SettingsTestAccess::isBusy(sheet));
    sheet->acknowledgement()->click();
    EXPECT_TRUE(sheet->findChild<QAbstractButton *>(QStringLiteral("submit"))->isEnabled());
    sheet->reject();
    settle();
    EXPECT_FALSE(sheet);
    // Closing without a change must not count as one.
    EXPECT_EQ(done, 0);
}

TEST_F(ChangeMasterPasswordSheetTest, AWrongCurrentPasswordOnTheServerKeepsTheFields)
{
    startAccountVault(QStringLiteral("ada@example.org"), QStringLiteral("hesap parolası"));
    QPointer<ChangeMasterPasswordSheet> sheet = open();
    fill(sheet, QStringLiteral("yanlış parola"), kNewPassword);
    QTest::keyClick(sheet->confirmField(), Qt::Key_Return);
    // Checked without running the event loop in between: the sheet has to turn busy within the key
    // press itself, so that a second press finds it so.
    EXPECT_TRUE(SettingsTestAccess::isBusy(sheet));
    ASSERT_TRUE(waitUntil([&] { return !SettingsTestAccess::isBusy(sheet); }));
    EXPECT_EQ(SettingsTestAccess::messageLabel(sheet)->text(), QStringLiteral("Mevcut ana parola hatalı."));
    EXPECT_EQ(sheet->currentField()->text(), QStringLiteral("yanlış parola"));
    EXPECT_EQ(sheet->newField()->text(), kNewPassword);
    EXPECT_EQ(sheet->confirmField()->text(), kNewPassword);
    // Editing keeps the message until the next attempt.
    sheet->currentField()->clear();
    type(sheet->currentField(), QStringLiteral("hesap parolası"));
    EXPECT_EQ(SettingsTestAccess::messageLabel(sheet)->text(), QStringLiteral("Mevcut ana parola hatalı."));
    EXPECT_EQ(done, 0);

    // The right one: the server takes the new wrapping, the fields empty,
    // onDone runs once and the sheet closes.
    const std::string before = *server.wrappedDek("ada@example.org");
    QTest::mouseClick(sheet->findChild<QAbstractButton *>(QStringLiteral("submit")), Qt::LeftButton);
    // The old error goes at the press, before the outcome is known.
    EXPECT_FALSE(shown(SettingsTestAccess::messageLabel(sheet)));
    // Success is seen by the sheet disappearing, so its fields and labels must not be touched
    // after this wait.
    ASSERT_TRUE(waitUntil([&] { return !sheet; }));
    EXPECT_EQ(done, 1);
    EXPECT_NE(*server.wrappedDek("ada@example.org"), before);
    // Locking and unlocking again shows that the new password really opens the vault on this
    // device, beyond the server having stored something new.
    model->lock();
    awaitTask(model->unlock(kNewPassword));
    EXPECT_EQ(model->phase(), Phase::unlocked);
    waitIdle();
}

TEST_F(ChangeMasterPasswordSheetTest, ASuccessAfterTheSheetClosedStillReportsIt)
{
    startLocalVault(kLocalPassword);
    QPointer<ChangeMasterPasswordSheet> sheet = open();
    fill(sheet, kLocalPassword, kNewPassword);
    // Has to come before the click: with key derivation held back the change cannot finish, which
    // leaves time to look at the busy sheet and to close it.
    kdf->hold();
    QTest::mouseClick(sheet->findChild<QAbstractButton *>(QStringLiteral("submit")), Qt::LeftButton);
    ASSERT_TRUE(SettingsTestAccess::isBusy(sheet));
    EXPECT_EQ(sheet->findChild<QAbstractButton *>(QStringLiteral("submit"))->text(), QStringLiteral("Anahtarlar türetiliyor…"));
    EXPECT_FALSE(sheet->findChild<QAbstractButton *>(QStringLiteral("submit"))->isEnabled());
    EXPECT_TRUE(AppUITestAccess::spinner(SettingsTestAccess::spinner(sheet))->isVisible());
    // A second press does nothing; the close button still works.
    sheet->submit();
    EXPECT_TRUE(SettingsTestAccess::closeButton(sheet)->isEnabled());
    QTest::mouseClick(SettingsTestAccess::closeButton(sheet), Qt::LeftButton);
    settle();
    EXPECT_FALSE(sheet);
    // Only now can the change complete, with the sheet already deleted. onDone must still arrive,
    // so it cannot depend on the sheet being alive.
    kdf->release();
    ASSERT_TRUE(waitUntil([&] { return done == 1; }));
    // The wait above ends at the first report. Running the events once more and counting again
    // would reveal a second one, such as from the extra submit().
    settle();
    EXPECT_EQ(done, 1);
    model->lock();
    awaitTask(model->unlock(kNewPassword));
    EXPECT_EQ(model->phase(), Phase::unlocked);
}

TEST_F(ChangeMasterPasswordSheetTest, AVaultFileWithoutAnAccountIsNotReportedAsChanged)
{
    startLocalVault(kLocalPassword);
    // Removed after the vault was started, so the model is open and the password is right; what
    // fails is the change itself.
    store->file.account.reset();
    QPointer<ChangeMasterPasswordSheet> sheet = open();
    fill(sheet, kLocalPassword, kNewPassword);
    QTest::mouseClick(sheet->findChild<QAbstractButton *>(QStringLiteral("submit")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !SettingsTestAccess::isBusy(sheet); }));
    // A failed change leaves the sheet open with its input. This stops the test before a null
    // pointer is used below.
    ASSERT_TRUE(sheet);
    EXPECT_EQ(SettingsTestAccess::messageLabel(sheet)->text(), QStringLiteral("Ana parola değiştirilemedi."));
    EXPECT_EQ(done, 0);
    EXPECT_EQ(sheet->currentField()->text(), kLocalPassword);
    sheet->reject();
}

// Return presses "Ana parolayı değiştir" wherever the focus is in the
// filled sheet: on the ticked acknowledgement as in a field. Each case
// changes the password the one before set.
TEST_F(ChangeMasterPasswordSheetTest, ReturnAnywhereInTheFilledSheetSubmits)
{
    startLocalVault(kLocalPassword);
    struct Case {
        const char *name;
        // A plain function pointer, so the lambdas capture nothing and spell out QWidget * as
        // their return type; one returning the field's own type would not convert to this.
        QWidget *(*focus)(ChangeMasterPasswordSheet *sheet);
    };
    const Case cases[] = {
        { "the acknowledgement", [](ChangeMasterPasswordSheet *s) -> QWidget * { return s->acknowledgement(); } },
        { "the current password", [](ChangeMasterPasswordSheet *s) -> QWidget * { return s->currentField(); } },
        { "the repeat", [](ChangeMasterPasswordSheet *s) -> QWidget * { return s->confirmField(); } },
    };
    QString current = kLocalPassword;
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The counter makes each password differ from the one before, from "yeni-ana-parola-1" to
        // "yeni-ana-parola-3", 17 characters each.
        const QString next = QStringLiteral("yeni-ana-parola-%1").arg(++round);
        QPointer<ChangeMasterPasswordSheet> sheet = open();
        fill(sheet, current, next);
        QWidget *focus = c.focus(sheet);
        // Set after fill(), so that the key press starts from the widget under test and not from
        // wherever filling left the focus.
        focus->setFocus(Qt::TabFocusReason);
        QTest::keyClick(focus, Qt::Key_Return);
        EXPECT_TRUE(SettingsTestAccess::isBusy(sheet));
        // Ends on success, when the sheet is gone, and on failure, when it is merely idle again.
        // The null check comes first because isBusy() needs a living sheet.
        ASSERT_TRUE(waitUntil([&] { return !sheet || !SettingsTestAccess::isBusy(sheet); }));
        // done adds up over the cases, so it matches the round and not 1.
        EXPECT_EQ(done, round);
        if (sheet)
            sheet->reject();
        settle();
        // The next case must give this one as the current password, so a failed round would also
        // spoil those after it.
        current = next;
    }
}

} // namespace
} // namespace pellum::test
