// Opening the vault after an unlock (its items opened on the opening pool)
// and locking it again, the server client of an account vault, and the
// device state a reset clears.
#include "app/model/AppModel.h"

#include "app/model/AppModelPrivate.h"
#include "app/model/AppModelWorker.h"
#include "app/model/ExportTempFiles.h"
#include "app/model/UIState.h"
#include "platform/Allocator.h"
#include "platform/Keychain.h"
#include "platform/UserDefaults.h"
#include "platform/desktop/Clipboard.h"
#include "sync/APIClient.h"
#include "sync/KeychainSessionStore.h"
#include "sync/NetworkAccess.h"
#include "sync/SyncEngine.h"
#include "vault/ItemOpening.h"
#include "vault/LocalStore.h"
#include "vault/Vault.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QGlobalStatic>
#include <QThread>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <exception>

namespace pellum {

namespace {

const QString kSessionExpiredText = QStringLiteral("Oturumun sona erdi. Devam etmek için ana parolanı gir.");
const QString kBackupLockedText = QStringLiteral("Kasa kilitlendiği için yedek alınamadı.");
const QString kRestoreLockedText = QStringLiteral("Kasa kilitlendiği için hiçbir şey eklenmedi.");

// The workers of an opening after an unlock: one fewer than the cores, so
// that the GUI thread keeps a core of its own while every other one
// opens items. Lives for the whole process.
struct OpeningThreadPool : QThreadPool {
    OpeningThreadPool()
    {
        setObjectName(QStringLiteral("vault opening"));
        setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
    }
};

Q_GLOBAL_STATIC(OpeningThreadPool, sharedOpeningPool)

// Items per job while the vault opens: big enough that the jobs' overhead
// does not count, small enough to spread 10 000 items over every core.
constexpr std::size_t kOpeningChunk = 256;

// One job of the opening: a range of items and what it gave.
struct OpeningChunk {
    std::size_t begin = 0;
    std::size_t end = 0;
    OpenedItems opened;
    std::exception_ptr error;
};

// The items opened by jobs on the opening pool, a chunk each, joined in
// item order. Nothing here blocks a pool thread: the GUI thread awaits the
// jobs.
QCoro::Task<OpenedItems> openItemsInChunks(std::shared_ptr<const StoredItems> items,
    SymmetricKey dataKey, AppModel::ItemRangeOpener opener)
{
    auto chunks = std::make_shared<std::vector<OpeningChunk>>();
    for (std::size_t begin = 0; begin < items->size(); begin += kOpeningChunk)
        chunks->push_back(OpeningChunk { begin, std::min(items->size(), begin + kOpeningChunk), {}, {} });
    if (!chunks->empty()) {
        QFuture<void> jobs = QtConcurrent::map(
            sharedOpeningPool(), *chunks, [chunks, items, dataKey, opener](OpeningChunk &chunk) {
                try {
                    chunk.opened = opener(*items, chunk.begin, chunk.end, dataKey);
                } catch (...) {
                    // Handed on: thrown again or turned into its message below.
                    chunk.error = std::current_exception();
                }
            });
        co_await jobs;
    }
    for (const OpeningChunk &chunk : *chunks)
        if (chunk.error)
            std::rethrow_exception(chunk.error);
    // The chunks are joined, and their emptied parts let go, on the pool
    // too: thousands of entries are moved there, not on the GUI thread,
    // which gets the whole in one step.
    auto joined = std::make_shared<OpenedItems>();
    QThreadPool *pool = sharedOpeningPool();
    QFuture<void> joining = QtConcurrent::run(pool, [chunks, joined] {
        std::vector<OpenedItems> parts;
        parts.reserve(chunks->size());
        for (OpeningChunk &chunk : *chunks)
            parts.push_back(std::move(chunk.opened));
        chunks->clear();
        *joined = OpenedItems::join(std::move(parts));
        // Indexed and copied for the search here: the vault's GUI thread
        // never walks the notes for that.
        joined->prepareForVault();
    });
    co_await joining;
    co_return std::move(*joined);
}

// The same on the calling thread, which takes part in the work: for the
// openings that do not wait (a vault set up here, tools that open a vault
// directly). Blocks only the caller, never a pool thread.
OpenedItems openItemsHere(const StoredItems &items, const SymmetricKey &dataKey)
{
    return openItemsOnPool(items, dataKey);
}

} // namespace

QThreadPool &AppModel::openingPool()
{
    return *sharedOpeningPool();
}

namespace {

bool sameText(const QString &a, const QString &b)
{
    return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
}

// Whether `now` holds the items `before` held, as far as opening them goes.
bool sameOpenedItems(const StoredItems &before, const StoredItems &now)
{
    if (before.size() != now.size())
        return false;
    for (std::size_t i = 0; i < before.size(); ++i) {
        const StoredItem &a = before[i];
        const StoredItem &b = now[i];
        const bool samePayload = (a.payload.constData() == b.payload.constData() && a.payload.size() == b.payload.size())
            || a.payload == b.payload;
        if (!samePayload || a.deleted != b.deleted || !sameText(a.id, b.id) || !sameText(a.kind, b.kind))
            return false;
    }
    return true;
}

} // namespace

// ---- Opening and locking ---------------------------------------------------

void AppModel::openVault(const SymmetricKey &dataKey)
{
    openVault(dataKey, openItemsHere(store_.file.items, dataKey));
}

QCoro::Task<bool> AppModel::openVaultOffThread(QPointer<AppModel> model, SymmetricKey dataKey, quint64 vaultEpoch)
{
    const AppModel *asking = model.data();
    if (!asking)
        co_return false;
    LocalStore &store = asking->store_;
    const qint64 generation = store.generation();
    // The items as they are now; the copy shares their text.
    auto items = std::make_shared<const StoredItems>(store.file.items);
    auto opening = openItemsInChunks(items, dataKey, asking->d->openItems);
    OpenedItems opened = co_await opening;
    // Nothing of it is kept when the model is gone, the vault file was
    // replaced, or a vault was opened or closed meanwhile (a lock, a reset,
    // another unlock): a second Vault would write the same store.
    AppModel *self = model.data();
    if (!self || store.generation() != generation || self->vaultEpoch_ != vaultEpoch || self->vault_
        || self->phase_ != Phase::locked)
        co_return false;
    // Items changed meanwhile (nothing writes them while locked, but the
    // vault must match the store): opened again here, as they are now.
    if (!sameOpenedItems(*items, store.file.items))
        opened = openItemsHere(store.file.items, dataKey);
    self->openVault(dataKey, std::move(opened));
    co_return true;
}

void AppModel::openVault(const SymmetricKey &dataKey, OpenedItems opened)
{
    // The last vault's plaintext is gone before the next one opens (long
    // since, unless the unlock came at once).
    d->closedPlaintext.waitForFinished();
    // Freed memory is kept for reuse while the vault is open (handed back
    // at the lock).
    platform::retainFreedMemory();
    auto vault = std::make_unique<Vault>(store_, dataKey, std::move(opened), d->now);
    QPointer<AppModel> self(this);
    vault->onLocalChange = [self] {
        if (self)
            self->scheduleSync();
    };
    setVault(std::move(vault));
    migrateCustomNotebooks(*vault_, d->defaults);
    if (AIPolishFeature *polish = aiPolish())
        polish->refreshKeyHint();
    // An account vault with a server client syncs; any other is device-only.
    if (api_ && isRemote(store_))
        engine_ = SyncEngine::create(store_, api_, dataKey, d->now);
    else
        engine_.reset();
    setSyncStatus(engine_ ? SyncStatus::idle() : SyncStatus::localOnly());
    resetShares(dataKey);
    setLockMessage(std::nullopt);
    setPhase(Phase::unlocked);
    // The notes are folded for search on the job pool once the main window
    // is built: started before, the folding takes the processors the
    // window's first layout needs (no list asks for folded notes before a
    // query is typed).
    if (vault_)
        vault_->prepareSearch();
    // Refresh the biometric copy; a failure leaves biometric unlock as it
    // is, and the vault opens anyway.
    if (biometricEnabled_) {
        try {
            d->keys->biometricCopy().store(dataKey);
        } catch (const platform::KeychainError &) { }
    }
    // Merge password saves left by another process, then sync.
    vault_->replayPendingSaves(d->pendingSaves);
    startPeriodicSync();
    {
        auto first = startSyncNow(self);
        Q_UNUSED(first);
    }
    // A device-only vault has no engine to expire trash and no
    // attachment pass after a sync.
    if (isLocal(store_)) {
        expireTrash();
        auto clean = collectGarbageAfterOpen();
        Q_UNUSED(clean);
    }
}

namespace {

QCoro::Task<void> expireScannedTrash(QPointer<Vault> vault, std::shared_ptr<const Vault::TrashScan> scan)
{
    auto looking = detail::offThread([scan] { return scan->expired(); });
    std::vector<QString> expired = co_await looking;
    // A vault closed meanwhile has nothing left to purge.
    if (vault)
        vault->expireScannedTrash(*scan, std::move(expired));
}

} // namespace

void AppModel::expireTrash()
{
    if (!vault_)
        return;
    std::optional<Vault::TrashScan> scan = vault_->trashScanIfDue();
    if (!scan)
        return;
    QPointer<Vault> vault(vault_.get());
    auto shared = std::make_shared<const Vault::TrashScan>(std::move(*scan));
    auto run = expireScannedTrash(vault, shared);
    Q_UNUSED(run);
}

QCoro::Task<void> AppModel::collectGarbageAfterOpen()
{
    if (AttachmentCoordinatorFeature *coordinator = attachmentSync()) {
        auto task = coordinator->collectGarbage();
        co_await task;
    }
}

// Stops playback, conversions, image work, exports and imports, and removes
// their work folders (the recorder is stopped by the caller, which knows why).
void AppModel::stopFeatureJobs()
{
    if (VoicePlayerFeature *p = player()) {
        p->stop();
        p->forgetRecordings();
    }
    if (ResettableJobFeature *c = voiceConvert())
        c->reset();
    if (ImageViewerFeature *v = imageViewer())
        v->close();
    if (ImageImportFeature *i = imageImports())
        i->abandonAll();
    if (ResettableJobFeature *e = exports())
        e->reset();
    if (AttachmentExportFeature *e = attachmentExports())
        e->cancel();
    passwordExportFiles().clear();
    for (ResettableJobFeature *import : { pdfImports(), wordImports(), markdownImports() })
        if (import)
            import->reset();
}

void AppModel::lock(const std::optional<QString> &message)
{
    if (phase_ != Phase::unlocked)
        return;
    runFlushHooks(FlushReason::lock);
    d->awayLock->stop();
    d->onVaultWillClose();
    setVoiceNotice(std::nullopt);
    // Stop every running job.
    if (VoiceRecorderFeature *r = recorder()) {
        if (r->phase() == VoiceRecorderFeature::Phase::requestingPermission)
            r->resetState();
        r->stopAndSave(VoiceRecorderFeature::StopReason::vaultLocked);
    }
    stopFeatureJobs();
    // A running backup or restore ends; its message joins the lock message.
    std::optional<QString> backupMessage;
    if (BackupFeature *b = backups()) {
        const std::optional<BackupFeature::Job> job = b->job();
        b->cancel(job ? BackupFeature::StopReason::locked : BackupFeature::StopReason::cancelled);
        b->setIdle();
        if (job)
            backupMessage = *job == BackupFeature::Job::backup ? kBackupLockedText : kRestoreLockedText;
    }
    const std::optional<QString> voiceMessage = voiceNotice_;
    setVoiceNotice(std::nullopt);
    // Stop syncing.
    d->sync->cancelDebounced();
    d->sync->cancelPeriodic();
    if (engine_) {
        engine_->lock();
        engine_.reset();
    }
    if (ShareManagerFeature *s = shares())
        s->close();
    // A recording being saved lands in the closing vault: the recorder keeps
    // it alive until that save has ended.
    std::unique_ptr<Vault> closing = setVault(nullptr);
    VoiceRecorderFeature *r = recorder();
    // Wiping a large vault's plaintext takes a while: it is done on the
    // opening pool, unless a recording still goes into the vault.
    const bool wipedApart = closing && !(r && r->phase() == VoiceRecorderFeature::Phase::saving);
    if (wipedApart)
        d->closedPlaintext = closing->dropPlaintextOn(openingPool());
    if (r && closing)
        r->keepClosingVault(std::move(closing));
    closing.reset();
    setRejectedPushes({});
    // The gate asks again after the next unlock.
    passwordGate().forgetAuthentication();
    // A secret copied from the vault leaves the clipboard with it, as at
    // quit, unless something else was copied since.
    clearClipboardIfUnchanged();
    bumpBackgroundEpoch();
    // The lock screen's message: the caller's, the recording's, the backup's.
    QStringList parts;
    for (const std::optional<QString> *part :
        std::initializer_list<const std::optional<QString> *> { &message, &voiceMessage, &backupMessage })
        if (*part && !(*part)->isEmpty())
            parts << **part;
    const QString joined = parts.join(QLatin1Char(' '));
    setLockMessage(joined.isEmpty() ? std::nullopt : std::optional<QString>(joined));
    setPhase(store_.hasVault() ? Phase::locked : Phase::onboarding);
    // Every free page goes back to the system once the views of the open
    // vault, which the phase change lets go (deleted later, in this turn of
    // the event loop), are gone and its plaintext is wiped; not when a new
    // unlock came first. Handing back the pages of a large heap takes a
    // while too: it is done on the opening pool, which the next unlock
    // waits for.
    QTimer::singleShot(0, this, [this, wipedApart] {
        const auto release = [this] {
            // On the model's own opening pool, never Qt's global one; the
            // trim waits for no task of any pool.
            if (phase_ != Phase::unlocked)
                d->closedPlaintext = QtConcurrent::run(&openingPool(), [] { platform::releaseFreedMemory(); });
        };
        if (!wipedApart) {
            release();
            return;
        }
        auto *wiping = new QFutureWatcher<void>(this);
        connect(wiping, &QFutureWatcherBase::finished, this, [wiping, release] {
            wiping->deleteLater();
            release();
        });
        wiping->setFuture(d->closedPlaintext);
    });
}

void AppModel::configureAPIClient()
{
    dropAPIClient();
    if (!config_.apiURL)
        return;
    QNetworkAccessManager *network = d->network ? d->network : sharedNetworkAccessManager();
    auto client
        = std::make_shared<APIClient>(*config_.apiURL, network, std::make_shared<KeychainSessionStore>(d->keychain));
    QPointer<AppModel> self(this);
    std::weak_ptr<APIClient> weakClient = client;
    client->setSessionExpiredHandler([self, weakClient] {
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, weakClient] {
                const std::shared_ptr<APIClient> reporting = weakClient.lock();
                if (self && reporting)
                    self->handleSessionExpired(reporting.get());
            },
            Qt::QueuedConnection);
    });
    api_ = std::move(client);
}

void AppModel::dropAPIClient()
{
    if (api_) {
        api_->retire();
        api_.reset();
    }
}

void AppModel::handleSessionExpired(const APIClient *client)
{
    if (!client || client != api_.get())
        return;
    setSyncStatus(SyncStatus::signedOut());
    lock(kSessionExpiredText);
}

void AppModel::deleteBiometricCopy()
{
    d->keys->biometricCopy().remove();
}

void AppModel::clearDeviceState()
{
    passwordGate().reset();
    deleteBiometricCopy();
    setBiometricEnabled(false);
    if (AIPolishFeature *polish = aiPolish()) {
        polish->forgetKey();
        polish->storeSharedFlag(false);
    }
    d->pendingSaves.removeAll();
    d->defaults.remove(kCustomNotebooksKey);
    d->defaults.remove(kPasswordFormNoticeKey);
}

void AppModel::resetShares(const SymmetricKey &dataKey)
{
    ShareManagerFeature *s = shares();
    if (!s)
        return;
    const std::optional<AccountInfo> &account = store_.file.account;
    if (account && account->mode == AccountInfo::Mode::remote && account->userId && api_)
        s->unlock(dataKey, *account->userId);
    else
        s->close();
}

void AppModel::retryLoadingVault()
{
    if (phase_ != Phase::vaultUnreadable)
        return;
    if (!store_.retryLoad())
        return;
    setBiometricEnabledValue(d->defaults.boolean(kBiometricEnabledKey).value_or(false) && store_.hasVault());
    setLastSyncAt(store_.file.lastSyncAt);
    if (isRemote(store_))
        configureAPIClient();
    if (store_.loadProblem())
        setPhase(Phase::vaultUnreadable);
    else
        setPhase(store_.hasVault() ? Phase::locked : Phase::onboarding);
}

bool AppModel::isSyncConfigured() const
{
    return config_.apiURL.has_value();
}

bool AppModel::canShare()
{
    if (!isRemote(store_))
        return false;
    ShareManagerFeature *s = shares();
    return s && s->available();
}

qsizetype AppModel::pendingChangeCount() const
{
    return vault_ ? vault_->pendingCount() : store_.dirtyCount();
}

} // namespace pellum
