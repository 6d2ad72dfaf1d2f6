#pragma once

#include "vault/Note.h"
#include "vault/PasswordEntry.h"
#include "vault/Sealing.h"
#include "vault/StoredItem.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <vector>

namespace pellum {

// What opening the sealed items of a vault file gives: the notes and
// password entries in item order, the ids of the items that did not open
// (in item order) and the trashed items without a date.
struct OpenedItems {
    std::vector<Note> notes;
    std::vector<PasswordEntry> passwords;
    QStringList failed;
    QSet<QString> undated;

    // Opens items [begin, end) of `items`. Touches nothing else, so it runs
    // on any thread and on several ranges at once. Items whose lowercased id
    // is in `refused` are listed as failed and kept.
    static OpenedItems open(const std::vector<StoredItem> &items, std::size_t begin, std::size_t end,
        const SymmetricKey &dataKey, const QSet<QString> &refused = {});
    // The ranges' results in range order, as one.
    static OpenedItems join(std::vector<OpenedItems> parts);
};

} // namespace pellum
