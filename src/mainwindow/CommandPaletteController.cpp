#include "mainwindow/CommandPaletteController.h"

#include "app/model/UIState.h"
#include "mainwindow/CommandPaletteHost.h"
#include "mainwindow/CommandTable.h"
#include "vault/DateTexts.h"
#include "vault/TextCompare.h"
#include "vault/Vault.h"

#include <algorithm>

namespace pellum {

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
{
    connect(&ui_, &UIState::showPaletteChanged, this, &CommandPaletteController::followShowPalette);
    connect(&ui_, &UIState::focusModeChanged, this, &CommandPaletteController::changedOutside);
    connect(&host_, &CommandPaletteHost::vaultChanged, this, [this] {
        attachVault();
        changedOutside();
    });
    connect(&host_, &CommandPaletteHost::gateChanged, this, &CommandPaletteController::changedOutside);
    connect(&host_, &CommandPaletteHost::accountChanged, this, &CommandPaletteController::changedOutside);
    attachVault();
    followShowPalette();
}

CommandPaletteController::~CommandPaletteController() = default;

void CommandPaletteController::attachVault()
{
    Vault *vault = host_.vault();
    // A vault that went away leaves the pointer empty but attached_ set.
    if (vault == vault_.data() && (vault != nullptr) == attached_)
        return;
    disconnect(notesConnection_);
    disconnect(passwordsConnection_);
    vault_ = vault;
    attached_ = vault != nullptr;
    if (!vault)
        return;
    notesConnection_ = connect(vault, &Vault::notesChanged, this, &CommandPaletteController::changedOutside);
    passwordsConnection_ = connect(vault, &Vault::passwordsChanged, this, &CommandPaletteController::changedOutside);
}

void CommandPaletteController::followShowPalette()
{
    const bool show = ui_.showPalette();
    if (show == shown_)
        return;
    shown_ = show;
    const bool hadQuery = !query_.isEmpty();
    query_.clear();
    if (show) {
        attachVault();
        setHighlightedValue(0);
        refresh();
    } else {
        stale_ = true;
    }
    if (hadQuery)
        Q_EMIT queryChanged();
    Q_EMIT shownChanged();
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
    if (index == highlighted_)
        return;
    highlighted_ = index;
    Q_EMIT highlightedChanged();
}

void CommandPaletteController::setHighlighted(int index)
{
    setHighlightedValue(index);
}

void CommandPaletteController::moveDown()
{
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

std::vector<Note> CommandPaletteController::matchingNotes()
{
    attachVault();
    if (!vault_)
        return {};
    const QString q = normalizedQuery();
    const std::vector<const Note *> picked = UIState::notePointers(
        *vault_, NoteScope::all(), q, DateContext::system(), q.isEmpty() ? kNotesForEmptyQuery : kNotesForQuery);
    std::vector<Note> notes;
    notes.reserve(picked.size());
    for (const Note *n : picked)
        notes.push_back(*n);
    return notes;
}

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
        close();
        if (row.command.run)
            row.command.run();
        return;
    }
}

void CommandPaletteController::runHighlighted()
{
    run(rows_, highlighted_);
}

void CommandPaletteController::close()
{
    ui_.setShowPalette(false);
    if (!query_.isEmpty()) {
        query_.clear();
        stale_ = true;
        Q_EMIT queryChanged();
    }
}

} // namespace pellum
