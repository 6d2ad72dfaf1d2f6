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
#include <QSet>
#include <QJsonArray>

#include <algorithm>
#include <cmath>
#include <exception>

namespace pellum {

namespace {

bool containsPlain(const QStringList &list, const QString &name)
{
    return std::any_of(list.begin(), list.end(), [&](const QString &n) { return plainTextEqual(n, name); });
}

// The current day of the context as a half-open range of milliseconds,
// worked out once for a whole list.
struct DayRange {
    qint64 begin = 0;
    qint64 end = 0;

    static qint64 milliseconds(Date d)
    {
        // Rounds down, also before 1970: -0.0004 seconds is -0.4 ms and becomes -1, where a plain
        // cast would give 0.
        return static_cast<qint64>(std::floor(d.clamped().secondsSince1970 * 1000.0));
    }
    bool contains(Date d) const
    {
        const qint64 ms = milliseconds(d);
        return ms >= begin && ms < end;
    }
};

DayRange currentDay(const DateContext &context)
{
    const QDate day = QDateTime::fromMSecsSinceEpoch(DayRange::milliseconds(context.now()), context.zone).date();
    // The end is the next day's own start in the zone rather than begin plus 24 hours, so a day of
    // 25 hours at a clock change spans 90,000,000 ms.
    return { day.startOfDay(context.zone).toMSecsSinceEpoch(),
        day.addDays(1).startOfDay(context.zone).toMSecsSinceEpoch() };
}

// The first `limit` of the picked positions in the order `before`, which
// breaks ties by position (so that equal keys keep the vault's order).
template <typename Before> void keepFirst(std::vector<std::size_t> &picked, std::size_t limit, Before before)
{
    // With limit 3 and 10 picked positions, only the first 3 are put in order and the resize drops
    // the rest. The minimum also keeps the default limit, the largest size_t, from becoming an
    // offset past the end.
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
    const std::vector<const Note *> picked = notePointers(vault, scope, query, today);
    std::vector<Note> out;
    out.reserve(picked.size());
    for (const Note *n : picked)
        out.push_back(*n);
    return out;
}

// The scope's name is brought once to the form the note index uses, so that operator() can compare
// forms. The vault is held by reference.
UIState::ScopeFilter::ScopeFilter(const Vault &vault, const NoteScope &scope, const DateContext &today)
    : vault_(vault)
    , kind_(scope.kind())
    , inTrash_(scope.kind() == NoteScope::Kind::trash)
    , name_(vault.noteNames().form(scope.name()))
{
    if (kind_ == NoteScope::Kind::today) {
        const DayRange day = currentDay(today);
        dayBegin_ = day.begin;
        dayEnd_ = day.end;
    }
}

bool UIState::ScopeFilter::operator()(const Note &n) const
{
    using Kind = NoteScope::Kind;
    // Trash takes deleted notes and the other kinds take those not deleted; shared lists no notes
    // at all.
    if (kind_ == Kind::shared || n.deleted != inTrash_)
        return false;
    const NoteIndex &names = vault_.noteNames();
    // The direct comparison comes first and spares the index lookup when the spelling already
    // equals the form.
    const auto sameName = [this, &names](const QString &name) { return name == name_ || names.form(name) == name_; };
    switch (kind_) {
    case Kind::trash:
        // Being deleted is not enough: the vault also decides by id and modification time whether
        // the trash shows the note.
        return vault_.trashShows(n.id, n.payload.modifiedAt);
    case Kind::pinned:
        return n.payload.pinned;
    case Kind::today:
        return DayRange { dayBegin_, dayEnd_ }.contains(n.payload.modifiedAt);
    case Kind::notebook:
        return sameName(n.payload.notebook);
    case Kind::tag:
        return std::any_of(n.payload.tags.begin(), n.payload.tags.end(), sameName);
    default:
        return true;
    }
}

std::vector<const Note *> UIState::notePointers(
    const Vault &vault, const NoteScope &scope, const QString &query, const DateContext &today, std::size_t limit)
{
    if (scope.kind() == NoteScope::Kind::shared)
        return {};
    const ScopeFilter lists(vault, scope, today);
    const QString trimmed = trimmedSpacesAndTabs(query);
    const SearchQuery search(trimmed);
    // A query of spaces and tabs alone is no search: the whole scope is listed and the folded
    // texts are not asked for.
    const bool searching = !trimmed.isEmpty();

    const std::vector<Note> &listed = vault.notes();
    const FoldedTexts::Items *folded = searching ? &vault.foldedNotes() : nullptr;
    std::vector<std::size_t> picked;
    // The folded texts are matched by index, so item i must belong to listed[i]. The scope is
    // tested first, which spares the text search for notes outside it.
    for (std::size_t i = 0; i < listed.size(); ++i)
        if (lists(listed[i]) && (!folded || (*folded)[i]->contains(search)))
            picked.push_back(i);

    const bool inTrash = lists.inTrash();
    // The keys take in the position, which keeps otherwise equal notes in the vault's order
    // although neither sort in keepFirst() is stable.
    keepFirst(picked, limit, [&listed, inTrash](std::size_t a, std::size_t b) {
        return listedBefore(inTrash, listed[a], a, listed[b], b);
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

std::vector<const PasswordEntry *> UIState::passwordPointers(
    const Vault &vault, const QString &query, std::size_t limit)
{
    const QString trimmed = trimmedSpacesAndTabs(query);
    const SearchQuery search(trimmed);
    const std::vector<PasswordEntry> &entries = vault.passwords();
    // Null means no search; otherwise item i must describe entries[i], as the loop below pairs
    // them by index.
    const std::vector<FoldedTexts::Item> *folded = trimmed.isEmpty() ? nullptr : &vault.foldedPasswords();
    std::vector<std::size_t> picked;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (!entries[i].deleted && (!folded || (*folded)[i].contains(search)))
            picked.push_back(i);
    // Entries to review first, then by title.
    keepFirst(picked, limit, [&entries](std::size_t a, std::size_t b) {
        const PasswordPayload &x = entries[a].payload;
        const PasswordPayload &y = entries[b].payload;
        // When just one of the two needs review, it goes first: true for x and false for y returns
        // true, so a precedes b.
        if (x.needsReview != y.needsReview)
            return x.needsReview;
        const int order = localizedStandardCompare(x.title, y.title);
        if (order != 0)
            return order < 0;
        // std::sort and std::partial_sort are not stable, so equal titles need the position to
        // keep a fixed order.
        return a < b;
    });
    std::vector<const PasswordEntry *> out;
    out.reserve(picked.size());
    for (std::size_t i : picked)
        out.push_back(&entries[i]);
    return out;
}

qsizetype UIState::noteCount(const Vault &vault, const QString &notebook)
{
    return vault.noteNames().notesIn(notebook);
}

QStringList UIState::notebooks(const Vault &vault)
{
    const NoteIndex &index = vault.noteNames();
    QStringList names;
    QSet<QString> forms;
    // Compares forms but keeps the spelling: of two names with the same form the one added first
    // stays, so a built-in name wins over a custom one, and that over one found in the notes.
    const auto add = [&](const QString &name) {
        const QString &form = index.form(name);
        if (forms.contains(form))
            return;
        forms.insert(form);
        names.append(name);
    };
    for (const QString &name : defaultNotebookNames())
        add(name);
    for (const QString &name : vault.customNotebooks())
        add(name);
    for (const QString &name : index.notebooks(vault.notes()))
        add(name);
    return names;
}

std::vector<UIState::TagCount> UIState::tagCounts(const Vault &vault)
{
    // Tags that are equal as plain text count together, under the spelling
    // seen first.
    std::vector<TagCount> counts;
    // The names are moved out, so tags() must hand over a list of its own and not one it keeps.
    for (NoteIndex::NameCount &tag : vault.noteNames().tags(vault.notes()))
        counts.push_back({ std::move(tag.name), tag.count });
    // With idea 3, home 5 and work 3 the order is home, idea, work.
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
    // Checked after trimming, so a built-in name typed with spaces around it is caught too.
    if (containsPlain(defaultNotebookNames(), trimmed))
        return;
    try {
        // Written on the store's writer thread, like the notes' changes.
        vault->changeInBackground([&] { vault->saveCustomNotebooks({ trimmed }); }, nullptr);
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
        // One entry that is not a string stops the whole move: the vault is untouched and the
        // stored key stays.
        if (!v.isString())
            return;
        names.append(v.toString());
    }
    try {
        vault.saveCustomNotebooks(names);
    } catch (const std::exception &) {
        return; // tried again when the next vault opens
    }
    // Removed last: if the save throws, the names are still in the defaults. Once the key is gone,
    // a later call finds no value and returns early.
    defaults.remove(QStringLiteral("customNotebooks"));
}

QString displayTitle(const PasswordEntry &entry)
{
    // The title is tested without trimming, so one made of spaces is returned as it stands.
    if (!entry.payload.title.isEmpty())
        return entry.payload.title;
    const QString host = displayHost(entry.payload.url);
    if (!host.isEmpty())
        return host;
    return QStringLiteral("Adsız");
}

} // namespace pellum
