/*
 * Prepares an application model with an open local vault, one note and a real BackupController,
 * for tests that drive the backup widgets. FakePicker takes the place of the file dialogs: a
 * request is counted and its callback kept until the test calls answer(). The controller works on
 * background threads; tests wait for it with settled() and can hold the master check with
 * holdCheck.
 */
#pragma once

#include "BackupTestSupport.h"

#include "app/model/AppModelTestSupport.h"

#include "access/GateSheet.h"
#include "app/model/ForegroundMonitor.h"
#include "attachments/AttachmentManager.h"
#include "backup/BackupController.h"
#include "backup/BackupFlowHost.h"
#include "backup/BackupSection.h"
#include "backup/BackupSheetParts.h"
#include "backup/BackupTestAccess.h"
#include "vault/Vault.h"

#include <QApplication>

#include <atomic>
#include <thread>
#include <QLineEdit>
#include <QTest>

namespace pellum::test {

// Answers the dialogs when the test says so.
class FakePicker final : public BackupPicker {
public:
    void pickFolder(QWidget *, Done done) override
    {
        ++folderAsks;
        // Kept before onAsk runs, so that onAsk may already call answer().
        pending = std::move(done);
        if (onAsk)
            onAsk();
    }
    void pickBackupFile(QWidget *, Done done) override
    {
        ++fileAsks;
        pending = std::move(done);
        if (onAsk)
            onAsk();
    }
    void answer(Outcome outcome, const QString &path = {})
    {
        // Emptied before the call: a callback that opens another dialog stores its own, and a
        // second answer to the same dialog fails.
        Done done = std::exchange(pending, {});
        ASSERT_TRUE(done) << "no dialog open";
        done({ outcome, path });
    }

    int folderAsks = 0;
    int fileAsks = 0;
    Done pending;
    std::function<void()> onAsk;
};

// An open device vault in a real application model whose backup feature is
// the controller with a quick master check and a store in the test folder.
class BackupViewFixture : public AppModelFixture {
protected:
    void SetUp() override
    {
        // Set before startLocalVault(), since the environment must name this controller when the
        // model is built.
        customize = [this](AppModel::Environment &env) {
            env.features.backups = [this](const FeatureContext &context) -> std::unique_ptr<BackupFeature> {
                BackupController::Hooks hooks;
                // Looked up at the call, because the manager is created further down.
                hooks.manager = [this] { return manager.get(); };
                hooks.currentVault = context.currentVault;
                hooks.now = context.now;
                // The check shares ownership of the flag, so it can still read it if it outlasts
                // the fixture.
                std::shared_ptr<std::atomic<bool>> hold = holdCheck;
                hooks.verifyMaster = [hold](const platform::SecretBytes &dek, const QString &typed,
                                         const AccountInfo &account, const QString &wrapped) {
                    while (hold->load())
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    // The real check with kTestRounds. The key of a backup file is still derived
                    // with the full rounds.
                    return BackupController::verifyMasterPassword(dek, typed, account, wrapped, kTestRounds);
                };
                return std::make_unique<BackupController>(std::move(hooks));
            };
        };
        manager = std::make_unique<AttachmentManager>(
            dir.path() + QStringLiteral("/attachments"), [] { return std::shared_ptr<AttachmentAPI>(); });
        startLocalVault(master);
        model->vault()->createNote(QStringLiteral("Toplantı"), QStringLiteral("notlar"));
        QDir().mkpath(folder());
        window.resize(800, 700);
        window.show();
    }
    void TearDown() override
    {
        QApplication::processEvents();
    }

    // Works because customize made the feature a BackupController.
    BackupController &controller() { return *dynamic_cast<BackupController *>(model->backups()); }
    QString folder() const { return dir.path() + QStringLiteral("/hedef"); }
    // A job derives its key with the full 600 000 rounds: generous on a loaded machine.
    bool settled()
    {
        return waitUntil([&] { return !BackupTestAccess::isTaskRunning(controller()); }, std::chrono::seconds(60));
    }
    // Sends the keys straight to the inner line edit, so the field needs no focus. Text already
    // there stays.
    static void type(BackupSecureField *field, const QString &text) { QTest::keyClicks(BackupTestAccess::edit(field), text); }

    const QString master = QStringLiteral("yerel parola");
    const QString backupPassword = QStringLiteral("yedek-parolasi-1");
    std::unique_ptr<AttachmentManager> manager;
    // While set, the master check waits on its background thread.
    std::shared_ptr<std::atomic<bool>> holdCheck = std::make_shared<std::atomic<bool>>(false);
    FakePicker picker;
    QWidget window;
};

} // namespace pellum::test
