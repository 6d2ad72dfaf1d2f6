/*
 * Keeps undo and redo as two stacks of full text states around the current one, past_ and future_,
 * with the state nearest the present at the back of each. A recorded edit is classified by diffing
 * it against latest_, and the result, compared with the previous edit, decides whether latest_ is
 * pushed as a new undo step or simply replaced. Undo and redo move states between the stacks
 * through latest_. The byte vectors run parallel to the stacks, so every push, pop or erase must
 * touch both and adjust storedBytes_, which trim() relies on.
 */
#include "notes/NoteHistory.h"

#include "notes/NoteTextDiff.h"
#include "platform/UnicodeText.h"

namespace pellum {
namespace {

qint64 stateBytes(const NoteHistory::State &s)
{
    return utf8Size(s.title) + utf8Size(s.body);
}

// The UTF-8 size of `after`, from that of `before` and their changed window
// widened so it splits no surrogate pair.
qint64 bytesAfterChange(const QString &before, qint64 beforeBytes, const QString &after)
{
    TextWindow w = diffWindow(before, after);
    // Half a pair has no UTF-8 size of its own. Two emoji may differ only in their low unit;
    // taking the high one in as well makes this 4 bytes out and 4 in.
    if (w.prefix > 0 && QChar::isHighSurrogate(before.at(w.prefix - 1).unicode()))
        --w.prefix;
    if (w.suffix > 0) {
        const qsizetype a = before.size() - w.suffix;
        const qsizetype b = after.size() - w.suffix;
        // The suffix starts with a low surrogate: take it into the window.
        if (QChar::isLowSurrogate(before.at(a).unicode()) || QChar::isLowSurrogate(after.at(b).unicode()))
            --w.suffix;
    }
    const QStringView oldMiddle = QStringView(before).sliced(w.prefix, before.size() - w.prefix - w.suffix);
    const QStringView newMiddle = QStringView(after).sliced(w.prefix, after.size() - w.prefix - w.suffix);
    return beforeBytes - utf8Size(oldMiddle) + utf8Size(newMiddle);
}

} // namespace

bool operator==(const NoteHistory::State &a, const NoteHistory::State &b)
{
    return canonicallyEqual(a.title, b.title) && canonicallyEqual(a.body, b.body);
}

bool operator==(const NoteHistory &a, const NoteHistory &b)
{
    // The byte counts stay out of it because canonically equal texts can differ in size: a
    // precomposed é takes 2 bytes, e with a combining accent 3.
    return a.latest_ == b.latest_ && a.past_ == b.past_ && a.future_ == b.future_ && a.last_ == b.last_;
}

NoteHistory::NoteHistory()
    : NoteHistory(State {})
{ }

NoteHistory::NoteHistory(State latest)
    : latest_(std::move(latest))
    , latestBytes_(stateBytes(latest_))
{ }

void NoteHistory::record(const QString &title, const QString &body, double now)
{
    const bool titleSame = canonicallyEqual(title, latest_.title);
    const bool bodySame = canonicallyEqual(body, latest_.body);
    if (titleSame && bodySame)
        return;
    // The step analysis sees the fields that changed; a field equal up to
    // canonical equivalence counts as unchanged.
    const QString &newTitle = titleSame ? latest_.title : title;
    const QString &newBody = bodySame ? latest_.body : body;
    const Edit edit = classifyEdit(latest_, newTitle, newBody, now);
    if (startsNewStep(last_, edit)) {
        // Read before the push: with 100 steps held, the new one goes in and the oldest goes out.
        const bool full = static_cast<qsizetype>(past_.size()) >= kMaxPast;
        past_.push_back(latest_);
        pastBytes_.push_back(latestBytes_);
        storedBytes_ += latestBytes_;
        if (full) {
            storedBytes_ -= pastBytes_.front();
            past_.erase(past_.begin());
            pastBytes_.erase(pastBytes_.begin());
        }
    }
    for (qint64 b : futureBytes_)
        storedBytes_ -= b;
    future_.clear();
    futureBytes_.clear();
    // Updated even when no step opens, so the pause is measured from the previous keystroke: edits
    // at 0, 0.9 and 1.8 s can share one step.
    last_ = edit;
    qint64 bytes = latestBytes_;
    if (!titleSame)
        bytes = bytesAfterChange(latest_.title, utf8Size(latest_.title), newTitle) + (bytes - utf8Size(latest_.title));
    // By now bytes covers the new title and the old body, so taking off the new title's size
    // leaves the old body's.
    if (!bodySame) {
        const qint64 titleBytes = utf8Size(newTitle);
        bytes = bytesAfterChange(latest_.body, bytes - titleBytes, newBody) + titleBytes;
    }
    // newTitle or newBody may refer to latest_'s own field; the temporary copies both before
    // latest_ is overwritten.
    latest_ = State { newTitle, newBody };
    latestBytes_ = bytes;
    trim();
}

std::optional<NoteHistory::State> NoteHistory::undo()
{
    if (past_.empty())
        return std::nullopt;
    future_.push_back(std::move(latest_));
    futureBytes_.push_back(latestBytes_);
    storedBytes_ += latestBytes_;
    latest_ = std::move(past_.back());
    latestBytes_ = pastBytes_.back();
    storedBytes_ -= latestBytes_;
    past_.pop_back();
    pastBytes_.pop_back();
    // With no last edit, the next recorded change always opens a new step instead of joining one
    // from before the undo.
    last_.reset();
    trim();
    return latest_;
}

std::optional<NoteHistory::State> NoteHistory::redo()
{
    if (future_.empty())
        return std::nullopt;
    past_.push_back(std::move(latest_));
    pastBytes_.push_back(latestBytes_);
    storedBytes_ += latestBytes_;
    latest_ = std::move(future_.back());
    latestBytes_ = futureBytes_.back();
    storedBytes_ -= latestBytes_;
    future_.pop_back();
    futureBytes_.pop_back();
    last_.reset();
    trim();
    return latest_;
}

void NoteHistory::trim()
{
    while (storedBytes_ > kMaxBytes) {
        if (past_.size() + future_.size() < 2)
            return;
        // The past shrinks first, down to one state, then the redo list from its far end. The last
        // state left stays even if it alone exceeds the limit.
        if (past_.size() <= 1 && !future_.empty()) {
            storedBytes_ -= futureBytes_.front();
            future_.erase(future_.begin());
            futureBytes_.erase(futureBytes_.begin());
        } else {
            storedBytes_ -= pastBytes_.front();
            past_.erase(past_.begin());
            pastBytes_.erase(pastBytes_.begin());
        }
    }
}

qsizetype NoteHistory::caretOffset(const QString &shown, const QString &restored)
{
    const TextWindow w = diffWindow(shown, restored);
    return restored.size() - w.suffix;
}

NoteHistory::Edit NoteHistory::classifyEdit(const State &old, const QString &title, const QString &body, double time)
{
    // An exact comparison; record() passes latest_'s own text for a canonically equal field, so
    // that field counts as unchanged here.
    const bool titleSame = old.title == title;
    const bool bodySame = old.body == body;
    if (!titleSame && !bodySame)
        return Edit { true, Kind::other, 0, false, time };
    const bool inTitle = !titleSame;
    const QString &a = inTitle ? old.title : old.body;
    const QString &b = inTitle ? title : body;
    const TextWindow w = diffWindow(a, b);
    const qsizetype removed = w.removed(a);
    const qsizetype inserted = w.inserted(b);
    Edit edit { inTitle, Kind::other, w.prefix, false, time };
    // Counted in UTF-16 units: a typed surrogate pair is two, stays Kind::other and gets its own
    // step.
    if (inserted == 1 && removed == 0) {
        edit.kind = Kind::insert;
        const char16_t unit = b.at(w.prefix).unicode();
        edit.blank = !QChar::isSurrogate(unit) && platform::isWhiteSpace(unit);
    } else if (removed == 1 && inserted == 0) {
        edit.kind = Kind::deletion;
    }
    return edit;
}

bool NoteHistory::startsNewStep(const std::optional<Edit> &last, const Edit &edit)
{
    if (!last)
        return true;
    if (edit.kind == Kind::other)
        return true;
    if (edit.kind != last->kind)
        return true;
    if (edit.inTitle != last->inTitle)
        return true;
    if (edit.time - last->time >= kGroupingSeconds)
        return true;
    if (edit.kind == Kind::deletion) {
        // Forward delete keeps the same offset, while backspace moves it back by one; both
        // continue the step.
        if (edit.at == last->at)
            return false;
        return edit.at != last->at - 1;
    }
    if (edit.at != last->at + 1)
        return true;
    // Typing "ab cd" gives the steps "ab" and " cd": the space after b opens a step, and c, not
    // being blank, joins it.
    return edit.blank && !last->blank;
}

} // namespace pellum
