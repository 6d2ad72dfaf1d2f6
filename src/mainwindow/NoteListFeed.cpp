/*
 * Keeps the rows of a card model in step with a vault, a scope, an order and a search text. show()
 * connects the vault's signals and rebuilds scoped_, the scope's positions in order; a non-empty
 * query then narrows scoped_ in a search job whose result replaces the rows. After that, place()
 * patches scoped_ and the rows for one note at a time, with before() deciding where it belongs.
 * scoped_ never depends on the search, so clearing the search text needs no new walk over the
 * vault. shownSearch_ is set before rowsChanged() goes out, so a listener can read it.
 */
#include "mainwindow/NoteListFeed.h"

#include "app/model/UIState.h"
#include "mainwindow/LatestSearch.h"
#include "mainwindow/NoteListLogic.h"
#include "notes/NoteListCard.h"
#include "vault/FoldedTexts.h"
#include "vault/TextCompare.h"
#include "vault/Vault.h"

#include <algorithm>
#include <limits>

namespace pellum {

namespace {

// More notes put in at once than this are listed anew: one walk of the
// scope beats a search of the rows for each of them.
constexpr qsizetype kPlacedOneByOne = 64;

} // namespace

NoteListFeed::NoteListFeed(NoteCardModel &model, QObject *parent)
    : QObject(parent)
    , model_(model)
    , searching_(new LatestSearch(this))
{ }

NoteListFeed::~NoteListFeed() = default;

bool NoteListFeed::searching() const
{
    return searching_->running();
}

void NoteListFeed::watch(Vault *vault)
{
    // The same vault with live connections is left alone: connecting again would run each slot
    // twice per signal. After drop() the connections are gone, so even the same vault is connected
    // anew.
    if (vault == vault_.data() && !connections_.empty())
        return;
    for (const auto &c : connections_)
        disconnect(c);
    connections_.clear();
    vault_ = vault;
    if (!vault)
        return;
    connections_.push_back(connect(vault, &Vault::noteUpdated, this, &NoteListFeed::noteUpdated));
    connections_.push_back(connect(vault, &Vault::notesAppended, this, &NoteListFeed::notesAppended));
    connections_.push_back(connect(vault, &Vault::notesRearranged, this, &NoteListFeed::rebuild));
    // The rows point into the vault's list: they go with it.
    connections_.push_back(connect(vault, &QObject::destroyed, this, &NoteListFeed::drop));
}

void NoteListFeed::show(Vault *vault, const NoteScope &scope, bool sortByTitle, const DateContext &today)
{
    watch(vault);
    scope_ = scope;
    byTitle_ = sortByTitle;
    today_ = today;
    rebuild();
}

// Also the slot for the vault's destroyed signal. QObject emits that from its own destructor, when
// the Vault part is already gone, so nothing here may read the vault. search_ stays, so the next
// show() searches for it again.
void NoteListFeed::drop()
{
    searching_->stop();
    for (const auto &c : connections_)
        disconnect(c);
    connections_.clear();
    vault_ = nullptr;
    scoped_ = {};
    model_.clear();
    shownSearch_ = search_;
    Q_EMIT rowsChanged();
}

void NoteListFeed::rebuild()
{
    searching_->stop();
    scoped_.clear();
    if (!vault_) {
        model_.clear();
        shownSearch_ = search_;
        Q_EMIT rowsChanged();
        return;
    }
    const std::vector<Note> &notes = vault_->notes();
    const UIState::ScopeFilter lists(*vault_, scope_, today_);
    const bool inTrash = lists.inTrash();
    if (const std::vector<std::uint32_t> *order = vault_->listOrder(); order && !inTrash) {
        // The notes outside the trash were put in order as they were
        // opened, off this thread: the scope's are picked from it.
        if (scope_.kind() == NoteScope::Kind::all) {
            scoped_.assign(order->begin(), order->end());
        } else {
            for (const std::uint32_t p : *order)
                if (lists(notes[p]))
                    scoped_.push_back(static_cast<Position>(p));
        }
    } else {
        // Sorted by keys side by side, not by notes spread over the memory.
        std::vector<UIState::ListKey> keys;
        for (std::size_t i = 0; i < notes.size(); ++i)
            if (lists(notes[i]))
                keys.push_back(UIState::ListKey::of(notes[i], i));
        std::sort(keys.begin(), keys.end(), [inTrash](const UIState::ListKey &a, const UIState::ListKey &b) {
            return UIState::listedBefore(inTrash, a, b);
        });
        scoped_.reserve(keys.size());
        for (const UIState::ListKey &k : keys)
            scoped_.push_back(static_cast<Position>(k.position));
    }
    // The title sort is stable and starts from the scope's order, so notes with equal titles stay
    // in that order. before() breaks title ties by the same rule, and place() relies on the two
    // agreeing.
    if (byTitle_) {
        std::vector<const Note *> picked;
        picked.reserve(scoped_.size());
        for (Position p : scoped_)
            picked.push_back(&notes[p]);
        sortByDisplayTitle(picked);
        // Pointer minus data() gives the index back: a pointer to the fourth note becomes position
        // 3.
        for (std::size_t i = 0; i < picked.size(); ++i)
            scoped_[i] = static_cast<Position>(picked[i] - notes.data());
    }
    // Held as a QPointer, so a lookup made after the vault was destroyed yields nullopt instead of
    // reading it.
    QPointer<Vault> vault = vault_;
    const auto locate = [vault](const QString &id) -> std::optional<Position> {
        if (!vault)
            return std::nullopt;
        const std::optional<std::size_t> at = vault->noteNames().position(id);
        return at ? std::optional<Position>(static_cast<Position>(*at)) : std::nullopt;
    };
    // A search lists nothing until its result is known.
    query_ = SearchQuery(trimmedSpacesAndTabs(search_));
    model_.showList(&notes, query_.isEmpty() ? scoped_ : std::vector<Position> {}, locate);
    if (query_.isEmpty())
        shownSearch_ = search_;
    else
        startSearch();
    Q_EMIT rowsChanged();
}

void NoteListFeed::setSearch(const QString &text)
{
    if (text == search_)
        return;
    search_ = text;
    follow();
}

// Unlike rebuild(), this leaves scoped_ as it is. Text of nothing but spaces or tabs trims to an
// empty query, which stops the search and shows the whole scope at once.
void NoteListFeed::follow()
{
    query_ = SearchQuery(trimmedSpacesAndTabs(search_));
    if (!vault_ || query_.isEmpty()) {
        searching_->stop();
        model_.showPositions(scoped_);
        shownSearch_ = search_;
        Q_EMIT rowsChanged();
        return;
    }
    startSearch();
}

void NoteListFeed::startSearch()
{
    // The typed text travels with the search, so shownSearch_ names the text this result answers.
    const QString typed = search_;
    // The job gets its own copies of scoped_ and query_, since place() may change scoped_ on the
    // main thread while it runs. The numeric limit means that the number of matches is not capped.
    searching_->start(
        *vault_,
        [candidates = scoped_, query = query_](const FoldedTexts::Items &items, const std::atomic<bool> &stop) {
            return FoldedTexts::matching(items, candidates, query, std::numeric_limits<std::size_t>::max(), stop);
        },
        [this, typed](std::vector<Position> found) {
            if (!vault_)
                return;
            model_.showPositions(std::move(found));
            shownSearch_ = typed;
            Q_EMIT rowsChanged();
        });
}

// Has to give the same order as rebuild(), ties and the trash's own rule included: the binary
// searches in place() go wrong on rows sorted otherwise.
bool NoteListFeed::before(Position a, Position b) const
{
    const std::vector<Note> &notes = vault_->notes();
    if (byTitle_) {
        const int order = compareDisplayTitles(notes[a], notes[b]);
        if (order != 0)
            return order < 0;
    }
    return UIState::listedBefore(scope_.kind() == NoteScope::Kind::trash, notes[a], a, notes[b], b);
}

bool NoteListFeed::matchesSearch(Position position) const
{
    return query_.isEmpty() || vault_->foldedNotes()[position]->contains(query_);
}

void NoteListFeed::noteUpdated(qsizetype position)
{
    if (!vault_ || position < 0 || static_cast<std::size_t>(position) >= vault_->notes().size())
        return;
    place(static_cast<Position>(position), true);
    Q_EMIT rowsChanged();
}

void NoteListFeed::notesAppended(qsizetype first, qsizetype count)
{
    if (!vault_)
        return;
    // 64 new notes are still placed singly, 65 cause a rebuild. rebuild() emits rowsChanged()
    // itself, hence the early return.
    if (count > kPlacedOneByOne) {
        rebuild();
        return;
    }
    for (qsizetype i = first; i < first + count; ++i)
        place(static_cast<Position>(i), false);
    Q_EMIT rowsChanged();
}

// Needs a vault; both callers check for one. The old entry is looked for from the front, because
// the changed note may no longer fit its old place and a binary search could miss it. It is taken
// out before lower_bound, which needs the remaining entries in order.
void NoteListFeed::place(Position position, bool wasListed)
{
    const Note &note = vault_->notes()[position];
    const bool scoped = UIState::ScopeFilter(*vault_, scope_, today_)(note);
    // Out of the scope's order, then in again where it now belongs.
    if (wasListed)
        if (const auto at = std::find(scoped_.begin(), scoped_.end(), position); at != scoped_.end())
            scoped_.erase(at);
    const auto less = [this](Position a, Position b) { return before(a, b); };
    if (scoped)
        scoped_.insert(std::lower_bound(scoped_.begin(), scoped_.end(), position, less), position);

    // A search under way started before the change: it starts again.
    if (searching_->running()) {
        startSearch();
        return;
    }
    const bool shown = scoped && matchesSearch(position);
    const std::optional<int> row = wasListed ? model_.rowOfPosition(position) : std::nullopt;
    // A note that left the scope or stopped matching loses its row; one that had no row needs
    // nothing.
    if (!shown) {
        if (row)
            model_.removeRowAt(*row);
        return;
    }
    // Where it goes among the other rows, which keep their order.
    const std::vector<Position> &rows = model_.positions();
    const int others = static_cast<int>(rows.size()) - (row ? 1 : 0);
    // Reads the rows as if this note's own row were gone. With 5 rows and the note in row 2,
    // others is 4 and k = 0, 1, 2, 3 reads rows 0, 1, 3, 4.
    const auto other = [&](int k) { return rows[static_cast<std::size_t>(row && k >= *row ? k + 1 : k)]; };
    int low = 0;
    int high = others;
    while (low < high) {
        const int mid = low + (high - low) / 2;
        if (before(other(mid), position))
            low = mid + 1;
        else
            high = mid;
    }
    if (!row) {
        model_.insertPosition(low, position);
        return;
    }
    // low was counted without the note's own row, so it is the index the row has once moved. The
    // redraw comes even when the row stays put, as its contents may have changed.
    model_.moveRow(*row, low);
    model_.rowChanged(low);
}

} // namespace pellum
