#pragma once

// What the sharing views need of the application: the share manager, the
// view state (toasts, selections), the registry of flush hooks, the clock
// of the editor's delayed save and the calendar of the date texts. The
// main window builds it from the application model; the tests build it
// from a manager of their own. No widgets here.

#include "vault/DateTexts.h"

#include <QString>
#include <QUuid>

class QObject;

#include <functional>

namespace pellum {
class AppModel;
class UIState;
namespace platform {
class ContinuousClock;
}
} // namespace pellum

namespace pellum::sharing {

class ShareManager;

struct SharingEnvironment {
    // None when this build has no share manager: the views show what an
    // empty manager would.
    ShareManager *shares = nullptr;
    UIState *ui = nullptr;
    // Registers a hook that runs when the application flushes (background,
    // lock, quit); returns its key for removal.
    std::function<QUuid(std::function<void()>)> addFlushHook;
    std::function<void(const QUuid &)> removeFlushHook;
    // None: the boot-time clock.
    platform::ContinuousClock *clock = nullptr;
    DateContext dates;

    platform::ContinuousClock &saveClock() const;
    void toast(const QString &text, double seconds) const;
    // The same for a failure, drawn as one.
    void failureToast(const QString &text, double seconds) const;
};

// The environment of the application model's own share manager.
SharingEnvironment sharingEnvironment(AppModel &app, UIState &ui);

// The copies the share manager keeps of texts nobody waits for are told
// with a toast that opens the copy, while the context lives; a copy the
// vault could not store, with a failure toast.
void tellKeptCopies(ShareManager &shares, UIState &ui, QObject *context);

// Toast durations of the sharing views, in seconds.
namespace toastSeconds {
inline constexpr double sheetSuccess = 3.0;
inline constexpr double success = 1.8;
inline constexpr double failure = 3.0;
inline constexpr double conflictCopy = 3.5;
} // namespace toastSeconds

} // namespace pellum::sharing
