/*
 * Turns the vault's list into a list of positions: one key for each note outside the trash, sorted
 * with listedBefore() and then reduced to its position.
 */
#include "vault/NoteListKey.h"

#include <algorithm>

namespace pellum {

bool listedBefore(bool inTrash, const NoteListKey &a, const NoteListKey &b)
{
    if (!inTrash && a.pinned != b.pinned)
        return a.pinned;
    if (a.modified != b.modified)
        return a.modified > b.modified;
    // Positions are distinct, so no two keys tie and std::sort, which is not stable, still gives
    // one fixed order.
    return a.position < b.position;
}

std::vector<std::uint32_t> listOrderOf(const std::vector<Note> &notes)
{
    std::vector<NoteListKey> keys;
    keys.reserve(notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i)
        if (!notes[i].deleted)
            keys.push_back(NoteListKey::of(notes[i], i));
    std::sort(keys.begin(), keys.end(),
        [](const NoteListKey &a, const NoteListKey &b) { return listedBefore(false, a, b); });
    std::vector<std::uint32_t> order;
    order.reserve(keys.size());
    for (const NoteListKey &k : keys)
        order.push_back(static_cast<std::uint32_t>(k.position));
    return order;
}

} // namespace pellum
