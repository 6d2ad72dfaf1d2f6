#pragma once

// The people of the share manager: the trust records kept in the share
// cache (the key the user compared the safety code of, by normalised
// address), what they say about a key, and the safety codes of member keys,
// each computed once while the vault is open.

#include "sharing/ShareManager.h"

#include <map>
#include <optional>

namespace pellum::sharing {

struct ShareManager::People {
    using Records = std::map<QString, Contact>;

    // The trust of a key the server names for an address.
    static Trust contactTrust(const Records &records, const QString &email, const std::optional<QString> &publicKey);
    // The trust of a listed member: the record kept for its user id first
    // (the server may list any address beside it), else the one for the
    // address when that record names no account.
    static Trust memberTrust(const Records &records, const QString &userID, const QString &email,
        const std::optional<QString> &publicKey);
    // Puts the record for this address (none: removes it) and returns the
    // one it replaces, so that a change that could not be stored is undone
    // by putting that back.
    static std::optional<Contact> put(Records &records, const QString &address, std::optional<Contact> record);

    // The safety code of the own key and a member's: none for a key that
    // is not valid. Remembered by member key (the own key is fixed while
    // the vault is open).
    std::optional<QString> safetyCodeOf(const QString &ownKey, const QString &memberKey);
    void forgetCodes() { codes_.clear(); }

private:
    std::map<QString, std::optional<QString>> codes_;
};

} // namespace pellum::sharing
