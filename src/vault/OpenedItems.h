#pragma once

#include "vault/FoldedTexts.h"
#include "vault/Note.h"
#include "vault/NoteIndex.h"
#include "vault/PasswordEntry.h"
#include "vault/Sealing.h"
#include "vault/StoredItems.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <QByteArrayView>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pellum {

// The one way to open the sealed note and password items of a vault file:
// every note or password item of `items` that has a payload and that
// `wanted(item)` accepts is opened, one after another, and handed to
// `opened(item, plain)`; `plain` is std::nullopt for an item that does not
// open (another key, a damaged box). The plaintext lasts only for that call:
// it is wiped before the next item is opened and when the loop ends.
template <typename Items, typename Wanted, typename Opened>
void openEachItem(const Items &items, const SymmetricKey &dataKey, Wanted &&wanted, Opened &&opened)
{
    UnsealScratch scratch;
    for (const StoredItem &item : items) {
        if ((item.kind != kinds::note && item.kind != kinds::password) || item.payload.isEmpty() || !wanted(item))
            continue;
        std::optional<QByteArrayView> plain;
        try {
            plain = scratch.open(item.payload, dataKey, itemAssociatedData(item.id, item.kind));
        } catch (const CryptoException &) {
            // Handed on as an item that does not open.
        }
        opened(item, plain);
    }
}

// What opening the sealed items of a vault file gives: the notes and
// password entries in item order, the ids of the items that did not open
// (in item order) and the trashed items without a date.
struct OpenedItems {
    std::vector<Note> notes;
    std::vector<PasswordEntry> passwords;
    QStringList failed;
    QSet<QString> undated;
    // The index of `notes` and their texts for the search, as they are
    // here, when prepareForVault() made them: a vault made from these items
    // takes them over instead of walking its list on the GUI thread.
    std::optional<NoteIndex> noteIndex;
    std::optional<FoldedTexts::NoteTexts> noteTexts;
    // The positions of the notes outside the trash in the lists' order
    // (listOrderOf), made there too: the first list of the vault is picked
    // from it instead of sorted on the GUI thread.
    std::optional<std::vector<std::uint32_t>> listOrder;

    // Indexes the notes, copies their texts and puts them in the lists'
    // order; on any thread, like open().
    void prepareForVault();

    // Opens items [begin, end) of `items`. Touches nothing else, so it runs
    // on any thread and on several ranges at once. Items whose lowercased id
    // is in `refused` are listed as failed and kept.
    static OpenedItems open(const StoredItems &items, std::size_t begin, std::size_t end,
        const SymmetricKey &dataKey, const QSet<QString> &refused = {});
    // The ranges' results in range order, as one.
    static OpenedItems join(std::vector<OpenedItems> parts);
};

} // namespace pellum
