#include "app/shell/AppStartup.h"

#include "app/model/UIState.h"
#include "app/ui/WindowOwner.h"
#include "platform/UserDefaults.h"
#include "vault/LocalStore.h"
#include "vault/VaultFileSystem.h"

#include <cstdio>

namespace pellum {

PellumApp::PellumApp(Options options)
{
    // The stored theme, "system" when missing.
    if (options.defaults) {
        defaults_ = options.defaults;
    } else {
        ownedDefaults_ = std::make_unique<platform::FileUserDefaults>();
        defaults_ = ownedDefaults_.get();
    }
    theme_ = defaults_->string(QStringLiteral("theme")).value_or(QStringLiteral("system"));
    info_ = options.info ? *options.info : buildInfo();

    // The store reads the vault file at once; a missing file is an empty
    // vault file, an unreadable one a load problem inside the store.
    const QString file = options.vaultFile.value_or(LocalStore::defaultFileURL());
    store_ = options.fileSystem ? std::make_unique<LocalStore>(file, *options.fileSystem)
                                : std::make_unique<LocalStore>(file);

    // The configuration from the build information.
    config_ = AppConfig::fromInfo(info_);

    // The model decides its first phase and starts its observers.
    AppModel::Environment environment = std::move(options.environment);
    environment.defaults = defaults_;
    environment.info = info_;
    if (!environment.windowOwner)
        environment.windowOwner = topLevelWidgetOf;
    app_ = std::make_unique<AppModel>(*store_, config_, std::move(environment));

    // The view state.
    ui_ = std::make_unique<UIState>();

    // Before the vault closes, the view state lets go of everything in it.
    QPointer<UIState> weakUI(ui_.get());
    app_->setOnVaultWillClose([weakUI] {
        if (weakUI)
            weakUI->resetForVaultClose();
    });

    // The password-form hook, never removed.
    QPointer<AppModel> weakApp(app_.get());
    app_->addFlushHook([weakApp, weakUI, save = std::move(options.saveAbandonedDraft)](AppModel::FlushReason reason) {
        savePasswordFormOnFlush(reason, weakApp, weakUI, save);
    });
}

PellumApp::~PellumApp()
{
    // The model may call into the view state while it goes: drop it first.
    app_.reset();
    ui_.reset();
    finishWrites();
}

void PellumApp::finishWrites()
{
    store_->waitForWrites();
    if (!store_->lastWriteFailure())
        return;
    // The last retry may be seconds old: the disk may take it now.
    try {
        store_->save();
        return;
    } catch (const std::exception &) {
        // Reported below, from the store's own record of the failure.
    }
    const std::optional<SaveFailure> failure = store_->lastWriteFailure();
    if (!failure)
        return;
    const QByteArray reason = failure->summary().toUtf8();
    std::fprintf(stderr, "pellum: kasa dosyasına yazılamayan değişiklikler kayboldu: %s\n", reason.constData());
    defaults_->setString(kLostWritesNoticeKey, failure->lostNotice());
}

} // namespace pellum
