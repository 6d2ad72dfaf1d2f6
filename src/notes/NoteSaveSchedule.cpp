/*
 * Runs an editor's delayed save and turns the answers of its file writes into one save state:
 * `schedule` marks the note pending and starts the wait, `begin` hands out a ticket, and
 * `writeAnswered` takes that ticket back to settle on saved or failed.
 */
#include "notes/NoteSaveSchedule.h"

#include "platform/ContinuousClock.h"

#include <chrono>

namespace pellum {

NoteSaveSchedule::NoteSaveSchedule(std::function<void()> stateChanged)
    : stateChanged_(std::move(stateChanged))
{ }

NoteSaveSchedule::~NoteSaveSchedule() = default;

void NoteSaveSchedule::setState(State state)
{
    if (state == state_)
        return;
    state_ = state;
    if (stateChanged_)
        stateChanged_();
}

void NoteSaveSchedule::schedule(double now, platform::ContinuousClock &clock, std::function<void()> save)
{
    setState(State::pending);
    cancel();
    const double delay = delay_.schedule(now);
    const auto wait = std::chrono::nanoseconds(static_cast<qint64>(delay * 1e9));
    // The clock keeps the action alive while it runs, though it ends the wait.
    wait_ = clock.wait(wait, [this, save = std::move(save)] {
        // Ended before `save` runs, so that `waiting()` is already false and a write answered from
        // within it can reach saved.
        wait_.reset();
        save();
    });
}

void NoteSaveSchedule::cancel()
{
    wait_.reset();
}

quint64 NoteSaveSchedule::begin()
{
    delay_.pendingSince.reset();
    return writes_.nextTicket();
}

void NoteSaveSchedule::writeAnswered(quint64 ticket, bool ok, const std::function<bool()> &edited)
{
    if (!writes_.answered(ticket, ok))
        return; // a later save answers for this one too
    if (!ok) {
        setState(State::failed);
        return;
    }
    // A change made while the write ran has started a new wait, so the state stays pending.
    if (!wait_ && !edited())
        setState(State::saved);
}

} // namespace pellum
