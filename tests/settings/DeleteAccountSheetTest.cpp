// The delete sheet: its two variants, the password rules and the deletion
// through a real model, on the device and against the loopback server.
#include "SettingsTestSupport.h"

#include "markdown/Callout.h"
#include "settings/DeleteAccountSheet.h"
#include "vault/LocalStore.h"

#include <QFile>

namespace pellum::test {
namespace {

using Phase = AppModel::Phase;

const QString kEmail = QStringLiteral("Ada@Example.org");
const QString kPassword = QStringLiteral("hesap parolası");
const QString kLocalPassword = QStringLiteral("yerel parola");

class DeleteAccountSheetTest : public SettingsFixture {
protected:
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
        if (account)
            startAccountVault(kEmail, kPassword);
        else
            startLocalVault(kLocalPassword);
        return open();
    }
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
        EXPECT_EQ(sheet->size(), DeleteAccountSheet::kSize);
        EXPECT_EQ(sheet->isLocalVault(), !c.account);
        EXPECT_EQ(sheet->titleLabel()->text(), c.title);
        EXPECT_EQ(plain(sheet->notice()), c.notice);
        EXPECT_EQ(sheet->deleteButton()->text(), c.button);
        EXPECT_EQ(sheet->accountRow() != nullptr, c.account);
        if (c.account) {
            EXPECT_EQ(sheet->accountRow()->valueLabel()->text(), kEmail);
        }
        // Empty: dimmed and dead, Return included; spaces count.
        EXPECT_FALSE(sheet->deleteButton()->isEnabled());
        QTest::keyClick(sheet->passwordField(), Qt::Key_Return);
        EXPECT_FALSE(sheet->isBusy());
        type(sheet->passwordField(), QStringLiteral("   "));
        EXPECT_TRUE(sheet->deleteButton()->isEnabled());
        sheet->reject();
        settle();
        EXPECT_FALSE(sheet);
    }
}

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
        type(sheet->passwordField(), QStringLiteral("yanlış"));
        QTest::keyClick(sheet->passwordField(), Qt::Key_Return);
        ASSERT_TRUE(sheet->isBusy());
        EXPECT_EQ(sheet->deleteButton()->text(), QStringLiteral("Siliniyor…"));
        EXPECT_FALSE(sheet->deleteButton()->isEnabled());
        EXPECT_TRUE(sheet->closeButton()->isEnabled());
        ASSERT_TRUE(waitUntil([&] { return !sheet->isBusy(); }));
        EXPECT_EQ(sheet->errorLabel()->text(), c.error);
        EXPECT_EQ(sheet->passwordField()->text(), QStringLiteral("yanlış"));
        EXPECT_EQ(sheet->deleteButton()->text(), c.button);
        EXPECT_EQ(model->phase(), Phase::unlocked);
        EXPECT_TRUE(QFile::exists(vaultPath()));
        sheet->reject();
        settle();
    }
}

TEST_F(DeleteAccountSheetTest, AServerErrorShowsItsText)
{
    startAccountVault(kEmail, kPassword);
    server.script("DELETE", "/api/account",
        ScriptedReply { .status = 500, .body = R"({"error":"server_error","message":"Bakımdayız."})" });
    QPointer<DeleteAccountSheet> sheet = open();
    type(sheet->passwordField(), kPassword);
    QTest::mouseClick(sheet->deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !sheet->isBusy(); }));
    EXPECT_FALSE(sheet->errorLabel()->text().isEmpty());
    EXPECT_NE(sheet->errorLabel()->text(), QStringLiteral("Silinemedi. Bağlantını kontrol et."));
    EXPECT_EQ(model->phase(), Phase::unlocked);
    sheet->reject();
}

TEST_F(DeleteAccountSheetTest, AVaultFileWithoutAnAccountShowsTheFallback)
{
    startLocalVault(kLocalPassword);
    QPointer<DeleteAccountSheet> sheet = open();
    store->file.account.reset();
    type(sheet->passwordField(), kLocalPassword);
    QTest::mouseClick(sheet->deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !sheet->isBusy(); }));
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->errorLabel()->text(), QStringLiteral("Silinemedi. Bağlantını kontrol et."));
    EXPECT_EQ(model->phase(), Phase::unlocked);
    sheet->reject();
}

TEST_F(DeleteAccountSheetTest, DeletingTheAccountEndsInOnboarding)
{
    startAccountVault(kEmail, kPassword);
    QPointer<DeleteAccountSheet> sheet = open();
    type(sheet->passwordField(), kPassword);
    QTest::mouseClick(sheet->deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !sheet; }));
    EXPECT_EQ(model->phase(), Phase::onboarding);
    EXPECT_FALSE(server.hasAccount(kEmail.toStdString()));
    EXPECT_FALSE(server.hasAccount(kEmail.toLower().toStdString()));
    EXPECT_FALSE(QFile::exists(vaultPath()));
}

TEST_F(DeleteAccountSheetTest, ALocalDeletionGoesOnAfterTheSheetClosed)
{
    startLocalVault(kLocalPassword);
    QPointer<DeleteAccountSheet> sheet = open();
    type(sheet->passwordField(), kLocalPassword);
    kdf->hold();
    QTest::mouseClick(sheet->deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(sheet->isBusy());
    QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(sheet);
    kdf->release();
    ASSERT_TRUE(waitUntil([&] { return model->phase() == Phase::onboarding; }));
    EXPECT_FALSE(QFile::exists(vaultPath()));
}

} // namespace
} // namespace pellum::test
