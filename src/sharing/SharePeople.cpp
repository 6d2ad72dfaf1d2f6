/*
 * Judges public keys against the contact records it is handed, and edits those records; the only
 * state of its own is the cache of safety codes. memberTrust looks by user id first and may fall
 * back to contactTrust, which looks by normalised address. A verdict holds two flags, verified and
 * changed, and both stay false when nothing is known.
 */
#include "sharing/SharePeople.h"

#include "vault/Sealing.h"

namespace pellum::sharing {

ShareManager::Trust ShareManager::People::contactTrust(
    const Records &records, const QString &email, const std::optional<QString> &publicKey)
{
    if (records.empty() || !publicKey)
        return {};
    // Written under the normalised address, so read under it too: the
    // server may spell an address with capitals.
    const auto it = records.find(normalizeEmail(email));
    if (it == records.end())
        return {};
    if (it->second.publicKey == *publicKey)
        return { it->second.verified, false };
    // Another key counts as changed only if the recorded one had been verified.
    return { false, it->second.verified };
}

ShareManager::Trust ShareManager::People::memberTrust(
    const Records &records, const QString &userID, const QString &email, const std::optional<QString> &publicKey)
{
    if (!publicKey)
        return {};
    bool known = false;
    Trust trust;
    for (const auto &entry : records) {
        const Contact &c = entry.second;
        if (c.userId != userID)
            continue;
        known = true;
        if (c.publicKey == *publicKey)
            trust.verified = trust.verified || c.verified;
        else
            trust.changed = trust.changed || c.verified;
    }
    // A verified record with another key outweighs a verified match: one of each gives verified
    // false, changed true.
    if (known)
        return { trust.verified && !trust.changed, trust.changed };
    const auto it = records.find(normalizeEmail(email));
    // The loop found no record for this user id, so a record that names an account names another
    // one and must not vouch for this member.
    if (it == records.end() || it->second.userId)
        return {};
    return contactTrust(records, email, publicKey);
}

std::optional<ShareManager::Contact> ShareManager::People::put(
    Records &records, const QString &address, std::optional<Contact> record)
{
    const auto it = records.find(address);
    std::optional<Contact> previous = it == records.end() ? std::nullopt : std::optional<Contact>(it->second);
    if (record)
        records[address] = std::move(*record);
    else if (it != records.end())
        records.erase(it);
    return previous;
}

std::optional<QString> ShareManager::People::safetyCodeOf(const QString &ownKey, const QString &memberKey)
{
    const auto it = codes_.find(memberKey);
    if (it != codes_.end())
        return it->second;
    std::optional<QString> code;
    try {
        code = safetyCode(ownKey, memberKey);
    } catch (const CryptoException &) {
        // No code for a key that is not a valid one.
    }
    // An invalid key is remembered too, so it is not tried again until forgetCodes.
    codes_[memberKey] = code;
    return code;
}

} // namespace pellum::sharing
