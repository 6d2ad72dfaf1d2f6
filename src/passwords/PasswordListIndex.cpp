#include "passwords/PasswordListIndex.h"

#include <QHash>

namespace pellum {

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
            next[i] = std::make_shared<const PasswordGroups::EntryKeys>(
                std::make_shared<const PasswordEntry>(e), collator_, groupNameCollator_);
            changed = true;
        }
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
