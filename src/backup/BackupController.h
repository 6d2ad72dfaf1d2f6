#pragma once

// The one GUI-thread object through which the views start a backup or a
// restore, follow its progress and read its outcome. It owns the backup
// password rules, the local master-password check, the output name, the
// start and cancellation of the two jobs and the texts of their failures.
// Every late result carries the generation it started with and is dropped
// once the generation changed.

#include "app/model/ModelFeatures.h"
#include "backup/BackupResults.h"
#include "platform/SecretBytes.h"
#include "vault/Date.h"
#include "vault/VaultFile.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace pellum {

class AttachmentManager;
class BackupKeyCopy;
class BackupStop;
class Vault;

class BackupController : public QObject, public BackupFeature {
    Q_OBJECT

public:
    struct Phase {
        enum class Kind { running, backedUp, restored, failed, idle, checking, awaitingDestination };
        Kind kind = Kind::idle;
        BackupProgress progress;
        BackupSummary summary;
        BackupRestoreResult result;
        QString text;

        static Phase idle() { return {}; }
        static Phase checking() { return { Kind::checking, {}, {}, {}, {} }; }
        static Phase awaitingDestination() { return { Kind::awaitingDestination, {}, {}, {}, {} }; }
        static Phase running(BackupProgress p) { return { Kind::running, p, {}, {}, {} }; }
        static Phase backedUp(BackupSummary s) { return { Kind::backedUp, {}, s, {}, {} }; }
        static Phase restored(BackupRestoreResult r) { return { Kind::restored, {}, {}, r, {} }; }
        static Phase failed(QString t) { return { Kind::failed, {}, {}, {}, std::move(t) }; }

        bool is(Kind k) const { return kind == k; }
        friend bool operator==(const Phase &, const Phase &) = default;
    };

    // Whether the master password opens the wrapped data key to the given
    // key: derives the keys as an unlock does, unwraps, compares in
    // constant time. Runs on a background thread.
    using MasterCheck = std::function<bool(const platform::SecretBytes &dataKey, const QString &master,
        const AccountInfo &account, const QString &wrapped)>;

    struct Hooks {
        std::function<AttachmentManager *()> manager;
        std::function<Vault *()> currentVault;
        std::function<Date()> now;
        MasterCheck verifyMaster; // empty: the real derivation
    };

    explicit BackupController(Hooks hooks, QObject *parent = nullptr);
    ~BackupController() override;

    const Phase &phase() const { return phase_; }
    void setPhase(const Phase &phase);
    void clearPendingPassword();

    // The first step of a backup: the rules, then the master check in the
    // background.
    void startBackup(const QString &password, const QString &repetition, const QString &master);
    // The second step, once a folder was chosen.
    void backupToFolder(const QString &folder);
    void restore(const QString &file, const QString &password);
    void cancel(StopReason reason) override;

    // The folder joined with the name, or with "<base> (n).<ext>" for the
    // first n from 2 on that names no existing file.
    static QString uniqueBackupURL(const QString &folder, const QString &name);

    // The real check, with the given number of rounds.
    static bool verifyMasterPassword(const platform::SecretBytes &dataKey, const QString &master,
        const AccountInfo &account, const QString &wrapped, std::uint32_t rounds);

    // BackupFeature.
    std::optional<Job> job() const override { return job_; }
    void setIdle() override { setPhase(Phase::idle()); }
    QCoro::Task<void> waitForRunningTask() override;

Q_SIGNALS:
    void phaseChanged();
    void runningTaskEnded();

private:
    friend struct BackupControllerRun;
    friend struct BackupTestAccess;

    bool isTaskRunning() const { return runningTasks_ > 0; }

    void checkBackupable(bool confirmed, const QString &password);
    void finishJob(Phase phase);
    void failJob(Job job, std::exception_ptr error);
    void applyProgress(qint64 generation, const BackupProgress &progress);
    void taskStarted() { ++runningTasks_; }
    void taskEnded();

    Hooks hooks_;
    Phase phase_;
    qint64 generation_ = 0;
    std::optional<Job> job_;
    std::shared_ptr<BackupStop> stop_;
    std::shared_ptr<BackupKeyCopy> key_;
    std::optional<QString> pendingPassword_;
    int runningTasks_ = 0;
};

// Registered with the application model: the attachment coordinator's
// store, the model's open vault, the real clock.
FeatureFactories::Factory<BackupFeature> backupControllerFactory();

} // namespace pellum
