#pragma once

// What the sidebar shows and does, apart from drawing it: the counts of one
// pass over the vault, the scope and notebook rows, the top tags, the
// actions of its rows and buttons, and the caption of the sync row.

#include "app/model/NoteScope.h"
#include "app/model/UIState.h"
#include "vault/Date.h"
#include "vault/VaultFile.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace pellum {

class Vault;
struct DateContext;
struct SyncStatus;

// The numbers of the scope rows, the notebook list with its counts and the
// tag counts, all from one pass over the notes. Names are compared under
// canonical equivalence, like the list queries.
struct SidebarCounts {
    qsizetype all = 0;
    qsizetype pinned = 0;
    qsizetype today = 0;
    qsizetype passwords = 0;
    qsizetype passwordsToReview = 0;
    // Built-in names, custom ones, then those the active notes use.
    QStringList notebooks;
    // Active notes per notebook, keyed by the NFC form of the name.
    QHash<QString, qsizetype> notebookNotes;
    // Most used first, equal counts in plain text order.
    std::vector<UIState::TagCount> tags;

    qsizetype notesIn(const QString &notebook) const;
};

SidebarCounts sidebarCounts(const Vault &vault, const DateContext &today);

// Shared notes as the share manager knows them.
struct SharingCounts {
    bool canShare = false;
    qsizetype notes = 0;
    qsizetype accepted = 0;
    qsizetype pending = 0;
};

// One row of the scope and notebook sections.
struct ScopeRow {
    std::optional<QString> symbol;
    std::optional<QString> dot;
    NoteScope scope;
    qsizetype badge = 0;
    qsizetype count = 0;
    bool countHidden = false;
    bool selected = false;

    QString label() const;
    friend bool operator==(const ScopeRow &, const ScopeRow &) = default;
};

// "Tüm notlar", "Sabitlenenler", …, the notebook's name, "#" and the tag.
QString scopeLabel(const NoteScope &scope);

// The scope rows; `counts` is none without an open vault. The shared row
// stands only while sharing is possible or shared notes are known.
std::vector<ScopeRow> scopeRows(
    const SidebarCounts *counts, const SharingCounts &sharing, const NoteScope &current);
// One row per notebook of the open vault; none without one.
std::vector<ScopeRow> notebookRows(const SidebarCounts *counts, const NoteScope &current);

// The tags the sidebar shows: the first 16.
inline constexpr std::size_t kSidebarTagLimit = 16;
std::vector<UIState::TagCount> sidebarTags(const std::vector<UIState::TagCount> &all);

// A row or chip was chosen: the scope changes and focus mode ends.
void selectScope(UIState &ui, const NoteScope &scope);

// "Yeni not" (the sidebar's button, the menu command and the palette's):
// a blank note in the scope's notebook or tag (pinned under the pinned
// scope), so that it stays in the list on screen, opened for editing. The
// scopes that list no notes turn into all first. Does nothing without a
// vault; a failure changes no selection.
void newNote(UIState &ui, Vault *vault);

// The new-notebook field of the sidebar.
struct NotebookField {
    bool adding = false;
    QString text;
};

// Return in the field: adds the trimmed name to the custom notebooks (not a
// blank or built-in one), selects it when it is not blank, empties and
// closes the field.
void commitNewNotebook(NotebookField &field, UIState &ui, Vault *vault);

// The second line of the sync row: "Hesapsız kasa" without a server account,
// else the age of the last sync ("henüz yok" before the first) after the
// count of changes waiting, as in "3 bekleyen · 1 dk önce".
QString syncCaption(const std::optional<AccountInfo> &account, const std::optional<Date> &lastSyncAt,
    qsizetype pendingChanges, const DateContext &context);

// What the sync row shows for a status: its symbol, text and colour, and
// whether the tile has the success background (else the neutral tile).
struct SyncRowLook {
    enum class Tone { secondary, success, warning, danger };
    QString symbol;
    QString text;
    Tone tone = Tone::secondary;
    bool successTile = false;
    friend bool operator==(const SyncRowLook &, const SyncRowLook &) = default;
};

SyncRowLook syncRowLook(const SyncStatus &status);

} // namespace pellum
