/*
 * Runs a backup in two steps and a restore in one, with phase_ telling the views where things
 * stand. startBackup checks the password rules and sends the master check to a worker;
 * checkBackupable then waits for a folder, and backupToFolder starts the job. Each start takes a
 * new generation_, which cancel also raises, so a task that comes back with an old number changes
 * neither phase nor job. The tasks are free coroutines that share the key copy with the
 * controller, zero it when their work is over and report to taskEnded, on which waitForRunningTask
 * relies.
 */
#include "backup/BackupController.h"

#include "attachments/AttachmentCoordinator.h"
#include "attachments/AttachmentManager.h"
#include "backup/BackupError.h"
#include "backup/BackupFormat.h"
#include "backup/BackupJobs.h"
#include "backup/BackupPrimitives.h"
#include "platform/AssignIfChanged.h"
#include "platform/Crypto.h"
#include "platform/Graphemes.h"
#include "platform/Settled.h"
#include "vault/Sealing.h"
#include "vault/Vault.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QFileInfo>
#include <QPointer>
#include <QTimeZone>

namespace pellum {

namespace {

const QString kBackupLocked = QStringLiteral("Kasa kilitlendiği için yedek alınamadı.");
const QString kRestoreLocked = QStringLiteral("Kasa kilitlendiği için hiçbir şey eklenmedi.");

QString nfc(const QString &text)
{
    // An accented letter typed as one code point or as letter plus combining mark becomes the same
    // text, so the comparisons in startBackup do not depend on the keyboard.
    return text.normalized(QString::NormalizationForm_C);
}

QString textOf(BackupError error)
{
    return backupErrorText(error).value_or(QString());
}

using Guard = std::shared_ptr<const QPointer<BackupController>>;

} // namespace

// The controller's tasks: free of the controller's lifetime, each holding
// it weakly and testing the generation it started with.
struct BackupControllerRun {
    static BackupProgressReport reporter(const Guard &guard, qint64 generation)
    {
        // Posted to the application object because the controller may be gone by then; the guard
        // is read only once the call runs on the GUI thread.
        return [guard, generation](const BackupProgress &progress) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [guard, generation, progress] {
                    if (BackupController *self = guard->data())
                        self->applyProgress(generation, progress);
                },
                Qt::QueuedConnection);
        };
    }

    static QCoro::Task<void> masterCheck(Guard guard, qint64 generation, std::shared_ptr<BackupKeyCopy> key,
        QString master, QString password, AccountInfo account, QString wrapped, BackupController::MasterCheck check)
    {
        bool confirmed = false;
        try {
            // The body owns copies of all it needs, since the check may outlast the controller.
            // Cancelling does not interrupt it; its answer is dropped by the generation test.
            std::function<bool()> body = [key, master, account, wrapped, check] {
                const platform::SecretBytes dataKey = key->key();
                return check(dataKey, master, account, wrapped);
            };
            QCoro::Task<bool> verify = runInBackground<bool>(std::move(body));
            confirmed = co_await verify;
        } catch (const std::exception &) {
            // A zeroed key copy or a failed derivation: not confirmed.
            confirmed = false;
        }
        // Comes before the guard test so that the key is wiped even when the controller no longer
        // exists.
        key->zero();
        BackupController *self = guard->data();
        if (!self)
            co_return;
        if (self->generation_ == generation)
            self->checkBackupable(confirmed, password);
        // Also reached for an outdated generation: the task was counted at its start and must be
        // taken off again, or waitForRunningTask would not return.
        self->taskEnded();
    }

    static QCoro::Task<void> backupJob(Guard guard, qint64 generation, BackupJobInput input,
        std::shared_ptr<BackupKeyCopy> key, AttachmentManager *manager, std::shared_ptr<BackupStop> stop)
    {
        // A failure is turned into its message below.
        const platform::Settled<BackupSummary> backedUp = co_await platform::settled([&] {
            BackupProgressReport report = reporter(guard, generation);
            return performBackup(std::move(input), key, manager, stop, report);
        });
        key->zero();
        BackupController *self = guard->data();
        if (!self)
            co_return;
        if (self->generation_ == generation) {
            if (backedUp.value)
                self->finishJob(BackupController::Phase::backedUp(*backedUp.value));
            else
                self->failJob(BackupFeature::Job::backup, backedUp.error);
        }
        self->taskEnded();
    }

    static QCoro::Task<void> restoreJob(Guard guard, qint64 generation, QString file, QString password,
        std::function<Vault *()> currentVault, std::shared_ptr<BackupKeyCopy> key, AttachmentManager *manager,
        std::shared_ptr<BackupStop> stop)
    {
        // A failure is turned into its message below.
        const platform::Settled<BackupRestoreResult> restored
            = co_await platform::settled([&]() -> QCoro::Task<BackupRestoreResult> {
                  // Thrown inside the inner coroutine, so it arrives as restored.error and takes
                  // the same way through failJob as a failure of the job itself.
                  if (!manager)
                      throw BackupException(BackupError::restoreFailed);
                  BackupProgressReport report = reporter(guard, generation);
                  return performRestore(
                      std::move(file), std::move(password), std::move(currentVault), key, manager, stop, report);
              });
        key->zero();
        BackupController *self = guard->data();
        if (!self)
            co_return;
        if (self->generation_ == generation) {
            if (restored.value)
                self->finishJob(BackupController::Phase::restored(*restored.value));
            else
                self->failJob(BackupFeature::Job::restore, restored.error);
        }
        self->taskEnded();
    }
};

BackupController::BackupController(Hooks hooks, QObject *parent)
    : QObject(parent)
    , hooks_(std::move(hooks))
{
    if (!hooks_.verifyMaster) {
        hooks_.verifyMaster = [](const platform::SecretBytes &dataKey, const QString &master,
                                  const AccountInfo &account, const QString &wrapped) {
            return verifyMasterPassword(dataKey, master, account, wrapped, kMasterPasswordRounds);
        };
    }
}

BackupController::~BackupController()
{
    // Stops a running job and zeroes the shared key; the tasks then find the guard empty and
    // leave.
    cancel(StopReason::cancelled);
}

void BackupController::setPhase(const Phase &phase)
{
    assignIfChanged(phase_, phase, this, &BackupController::phaseChanged);
}

void BackupController::clearPendingPassword()
{
    // Without a pending password backupToFolder returns at once, until a new master check has
    // passed.
    pendingPassword_.reset();
}

bool BackupController::verifyMasterPassword(const platform::SecretBytes &dataKey, const QString &master,
    const AccountInfo &account, const QString &wrapped, std::uint32_t rounds)
{
    try {
        const DerivedKeys keys = deriveKeys(account.normEmail, std::nullopt, master, rounds, account.keySalt);
        const SymmetricKey unwrapped = unwrapDEK(wrapped, keys.kek);
        // A successful unwrap is not enough: the result must equal the key of the open vault. The
        // constant-time comparison does not show by its duration where the first difference lies.
        return platform::constantTimeEqual(unwrapped.span(), dataKey.span());
    } catch (const std::exception &) {
        // A failed derivation or unwrap (a wrong password fails the
        // authenticated decryption): not the master password.
        return false;
    }
}

void BackupController::startBackup(const QString &password, const QString &repetition, const QString &master)
{
    if (phase_.is(Phase::Kind::running) || phase_.is(Phase::Kind::checking)
        || phase_.is(Phase::Kind::awaitingDestination))
        return;
    // The normalized form serves the rules alone; the password goes on as it was typed. The length
    // counts graphemes, so nine letters, one of them with a combining accent, are nine and too
    // short.
    const QString typed = nfc(password);
    if (platform::graphemeCount(typed) < 10) {
        setPhase(Phase::failed(textOf(BackupError::tooShort)));
        return;
    }
    if (typed != nfc(repetition)) {
        setPhase(Phase::failed(textOf(BackupError::mismatch)));
        return;
    }
    if (typed == nfc(master)) {
        setPhase(Phase::failed(textOf(BackupError::sameAsMaster)));
        return;
    }
    Vault *vault = hooks_.currentVault ? hooks_.currentVault() : nullptr;
    const VaultFile *file = vault ? &vault->store().file : nullptr;
    // The check needs the account for its address and salt, and the wrapped key to open; if either
    // is missing, the backup fails as it does for a locked vault.
    if (!file || !file->account || !file->wrappedDek) {
        setPhase(Phase::failed(kBackupLocked));
        return;
    }
    const qint64 generation = ++generation_;
    key_ = std::make_shared<BackupKeyCopy>(vault->dek());
    setPhase(Phase::checking());
    // Counted before the coroutine starts, because a QCoro task runs at once up to its first
    // suspension and could otherwise reach taskEnded uncounted.
    taskStarted();
    // The tasks and the worker copy just the shared pointer; the QPointer inside it stays a single
    // object that is read on the GUI thread.
    const Guard guard = std::make_shared<const QPointer<BackupController>>(this);
    BackupControllerRun::masterCheck(
        guard, generation, key_, master, password, *file->account, *file->wrappedDek, hooks_.verifyMaster);
}

void BackupController::checkBackupable(bool confirmed, const QString &password)
{
    key_.reset();
    if (!confirmed) {
        setPhase(Phase::failed(textOf(BackupError::wrongMaster)));
        return;
    }
    // Asked for again, as the vault may have been locked while the check ran.
    Vault *vault = hooks_.currentVault ? hooks_.currentVault() : nullptr;
    if (!vault) {
        setPhase(Phase::failed(kBackupLocked));
        return;
    }
    if (vault->activeNotes().empty() && vault->activePasswords().empty()) {
        setPhase(Phase::failed(textOf(BackupError::nothingToBackUp)));
        return;
    }
    // Set before the phase, since a listener to phaseChanged may call backupToFolder straight away
    // and that needs the password.
    pendingPassword_ = password;
    setPhase(Phase::awaitingDestination());
}

void BackupController::backupToFolder(const QString &folder)
{
    Vault *vault = hooks_.currentVault ? hooks_.currentVault() : nullptr;
    if (!phase_.is(Phase::Kind::awaitingDestination) || !pendingPassword_ || !vault)
        return;
    BackupJobInput input;
    input.password = *pendingPassword_;
    // Used up here, so another folder needs a new pass through startBackup.
    pendingPassword_.reset();
    auto stop = std::make_shared<BackupStop>();
    auto key = std::make_shared<BackupKeyCopy>(vault->dek());
    input.items = vault->store().file.items;
    AttachmentManager *manager = hooks_.manager ? hooks_.manager() : nullptr;
    input.date = hooks_.now ? hooks_.now() : Date::now();
    // The file name comes from the same date that the input carries, so the two cannot disagree
    // around midnight.
    input.destination = uniqueBackupURL(folder, defaultBackupFileName(input.date, QTimeZone::systemTimeZone()));
    const qint64 generation = ++generation_;
    job_ = Job::backup;
    // The controller and the job share the stop and the key, which lets cancel reach a job that is
    // already running.
    stop_ = stop;
    key_ = key;
    setPhase(Phase::running(BackupProgress::of(BackupProgress::Stage::deriving)));
    taskStarted();
    const Guard guard = std::make_shared<const QPointer<BackupController>>(this);
    BackupControllerRun::backupJob(guard, generation, std::move(input), key, manager, stop);
}

void BackupController::restore(const QString &file, const QString &password)
{
    if (phase_.is(Phase::Kind::running) || phase_.is(Phase::Kind::checking))
        return;
    Vault *vault = hooks_.currentVault ? hooks_.currentVault() : nullptr;
    if (!vault) {
        setPhase(Phase::failed(kRestoreLocked));
        return;
    }
    auto stop = std::make_shared<BackupStop>();
    auto key = std::make_shared<BackupKeyCopy>(vault->dek());
    const qint64 generation = ++generation_;
    job_ = Job::restore;
    stop_ = stop;
    key_ = key;
    setPhase(Phase::running(BackupProgress::of(BackupProgress::Stage::deriving)));
    taskStarted();
    const Guard guard = std::make_shared<const QPointer<BackupController>>(this);
    AttachmentManager *manager = hooks_.manager ? hooks_.manager() : nullptr;
    // The job gets the function, not the vault pointer found above, so it can ask for the vault
    // that is open at a later moment.
    BackupControllerRun::restoreJob(guard, generation, file, password, hooks_.currentVault, key, manager, stop);
}

void BackupController::finishJob(Phase phase)
{
    // Cleared before the phase changes, so listeners to phaseChanged already see no job.
    job_.reset();
    stop_.reset();
    key_.reset();
    setPhase(phase);
}

void BackupController::failJob(Job job, std::exception_ptr error)
{
    job_.reset();
    stop_.reset();
    key_.reset();
    try {
        // Rethrown to sort the error by type. A cancelled job goes back to idle without a message,
        // and a locked vault gets the text that fits the job.
        std::rethrow_exception(error);
    } catch (const BackupException &e) {
        if (e.error() == BackupError::cancelled) {
            setPhase(Phase::idle());
        } else if (e.error() == BackupError::locked) {
            setPhase(Phase::failed(job == Job::backup ? kBackupLocked : kRestoreLocked));
        } else {
            setPhase(Phase::failed(textOf(e.error())));
        }
    } catch (...) {
        // Shown: an error without a backup text of its own gets the job's.
        setPhase(Phase::failed(textOf(job == Job::backup ? BackupError::writeFailed : BackupError::restoreFailed)));
    }
}

void BackupController::applyProgress(qint64 generation, const BackupProgress &progress)
{
    // The generation alone is not enough: finishJob keeps it, so a report still queued at the end
    // would replace the outcome with a running phase.
    if (generation != generation_ || !phase_.is(Phase::Kind::running))
        return;
    setPhase(Phase::running(progress));
}

void BackupController::cancel(StopReason reason)
{
    // A job started as generation 5 finds 6 when it ends, and its result is dropped. The phase is
    // left as it is here; setIdle resets it.
    ++generation_;
    if (stop_)
        stop_->request(reason == StopReason::locked ? BackupStop::Reason::locked : BackupStop::Reason::cancelled);
    // Zeroes the copy that the task holds too; the reset below merely gives up the controller's
    // share.
    if (key_)
        key_->zero();
    job_.reset();
    stop_.reset();
    key_.reset();
    pendingPassword_.reset();
}

void BackupController::taskEnded()
{
    // A count, not a flag, because a cancelled task may still be winding down when the next one
    // starts. With two running, the signal comes after the second has ended.
    --runningTasks_;
    if (runningTasks_ == 0)
        Q_EMIT runningTaskEnded();
}

QCoro::Task<void> BackupController::waitForRunningTask()
{
    QPointer<BackupController> self(this);
    // Tested again after each signal, since another task may have started before this coroutine
    // resumes, and the controller may have been destroyed during the wait.
    while (self && self->runningTasks_ > 0) {
        auto ended = qCoro(self.data(), &BackupController::runningTaskEnded);
        co_await ended;
    }
}

QString BackupController::uniqueBackupURL(const QString &folder, const QString &name)
{
    QString candidate = folder + u'/' + name;
    // The link test catches a symbolic link whose target is missing, for which exists() is false.
    // If the plain name and number 2 are taken, the result carries number 3.
    for (int counter = 2; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++counter)
        candidate = folder + u'/' + numberedBackupName(name, counter);
    return candidate;
}

FeatureFactories::Factory<BackupFeature> backupControllerFactory()
{
    return [](const FeatureContext &context) -> std::unique_ptr<BackupFeature> {
        BackupController::Hooks hooks;
        // Copied out because the hook outlives the context. The manager is looked up at each call,
        // and a coordinator that is absent or of another type gives null.
        const std::function<AttachmentCoordinatorFeature *()> coordinator = context.coordinator;
        hooks.manager = [coordinator]() -> AttachmentManager * {
            auto *real = dynamic_cast<AttachmentCoordinator *>(coordinator ? coordinator() : nullptr);
            return real ? &real->manager() : nullptr;
        };
        hooks.currentVault = context.currentVault;
        hooks.now = context.now;
        return std::make_unique<BackupController>(std::move(hooks));
    };
}

} // namespace pellum
