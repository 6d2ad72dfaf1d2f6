#include "passwords/PasswordGroups.h"

#include "markdown/PasswordSite.h"
#include "passwordio/IssuerKey.h"
#include "platform/UnicodeText.h"

#include <QCollator>
#include <QCollatorSortKey>

#include <algorithm>
#include <functional>
#include <numeric>

namespace pellum {
namespace {

// UTF-16 units ordered as their code points: surrogates after U+E000–U+FFFF.
char16_t codePointRank(char16_t u)
{
    if (u >= 0xE000)
        return static_cast<char16_t>(u - 0x800);
    if (u >= 0xD800)
        return static_cast<char16_t>(u + 0x2000);
    return u;
}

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

QString trimmedTitle(const PasswordEntry &entry)
{
    return platform::trimmedWhiteSpace(entry.payload.title);
}

QString labelFor(const QString &key, const PasswordEntry &first)
{
    if (key == u"#")
        return QString::fromUtf16(PasswordGroups::kNoAddressLabel);
    if (key.startsWith(u'#'))
        return trimmedTitle(first);
    return key;
}

// The site key of an entry whose website is an http or https address.
QString siteKeyOf(const PasswordEntry &entry)
{
    const auto address = PasswordSite::parseAddress(entry.payload.url);
    if (!address || (address->scheme != u"http" && address->scheme != u"https"))
        return QString();
    return PasswordSite::registrableDomain(address->host);
}

// Sort keys of the entries of one grouping, built once.
class EntryOrder {
public:
    explicit EntryOrder(const std::vector<const PasswordEntry *> &entries)
        : entries_(entries)
    {
        const QCollator collator = turkishCollator(Qt::CaseInsensitive);
        titles_.reserve(entries.size());
        usernames_.reserve(entries.size());
        for (const PasswordEntry *e : entries) {
            titles_.push_back(collator.sortKey(e->payload.title));
            usernames_.push_back(collator.sortKey(e->payload.username));
        }
    }

    bool operator()(std::size_t a, std::size_t b) const
    {
        if (const int c = titles_[a].compare(titles_[b]); c != 0)
            return c < 0;
        if (const int c = usernames_[a].compare(usernames_[b]); c != 0)
            return c < 0;
        return codePointLess(entries_[a]->id, entries_[b]->id);
    }

private:
    const std::vector<const PasswordEntry *> &entries_;
    std::vector<QCollatorSortKey> titles_;
    std::vector<QCollatorSortKey> usernames_;
};

} // namespace

void PasswordSelection::toggleAll(const QStringList &entryIDs)
{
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

QStringList PasswordSelection::selectedIDs(const std::vector<PasswordEntry> &entries) const
{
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

Row Row::entryRow(PasswordEntry entry, bool nested)
{
    Row row;
    row.kind = Kind::entry;
    row.entry = std::move(entry);
    row.nested = nested;
    return row;
}

QString Row::id() const
{
    return kind == Kind::header ? QStringLiteral("g:") + group.key : QStringLiteral("e:") + entry.id;
}

bool operator==(const Row &a, const Row &b)
{
    if (a.kind != b.kind)
        return false;
    if (a.kind == Row::Kind::header)
        return a.group == b.group && a.expanded == b.expanded;
    return a.entry == b.entry && a.nested == b.nested;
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
    if (group.entries.size() == 1) {
        QString title = trimmedTitle(group.entries.front());
        if (!title.isEmpty())
            return title;
    }
    return group.label;
}

bool precedes(const PasswordGroup &a, const PasswordGroup &b)
{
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
    std::stable_sort(entries.begin(), entries.end(), entryPrecedes);
    PasswordGroup group;
    group.key = key;
    if (!entries.empty())
        group.label = labelFor(key, entries.front());
    group.entries = std::move(entries);
    return group;
}

std::vector<PasswordGroup> build(const std::vector<PasswordEntry> &entries)
{
    std::vector<const PasswordEntry *> live;
    live.reserve(entries.size());
    for (const PasswordEntry &e : entries)
        if (!e.deleted)
            live.push_back(&e);

    std::vector<QString> siteKeys(live.size());
    for (std::size_t i = 0; i < live.size(); ++i)
        siteKeys[i] = siteKeyOf(*live[i]);

    // First label → the one site key that has it; a label of two or more
    // site keys is ambiguous.
    QHash<QString, QString> siteOfFirstLabel;
    QSet<QString> ambiguous;
    for (const QString &key : siteKeys) {
        if (key.isEmpty())
            continue;
        const QString label = PasswordSite::siteFirstLabel(key);
        const auto it = siteOfFirstLabel.constFind(label);
        if (it == siteOfFirstLabel.constEnd())
            siteOfFirstLabel.insert(label, key);
        else if (*it != key)
            ambiguous.insert(label);
    }

    QHash<QString, std::size_t> groupIndex;
    std::vector<QString> keys;
    std::vector<std::vector<std::size_t>> members;
    for (std::size_t i = 0; i < live.size(); ++i) {
        QString key = siteKeys[i];
        if (key.isEmpty()) {
            const QString title = normalizedIssuerKey(live[i]->payload.title);
            const auto site = siteOfFirstLabel.constFind(title);
            if (!title.isEmpty() && site != siteOfFirstLabel.constEnd() && !ambiguous.contains(title))
                key = *site;
            else
                key = u'#' + title;
        }
        auto it = groupIndex.constFind(key);
        if (it == groupIndex.constEnd()) {
            it = groupIndex.insert(key, keys.size());
            keys.push_back(key);
            members.emplace_back();
        }
        members[*it].push_back(i);
    }

    const EntryOrder order(live);
    std::vector<PasswordGroup> groups;
    groups.reserve(keys.size());
    for (std::size_t g = 0; g < keys.size(); ++g) {
        auto &indices = members[g];
        // By reference: the order holds every sort key.
        std::stable_sort(indices.begin(), indices.end(), std::cref(order));
        PasswordGroup group;
        group.key = keys[g];
        group.entries.reserve(indices.size());
        for (std::size_t i : indices)
            group.entries.push_back(*live[i]);
        group.label = labelFor(group.key, group.entries.front());
        groups.push_back(std::move(group));
    }

    // Sort names keyed once, then the groups through their positions.
    const QCollator collator = turkishCollator(Qt::CaseSensitive);
    std::vector<QCollatorSortKey> names;
    names.reserve(groups.size());
    for (const PasswordGroup &group : groups)
        names.push_back(collator.sortKey(sortName(group)));
    std::vector<std::size_t> positions(groups.size());
    std::iota(positions.begin(), positions.end(), 0);
    std::stable_sort(positions.begin(), positions.end(), [&](std::size_t a, std::size_t b) {
        const bool aLast = groups[a].key == u"#";
        const bool bLast = groups[b].key == u"#";
        if (aLast || bLast)
            return !aLast;
        if (const int c = names[a].compare(names[b]); c != 0)
            return c < 0;
        return codePointLess(groups[a].key, groups[b].key);
    });
    std::vector<PasswordGroup> sorted;
    sorted.reserve(groups.size());
    for (std::size_t p : positions)
        sorted.push_back(std::move(groups[p]));
    return sorted;
}

std::vector<Row> rows(const std::vector<PasswordGroup> &groups, const QHash<QString, bool> &expansion)
{
    std::vector<Row> out;
    for (const PasswordGroup &group : groups) {
        if (group.entries.empty())
            continue;
        if (group.entries.size() == 1) {
            out.push_back(Row::entryRow(group.entries.front(), false));
            continue;
        }
        const auto stored = expansion.constFind(group.key);
        const bool expanded = stored != expansion.constEnd()
            ? *stored
            : std::any_of(group.entries.begin(), group.entries.end(),
                  [](const PasswordEntry &e) { return e.payload.needsReview; });
        out.push_back(Row::header(group, expanded));
        if (expanded)
            for (const PasswordEntry &e : group.entries)
                out.push_back(Row::entryRow(e, true));
    }
    return out;
}

} // namespace PasswordGroups
} // namespace pellum
