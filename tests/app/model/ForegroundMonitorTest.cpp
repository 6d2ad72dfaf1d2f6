/*
 * Checks how window states become a foreground verdict, in three stages: the bare rule over a
 * table of fake windows, the monitor's delay on a manual clock, and the probe and monitor on real
 * QWindow objects. In the delay tests a change is reported through windowStateChanged(), the clock
 * is advanced, and the event loop is run so that a due evaluation can arrive. Nothing there waits
 * for real time.
 */
#include "app/model/AppModelTestAccess.h"
#include "app/model/ForegroundMonitor.h"
#include "app/model/WindowProbe.h"
#include "platform/ContinuousClock.h"
#include "support/FakeWindowProbe.h"
#include "support/ManualClock.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QGuiApplication>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace pellum;
using namespace std::chrono_literals;

namespace {

// These constants are positional, so a new or reordered field in WindowInfo changes the meaning of
// all of them. The real-window test below compares kOrdinary, kSticker and kMinimised with what
// QtWindowProbe reports.
constexpr WindowInfo kOrdinary { true, true, false, false };
constexpr WindowInfo kMinimised { true, false, true, false };
// Differs from kMinimised only in the third flag: neither is on screen, but this one was not
// minimised.
constexpr WindowInfo kHidden { true, false, false, false };
// Equal to kOrdinary except for the last flag, so the rule has to look at that flag to keep sticky
// notes from counting as main windows.
constexpr WindowInfo kSticker { true, true, false, true };
constexpr WindowInfo kDialogMinimised { false, false, true, false };
// Both flags off still means that a window has the focus. No key window at all is std::nullopt in
// Case.
constexpr FocusWindowInfo kKeyOrdinary { false, false };
constexpr FocusWindowInfo kKeySheet { true, false };
constexpr FocusWindowInfo kKeySticker { false, true };

struct Case {
    std::string name;
    bool active;
    std::optional<FocusWindowInfo> key;
    std::vector<WindowInfo> windows;
    ForegroundEvaluation expected;
};

constexpr ForegroundEvaluation kActive { ForegroundPhase::active, false, false };
constexpr ForegroundEvaluation kBackground { ForegroundPhase::background, false, false };

} // namespace

TEST(ForegroundRule, DecisionTable)
{
    // With the application active and a window key, the table expects background only where an
    // ordinary window is minimised and no other ordinary one is on screen, sticky notes not
    // counting. So kMinimised with kOrdinary stays active, kMinimised with kSticker does not, and
    // an empty list is active.
    const std::vector<Case> cases = {
        { "active with a key main window", true, kKeyOrdinary, { kOrdinary }, kActive },
        { "application not active", false, kKeyOrdinary, { kOrdinary }, kBackground },
        { "no key window", true, std::nullopt, { kOrdinary }, kBackground },
        { "the only ordinary window minimised", true, kKeyOrdinary, { kMinimised }, kBackground },
        { "one of two ordinary windows minimised", true, kKeyOrdinary, { kMinimised, kOrdinary }, kActive },
        { "a hidden window does not count", true, kKeyOrdinary, { kHidden, kMinimised }, kBackground },
        { "a minimised dialog is no ordinary window", true, kKeyOrdinary, { kDialogMinimised }, kActive },
        { "only sticky notes, one is key", true, kKeySticker, { kSticker }, { ForegroundPhase::active, true, false } },
        { "sticky note key beside a main window", true, kKeySticker, { kOrdinary, kSticker },
            { ForegroundPhase::active, true, false } },
        { "sticky note beside a minimised main window", true, kKeySticker, { kMinimised, kSticker },
            kBackground },
        { "sticky note key while inactive", false, kKeySticker, { kSticker }, kBackground },
        { "a sheet is key", true, kKeySheet, { kOrdinary }, { ForegroundPhase::active, false, true } },
        { "a sheet is key while inactive", false, kKeySheet, { kOrdinary },
            { ForegroundPhase::background, false, true } },
        { "no windows at all but a key window", true, kKeyOrdinary, {}, kActive },
    };
    for (const Case &c : cases) {
        test::FakeWindowProbe probe;
        probe.active = c.active;
        probe.key = c.key;
        probe.windowList = c.windows;
        const ForegroundEvaluation got = evaluateForeground(probe);
        EXPECT_EQ(got.phase, c.expected.phase) << c.name;
        // A sticky note's focus counts only in the active phase: "sticky note key while inactive"
        // expects false here although a sticky note is key.
        EXPECT_EQ(got.stickerHasFocus, c.expected.stickerHasFocus) << c.name;
        // Unlike the sticky note flag, this one holds in the background too, as "a sheet is key
        // while inactive" shows.
        EXPECT_EQ(got.sheetIsKey, c.expected.sheetIsKey) << c.name;
        // The free function must give the same answer as the full evaluation for each row.
        EXPECT_EQ(sheetIsKey(probe), c.expected.sheetIsKey) << c.name;
    }
}

class ForegroundMonitorTest : public ::testing::Test {
protected:
    void settle() { QCoreApplication::processEvents(); }

    // The monitor reads this object live, so a test changes what the windows show by assigning to
    // it after the monitor was built.
    test::FakeWindowProbe probe;
    test::ManualContinuousClock clock;
    std::vector<ForegroundEvaluation> evaluations;
    std::vector<bool> sheetReports;

    // Call it before the first change, or the immediate sheet reports are missed. The connections
    // end with the monitor, while the vectors belong to the fixture and can still be read
    // afterwards.
    void watch(ForegroundMonitor &monitor)
    {
        QObject::connect(&monitor, &ForegroundMonitor::evaluated,
            [this](const ForegroundEvaluation &e) { evaluations.push_back(e); });
        QObject::connect(&monitor, &ForegroundMonitor::sheetIsKeyUpdated,
            [this](bool sheet) { sheetReports.push_back(sheet); });
    }
};

// Each change restarts the 150 ms delay. With changes at 0 and 100 ms the evaluation is due at 250
// ms, not at 150 ms.
TEST_F(ForegroundMonitorTest, ABurstOfChangesGivesOneEvaluationAfterTheLast)
{
    probe.key = kKeyOrdinary;
    probe.windowList = { kOrdinary, kOrdinary };
    ForegroundMonitor monitor(probe, clock);
    watch(monitor);

    // Switching between two windows: resign key, then become key.
    probe.key = std::nullopt;
    AppModelTestAccess::windowStateChanged(monitor);
    clock.advance(100ms);
    settle();
    probe.key = kKeyOrdinary;
    AppModelTestAccess::windowStateChanged(monitor);
    // The clock now stands at 200 ms, past the end of the first change's delay, which must not
    // have fired.
    clock.advance(100ms);
    settle();
    EXPECT_TRUE(evaluations.empty());
    EXPECT_TRUE(AppModelTestAccess::evaluationPending(monitor));

    // 249 ms, one short of the end; the next step reaches 250 ms exactly.
    clock.advance(49ms);
    settle();
    EXPECT_TRUE(evaluations.empty());
    clock.advance(1ms);
    settle();
    ASSERT_EQ(evaluations.size(), 1u);
    // Active although no window was key at the first change: only the state at the end counts.
    EXPECT_EQ(evaluations[0], kActive);
    EXPECT_FALSE(AppModelTestAccess::evaluationPending(monitor));

    // Each change reported sheetIsKey at once, the evaluation once more.
    EXPECT_EQ(sheetReports, (std::vector<bool> { false, false, false }));
    // Long enough for a leftover wait of the first change to show itself as a second evaluation.
    clock.advance(1s);
    settle();
    EXPECT_EQ(evaluations.size(), 1u);
}

TEST_F(ForegroundMonitorTest, ReportsWhatTheWindowsShowWhenTheDelayEnds)
{
    probe.key = kKeySheet;
    probe.windowList = { kOrdinary };
    ForegroundMonitor monitor(probe, clock);
    watch(monitor);

    // The sheet report is expected within this call, before the clock or the event loop has moved.
    AppModelTestAccess::windowStateChanged(monitor);
    EXPECT_EQ(sheetReports, (std::vector<bool> { true }));
    // Minimised before the delay ends: the evaluation sees the new state.
    probe.key = std::nullopt;
    probe.windowList = { kMinimised };
    clock.advance(150ms);
    settle();
    ASSERT_EQ(evaluations.size(), 1u);
    EXPECT_EQ(evaluations[0], kBackground);
    EXPECT_EQ(sheetReports, (std::vector<bool> { true, false }));
}

TEST_F(ForegroundMonitorTest, AMonitorDestroyedWhileWaitingReportsNothing)
{
    {
        ForegroundMonitor monitor(probe, clock);
        watch(monitor);
        AppModelTestAccess::windowStateChanged(monitor);
    }
    // Far past the delay, so a wait that survived its monitor would have come due by now.
    clock.advance(1s);
    settle();
    EXPECT_TRUE(evaluations.empty());
    EXPECT_EQ(clock.pendingWaits(), 0u);
}

TEST(QtWindowProbe, ReadsTheStatesOfRealWindows)
{
    QtWindowProbe probe;
    // Windows may already exist in the test process, so the total is compared with this starting
    // count.
    const std::size_t before = probe.windows().size();

    QWindow main;
    main.resize(200, 100);
    main.show();
    QWindow sticker;
    AppModelTestAccess::markAsSticker(&sticker);
    sticker.show();
    QWindow sheet;
    // The dialog flag and the transient parent together make this window a sheet over main.
    sheet.setFlags(Qt::Dialog);
    sheet.setTransientParent(&main);
    sheet.show();

    EXPECT_FALSE(QtWindowProbe::isSheetWindow(&main));
    EXPECT_TRUE(QtWindowProbe::isSheetWindow(&sheet));
    EXPECT_TRUE(QtWindowProbe::isOrdinary(&main));
    EXPECT_FALSE(QtWindowProbe::isOrdinary(&sheet));
    EXPECT_TRUE(AppModelTestAccess::isStickerWindow(probe, &sticker));
    EXPECT_FALSE(AppModelTestAccess::isStickerWindow(probe, &main));

    std::vector<WindowInfo> windows = probe.windows();
    ASSERT_EQ(windows.size(), before + 3);
    // Unlike the total, these counts are absolute: no other test may leave an ordinary window or a
    // sticky note showing. The sheet must not be counted as ordinary.
    EXPECT_EQ(std::count(windows.begin(), windows.end(), kOrdinary), 1);
    EXPECT_EQ(std::count(windows.begin(), windows.end(), kSticker), 1);

    main.showMinimized();
    windows = probe.windows();
    EXPECT_EQ(std::count(windows.begin(), windows.end(), kMinimised), 1);

    // A register of the model's own counts too, and so does the role of the
    // object that owns a window (a top-level widget).
    QtWindowProbe registered([&main](const QWindow *w) { return w == &main; });
    EXPECT_TRUE(AppModelTestAccess::isStickerWindow(registered, &main));
    QObject owner;
    owner.setProperty(kWindowRoleProperty, QString::fromLatin1(kStickerWindowRole));
    // The first function is left empty and the second maps a window to its owner. It returns null
    // for the sheet, which must then count as no sticky note.
    QtWindowProbe owned(
        {}, [&main, &owner](const QWindow *w) -> const QObject * { return w == &main ? &owner : nullptr; });
    EXPECT_TRUE(AppModelTestAccess::isStickerWindow(owned, &main));
    EXPECT_FALSE(AppModelTestAccess::isStickerWindow(owned, &sheet));

    // main is still minimised from above, so bringing it to the front has to restore it as well.
    EXPECT_TRUE(bringWindowToFront(&main));
    EXPECT_FALSE(main.windowStates().testFlag(Qt::WindowMinimized));
    main.hide();
    // A hidden window is refused, not shown again.
    EXPECT_FALSE(bringWindowToFront(&main));
}

TEST(ForegroundMonitorQt, WindowChangesStartAnEvaluation)
{
    test::FakeWindowProbe probe;
    test::ManualContinuousClock clock;
    ForegroundMonitor monitor(probe, clock);
    // From here real application events drive the monitor; the tests above call
    // windowStateChanged() themselves.
    monitor.subscribeToApplication();
    int terminations = 0;
    QObject::connect(&monitor, &ForegroundMonitor::quitting, [&] { ++terminations; });

    EXPECT_FALSE(AppModelTestAccess::evaluationPending(monitor));
    QWindow window;
    window.show();
    EXPECT_TRUE(AppModelTestAccess::evaluationPending(monitor));

    int evaluations = 0;
    QObject::connect(&monitor, &ForegroundMonitor::evaluated, [&] { ++evaluations; });
    clock.advance(150ms);
    QCoreApplication::processEvents();
    // However many events showing the window caused, they fall within one delay and give one
    // evaluation.
    EXPECT_EQ(evaluations, 1);

    window.hide();
    // The monitor starts a new delay after a finished evaluation.
    EXPECT_TRUE(AppModelTestAccess::evaluationPending(monitor));
    // aboutToQuit is a private signal that cannot be emitted from here, so it is invoked by name.
    // The direct call runs the connected slots before the next line, without ending the event
    // loop, and quitting is expected even with an evaluation still pending.
    QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection);
    EXPECT_EQ(terminations, 1);
}
