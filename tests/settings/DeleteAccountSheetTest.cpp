// The delete sheet: its two variants, the password rules and the deletion
// through a real model, on the device and against the loopback server.
#include "SettingsTestSupport.h"

#include "app/ui/Callout.h"
#include "settings/DeleteAccountSheet.h"
#include "settings/SettingsLook.h"
#include "settings/SettingsTestAccess.h"
#include "vault/LocalStore.h"

#include <QApplication>
#include <QFile>

namespace pellum::test {
namespace {

using Phase = AppModel::Phase;

// Mixed case on purpose: the account row has to show it as written, and the deletion test looks
// the account up in this form and in lower case.
const QString kEmail = QStringLiteral("Ada@Example.org");
const QString kPassword = QStringLiteral("hesap parolası");
const QString kLocalPassword = QStringLiteral("yerel parola");

class DeleteAccountSheetTest : public SettingsFixture {
protected:
    // The sheet frees itself when closed, so tests hold it in a QPointer and must not delete it. A
    // vault has to be running first, because the sheet is built on *model.
    DeleteAccountSheet *open()
    {
        auto *sheet = new DeleteAccountSheet(*model, &window);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
        settle();
        return sheet;
    }
    // The sheet over an account vault or a device-only vault.
    DeleteAccountSheet *openOn(bool account)
    {
        // The vault is started before the sheet is created, as the sheet takes its variant from
        // it. A test that has to prepare the server or the store in between starts the vault
        // itself and calls open().
        if (account)
            startAccountVault(kEmail, kPassword);
        else
            startLocalVault(kLocalPassword);
        return open();
    }
    // Takes just the wording out of the callout's text value, for comparison with a plain string.
    static QString plain(const Callout *callout) { return callout->text().text; }
};

TEST_F(DeleteAccountSheetTest, TheTwoVariants)
{
    struct Case {
        const char *name;
        bool account;
        QString title, notice, button;
    };
    const std::vector<Case> cases = {
        { "local", false, QStringLiteral("Bu cihazdaki kasayı sil"),
            QStringLiteral("Bu cihazdaki tüm notların ve parolaların kalıcı olarak silinir. Hesapsız kasanın başka "
                           "bir kopyası yok; bu işlem geri alınamaz."),
            QStringLiteral("Kasayı kalıcı olarak sil") },
        { "account", true, QStringLiteral("Hesabı sil"),
            QStringLiteral("Hesabın, tüm notların, parolaların ve diğer cihazlardaki oturumların sunucudan kalıcı "
                           "olarak silinir. Bu işlem geri alınamaz."),
            QStringLiteral("Hesabı kalıcı olarak sil") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<DeleteAccountSheet> sheet = openOn(c.account);
        // As tall as the form: its button ends it, over the sheet's margin.
        QApplication::processEvents();
        EXPECT_EQ(sheet->width(), DeleteAccountSheet::kSize.width());
        // The width is fixed, but the height in kSize is only an upper limit: the sheet shrinks to
        // its form.
        EXPECT_LE(sheet->height(), DeleteAccountSheet::kSize.height());
        const QWidget *button = SettingsTestAccess::deleteButton(sheet);
        // mapTo() gives the button's lower edge in the sheet's coordinates, so the difference is
        // the space beneath it. In a sheet 400 high the button has to end at 376.
        EXPECT_EQ(sheet->height() - button->mapTo(sheet, QPoint(0, button->height())).y(), 24);
        EXPECT_EQ(SettingsTestAccess::isLocalVault(sheet), !c.account);
        EXPECT_EQ(SettingsTestAccess::titleLabel(sheet)->text(), c.title);
        EXPECT_EQ(plain(SettingsTestAccess::notice(sheet)), c.notice);
        EXPECT_EQ(SettingsTestAccess::deleteButton(sheet)->text(), c.button);
        // The row is looked up by object name and must be absent, not just hidden, for a
        // device-only vault.
        EXPECT_EQ(sheet->findChild<SettingsRow *>(QStringLiteral("accountRow")) != nullptr, c.account);
        if (c.account) {
            EXPECT_EQ(sheet->findChild<SettingsRow *>(QStringLiteral("accountRow"))->valueLabel()->text(), kEmail);
        }
        // Empty: dimmed and dead, Return included; spaces count.
        EXPECT_FALSE(SettingsTestAccess::deleteButton(sheet)->isEnabled());
        // A disabled button does not by itself stop Return in the field, so the key is tried
        // separately.
        QTest::keyClick(SettingsTestAccess::passwordField(sheet), Qt::Key_Return);
        EXPECT_FALSE(SettingsTestAccess::isBusy(sheet));
        // The field is not trimmed: three spaces are a password like any other and enable the
        // button.
        type(SettingsTestAccess::passwordField(sheet), QStringLiteral("   "));
        EXPECT_TRUE(SettingsTestAccess::deleteButton(sheet)->isEnabled());
        sheet->reject();
        // The sheet goes away while events run, not inside reject(). It has to be gone before the
        // next case starts another vault.
        settle();
        EXPECT_FALSE(sheet);
    }
}

// Runs a refused deletion for both kinds of vault and checks that nothing was lost: the typed
// password, the button's caption, the open model and the vault file.
TEST_F(DeleteAccountSheetTest, AWrongPasswordDeletesNothing)
{
    // A device-only vault has no account: its refusal names the vault.
    struct Case {
        const char *name;
        bool account;
        QString error, button;
    };
    const Case cases[] = {
        { "account", true, QStringLiteral("Ana parola hatalı. Hesap silinmedi."),
            QStringLiteral("Hesabı kalıcı olarak sil") },
        { "device only", false, QStringLiteral("Ana parola hatalı. Kasa silinmedi."),
            QStringLiteral("Kasayı kalıcı olarak sil") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<DeleteAccountSheet> sheet = openOn(c.account);
        type(SettingsTestAccess::passwordField(sheet), QStringLiteral("yanlış"));
        QTest::keyClick(SettingsTestAccess::passwordField(sheet), Qt::Key_Return);
        // The sheet turns busy within the key press, before any events run; the checks up to the
        // wait describe this state, in which the sheet can be closed but not submitted again.
        ASSERT_TRUE(SettingsTestAccess::isBusy(sheet));
        EXPECT_EQ(SettingsTestAccess::deleteButton(sheet)->text(), QStringLiteral("Siliniyor…"));
        EXPECT_FALSE(SettingsTestAccess::deleteButton(sheet)->isEnabled());
        EXPECT_TRUE(SettingsTestAccess::closeButton(sheet)->isEnabled());
        ASSERT_TRUE(waitUntil([&] { return !SettingsTestAccess::isBusy(sheet); }));
        EXPECT_EQ(SettingsTestAccess::errorLabel(sheet)->text(), c.error);
        EXPECT_EQ(SettingsTestAccess::passwordField(sheet)->text(), QStringLiteral("yanlış"));
        // The caption changed to "Siliniyor…" while busy and has to return to that of its variant.
        EXPECT_EQ(SettingsTestAccess::deleteButton(sheet)->text(), c.button);
        EXPECT_EQ(model->phase(), Phase::unlocked);
        EXPECT_TRUE(QFile::exists(vaultPath()));
        sheet->reject();
        settle();
    }
}

TEST_F(DeleteAccountSheetTest, AServerErrorShowsItsText)
{
    startAccountVault(kEmail, kPassword);
    // Set up before the press so that the request meets it. The password is correct, which leaves
    // the scripted 500 as the reason for the failure.
    server.script("DELETE", "/api/account",
        ScriptedReply { .status = 500, .body = R"({"error":"server_error","message":"Bakımdayız."})" });
    QPointer<DeleteAccountSheet> sheet = open();
    type(SettingsTestAccess::passwordField(sheet), kPassword);
    QTest::mouseClick(SettingsTestAccess::deleteButton(sheet), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !SettingsTestAccess::isBusy(sheet); }));
    EXPECT_FALSE(SettingsTestAccess::errorLabel(sheet)->text().isEmpty());
    // A server that answered must not be reported as a connection problem: the label has to hold
    // some text other than the fallback.
    EXPECT_NE(SettingsTestAccess::errorLabel(sheet)->text(), QStringLiteral("Silinemedi. Bağlantını kontrol et."));
    EXPECT_EQ(model->phase(), Phase::unlocked);
    sheet->reject();
}

TEST_F(DeleteAccountSheetTest, AVaultFileWithoutAnAccountShowsTheFallback)
{
    startLocalVault(kLocalPassword);
    QPointer<DeleteAccountSheet> sheet = open();
    // Taken out after the sheet was opened and before the press, so the form is built normally and
    // the deletion then finds no account in the file. The password is right, so the text must not
    // be the one for a wrong password.
    store->file.account.reset();
    type(SettingsTestAccess::passwordField(sheet), kLocalPassword);
    QTest::mouseClick(SettingsTestAccess::deleteButton(sheet), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !SettingsTestAccess::isBusy(sheet); }));
    ASSERT_TRUE(sheet);
    EXPECT_EQ(SettingsTestAccess::errorLabel(sheet)->text(), QStringLiteral("Silinemedi. Bağlantını kontrol et."));
    EXPECT_EQ(model->phase(), Phase::unlocked);
    sheet->reject();
}

TEST_F(DeleteAccountSheetTest, DeletingTheAccountEndsInOnboarding)
{
    startAccountVault(kEmail, kPassword);
    QPointer<DeleteAccountSheet> sheet = open();
    type(SettingsTestAccess::passwordField(sheet), kPassword);
    QTest::mouseClick(SettingsTestAccess::deleteButton(sheet), Qt::LeftButton);
    // The sheet closes by itself on success; the state is read from the model, the server and the
    // disk from here on, no longer from the sheet.
    ASSERT_TRUE(waitUntil([&] { return !sheet; }));
    EXPECT_EQ(model->phase(), Phase::onboarding);
    EXPECT_FALSE(server.hasAccount(kEmail.toStdString()));
    // Asked in both spellings, so an account kept under the lower-case address would not go
    // unnoticed.
    EXPECT_FALSE(server.hasAccount(kEmail.toLower().toStdString()));
    EXPECT_FALSE(QFile::exists(vaultPath()));
}

TEST_F(DeleteAccountSheetTest, ALocalDeletionGoesOnAfterTheSheetClosed)
{
    startLocalVault(kLocalPassword);
    QPointer<DeleteAccountSheet> sheet = open();
    type(SettingsTestAccess::passwordField(sheet), kLocalPassword);
    // Held before the click so that the deletion is still under way when the sheet is closed.
    // Without this it could finish first and the test would show nothing.
    kdf->hold();
    QTest::mouseClick(SettingsTestAccess::deleteButton(sheet), Qt::LeftButton);
    ASSERT_TRUE(SettingsTestAccess::isBusy(sheet));
    QTest::mouseClick(SettingsTestAccess::closeButton(sheet), Qt::LeftButton);
    settle();
    EXPECT_FALSE(sheet);
    kdf->release();
    // With the sheet gone, the model's phase is what tells that the deletion went through. Closing
    // the sheet does not cancel it.
    ASSERT_TRUE(waitUntil([&] { return model->phase() == Phase::onboarding; }));
    EXPECT_FALSE(QFile::exists(vaultPath()));
}

} // namespace
} // namespace pellum::test
