#pragma once

// The open vault's password entries as the password list holds them: each
// live entry once, shared with the list's rows, with the keys its grouping
// and ordering read. Taking the vault's entries again copies and keys anew
// only the entries that changed, and the groups are built again only when
// an entry did. Main thread only.

#include "passwords/PasswordGroups.h"

#include <memory>
#include <optional>
#include <vector>

namespace pellum {

class PasswordListIndex {
public:
    PasswordListIndex();

    // Follows the vault's entries (trashed ones included, in vault order).
    // Returns whether a live entry was added, changed or went away.
    bool update(const std::vector<PasswordEntry> &entries);
    // Forgets every entry (no open vault).
    void clear();

    // The shared live entry at a position of the entries last given; null
    // for a trashed entry or a position out of range.
    SharedPasswordEntry entryAt(std::size_t position) const;
    // The live entries grouped by site, as PasswordGroups::build gives them.
    const std::vector<PasswordGroup> &groups();

private:
    using Keys = std::shared_ptr<const PasswordGroups::EntryKeys>;

    QCollator collator_; // Turkish, ignoring case
    QCollator groupNameCollator_; // Turkish, case-sensitive
    std::vector<Keys> slots_; // per position; null for a trashed entry
    PasswordGroups::GroupNameKeys names_;
    std::optional<std::vector<PasswordGroup>> groups_;
};

} // namespace pellum
