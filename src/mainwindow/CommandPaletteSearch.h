#pragma once

// The note and password searches of the command palette. They give what the
// lists' queries give (all notes outside the trash matching in title, body
// or a tag, pinned first, then newest first; entries matching in title, user
// name or address, entries to review first, then by title) cut to a limit,
// but keep the folded texts of the vault between keystrokes, so that a
// keystroke costs one pass of plain substring tests. The folded copies are
// refreshed entry by entry when the vault's lists change.

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <vector>

#include "vault/Date.h"
#include "vault/Note.h"
#include "vault/PasswordEntry.h"

namespace pellum {

class Vault;

class CommandPaletteSearch {
public:
    // The next search re-reads the notes (or the entries) of the vault.
    void notesChanged() { notesStale_ = true; }
    void passwordsChanged() { passwordsStale_ = true; }
    // Forgets everything, e.g. when another vault opens or the vault closes.
    void clear();

    // The query is used as given (trim it first); an empty query lists all.
    std::vector<Note> notes(const Vault &vault, const QString &query, std::size_t limit);
    std::vector<PasswordEntry> passwords(const Vault &vault, const QString &query, std::size_t limit);

private:
    struct FoldedNote {
        QString id;
        std::size_t index = 0; // in Vault::notes()
        bool pinned = false;
        Date modifiedAt;
        QString title, body;
        QStringList tags;
        QString foldedTitle, foldedBody;
        QStringList foldedTags;
    };
    struct FoldedPassword {
        QString id;
        std::size_t index = 0; // in Vault::passwords()
        bool needsReview = false;
        QString title, username, url;
        QString foldedTitle, foldedUsername, foldedURL;
    };

    void syncNotes(const Vault &vault);
    void syncPasswords(const Vault &vault);

    const Vault *notesVault_ = nullptr;
    const Vault *passwordsVault_ = nullptr;
    bool notesStale_ = true;
    bool passwordsStale_ = true;
    std::size_t noteCount_ = 0;
    std::size_t passwordCount_ = 0;
    std::vector<FoldedNote> notes_;
    std::vector<FoldedPassword> passwords_;
};

} // namespace pellum
