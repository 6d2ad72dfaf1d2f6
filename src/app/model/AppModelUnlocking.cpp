// Unlocking the vault with the master password or biometrics, the repair of
// an expired session on the way, and the checks of the master password.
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

namespace pellum {

namespace {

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

} // namespace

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
            // Not dropped: a copy of the key that no longer opens the vault
            // (the master password was changed since) is deleted, and the
            // unlock fails as a wrong password, which the lock screen shows.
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

} // namespace pellum
