/*
 * Turns bursts of window and application changes into one foreground verdict. Signals and filtered
 * events all end in windowStateChanged, which reports the sheet state at once and restarts a
 * delay; when that runs out, evaluate probes afresh and emits the result. Nothing from the
 * triggering event is kept, so the verdict describes the windows after they settle.
 */
#include "app/model/ForegroundMonitor.h"

#include "app/model/WindowProbe.h"
#include "platform/ContinuousClock.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>

#include <algorithm>

namespace pellum {

bool sheetIsKey(const WindowProbe &probe)
{
    const std::optional<FocusWindowInfo> key = probe.focusWindow();
    return key && key->isSheet;
}

ForegroundEvaluation evaluateForeground(const WindowProbe &probe)
{
    const std::vector<WindowInfo> all = probe.windows();
    std::vector<WindowInfo> ordinary;
    std::copy_if(all.begin(), all.end(), std::back_inserter(ordinary), [](const WindowInfo &w) {
        // Hidden windows that are not minimised drop out here, as do stickers. With a minimised
        // main window and a visible sticker, only the main window remains, so the result is
        // background even if the sticker has focus.
        return w.isOrdinary && (w.visible || w.minimised) && !w.isSticker;
    });
    // all_of is true for an empty range, so without the emptiness check having no ordinary window
    // would count as all minimised.
    const bool allMinimised = !ordinary.empty()
        && std::all_of(ordinary.begin(), ordinary.end(), [](const WindowInfo &w) { return w.minimised; });
    const std::optional<FocusWindowInfo> key = probe.focusWindow();

    ForegroundEvaluation result;
    result.sheetIsKey = key && key->isSheet;
    const bool foreground = probe.applicationIsActive() && key.has_value() && !allMinimised;
    result.phase = foreground ? ForegroundPhase::active : ForegroundPhase::background;
    // foreground implies a key window, so key is never dereferenced while empty.
    result.stickerHasFocus = foreground && key->isSticker;
    return result;
}

ForegroundMonitor::ForegroundMonitor(WindowProbe &probe, platform::ContinuousClock &clock, QObject *parent)
    : QObject(parent)
    , probe_(probe)
    , clock_(clock)
{ }

ForegroundMonitor::~ForegroundMonitor()
{
    // The application object may already be gone when the monitor is destroyed.
    if (subscribed_ && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

void ForegroundMonitor::subscribeToApplication()
{
    if (subscribed_)
        return;
    subscribed_ = true;
    QCoreApplication *app = QCoreApplication::instance();
    if (auto *gui = qobject_cast<QGuiApplication *>(app)) {
        connect(gui, &QGuiApplication::applicationStateChanged, this, [this] { windowStateChanged(); });
        connect(gui, &QGuiApplication::focusWindowChanged, this, [this] { windowStateChanged(); });
    }
    if (app) {
        app->installEventFilter(this);
        // Direct, so the slots of quitting run before aboutToQuit returns.
        connect(app, &QCoreApplication::aboutToQuit, this, &ForegroundMonitor::quitting,
            Qt::DirectConnection);
    }
}

bool ForegroundMonitor::eventFilter(QObject *watched, QEvent *event)
{
    // Only the windows themselves (QWindow objects): every top-level widget
    // has one, and they see these events first.
    switch (event->type()) {
    case QEvent::WindowStateChange:
    case QEvent::Close:
    case QEvent::Show:
    case QEvent::Hide:
        if (watched && watched->isWindowType())
            windowStateChanged();
        break;
    default:
        break;
    }
    // The event is only observed; returning true would keep it from the window.
    return false;
}

void ForegroundMonitor::windowStateChanged()
{
    Q_EMIT sheetIsKeyUpdated(sheetIsKey(probe_));
    // Cancel the waiting evaluation and start a new one: a burst of changes
    // gives one evaluation after the last of them.
    pending_.reset();
    pending_ = clock_.wait(kSettleDelay, [this] {
        // Cleared before evaluating, so a change raised by a receiver can start a new wait that
        // stays in place.
        pending_.reset();
        evaluate();
    });
}

void ForegroundMonitor::evaluate()
{
    const ForegroundEvaluation result = evaluateForeground(probe_);
    Q_EMIT sheetIsKeyUpdated(result.sheetIsKey);
    Q_EMIT evaluated(result);
}

} // namespace pellum
