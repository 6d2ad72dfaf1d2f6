// Going to the background and back, the auto-lock countdown and quitting.
#include "app/model/AppModel.h"

#include "app/model/AppModelPrivate.h"
#include "app/model/ForegroundMonitor.h"
#include "app/model/PasswordGate.h"
#include "app/ui/Clipboard.h"
#include "platform/UserDefaults.h"
#include "vault/LocalStore.h"
#include "vault/Vault.h"

#include <QCoro/QCoroTask>
#include <QPointer>

namespace pellum {

std::optional<qint64> AppModel::autoLockDelaySeconds(AutoLockSetting setting)
{
    const std::optional<std::chrono::seconds> delay = autoLockDelay(setting);
    if (!delay)
        return std::nullopt;
    return static_cast<qint64>(delay->count());
}

namespace {

std::optional<std::chrono::nanoseconds> countdownOf(AutoLockSetting setting)
{
    if (const auto seconds = autoLockDelay(setting))
        return std::chrono::nanoseconds(*seconds);
    return std::nullopt;
}

} // namespace

AutoLockTimer &AppModel::autoLockTimer()
{
    if (!d->autoLock) {
        QPointer<AppModel> self(this);
        d->autoLock = std::make_unique<AutoLockTimer>(
            countdownOf(autoLockSetting_),
            [self] {
                if (self)
                    self->lock();
            },
            d->clock);
    }
    return *d->autoLock;
}

bool AppModel::autoLockCounting() const
{
    return d->autoLock && d->autoLock->isCounting();
}

void AppModel::foregroundEvaluated(const ForegroundEvaluation &evaluation)
{
    setSheetIsKey(evaluation.sheetIsKey);
    setStickerHasFocus(evaluation.stickerHasFocus);
    scenePhaseChanged(evaluation.phase);
    // A key sticky-note window counts as the foreground, but the vault may
    // lock after the delay as if the application were away.
    if (evaluation.stickerHasFocus)
        autoLockTimer().start();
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
    if (d->activity.isInBackground)
        return;
    d->activity.markBackground(now, nowOnClock);
    cancelPeriodicSync();
    d->gate->forgetAuthentication();
    bumpBackgroundEpoch();
    autoLockTimer().start();
}

void AppModel::returnToForeground()
{
    retryLoadingVault();
    if (d->gate->storeUnavailable())
        d->gate->refresh();
    stopAutoLock();
    setIsInBackground(false);
    // Back after a stay in the background: lock when the delay ran out,
    // otherwise catch up on saves, trash expiry and sync.
    if (d->activity.isInBackground) {
        const bool expired
            = d->activity.shouldLockOnReturn(d->now(), d->clock.now(), autoLockDelay(autoLockSetting_));
        if (expired) {
            lock();
            return;
        }
        if (phase_ != Phase::unlocked || !vault_)
            return;
        vault_->replayPendingSaves(d->pendingSaves);
        if (store_.file.account && store_.file.account->mode == AccountInfo::Mode::local)
            vault_->expireTrashIfDue();
        startPeriodicSync();
        auto run = startSyncNow(QPointer<AppModel>(this));
        Q_UNUSED(run);
        return;
    }
    // A focus change between the application's own windows.
    if (vault_)
        vault_->replayPendingSaves(d->pendingSaves);
}

void AppModel::stopAutoLock()
{
    if (d->autoLock)
        d->autoLock->stop();
}

void AppModel::applicationWillTerminate()
{
    runFlushHooks(FlushReason::terminate);
    // A running recording is saved into its note before the process ends:
    // the save is asynchronous, so wait for it (at most 10 seconds).
    if (VoiceRecorderFeature *r = recorder()) {
        r->stopAndSave(VoiceRecorderFeature::StopReason::noteClosed);
        r->waitUntilSaved(10000);
    }
    clearClipboardIfUnchanged();
}

void AppModel::updateAutoLockSetting(AutoLockSetting setting)
{
    if (setting == autoLockSetting_)
        return;
    setAutoLockSettingValue(setting);
    saveAutoLockSetting(d->defaults, setting);
    if (d->autoLock)
        d->autoLock->reschedule(countdownOf(setting));
}

} // namespace pellum
