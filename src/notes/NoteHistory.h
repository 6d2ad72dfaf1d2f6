#pragma once

// The undo history of the note open in an editor. It keeps the title and
// body as they stood at the start of each undo step and groups keystrokes
// into steps the way a word processor does: a word is one step; a pause of a
// second, a jump of the caret, a switch between title and body, a paste or a
// change between typing and deleting starts a new one. At most 100 steps
// back, and at most 16 MiB of UTF-8 text in the steps kept besides the
// current text. Texts compare under canonical equivalence. Main thread,
// memory only.

#include <QString>

#include <optional>
#include <vector>

namespace pellum {

class NoteHistory {
public:
    struct State {
        QString title;
        QString body;

        // Canonical equivalence of both texts.
        friend bool operator==(const State &a, const State &b);
    };

    enum class Kind { insert, deletion, other };

    struct Edit {
        bool inTitle = false;
        Kind kind = Kind::other;
        qsizetype at = 0; // UTF-16 offset in the changed field where the change begins
        bool blank = false; // one inserted unit that is White_Space
        double time = 0; // seconds; only differences matter

        bool operator==(const Edit &) const = default;
    };

    static constexpr qsizetype kMaxPast = 100;
    static constexpr qint64 kMaxBytes = 16'777'216;
    // Keystrokes further apart than this open a new step.
    static constexpr double kGroupingSeconds = 1.0;

    // A history of an empty title and body.
    NoteHistory();
    explicit NoteHistory(State latest);

    // Oldest first; each entry is the text before one undo step.
    const std::vector<State> &past() const { return past_; }
    bool canUndo() const { return !past_.empty(); }
    bool canRedo() const { return !future_.empty(); }

    // UTF-8 bytes of the titles and bodies in past and future.
    qint64 storedBytes() const { return storedBytes_; }

    // Records the editor's current text at `now` (seconds). A state equal to
    // latest changes nothing, not even the redo list.
    void record(const QString &title, const QString &body, double now);

    // One step back or forward: the state to show, or none when there is
    // nothing to undo or redo. Clears the last-edit marker and trims.
    std::optional<State> undo();
    std::optional<State> redo();

    // Drops the states farthest from the present until past and future
    // together hold at most kMaxBytes; one state always survives.
    void trim();

    // Where the caret goes when `restored` replaces `shown`: the end of the
    // changed span in the restored body, in UTF-16 units.
    static qsizetype caretOffset(const QString &shown, const QString &restored);
    // Describes the change from `old` to the new title and body.
    static Edit classifyEdit(const State &old, const QString &title, const QString &body, double time);
    static bool startsNewStep(const std::optional<Edit> &last, const Edit &edit);

    friend bool operator==(const NoteHistory &a, const NoteHistory &b);

private:
    friend struct NotesTestAccess;

    State latest_;
    qint64 latestBytes_ = 0;
    std::vector<State> past_;
    std::vector<qint64> pastBytes_;
    std::vector<State> future_;
    std::vector<qint64> futureBytes_;
    qint64 storedBytes_ = 0;
    std::optional<Edit> last_;
};

} // namespace pellum
