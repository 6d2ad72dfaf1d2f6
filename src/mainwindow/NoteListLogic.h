#pragma once

// The note list column apart from drawing it: which notes it lists and in
// what order, its heading texts and the actions of its rows.

#include "app/model/NoteScope.h"
#include "vault/Note.h"

#include <QLocale>
#include <QString>

#include <optional>
#include <vector>

namespace pellum {

class UIState;
class Vault;
struct DateContext;

// The title, or "Adsız not" when it is empty (a title of spaces stays).
QString noteDisplayTitle(const Note &note);

// The locale of the list orders: the current one, or Turkish when the
// process runs in the C locale, which has no collation.
QLocale listLocale();

// A stable sort by display title in the locale's order, runs of digits by
// their value and case ignored. Each title's sort key is made once.
void sortByDisplayTitle(std::vector<Note> &notes, const QLocale &locale = listLocale());
void sortByDisplayTitle(std::vector<const Note *> &notes, const QLocale &locale = listLocale());

// The order of sortByDisplayTitle for two notes: negative, zero or
// positive.
int compareDisplayTitles(const Note &a, const Note &b, const QLocale &locale = listLocale());

// The notes of the scope matching the search (no vault: none), sorted by
// title when asked.
std::vector<Note> listedNotes(
    const Vault *vault, const NoteScope &scope, const QString &search, bool sortByTitle, const DateContext &today);

// The notebook's name, "#" and the tag, "Tüm notlar", "Sabitlenenler", "Bugün".
QString noteListTitle(const NoteScope &scope);
// "12 not".
QString noteCountText(qsizetype count);
// "Burada henüz not yok." for an empty search text (as typed), else
// "Eşleşen not yok.".
QString emptyNoteListText(const QString &search);

// Sort button tooltips: "Başlığa göre sırala" in the scope's order,
// "Tarihe göre sırala" while sorted by title.
QString sortButtonTooltip(bool sortByTitle);

// A click on a row: the note is selected, not opened for editing.
void openListedNote(UIState &ui, const QString &noteID);
// "Sabitle" / "Sabitlemeyi kaldır"; a failure is not reported.
void toggleNotePin(Vault *vault, const QString &noteID);
// "Çöp kutusuna taşı": the selection of that note goes, whether or not the
// vault managed to store the move.
void trashListedNote(Vault *vault, UIState &ui, const QString &noteID);

} // namespace pellum
