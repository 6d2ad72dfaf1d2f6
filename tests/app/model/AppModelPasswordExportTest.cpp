// The model's step of the password CSV export: the master password checked
// against the vault file on this device, the CSV built from live entries.
#include "app/model/AppModelTestSupport.h"

#include "app/model/AppModelTestAccess.h"
#include "app/model/ExportTempFiles.h"
#include "app/model/PasswordCSV.h"
#include "vault/Vault.h"

#include <QFileInfo>

using namespace pellum;
using namespace pellum::test;

namespace {

class AppModelPasswordExportTest : public AppModelFixture {
protected:
    // Runs an export and returns the kind of its error, or nullopt when it succeeded. An exception
    // of another type passes through and fails the test.
    std::optional<PasswordExportError::Kind> exportErrorOf(const QString &password)
    {
        try {
            awaitTask(model->passwordsForExport(password, PasswordCSVFormat::apple));
        } catch (const PasswordExportError &e) {
            return e.kind();
        }
        return std::nullopt;
    }

    // Needs an open vault, since the model's vault pointer is null otherwise and is used
    // unchecked.
    void addEntry(const QString &title, const QString &password)
    {
        PasswordPayload p;
        p.title = title;
        p.password = password;
        model->vault()->addPassword(p);
    }
};

} // namespace

TEST_F(AppModelPasswordExportTest, ChecksTheLocalVaultAndBuildsTheFile)
{
    start();
    // Without an open vault the answer is locked, whatever the password.
    EXPECT_EQ(exportErrorOf(QStringLiteral("yerel parola")), PasswordExportError::Kind::locked);
    startLocalVault();
    // The vault is still empty here, so this also fixes the order: the password is checked before
    // the entries are counted. The right password then gets as far as nothingToExport.
    EXPECT_EQ(exportErrorOf(QStringLiteral("yanlış")), PasswordExportError::Kind::wrongMaster);
    EXPECT_EQ(exportErrorOf(QStringLiteral("yerel parola")), PasswordExportError::Kind::nothingToExport);
    addEntry(QStringLiteral("Site"), QStringLiteral("gizli"));
    // An entry without a password does not go into the file but is counted, hence one written and
    // one skipped.
    addEntry(QStringLiteral("Boş"), QString());
    const PasswordCSV csv
        = awaitTask(model->passwordsForExport(QStringLiteral("yerel parola"), PasswordCSVFormat::google));
    EXPECT_EQ(csv.written, 1);
    EXPECT_EQ(csv.skipped, 1);
    EXPECT_TRUE(csv.data.startsWith("name,url,username,password,note\r\nSite,"));
}

TEST_F(AppModelPasswordExportTest, AVaultClosedDuringTheCheckGivesLocked)
{
    startLocalVault();
    addEntry(QStringLiteral("Site"), QStringLiteral("gizli"));
    // Holds the key derivation, so that the password check stops halfway and the vault can be
    // locked in between.
    kdf->hold();
    // The task's result or exception ends up in the outcome, so the failure can be examined after
    // the lock.
    QCoro::Task<Outcome<PasswordCSV>> pending
        = capture(model->passwordsForExport(QStringLiteral("yerel parola"), PasswordCSVFormat::apple));
    // The lock must come once the check is under way; earlier, the export would be refused at its
    // start and the test would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return kdf->waitingNow() == 1; }));
    model->lock();
    // The password is right, but the vault is gone by the time the check completes, so the export
    // must look at it again before reading entries.
    kdf->release();
    const Outcome<PasswordCSV> outcome = QCoro::waitFor(pending);
    EXPECT_FALSE(outcome.value);
    ASSERT_TRUE(outcome.error);
    try {
        std::rethrow_exception(outcome.error);
    } catch (const PasswordExportError &e) {
        EXPECT_EQ(e.kind(), PasswordExportError::Kind::locked);
    } catch (const std::exception &) {
        ADD_FAILURE() << "another error than locked";
    }
}

TEST_F(AppModelPasswordExportTest, LockingRemovesTheExportsWorkFolder)
{
    startLocalVault();
    // A local object, so the paths can still be asked for after the lock.
    const ExportTempFiles files = model->passwordExportFiles();
    const QString run = files.make();
    ASSERT_TRUE(QFileInfo(run).isDir());
    model->lock();
    // Moved aside at once, removed off the GUI thread.
    EXPECT_FALSE(QFileInfo::exists(AppModelTestAccess::directory(files)));
    EXPECT_FALSE(QFileInfo::exists(run));
}
