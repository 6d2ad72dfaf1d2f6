#pragma once

// The wrapper of a software-update framework: decides once whether updates
// are configured and, if so, starts the framework's updater and mirrors its
// can-check flag, its last-check time and its two automatic settings. It
// answers the framework's two delegate questions: a relaunch for an update
// waits until a running voice recording is stopped (without a notice) and
// saved, at most 30 seconds on the continuous clock, looking every 0.1
// seconds; a finished update cycle refreshes the last-check time.
//
// No framework serves this application on Linux: the application keeps
// NoUpdater; this wrapper runs over the interface below (tests drive it
// with a fake).

#include "app/model/MacUpdater.h"
#include "sync/AppConfig.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace pellum {

class AppModel;
class VoiceRecorderSeam;

namespace platform {
class ContinuousClock;
} // namespace platform

// The calls the wrapper makes on the framework, told by role.
class UpdateFramework {
public:
    // What the framework asks its updater delegate.
    class Delegate {
    public:
        virtual ~Delegate() = default;
        // Before relaunching to finish an update; true keeps the relaunch
        // for a later, single call of `relaunch` on the main thread.
        virtual bool shouldPostponeRelaunch(std::function<void()> relaunch) = 0;
        // An update cycle (a check and what followed) ended.
        virtual void updateCycleFinished() = 0;
    };

    virtual ~UpdateFramework() = default;
    // Creates and starts the standard updater with the delegate; from then
    // on the framework runs its own schedule of checks.
    virtual void start(Delegate &delegate) = 0;
    virtual bool canCheck() const = 0;
    // Calls `changed` whenever the can-check flag changes.
    virtual void observeCanCheck(std::function<void()> changed) = 0;
    virtual std::optional<Date> lastCheck() const = 0;
    virtual bool automaticallyChecks() const = 0;
    virtual void setAutomaticallyChecks(bool on) = 0;
    virtual bool automaticallyDownloads() const = 0;
    virtual void setAutomaticallyDownloads(bool on) = 0;
    // The user-initiated check with the framework's own dialogs.
    virtual void checkForUpdates() = 0;
};

class SoftwareUpdater final : public MacUpdater {
    Q_OBJECT

public:
    // How often a postponed relaunch looks at the recorder, and how long it
    // waits at most.
    static constexpr int kPollIntervalMs = 100;
    static constexpr int kRelaunchDeadlineSeconds = 30;

    struct Environment {
        // Makes the framework; called only when updates are configured.
        std::function<std::unique_ptr<UpdateFramework>()> makeFramework;
        // The voice recorder; none: the model's (while the model exists).
        std::function<VoiceRecorderSeam *()> recorder;
        // None: CLOCK_BOOTTIME.
        platform::ContinuousClock *clock = nullptr;
    };

    SoftwareUpdater(AppModel *app, const BuildInfo &info, Environment environment, QObject *parent = nullptr);
    ~SoftwareUpdater() override;

    bool isConfigured() const override { return configured_; }
    bool canCheck() const override { return canCheck_; }
    void checkNow() override;
    std::optional<Date> lastCheck() const override { return lastCheck_; }
    bool checksAutomatically() const override { return checksAutomatically_; }
    bool downloadsAutomatically() const override { return downloadsAutomatically_; }
    void setChecksAutomatically(bool on) override;
    void setDownloadsAutomatically(bool on) override;

    // The framework's delegate questions.
    bool shouldPostponeRelaunch(std::function<void()> relaunch);
    void updateCycleFinished();

private:
    class Delegate;
    class Postponement;
    void setCanCheck(bool v);
    void setLastCheck(const std::optional<Date> &v);
    void setChecksAutomaticallyValue(bool v);
    void setDownloadsAutomaticallyValue(bool v);

    bool configured_ = false;
    bool canCheck_ = false;
    std::optional<Date> lastCheck_;
    bool checksAutomatically_ = false;
    bool downloadsAutomatically_ = false;
    QPointer<AppModel> app_;
    Environment env_;
    std::unique_ptr<Delegate> delegate_;
    std::unique_ptr<UpdateFramework> framework_;
};

} // namespace pellum
