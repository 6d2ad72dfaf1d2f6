#pragma once

// The two jobs between the controller's start and its outcome: the backup
// (scan, key derivation, attachment check with one repair download, write)
// and the restore (reading half in the background, marking the new
// attachments, commit on the GUI thread, clean-up). Blocking steps run on
// the global thread pool; the jobs' own steps on the GUI thread.

#include "backup/BackupPrimitives.h"
#include "backup/BackupRestore.h"
#include "backup/BackupWriter.h"
#include "vault/Date.h"
#include "vault/StoredItem.h"

#include <QByteArray>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QString>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace pellum {

class AttachmentManager;
class Vault;

namespace detail {
template <typename T> struct BackgroundOutcome {
    std::optional<T> value;
    std::exception_ptr error;
};
template <> struct BackgroundOutcome<void> {
    std::exception_ptr error;
};
} // namespace detail

// Runs the body on the global thread pool and resumes the caller with its
// value or its exception, exactly once.
template <typename T> QCoro::Task<T> runInBackground(std::function<T()> body)
{
    QFuture<detail::BackgroundOutcome<T>> future
        = QtConcurrent::run(QThreadPool::globalInstance(), [body = std::move(body)] {
              detail::BackgroundOutcome<T> outcome;
              try {
                  if constexpr (std::is_void_v<T>)
                      body();
                  else
                      outcome.value.emplace(body());
              } catch (...) {
                  outcome.error = std::current_exception();
              }
              return outcome;
          });
    detail::BackgroundOutcome<T> outcome = co_await future;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<T>)
        co_return std::move(*outcome.value);
}

struct BackupJobInput {
    QString destination; // a free name in the chosen folder
    QString password; // as typed
    std::vector<StoredItem> items; // the vault file's snapshot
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
