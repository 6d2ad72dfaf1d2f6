#include "passwords/PasswordListIndex.h"

#include <QHash>
#include <QtConcurrent/QtConcurrentMap>

#include <numeric>

namespace pellum {
namespace {

// Many new entries at once (an import) get their keys made side by side on
// the thread pool, in runs of this many, with collators of each thread's
// own: a collator sets itself up on first use.
constexpr std::size_t kKeysRun = 256;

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

bool PasswordListIndex::update(const std::vector<PasswordEntry> &entries)
{
    std::size_t liveBefore = 0;
    for (const Keys &k : slots_)
        if (k)
            ++liveBefore;

    // An entry is looked for at its old position first, then by id.
    std::optional<QHash<QString, Keys>> byID;
    std::vector<Keys> next(entries.size());
    std::vector<std::size_t> fresh; // positions whose keys are made below
    std::size_t kept = 0;
    bool changed = false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const PasswordEntry &e = entries[i];
        if (e.deleted)
            continue;
        Keys found;
        if (i < slots_.size() && slots_[i] && slots_[i]->entry->id == e.id) {
            found = slots_[i];
        } else {
            if (!byID) {
                byID.emplace();
                for (const Keys &k : slots_)
                    if (k)
                        byID->insert(k->entry->id, k);
            }
            found = byID->value(e.id);
            changed = true; // moved, or new
        }
        if (found && *found->entry == e) {
            next[i] = std::move(found);
            ++kept;
        } else {
            fresh.push_back(i);
            changed = true;
        }
    }
    const auto make = [&](std::size_t i, const QCollator &collator, const QCollator &groupNames) {
        next[i] = std::make_shared<const PasswordGroups::EntryKeys>(
            std::make_shared<const PasswordEntry>(entries[i]), collator, groupNames);
    };
    if (fresh.size() < 2 * kKeysRun) {
        for (const std::size_t i : fresh)
            make(i, collator_, groupNameCollator_);
    } else {
        std::vector<std::size_t> runs((fresh.size() + kKeysRun - 1) / kKeysRun);
        std::iota(runs.begin(), runs.end(), std::size_t(0));
        // Each run writes its own positions of `next`.
        QtConcurrent::blockingMap(runs, [&](std::size_t run) {
            const ThreadCollators &own = threadCollators();
            const std::size_t end = std::min(fresh.size(), (run + 1) * kKeysRun);
            for (std::size_t k = run * kKeysRun; k < end; ++k)
                make(fresh[k], own.entries, own.groupNames);
        });
    }
    if (kept != liveBefore)
        changed = true;
    slots_ = std::move(next);
    if (changed)
        groups_.reset();
    return changed;
}

void PasswordListIndex::clear()
{
    slots_.clear();
    groups_.reset();
}

SharedPasswordEntry PasswordListIndex::entryAt(std::size_t position) const
{
    if (position >= slots_.size() || !slots_[position])
        return nullptr;
    return slots_[position]->entry;
}

const std::vector<PasswordGroup> &PasswordListIndex::groups()
{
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
