#pragma once

// The password list by site: live entries gathered under their site key (or
// their title when they have no usable address), groups and entries in
// Turkish order, list rows from the groups and their expansion state, and
// the list's multi-selection. Groups and rows share their entries: copying a
// row or a group copies no entry.

#include "vault/PasswordEntry.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QHash>
#include <QLocale>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace pellum {

// One entry as the list holds it: shared, never changed once made.
using SharedPasswordEntry = std::shared_ptr<const PasswordEntry>;

struct PasswordSelection {
    bool active = false; // set by the list only
    QSet<QString> ids;

    // Every given id selected already (also for none): deselect them;
    // otherwise select them all.
    void toggleAll(const QStringList &entryIDs);
    void deselectAll(const QStringList &entryIDs);
    // The ids of the selected live entries, in the order of the array.
    QStringList selectedIDs(const std::vector<PasswordEntry> &entries) const;

    friend bool operator==(const PasswordSelection &, const PasswordSelection &) = default;
};

struct PasswordGroup {
    QString key; // a site key, "#" and a normalised title, or "#"
    QString label;
    std::vector<SharedPasswordEntry> entries; // in entry order, never empty, never null

    // Entries compare by value.
    friend bool operator==(const PasswordGroup &a, const PasswordGroup &b);
};

namespace PasswordGroups {

inline constexpr char16_t kNoAddressLabel[] = u"Adressiz";

struct Row {
    enum class Kind { header, entry };
    Kind kind = Kind::entry;
    PasswordGroup group; // header
    bool expanded = false; // header
    SharedPasswordEntry entry; // entry, never null
    bool nested = false; // entry

    static Row header(PasswordGroup group, bool expanded);
    static Row entryRow(SharedPasswordEntry entry, bool nested);
    static Row entryRow(const PasswordEntry &entry, bool nested);
    // "g:" and the group key, or "e:" and the entry id.
    QString id() const;
    // The same id as the other row's, found without building either.
    bool sameID(const Row &other) const;

    friend bool operator==(const Row &a, const Row &b);
};

// The shared "tr_TR" locale of the orderings.
const QLocale &turkishLocale();

// What grouping and ordering read of one entry, worked out once for it.
struct EntryKeys {
    SharedPasswordEntry entry;
    QString siteKey; // of an http or https address, else empty
    QString siteLabel; // the site key's first label
    QString titleKey; // the title as an issuer key
    QString titleGroupKey; // "#" and the title key
    QString trimmedTitle;
    QCollatorSortKey title; // Turkish, ignoring case
    QCollatorSortKey username;
    QCollatorSortKey trimmedTitleName; // Turkish, case-sensitive

    // `collator`: Turkish, ignoring case; `groupNames`: case-sensitive.
    EntryKeys(SharedPasswordEntry entry, const QCollator &collator, const QCollator &groupNames);
};

// Sort keys of group names (Turkish, case-sensitive), kept between builds
// of the same list.
class GroupNameKeys {
public:
    GroupNameKeys();
    const QCollatorSortKey &of(const QString &name);
    // Forgets the keys when they far outnumber the names in use.
    void trim(qsizetype inUse);

private:
    QCollator collator_;
    QHash<QString, QCollatorSortKey> keys_;
};

// The live entries in groups, in display order.
std::vector<PasswordGroup> build(const std::vector<PasswordEntry> &entries);
// The same from keyed live entries in vault order.
std::vector<PasswordGroup> build(const std::vector<const EntryKeys *> &live, GroupNameKeys &names);
// One entry row for a group of one; a header, and the nested entries when
// expanded, for larger groups. Without a stored value a group is expanded
// when one of its entries needs review.
std::vector<Row> rows(const std::vector<PasswordGroup> &groups, const QHash<QString, bool> &expansion);

// Title, then user name (Turkish, ignoring case), then id.
bool entryPrecedes(const PasswordEntry &a, const PasswordEntry &b);
// "#" last; then sort names (Turkish, case-sensitive), then keys.
bool precedes(const PasswordGroup &a, const PasswordGroup &b);
// A group of one: its entry's trimmed title unless empty; else the label.
QString sortName(const PasswordGroup &group);
// Sorts the entries and chooses the label.
PasswordGroup makeGroup(const QString &key, std::vector<PasswordEntry> entries);

} // namespace PasswordGroups
} // namespace pellum
