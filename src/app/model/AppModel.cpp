// The application model's construction, its observed state and owned
// objects, the flush hooks and the notices.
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
#include "platform/AssignIfChanged.h"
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
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <algorithm>
#include <exception>

namespace pellum {

namespace {

OpenedItems openItemRange(
    const StoredItems &items, std::size_t begin, std::size_t end, const SymmetricKey &dataKey)
{
    return OpenedItems::open(items, begin, end, dataKey);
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
    assignIfChanged(phase_, v, this, &AppModel::phaseChanged);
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
    assignIfChanged(syncStatus_, v, this, &AppModel::syncStatusChanged);
}

void AppModel::setLastSyncAt(const std::optional<Date> &v)
{
    assignIfChanged(lastSyncAt_, v, this, &AppModel::lastSyncAtChanged);
}

void AppModel::setBiometricEnabledValue(bool v)
{
    assignIfChanged(biometricEnabled_, v, this, &AppModel::biometricEnabledChanged);
}

void AppModel::setAutoLockSettingValue(AutoLockSetting v)
{
    assignIfChanged(autoLockSetting_, v, this, &AppModel::autoLockSettingChanged);
}

void AppModel::setLockMessage(const std::optional<QString> &v)
{
    assignIfChanged(lockMessage_, v, this, &AppModel::lockMessageChanged);
}

void AppModel::bumpBackgroundEpoch()
{
    ++backgroundEpoch_;
    Q_EMIT backgroundEpochChanged();
}

void AppModel::setIsInBackground(bool v)
{
    assignIfChanged(isInBackground_, v, this, &AppModel::isInBackgroundChanged);
}

void AppModel::setSheetIsKey(bool v)
{
    assignIfChanged(sheetIsKey_, v, this, &AppModel::sheetIsKeyChanged);
}

void AppModel::setStickerHasFocus(bool v)
{
    assignIfChanged(stickerHasFocus_, v, this, &AppModel::stickerHasFocusChanged);
}

void AppModel::setAttachmentNotice(const std::optional<QString> &v)
{
    assignIfChanged(attachmentNotice_, v, this, &AppModel::attachmentNoticeChanged);
}

void AppModel::setFailureNotice(const std::optional<QString> &v)
{
    assignIfChanged(failureNotice_, v, this, &AppModel::failureNoticeChanged);
}

void AppModel::setVoiceNotice(const std::optional<QString> &v)
{
    assignIfChanged(voiceNotice_, v, this, &AppModel::voiceNoticeChanged);
}

void AppModel::setImageNotice(const std::optional<QString> &v)
{
    assignIfChanged(imageNotice_, v, this, &AppModel::imageNoticeChanged);
}

void AppModel::setRejectedPushes(std::vector<RejectedPushRecord> v)
{
    assignIfChanged(rejectedPushes_, std::move(v), this, &AppModel::rejectedPushesChanged);
}

void AppModel::setSignupCodeSends(const SignupCodeSends &v)
{
    assignIfChanged(signupCodeSends_, v, this, &AppModel::signupCodeSendsChanged);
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

} // namespace pellum
