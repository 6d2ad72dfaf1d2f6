#pragma once

// The application model's plain storage, shared by its source files. Not a
// Q_OBJECT header: it may include the coroutine and clock headers.

#include "app/model/AppModel.h"
#include "app/model/ModelFeatures.h"
#include "app/model/PasswordGate.h"
#include "app/model/PasswordGateBiometrics.h"
#include "app/model/StickerRegistry.h"
#include "app/model/WindowProbe.h"
#include "platform/ContinuousClock.h"
#include "platform/PrivateWorkFolders.h"
#include "sync/SyncDebouncer.h"
#include "vault/AutoLock.h"
#include "vault/BiometricDEKStore.h"
#include "vault/PendingSaveStore.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWindow>

#include <functional>
#include <memory>
#include <optional>

namespace pellum {

class KeychainSessionStore;

struct AppModel::Private {
    Private(platform::UserDefaults &userDefaults, platform::SecureKeyValueStore &secureStore,
        platform::BiometricAuthenticator &authenticator, platform::ContinuousClock &continuousClock,
        PendingSaveStore pending, platform::PrivateWorkFolders workFolders)
        : defaults(userDefaults)
        , keychain(secureStore)
        , biometrics(authenticator)
        , clock(continuousClock)
        , biometricStore(secureStore, authenticator)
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
    KeyDerivation kdf;
    ItemRangeOpener openItems;
    QNetworkAccessManager *network = nullptr;
    std::unique_ptr<WindowProbe> ownedProbe;
    WindowProbe *probe = nullptr;
    QString displayName;
    QString version;
    FeatureFactories factories;

    // Set once.
    std::unique_ptr<GateBiometrics> gateBiometrics;
    std::unique_ptr<PasswordGate> gate;
    std::unique_ptr<AIPolishFeature> aiPolish;
    BiometricDEKStore biometricStore;
    PendingSaveStore pendingSaves;
    std::unique_ptr<StickerRegistry> stickers;
    platform::PrivateWorkFolders folders;

    // Created on first use.
    std::unique_ptr<SyncDebouncer> debouncer;
    std::unique_ptr<AutoLockTimer> autoLock;
    std::unique_ptr<AttachmentCoordinatorFeature> attachmentSync;
    std::unique_ptr<VoiceRecorderFeature> recorder;
    std::unique_ptr<VoicePlayerFeature> player;
    std::unique_ptr<ResettableJobFeature> voiceConvert;
    std::unique_ptr<ImageImportFeature> imageImports;
    std::unique_ptr<ImageViewerFeature> imageViewer;
    std::unique_ptr<ResettableJobFeature> exports;
    std::unique_ptr<AttachmentExportFeature> attachmentExports;
    std::unique_ptr<ResettableJobFeature> pdfImports;
    std::unique_ptr<ResettableJobFeature> wordImports;
    std::unique_ptr<ResettableJobFeature> markdownImports;
    std::unique_ptr<ShareManagerFeature> shares;
    std::unique_ptr<BackupFeature> backups;

    // Sync scheduling.
    bool syncAgain = false;
    std::unique_ptr<platform::ContinuousWait> periodicWait;
    quint64 periodicTicket = 0;

    // Foreground and background.
    ActivityTracker activity;

    QHash<QUuid, FlushHook> flushHooks;
    std::function<void()> onVaultWillClose = [] { };

    QList<QPointer<QWindow>> mainWindows;
    QList<QPointer<QWindow>> stickerWindows;
};

} // namespace pellum
