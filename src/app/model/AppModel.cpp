#include "app/model/AppModel.h"

#include "app/model/AppModelPrivate.h"
#include "app/model/AppModelWorker.h"
#include "app/model/ExportTempFiles.h"
#include "app/model/ForegroundMonitor.h"
#include "app/model/PasswordGate.h"
#include "app/model/StickerRegistry.h"
#include "app/model/UIState.h"
#include "app/model/WindowProbe.h"
#include "platform/Allocator.h"
#include "platform/Biometrics.h"
#include "platform/Keychain.h"
#include "platform/PrivateWorkFolders.h"
#include "platform/UserDefaults.h"
#include "platform/desktop/Clipboard.h"
#include "platform/desktop/SecretServiceStore.h"
#include "sync/APIClient.h"
#include "sync/KeychainSessionStore.h"
#include "sync/NetworkAccess.h"
#include "sync/SyncDebouncer.h"
#include "sync/SyncEngine.h"
#include "sync/VaultKeys.h"
#include "vault/AttachmentError.h"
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

const QString kBiometricEnabledKey = QStringLiteral("biometricEnabled");
const QString kCustomNotebooksKey = QStringLiteral("customNotebooks");
const QString kPasswordFormNoticeKey = QStringLiteral("passwordFormNotice");
const QString kSessionExpiredText = QStringLiteral("Oturumun sona erdi. Devam etmek için ana parolanı gir.");
const QString kBackupLockedText = QStringLiteral("Kasa kilitlendiği için yedek alınamadı.");
const QString kRestoreLockedText = QStringLiteral("Kasa kilitlendiği için hiçbir şey eklenmedi.");

bool isRemote(const LocalStore &store)
{
    return store.file.account && store.file.account->mode == AccountInfo::Mode::remote;
}

bool isLocal(const LocalStore &store)
{
    return store.file.account && store.file.account->mode == AccountInfo::Mode::local;
}

OpenedItems openItemRange(
    const std::vector<StoredItem> &items, std::size_t begin, std::size_t end, const SymmetricKey &dataKey)
{
    return OpenedItems::open(items, begin, end, dataKey);
}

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
QCoro::Task<OpenedItems> openItemsInChunks(std::shared_ptr<const std::vector<StoredItem>> items,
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
OpenedItems openItemsHere(const std::vector<StoredItem> &items, const SymmetricKey &dataKey)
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
bool sameOpenedItems(const std::vector<StoredItem> &before, const std::vector<StoredItem> &now)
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

QString AppModel::UnlockException::text() const
{
    if (error_ == UnlockError::damagedKey)
        return VaultKeys::damagedDataKeyText();
    return QStringLiteral("Ana parola hatalı.");
}

AppModel::AppModel(LocalStore &store, AppConfig config, Environment env, QObject *parent)
    : QObject(parent)
    , autoLockSetting_(AutoLockSetting::fiveMinutes)
    , store_(store)
    , config_(std::move(config))
{
    std::unique_ptr<platform::UserDefaults> ownedDefaults;
    if (!env.defaults) {
        ownedDefaults = std::make_unique<platform::FileUserDefaults>();
        env.defaults = ownedDefaults.get();
    }
    d = std::make_unique<Private>(*env.defaults, env.keychain ? *env.keychain : platform::SecretServiceStore::shared(),
        env.biometrics ? *env.biometrics : platform::UnavailableBiometrics::shared(),
        env.clock ? *env.clock : platform::BootTimeClock::shared(), PendingSaveStore(env.pendingSaveFolder),
        env.workFolderBase ? platform::PrivateWorkFolders(*env.workFolderBase)
                           : platform::PrivateWorkFolders::forCurrentUser());
    d->ownedDefaults = std::move(ownedDefaults);
    d->now = env.now ? std::move(env.now) : WallClock([] { return Date::now(); });
    KeyDerivation kdf = env.deriveKeys
        ? std::move(env.deriveKeys)
        : KeyDerivation([](const std::optional<QString> &stored, const std::optional<QString> &typed,
                            const QString &password, const std::optional<Bytes> &vaultSalt) {
              return pellum::deriveKeys(stored, typed, password, kMasterPasswordRounds, vaultSalt);
          });
    d->openItems = env.openItems ? std::move(env.openItems) : ItemRangeOpener(&openItemRange);
    d->network = env.network;
    const BuildInfo &info = env.info ? *env.info : buildInfo();
    d->displayName = displayNameFrom(info);
    d->version = versionFrom(info);
    d->features = std::make_unique<FeatureRegistry>(std::move(env.features), [this] { return featureContext(); });
    QPointer<AppModel> self(this);
    d->sync = std::make_unique<SyncSchedule>(d->clock, [self] { return startSyncNow(self); });
    d->awayLock = std::make_unique<AwayLock>(d->clock, [self] {
        if (self)
            self->lock();
    });

    // The keys, with the one password gate of the run.
    d->keys = std::make_unique<AccountKeys>(std::move(kdf), d->keychain, d->biometrics, d->now);
    // The work folders; nothing is made on disk here.
    passwordExportFolder_ = d->folders.path(QStringLiteral("password-export"));
    d->stickers = std::make_unique<StickerRegistry>();
    // AI polish, with its providers of the open vault and of the
    // key-sync client in the feature context.
    d->features->createAIPolish();

    // The first phase.
    if (store_.loadProblem())
        phase_ = Phase::vaultUnreadable;
    else if (store_.hasVault())
        phase_ = Phase::locked;
    else
        phase_ = Phase::onboarding;
    // The stored settings.
    biometricEnabled_ = d->defaults.boolean(kBiometricEnabledKey).value_or(false) && store_.hasVault();
    autoLockSetting_ = loadAutoLockSetting(d->defaults);
    lastSyncAt_ = store_.file.lastSyncAt;
    // Empty the work folders, in this order.
    d->folders.removeAll();
    // An account vault has its server client from the start.
    if (isRemote(store_))
        configureAPIClient();
    // The foreground decision.
    if (env.windowProbe) {
        d->probe = env.windowProbe;
    } else {
        d->ownedProbe = std::make_unique<QtWindowProbe>(
            [self](const QWindow *window) { return self && self->isStickerWindow(window); }, env.windowOwner);
        d->probe = d->ownedProbe.get();
    }
    monitor_ = std::make_unique<ForegroundMonitor>(*d->probe, d->clock);
    connect(monitor_.get(), &ForegroundMonitor::sheetIsKeyUpdated, this, &AppModel::setSheetIsKey);
    connect(monitor_.get(), &ForegroundMonitor::evaluated, this, &AppModel::foregroundEvaluated);
    connect(monitor_.get(), &ForegroundMonitor::quitting, this, &AppModel::applicationWillTerminate);
    if (env.observeSystem)
        monitor_->subscribeToApplication();
}

AppModel::~AppModel()
{
    monitor_.reset();
    d->awayLock->release();
    d->sync->stop();
    if (engine_)
        engine_->lock();
    engine_.reset();
    vault_.reset();
    d->closedPlaintext.waitForFinished();
    if (api_)
        api_->retire();
}

// ---- Observed fields -------------------------------------------------------

void AppModel::setPhase(Phase v)
{
    if (phase_ == v)
        return;
    phase_ = v;
    Q_EMIT phaseChanged();
}

std::unique_ptr<Vault> AppModel::setVault(std::unique_ptr<Vault> v)
{
    if (vault_ == v)
        return nullptr;
    // The old vault lives until observers have heard of the new one.
    std::unique_ptr<Vault> old = std::move(vault_);
    vault_ = std::move(v);
    ++vaultEpoch_;
    Q_EMIT vaultChanged();
    if (old)
        old->onLocalChange = nullptr;
    return old;
}

void AppModel::setSyncStatus(const SyncStatus &v)
{
    if (syncStatus_ == v)
        return;
    syncStatus_ = v;
    Q_EMIT syncStatusChanged();
}

void AppModel::setLastSyncAt(const std::optional<Date> &v)
{
    if (lastSyncAt_ == v)
        return;
    lastSyncAt_ = v;
    Q_EMIT lastSyncAtChanged();
}

void AppModel::setBiometricEnabledValue(bool v)
{
    if (biometricEnabled_ == v)
        return;
    biometricEnabled_ = v;
    Q_EMIT biometricEnabledChanged();
}

void AppModel::setAutoLockSettingValue(AutoLockSetting v)
{
    if (autoLockSetting_ == v)
        return;
    autoLockSetting_ = v;
    Q_EMIT autoLockSettingChanged();
}

void AppModel::setLockMessage(const std::optional<QString> &v)
{
    if (lockMessage_ == v)
        return;
    lockMessage_ = v;
    Q_EMIT lockMessageChanged();
}

void AppModel::bumpBackgroundEpoch()
{
    ++backgroundEpoch_;
    Q_EMIT backgroundEpochChanged();
}

void AppModel::setIsInBackground(bool v)
{
    if (isInBackground_ == v)
        return;
    isInBackground_ = v;
    Q_EMIT isInBackgroundChanged();
}

void AppModel::setSheetIsKey(bool v)
{
    if (sheetIsKey_ == v)
        return;
    sheetIsKey_ = v;
    Q_EMIT sheetIsKeyChanged();
}

void AppModel::setStickerHasFocus(bool v)
{
    if (stickerHasFocus_ == v)
        return;
    stickerHasFocus_ = v;
    Q_EMIT stickerHasFocusChanged();
}

void AppModel::setAttachmentNotice(const std::optional<QString> &v)
{
    if (attachmentNotice_ == v)
        return;
    attachmentNotice_ = v;
    Q_EMIT attachmentNoticeChanged();
}

void AppModel::setFailureNotice(const std::optional<QString> &v)
{
    if (failureNotice_ == v)
        return;
    failureNotice_ = v;
    Q_EMIT failureNoticeChanged();
}

void AppModel::setVoiceNotice(const std::optional<QString> &v)
{
    if (voiceNotice_ == v)
        return;
    voiceNotice_ = v;
    Q_EMIT voiceNoticeChanged();
}

void AppModel::setImageNotice(const std::optional<QString> &v)
{
    if (imageNotice_ == v)
        return;
    imageNotice_ = v;
    Q_EMIT imageNoticeChanged();
}

void AppModel::setRejectedPushes(std::vector<RejectedPushRecord> v)
{
    if (rejectedPushes_ == v)
        return;
    rejectedPushes_ = std::move(v);
    Q_EMIT rejectedPushesChanged();
}

void AppModel::setSignupCodeSends(const SignupCodeSends &v)
{
    if (signupCodeSends_ == v)
        return;
    signupCodeSends_ = v;
    Q_EMIT signupCodeSendsChanged();
}

void AppModel::bumpAccountRevision()
{
    ++accountRevision_;
    Q_EMIT accountRevisionChanged();
}

// ---- Owned objects ---------------------------------------------------------

PasswordGate &AppModel::passwordGate() const
{
    return d->keys->gate();
}

AIPolishFeature *AppModel::aiPolish() const
{
    return d->features->aiPolish();
}

StickerRegistry &AppModel::stickers() const
{
    return *d->stickers;
}

platform::UserDefaults &AppModel::defaults() const
{
    return d->defaults;
}

SyncDebouncer &AppModel::debouncer()
{
    return d->sync->debouncer();
}

QString AppModel::appDisplayName() const
{
    return d->displayName;
}

QString AppModel::appVersion() const
{
    return d->version;
}

Date AppModel::now() const
{
    return d->now();
}

FeatureContext AppModel::featureContext()
{
    QPointer<AppModel> self(this);
    FeatureContext c;
    c.store = &store_;
    c.defaults = &d->defaults;
    c.keychain = &d->keychain;
    c.currentVault = [self]() -> Vault * { return self ? self->vault() : nullptr; };
    c.now = d->now;
    c.coordinator = [self]() -> AttachmentCoordinatorFeature * { return self ? self->attachmentSync() : nullptr; };
    c.attachmentClient = [self]() -> std::shared_ptr<AttachmentAPI> { return self ? self->api_ : nullptr; };
    c.sharingClient = [self]() -> std::shared_ptr<SharingAPI> {
        if (!self || !isRemote(self->store_))
            return nullptr;
        return self->api_;
    };
    c.sharedKeyClient = [self]() -> std::shared_ptr<SharedKeyAPI> {
        if (!self || !isRemote(self->store_))
            return nullptr;
        return self->api_;
    };
    c.passwordExportFolder = passwordExportFolder_;
    c.isTextSyncRunning = [self] { return self && self->engine_ && self->engine_->isSyncing(); };
    c.onSessionExpired = [self] {
        if (self)
            self->setSyncStatus(SyncStatus::signedOut());
    };
    c.onAttachmentNotice = [self](std::optional<QString> text) {
        if (self)
            self->setAttachmentNotice(text);
    };
    c.onWillRecord = [self] {
        if (!self)
            return;
        self->setVoiceNotice(std::nullopt);
        if (VoicePlayerFeature *player = self->player())
            player->stop();
    };
    c.onRecorderNotice = [self](QString text) {
        if (self)
            self->postNotice(text, NoticeField::voice);
    };
    c.onRecordingSaved = [self](Vault *savedInto) {
        if (!self || !self->vault_ || self->vault_.get() == savedInto)
            return;
        self->vault_->reload();
        if (self->engine_)
            self->debouncer().schedule();
    };
    c.playbackBlocked = [self] {
        if (!self)
            return true;
        VoiceRecorderFeature *recorder = self->recorder();
        return recorder && recorder->phase() != VoiceRecorderFeature::Phase::idle;
    };
    c.onImageNotice = [self](QString text) {
        if (self)
            self->postNotice(text, NoticeField::image);
    };
    c.decryptAttachment = [self](QString noteID, QString attachmentID, QString first, QString second) {
        return decryptAttachment(
            self, std::move(noteID), std::move(attachmentID), std::move(first), std::move(second), {});
    };
    c.decryptAttachmentStoppable
        = [self](QString noteID, QString attachmentID, QString first, QString second, StopFlag stop) {
              return decryptAttachment(self, std::move(noteID), std::move(attachmentID), std::move(first),
                  std::move(second), std::move(stop));
          };
    c.loadImage = [self](QString noteID, QString attachmentID) {
        return loadImage(self, std::move(noteID), std::move(attachmentID));
    };
    c.aiPolish = [self]() -> AIPolishFeature * { return self ? self->aiPolish() : nullptr; };
    c.voiceConvert = [self]() -> ResettableJobFeature * { return self ? self->voiceConvert() : nullptr; };
    c.recorder = [self]() -> VoiceRecorderFeature * { return self ? self->recorder() : nullptr; };
    return c;
}

// Security-scoped access to the export's destination has no counterpart
// here: the file dialogs hand out plain paths.
QCoro::Task<void> AppModel::decryptAttachment(
    QPointer<AppModel> model, QString noteID, QString attachmentID, QString first, QString second, StopFlag stop)
{
    if (!model)
        throw AttachmentException(AttachmentError::locked);
    AttachmentCoordinatorFeature *coordinator = model->attachmentSync();
    Vault *vault = model->vault();
    if (!coordinator || !vault)
        throw AttachmentException(AttachmentError::locked);
    const std::optional<AttachmentMeta> meta = vault->attachment(noteID, attachmentID);
    if (!meta)
        throw AttachmentException(AttachmentError::notFound);
    auto decrypt = coordinator->exportPlain(vault, *meta, std::move(first), std::move(second), std::move(stop));
    co_await decrypt;
}

QCoro::Task<QByteArray> AppModel::loadImage(QPointer<AppModel> model, QString noteID, QString attachmentID)
{
    if (!model)
        throw AttachmentException(AttachmentError::locked);
    AttachmentCoordinatorFeature *coordinator = model->attachmentSync();
    if (!coordinator)
        throw AttachmentException(AttachmentError::locked);
    auto load = coordinator->loadData(std::move(noteID), std::move(attachmentID));
    QByteArray bytes = co_await load;
    co_return bytes;
}

#define PELLUM_LAZY_FEATURE(name, Feature)                                                                             \
    Feature *AppModel::name()                                                                                          \
    {                                                                                                                  \
        return d->features->name();                                                                                    \
    }

PELLUM_LAZY_FEATURE(attachmentSync, AttachmentCoordinatorFeature)
PELLUM_LAZY_FEATURE(recorder, VoiceRecorderFeature)
PELLUM_LAZY_FEATURE(player, VoicePlayerFeature)
PELLUM_LAZY_FEATURE(voiceConvert, ResettableJobFeature)
PELLUM_LAZY_FEATURE(imageImports, ImageImportFeature)
PELLUM_LAZY_FEATURE(imageViewer, ImageViewerFeature)
PELLUM_LAZY_FEATURE(exports, ResettableJobFeature)
PELLUM_LAZY_FEATURE(attachmentExports, AttachmentExportFeature)
PELLUM_LAZY_FEATURE(pdfImports, ResettableJobFeature)
PELLUM_LAZY_FEATURE(wordImports, ResettableJobFeature)
PELLUM_LAZY_FEATURE(markdownImports, ResettableJobFeature)
PELLUM_LAZY_FEATURE(shares, ShareManagerFeature)
PELLUM_LAZY_FEATURE(backups, BackupFeature)

#undef PELLUM_LAZY_FEATURE

const FeatureSheets &AppModel::sheets() const
{
    return d->features->sheets();
}

void AppModel::removeWorkFolder(const QString &name) const
{
    d->folders.remove(name);
}

// ---- Flush hooks -----------------------------------------------------------

QUuid AppModel::addFlushHook(FlushHook hook)
{
    const QUuid id = QUuid::createUuid();
    d->flushHooks.insert(id, std::move(hook));
    return id;
}

void AppModel::removeFlushHook(const QUuid &id)
{
    d->flushHooks.remove(id);
}

void AppModel::runFlushHooks(FlushReason reason)
{
    const QHash<QUuid, FlushHook> snapshot = d->flushHooks;
    for (const FlushHook &hook : snapshot)
        if (hook)
            hook(reason);
}

void AppModel::setOnVaultWillClose(std::function<void()> callback)
{
    d->onVaultWillClose = callback ? std::move(callback) : std::function<void()>([] {});
}

// ---- Notices ---------------------------------------------------------------

void AppModel::postNotice(const QString &text, NoticeField field)
{
    if (phase_ == Phase::unlocked) {
        if (field == NoticeField::voice)
            setVoiceNotice(text);
        else
            setImageNotice(text);
        return;
    }
    QStringList parts;
    if (lockMessage_)
        parts << *lockMessage_;
    parts << text;
    setLockMessage(parts.join(QLatin1Char(' ')));
}

void AppModel::clearImageNotice()
{
    setImageNotice(std::nullopt);
}

void AppModel::clearVoiceNotice()
{
    setVoiceNotice(std::nullopt);
}

void AppModel::clearFailureNotice()
{
    setFailureNotice(std::nullopt);
}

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
    auto items = std::make_shared<const std::vector<StoredItem>>(store.file.items);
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
    // The copy of the item list is let go on the pool: a hundred thousand
    // items released here would hold the GUI thread in the same stretch as
    // the window's first build.
    sharedOpeningPool()->start([items = std::move(items)]() mutable { items.reset(); });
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

// ---- Windows ---------------------------------------------------------------

void AppModel::addMainWindow(QWindow *window)
{
    d->windows.addMainWindow(window);
}

void AppModel::addStickerWindow(QWindow *window)
{
    d->windows.addStickerWindow(window);
}

bool AppModel::isStickerWindow(const QWindow *window) const
{
    return d->windows.isStickerWindow(window);
}

void AppModel::showMainWindow(const std::function<void()> &openNew)
{
    if (d->windows.raiseMainWindow())
        return;
    if (openNew)
        openNew();
}

} // namespace pellum
