#pragma once

// The observable wrapper around the software-update framework. The updates
// subsystem provides the real one; until then the application runs with
// NoUpdater, which is not configured (so the menu shows no update item).


#include <QObject>

namespace pellum {

class MacUpdater : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~MacUpdater() override = default;

    // Fixed at creation: whether the Info dictionary configures updates.
    virtual bool isConfigured() const = 0;
    // True while the framework can start a check (observed by the menu).
    virtual bool canCheck() const = 0;
    // Asks the framework to check now; nothing without a controller.
    virtual void checkNow() = 0;

Q_SIGNALS:
    void canCheckChanged();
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
