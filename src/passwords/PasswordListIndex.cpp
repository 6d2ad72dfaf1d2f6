/*
 * Keeps the sort keys of the live entries in slots that line up with the vault's entry vector, so
 * that a change keys only entries that are new or edited. Both ways of following the vault start
 * with match: update keys on the spot, while keyingOf returns a job that works on its own copies
 * and whose result adopt puts in place. Groups are built from the slots when first asked for and
 * kept until the entries change.
 */
#include "passwords/PasswordListIndex.h"

#include "platform/ParallelParts.h"

#include <QHash>

namespace pellum {
namespace {

// Many new entries at once (an import) get their keys made side by side
// (forEachPart), in runs of this many, with collators of each thread's
// own: a collator sets itself up on first use.
constexpr std::size_t kKeysRun = 256;

// Set up like the index's own pair in its constructor. The two must stay alike, or keys made in
// parallel would sort differently from those made by update.
struct ThreadCollators {
    QCollator entries { PasswordGroups::turkishLocale() };
    QCollator groupNames { PasswordGroups::turkishLocale() };
    ThreadCollators()
    {
        entries.setCaseSensitivity(Qt::CaseInsensitive);
        groupNames.setCaseSensitivity(Qt::CaseSensitive);
    }
};

const ThreadCollators &threadCollators()
{
    // Made at a thread's first call and kept for its later runs, so no collator is shared between
    // threads.
    thread_local const ThreadCollators collators;
    return collators;
}

} // namespace

PasswordListIndex::PasswordListIndex()
    : collator_(PasswordGroups::turkishLocale())
    , groupNameCollator_(PasswordGroups::turkishLocale())
{
    collator_.setCaseSensitivity(Qt::CaseInsensitive);
    groupNameCollator_.setCaseSensitivity(Qt::CaseSensitive);
}

// Sorts the entries into those whose keys can be reused and those to be keyed, without changing
// the index. Going from A, B, C to A, C, entry A is found in place and C by id at its new
// position; both keep their keys, and the result counts as changed.
PasswordListIndex::Matched PasswordListIndex::match(const std::vector<PasswordEntry> &entries) const
{
    std::size_t liveBefore = 0;
    for (const Keys &k : slots_)
        if (k)
            ++liveBefore;

    // An entry is looked for at its old position first, then by id.
    std::optional<QHash<QString, Keys>> byID;
    Matched out;
    // One slot for each entry, deleted ones included; a slot stays null for a deleted entry, and
    // for a fresh one until keyFresh fills it.
    out.next.resize(entries.size());
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const PasswordEntry &e = entries[i];
        if (e.deleted)
            continue;
        Keys found;
        if (i < slots_.size() && slots_[i] && slots_[i]->entry->id == e.id) {
            found = slots_[i];
        } else {
            // The map is built at the first miss only, so a vault whose entries all kept their
            // places needs no hashing.
            if (!byID) {
                byID.emplace();
                for (const Keys &k : slots_)
                    if (k)
                        byID->insert(k->entry->id, k);
            }
            found = byID->value(e.id);
            out.changed = true; // moved, or new
        }
        // The whole entry is compared, so one edited in place is keyed again although its id
        // matches.
        if (found && *found->entry == e) {
            out.next[i] = std::move(found);
            ++kept;
        } else {
            out.fresh.push_back(i);
            out.changed = true;
        }
    }
    // Catches removals that move nothing: going from A, B to A, entry A matches in place, but 1
    // kept against 2 before shows the change.
    if (kept != liveBefore)
        out.changed = true;
    return out;
}

namespace {

// Keys the entries at the positions `fresh` into `next`: side by side when
// they are many.
void keyFresh(std::vector<std::shared_ptr<const PasswordGroups::EntryKeys>> &next, const std::vector<std::size_t> &fresh,
    const std::function<const PasswordEntry &(std::size_t k)> &entryOf, const QCollator &collator,
    const QCollator &groupNames)
{
    const auto make = [&](std::size_t k, const QCollator &entries, const QCollator &names) {
        next[fresh[k]] = std::make_shared<const PasswordGroups::EntryKeys>(
            std::make_shared<const PasswordEntry>(entryOf(k)), entries, names);
    };
    // Below 512 entries the work stays on the calling thread, with the collators passed in.
    if (fresh.size() < 2 * kKeysRun) {
        for (std::size_t k = 0; k < fresh.size(); ++k)
            make(k, collator, groupNames);
        return;
    }
    // Each run writes its own positions of `next`.
    platform::forEachPart((fresh.size() + kKeysRun - 1) / kKeysRun, [&](std::size_t run) {
        const ThreadCollators &own = threadCollators();
        // The last run may be short: 600 entries make (600 + 255) / 256 = 3 runs, starting at 0,
        // 256 and 512, the last one ending at 600.
        const std::size_t end = std::min(fresh.size(), (run + 1) * kKeysRun);
        for (std::size_t k = run * kKeysRun; k < end; ++k)
            make(k, own.entries, own.groupNames);
    });
}

} // namespace

bool PasswordListIndex::update(const std::vector<PasswordEntry> &entries)
{
    Matched matched = match(entries);
    keyFresh(
        matched.next, matched.fresh, [&](std::size_t k) -> const PasswordEntry & { return entries[matched.fresh[k]]; },
        collator_, groupNameCollator_);
    slots_ = std::move(matched.next);
    // Unchanged entries keep the built groups; otherwise the next call of groups() builds them
    // anew.
    if (matched.changed)
        groups_.reset();
    return matched.changed;
}

std::optional<PasswordListIndex::Keying> PasswordListIndex::keyingOf(const std::vector<PasswordEntry> &entries) const
{
    Matched matched = match(entries);
    // Too few to be worth a job: the caller gets nothing and can use update instead.
    if (matched.fresh.size() < 2 * kKeysRun)
        return std::nullopt;
    // The job may run while the vault changes, so it takes copies of the fresh entries and no
    // reference to the vector. The reused keys are shared and const.
    std::vector<PasswordEntry> copies;
    copies.reserve(matched.fresh.size());
    for (const std::size_t i : matched.fresh)
        copies.push_back(entries[i]);
    return Keying([matched = std::move(matched), copies = std::move(copies)]() mutable {
        keyFresh(
            matched.next, matched.fresh, [&](std::size_t k) -> const PasswordEntry & { return copies[k]; },
            threadCollators().entries, threadCollators().groupNames);
        Keyed keyed;
        std::vector<const PasswordGroups::EntryKeys *> live;
        live.reserve(matched.next.size());
        for (const Keys &k : matched.next)
            if (k)
                live.push_back(k.get());
        // The names go into the job's own result, not into names_, so the index isn't touched
        // until adopt.
        keyed.groups = PasswordGroups::build(live, keyed.names);
        // Moving the slots out leaves the job without them, so it is good for one run only.
        keyed.slots = std::move(matched.next);
        return keyed;
    });
}

// Replaces slots, groups and names together, as they come from one build. Nothing is compared
// here: the slots mirror the entries given to keyingOf, and a later update finds what has changed
// since.
void PasswordListIndex::adopt(Keyed keyed)
{
    slots_ = std::move(keyed.slots);
    groups_ = std::move(keyed.groups);
    names_ = std::move(keyed.names);
}

void PasswordListIndex::clear()
{
    slots_.clear();
    groups_.reset();
}

SharedPasswordEntry PasswordListIndex::entryAt(std::size_t position) const
{
    // Positions are those of the vault's vector; one past the end or of a deleted entry gives
    // null.
    if (position >= slots_.size() || !slots_[position])
        return nullptr;
    return slots_[position]->entry;
}

const std::vector<PasswordGroup> &PasswordListIndex::groups()
{
    // The reference returned is good until update finds a change, or adopt or clear replaces the
    // groups.
    if (!groups_) {
        std::vector<const PasswordGroups::EntryKeys *> live;
        live.reserve(slots_.size());
        for (const Keys &k : slots_)
            if (k)
                live.push_back(k.get());
        groups_ = PasswordGroups::build(live, names_);
    }
    return *groups_;
}

} // namespace pellum
