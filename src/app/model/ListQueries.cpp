// The list queries of the view state: which notes and password entries the
// lists show, the notebooks and the tags. They read the open vault; the
// searches test the search forms the vault keeps (FoldedTexts).

#include "app/model/UIState.h"

#include "platform/UserDefaults.h"
#include "vault/DateTexts.h"
#include "vault/NotebookNames.h"
#include "vault/SearchQuery.h"
#include "vault/TextCompare.h"
#include "vault/Vault.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>

#include <algorithm>
#include <cmath>
#include <exception>

namespace pellum {

namespace {

// Compares with plainTextEqual rather than QStringList::contains, so spellings which that function
// treats as equal count as one name. Each call scans the whole list.
bool containsPlain(const QStringList &list, const QString &name)
{
    return std::any_of(list.begin(), list.end(), [&](const QString &n) { return plainTextEqual(n, name); });
}

// The current day of the context as a half-open range of milliseconds,
// worked out once for a whole list.
struct DayRange {
    qint64 begin = 0;
    qint64 end = 0;

    // Floor rounds down on both sides of 1970: -0.5 ms becomes -1, where a bare cast would give 0
    // and move the moment across a millisecond boundary. The date is clamped before the
    // multiplication because casting a double outside the qint64 range is undefined.
    static qint64 milliseconds(Date d)
    {
        return static_cast<qint64>(std::floor(d.clamped().secondsSince1970 * 1000.0));
    }
    bool contains(Date d) const
    {
        const qint64 ms = milliseconds(d);
        return ms >= begin && ms < end;
    }
};

// The end is the start of the next calendar day, not begin plus 24 hours, so a day on which the
// clocks change in the context's zone spans its real 23 or 25 hours.
DayRange currentDay(const DateContext &context)
{
    const QDate day = QDateTime::fromMSecsSinceEpoch(DayRange::milliseconds(context.now()), context.zone).date();
    return { day.startOfDay(context.zone).toMSecsSinceEpoch(),
        day.addDays(1).startOfDay(context.zone).toMSecsSinceEpoch() };
}

// The first `limit` of the picked positions in the order `before`, which
// breaks ties by position (so that equal keys keep the vault's order).
template <typename Before> void keepFirst(std::vector<std::size_t> &picked, std::size_t limit, Before before)
{
    // With limit 50 and 1000 picked positions, partial_sort orders just the first 50 and the
    // resize drops the rest; with 30 picked, all 30 are sorted. Neither sort is stable, which is
    // why the comparators must end with the position.
    const std::size_t kept = std::min(limit, picked.size());
    if (kept == picked.size())
        std::sort(picked.begin(), picked.end(), before);
    else
        std::partial_sort(picked.begin(), picked.begin() + static_cast<std::ptrdiff_t>(kept), picked.end(), before);
    picked.resize(kept);
}

} // namespace

std::vector<Note> UIState::notes(const Vault &vault, const NoteScope &scope, const QString &query)
{
    return notes(vault, scope, query, DateContext::system());
}

std::vector<Note> UIState::notes(
    const Vault &vault, const NoteScope &scope, const QString &query, const DateContext &today)
{
    // The notes are copied out of the vault's list, so the result stays usable after that list
    // changes, unlike the pointers of notePointers.
    const std::vector<const Note *> picked = notePointers(vault, scope, query, today);
    std::vector<Note> out;
    out.reserve(picked.size());
    for (const Note *n : picked)
        out.push_back(*n);
    return out;
}

// Works in two steps: filter the vault's list down to positions, then order and cut these with
// keepFirst. The returned pointers lead into the list vault.notes() returns, so they hold only
// until that list changes or goes away.
std::vector<const Note *> UIState::notePointers(
    const Vault &vault, const NoteScope &scope, const QString &query, const DateContext &today, std::size_t limit)
{
    using Kind = NoteScope::Kind;
    if (scope.kind() == Kind::shared)
        return {};
    const bool inTrash = scope.kind() == Kind::trash;
    // Worked out only for the today scope; for the other kinds the range stays empty and is not
    // read.
    const DayRange day = scope.kind() == Kind::today ? currentDay(today) : DayRange {};
    const QString scopeName = scope.name().normalized(QString::NormalizationForm_C);
    // Tries the raw comparison first, so a name stored in the scope's normalised spelling costs no
    // normalisation. An "é" stored as "e" plus a combining accent still matches the
    // single-character form.
    const auto sameName = [&scopeName](const QString &name) {
        return name == scopeName || name.normalized(QString::NormalizationForm_C) == scopeName;
    };
    // A query of nothing but spaces and tabs counts as no search, so the list is then filtered by
    // scope alone.
    const QString trimmed = trimmedSpacesAndTabs(query);
    const SearchQuery search(trimmed);
    const bool searching = !trimmed.isEmpty();

    const std::vector<Note> &listed = vault.notes();
    // Requested only for a search. Entry i must belong to note i of the vault's list, since the
    // loop below reads both with the same index.
    const std::vector<FoldedTexts::Item> *folded = searching ? &vault.foldedNotes() : nullptr;
    std::vector<std::size_t> picked;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const Note &n = listed[i];
        // The trash takes only deleted notes and the other scopes only undeleted ones, so the
        // cases below need not test this again.
        if (n.deleted != inTrash)
            continue;
        bool keep = true;
        switch (scope.kind()) {
        case Kind::trash:
            keep = vault.trashShows(n.id, n.payload.modifiedAt);
            break;
        case Kind::pinned:
            keep = n.payload.pinned;
            break;
        case Kind::today:
            keep = day.contains(n.payload.modifiedAt);
            break;
        case Kind::notebook:
            keep = sameName(n.payload.notebook);
            break;
        case Kind::tag:
            keep = std::any_of(n.payload.tags.begin(), n.payload.tags.end(), sameName);
            break;
        default:
            break;
        }
        // The text search comes last, so it runs only on notes the scope has let through.
        if (keep && folded)
            keep = (*folded)[i].contains(search);
        if (keep)
            picked.push_back(i);
    }

    // Outside the trash pinned notes first; then newest first.
    const bool pinsLead = !inTrash;
    // A pinned note from Monday comes before an unpinned one from Tuesday; in the trash the pin is
    // ignored and Tuesday's comes first.
    keepFirst(picked, limit, [&listed, pinsLead](std::size_t a, std::size_t b) {
        const NotePayload &x = listed[a].payload;
        const NotePayload &y = listed[b].payload;
        if (pinsLead && x.pinned != y.pinned)
            return x.pinned;
        if (x.modifiedAt != y.modifiedAt)
            return x.modifiedAt > y.modifiedAt;
        return a < b;
    });
    std::vector<const Note *> out;
    out.reserve(picked.size());
    for (std::size_t i : picked)
        out.push_back(&listed[i]);
    return out;
}

std::vector<PasswordEntry> UIState::passwords(const Vault &vault, const QString &query)
{
    const std::vector<const PasswordEntry *> picked = passwordPointers(vault, query);
    std::vector<PasswordEntry> out;
    out.reserve(picked.size());
    for (const PasswordEntry *e : picked)
        out.push_back(*e);
    return out;
}

// Follows the same scheme as notePointers: the folded forms are read by the index of the entry,
// and the pointers are valid only while the vault's password list stays unchanged.
std::vector<const PasswordEntry *> UIState::passwordPointers(
    const Vault &vault, const QString &query, std::size_t limit)
{
    const QString trimmed = trimmedSpacesAndTabs(query);
    const SearchQuery search(trimmed);
    const std::vector<PasswordEntry> &entries = vault.passwords();
    const std::vector<FoldedTexts::Item> *folded = trimmed.isEmpty() ? nullptr : &vault.foldedPasswords();
    std::vector<std::size_t> picked;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (!entries[i].deleted && (!folded || (*folded)[i].contains(search)))
            picked.push_back(i);
    // Entries to review first, then by title.
    keepFirst(picked, limit, [&entries](std::size_t a, std::size_t b) {
        const PasswordPayload &x = entries[a].payload;
        const PasswordPayload &y = entries[b].payload;
        if (x.needsReview != y.needsReview)
            return x.needsReview;
        const int order = localizedStandardCompare(x.title, y.title);
        if (order != 0)
            return order < 0;
        return a < b;
    });
    std::vector<const PasswordEntry *> out;
    out.reserve(picked.size());
    for (std::size_t i : picked)
        out.push_back(&entries[i]);
    return out;
}

// An empty notebook name counts the notes that carry an empty one.
qsizetype UIState::noteCount(const Vault &vault, const QString &notebook)
{
    qsizetype count = 0;
    for (const Note &n : vault.notes())
        if (!n.deleted && plainTextEqual(n.payload.notebook, notebook))
            ++count;
    return count;
}

// The order is the default names, then the vault's custom ones, then those found only on undeleted
// notes. The first spelling added wins over later equal ones.
QStringList UIState::notebooks(const Vault &vault)
{
    QStringList names = defaultNotebookNames();
    for (const QString &name : vault.customNotebooks())
        if (!containsPlain(names, name))
            names.append(name);
    for (const Note &n : vault.notes())
        if (!n.deleted && !n.payload.notebook.isEmpty() && !containsPlain(names, n.payload.notebook))
            names.append(n.payload.notebook);
    return names;
}

std::vector<UIState::TagCount> UIState::tagCounts(const Vault &vault)
{
    // Tags that are equal as plain text count together, under the spelling
    // seen first. Each distinct spelling is normalised once.
    std::vector<TagCount> counts;
    // Both maps hold indexes into counts, not pointers, because push_back may move its elements.
    // If a composed "é" is met twice and then a decomposed one, the third finds slot 0 through its
    // form, giving one row with count 3 under the composed spelling.
    QHash<QString, qsizetype> slotOfSpelling;
    QHash<QString, qsizetype> slotOfForm;
    for (const Note &n : vault.notes()) {
        if (n.deleted)
            continue;
        for (const QString &tag : n.payload.tags) {
            auto spelling = slotOfSpelling.constFind(tag);
            if (spelling == slotOfSpelling.constEnd()) {
                const QString form = tag.normalized(QString::NormalizationForm_C);
                auto slot = slotOfForm.constFind(form);
                if (slot == slotOfForm.constEnd()) {
                    slot = slotOfForm.insert(form, static_cast<qsizetype>(counts.size()));
                    counts.push_back({ tag, 0 });
                }
                spelling = slotOfSpelling.insert(tag, *slot);
            }
            ++counts[static_cast<std::size_t>(*spelling)].count;
        }
    }
    // Most used tags first; equal counts fall back to text order, as the order of first appearance
    // would not survive std::sort.
    std::sort(counts.begin(), counts.end(), [](const TagCount &a, const TagCount &b) {
        if (a.count != b.count)
            return a.count > b.count;
        return plainTextLess(a.tag, b.tag);
    });
    return counts;
}

void UIState::addNotebook(const QString &name, Vault *vault)
{
    const QString trimmed = trimmedSpacesAndTabs(name);
    if (trimmed.isEmpty() || !vault)
        return;
    // Default names are not stored as custom ones, since notebooks() lists them anyway.
    if (containsPlain(defaultNotebookNames(), trimmed))
        return;
    try {
        vault->saveCustomNotebooks({ trimmed });
    } catch (const std::exception &) {
        // The name is simply not added.
    }
}

void migrateCustomNotebooks(Vault &vault, platform::UserDefaults &defaults)
{
    const std::optional<QJsonValue> stored = defaults.value(QStringLiteral("customNotebooks"));
    if (!stored || !stored->isArray())
        return;
    QStringList names;
    for (const QJsonValue &v : stored->toArray()) {
        // One entry that is not text stops the whole move, leaving the stored value untouched
        // instead of saving part of it.
        if (!v.isString())
            return;
        names.append(v.toString());
    }
    try {
        vault.saveCustomNotebooks(names);
    } catch (const std::exception &) {
        return; // tried again when the next vault opens
    }
    // Removed only after the vault has saved the names; removing them earlier would lose them if
    // the save threw.
    defaults.remove(QStringLiteral("customNotebooks"));
}

// Falls back from the title to the host of the address and then to a fixed Turkish word for
// "untitled", so the result is not empty.
QString displayTitle(const PasswordEntry &entry)
{
    if (!entry.payload.title.isEmpty())
        return entry.payload.title;
    const QString host = displayHost(entry.payload.url);
    if (!host.isEmpty())
        return host;
    return QStringLiteral("Adsız");
}

} // namespace pellum
