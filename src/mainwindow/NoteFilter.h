#pragma once

// The note list's query in one pass over the vault: the notes of a scope
// that contain the search text, in the list's order. Same results as
// UIState::notes (the same case- and diacritic-blind containment and the
// same order), without copying the notes it leaves out and without
// normalising whole texts: each character is folded through a table and the
// search stops at the first hit.

#include "app/NoteScope.h"
#include "vault/Note.h"

#include <QString>

#include <string>
#include <vector>

namespace pellum {

class Vault;
struct DateContext;

// A search text folded once: canonical decomposition, combining marks
// dropped, dotless ı as i, case folded.
class FoldedSearch {
public:
    // The text as given; trimming is the caller's.
    explicit FoldedSearch(const QString &needle);
    bool isEmpty() const { return needle_.empty(); }
    // Whether the folded haystack contains the folded needle.
    bool foundIn(const QString &haystack) const;

    // The folded form of a whole text (for tests).
    static QString fold(const QString &text);

private:
    std::u16string needle_;
};

// The same, as pointers into the vault's note list (valid until it changes).
std::vector<const Note *> scopeNotePointers(
    const Vault &vault, const NoteScope &scope, const QString &query, const DateContext &today);
std::vector<Note> scopeNotes(const Vault &vault, const NoteScope &scope, const QString &query, const DateContext &today);

} // namespace pellum
