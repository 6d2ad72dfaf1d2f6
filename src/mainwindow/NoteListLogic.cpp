#include "mainwindow/NoteListLogic.h"

#include "app/UIState.h"
#include "vault/Vault.h"

#include <QCollator>

#include <algorithm>
#include <exception>
#include <numeric>

namespace pellum {

QString noteDisplayTitle(const Note &note)
{
    return note.payload.title.isEmpty() ? QStringLiteral("Adsız not") : note.payload.title;
}

QLocale listLocale()
{
    QLocale locale;
    if (locale.language() == QLocale::C)
        return QLocale(QLocale::Turkish, QLocale::Turkey);
    return locale;
}

void sortByDisplayTitle(std::vector<Note> &notes, const QLocale &locale)
{
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<QCollatorSortKey> keys;
    keys.reserve(notes.size());
    for (const Note &n : notes)
        keys.push_back(collator.sortKey(noteDisplayTitle(n)));
    std::vector<std::size_t> order(notes.size());
    std::iota(order.begin(), order.end(), std::size_t { 0 });
    std::stable_sort(
        order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a].compare(keys[b]) < 0; });
    std::vector<Note> sorted;
    sorted.reserve(notes.size());
    for (std::size_t i : order)
        sorted.push_back(std::move(notes[i]));
    notes = std::move(sorted);
}

std::vector<Note> listedNotes(
    const Vault *vault, const NoteScope &scope, const QString &search, bool sortByTitle, const DateContext &today)
{
    if (!vault)
        return {};
    std::vector<Note> notes = UIState::notes(*vault, scope, search, today);
    if (sortByTitle)
        sortByDisplayTitle(notes);
    return notes;
}

QString noteListTitle(const NoteScope &scope)
{
    switch (scope.kind()) {
    case NoteScope::Kind::notebook:
        return scope.name();
    case NoteScope::Kind::tag:
        return QLatin1Char('#') + scope.name();
    case NoteScope::Kind::pinned:
        return QStringLiteral("Sabitlenenler");
    case NoteScope::Kind::today:
        return QStringLiteral("Bugün");
    default:
        return QStringLiteral("Tüm notlar");
    }
}

QString noteCountText(qsizetype count)
{
    return QString::number(count) + QStringLiteral(" not");
}

QString emptyNoteListText(const QString &search)
{
    return search.isEmpty() ? QStringLiteral("Burada henüz not yok.") : QStringLiteral("Eşleşen not yok.");
}

QString sortButtonTooltip(bool sortByTitle)
{
    return sortByTitle ? QStringLiteral("Tarihe göre sırala") : QStringLiteral("Başlığa göre sırala");
}

void openListedNote(UIState &ui, const QString &noteID)
{
    ui.setEditingNoteID(std::nullopt);
    ui.setSelectedNoteID(noteID);
}

void toggleNotePin(Vault *vault, const QString &noteID)
{
    if (!vault)
        return;
    try {
        vault->togglePinned(noteID);
    } catch (const std::exception &) {
        // The list stays as it was.
    }
}

void trashListedNote(Vault *vault, UIState &ui, const QString &noteID)
{
    if (!vault)
        return;
    try {
        vault->setDeleted(noteID, true);
    } catch (const std::exception &) {
        // The note stays; its selection still goes.
    }
    if (ui.selectedNoteID() == noteID)
        ui.setSelectedNoteID(std::nullopt);
}

} // namespace pellum
