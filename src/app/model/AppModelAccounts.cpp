// Setting up a vault on this device, unlocking it, checking and changing the
// master password, deleting the account and wiping the device.
#include "app/model/AppModel.h"

#include "app/model/AppModelPrivate.h"
#include "app/model/AppModelWorker.h"
#include "app/model/PasswordGate.h"
#include "platform/Keychain.h"
#include "platform/SecretText.h"
#include "platform/Settled.h"
#include "platform/ThreadPools.h"
#include "platform/UserDefaults.h"
#include "sync/APIClient.h"
#include "sync/APIError.h"
#include "sync/KeychainSessionStore.h"
#include "sync/NetworkAccess.h"
#include "sync/SessionStore.h"
#include "sync/SyncDebouncer.h"
#include "sync/SyncEngine.h"
#include "sync/VaultKeys.h"
#include "vault/AttachmentError.h"
#include "vault/BackgroundSave.h"
#include "vault/LocalStore.h"
#include "vault/Vault.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <openssl/crypto.h>

namespace pellum {

namespace {

const QString kLocalNormEmail = QStringLiteral("local");

[[noreturn]] void throwNotConfigured()
{
    throw APIException(APIError::notConfigured());
}

// Told once the vault is open: the server's newer wrapping of the data key
// did not reach the vault file.
const QString kUnwrittenWrappingText = QStringLiteral(
    "Sunucudaki güncel kasa anahtarı bu cihazdaki kasa dosyasına yazılamadı. Kasa açık; anahtar bir sonraki kayıtta "
    "yeniden yazılacak.");

// What the sync status says after a failed sign-in of the session repair.
SyncStatus sessionRepairStatus(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const APIException &e) {
        // The password opened this device's copy of the key, yet the server
        // refuses it: it was changed on another device.
        if (e.error().kind() == APIError::Kind::http && e.error().status() == 401)
            return SyncStatus::error(QStringLiteral("Sunucu bu ana parolayı kabul etmedi; parola başka bir cihazda "
                                                    "değiştirilmiş olabilir. Kilitleyip yeni ana parolayla aç."));
    } catch (...) {
        // Every other failure reads as a failed sync run would, below.
    }
    return syncStatusOfFailure(failure);
}

// Whether two passwords derive the same keys under one salt: equal once
// composed, as the derivation composes them. The composed copies are wiped.
bool isSamePassword(const QString &a, const QString &b)
{
    QString first = a.normalized(QString::NormalizationForm_C);
    QString second = b.normalized(QString::NormalizationForm_C);
    const bool same = first == second;
    for (QString *copy : { &first, &second })
        OPENSSL_cleanse(copy->data(), static_cast<std::size_t>(copy->size()) * sizeof(QChar));
    return same;
}

bool isRemoteAccount(const std::optional<AccountInfo> &account)
{
    return account && account->mode == AccountInfo::Mode::remote;
}

// The text of the warning shown before the vault leaves this device.
QString signOutWarningText(bool isLocal, qsizetype unsentChanges, int pendingUploads)
{
    if (isLocal)
        return QStringLiteral("Hesapsız kasadaki tüm notlar ve parolalar kalıcı olarak silinir.");
    QStringList sentences;
    if (unsentChanges >= 1)
        sentences << QString::number(unsentChanges) + QStringLiteral(" değişiklik henüz gönderilmedi ve kaybolacak.");
    if (pendingUploads >= 1)
        sentences << QString::number(pendingUploads) + QStringLiteral(" ek dosya henüz yüklenmedi ve kaybolacak.");
    if (sentences.isEmpty())
        return QStringLiteral("Bu cihazdaki şifreli kopya silinir; verilerin hesabında kalır.");
    return sentences.join(QLatin1Char(' '));
}

// What upgrading a device-only vault changes in the vault file, to be put
// back when the file cannot be saved.
struct UpgradeSnapshot {
    std::optional<AccountInfo> account;
    std::optional<QString> wrappedDek;
    qint64 cursor = 0;
    std::vector<std::pair<bool, qint64>> itemFlags; // dirty, rev

    static UpgradeSnapshot of(const LocalStore &store)
    {
        UpgradeSnapshot s { store.file.account, store.file.wrappedDek, store.file.cursor, {} };
        s.itemFlags.reserve(store.file.items.size());
        for (const StoredItem &item : store.file.items)
            s.itemFlags.emplace_back(item.dirty, item.rev);
        return s;
    }

    void restore(LocalStore &store) const
    {
        store.file.account = account;
        store.file.wrappedDek = wrappedDek;
        store.file.cursor = cursor;
        const std::size_t n = std::min(itemFlags.size(), store.file.items.size());
        for (std::size_t i = 0; i < n; ++i) {
            store.file.items[i].dirty = itemFlags[i].first;
            store.file.items[i].rev = itemFlags[i].second;
        }
        store.recountDirty();
    }
};

} // namespace

// ---- Key derivation --------------------------------------------------------

QCoro::Task<DerivedKeys> AppModel::deriveKeys(std::optional<QString> storedNormEmail, std::optional<QString> typedEmail,
    QString password, std::optional<Bytes> vaultSalt)
{
    auto task
        = d->keys->derive(std::move(storedNormEmail), std::move(typedEmail), std::move(password), std::move(vaultSalt));
    DerivedKeys keys = co_await task;
    co_return keys;
}

// ---- Account creation and sign-in -----------------------------------------

QCoro::Task<void> AppModel::sendSignupCode(QString email)
{
    if (!isSyncConfigured())
        throwNotConfigured();
    const QString normEmail = normalizeEmail(email);
    // A client of its own: the model's client and the saved session stay as they are.
    QNetworkAccessManager *network = d->network ? d->network : sharedNetworkAccessManager();
    auto client = std::make_shared<APIClient>(*config_.apiURL, network, std::make_shared<InMemorySessionStore>());
    auto request = client->requestSignupCode(normEmail);
    co_await request;
    SignupCodeSends sends = signupCodeSends_;
    sends.record(normEmail, d->now());
    setSignupCodeSends(sends);
}

QCoro::Task<void> AppModel::createAccount(QString email, QString password, std::optional<QString> code)
{
    // The password is wiped with the frame (where it holds it last).
    const platform::TextWipe wipePassword(password);
    if (!isSyncConfigured())
        throwNotConfigured();
    const SymmetricKey dek = randomDataKey();
    auto derivation = deriveKeys(std::nullopt, email, password);
    const DerivedKeys keys = co_await derivation;
    const QString wrapped = wrapDEK(dek, keys.kek);
    configureAPIClient();
    if (!api_)
        throwNotConfigured();
    const std::shared_ptr<APIClient> client = api_;
    // The key's text goes to the client alone, which wipes it once sent.
    auto signUp = client->signUp(keys.normEmail, VaultKeys::keyHex(keys.authKey), wrapped, code);
    const AuthSession session = co_await signUp;
    if (AttachmentCoordinatorFeature *coordinator = attachmentSync()) {
        auto wipe = coordinator->wipe();
        co_await wipe;
    }
    resetStore();
    clearDeviceState();
    store_.file.account
        = AccountInfo { AccountInfo::Mode::remote, session.user.email, keys.normEmail, session.user.id };
    store_.file.wrappedDek = wrapped;
    store_.save();
    openVault(dek);
}

QCoro::Task<void> AppModel::signIn(QString email, QString password)
{
    // The password is wiped with the frame (where it holds it last).
    const platform::TextWipe wipePassword(password);
    if (!isSyncConfigured())
        throwNotConfigured();
    auto derivation = deriveKeys(std::nullopt, email, password);
    const DerivedKeys keys = co_await derivation;
    configureAPIClient();
    if (!api_)
        throwNotConfigured();
    const std::shared_ptr<APIClient> client = api_;
    auto login = client->logIn(keys.normEmail, VaultKeys::keyHex(keys.authKey));
    const AuthSession session = co_await login;
    auto fetch = client->fetchVault();
    const QString wrapped = co_await fetch;
    // The server has just accepted the password: a key that does not open
    // is damaged, the password is right.
    std::optional<SymmetricKey> opened;
    try {
        opened = unwrapDEK(wrapped, keys.kek);
    } catch (const CryptoException &) { }
    if (!opened)
        throw UnlockException(UnlockError::damagedKey);
    const SymmetricKey dek = std::move(*opened);
    if (AttachmentCoordinatorFeature *coordinator = attachmentSync()) {
        auto wipe = coordinator->wipe();
        co_await wipe;
    }
    resetStore();
    clearDeviceState();
    store_.file.account
        = AccountInfo { AccountInfo::Mode::remote, session.user.email, keys.normEmail, session.user.id };
    store_.file.wrappedDek = wrapped;
    store_.save();
    openVault(dek);
}

QCoro::Task<void> AppModel::createLocalVault(QString password)
{
    // The password is wiped with the frame (where it holds it last).
    const platform::TextWipe wipePassword(password);
    const SymmetricKey dek = randomDataKey();
    // A salt of its own: no two device-only vaults derive alike.
    const Bytes salt = newVaultSalt();
    auto derivation = deriveKeys(kLocalNormEmail, std::nullopt, password, salt);
    const DerivedKeys keys = co_await derivation;
    const QString wrapped = wrapDEK(dek, keys.kek);
    if (AttachmentCoordinatorFeature *coordinator = attachmentSync()) {
        auto wipe = coordinator->wipe();
        co_await wipe;
    }
    resetStore();
    clearDeviceState();
    store_.file.account = AccountInfo::localVault();
    store_.file.account->keySalt = salt;
    store_.file.wrappedDek = wrapped;
    store_.save();
    dropAPIClient();
    openVault(dek);
}

QCoro::Task<void> AppModel::upgradeToAccount(
    QString email, QString password, QString current, std::optional<QString> code)
{
    // The password is wiped with the frame (where it holds it last).
    const platform::TextWipe wipePassword(password);
    const platform::TextWipe wipeCurrent(current);
    // Only an open device-only vault with a wrapped key becomes an account.
    if (!vault_ || isRemoteAccount(store_.file.account) || !store_.file.wrappedDek)
        co_return;
    if (!isSyncConfigured())
        throwNotConfigured();
    // What the upgrade starts from, to notice a vault file replaced meanwhile.
    const QPointer<Vault> upgrading = vault_.get();
    const QString storedWrapped = *store_.file.wrappedDek;
    const qint64 generation = store_.generation();
    // The keys of the current password and of the new account.
    const std::optional<Bytes> salt = store_.file.account ? store_.file.account->keySalt : std::nullopt;
    auto oldDerivation = deriveKeys(kLocalNormEmail, std::nullopt, current, salt);
    const DerivedKeys oldKeys = co_await oldDerivation;
    auto newDerivation = deriveKeys(std::nullopt, email, password);
    const DerivedKeys newKeys = co_await newDerivation;
    if (!vault_ || vault_.get() != upgrading.data())
        throw AttachmentException(AttachmentError::locked);
    // The current password must unwrap the open vault's key, which is then
    // wrapped for the account.
    bool currentMatches = false;
    try {
        currentMatches = unwrapDEK(storedWrapped, oldKeys.kek) == vault_->dek();
    } catch (const CryptoException &) { }
    if (!currentMatches)
        throw VaultKeys::ChangeException(VaultKeys::ChangeError::wrongCurrentPassword);
    const SymmetricKey dek = vault_->dek();
    const QString wrapped = wrapDEK(dek, newKeys.kek);
    // Sign up with the new keys.
    configureAPIClient();
    if (!api_)
        throwNotConfigured();
    const std::shared_ptr<APIClient> client = api_;
    auto signUp = client->signUp(newKeys.normEmail, VaultKeys::keyHex(newKeys.authKey), wrapped, code);
    const AuthSession session = co_await signUp;
    // The vault file was replaced meanwhile: nothing of the answer is kept.
    if (store_.generation() != generation)
        co_return;
    // Record the account and mark every item for upload. A failed save puts
    // the record, the key, the items' flags and the cursor back, so memory
    // matches the disk and a retry starts over.
    const UpgradeSnapshot before = UpgradeSnapshot::of(store_);
    store_.file.account
        = AccountInfo { AccountInfo::Mode::remote, session.user.email, newKeys.normEmail, session.user.id };
    store_.file.wrappedDek = wrapped;
    store_.markAllForUpload();
    try {
        store_.save();
    } catch (...) {
        before.restore(store_);
        throw;
    }
    // Tell the views; nothing more when the vault was closed meanwhile.
    bumpAccountRevision();
    if (!vault_ || vault_.get() != upgrading.data() || !api_)
        co_return;
    // From now on the vault syncs as an account vault.
    engine_ = SyncEngine::create(store_, api_, dek, d->now);
    vault_->reload();
    resetShares(dek);
    startPeriodicSync();
    auto first = syncNow();
    co_await first;
}

void AppModel::resetStore(bool evenIfChanged)
{
    store_.reset(evenIfChanged ? LocalStore::ChangedFile::remove : LocalStore::ChangedFile::refuse);
    if (const std::optional<QString> &kept = store_.keptAside())
        keptFileNotice_ = QStringLiteral("Hesap kaydı olmayan eski kasa dosyası silinmedi, şurada saklandı: ") + *kept;
}

// ---- Unlocking -------------------------------------------------------------

QCoro::Task<void> AppModel::unlock(QString password)
{
    // The password is wiped with the frame (where it holds it last).
    const platform::TextWipe wipePassword(password);
    // Nothing to unlock without an account record and a wrapped key.
    const std::optional<AccountInfo> account = store_.file.account;
    const std::optional<QString> wrapped = store_.file.wrappedDek;
    if (!account || !wrapped)
        co_return;
    const qint64 generation = store_.generation();
    const quint64 vaultEpoch = vaultEpoch_;
    // Derive the keys from the password.
    auto derivation = deriveKeys(account->normEmail, std::nullopt, password, account->keySalt);
    const DerivedKeys keys = co_await derivation;
    const bool remote = account->mode == AccountInfo::Mode::remote;
    const std::shared_ptr<APIClient> client = remote ? api_ : nullptr;
    // Unwrap the data key (an account vault may sign in for it); a failure
    // reads as a wrong password, unless the server accepted the password.
    std::optional<VaultKeys::Unlocked> unlocked;
    UnlockError failure = UnlockError::wrongPassword;
    try {
        auto flow = VaultKeys::unlock(keys, *wrapped, client);
        VaultKeys::Unlocked result = co_await flow;
        unlocked.emplace(std::move(result));
    } catch (const VaultKeys::UnlockException &e) {
        if (e.error() == VaultKeys::UnlockError::damagedKey)
            failure = UnlockError::damagedKey;
    }
    if (!unlocked)
        throw UnlockException(failure);
    // The result belongs to this vault file and to the lock screen it was
    // asked from: not when the file was replaced, and not when a vault was
    // opened (by biometrics or a second press) or closed meanwhile — a
    // second Vault would write the same store.
    if (store_.generation() != generation || vaultEpoch_ != vaultEpoch || phase_ != Phase::locked || vault_)
        co_return;
    // Keep the newer wrapping of the key the server returned; the vault
    // opens with the key in memory either way, and says so once it is open.
    const bool keptWrapping
        = !unlocked->refreshedWrappedDek || keepServerWrapping(*account, *unlocked->refreshedWrappedDek);
    const QPointer<AppModel> self(this);
    auto opening = openVaultOffThread(self, unlocked->dek, vaultEpoch);
    const bool opened = co_await opening;
    if (!self)
        co_return;
    if (opened && !keptWrapping)
        setFailureNotice(kUnwrittenWrappingText);
    // An account vault opened without signing in signs in now, to sync.
    if (!opened || !remote || unlocked->didLogin)
        co_return;
    if (api_) {
        auto repair = repairSession(account->normEmail, keys.authKey);
        co_await repair;
    }
}

QCoro::Task<void> AppModel::repairSession(QString normEmail, SymmetricKey authKey)
{
    const std::shared_ptr<APIClient> client = api_;
    if (!client || client->hasSession())
        co_return;
    const QPointer<AppModel> self(this);
    // Shown below in the sync status; the vault stays open.
    const auto login = co_await platform::settled([&] { return client->logIn(normEmail, VaultKeys::keyHex(authKey)); });
    if (!self || api_ != client || !vault_)
        co_return;
    if (login.error) {
        setSyncStatus(sessionRepairStatus(login.error));
        co_return;
    }
    auto sync = syncNow();
    co_await sync;
}

bool AppModel::keepServerWrapping(const AccountInfo &account, const QString &wrappedDek)
{
    store_.file.account = account;
    store_.file.wrappedDek = wrappedDek;
    try {
        store_.save();
    } catch (...) {
        // The caller tells the user (kUnwrittenWrappingText); the document
        // keeps the new wrapping for the next save that succeeds.
        return false;
    }
    return true;
}

QCoro::Task<void> AppModel::unlockWithBiometrics()
{
    // The prompt's reason, and the vault file this unlock belongs to.
    const QString prompt = appDisplayName() + QStringLiteral(" kasanı aç");
    const qint64 generation = store_.generation();
    const quint64 vaultEpoch = vaultEpoch_;
    // The keyring and the biometric check block: read off the main thread.
    BiometricDEKStore reader = d->keys->biometricCopy();
    auto read = detail::offThread([reader, prompt]() mutable { return reader.read(prompt); }, platform::promptPool());
    const std::optional<SymmetricKey> key = co_await read;
    // Dropped when the vault file was replaced, and when a vault was opened
    // or closed meanwhile (see unlock).
    if (store_.generation() != generation || vaultEpoch_ != vaultEpoch || phase_ != Phase::locked || vault_)
        co_return;
    // No key released: biometric unlock is switched off.
    if (!key) {
        setBiometricEnabled(false);
        throw platform::KeychainError::biometryUnavailable();
    }
    // The copy must open the first note or password of the vault file.
    for (const StoredItem &item : store_.file.items) {
        if (item.payload.isEmpty() || (item.kind != kinds::note && item.kind != kinds::password))
            continue;
        try {
            (void)unseal(item.payload, *key, itemAssociatedData(item.id, item.kind));
        } catch (...) {
            deleteBiometricCopy();
            setBiometricEnabled(false);
            throw UnlockException(UnlockError::wrongPassword);
        }
        break;
    }
    auto opening = openVaultOffThread(QPointer<AppModel>(this), *key, vaultEpoch);
    co_await opening;
}

QCoro::Task<bool> AppModel::verifyMasterPassword(QString password)
{
    // The password is wiped with the frame (where it holds it last).
    const platform::TextWipe wipePassword(password);
    // Only an open vault with an account record and a wrapped key is checked.
    const std::optional<AccountInfo> account = store_.file.account;
    const std::optional<QString> wrapped = store_.file.wrappedDek;
    if (!account || !wrapped || !vault_)
        co_return false;
    const QPointer<Vault> checking = vault_.get();
    const qint64 generation = store_.generation();
    // Derive the keys and unwrap the data key. Only a refused password is a
    // wrong one: a server that cannot be reached, or that accepted the
    // password for a key that does not open, is thrown on.
    std::optional<VaultKeys::Unlocked> unlocked;
    try {
        auto derivation = deriveKeys(account->normEmail, std::nullopt, password, account->keySalt);
        const DerivedKeys keys = co_await derivation;
        const std::shared_ptr<APIClient> client = account->mode == AccountInfo::Mode::remote ? api_ : nullptr;
        auto flow = VaultKeys::unlock(keys, *wrapped, client);
        VaultKeys::Unlocked result = co_await flow;
        unlocked.emplace(std::move(result));
    } catch (const VaultKeys::UnlockException &e) {
        if (e.error() != VaultKeys::UnlockError::wrongPassword)
            throw;
    }
    // Right only when it opens the very key of the open vault.
    if (!unlocked || store_.generation() != generation || !vault_ || vault_.get() != checking.data()
        || !(unlocked->dek == vault_->dek()))
        co_return false;
    // Keep the newer wrapping of the key the server returned.
    if (unlocked->refreshedWrappedDek && !keepServerWrapping(*account, *unlocked->refreshedWrappedDek))
        setFailureNotice(kUnwrittenWrappingText);
    co_return true;
}

void AppModel::setBiometricEnabled(bool enabled)
{
    setBiometricEnabledValue(enabled);
    d->defaults.setBoolean(kBiometricEnabledKey, enabled);
}

void AppModel::setBiometricUnlock(bool enabled)
{
    if (!vault_)
        return;
    if (enabled) {
        d->keys->biometricCopy().store(vault_->dek());
        setBiometricEnabled(true);
    } else {
        deleteBiometricCopy();
        setBiometricEnabled(false);
    }
}

// ---- Master-password change, account deletion, device reset --------------

QCoro::Task<void> AppModel::changeMasterPassword(QString current, QString next)
{
    // The password is wiped with the frame (where it holds it last).
    const platform::TextWipe wipeCurrent(current);
    const platform::TextWipe wipeNext(next);
    // Only an open vault with an account record and a wrapped key; a call
    // without them must not look like a change that succeeded.
    if (!vault_)
        throw AttachmentException(AttachmentError::locked);
    const std::optional<AccountInfo> account = store_.file.account;
    const std::optional<QString> wrapped = store_.file.wrappedDek;
    if (!account || !wrapped)
        throw MissingAccountException();
    const QPointer<Vault> changing = vault_.get();
    const qint64 generation = store_.generation();
    // The keys of the current and of the new password, derived side by
    // side; a device-only vault takes a new salt of its own with the new
    // password (an account vault keeps the e-mail's, which the server's
    // sign-in is derived from).
    // The keys of the same password under a new salt differ: it is told
    // apart by its text.
    if (isSamePassword(current, next))
        throw VaultKeys::ChangeException(VaultKeys::ChangeError::samePassword);
    const bool remote = account->mode == AccountInfo::Mode::remote;
    const std::optional<Bytes> nextSalt = remote ? std::nullopt : std::optional<Bytes>(newVaultSalt());
    auto currentDerivation = deriveKeys(account->normEmail, std::nullopt, current, account->keySalt);
    auto nextDerivation = deriveKeys(account->normEmail, std::nullopt, next, nextSalt);
    const DerivedKeys currentKeys = co_await currentDerivation;
    const DerivedKeys nextKeys = co_await nextDerivation;
    if (!vault_ || vault_.get() != changing.data())
        throw AttachmentException(AttachmentError::locked);
    // Wrap the data key anew (told to the server for an account vault).
    const std::shared_ptr<APIClient> client = remote ? api_ : nullptr;
    auto flow = VaultKeys::changeMasterPassword(vault_->dek(), *wrapped, currentKeys, nextKeys, client);
    const QString rewrapped = co_await flow;
    // Save the new wrapping unless the vault file was replaced meanwhile.
    if (store_.generation() != generation)
        co_return;
    // The salt and the wrapping it opens are written together.
    store_.file.account = account;
    store_.file.account->keySalt = nextSalt;
    store_.file.wrappedDek = rewrapped;
    // Written on the store's writer thread; the change is done once the
    // file holds the new wrapping.
    auto saving = saveInBackground(store_);
    co_await saving;
}

QCoro::Task<void> AppModel::deleteAccount(QString password)
{
    // The password is wiped with the frame (where it holds it last).
    const platform::TextWipe wipePassword(password);
    const std::optional<AccountInfo> account = store_.file.account;
    const std::optional<QString> wrapped = store_.file.wrappedDek;
    if (!account || !wrapped)
        throw MissingAccountException();
    auto derivation = deriveKeys(account->normEmail, std::nullopt, password, account->keySalt);
    const DerivedKeys keys = co_await derivation;
    const std::shared_ptr<APIClient> client = account->mode == AccountInfo::Mode::remote ? api_ : nullptr;
    auto flow = VaultKeys::deleteAccount(keys, *wrapped, client);
    co_await flow;
    auto reset = resetDevice();
    co_await reset;
}

QCoro::Task<void> AppModel::resetDevice()
{
    // No more auto-lock; the view state lets go of the vault.
    d->awayLock->stop();
    d->onVaultWillClose();
    // A recording in progress ends without being kept.
    if (VoiceRecorderFeature *r = recorder()) {
        r->cancel();
        r->clearDeniedOwner();
    }
    // Stop every feature's running job.
    stopFeatureJobs();
    // Clear the notices and stop every sync.
    setVoiceNotice(std::nullopt);
    setImageNotice(std::nullopt);
    d->sync->cancelDebounced();
    d->sync->cancelPeriodic();
    if (engine_)
        engine_->stop();
    // Close sharing and attachment transfers; drop the server client.
    if (ShareManagerFeature *s = shares())
        s->close();
    if (AttachmentCoordinatorFeature *coordinator = attachmentSync())
        coordinator->halt();
    dropAPIClient();
    // The session, the biometric copy and the gate's records leave the keyring.
    keychainDelete(d->keychain, QString::fromLatin1(kSessionAccount));
    deleteBiometricCopy();
    setBiometricEnabled(false);
    passwordGate().reset();
    // Forget the AI key, waiting password saves and this vault's settings.
    if (AIPolishFeature *polish = aiPolish()) {
        polish->forgetKey();
        polish->storeSharedFlag(false);
    }
    d->pendingSaves.removeAll();
    d->defaults.remove(kCustomNotebooksKey);
    d->defaults.remove(kPasswordFormNoticeKey);
    // Delete the vault file, also one changed elsewhere since it was read:
    // the device is emptied as asked.
    try {
        resetStore(true);
    } catch (const LocalStoreException &) { }
    // Close the vault and show the screen the device's state now calls for.
    if (engine_) {
        engine_->lock();
        engine_.reset();
    }
    setVault(nullptr);
    setLastSyncAt(std::nullopt);
    setAttachmentNotice(std::nullopt);
    setRejectedPushes({});
    if (store_.loadProblem())
        setPhase(Phase::vaultUnreadable);
    else
        setPhase(store_.hasVault() ? Phase::locked : Phase::onboarding);
    // Stop a running backup and wait for it to end.
    if (BackupFeature *b = backups()) {
        b->cancel(BackupFeature::StopReason::cancelled);
        b->setIdle();
        auto running = b->waitForRunningTask();
        co_await running;
    }
    // Remove the attachments kept on this device.
    if (AttachmentCoordinatorFeature *coordinator = attachmentSync()) {
        auto wipe = coordinator->wipe();
        co_await wipe;
    }
}

QCoro::Task<QString> AppModel::dataLossWarning()
{
    std::optional<std::set<QString>> ids;
    if (vault_) {
        ids.emplace();
        for (const AttachmentMeta &meta : vault_->allAttachments())
            ids->insert(meta.id);
    }
    int pendingUploads = 0;
    if (AttachmentCoordinatorFeature *coordinator = attachmentSync()) {
        auto count = coordinator->pendingCount(ids);
        pendingUploads = co_await count;
    }
    const bool local = !isRemoteAccount(store_.file.account);
    co_return signOutWarningText(local, pendingChangeCount(), pendingUploads);
}

} // namespace pellum
