/*
 * Opens private state and private calls of the model classes to the tests. Instance accessors pass
 * their first argument to in(), inherited from TestObjectAccess, and use the member on what it
 * returns; the TestObject constraint ties each one to its class. Field accessors read without
 * changing anything, while the forwarding ones run the class's own code with all its effects.
 * Static members need no object and are reached through a defaulted template parameter instead.
 */
#pragma once

// What the tests look at inside the classes of src/app/model/ (see
// support/TestObject.h): each such class names AppModelTestAccess its friend.

#include "support/TestObject.h"

#include <QString>

#include <utility>

namespace pellum {

// Forward declarations are enough because the accessors are templates, whose bodies are checked
// against the class only when a test uses them. That test must include the full header of the
// class it looks into.
class AppModel;
class ExportTempFiles;
struct ForegroundEvaluation;
class ForegroundMonitor;
class PasswordGate;
class QtWindowProbe;
class UIState;

struct AppModelTestAccess : TestObjectAccess {
    // PasswordGate
    static bool hasPIN(TestObject<PasswordGate> auto &&gate) { return in(gate).hasPIN_; }
    static bool biometryChanged(TestObject<PasswordGate> auto &&gate) { return in(gate).biometryChanged_; }
    // In memory only: every run starts without a recent success.
    static const auto &lastAuthenticatedAt(TestObject<PasswordGate> auto &&gate)
    {
        return in(gate).lastAuthenticatedAt_;
    }
    // Grows by one on refresh, markAuthenticated, forgetAuthentication and a
    // failed write of the attempt count.
    static qint64 tick(TestObject<PasswordGate> auto &&gate) { return in(gate).tick_; }
    static decltype(auto) markAuthenticated(TestObject<PasswordGate> auto &&gate)
    {
        return in(gate).markAuthenticated();
    }

    // AppModel
    template <class C = AppModel> static decltype(auto) openingPool() { return C::openingPool(); }
    // A reference to the live field, not a snapshot: copy it to compare the state before and after
    // a call.
    static const auto &rejectedPushes(TestObject<AppModel> auto &&model) { return in(model).rejectedPushes_; }
    static qint64 accountRevision(TestObject<AppModel> auto &&model) { return in(model).accountRevision_; }
    // Plain auto returns a copy of the handle. It can be null, so waitIdle() in the fixture tests
    // it before asking isSyncing().
    static auto engine(TestObject<AppModel> auto &&model) { return in(model).engine_; }
    static decltype(auto) postNotice(TestObject<AppModel> auto &&model, auto &&...args)
    {
        return in(model).postNotice(std::forward<decltype(args)>(args)...);
    }
    static void setFailureNotice(TestObject<AppModel> auto &&model, const QString &text)
    {
        in(model).setFailureNotice(text);
    }
    static decltype(auto) handleSessionExpired(TestObject<AppModel> auto &&model, auto &&...args)
    {
        return in(model).handleSessionExpired(std::forward<decltype(args)>(args)...);
    }
    static decltype(auto) periodicSyncRunning(TestObject<AppModel> auto &&model)
    {
        return in(model).periodicSyncRunning();
    }
    static decltype(auto) foregroundEvaluated(TestObject<AppModel> auto &&model, const ForegroundEvaluation &evaluation)
    {
        return in(model).foregroundEvaluated(evaluation);
    }
    static decltype(auto) applicationWillTerminate(TestObject<AppModel> auto &&model)
    {
        return in(model).applicationWillTerminate();
    }
    static decltype(auto) autoLockCounting(TestObject<AppModel> auto &&model) { return in(model).autoLockCounting(); }
    // Borrowed from the model, which keeps ownership; do not delete it or use it after the model
    // is gone.
    static auto *foregroundMonitor(TestObject<AppModel> auto &&model) { return in(model).monitor_.get(); }
    static decltype(auto) isStickerWindow(TestObject<AppModel> auto &&model, auto &&...args)
    {
        return in(model).isStickerWindow(std::forward<decltype(args)>(args)...);
    }

    // ForegroundMonitor
    static decltype(auto) windowStateChanged(TestObject<ForegroundMonitor> auto &&monitor)
    {
        return in(monitor).windowStateChanged();
    }
    static decltype(auto) evaluationPending(TestObject<ForegroundMonitor> auto &&monitor)
    {
        return in(monitor).evaluationPending();
    }

    // UIState
    template <class C = UIState> static decltype(auto) noteCount(auto &&...args)
    {
        // Naming UIState directly would need the complete class here. Through C the lookup waits
        // until a test calls this.
        return C::noteCount(std::forward<decltype(args)>(args)...);
    }

    // QtWindowProbe
    static decltype(auto) isStickerWindow(TestObject<QtWindowProbe> auto &&probe, auto &&...args)
    {
        // Shares its name with the AppModel accessor; the constraint on the first argument picks
        // the overload.
        return in(probe).isStickerWindow(std::forward<decltype(args)>(args)...);
    }
    template <class C = QtWindowProbe> static decltype(auto) markAsSticker(auto &&...args)
    {
        return C::markAsSticker(std::forward<decltype(args)>(args)...);
    }

    // ExportTempFiles
    static decltype(auto) directory(TestObject<ExportTempFiles> auto &&files) { return in(files).directory(); }
};

} // namespace pellum
