#pragma once

#include <QObject>

#include <chrono>
#include <memory>

namespace pellum {

namespace platform {
class ContinuousClock;
class ContinuousWait;
} // namespace platform

class WindowProbe;

enum class ForegroundPhase { active, background };

// The outcome of one foreground evaluation.
struct ForegroundEvaluation {
    ForegroundPhase phase = ForegroundPhase::active;
    // The key window is a sticky-note window while the application counts
    // as in the foreground (the auto-lock countdown then runs as if in the
    // background); always false in the background.
    bool stickerHasFocus = false;
    bool sheetIsKey = false;

    bool operator==(const ForegroundEvaluation &) const = default;
};

// Whether the key window is a sheet; false without a key window.
bool sheetIsKey(const WindowProbe &probe);

// The foreground rule on what the probe reports now: the application is in
// the foreground when it is active, has a key window and not every ordinary
// window is minimised. Ordinary windows can become main, are visible or
// minimised and are not sticky-note windows; with no ordinary window at all
// nothing is "all minimised".
ForegroundEvaluation evaluateForeground(const WindowProbe &probe);

// Follows the application's and windows' activity and reports one
// evaluation 0.15 seconds after the last change (a burst of changes gives
// one evaluation). Every change first reports whether the key window is a
// sheet. The delay counts on the given continuous clock. Main thread only;
// the probe and the clock must outlive the monitor.
class ForegroundMonitor final : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kSettleDelay { 150 };

    ForegroundMonitor(WindowProbe &probe, platform::ContinuousClock &clock, QObject *parent = nullptr);
    ~ForegroundMonitor() override;

    // Subscribes to Qt's application-state and focus-window changes and to
    // the top-level windows' state changes, shows, hides and closes. Each
    // calls windowStateChanged(). Also forwards aboutToQuit as quitting.
    // Call once; tests that drive the monitor by hand do not call it.
    void subscribeToApplication();

Q_SIGNALS:
    // After every change and again inside each evaluation, before evaluated.
    void sheetIsKeyUpdated(bool sheetIsKey);
    void evaluated(const pellum::ForegroundEvaluation &evaluation);
    // QCoreApplication::aboutToQuit, delivered synchronously.
    void quitting();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend struct AppModelTestAccess;

    // A window or the application changed: reports sheetIsKey at once and
    // restarts the delayed evaluation.
    void windowStateChanged();
    // True while an evaluation is waiting for its delay.
    bool evaluationPending() const { return pending_ != nullptr; }

    void evaluate();

    WindowProbe &probe_;
    platform::ContinuousClock &clock_;
    std::unique_ptr<platform::ContinuousWait> pending_;
    bool subscribed_ = false;
};

} // namespace pellum
