#pragma once

// The two jobs between the controller's start and its outcome: the backup
// (scan, key derivation, attachment check with one repair download, write)
// and the restore (reading half in the background, marking the new
// attachments, commit on the GUI thread, clean-up). Blocking steps run on
// the job pool; the jobs' own steps on the GUI thread.

#include "backup/BackupPrimitives.h"
#include "backup/BackupRestore.h"
#include "backup/BackupWriter.h"
#include "platform/BackgroundJob.h"
#include "platform/ThreadPools.h"
#include "vault/Date.h"
#include "vault/StoredItems.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pellum {

class AttachmentManager;
class Vault;

// Runs the body on the job pool and resumes the caller with its
// value or its exception, exactly once.
template <typename T> QCoro::Task<T> runInBackground(std::function<T()> body)
{
    return platform::runJob(platform::jobPool(), std::move(body));
}

struct BackupJobInput {
    QString destination; // a free name in the chosen folder
    QString password; // as typed
    StoredItems items; // the vault file's snapshot
    Date date;
    std::optional<QByteArray> salt; // fixed only by tests
    BackupNonceSource nonces; // fixed only by tests
};

// Throws BackupException: the stop's reason, nothingToBackUp, or
// writeFailed for every other failure.
QCoro::Task<BackupSummary> performBackup(BackupJobInput input, std::shared_ptr<BackupKeyCopy> keyCopy,
    AttachmentManager *manager, std::shared_ptr<BackupStop> stop, BackupProgressReport progress);

// Throws BackupException: the reader's errors, locked (no vault, the store
// reset meanwhile, the stop's reason), cancelled, or restoreFailed for every
// other failure. Nothing reaches the vault unless everything succeeded.
QCoro::Task<BackupRestoreResult> performRestore(QString file, QString password,
    std::function<Vault *()> currentVault, std::shared_ptr<BackupKeyCopy> keyCopy, AttachmentManager *manager,
    std::shared_ptr<BackupStop> stop, BackupProgressReport progress);

} // namespace pellum
