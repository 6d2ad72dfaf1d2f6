#pragma once

// The observable wrapper around a software-update framework, read by the
// settings window and the menu. No such framework serves this application on
// Linux (its packages are updated by the distribution), so the application
// runs with NoUpdater: not configured, no settings section and no menu item.
// The settings subsystem holds the full wrapper over a framework interface.

#include "vault/Date.h"

#include <QObject>

#include <optional>

namespace pellum {

class MacUpdater : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~MacUpdater() override = default;

    // Fixed at creation: whether the build information configures updates.
    virtual bool isConfigured() const = 0;
    // True while the framework can start a check (observed by the menu).
    virtual bool canCheck() const = 0;
    // Asks the framework to check now; nothing without a controller.
    virtual void checkNow() = 0;

    // The framework's time of the last check and its two settings, as last
    // read from it; absent and false without a framework.
    virtual std::optional<Date> lastCheck() const { return std::nullopt; }
    virtual bool checksAutomatically() const { return false; }
    virtual bool downloadsAutomatically() const { return false; }
    // Writes the setting to the framework and shows what it then holds.
    virtual void setChecksAutomatically(bool) { }
    virtual void setDownloadsAutomatically(bool) { }

Q_SIGNALS:
    void canCheckChanged();
    void lastCheckChanged();
    void checksAutomaticallyChanged();
    void downloadsAutomaticallyChanged();
};

// No update framework: not configured, never able to check.
class NoUpdater final : public MacUpdater {
    Q_OBJECT

public:
    using MacUpdater::MacUpdater;
    bool isConfigured() const override { return false; }
    bool canCheck() const override { return false; }
    void checkNow() override { }
};

} // namespace pellum
