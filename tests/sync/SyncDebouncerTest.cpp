// The debouncer on a clock that moves only when the test says so.
#include "sync/SyncDebouncer.h"
#include "support/ManualClock.h"
#include "sync/SyncTestAccess.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QPromise>

#include <chrono>
#include <optional>
#include <vector>

namespace pellum {
namespace {

using namespace std::chrono_literals;
using platform::ContinuousInstant;
using test::ManualContinuousClock;

// Shared by the fixture and the actions it starts: the test sets the gate, the actions write their
// start times and count their ends.
struct Recorder {
    ManualContinuousClock *clock = nullptr;
    std::vector<ContinuousInstant> started;
    int finished = 0;
    std::optional<QFuture<void>> gate; // the next action waits for it
};

// The start is noted before the gate and the end after it, so an action held at the gate shows as
// started but not finished.
QCoro::Task<void> recordedAction(Recorder *recorder)
{
    recorder->started.push_back(recorder->clock->now());
    if (recorder->gate) {
        // The gate is taken out before the wait, so it holds one action only: a later one finds
        // none and runs straight through.
        QFuture<void> gate = *recorder->gate;
        recorder->gate.reset();
        co_await gate;
    }
    ++recorder->finished;
}

class SyncDebouncerTest : public ::testing::Test {
protected:
    SyncDebouncerTest() { recorder.clock = &clock; }

    // Moves the clock and lets the event loop deliver what is due.
    void advance(std::chrono::nanoseconds by)
    {
        clock.advance(by);
        settle();
    }
    static void settle()
    {
        // One pass may not be enough, since handling an event can post the next one, such as the
        // resumption of a waiting coroutine.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    std::chrono::nanoseconds sinceStart(std::size_t action) const { return recorder.started.at(action) - start; }

    // The order matters: the debouncer uses the clock and the recorder, so it is made after them
    // and destroyed before them.
    ManualContinuousClock clock;
    ContinuousInstant start = clock.now();
    Recorder recorder;
    SyncDebouncer debouncer { 1500ms, [r = &recorder] { return recordedAction(r); }, clock };
};

TEST_F(SyncDebouncerTest, ABurstStartsOneActionAfterTheLastScheduling)
{
    // Scheduled at 0, 500 and 1000 ms. The loop ends at 1500 ms, when the first wait would have
    // run out had the later schedulings not replaced it.
    for (int i = 0; i < 3; ++i) {
        debouncer.schedule();
        advance(500ms);
    }
    EXPECT_TRUE(recorder.started.empty());
    EXPECT_TRUE(SyncTestAccess::isWaiting(debouncer));
    advance(999ms);
    EXPECT_TRUE(recorder.started.empty());
    advance(1ms);
    ASSERT_EQ(recorder.started.size(), 1u);
    EXPECT_EQ(sinceStart(0), 2500ms); // 1.5 s after the third
    EXPECT_FALSE(SyncTestAccess::isWaiting(debouncer));
    advance(10s);
    EXPECT_EQ(recorder.started.size(), 1u);
}

TEST_F(SyncDebouncerTest, SchedulingsFurtherApartThanTheDelayStartOneActionEach)
{
    debouncer.schedule();
    advance(1500ms);
    // The second scheduling thus falls at 1600 ms, and its action at 3100 ms.
    advance(100ms);
    debouncer.schedule();
    advance(1500ms);
    ASSERT_EQ(recorder.started.size(), 2u);
    EXPECT_EQ(sinceStart(0), 1500ms);
    EXPECT_EQ(sinceStart(1), 3100ms);
}

TEST_F(SyncDebouncerTest, CancellingTheWaitStartsNothing)
{
    debouncer.schedule();
    advance(1000ms);
    debouncer.cancel();
    EXPECT_FALSE(SyncTestAccess::isWaiting(debouncer));
    advance(1h);
    EXPECT_TRUE(recorder.started.empty());
    // The cancelled wait must also be gone from the clock, not merely ignored when its time comes.
    EXPECT_EQ(clock.pendingWaits(), 0u);
}

TEST_F(SyncDebouncerTest, SchedulingDuringARunningActionDoesNotStopIt)
{
    QPromise<void> promise;
    recorder.gate = promise.future();
    debouncer.schedule();
    advance(1500ms);
    ASSERT_EQ(recorder.started.size(), 1u);
    EXPECT_EQ(recorder.finished, 0); // waiting inside the action

    debouncer.schedule();
    debouncer.cancel(); // the owner cancels the new wait: the running action goes on
    // The clock still stands at 1500 ms, so this wait ends at 3000 ms, however long the first
    // action takes.
    debouncer.schedule();
    promise.start();
    promise.finish();
    settle();
    EXPECT_EQ(recorder.finished, 1);

    advance(1500ms);
    ASSERT_EQ(recorder.started.size(), 2u);
    EXPECT_EQ(sinceStart(1), 3000ms);
    EXPECT_EQ(recorder.finished, 2);
}

TEST_F(SyncDebouncerTest, TimeAsleepCountsTowardsTheDelay)
{
    debouncer.schedule();
    // A single jump far past the 1.5 s deadline still starts just one action.
    advance(8h); // the computer slept through the wait
    ASSERT_EQ(recorder.started.size(), 1u);
}

} // namespace
} // namespace pellum
