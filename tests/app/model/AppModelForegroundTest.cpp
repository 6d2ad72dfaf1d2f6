// Going to the background and back, the auto-lock countdown, the sticky-note
// focus and quitting, with a manual continuous clock and a settable wall clock.
#include "app/model/AppModelTestSupport.h"

#include "app/model/AppModelTestAccess.h"
#include "platform/desktop/Clipboard.h"
#include "vault/AutoLock.h"

#include <QClipboard>
#include <QGuiApplication>

namespace pellum::test {
namespace {

using Phase = AppModel::Phase;
using namespace std::chrono_literals;

// Reports itself idle whatever it is asked to do, so the stop reasons it collects are the only
// trace the model leaves in it.
class CountingRecorder final : public VoiceRecorderFeature {
public:
    Phase phase() const override { return Phase::idle; }
    void resetState() override { }
    void stopAndSave(StopReason reason) override { stops.push_back(reason); }
    void cancel() override { }
    void clearDeniedOwner() override { }
    // The unnamed parameter owns the vault, so a vault handed over here is destroyed when the call
    // ends.
    void keepClosingVault(std::unique_ptr<Vault>) override { }
    // Answers at once, so nothing that waits for a recording can hold up a test.
    bool waitUntilSaved(int) override { return true; }
    std::vector<StopReason> stops;
};

class AppModelForegroundTest : public AppModelFixture {
protected:
    AppModelForegroundTest()
    {
        // Only stores the hook; the factory inside it runs later, when the model asks for a
        // recorder. Tests may therefore use the pointer only after an action that makes the model
        // build one.
        customize = [this](AppModel::Environment &env) {
            env.features.recorder = [this](const FeatureContext &) {
                auto r = std::make_unique<CountingRecorder>();
                // Borrowed before ownership moves to the caller. The pointer is valid only as long
                // as that recorder lives.
                recorder = r.get();
                return r;
            };
        };
    }

    // A full round trip to the background and back. The continuous clock and the wall clock move
    // by separate amounts, so a case can let them disagree, as they do after a sleep or when the
    // user sets the time.
    void goAway(std::chrono::seconds onClock, double onWall)
    {
        model->scenePhaseChanged(ForegroundPhase::background);
        clock.advance(onClock); // events are not run: the countdown has not fired
        // Both clocks must have moved before the return is reported, because the lock is decided
        // inside that call.
        wall = wall.addingSeconds(onWall);
        model->scenePhaseChanged(ForegroundPhase::active);
    }

    CountingRecorder *recorder = nullptr;
};

TEST_F(AppModelForegroundTest, TheStayInTheBackgroundStartsOnce)
{
    startLocalVault();
    int flushes = 0;
    model->addFlushHook([&](AppModel::FlushReason r) {
        EXPECT_EQ(r, AppModel::FlushReason::background);
        ++flushes;
    });
    // Baselines, so that the checks below measure only what the two background reports add.
    const qint64 epoch = model->backgroundEpoch();
    const qint64 tick = AppModelTestAccess::tick(model->passwordGate());
    QSignalSpy background(model.get(), &AppModel::isInBackgroundChanged);

    model->scenePhaseChanged(ForegroundPhase::background);
    // The same phase reported again. Flushing and stopping the recorder are repeated, while
    // everything that marks the start of a stay (epoch, gate tick, signal) must not move a second
    // time.
    model->scenePhaseChanged(ForegroundPhase::background);
    // One flush for each report: data changed between the two would otherwise stay unsaved.
    EXPECT_EQ(flushes, 2);
    ASSERT_NE(recorder, nullptr);
    EXPECT_EQ(recorder->stops.size(), 2u);
    EXPECT_EQ(recorder->stops.front(), VoiceRecorderFeature::StopReason::background);
    EXPECT_TRUE(model->isInBackground());
    EXPECT_EQ(background.count(), 1);
    // The epoch counts stays rather than reports, so two reports raise it by one.
    EXPECT_EQ(model->backgroundEpoch(), epoch + 1);
    EXPECT_EQ(AppModelTestAccess::tick(model->passwordGate()), tick + 1);
    // Going away only starts the countdown; the vault itself stays open until the delay has
    // passed.
    EXPECT_TRUE(AppModelTestAccess::autoLockCounting(model));
    EXPECT_EQ(model->phase(), Phase::unlocked);
}

TEST_F(AppModelForegroundTest, TimeAwayDecidesTheLockOnReturn)
{
    // One absence: the setting in force, how far each clock moves in seconds, and whether the
    // vault must be locked on return. A negative wall value means the clock was set back.
    struct Case {
        const char *name;
        AutoLockSetting setting;
        std::chrono::seconds onClock;
        double onWall;
        bool locks;
    };
    // With five minutes, 300 s locks and 299 s does not, so the limit itself counts as passed.
    // With ten minutes, 600 s on the continuous clock locks although the wall clock moved only 30
    // s. A wall clock that ran backwards locks even after 10 s of a one-hour delay, because the
    // time away can no longer be told from it. The quit-only setting ignores both clocks.
    const std::vector<Case> cases = {
        { "exactly the delay", AutoLockSetting::fiveMinutes, 300s, 300, true },
        { "a second less", AutoLockSetting::fiveMinutes, 299s, 299, false },
        { "asleep: the continuous clock counts", AutoLockSetting::tenMinutes, 600s, 30, true },
        { "wall clock set back", AutoLockSetting::oneHour, 10s, -3600, true },
        { "only on quit, wall clock set back", AutoLockSetting::onQuit, 10s, -3600, false },
        { "only on quit, a day away", AutoLockSetting::onQuit, 86'400s, 86'400, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The case before may have left the vault locked, so each one opens its own.
        startLocalVault();
        // Set before leaving, so that the whole absence is measured against this setting.
        model->updateAutoLockSetting(c.setting);
        goAway(c.onClock, c.onWall);
        EXPECT_EQ(model->phase(), c.locks ? Phase::locked : Phase::unlocked);
        EXPECT_FALSE(model->isInBackground());
        EXPECT_FALSE(AppModelTestAccess::autoLockCounting(model));
        // In cases such as the 300 s one the clock already stands at the deadline, so a countdown
        // left running would be due in this pass of the event loop.
        QCoreApplication::processEvents();
        // A countdown that was cancelled never fires afterwards.
        EXPECT_EQ(model->phase(), c.locks ? Phase::locked : Phase::unlocked);
    }
}

TEST_F(AppModelForegroundTest, TheCountdownLocksInTheBackground)
{
    startLocalVault();
    model->scenePhaseChanged(ForegroundPhase::background);
    // One second short of the default five minutes.
    advance(299s);
    EXPECT_EQ(model->phase(), Phase::unlocked);
    // A longer setting restarts the running countdown from now.
    model->updateAutoLockSetting(AutoLockSetting::tenMinutes);
    // 599 s after leaving, well past the old deadline, but only 300 s into the new ten minutes.
    advance(300s);
    EXPECT_EQ(model->phase(), Phase::unlocked);
    // Now 600 s have passed since the setting changed, which is the full new delay.
    advance(300s);
    EXPECT_EQ(model->phase(), Phase::locked);
    // A lock by the countdown has nothing to explain, so no message is left for the lock screen.
    EXPECT_EQ(model->lockMessage(), std::nullopt);

    // Only on quit: no countdown at all.
    startLocalVault();
    model->updateAutoLockSetting(AutoLockSetting::onQuit);
    model->scenePhaseChanged(ForegroundPhase::background);
    EXPECT_FALSE(AppModelTestAccess::autoLockCounting(model));
    advance(std::chrono::hours(24));
    EXPECT_EQ(model->phase(), Phase::unlocked);
}

TEST_F(AppModelForegroundTest, ReturningResumesSyncOnlyWhileUnlocked)
{
    startAccountVault();
    model->scenePhaseChanged(ForegroundPhase::background);
    EXPECT_FALSE(AppModelTestAccess::periodicSyncRunning(model));
    // Counted after the stay has begun, so the difference below belongs to the return alone.
    std::size_t pulls = server.count("GET", "/api/items");
    model->scenePhaseChanged(ForegroundPhase::active);
    EXPECT_TRUE(AppModelTestAccess::periodicSyncRunning(model));
    // The pull runs asynchronously; counting before it has finished would miss it.
    waitIdle();
    EXPECT_EQ(server.count("GET", "/api/items"), pulls + 1);

    // The same round trip with the vault locked must neither start the timer nor send a request.
    model->lock();
    pulls = server.count("GET", "/api/items");
    model->scenePhaseChanged(ForegroundPhase::background);
    model->scenePhaseChanged(ForegroundPhase::active);
    waitIdle();
    EXPECT_FALSE(AppModelTestAccess::periodicSyncRunning(model));
    EXPECT_EQ(server.count("GET", "/api/items"), pulls);
    EXPECT_EQ(model->phase(), Phase::locked);

    // A focus change between the application's own windows starts nothing.
    awaitTask(model->unlock(QStringLiteral("hesap parolası")));
    // Lets the requests that follow the unlock finish first, or they would be counted against the
    // focus change.
    waitIdle();
    pulls = server.count("GET", "/api/items");
    // Active is reported with no background before it, so there is no stay to end and nothing to
    // resume.
    model->scenePhaseChanged(ForegroundPhase::active);
    waitIdle();
    EXPECT_EQ(server.count("GET", "/api/items"), pulls);
}

// Focus on a sticky note is a state of its own: the application does not count as being in the
// background, yet the auto-lock countdown runs as if the user had left.
TEST_F(AppModelForegroundTest, AKeyStickyNoteWindowStartsTheCountdown)
{
    startLocalVault();
    ForegroundEvaluation sticker;
    sticker.stickerHasFocus = true;
    AppModelTestAccess::foregroundEvaluated(model, sticker);
    EXPECT_TRUE(model->stickerHasFocus());
    EXPECT_FALSE(model->isInBackground());
    EXPECT_TRUE(AppModelTestAccess::autoLockCounting(model));

    // Another window becomes key: the countdown stops.
    AppModelTestAccess::foregroundEvaluated(model, ForegroundEvaluation {});
    EXPECT_FALSE(model->stickerHasFocus());
    EXPECT_FALSE(AppModelTestAccess::autoLockCounting(model));

    // The countdown starts afresh with the new focus, so it takes the full 300 s of the default
    // setting to lock.
    AppModelTestAccess::foregroundEvaluated(model, sticker);
    advance(300s);
    EXPECT_EQ(model->phase(), Phase::locked);
}

TEST_F(AppModelForegroundTest, TheMonitorsEvaluationDrivesTheModel)
{
    startLocalVault();
    // The application is active and has a key window, but its only window is minimised, which is
    // enough to count as background.
    probe.active = true;
    probe.key = FocusWindowInfo {};
    probe.windowList = { WindowInfo { .minimised = true } };
    AppModelTestAccess::windowStateChanged(AppModelTestAccess::foregroundMonitor(model));
    AppModelTestAccess::windowStateChanged(AppModelTestAccess::foregroundMonitor(model));
    // The change takes effect 150 ms after it was reported: nothing has happened at 149 ms, and
    // the next millisecond completes it. The two reports above share that one deadline.
    advance(149ms);
    EXPECT_FALSE(model->isInBackground());
    advance(1ms);
    EXPECT_TRUE(model->isInBackground());

    // A single window that is not minimised is enough to bring the application back.
    probe.windowList = { WindowInfo { .minimised = true }, WindowInfo {} };
    probe.key = FocusWindowInfo { .isSheet = true };
    AppModelTestAccess::windowStateChanged(AppModelTestAccess::foregroundMonitor(model));
    // The sheet flag is up to date as soon as the change is reported, whereas leaving the
    // background waits for the 150 ms below.
    EXPECT_TRUE(model->sheetIsKey());
    advance(150ms);
    EXPECT_FALSE(model->isInBackground());
}

// A lock takes the secret the program copied off the clipboard, as quitting
// does; a plain copy, and whatever was copied after the secret, stay.
TEST_F(AppModelForegroundTest, LockingClearsOurSecretFromTheClipboard)
{
    // What is copied, whether something else is copied after it, and the text that must be left
    // once the vault is locked.
    struct Case {
        const char *name;
        bool sensitive;
        bool otherCopyAfter;
        QString left;
    };
    const Case cases[] = {
        { "our secret", true, false, QString() },
        { "our plain copy", false, false, QStringLiteral("Gizli-Parola-42") },
        { "another program's copy after ours", true, true, QStringLiteral("başka") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        startLocalVault();
        copyToClipboard(QStringLiteral("Gizli-Parola-42"), c.sensitive);
        // Goes straight to the system clipboard and not through copyToClipboard, so the program
        // has no record of this copy as its own.
        if (c.otherCopyAfter)
            QGuiApplication::clipboard()->setText(QStringLiteral("başka"));
        model->lock();
        EXPECT_EQ(model->phase(), Phase::locked);
        // Qt treats a null and an empty QString as equal, so the first case holds when no text is
        // left.
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.left);
        model.reset();
    }
}

// Quitting runs the flush hooks with a reason of their own and does not go through the lock: the
// vault is still open afterwards.
TEST_F(AppModelForegroundTest, QuittingRunsTheTerminateHooks)
{
    startLocalVault();
    std::vector<AppModel::FlushReason> reasons;
    model->addFlushHook([&](AppModel::FlushReason r) { reasons.push_back(r); });
    AppModelTestAccess::applicationWillTerminate(model);
    EXPECT_EQ(reasons, std::vector { AppModel::FlushReason::terminate });
    EXPECT_EQ(model->phase(), Phase::unlocked);

    int opened = 0;
    // The callback has run by the time the call returns, so the counter can be checked directly.
    model->showMainWindow([&] { ++opened; });
    EXPECT_EQ(opened, 1);
}

} // namespace
} // namespace pellum::test
