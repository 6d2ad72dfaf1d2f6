#pragma once

// When one editor's note saves, and how far its last save got. A change
// schedules the delayed save (the wait of EditSaveDelay, on the continuous
// clock); a save that begins ends the unsaved stretch and takes a ticket of
// the file writes. The save state is "saved" only once the vault file holds
// the edits: a delayed save stays pending until its background write
// answers. The owner decides when to save and what the state becomes; this
// object keeps the wait, the state and the writes, and tells its owner after
// every change of the state. Main thread only.

#include "notes/EditSaveDelay.h"
#include "notes/NoteFileWrites.h"

#include <QtGlobal>

#include <functional>
#include <memory>

namespace pellum {

namespace platform {
class ContinuousClock;
class ContinuousWait;
} // namespace platform

enum class NoteSaveState { saved, pending, failed };

class NoteSaveSchedule {
public:
    using State = NoteSaveState;

    // `stateChanged` runs after every change of the state.
    explicit NoteSaveSchedule(std::function<void()> stateChanged);
    ~NoteSaveSchedule();
    NoteSaveSchedule(const NoteSaveSchedule &) = delete;
    NoteSaveSchedule &operator=(const NoteSaveSchedule &) = delete;

    State state() const { return state_; }
    void setState(State state);

    // The delayed save waits for its time.
    bool waiting() const { return wait_ != nullptr; }
    const EditSaveDelay &delay() const { return delay_; }

    // A change made at `now` (wall clock, seconds since 2001) waits for its
    // save: the state turns pending and `save` runs when the delay is up,
    // unless cancelled or scheduled again before.
    void schedule(double now, platform::ContinuousClock &clock, std::function<void()> save);
    // The delayed save does not run.
    void cancel();
    // A save begins, delayed or not: the unsaved stretch ends. Its ticket.
    quint64 begin();

    // A background write answered. A failure shows as failed; a success
    // shows as saved when no delayed save waits and `edited` (asked only
    // then) finds no edits beyond what was saved.
    void writeAnswered(quint64 ticket, bool ok, const std::function<bool()> &edited);

    NoteFileWrites &writes() { return writes_; }
    const NoteFileWrites &writes() const { return writes_; }

private:
    std::function<void()> stateChanged_;
    State state_ = State::saved;
    std::unique_ptr<platform::ContinuousWait> wait_;
    EditSaveDelay delay_;
    // The saves' tickets, the background write still running, and edits
    // the vault holds and its file lacks.
    NoteFileWrites writes_;
};

} // namespace pellum
