// When the model syncs, and what it does with the outcome of a run.
#include "app/model/AppModel.h"

#include "app/model/AppModelPrivate.h"
#include "app/model/PasswordGate.h"
#include "app/model/UIState.h"
#include "platform/BackgroundJob.h"
#include "platform/Settled.h"
#include "sync/APIError.h"
#include "sync/CancellationError.h"
#include "sync/SyncDebouncer.h"
#include "sync/SyncEngine.h"
#include "vault/LocalStore.h"
#include "vault/SaveFailure.h"
#include "vault/Vault.h"
#include "vault/VaultFileSystem.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <memory>
#include <vector>

namespace pellum {

SyncStatus syncStatusOfFailure(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const CancellationError &) {
        return SyncStatus::idle();
    } catch (const APIException &e) {
        switch (e.error().kind()) {
        case APIError::Kind::network:
            return SyncStatus::offline();
        case APIError::Kind::sessionExpired:
            return SyncStatus::signedOut();
        default:
            return SyncStatus::error(e.error().errorDescription());
        }
    } catch (const LocalStoreException &e) {
        return SyncStatus::error(e.text());
    } catch (const FileSystemError &e) {
        return SyncStatus::error(SaveFailure::ofErrno(e.code()).reason());
    } catch (const std::exception &e) {
        return SyncStatus::error(QString::fromUtf8(e.what()));
    } catch (...) {
        // No text of its own: an empty status would show the error's
        // symbol alone.
        return SyncStatus::error(QStringLiteral("Senkronize edilemedi."));
    }
}

QCoro::Task<void> AppModel::startSyncNow(QPointer<AppModel> model)
{
    if (!model)
        co_return;
    auto run = model->syncRun(false);
    co_await run;
}

QCoro::Task<void> AppModel::syncNow()
{
    auto run = syncRun(true);
    co_await run;
}

QCoro::Task<void> AppModel::syncRun(bool requested)
{
    // One run at a time: a request during a run asks for one more run.
    const std::shared_ptr<SyncEngine> engine = engine_;
    if (!engine || !vault_)
        co_return;
    const QPointer<Vault> startedWith = vault_.get();
    if (engine->isSyncing()) {
        d->sync->askAgain();
        co_return;
    }
    // A retry after a failure keeps saying what went wrong: a server that
    // drips its answers would otherwise show "syncing" all the time.
    const bool failing
        = syncStatus_.kind == SyncStatus::Kind::offline || syncStatus_.kind == SyncStatus::Kind::error;
    if (requested || !failing)
        setSyncStatus(SyncStatus::syncing());
    SyncStatus next = SyncStatus::idle();
    // A failure is shown as the sync status below.
    auto run = co_await platform::settled([&] { return engine->sync(); });
    const std::optional<SyncEngine::RunSummary> summary = run.value ? std::move(*run.value) : std::nullopt;
    if (run.error) {
        next = syncStatusOfFailure(run.error);
    } else if (summary) {
        // The run ended: the views get the refused pushes and the pulled items.
        setLastSyncAt(store_.file.lastSyncAt);
        if (vault_ && vault_.get() == startedWith.data()) {
            std::vector<RejectedPushRecord> rejected;
            rejected.reserve(summary->rejected.size());
            for (const SyncEngine::RejectedPush &r : summary->rejected)
                rejected.push_back({ r.id, r.kind, r.code });
            setRejectedPushes(std::move(rejected));
            vault_->noteRefusedServerVersions(summary->refusedServerItems);
            // What the run changed, opened on the opening pool, goes into
            // the lists in one step; the rest of the lists stays as it is.
            // Whatever the vault wrote meanwhile (an edit typed during the
            // run) is what the store holds, and so what the lists show.
            // Applied also when no item changed: the pushes changed the
            // unsynced count.
            std::vector<QString> ids = engine->takeTouched();
            ids.insert(ids.end(), summary->refusedServerItems.cbegin(), summary->refusedServerItems.cend());
            auto changed = std::make_shared<const Vault::ChangedItems>(vault_->changedItems(std::move(ids)));
            OpenedItems opened;
            if (!changed->items.empty()) {
                // Named before it is awaited, as the other jobs are: g++ 12
                // ends the temporaries of an awaited expression too early
                // (the items were gone when the job's result came back).
                QCoro::Task<OpenedItems> opening
                    = platform::runJob(&openingPool(), [changed] { return changed->open(); });
                opened = co_await opening;
            }
            if (vault_ && vault_.get() == startedWith.data()) {
                vault_->applyChanged(*changed, std::move(opened));
            } else {
                // Locked meanwhile: nothing of it is kept.
                for (Note &note : opened.notes)
                    note.payload.wipeTexts();
                for (PasswordEntry &entry : opened.passwords)
                    entry.payload.wipeTexts();
            }
            // An open editor tells the user where their text went. A copy
            // is only announced while the vault lists it.
            for (const SyncEngine::ConflictCopy &copy : summary->conflictCopies) {
                if (!vault_ || vault_.get() != startedWith.data())
                    break;
                if (copy.kind == kinds::note && vault_->note(copy.copyID))
                    Q_EMIT noteConflictCopied(copy.sourceID, copy.copyID);
            }
            if (AttachmentCoordinatorFeature *coordinator = attachmentSync())
                coordinator->kick();
            if (AIPolishFeature *polish = aiPolish()) {
                auto keySync = polish->syncSharedKey();
                co_await keySync;
            }
            // The vault may have been locked or replaced while the key was
            // synced: the shares of a closed vault are not refreshed.
            if (vault_ && vault_.get() == startedWith.data()) {
                auto refresh = refreshSharesAfterSync();
                Q_UNUSED(refresh);
            }
        }
    }
    // A status of an engine that was replaced meanwhile is not shown. A run
    // that went well still shows what the share refresh refused, until a
    // refresh takes everything.
    if (engine_ == engine) {
        if (summary && next == SyncStatus::idle()) {
            if (ShareManagerFeature *s = shares(); s && s->refreshProblem())
                next = SyncStatus::error(*s->refreshProblem());
        }
        setSyncStatus(next);
    }
    // The run asked for during this one.
    if (d->sync->takeAgain()) {
        auto again = syncRun(false);
        co_await again;
    }
}

QCoro::Task<void> AppModel::refreshSharesAfterSync()
{
    ShareManagerFeature *s = shares();
    if (!s)
        co_return;
    const std::shared_ptr<SyncEngine> engine = engine_;
    const QPointer<AppModel> self(this);
    const std::optional<QString> before = s->refreshProblem();
    try {
        auto refresh = s->refresh();
        co_await refresh;
    } catch (...) {
        // A lost connection or a lock is harmless: the shares keep what
        // they last published and the next sync refreshes them again.
    }
    // What the refresh refused the user is told where the sync's own state
    // shows, also after a run that went well.
    if (!self)
        co_return;
    ShareManagerFeature *now = shares();
    const std::optional<QString> refused = now ? now->refreshProblem() : std::nullopt;
    if (engine_ != engine || !engine || engine->isSyncing())
        co_return;
    if (refused)
        setSyncStatus(SyncStatus::error(*refused));
    else if (before && syncStatus_ == SyncStatus::error(*before))
        setSyncStatus(SyncStatus::idle()); // the refusal is over
}

void AppModel::scheduleSync()
{
    if (engine_)
        debouncer().schedule();
}

void AppModel::startPeriodicSync()
{
    if (!engine_) {
        d->sync->cancelPeriodic();
        return;
    }
    d->sync->startPeriodic();
}

bool AppModel::periodicSyncRunning() const
{
    return d->sync->periodicRunning();
}

std::optional<QString> AppModel::rejectedPushSummary() const
{
    if (rejectedPushes_.empty() || !vault_)
        return std::nullopt;
    const bool showPasswords = passwordGate().requirement().kind == PasswordGate::Requirement::Kind::none;
    QStringList titles;
    int hiddenPasswords = 0;
    bool quotaFull = false;
    for (const RejectedPushRecord &rejected : rejectedPushes_) {
        if (rejected.code == QLatin1String("quota_exceeded"))
            quotaFull = true;
        if (rejected.kind == kinds::password) {
            const std::optional<PasswordEntry> entry = showPasswords ? vault_->password(rejected.id) : std::nullopt;
            if (entry)
                titles << displayTitle(*entry);
            else
                ++hiddenPasswords;
            continue;
        }
        const std::optional<Note> note = vault_->note(rejected.id);
        const QString title = note ? note->payload.title : QString();
        titles << (title.isEmpty() ? QStringLiteral("Adsız not") : title);
    }
    return rejectedPushMessage(titles, hiddenPasswords, quotaFull);
}

} // namespace pellum
