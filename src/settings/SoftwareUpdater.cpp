/*
 * Starts the update framework when the build is configured for it, copies its flags and settings
 * for the views, and holds back a relaunch while a voice recording is being saved. Construction
 * makes the framework, starts it with the delegate and only then reads its values. Later the
 * can-check observer and the end of an update cycle refresh the copies, and a changed setting is
 * read back after it is written. A relaunch request comes through the delegate; with a busy
 * recorder, a separate waiting object takes over the callback. Without a framework the copies keep
 * their initial values and the setters do nothing.
 */
#include "settings/SoftwareUpdater.h"

#include "app/model/AppModel.h"
#include "app/model/FeatureSeams.h"
#include "platform/ContinuousClock.h"
#include "settings/UpdateConfiguration.h"

#include <chrono>

namespace pellum {

// Reaches the updater through a guarded pointer: with the updater gone, a relaunch request gets
// false and the end of a cycle is ignored.
class SoftwareUpdater::Delegate final : public UpdateFramework::Delegate {
public:
    explicit Delegate(SoftwareUpdater &owner)
        : owner_(&owner)
    { }
    bool shouldPostponeRelaunch(std::function<void()> relaunch) override
    {
        return owner_ && owner_->shouldPostponeRelaunch(std::move(relaunch));
    }
    void updateCycleFinished() override
    {
        if (owner_)
            owner_->updateCycleFinished();
    }

private:
    QPointer<SoftwareUpdater> owner_;
};

// Waits for the recorder to be idle, looking every 0.1 seconds, at most
// until the deadline, then relaunches once and deletes itself.
class SoftwareUpdater::Postponement final {
public:
    Postponement(
        std::function<VoiceRecorderSeam *()> recorder, platform::ContinuousClock &clock, std::function<void()> relaunch)
        : recorder_(std::move(recorder))
        , clock_(clock)
        , deadline_(clock.now() + std::chrono::nanoseconds(std::chrono::seconds(kRelaunchDeadlineSeconds)))
        , relaunch_(std::move(relaunch))
    { }

    void look()
    {
        VoiceRecorderSeam *recorder = recorder_ ? recorder_() : nullptr;
        const bool idle = !recorder || recorder->phase() == VoiceRecorderSeam::Phase::idle;
        // The deadline wins over a recorder that is still busy: postponed at 100.0 s, it looks at
        // about 100.1, 100.2 and so on, and the first look at or after 130 s relaunches whatever
        // the phase.
        if (idle || clock_.now() >= deadline_) {
            // Moved to a local first, since deleting the object destroys the member. No member may
            // be touched after the delete, and the object must have been made with new.
            std::function<void()> relaunch = std::move(relaunch_);
            delete this;
            if (relaunch)
                relaunch();
            return;
        }
        wait_ = clock_.wait(std::chrono::milliseconds(kPollIntervalMs), [this] { look(); });
    }

private:
    std::function<VoiceRecorderSeam *()> recorder_;
    platform::ContinuousClock &clock_;
    platform::ContinuousInstant deadline_;
    std::function<void()> relaunch_;
    std::unique_ptr<platform::ContinuousWait> wait_;
};

SoftwareUpdater::SoftwareUpdater(AppModel *app, const BuildInfo &info, Environment environment, QObject *parent)
    : MacUpdater(parent)
    , app_(app)
    , env_(std::move(environment))
{
    if (!env_.recorder) {
        // Guards the model, not this updater: a postponement keeps a copy of this function, and a
        // model that is gone then reads as no recorder, which counts as idle.
        QPointer<AppModel> model(app);
        env_.recorder = [model]() -> VoiceRecorderSeam * { return model ? model->recorder() : nullptr; };
    }
    // Set before the framework is made, so isConfigured() can be true while canCheck() stays
    // false.
    configured_ = hasUpdateConfiguration(info);
    if (!configured_ || !env_.makeFramework)
        return;
    framework_ = env_.makeFramework();
    if (!framework_)
        return;
    // The framework gets a bare reference to the delegate. delegate_ is declared before
    // framework_, so the framework is destroyed first and never outlives it.
    delegate_ = std::make_unique<Delegate>(*this);
    framework_->start(*delegate_);
    setCanCheck(framework_->canCheck());
    setLastCheck(framework_->lastCheck());
    setChecksAutomaticallyValue(framework_->automaticallyChecks());
    setDownloadsAutomaticallyValue(framework_->automaticallyDownloads());
    QPointer<SoftwareUpdater> self(this);
    framework_->observeCanCheck([self] {
        // The flag as the framework holds it now, not as the notice said.
        if (self && self->framework_)
            self->setCanCheck(self->framework_->canCheck());
    });
}

SoftwareUpdater::~SoftwareUpdater() = default;

void SoftwareUpdater::checkNow()
{
    if (framework_)
        framework_->checkForUpdates();
}

void SoftwareUpdater::setChecksAutomatically(bool on)
{
    if (!framework_)
        return;
    framework_->setAutomaticallyChecks(on);
    // What the framework accepted; the views show it (a refused value
    // springs back).
    setChecksAutomaticallyValue(framework_->automaticallyChecks());
}

void SoftwareUpdater::setDownloadsAutomatically(bool on)
{
    if (!framework_)
        return;
    framework_->setAutomaticallyDownloads(on);
    setDownloadsAutomaticallyValue(framework_->automaticallyDownloads());
}

bool SoftwareUpdater::shouldPostponeRelaunch(std::function<void()> relaunch)
{
    if (!app_)
        return false;
    VoiceRecorderSeam *recorder = env_.recorder ? env_.recorder() : nullptr;
    if (!recorder || recorder->phase() == VoiceRecorderSeam::Phase::idle)
        return false;
    // The stop button's stop: saved, without a notice.
    recorder->stopAndSave(VoiceRecorderSeam::StopReason::userStopped);
    platform::ContinuousClock &clock = env_.clock ? *env_.clock : platform::BootTimeClock::shared();
    auto *postponement = new Postponement(env_.recorder, clock, std::move(relaunch));
    postponement->look();
    return true;
}

void SoftwareUpdater::updateCycleFinished()
{
    if (framework_)
        setLastCheck(framework_->lastCheck());
}

void SoftwareUpdater::setCanCheck(bool v)
{
    // Signals only a real change, here and in the three setters below, so repeated notices with
    // the same value stay silent.
    if (canCheck_ == v)
        return;
    canCheck_ = v;
    Q_EMIT canCheckChanged();
}

void SoftwareUpdater::setLastCheck(const std::optional<Date> &v)
{
    if (lastCheck_ == v)
        return;
    lastCheck_ = v;
    Q_EMIT lastCheckChanged();
}

void SoftwareUpdater::setChecksAutomaticallyValue(bool v)
{
    if (checksAutomatically_ == v)
        return;
    checksAutomatically_ = v;
    Q_EMIT checksAutomaticallyChanged();
}

void SoftwareUpdater::setDownloadsAutomaticallyValue(bool v)
{
    if (downloadsAutomatically_ == v)
        return;
    downloadsAutomatically_ = v;
    Q_EMIT downloadsAutomaticallyChanged();
}

} // namespace pellum
