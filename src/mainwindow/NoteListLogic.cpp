/*
 * Works out the titles, title order and heading texts of the note list and carries out its row
 * actions on the vault and the UI state. Sorting turns each display title into a collation key in
 * one shared byte buffer, sorts indexes by those keys, then rearranges the notes or pointers.
 * Comparing two titles uses the same per-thread collator, so both ways give one order and a single
 * note can be placed into a list sorted earlier. The two actions that change the vault swallow its
 * exceptions.
 */
#include "mainwindow/NoteListLogic.h"

#include "app/model/UIState.h"
#include "vault/DateTexts.h"
#include "vault/Vault.h"

#include <unicode/ucol.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <numeric>
#include <string>
#include <string_view>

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

namespace {

// One ICU collator per locale and thread, opened once: numeric order of
// digit runs, case ignored (secondary strength), as QCollator sets it up.
class TitleCollator {
public:
    // A failed open leaves collator_ null, and appendKey() and compare() then fall back to plain
    // code unit order. U_FAILURE ignores ICU's warnings, so a locale without rules of its own
    // still gets a collator with the default ones.
    explicit TitleCollator(const QLocale &locale)
    {
        UErrorCode status = U_ZERO_ERROR;
        collator_ = ucol_open(locale.name().toLatin1().constData(), &status);
        if (U_FAILURE(status) || !collator_) {
            collator_ = nullptr;
            return;
        }
        ucol_setAttribute(collator_, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
        ucol_setAttribute(collator_, UCOL_STRENGTH, UCOL_SECONDARY, &status);
    }
    ~TitleCollator()
    {
        if (collator_)
            ucol_close(collator_);
    }
    // The destructor closes the collator, so a copy would close it a second time.
    TitleCollator(const TitleCollator &) = delete;
    TitleCollator &operator=(const TitleCollator &) = delete;

    // Holds one collator per thread, for the locale asked for last. Asking for another locale
    // destroys it, so the reference must not be kept past the next call; switching back and forth
    // between two locales opens a collator each time.
    static TitleCollator &forLocale(const QLocale &locale)
    {
        thread_local QString name;
        thread_local std::unique_ptr<TitleCollator> shared;
        if (!shared || name != locale.name()) {
            shared = std::make_unique<TitleCollator>(locale);
            name = locale.name();
        }
        return *shared;
    }

    // Appends the sort key of the text to the arena (without its final zero).
    void appendKey(const QString &text, std::string &arena)
    {
        if (!collator_) {
            // Without a collator: the UTF-16 units, big-endian, as a last resort.
            for (QChar c : text) {
                // High byte first, so that comparing bytes gives the order of the units: "a" (00
                // 61) comes before "ş" (01 5F). compare() without a collator orders by units too,
                // which keeps the two in agreement.
                arena.push_back(static_cast<char>(c.unicode() >> 8));
                arena.push_back(static_cast<char>(c.unicode() & 0xFF));
            }
            return;
        }
        const auto *units = reinterpret_cast<const UChar *>(text.utf16());
        const auto length = static_cast<int32_t>(text.size());
        const std::size_t start = arena.size();
        // A first guess at the room needed: a title of 20 units gets 144 bytes. start is kept as
        // an offset, not a pointer, because resize() may move the buffer.
        arena.resize(start + 64 + 4 * text.size());
        int32_t n = ucol_getSortKey(
            collator_, units, length, reinterpret_cast<uint8_t *>(arena.data() + start), static_cast<int32_t>(arena.size() - start));
        // ucol_getSortKey returns the full length needed, final zero included, even when the room
        // was too small. So a second call with exactly n bytes is enough.
        if (n > static_cast<int32_t>(arena.size() - start)) {
            arena.resize(start + static_cast<std::size_t>(n));
            n = ucol_getSortKey(collator_, units, length, reinterpret_cast<uint8_t *>(arena.data() + start), n);
        }
        // Drop the terminating zero: keys then compare as plain byte strings.
        arena.resize(start + static_cast<std::size_t>(std::max(0, n - 1)));
    }

    // Equal means equal at secondary strength, so titles that differ just in case give 0 and the
    // caller has to break the tie.
    int compare(const QString &a, const QString &b)
    {
        if (!collator_) {
            const int order = QStringView(a).compare(QStringView(b), Qt::CaseSensitive);
            return order < 0 ? -1 : (order > 0 ? 1 : 0);
        }
        return static_cast<int>(ucol_strcoll(collator_, reinterpret_cast<const UChar *>(a.utf16()),
            static_cast<int32_t>(a.size()), reinterpret_cast<const UChar *>(b.utf16()), static_cast<int32_t>(b.size())));
    }

private:
    UCollator *collator_ = nullptr;
};

// The permutation that orders the titles, stable.
template <typename Title> std::vector<std::size_t> titleOrder(std::size_t count, Title title, const QLocale &locale)
{
    TitleCollator &collator = TitleCollator::forLocale(locale);
    std::string arena;
    arena.reserve(count * 24);
    std::vector<std::size_t> offsets;
    offsets.reserve(count + 1);
    for (std::size_t i = 0; i < count; ++i) {
        offsets.push_back(arena.size());
        collator.appendKey(title(i), arena);
    }
    // One more offset than titles marks the end of the last key. Keys of 5, 7 and 4 bytes give
    // offsets 0, 5, 12, 16, and key 1 is the bytes from 5 up to 12. The views are taken after the
    // arena is complete, since growing it would leave them dangling.
    offsets.push_back(arena.size());
    auto key = [&](std::size_t i) {
        return std::string_view(arena.data() + offsets[i], offsets[i + 1] - offsets[i]);
    };
    // order[k] is the index of the title that belongs in place k, not the place that title k goes
    // to.
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t { 0 });
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
    return order;
}

} // namespace

void sortByDisplayTitle(std::vector<Note> &notes, const QLocale &locale)
{
    const auto order = titleOrder(notes.size(), [&](std::size_t i) { return noteDisplayTitle(notes[i]); }, locale);
    std::vector<Note> sorted;
    sorted.reserve(notes.size());
    // Each index occurs once in the order, so no note is moved from twice.
    for (std::size_t i : order)
        sorted.push_back(std::move(notes[i]));
    notes = std::move(sorted);
}

void sortByDisplayTitle(std::vector<const Note *> &notes, const QLocale &locale)
{
    const auto order = titleOrder(notes.size(), [&](std::size_t i) { return noteDisplayTitle(*notes[i]); }, locale);
    std::vector<const Note *> sorted;
    sorted.reserve(notes.size());
    for (std::size_t i : order)
        sorted.push_back(notes[i]);
    notes = std::move(sorted);
}

int compareDisplayTitles(const Note &a, const Note &b, const QLocale &locale)
{
    return TitleCollator::forLocale(locale).compare(noteDisplayTitle(a), noteDisplayTitle(b));
}

std::vector<Note> listedNotes(
    const Vault *vault, const NoteScope &scope, const QString &search, bool sortByTitle, const DateContext &today)
{
    if (!vault)
        return {};
    // Pointers are sorted rather than whole notes; the copies are made last, in the final order,
    // and belong to the caller.
    std::vector<const Note *> picked = UIState::notePointers(*vault, scope, search, today);
    if (sortByTitle)
        sortByDisplayTitle(picked);
    std::vector<Note> notes;
    notes.reserve(picked.size());
    for (const Note *n : picked)
        notes.push_back(*n);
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
    // Editing ends before the selection changes, so no note is still marked as being edited when
    // the new one is selected.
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
    // Compared after the vault call, and cleared just for this note: trashing another row leaves
    // the selection alone. With nothing selected the comparison is false.
    if (ui.selectedNoteID() == noteID)
        ui.setSelectedNoteID(std::nullopt);
}

} // namespace pellum
