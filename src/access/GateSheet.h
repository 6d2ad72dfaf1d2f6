#pragma once

// The gate as a sheet around the gate view, 420
// points wide on the page background. GateSheetHost shows one for the
// request held in the view state and runs its action 0.35 seconds after a
// success, and only while the vault is still unlocked; cancelling drops the
// request without touching the gate. showGateSheet serves flows that keep
// their request in a state of their own.

#include "access/PasswordGateContext.h"
#include "app/model/GateRequest.h"
#include "app/ui/Sheet.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>

namespace pellum {

class AppModel;
class PasswordGateView;
class UIState;

class GateSheet : public Sheet {
    Q_OBJECT

public:
    // Takes the appearance of the parent's window.
    GateSheet(PasswordGateContext &context, const QString &reason, QWidget *parent = nullptr);
    ~GateSheet() override;

    void reject() override; // Escape or closing the window: cancelled

Q_SIGNALS:
    void succeeded();
    void cancelled();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    friend struct AccessTestAccess;

    PasswordGateView *view_ = nullptr;
    bool finished_ = false;
};

class GateSheetHost : public QObject {
    Q_OBJECT

public:
    // Runs the callback after the delay (on the monotonic clock in the
    // application; tests run it by hand).
    using Scheduler = std::function<void(std::chrono::milliseconds, std::function<void()>)>;
    static constexpr std::chrono::milliseconds kActionDelay { 350 };

    // Shows the sheets over `window`. The host lives as long as its parent
    // (the window by default).
    GateSheetHost(QWidget *window, UIState &ui, AppModel &app);
    GateSheetHost(QWidget *window, UIState &ui, PasswordGateContext &context, Scheduler schedule = {});
    ~GateSheetHost() override;

private:
    friend struct AccessTestAccess;

    void requestChanged();
    void closeSheet();
    void succeed(const GateRequest &request);
    void cancel(const QUuid &id);

    QPointer<QWidget> window_;
    QPointer<UIState> ui_;
    std::unique_ptr<PasswordGateContext> ownedContext_;
    QPointer<PasswordGateContext> context_;
    Scheduler schedule_;
    QPointer<GateSheet> sheet_;
    QUuid shownID_;
};

// A sheet over `parent` for a flow with a request of its own (the onboarding's
// account creation, the backup): onSuccess runs once the gate is satisfied,
// onCancel when the user closes the sheet; the sheet then closes and deletes
// itself. Neither runs after the other.
GateSheet *showGateSheet(AppModel &app, const QString &reason, QWidget *parent, std::function<void()> onSuccess,
    std::function<void()> onCancel = {});

} // namespace pellum
