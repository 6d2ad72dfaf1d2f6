/*
 * Turns the view state, the vault and the host's answers into the palette's row list. Changes to
 * what the rows show end in refresh(), directly or through changedOutside(), which rebuilds only
 * while the palette is shown. A note search begun during refresh() comes back through
 * notesFound(), which stores the answer and calls refresh() again to show it. notesEpoch_ ties the
 * two together: it grows when the notes or the vault change, and an answer counts as complete only
 * while its epoch is the current one.
 */
#include "mainwindow/CommandPaletteController.h"

#include "app/model/UIState.h"
#include "mainwindow/CommandPaletteHost.h"
#include "mainwindow/CommandTable.h"
#include "mainwindow/LatestSearch.h"
#include "platform/AssignIfChanged.h"
#include "vault/DateTexts.h"
#include "vault/FoldedTexts.h"
#include "vault/SearchQuery.h"
#include "vault/TextCompare.h"
#include "vault/Vault.h"

#include <algorithm>

namespace pellum {

// The prefix keeps the kinds apart: a note and a password entry that both have the id "42" give
// "n42" and "p42".
QString CommandPaletteController::Row::id() const
{
    switch (kind) {
    case Kind::note:
        return QLatin1Char('n') + note.id;
    case Kind::password:
        return QLatin1Char('p') + entry.id;
    case Kind::command:
        break;
    }
    return QLatin1Char('c') + command.id;
}

CommandPaletteController::CommandPaletteController(UIState &ui, CommandPaletteHost &host, QObject *parent)
    : QObject(parent)
    , ui_(ui)
    , host_(host)
    , noteSearch_(new LatestSearch(this))
{
    connect(&ui_, &UIState::showPaletteChanged, this, &CommandPaletteController::followShowPalette);
    connect(&ui_, &UIState::focusModeChanged, this, &CommandPaletteController::changedOutside);
    // The vault is attached here even while the palette is hidden, when changedOutside() builds
    // nothing, so the connections to the old vault and the notes found in it are dropped at once.
    connect(&host_, &CommandPaletteHost::vaultChanged, this, [this] {
        attachVault();
        changedOutside();
    });
    connect(&host_, &CommandPaletteHost::gateChanged, this, &CommandPaletteController::changedOutside);
    connect(&host_, &CommandPaletteHost::accountChanged, this, &CommandPaletteController::changedOutside);
    attachVault();
    followShowPalette();
}

// Sort keys of the notes that are not deleted, each with its position in the vault's list. A
// running search shares ownership, so resetting orderKeys_ does not take them away from it.
struct CommandPaletteController::OrderKeys {
    std::vector<UIState::ListKey> keys;
};

CommandPaletteController::~CommandPaletteController() = default;

bool CommandPaletteController::searchingNotes() const
{
    return noteSearch_->running();
}

// Clearing foundFor_ is enough to make the stored answer unusable: matchingNotes() handles an
// empty query before it compares with foundFor_.
void CommandPaletteController::forgetFoundNotes()
{
    noteSearch_->stop();
    returnHeld_ = false;
    foundFor_.clear();
    found_.clear();
}

void CommandPaletteController::attachVault()
{
    Vault *vault = host_.vault();
    // A vault that went away leaves the pointer empty but attached_ set.
    if (vault == vault_.data() && (vault != nullptr) == attached_)
        return;
    disconnect(notesConnection_);
    disconnect(passwordsConnection_);
    forgetFoundNotes();
    orderKeys_.reset();
    // Positions and answers from the previous vault must not be read against the new one, even if
    // the query is the same.
    ++notesEpoch_;
    vault_ = vault;
    attached_ = vault != nullptr;
    if (!vault)
        return;
    notesConnection_ = connect(vault, &Vault::notesChanged, this, &CommandPaletteController::notesChangedOutside);
    passwordsConnection_ = connect(vault, &Vault::passwordsChanged, this, &CommandPaletteController::changedOutside);
}

void CommandPaletteController::followShowPalette()
{
    const bool show = ui_.showPalette();
    if (show == shown_)
        return;
    shown_ = show;
    const bool hadQuery = !query_.isEmpty();
    // Emptied before refresh(), so a new showing builds the rows of an empty query. The signals
    // wait until the state is complete.
    query_.clear();
    if (show) {
        attachVault();
        setHighlightedValue(0);
        refresh();
    } else {
        stale_ = true;
        forgetFoundNotes();
    }
    if (hadQuery)
        Q_EMIT queryChanged();
    Q_EMIT shownChanged();
}

// The sort keys hold positions in the notes list, so they go with any change. The epoch must grow
// before changedOutside(), or refresh() would take the stored answer as current. A held Return
// stays held and waits for the search that refresh() starts over the changed notes.
void CommandPaletteController::notesChangedOutside()
{
    ++notesEpoch_;
    orderKeys_.reset();
    noteSearch_->stop();
    changedOutside();
}

void CommandPaletteController::changedOutside()
{
    if (shown_)
        refresh();
    else
        stale_ = true;
}

void CommandPaletteController::setQuery(const QString &text)
{
    if (text == query_)
        return;
    query_ = text;
    returnHeld_ = false;
    setHighlightedValue(0);
    refresh();
    Q_EMIT queryChanged();
}

QString CommandPaletteController::normalizedQuery() const
{
    return trimmedSpacesAndTabs(query_);
}

void CommandPaletteController::setHighlightedValue(int index)
{
    assignIfChanged(highlighted_, index, this, &CommandPaletteController::highlightedChanged);
}

void CommandPaletteController::setHighlighted(int index)
{
    setHighlightedValue(index);
}

void CommandPaletteController::moveDown()
{
    // With no rows the last index is taken as 0, not -1. With three rows and the last one
    // highlighted, min(2 + 1, 2) leaves the highlight at 2.
    const int last = rows_.empty() ? 0 : static_cast<int>(rows_.size()) - 1;
    setHighlightedValue(std::min(highlighted_ + 1, last));
}

void CommandPaletteController::moveUp()
{
    setHighlightedValue(std::max(highlighted_ - 1, 0));
}

void CommandPaletteController::setAppearance(Appearance appearance)
{
    if (appearance == appearance_)
        return;
    appearance_ = appearance;
    changedOutside();
}

// Gives the notes to show right now, and starts a search when the stored answer does not fit the
// query and the current notes. Until that search is over, the result is what foundStillMatching()
// can offer.
std::vector<Note> CommandPaletteController::matchingNotes()
{
    attachVault();
    if (!vault_)
        return {};
    const QString q = normalizedQuery();
    if (q.isEmpty()) {
        noteSearch_->stop();
        // The newest few: no search.
        std::vector<Note> notes;
        for (const Note *n :
            UIState::notePointers(*vault_, NoteScope::all(), q, DateContext::system(), kNotesForEmptyQuery))
            notes.push_back(*n);
        return notes;
    }
    // notesFound() sets both values before it calls refresh(), so that rebuild ends here and does
    // not start the same search again.
    if (q == foundFor_ && foundEpoch_ == notesEpoch_) {
        // A search for another query would only be let go.
        noteSearch_->stop();
        return found_;
    }
    // A running search for the same text over the same notes is left to go on. Typing a space
    // after "tax" or a change of the gate rebuilds the rows, but the trimmed query is still "tax".
    if (!noteSearch_->running() || searchingFor_ != q || searchEpoch_ != notesEpoch_)
        startNoteSearch(q);
    return foundStillMatching(q);
}

// Fills the gap while a search runs: after "ta" has found some notes, typing "tax" shows at once
// those among them that hold "tax". Each note is looked up by id and read from the vault again,
// since it may have moved, changed or been deleted since it was found. The caller has checked that
// there is a vault.
std::vector<Note> CommandPaletteController::foundStillMatching(const QString &query) const
{
    std::vector<Note> notes;
    // Without the folded texts at hand, looking would wait for them.
    if (found_.empty() || !vault_->foldedNotesReady())
        return notes;
    const SearchQuery search(query);
    const std::vector<Note> &listed = vault_->notes();
    const FoldedTexts::Items &folded = vault_->foldedNotes();
    for (const Note &was : found_) {
        const std::optional<std::size_t> at = vault_->noteNames().position(was.id);
        if (at && !listed[*at].deleted && folded[*at]->contains(search))
            notes.push_back(listed[*at]);
    }
    return notes;
}

namespace {

// The first notes in the palette's order (pinned first, then newest) whose
// texts hold the query.
std::optional<std::vector<std::uint32_t>> firstMatching(std::vector<UIState::ListKey> keys,
    const FoldedTexts::Items &items, const SearchQuery &query, std::size_t limit, const std::atomic<bool> &stop)
{
    // Sorting comes before matching so that the limit keeps the first notes in list order. It
    // works on a copy of the keys, because other searches may share the originals.
    std::sort(keys.begin(), keys.end(),
        [](const UIState::ListKey &a, const UIState::ListKey &b) { return UIState::listedBefore(false, a, b); });
    if (stop.load(std::memory_order_relaxed))
        return std::nullopt;
    std::vector<std::uint32_t> candidates;
    candidates.reserve(keys.size());
    for (const UIState::ListKey &k : keys)
        candidates.push_back(static_cast<std::uint32_t>(k.position));
    return FoldedTexts::matching(items, candidates, query, limit, stop);
}

} // namespace

// The keys are gathered here, on the calling thread, so the search itself works from them and the
// folded texts and does not read the vault's notes.
void CommandPaletteController::startNoteSearch(const QString &query)
{
    if (!orderKeys_) {
        auto order = std::make_shared<OrderKeys>();
        const std::vector<Note> &notes = vault_->notes();
        order->keys.reserve(notes.size());
        for (std::size_t i = 0; i < notes.size(); ++i)
            if (!notes[i].deleted)
                order->keys.push_back(UIState::ListKey::of(notes[i], i));
        orderKeys_ = std::move(order);
    }
    searchingFor_ = query;
    searchEpoch_ = notesEpoch_;
    noteSearch_->start(
        *vault_,
        [order = orderKeys_, search = SearchQuery(query)](
            const FoldedTexts::Items &items, const std::atomic<bool> &stop) {
            return firstMatching(order->keys, items, search, kNotesForQuery, stop);
        },
        [this](std::vector<std::uint32_t> positions) { notesFound(std::move(positions)); });
}

void CommandPaletteController::notesFound(std::vector<std::uint32_t> positions)
{
    // A change of the notes stops the search; this one ran over them as
    // they still are.
    if (!vault_ || searchEpoch_ != notesEpoch_)
        return;
    const std::vector<Note> &listed = vault_->notes();
    std::vector<Note> notes;
    notes.reserve(positions.size());
    for (const std::uint32_t p : positions)
        if (p < listed.size())
            notes.push_back(listed[p]);
    found_ = std::move(notes);
    foundFor_ = searchingFor_;
    foundEpoch_ = searchEpoch_;
    if (!shown_ || normalizedQuery() != foundFor_)
        return;
    // The rows are rebuilt before a held Return runs, so it acts on the list with the found notes
    // in it.
    refresh();
    if (returnHeld_)
        runHighlighted();
}

// An empty query lists no password entries, and neither does a closed gate, whatever the query is.
std::vector<PasswordEntry> CommandPaletteController::matchingPasswords()
{
    attachVault();
    if (!vault_)
        return {};
    const QString q = normalizedQuery();
    if (q.isEmpty())
        return {};
    if (!host_.passwordsOpen())
        return {};
    std::vector<PasswordEntry> entries;
    for (const PasswordEntry *listed : UIState::passwordPointers(*vault_, q, kPasswords)) {
        // A row shows the title and the user name; the secrets stay in the
        // vault.
        PasswordEntry &e = entries.emplace_back(*listed);
        e.payload.password.clear();
        e.payload.otpauth.clear();
        e.payload.notes.clear();
    }
    return entries;
}

std::vector<PaletteCommand> CommandPaletteController::matchingCommands() const
{
    std::vector<PaletteCommand> table = paletteCommands(ui_, host_, appearance_);
    const QString q = normalizedQuery();
    if (q.isEmpty())
        return table;
    std::erase_if(table, [&](const PaletteCommand &c) { return !localizedContains(c.title, q); });
    return table;
}

void CommandPaletteController::refresh()
{
    stale_ = false;
    std::vector<Row> rows;
    const std::vector<Note> notes = matchingNotes();
    const std::vector<PasswordEntry> entries = matchingPasswords();
    const std::vector<PaletteCommand> commands = matchingCommands();
    rows.reserve(notes.size() + entries.size() + commands.size());
    for (const Note &n : notes) {
        Row row;
        row.kind = Row::Kind::note;
        row.note = n;
        rows.push_back(std::move(row));
    }
    for (const PasswordEntry &e : entries) {
        Row row;
        row.kind = Row::Kind::password;
        row.entry = e;
        rows.push_back(std::move(row));
    }
    for (const PaletteCommand &c : commands) {
        Row row;
        row.kind = Row::Kind::command;
        row.command = c;
        rows.push_back(std::move(row));
    }
    // Rows and counts are all in place before the signal. The counts mark where each kind begins:
    // with two notes and one password entry, the commands start at row 3.
    rows_ = std::move(rows);
    noteRows_ = static_cast<qsizetype>(notes.size());
    passwordRows_ = static_cast<qsizetype>(entries.size());
    Q_EMIT rowsChanged();
}

void CommandPaletteController::run(const std::vector<Row> &rows, int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= rows.size())
        return;
    // A copy: closing rebuilds the list the reference may point into.
    const Row row = rows[static_cast<std::size_t>(index)];
    switch (row.kind) {
    case Row::Kind::note:
        ui_.setScope(NoteScope::all());
        ui_.setEditingNoteID(std::nullopt);
        ui_.setSelectedNoteID(row.note.id);
        close();
        return;
    case Row::Kind::password:
        ui_.setScope(NoteScope::passwords());
        ui_.setSelectedPasswordID(row.entry.id);
        close();
        return;
    case Row::Kind::command:
        // The command runs from the local copy of the row, after the palette has closed, so what
        // it changes in the view state does not rebuild a list still on screen.
        close();
        if (row.command.run)
            row.command.run();
        return;
    }
}

void CommandPaletteController::runHighlighted()
{
    // Notes stand above commands, so the row under the highlight can change when the search ends:
    // row 0 may be a command now and a note a moment later. Holding Return avoids running the
    // wrong one.
    if (shown_ && noteSearch_->running()) {
        returnHeld_ = true;
        return;
    }
    returnHeld_ = false;
    run(rows_, highlighted_);
}

void CommandPaletteController::close()
{
    ui_.setShowPalette(false);
    // When hiding the palette has already led to followShowPalette(), the query is empty by now.
    // This covers a call while the palette was not shown.
    if (!query_.isEmpty()) {
        query_.clear();
        stale_ = true;
        Q_EMIT queryChanged();
    }
}

} // namespace pellum
