// The list queries of the view state: which notes and password entries the
// lists show, the notebooks and the tags. They read the open vault and keep
// no cache.

#include "app/DateTexts.h"
#include "app/TextCompare.h"
#include "app/Theme.h"
#include "app/UIState.h"

#include "markdown/NoteText.h"
#include "platform/UserDefaults.h"
#include "vault/Vault.h"

#include <QHash>
#include <QJsonArray>

#include <algorithm>
#include <exception>

namespace pellum {

namespace {

// Linear search by canonical equality, so an "é" stored as one code point matches an "e" followed
// by a combining accent. Case still counts: "Work" and "work" are two names.
bool containsPlain(const QStringList &list, const QString &name)
{
    return std::any_of(list.begin(), list.end(), [&](const QString &n) { return plainTextEqual(n, name); });
}

// The whole query has to occur inside a single field: with "bank" in the title and "card" in the
// body, "bank card" finds nothing.
bool noteMatches(const Note &note, const SearchNeedle &query)
{
    if (query.foundIn(note.payload.title) || query.foundIn(note.payload.body))
        return true;
    return std::any_of(note.payload.tags.begin(), note.payload.tags.end(),
        [&](const QString &tag) { return query.foundIn(tag); });
}

} // namespace

std::vector<Note> UIState::notes(const Vault &vault, const NoteScope &scope, const QString &query)
{
    return notes(vault, scope, query, DateContext::system());
}

// Narrows by scope, then by query, and sorts last. The date context comes from the caller, so the
// today scope can be worked out for a chosen day.
std::vector<Note> UIState::notes(
    const Vault &vault, const NoteScope &scope, const QString &query, const DateContext &today)
{
    std::vector<Note> base;
    using Kind = NoteScope::Kind;
    switch (scope.kind()) {
    case Kind::shared:
        return {};
    case Kind::trash:
        base = vault.trashedNotes();
        break;
    default: {
        const std::vector<Note> active = vault.activeNotes();
        for (const Note &n : active) {
            bool keep = true;
            switch (scope.kind()) {
            case Kind::pinned:
                keep = n.payload.pinned;
                break;
            case Kind::today:
                keep = isToday(n.payload.modifiedAt, today);
                break;
            case Kind::notebook:
                keep = plainTextEqual(n.payload.notebook, scope.name());
                break;
            case Kind::tag:
                keep = containsPlain(n.payload.tags, scope.name());
                break;
            // A scope without a test of its own keeps every active note.
            default:
                break;
            }
            if (keep)
                base.push_back(n);
        }
        break;
    }
    }

    const QString trimmed = trimmedSpacesAndTabs(query);
    if (!trimmed.isEmpty()) {
        // Folded once here and reused for all notes. A query made only of combining marks folds to
        // an empty needle, which foundIn takes as a match, so it hides nothing.
        const SearchNeedle needle(trimmed);
        base.erase(std::remove_if(base.begin(), base.end(), [&](const Note &n) { return !noteMatches(n, needle); }),
            base.end());
    }

    // In the trash only the modification time orders the notes. Elsewhere a pinned note from
    // Monday comes before an unpinned one from Friday, and equal times keep the vault's order
    // because the sort is stable.
    const bool pinsLead = scope.kind() != Kind::trash;
    std::stable_sort(base.begin(), base.end(), [pinsLead](const Note &a, const Note &b) {
        if (pinsLead && a.payload.pinned != b.payload.pinned)
            return a.payload.pinned;
        return a.payload.modifiedAt > b.payload.modifiedAt;
    });
    return base;
}

std::vector<PasswordEntry> UIState::passwords(const Vault &vault, const QString &query)
{
    std::vector<PasswordEntry> list = vault.activePasswords();
    const QString trimmed = trimmedSpacesAndTabs(query);
    if (!trimmed.isEmpty()) {
        const SearchNeedle needle(trimmed);
        list.erase(std::remove_if(list.begin(), list.end(),
                       [&](const PasswordEntry &e) {
                           return !(needle.foundIn(e.payload.title) || needle.foundIn(e.payload.username)
                               || needle.foundIn(e.payload.url));
                       }),
            list.end());
    }
    // Entries marked for review lead; within each group, runs of digits compare by value, so "Bank
    // 2" comes before "Bank 10".
    std::stable_sort(list.begin(), list.end(), [](const PasswordEntry &a, const PasswordEntry &b) {
        if (a.payload.needsReview != b.payload.needsReview)
            return a.payload.needsReview;
        return localizedStandardCompare(a.payload.title, b.payload.title) < 0;
    });
    return list;
}

qsizetype UIState::noteCount(const Vault &vault, const QString &notebook)
{
    qsizetype count = 0;
    for (const Note &n : vault.notes())
        if (!n.deleted && plainTextEqual(n.payload.notebook, notebook))
            ++count;
    return count;
}

// The order is fixed: defaults, then custom names, then further notebooks named by undeleted
// notes. The first spelling wins, since a later name equal as plain text is skipped.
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
    // Both maps lead to a slot in counts: the exact spelling is the quick path, the NFC form joins
    // spellings. With "é" composed on two notes and decomposed on a third, the first makes slot 0,
    // the second finds its spelling, and the third normalises to the known form and raises slot 0
    // to 3.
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
                    // The slot is the size before push_back, which is the index the new element
                    // gets.
                    slot = slotOfForm.insert(form, static_cast<qsizetype>(counts.size()));
                    counts.push_back({ tag, 0 });
                }
                spelling = slotOfSpelling.insert(tag, *slot);
            }
            ++counts[static_cast<std::size_t>(*spelling)].count;
        }
    }
    // Equal names were merged above, so the name settles ties on the count and a stable sort is
    // not needed.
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
    if (containsPlain(defaultNotebookNames(), trimmed))
        return;
    try {
        vault->saveCustomNotebooks({ trimmed });
    } catch (const std::exception &) {
        // The name is simply not added.
    }
}

// Moves the notebook names from the user defaults into the vault that has just opened. The old
// value is removed only after the save succeeds; once it is gone, later calls return at the first
// check.
void migrateCustomNotebooks(Vault &vault, platform::UserDefaults &defaults)
{
    const std::optional<QJsonValue> stored = defaults.value(QStringLiteral("customNotebooks"));
    if (!stored || !stored->isArray())
        return;
    QStringList names;
    for (const QJsonValue &v : stored->toArray()) {
        // One entry that is not a string ends the migration with the stored value untouched,
        // instead of moving part of the list.
        if (!v.isString())
            return;
        names.append(v.toString());
    }
    try {
        vault.saveCustomNotebooks(names);
    } catch (const std::exception &) {
        return; // tried again when the next vault opens
    }
    defaults.remove(QStringLiteral("customNotebooks"));
}

// Gives done over total, such as "2/5 görev"; a body without tasks gives no text instead of "0/0".
std::optional<QString> taskProgressText(const Note &note)
{
    const TaskCounts counts = taskCounts(note.payload.body);
    if (counts.total == 0)
        return std::nullopt;
    return QString::number(counts.done) + QLatin1Char('/') + QString::number(counts.total) + QStringLiteral(" görev");
}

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
