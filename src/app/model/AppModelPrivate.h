#pragma once

// The application model's plain storage, shared by its source files. Not a
// Q_OBJECT header: it may include the coroutine and clock headers.

#include "app/model/AccountKeys.h"
#include "app/model/AppModel.h"
#include "app/model/AwayLock.h"
#include "app/model/FeatureRegistry.h"
#include "app/model/StickerRegistry.h"
#include "app/model/SyncSchedule.h"
#include "app/model/WindowProbe.h"
#include "app/model/WindowRegister.h"
#include "platform/ContinuousClock.h"
#include "platform/PrivateWorkFolders.h"
#include "vault/LocalStore.h"
#include "vault/PendingSaveStore.h"

#include <QFuture>
#include <QHash>
#include <QString>
#include <QUuid>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace pellum {

class KeychainSessionStore;

// The keys of the user defaults that more than one of the model's files
// reads or clears.
inline const QString kBiometricEnabledKey = QStringLiteral("biometricEnabled");
inline const QString kCustomNotebooksKey = QStringLiteral("customNotebooks");
inline const QString kPasswordFormNoticeKey = QStringLiteral("passwordFormNotice");

// The store's vault belongs to a server account (to this device alone).
inline bool isRemote(const LocalStore &store)
{
    return store.file.account && store.file.account->mode == AccountInfo::Mode::remote;
}

inline bool isLocal(const LocalStore &store)
{
    return store.file.account && store.file.account->mode == AccountInfo::Mode::local;
}

// What the sync status shows for a failed sync run (or sign-in): offline
// for a network error, signed out for an expired session, else the error's
// text; a cancellation is no failure.
SyncStatus syncStatusOfFailure(const std::exception_ptr &failure);

struct AppModel::Private {
    Private(platform::UserDefaults &userDefaults, platform::SecureKeyValueStore &secureStore,
        platform::BiometricAuthenticator &authenticator, platform::ContinuousClock &continuousClock,
        PendingSaveStore pending, platform::PrivateWorkFolders workFolders)
        : defaults(userDefaults)
        , keychain(secureStore)
        , biometrics(authenticator)
        , clock(continuousClock)
        , pendingSaves(std::move(pending))
        , folders(std::move(workFolders))
    { }

    // The environment.
    std::unique_ptr<platform::UserDefaults> ownedDefaults;
    platform::UserDefaults &defaults;
    platform::SecureKeyValueStore &keychain;
    platform::BiometricAuthenticator &biometrics;
    platform::ContinuousClock &clock;
    WallClock now;
    ItemRangeOpener openItems;
    QNetworkAccessManager *network = nullptr;
    std::unique_ptr<WindowProbe> ownedProbe;
    WindowProbe *probe = nullptr;
    QString displayName;
    QString version;

    // The model's parts, each made once as the model starts.
    // Accounts and keys: the derivation, the biometric copy, the gate.
    std::unique_ptr<AccountKeys> keys;
    PendingSaveStore pendingSaves;
    std::unique_ptr<StickerRegistry> stickers;
    platform::PrivateWorkFolders folders;
    // The feature controllers.
    std::unique_ptr<FeatureRegistry> features;
    // Lock and foreground: the auto-lock countdown and the stay away, the
    // registered windows.
    std::unique_ptr<AwayLock> awayLock;
    WindowRegister windows;
    // Sync scheduling.
    std::unique_ptr<SyncSchedule> sync;

    QHash<QUuid, FlushHook> flushHooks;
    std::function<void()> onVaultWillClose = [] { };
    // The plaintext of the vault closed last, being wiped on the opening
    // pool; the next unlock starts once it is.
    QFuture<void> closedPlaintext;
};

} // namespace pellum
