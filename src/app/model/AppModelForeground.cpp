// Going to the background and back, the auto-lock countdown, quitting, and
// the registered windows.
#include "app/model/AppModel.h"

#include "app/model/AppModelPrivate.h"
#include "app/model/ForegroundMonitor.h"
#include "app/model/PasswordGate.h"
#include "sync/APIClient.h"
#include "platform/UserDefaults.h"
#include "platform/desktop/Clipboard.h"
#include "vault/LocalStore.h"
#include "vault/Vault.h"

#include <QCoro/QCoroTask>
#include <QPointer>

namespace pellum {

bool AppModel::autoLockCounting() const
{
    return d->awayLock->counting();
}

void AppModel::foregroundEvaluated(const ForegroundEvaluation &evaluation)
{
    setSheetIsKey(evaluation.sheetIsKey);
    setStickerHasFocus(evaluation.stickerHasFocus);
    scenePhaseChanged(evaluation.phase);
    // A key sticky-note window counts as the foreground, but the vault may
    // lock after the delay as if the application were away.
    if (evaluation.stickerHasFocus)
        d->awayLock->timer(autoLockSetting_).start();
}

void AppModel::scenePhaseChanged(ForegroundPhase phase)
{
    if (phase == ForegroundPhase::background)
        goToBackground();
    else if (phase == ForegroundPhase::active)
        returnToForeground();
}

void AppModel::goToBackground()
{
    // On every move to the background.
    runFlushHooks(FlushReason::background);
    if (VoiceRecorderFeature *r = recorder())
        r->stopAndSave(VoiceRecorderFeature::StopReason::background);
    setIsInBackground(true);
    const Date now = d->now();
    const platform::ContinuousInstant nowOnClock = d->clock.now();
    // Once per stay in the background.
    if (d->awayLock->activity.isInBackground)
        return;
    d->awayLock->activity.markBackground(now, nowOnClock);
    d->sync->cancelPeriodic();
    passwordGate().forgetAuthentication();
    bumpBackgroundEpoch();
    d->awayLock->timer(autoLockSetting_).start();
}

void AppModel::returnToForeground()
{
    retryLoadingVault();
    PasswordGate &gate = passwordGate();
    if (gate.storeUnavailable())
        gate.refresh();
    d->awayLock->stop();
    setIsInBackground(false);
    // Back after a stay in the background: lock when the delay ran out,
    // otherwise catch up on saves, trash expiry and sync.
    if (d->awayLock->activity.isInBackground) {
        const bool expired
            = d->awayLock->activity.shouldLockOnReturn(d->now(), d->clock.now(), autoLockDelay(autoLockSetting_));
        if (expired) {
            lock();
            return;
        }
        if (phase_ != Phase::unlocked || !vault_)
            return;
        vault_->replayPendingSaves(d->pendingSaves);
        if (store_.file.account && store_.file.account->mode == AccountInfo::Mode::local)
            expireTrash();
        startPeriodicSync();
        auto run = startSyncNow(QPointer<AppModel>(this));
        Q_UNUSED(run);
        return;
    }
    // A focus change between the application's own windows.
    if (vault_)
        vault_->replayPendingSaves(d->pendingSaves);
}

void AppModel::applicationWillTerminate()
{
    runFlushHooks(FlushReason::terminate);
    // Requests still on their way end now, while the objects waiting for
    // them exist: the share manager, quitting below, waits for its
    // operations to end.
    if (api_)
        api_->retire();
    // A running recording is saved into its note before the process ends:
    // the save is asynchronous, so wait for it (at most 10 seconds).
    if (VoiceRecorderFeature *r = recorder()) {
        r->stopAndSave(VoiceRecorderFeature::StopReason::noteClosed);
        r->waitUntilSaved(10000);
    }
    clearClipboardIfUnchanged();
    // Last: the editors' hand-overs above are among the saves it keeps for
    // the next unlock, and the requests it waits for were ended above.
    if (ShareManagerFeature *s = d->features->sharesIfMade())
        s->quit();
}

void AppModel::updateAutoLockSetting(AutoLockSetting setting)
{
    if (setting == autoLockSetting_)
        return;
    setAutoLockSettingValue(setting);
    saveAutoLockSetting(d->defaults, setting);
    d->awayLock->reschedule(setting);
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
