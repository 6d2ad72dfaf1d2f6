#pragma once

// The open vault's password entries as the password list holds them: each
// live entry once, shared with the list's rows, with the keys its grouping
// and ordering read. Taking the vault's entries again copies and keys anew
// only the entries that changed, and the groups are built again only when
// an entry did. Main thread only; a keying runs on any thread.

#include "passwords/PasswordGroups.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pellum {

class PasswordListIndex {
    using Keys = std::shared_ptr<const PasswordGroups::EntryKeys>;

public:
    // Keys and groups made off the main thread for the entries a keying was
    // asked for.
    struct Keyed {
        std::vector<Keys> slots;
        std::vector<PasswordGroup> groups;
        PasswordGroups::GroupNameKeys names;
    };
    using Keying = std::function<Keyed()>;

    PasswordListIndex();

    // Follows the vault's entries (trashed ones included, in vault order).
    // Returns whether a live entry was added, changed or went away.
    bool update(const std::vector<PasswordEntry> &entries);
    // Forgets every entry (no open vault).
    void clear();
    // What update(entries) would key anew, with the groups of the result,
    // as work for any thread (it holds copies of what it reads); none when
    // so few entries need new keys that update() is quick.
    std::optional<Keying> keyingOf(const std::vector<PasswordEntry> &entries) const;
    // Takes a keying's result as the index's own. The next update() keeps
    // its groups when the entries are still those it was made for, and
    // otherwise keys only what differs.
    void adopt(Keyed keyed);

    // The shared live entry at a position of the entries last given; null
    // for a trashed entry or a position out of range.
    SharedPasswordEntry entryAt(std::size_t position) const;
    // The live entries grouped by site, as PasswordGroups::build gives them.
    const std::vector<PasswordGroup> &groups();

private:
    // The index's keys that still fit `entries`, by position, and the
    // positions that need keys of their own.
    struct Matched {
        std::vector<Keys> next;
        std::vector<std::size_t> fresh;
        bool changed = false;
    };
    Matched match(const std::vector<PasswordEntry> &entries) const;

    QCollator collator_; // Turkish, ignoring case
    QCollator groupNameCollator_; // Turkish, case-sensitive
    std::vector<Keys> slots_; // per position; null for a trashed entry
    PasswordGroups::GroupNameKeys names_;
    std::optional<std::vector<PasswordGroup>> groups_;
};

} // namespace pellum
