/*
 * Moves note saves between memory and the cache data passed in, with the token as the link. A held
 * save can be rebuilt and sent again by resume, handed back as unsaved text by take, or dropped by
 * release once it is settled.
 */
#include "sharing/ShareHeldSaves.h"

#include <algorithm>

namespace pellum::sharing {

void ShareManager::HeldSaves::hold(CacheData &data, const PreparedSave &p)
{
    // One entry per token: holding the same save again changes nothing.
    const bool known = std::any_of(
        data.heldSaves.begin(), data.heldSaves.end(), [&](const HeldSave &h) { return h.token == p.token; });
    if (!known)
        data.heldSaves.push_back(
            { p.token, p.id, QString::fromUtf8(encodeSharedContent(p.content)), p.payload, p.keyVersion, p.baseRev });
}

bool ShareManager::HeldSaves::holdInflight(CacheData &data, qint64 epoch)
{
    if (inflight_.empty())
        return false;
    for (const auto &entry : inflight_) {
        // Saves of another epoch are not held, yet the clear below drops them too.
        if (entry.second->epoch == epoch)
            hold(data, *entry.second);
    }
    inflight_.clear();
    return true;
}

bool ShareManager::HeldSaves::release(CacheData *data, const QString &token)
{
    inflight_.erase(token);
    unstored_.erase(token);
    if (!data)
        return false;
    const auto before = data->heldSaves.size();
    std::erase_if(data->heldSaves, [&](const HeldSave &h) { return h.token == token; });
    // Tells whether the held list changed; removal from the two maps alone does not count.
    return data->heldSaves.size() != before;
}

std::optional<ShareManager::Unsaved> ShareManager::HeldSaves::take(CacheData &data, const QString &shareID)
{
    // Entries are appended, so walking backwards finds the newest text of the share first.
    for (auto it = data.heldSaves.rbegin(); it != data.heldSaves.rend(); ++it) {
        if (it->shareID != shareID || onItsWay(it->token))
            continue;
        SharedContent content;
        try {
            content = decodeSharedContent(it->content.toUtf8());
        } catch (const CryptoException &) {
            // An entry that cannot be decoded stays in the list, and the search goes on to an
            // older one.
            continue;
        }
        const Unsaved unsaved { content.title, content.body, it->baseRev };
        // Turns the reverse iterator into a forward one to the same entry. The text was copied out
        // above because the erase destroys it.
        data.heldSaves.erase(std::next(it).base());
        return unsaved;
    }
    return std::nullopt;
}

std::vector<std::shared_ptr<ShareManager::PreparedSave>> ShareManager::HeldSaves::resume(
    const CacheData &data, const std::shared_ptr<SharingAPI> &api, qint64 epoch)
{
    std::vector<std::shared_ptr<PreparedSave>> resumed;
    for (const HeldSave &held : data.heldSaves) {
        if (onItsWay(held.token))
            continue; // on its way already
        auto p = std::make_shared<PreparedSave>();
        p->api = api;
        p->id = held.shareID;
        try {
            p->content = decodeSharedContent(held.content.toUtf8());
        } catch (const CryptoException &) {
            continue;
        }
        p->payload = held.payload;
        p->keyVersion = held.keyVersion;
        p->baseRev = held.baseRev;
        p->epoch = epoch;
        p->token = held.token;
        p->resumed = true;
        // Must come before the move below, which leaves p empty.
        track(p);
        resumed.push_back(std::move(p));
    }
    return resumed;
}

void ShareManager::HeldSaves::adoptAbandoned(CacheData &data, const QString &userID)
{
    for (auto it = abandonLater_.begin(); it != abandonLater_.end();) {
        if (it->first == userID) {
            // A value already in the list is not added twice, but still leaves the waiting list;
            // entries of other users keep waiting.
            if (std::find(data.abandoned.begin(), data.abandoned.end(), it->second) == data.abandoned.end())
                data.abandoned.push_back(it->second);
            it = abandonLater_.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace pellum::sharing
