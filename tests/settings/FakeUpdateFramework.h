#pragma once

// A software-update framework that does what the test says: its flag, its
// last-check time and its settings are fields; a refusing one keeps its
// settings as they are.

#include "settings/SoftwareUpdater.h"

namespace pellum::test {

class FakeFramework final : public UpdateFramework {
public:
    void start(Delegate &d) override
    {
        ++starts;
        delegate = &d;
    }
    bool canCheck() const override { return canCheckNow; }
    void observeCanCheck(std::function<void()> changed) override { observer = std::move(changed); }
    std::optional<Date> lastCheck() const override { return last; }
    bool automaticallyChecks() const override { return checks; }
    void setAutomaticallyChecks(bool on) override
    {
        if (acceptsSettings)
            checks = on;
    }
    bool automaticallyDownloads() const override { return downloads; }
    void setAutomaticallyDownloads(bool on) override
    {
        if (acceptsSettings)
            downloads = on;
    }
    void checkForUpdates() override { ++checksAsked; }

    Delegate *delegate = nullptr;
    int starts = 0;
    int checksAsked = 0;
    bool canCheckNow = true;
    std::function<void()> observer;
    std::optional<Date> last;
    bool checks = true;
    bool downloads = false;
    bool acceptsSettings = true;
};

} // namespace pellum::test
