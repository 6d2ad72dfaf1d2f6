/*
 * Opens ranges of sealed items into notes and password entries, joins the ranges' results and
 * makes the data derived from the notes. The order is open() for each range, then join(), then
 * prepareForVault() on the joined result: the index and the list order hold positions in the final
 * notes, and join() does not carry them over from the parts.
 */
#include "vault/OpenedItems.h"

#include "platform/UnicodeText.h"

#include "vault/NoteListKey.h"
#include "vault/TrashExpiry.h"

#include <algorithm>
#include <iterator>
#include <ranges>

namespace pellum {

OpenedItems OpenedItems::open(const StoredItems &items, std::size_t begin, std::size_t end,
    const SymmetricKey &dataKey, const QSet<QString> &refused)
{
    OpenedItems out;
    // Cutting end to the size and then begin to end keeps the range valid for any arguments. With
    // 10 items, 8 to 12 opens items 8 and 9, and 12 to 15 opens nothing.
    end = std::min(end, items.size());
    begin = std::min(begin, end);
    const std::ranges::subrange range(
        items.begin() + static_cast<std::ptrdiff_t>(begin), items.begin() + static_cast<std::ptrdiff_t>(end));
    const auto everyItem = [](const StoredItem &) { return true; };
    openEachItem(range, dataKey, everyItem, [&](const StoredItem &item, std::optional<QByteArrayView> plain) {
        if (!plain) {
            out.failed.append(item.id);
            return;
        }
        // There is no return here: a refused item is still decoded below and joins the notes or
        // passwords. The set must hold ids lowercased by the same function, or they would not
        // match.
        if (!refused.isEmpty() && refused.contains(platform::lowercasedRoot(item.id)))
            out.failed.append(item.id);
        // Looked up in the plaintext before the payload is decoded, so a trashed item counts as
        // undated even if its payload then fails.
        if (item.deleted && !trashedAt(*plain))
            out.undated.insert(item.id);
        if (item.kind == kinds::note) {
            auto payload = NotePayload::decode(*plain);
            if (!payload) {
                out.failed.append(item.id);
                return;
            }
            out.notes.push_back(Note { item.id, std::move(*payload), item.deleted });
        } else {
            // openEachItem() hands on notes and passwords only, so this branch is a password.
            auto payload = PasswordPayload::decode(*plain);
            if (!payload) {
                out.failed.append(item.id);
                return;
            }
            out.passwords.push_back(PasswordEntry { item.id, std::move(*payload), item.deleted });
        }
    });
    return out;
}

OpenedItems OpenedItems::join(std::vector<OpenedItems> parts)
{
    if (parts.empty())
        return {};
    OpenedItems out;
    std::size_t notes = 0;
    std::size_t passwords = 0;
    for (const OpenedItems &part : parts) {
        notes += part.notes.size();
        passwords += part.passwords.size();
    }
    // Room for all first, so that no element is ever moved twice or copied
    // by a growing vector.
    out.notes.reserve(notes);
    out.passwords.reserve(passwords);
    // The first part's list and set are moved whole instead of being added to empty ones, which is
    // why the loop below starts at 1.
    out.failed = std::move(parts.front().failed);
    out.undated = std::move(parts.front().undated);
    std::move(parts.front().notes.begin(), parts.front().notes.end(), std::back_inserter(out.notes));
    std::move(parts.front().passwords.begin(), parts.front().passwords.end(), std::back_inserter(out.passwords));
    for (std::size_t i = 1; i < parts.size(); ++i) {
        OpenedItems &part = parts[i];
        std::move(part.notes.begin(), part.notes.end(), std::back_inserter(out.notes));
        std::move(part.passwords.begin(), part.passwords.end(), std::back_inserter(out.passwords));
        out.failed.append(part.failed);
        out.undated.unite(part.undated);
    }
    return out;
}

void OpenedItems::prepareForVault()
{
    noteIndex.emplace();
    noteIndex->rebuild(notes);
    noteTexts = FoldedTexts::textsOf(notes);
    listOrder = listOrderOf(notes);
}

} // namespace pellum
