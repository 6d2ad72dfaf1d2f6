// Opening a vault's items in ranges (as several threads do) and joining the
// results must give exactly what opening them in one go gives.
#include "vault/OpenedItems.h"

#include "vault/NotePayload.h"
#include "vault/PasswordPayload.h"
#include "vault/StoredItem.h"

#include <gtest/gtest.h>

#include <vector>

using namespace pellum;

namespace {

// Notes, password entries, trashed items without a date, and items that do
// not open, mixed.
std::vector<StoredItem> mixedItems(const SymmetricKey &key)
{
    std::vector<StoredItem> items;
    for (int i = 0; i < 40; ++i) {
        const QString id = QStringLiteral("item-%1").arg(i);
        // Tested first, so it overrides the other kinds: 3, 10, 17, 24, 31 and 38 fail to open,
        // though 3 and 24 would otherwise be password entries.
        if (i % 7 == 3) {
            items.push_back({ id, kinds::note, QByteArrayLiteral("v1.bm90IHNlYWxlZA=="), false, 1, false });
            continue;
        }
        // Trashed are 1, 6, 11 and so on. Of the even ones, 6 and 36 become password entries
        // below, which leaves 16 and 26 as the notes without a date.
        const bool trashed = i % 5 == 1;
        if (i % 3 == 0) {
            PasswordPayload entry;
            entry.title = QStringLiteral("Hesap %1").arg(i);
            entry.password = QStringLiteral("gizli-%1").arg(i);
            entry.createdAt = Date::fromSecondsSince1970(1.7e9 + i);
            entry.modifiedAt = entry.createdAt;
            // The id and kind are bound to the sealed text as associated data, so they must be the
            // same ones the item itself carries.
            items.push_back({ id, kinds::password,
                sealBytes(entry.encode(), key, itemAssociatedData(id, kinds::password)), trashed, 1, false });
        } else if (trashed && i % 2 == 0) {
            // A trashed note whose text has no date.
            items.push_back({ id, kinds::note,
                sealBytes(QByteArrayLiteral("{\"title\":\"t\",\"body\":\"b\"}"), key,
                    itemAssociatedData(id, kinds::note)),
                true, 1, false });
        } else {
            NotePayload note;
            note.title = QStringLiteral("Not %1").arg(i);
            note.body = QStringLiteral("Gövde %1").arg(i);
            note.createdAt = Date::fromSecondsSince1970(1.7e9 + i);
            note.modifiedAt = note.createdAt;
            items.push_back(
                { id, kinds::note, sealBytes(note.encode(), key, itemAssociatedData(id, kinds::note)), trashed, 1, false });
        }
    }
    return items;
}

} // namespace

TEST(OpenedItems, JoinedRangesEqualOneOpening)
{
    const SymmetricKey key = randomDataKey();
    const std::vector<StoredItem> items = mixedItems(key);
    // The reference for each split. The checks after it make sure that notes, passwords and
    // failures all occur, so that no comparison of these is between empty lists.
    const OpenedItems whole = OpenedItems::open(items, 0, items.size(), key);
    ASSERT_FALSE(whole.notes.empty());
    ASSERT_FALSE(whole.passwords.empty());
    ASSERT_FALSE(whole.failed.isEmpty());

    // Each number is where a part ends, and the next part begins there. Thus 0, 13, 13, 40 gives
    // the ranges 0–0, 0–13, 13–13 and 13–40. The last number must be 40, the count of items, or
    // the tail would go unopened.
    const std::vector<std::vector<std::size_t>> splits = {
        { 40 }, // one part
        { 1, 40 }, // a first part of one item
        { 0, 13, 13, 40 }, // empty parts included
        { 5, 10, 15, 20, 25, 30, 35, 40 },
        { 39, 40 },
    };
    for (const auto &ends : splits) {
        std::vector<OpenedItems> parts;
        std::size_t begin = 0;
        for (const std::size_t end : ends) {
            parts.push_back(OpenedItems::open(items, begin, end, key));
            begin = end;
        }
        // The parts are handed over in the order of their ranges and given up to the join; the
        // next split opens its own.
        const OpenedItems joined = OpenedItems::join(std::move(parts));
        EXPECT_EQ(joined.notes, whole.notes) << ends.size() << " parts";
        EXPECT_EQ(joined.passwords, whole.passwords) << ends.size() << " parts";
        EXPECT_EQ(joined.failed, whole.failed) << ends.size() << " parts";
        EXPECT_EQ(joined.undated, whole.undated) << ends.size() << " parts";
    }
    // With no parts at all, the join still gives a result, without notes.
    EXPECT_TRUE(OpenedItems::join({}).notes.empty());
}
