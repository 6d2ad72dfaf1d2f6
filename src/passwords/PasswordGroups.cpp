/*
 * Gathers live entries into groups by site or title, puts them in Turkish order and flattens them
 * into list rows. Texts and collation keys are worked out once per entry as EntryKeys, so a build
 * compares ready keys instead of collating strings again; the build from plain entries makes these
 * keys and hands them to the keyed one. That one works in passes: it finds the site of each first
 * label, gives each entry a group number, lays the members side by side, then sorts the entries
 * and the groups. It holds pointers and views into the keyed entries, which must stay unchanged
 * until it returns. The standalone comparisons state the same order for callers without keys, so a
 * change to one has to be made in the other.
 */
#include "passwords/PasswordGroups.h"

#include "passwords/IssuerKey.h"
#include "platform/UnicodeText.h"
#include "vault/PasswordSite.h"

#include <QCollator>
#include <QCollatorSortKey>

#include <algorithm>
#include <numeric>

namespace pellum {
namespace {

// UTF-16 units ordered as their code points: surrogates after U+E000–U+FFFF.
char16_t codePointRank(char16_t u)
{
    // The two blocks swap places: U+E000 to U+FFFF drop to 0xD800–0xF7FF and the surrogates rise
    // to 0xF800–0xFFFF. So 0xE000 ranks as 0xD800, below the surrogate 0xD800, which ranks as
    // 0xF800.
    if (u >= 0xE000)
        return static_cast<char16_t>(u - 0x800);
    if (u >= 0xD800)
        return static_cast<char16_t>(u + 0x2000);
    return u;
}

// The first differing unit decides; when one text begins with the other, the shorter comes first.
// It serves as the last tie-break for ids and keys, where the result must not depend on a locale.
bool codePointLess(const QString &a, const QString &b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x != y)
            return codePointRank(x) < codePointRank(y);
    }
    return a.size() < b.size();
}

QCollator turkishCollator(Qt::CaseSensitivity sensitivity)
{
    QCollator collator(PasswordGroups::turkishLocale());
    collator.setCaseSensitivity(sensitivity);
    return collator;
}

// The collators of the standalone comparisons; one per thread, since a
// collator sets itself up on first use.
const QCollator &entryCollator()
{
    thread_local const QCollator collator = turkishCollator(Qt::CaseInsensitive);
    return collator;
}

const QCollator &groupCollator()
{
    thread_local const QCollator collator = turkishCollator(Qt::CaseSensitive);
    return collator;
}

QString labelOf(const QString &key, const QString &firstTrimmedTitle);

QString trimmedTitle(const PasswordEntry &entry)
{
    return platform::trimmedWhiteSpace(entry.payload.title);
}

QString labelFor(const QString &key, const PasswordEntry &first)
{
    return labelOf(key, trimmedTitle(first));
}

// The site key of an entry whose website is an http or https address.
QString siteKeyOf(const PasswordEntry &entry)
{
    const auto address = PasswordSite::parseAddress(entry.payload.url);
    // An address that does not parse, or one with another scheme such as ftp, gives an empty key,
    // and build then groups the entry by its title.
    if (!address || (address->scheme != u"http" && address->scheme != u"https"))
        return QString();
    return PasswordSite::registrableDomain(address->host);
}

// Title, then user name, then id, from the keys.
bool keysPrecede(const PasswordGroups::EntryKeys &a, const PasswordGroups::EntryKeys &b)
{
    // Titles that differ only in case compare equal here, so "Mail" and "mail" are ordered by user
    // name, and by id if that ties too.
    if (const int c = a.title.compare(b.title); c != 0)
        return c < 0;
    if (const int c = a.username.compare(b.username); c != 0)
        return c < 0;
    return codePointLess(a.entry->id, b.entry->id);
}

QString labelOf(const QString &key, const QString &firstTrimmedTitle)
{
    // The order of the tests matters, since a lone "#" also starts with "#". A title group shows
    // the title as its first entry has it, not the normalised text in the key.
    if (key == u"#")
        return QString::fromUtf16(PasswordGroups::kNoAddressLabel);
    if (key.startsWith(u'#'))
        return firstTrimmedTitle;
    return PasswordSite::siteDisplayName(key);
}

// Entries compare by value; the same shared entry is equal at once.
bool sameEntries(const std::vector<SharedPasswordEntry> &a, const std::vector<SharedPasswordEntry> &b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
        [](const SharedPasswordEntry &x, const SharedPasswordEntry &y) { return x == y || *x == *y; });
}

} // namespace

void PasswordSelection::toggleAll(const QStringList &entryIDs)
{
    // A partly selected list is completed, not cleared: with one of three ids selected, this call
    // adds the other two and the next one removes all three.
    const bool all = std::all_of(entryIDs.begin(), entryIDs.end(), [&](const QString &id) { return ids.contains(id); });
    if (all) {
        deselectAll(entryIDs);
        return;
    }
    for (const QString &id : entryIDs)
        ids.insert(id);
}

void PasswordSelection::deselectAll(const QStringList &entryIDs)
{
    for (const QString &id : entryIDs)
        ids.remove(id);
}

bool operator==(const PasswordGroup &a, const PasswordGroup &b)
{
    return a.key == b.key && a.label == b.label && sameEntries(a.entries, b.entries);
}

QStringList PasswordSelection::selectedIDs(const std::vector<PasswordEntry> &entries) const
{
    // Walks the entries and not the set, so an id that is still selected but whose entry is
    // deleted or gone is left out.
    QStringList out;
    for (const PasswordEntry &e : entries)
        if (!e.deleted && ids.contains(e.id))
            out.append(e.id);
    return out;
}

namespace PasswordGroups {

Row Row::header(PasswordGroup group, bool expanded)
{
    Row row;
    row.kind = Kind::header;
    row.group = std::move(group);
    row.expanded = expanded;
    return row;
}

Row Row::entryRow(SharedPasswordEntry entry, bool nested)
{
    Row row;
    row.kind = Kind::entry;
    row.entry = std::move(entry);
    row.nested = nested;
    return row;
}

Row Row::entryRow(const PasswordEntry &entry, bool nested)
{
    // Copies the entry into a shared one of its own, for a caller that holds no shared entry.
    return entryRow(std::make_shared<const PasswordEntry>(entry), nested);
}

QString Row::id() const
{
    // The prefixes keep a group and an entry apart even if the group key and the entry id are the
    // same text.
    return kind == Kind::header ? QStringLiteral("g:") + group.key : QStringLiteral("e:") + entry->id;
}

bool Row::sameID(const Row &other) const
{
    if (kind != other.kind)
        return false;
    return kind == Kind::header ? group.key == other.group.key : entry->id == other.entry->id;
}

bool operator==(const Row &a, const Row &b)
{
    // Only the fields that belong to the row's kind are compared. Unlike sameID this looks at the
    // content, so a row can keep its identity and still be unequal.
    if (a.kind != b.kind)
        return false;
    if (a.kind == Row::Kind::header)
        return a.group == b.group && a.expanded == b.expanded;
    return (a.entry == b.entry || *a.entry == *b.entry) && a.nested == b.nested;
}

// Members are initialised in the order the struct declares them, and later ones read earlier ones:
// siteLabel needs siteKey, titleGroupKey needs titleKey, trimmedTitleName needs trimmedTitle, and
// nearly everything needs entry. Moving a field in the struct can make its initialiser read an
// unset member. The parameter is emptied by the first move, so the rest go through entry.
EntryKeys::EntryKeys(SharedPasswordEntry shared, const QCollator &collator, const QCollator &groupNames)
    : entry(std::move(shared))
    , siteKey(siteKeyOf(*entry))
    , siteLabel(siteKey.isEmpty() ? QString() : PasswordSite::siteFirstLabel(siteKey))
    , titleKey(normalizedIssuerKey(entry->payload.title))
    , titleGroupKey(u'#' + titleKey)
    , trimmedTitle(pellum::trimmedTitle(*entry))
    , title(collator.sortKey(entry->payload.title))
    , username(collator.sortKey(entry->payload.username))
    , trimmedTitleName(groupNames.sortKey(trimmedTitle))
{ }

GroupNameKeys::GroupNameKeys()
    : collator_(turkishCollator(Qt::CaseSensitive))
{ }

// The reference points into the hash: a later call that inserts a name, or a trim, can invalidate
// it. Copy the key before asking for the next one, as build does.
const QCollatorSortKey &GroupNameKeys::of(const QString &name)
{
    const auto found = keys_.constFind(name);
    if (found != keys_.constEnd())
        return *found;
    return *keys_.emplace(name, collator_.sortKey(name));
}

void GroupNameKeys::trim(qsizetype inUse)
{
    // With 10 names in use the keys are dropped once there are more than 84. They go all at once
    // and are made again on demand; the constant keeps a short list from clearing its keys again
    // and again.
    if (keys_.size() > 2 * inUse + 64)
        keys_.clear();
}

const QLocale &turkishLocale()
{
    static const QLocale locale(QLocale::Turkish, QLocale::Turkey);
    return locale;
}

bool entryPrecedes(const PasswordEntry &a, const PasswordEntry &b)
{
    const QCollator &collator = entryCollator();
    if (const int c = collator.compare(a.payload.title, b.payload.title); c != 0)
        return c < 0;
    if (const int c = collator.compare(a.payload.username, b.payload.username); c != 0)
        return c < 0;
    return codePointLess(a.id, b.id);
}

QString sortName(const PasswordGroup &group)
{
    // rows shows a group of one as the entry itself, without a header, so it is placed by the
    // entry's title and not by a site label that has no row.
    if (group.entries.size() == 1) {
        QString title = trimmedTitle(*group.entries.front());
        if (!title.isEmpty())
            return title;
    }
    return group.label;
}

bool precedes(const PasswordGroup &a, const PasswordGroup &b)
{
    // Testing a first makes two "#" groups precede each other in neither direction, as a strict
    // order for sorting requires.
    if (a.key == u"#")
        return false;
    if (b.key == u"#")
        return true;
    if (const int c = groupCollator().compare(sortName(a), sortName(b)); c != 0)
        return c < 0;
    return codePointLess(a.key, b.key);
}

PasswordGroup makeGroup(const QString &key, std::vector<PasswordEntry> entries)
{
    // Sorting comes first because the label is taken from the first entry in order, and the label
    // comes before the loop below, which moves the entries away.
    std::stable_sort(entries.begin(), entries.end(), entryPrecedes);
    PasswordGroup group;
    group.key = key;
    if (!entries.empty())
        group.label = labelFor(key, entries.front());
    group.entries.reserve(entries.size());
    for (PasswordEntry &e : entries)
        group.entries.push_back(std::make_shared<const PasswordEntry>(std::move(e)));
    return group;
}

std::vector<PasswordGroup> build(const std::vector<PasswordEntry> &entries)
{
    const QCollator collator = turkishCollator(Qt::CaseInsensitive);
    const QCollator groupNames = turkishCollator(Qt::CaseSensitive);
    std::vector<EntryKeys> keyed;
    keyed.reserve(entries.size());
    for (const PasswordEntry &e : entries)
        if (!e.deleted)
            keyed.emplace_back(std::make_shared<const PasswordEntry>(e), collator, groupNames);
    // Pointers are taken only once keyed is complete, so no growth of that vector can move what
    // they point to.
    std::vector<const EntryKeys *> live;
    live.reserve(keyed.size());
    for (const EntryKeys &k : keyed)
        live.push_back(&k);
    GroupNameKeys names;
    return build(live, names);
}

std::vector<PasswordGroup> build(const std::vector<const EntryKeys *> &live, GroupNameKeys &names)
{
    // The texts hashed here are views of the keyed entries' texts, which
    // outlive the build.
    // First label → the one site key that has it; a label of two or more
    // site keys is ambiguous.
    QHash<QStringView, const QString *> siteOfFirstLabel;
    QSet<QStringView> ambiguous;
    for (const EntryKeys *k : live) {
        if (k->siteKey.isEmpty())
            continue;
        // Keys are compared by text, not by pointer: two entries of one site hold separate but
        // equal keys, and they must not make their label ambiguous.
        const auto it = siteOfFirstLabel.constFind(k->siteLabel);
        if (it == siteOfFirstLabel.constEnd())
            siteOfFirstLabel.insert(k->siteLabel, &k->siteKey);
        else if (**it != k->siteKey)
            ambiguous.insert(k->siteLabel);
    }

    // The group of each entry, numbered in order of first appearance.
    QHash<QStringView, std::size_t> groupIndex;
    groupIndex.reserve(qsizetype(live.size()));
    std::vector<const QString *> keys;
    std::vector<std::size_t> groupOf(live.size());
    std::vector<std::size_t> sizes;
    for (std::size_t i = 0; i < live.size(); ++i) {
        const EntryKeys *k = live[i];
        const QString *key = &k->siteKey;
        // An entry without a site joins the site whose first label equals its title key. With a
        // title key of "example" and one site example.com, it goes to example.com. If example.org
        // is in the list as well, the label is ambiguous and the entry falls to the group
        // "#example". An empty title key ends up in the group "#".
        if (key->isEmpty()) {
            const QString &title = k->titleKey;
            const auto site = siteOfFirstLabel.constFind(title);
            if (!title.isEmpty() && site != siteOfFirstLabel.constEnd() && !ambiguous.contains(title))
                key = *site;
            else
                key = &k->titleGroupKey;
        }
        auto it = groupIndex.constFind(*key);
        if (it == groupIndex.constEnd()) {
            // The new group's number is the count of keys before the push, so keys, sizes and the
            // index stay in step.
            it = groupIndex.insert(*key, keys.size());
            keys.push_back(key);
            sizes.push_back(0);
        }
        groupOf[i] = *it;
        ++sizes[*it];
    }

    // The members of every group side by side, in vault order.
    std::vector<std::size_t> starts(keys.size() + 1, 0);
    // Running totals: sizes 2, 1 and 3 give starts 0, 2, 3 and 6. Group 1 is then the slots from 2
    // up to 3, and the extra last value closes the last group.
    for (std::size_t g = 0; g < keys.size(); ++g)
        starts[g + 1] = starts[g] + sizes[g];
    std::vector<const EntryKeys *> members(live.size());
    {
        // fill holds the next free slot of each group and advances as members are placed; starts
        // stays untouched because the loop over the groups still needs it.
        std::vector<std::size_t> fill(starts.begin(), starts.end() - 1);
        for (std::size_t i = 0; i < live.size(); ++i)
            members[fill[groupOf[i]]++] = live[i];
    }

    // Each group's entries in order, its label, and the sort key of its
    // sort name (the entry's title for a group of one, else the label).
    std::vector<PasswordGroup> groups;
    groups.reserve(keys.size());
    std::vector<const QCollatorSortKey *> sortNames;
    sortNames.reserve(keys.size());
    std::vector<QCollatorSortKey> labelNames; // never grows past its reserve: pointers stay
    labelNames.reserve(keys.size());
    std::vector<char> last;
    last.reserve(keys.size());
    for (std::size_t g = 0; g < keys.size(); ++g) {
        const auto begin = members.begin() + qsizetype(starts[g]);
        const auto end = members.begin() + qsizetype(starts[g + 1]);
        std::stable_sort(begin, end, [](const EntryKeys *a, const EntryKeys *b) { return keysPrecede(*a, *b); });
        // A group number is only given out when an entry is met, so each group has at least one
        // member and begin can be read.
        const EntryKeys &first = **begin;
        PasswordGroup group;
        group.key = *keys[g];
        group.label = labelOf(group.key, first.trimmedTitle);
        group.entries.reserve(sizes[g]);
        for (auto m = begin; m != end; ++m)
            group.entries.push_back((*m)->entry);
        // A group of one with a title, and a group of a title, sort by the
        // (first) entry's trimmed title; others by their label.
        const bool byTitle
            = (sizes[g] == 1 && !first.trimmedTitle.isEmpty()) || (group.key.startsWith(u'#') && group.key.size() > 1);
        // The label of a title group is this same trimmed title, so the entry's ready key serves
        // and the name cache is not asked.
        if (byTitle) {
            sortNames.push_back(&first.trimmedTitleName);
        } else {
            // Copied, since the next insertion into names may invalidate the reference it
            // returned; sortNames points at the copy.
            labelNames.push_back(names.of(group.label));
            sortNames.push_back(&labelNames.back());
        }
        last.push_back(group.key.size() == 1 && group.key.front() == u'#');
        groups.push_back(std::move(group));
    }

    // Positions are sorted in place of the groups, because the comparison finds sortNames, last
    // and the key by group number. The groups move only once the order is settled.
    std::vector<std::size_t> positions(groups.size());
    std::iota(positions.begin(), positions.end(), 0);
    std::stable_sort(positions.begin(), positions.end(), [&](std::size_t a, std::size_t b) {
        // When either is the "#" group, a comes first only if it is not that group itself.
        if (last[a] || last[b])
            return !last[a];
        if (const int c = sortNames[a]->compare(*sortNames[b]); c != 0)
            return c < 0;
        return codePointLess(groups[a].key, groups[b].key);
    });
    std::vector<PasswordGroup> sorted;
    sorted.reserve(groups.size());
    for (std::size_t p : positions)
        sorted.push_back(std::move(groups[p]));
    // Trimmed last, when the order no longer needs a key; the count of groups stands for the names
    // in use.
    names.trim(qsizetype(sorted.size()));
    return sorted;
}

std::vector<Row> rows(const std::vector<PasswordGroup> &groups, const QHash<QString, bool> &expansion)
{
    std::vector<Row> out;
    for (const PasswordGroup &group : groups) {
        if (group.entries.empty())
            continue;
        // A group of one gets no header, whatever expansion state is stored for its key; the
        // stored state counts again once the group grows.
        if (group.entries.size() == 1) {
            out.push_back(Row::entryRow(group.entries.front(), false));
            continue;
        }
        // A stored value wins over the review rule: a group the user closed stays closed even when
        // one of its entries needs review.
        const auto stored = expansion.constFind(group.key);
        const bool expanded = stored != expansion.constEnd()
            ? *stored
            : std::any_of(group.entries.begin(), group.entries.end(),
                [](const SharedPasswordEntry &e) { return e->payload.needsReview; });
        out.push_back(Row::header(group, expanded));
        if (expanded)
            for (const SharedPasswordEntry &e : group.entries)
                out.push_back(Row::entryRow(e, true));
    }
    return out;
}

} // namespace PasswordGroups
} // namespace pellum
