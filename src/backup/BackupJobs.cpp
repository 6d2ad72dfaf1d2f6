/*
 * Runs backup and restore as chains of coroutine steps: each blocking step is packed into a
 * std::function that owns its inputs, goes to runInBackground, and its awaited result feeds the
 * next step. The key copy and the stop are held by shared_ptr, so the coroutine and the pool work
 * on the same objects and a stop reaches both. The step functions throw whatever went wrong; the
 * two public functions collect it with platform::settled and let rethrowMapped turn it into a
 * BackupException. A failing attachment only lowers the backup's count, while a restore that fails
 * after its reading half first deletes the attachments it brought in.
 */
#include "backup/BackupJobs.h"

#include "attachments/AttachmentManager.h"
#include "backup/BackupError.h"
#include "platform/Crypto.h"
#include "platform/Settled.h"
#include "sync/CancellationError.h"
#include "vault/CryptoError.h"
#include "vault/ISODate.h"
#include "vault/Vault.h"

#include <QPointer>

namespace pellum {

namespace {

// A stop's reason first; a BackupException as it is; anything else the
// job's own failure.
[[noreturn]] void rethrowMapped(const BackupStop &stop, std::exception_ptr error, BackupError fallback)
{
    // A CancellationError with no stop requested comes out of mapError as a cancelled
    // BackupException, so it takes the first handler and is not reported as the fallback.
    const std::exception_ptr mapped = stop.mapError(std::move(error));
    try {
        std::rethrow_exception(mapped);
    } catch (const BackupException &) {
        throw;
    } catch (...) {
        // Any other error becomes the job's own failure, whose text the
        // controller shows.
        throw BackupException(fallback);
    }
}

QCoro::Task<void> verifyStored(
    AttachmentMeta meta, QString file, std::shared_ptr<BackupKeyCopy> keyCopy, std::shared_ptr<BackupStop> stop)
{
    // Everything is captured by value: the shared pointers keep the key copy and the stop alive
    // for as long as the pool still runs the body.
    std::function<void()> body = [meta, file, keyCopy, stop] {
        BackupMaker::verifyAttachment(meta, file, *keyCopy, *stop);
    };
    co_await runInBackground<void>(std::move(body));
}

// Makes sure the attachment's stored file is there and opens; one fresh
// download when it does not decrypt. False when it stays out of the backup.
QCoro::Task<bool> checkAttachment(AttachmentMeta meta, std::shared_ptr<BackupKeyCopy> keyCopy,
    AttachmentManager *manager, std::shared_ptr<BackupStop> stop)
{
    if (!manager)
        co_return false; // no attachment store on this device: counted as missing
    std::exception_ptr failure;
    try {
        QCoro::Task<QString> local = manager->ensureLocal(meta);
        const QString file = co_await local;
        // A copy that does not open is fetched once more; any other failure
        // is thrown again.
        const platform::Settled<void> verified
            = co_await platform::settled([&] { return verifyStored(meta, file, keyCopy, stop); });
        // The error is taken as a value because co_await is not allowed inside a catch handler,
        // and the repair below has to await the download.
        const std::exception_ptr first = verified.error;
        if (first) {
            if (!isDecryptionFailure(first))
                std::rethrow_exception(first);
            // The second check is awaited without settled, so a copy that still does not open
            // throws into the handler below and there is no third try.
            QCoro::Task<void> fresh = manager->redownload(meta);
            co_await fresh;
            QCoro::Task<void> again = verifyStored(meta, file, keyCopy, stop);
            co_await again;
        }
        co_return true;
    } catch (...) {
        // Handed on: thrown again or turned into its message below.
        failure = std::current_exception();
    }
    // Asked before the failure is sorted: a step broken off by a stop would otherwise pass for a
    // missing attachment and the backup would go on.
    stop->check();
    try {
        std::rethrow_exception(failure);
    } catch (const CancellationError &) {
        throw;
    } catch (const BackupException &e) {
        // A zeroed key copy ends the job like a lock.
        if (e.error() == BackupError::locked || e.error() == BackupError::cancelled)
            throw;
    } catch (...) {
        // Not fetched or still damaged: the attachment is counted as missing.
    }
    co_return false;
}

QCoro::Task<BackupSummary> backupSteps(BackupJobInput input, std::shared_ptr<BackupKeyCopy> keyCopy,
    AttachmentManager *manager, std::shared_ptr<BackupStop> stop, BackupProgressReport progress)
{
    // The items are copied into the closure, so the pool reads its own snapshot and not the
    // coroutine's input.
    std::function<BackupMaker::Scan()> scanBody = [items = input.items, keyCopy, stop] {
        return BackupMaker::scanWithKeyCopy(*keyCopy, items, *stop);
    };
    QCoro::Task<BackupMaker::Scan> scanning = runInBackground<BackupMaker::Scan>(std::move(scanBody));
    BackupMaker::Scan scan = co_await scanning;
    // Unreadable items do not count here: a scan with 0 notes, 0 passwords and 4 unreadable items
    // ends the job before the key derivation.
    if (scan.notes + scan.passwords < 1)
        throw BackupException(BackupError::nothingToBackUp);
    if (progress)
        progress(BackupProgress::of(BackupProgress::Stage::deriving));

    QByteArray salt;
    if (input.salt) {
        salt = *input.salt;
    } else {
        // Without a given salt, each backup draws 32 fresh random bytes, so the same password
        // leads to a different key each time.
        const platform::SecretBytes random = platform::randomSecret(32);
        salt = QByteArray(reinterpret_cast<const char *>(random.data()), static_cast<qsizetype>(random.size()));
    }
    const BackupHeader header = BackupHeader::make(kBackupIterations, salt);
    std::function<SymmetricKey()> deriveBody = [password = input.password, header] {
        return deriveBackupKey(password, header);
    };
    QCoro::Task<SymmetricKey> deriving = runInBackground<SymmetricKey>(std::move(deriveBody));
    SymmetricKey backupKey = co_await deriving;
    // The derivation body is not given the stop, so a request made while it runs is first noticed
    // here.
    stop->check();

    std::vector<AttachmentMeta> available;
    const int total = static_cast<int>(scan.attachments.size());
    for (int i = 0; i < total; ++i) {
        stop->check();
        // Passes the number of attachments finished before this one: with 3 attachments the calls
        // carry 0, 1 and 2.
        if (progress)
            progress(BackupProgress::checking(i, total));
        QCoro::Task<bool> checking = checkAttachment(scan.attachments[static_cast<std::size_t>(i)], keyCopy, manager, stop);
        const bool ok = co_await checking;
        if (ok)
            available.push_back(scan.attachments[static_cast<std::size_t>(i)]);
    }
    stop->check();

    BackupSummary summary;
    summary.notes = scan.notes;
    summary.passwords = scan.passwords;
    summary.attachments = static_cast<int>(available.size());
    // Conflicting attachments are not part of total and are added on top. With 2 conflicting, 10
    // scanned and 9 available this gives 2 + 10 - 9 = 3.
    summary.missingAttachments = scan.conflicting + total - summary.attachments;
    summary.unreadable = scan.unreadable;

    BackupMaker::WriteInput write;
    write.destination = input.destination;
    write.header = header;
    write.backupKey = std::move(backupKey);
    write.manifest.createdAt = formatISODate(input.date);
    write.manifest.notes = scan.notes;
    write.manifest.passwords = scan.passwords;
    // Taken from the summary so that the manifest in the file and the result shown to the user
    // carry the same numbers.
    write.manifest.attachments = summary.attachments;
    write.manifest.missingAttachments = summary.missingAttachments;
    write.usable = std::move(scan.usable);
    write.attachments = std::move(available);
    // With no manager, checkAttachment has refused every attachment, so the empty folder goes with
    // an empty attachment list.
    write.storeFolder = manager ? manager->directory() : QString();
    write.nonces = input.nonces;
    std::function<QString()> writeBody = [write = std::move(write), keyCopy, stop, progress] {
        return BackupMaker::write(write, *keyCopy, *stop, progress);
    };
    QCoro::Task<QString> writing = runInBackground<QString>(std::move(writeBody));
    co_await writing;
    co_return summary;
}

QCoro::Task<void> removeAll(AttachmentManager *manager, std::vector<QString> ids)
{
    for (const QString &id : ids) {
        // The try sits inside the loop so that one file that cannot be removed does not keep the
        // others from being removed.
        try {
            QCoro::Task<void> removal = manager->removeLocal(id);
            co_await removal;
        } catch (const std::exception &) {
            // Left for the store's clean-up of unreferenced files, which
            // removes files no note refers to.
        }
    }
}

} // namespace

QCoro::Task<BackupSummary> performBackup(BackupJobInput input, std::shared_ptr<BackupKeyCopy> keyCopy,
    AttachmentManager *manager, std::shared_ptr<BackupStop> stop, BackupProgressReport progress)
{
    // A failure is thrown again as the backup's own error.
    platform::Settled<BackupSummary> made
        = co_await platform::settled([&] { return backupSteps(std::move(input), keyCopy, manager, stop, progress); });
    // Settled holds either a value or an error; rethrowMapped does not return, so the coroutine
    // needs no co_return after it.
    if (made.value)
        co_return std::move(*made.value);
    rethrowMapped(*stop, made.error, BackupError::writeFailed);
}

namespace {

QCoro::Task<BackupRestoreResult> restoreSteps(QString file, QString password, std::function<Vault *()> currentVault,
    std::shared_ptr<BackupKeyCopy> keyCopy, AttachmentManager *manager, std::shared_ptr<BackupStop> stop,
    BackupProgressReport progress)
{
    // The QPointer turns null if the vault is destroyed during one of the awaits below, which the
    // check before the commit relies on.
    QPointer<Vault> vault = currentVault ? currentVault() : nullptr;
    if (!vault)
        throw BackupException(BackupError::locked);
    RestoreInput input;
    input.file = file;
    input.password = password;
    input.items = vault->store().file.items;
    input.storeFolder = manager->directory();

    // Read before the long background step and handed to markPending afterwards, which can then
    // tell that the store was reset in between.
    QCoro::Task<qint64> generationTask = manager->generation();
    const qint64 generation = co_await generationTask;

    std::function<PreparedRestore()> body = [input = std::move(input), keyCopy, stop, progress] {
        return runRestore(input, *keyCopy, *stop, progress);
    };
    QCoro::Task<PreparedRestore> reading = runInBackground<PreparedRestore>(std::move(body));
    PreparedRestore prepared = co_await reading;

    std::vector<QString> newIDs;
    for (const auto &[old, fresh] : prepared.blobs)
        newIDs.push_back(fresh);

    // Kept outside the try because the clean-up has to co_await, which a catch handler may not do.
    std::exception_ptr failure;
    try {
        // Inside the try on purpose: a stop found here must still lead to the removal of the new
        // attachments.
        stop->check();
        if (progress)
            progress(BackupProgress::of(BackupProgress::Stage::saving));
        if (!newIDs.empty()) {
            try {
                QCoro::Task<void> marking = manager->markPending(newIDs, generation);
                co_await marking;
            } catch (const CancellationError &) {
                // The store was reset or halted meanwhile.
                throw BackupException(BackupError::locked);
            }
        }
        stop->check();
        // The vault is fetched again because it may have been locked or replaced during the
        // awaits. No co_await stands between this check and commitRestore, so nothing else on this
        // thread can change it in between.
        Vault *now = currentVault ? currentVault() : nullptr;
        if (!now || now != vault.data())
            throw BackupException(BackupError::locked);
        auto [result, used] = commitRestore(prepared, *now);
        std::vector<QString> unused;
        // Attachments the commit did not take up are deleted at once: with new ids a, b, c and a,
        // c used, only b goes. removeAll swallows failed removals, so they do not turn a finished
        // commit into an error.
        for (const QString &id : newIDs) {
            if (!used.contains(id))
                unused.push_back(id);
        }
        QCoro::Task<void> removal = removeAll(manager, std::move(unused));
        co_await removal;
        co_return result;
    } catch (...) {
        // Handed on: thrown again or turned into its message below.
        failure = std::current_exception();
    }
    // Reached only on failure, when the restored items are not to stay: all new attachments are
    // removed, then the first error is passed on.
    QCoro::Task<void> cleanUp = removeAll(manager, std::move(newIDs));
    co_await cleanUp;
    std::rethrow_exception(failure);
}

} // namespace

QCoro::Task<BackupRestoreResult> performRestore(QString file, QString password,
    std::function<Vault *()> currentVault, std::shared_ptr<BackupKeyCopy> keyCopy, AttachmentManager *manager,
    std::shared_ptr<BackupStop> stop, BackupProgressReport progress)
{
    // A failure is thrown again as the restore's own error.
    platform::Settled<BackupRestoreResult> restored = co_await platform::settled([&] {
        return restoreSteps(
            std::move(file), std::move(password), std::move(currentVault), keyCopy, manager, stop, std::move(progress));
    });
    if (restored.value)
        co_return std::move(*restored.value);
    rethrowMapped(*stop, restored.error, BackupError::restoreFailed);
}

} // namespace pellum
