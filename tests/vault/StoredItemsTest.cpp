// The chunked, copy-on-write sequence of a vault's items: it behaves as a
// vector of items, and a copy keeps the items as they were while the
// original changes, sharing every chunk the change did not touch.

#include "vault/StoredItems.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace pellum {
namespace {

// The positions below are written in terms of the class's own chunk size, so they stay on the
// chunk edges if that size changes.
constexpr std::size_t kChunk = StoredItems::kChunk;

// Whatever varies comes from n, so two separate calls with the same n give equal items. The tests
// rely on this when they build the vector and the stored items independently.
StoredItem item(std::size_t n)
{
    return StoredItem(QStringLiteral("id-%1").arg(n), kinds::note, QByteArray::number(qulonglong(n)), false,
        static_cast<qint64>(n), false);
}

// The plain vector is the reference: each change is made to both members, and the items must then
// read the same as the vector.
struct Both {
    std::vector<StoredItem> model;
    StoredItems items;
};

Both filled(std::size_t count)
{
    Both both;
    for (std::size_t n = 0; n < count; ++n) {
        both.model.push_back(item(n));
        both.items.push_back(item(n));
    }
    return both;
}

// Reads the items in three ways, as a vector, through iterators and by index, since each has to
// cross chunk edges correctly. The size is asserted first because the loop indexes the items up to
// the vector's size.
void expectSame(const std::vector<StoredItem> &model, const StoredItems &items)
{
    ASSERT_EQ(items.size(), model.size());
    EXPECT_EQ(items.toVector(), model);
    EXPECT_TRUE(std::equal(items.begin(), items.end(), model.begin(), model.end()));
    for (std::size_t i = 0; i < model.size(); ++i)
        ASSERT_EQ(items[i], model[i]) << i;
}

// One change written twice, because the two types differ in places such as erase_if and eraseIf.
// The count is the number of items present before the change.
struct Change {
    std::string name;
    std::size_t count;
    std::function<void(std::vector<StoredItem> &)> onModel;
    std::function<void(StoredItems &)> onItems;
};

// Each change, on a vector and on the items, across chunk boundaries; then
// on a copy's original: the copy still holds what it held.
TEST(StoredItemsTest, ChangesMatchAVectorAndLeaveACopyAsItWas)
{
    // Two full chunks and a partial one of seven, so an early insert or erase has to carry through
    // several chunks.
    const std::size_t n = 2 * kChunk + 7;
    // The counts place each change on an edge. The range erase takes 13 items, 4 before the
    // chunk's end and 9 after it, and the erase to an exact chunk leaves one full chunk with
    // nothing behind it.
    const std::vector<Change> changes {
        { "replace in the middle", n, [](auto &v) { v[kChunk + 3] = item(9999); },
            [](auto &s) { s[kChunk + 3] = item(9999); } },
        { "push across a chunk's end", kChunk - 1,
            [](auto &v) {
                for (std::size_t k = 0; k < 3; ++k)
                    v.push_back(item(5000 + k));
            },
            [](auto &s) {
                // Starting from one below a full chunk, the first push fills it and the next two
                // go into a new one.
                for (std::size_t k = 0; k < 3; ++k)
                    s.push_back(item(5000 + k));
            } },
        { "erase one early", n, [](auto &v) { v.erase(v.begin() + 2); }, [](auto &s) { s.erase(s.begin() + 2); } },
        { "erase a range over a chunk's end", n,
            [](auto &v) { v.erase(v.begin() + kChunk - 4, v.begin() + kChunk + 9); },
            [](auto &s) { s.erase(s.begin() + kChunk - 4, s.begin() + kChunk + 9); } },
        { "erase to an exact chunk", 2 * kChunk + 1, [](auto &v) { v.erase(v.begin() + kChunk, v.end()); },
            [](auto &s) { s.erase(s.begin() + kChunk, s.end()); } },
        { "insert early", n, [](auto &v) { v.insert(v.begin() + 1, item(7777)); },
            [](auto &s) { s.insert(s.begin() + 1, item(7777)); } },
        { "erase if", n,
            [](auto &v) { std::erase_if(v, [](const StoredItem &i) { return i.rev % 3 == 0; }); },
            [](auto &s) { s.eraseIf([](const StoredItem &i) { return i.rev % 3 == 0; }); } },
        { "pop the last of a chunk", kChunk + 1,
            [](auto &v) {
                v.pop_back();
                v.pop_back();
                v.push_back(item(4242));
            },
            [](auto &s) {
                // The first pop empties the second chunk, the next takes the last item of the
                // first, and the push then fills that place again.
                s.pop_back();
                s.pop_back();
                s.push_back(item(4242));
            } },
        { "clear and refill", n,
            [](auto &v) {
                v.clear();
                v.push_back(item(1));
            },
            [](auto &s) {
                s.clear();
                s.push_back(item(1));
            } },
    };
    for (const Change &change : changes) {
        SCOPED_TRACE(change.name);
        Both both = filled(change.count);
        // Both snapshots must be taken before the change: the copy shares chunks with the items,
        // while the vector holds its own.
        const std::vector<StoredItem> before = both.model;
        const StoredItems copy = both.items;
        change.onModel(both.model);
        change.onItems(both.items);
        expectSame(both.model, both.items);
        expectSame(before, copy);
        // Comparing a copy with its changed original must give the same answer as comparing the
        // two vectors.
        EXPECT_EQ(copy == both.items, before == both.model);
    }
}

TEST(StoredItemsTest, ACopySharesEveryChunkAChangeDidNotTouch)
{
    Both both = filled(3 * kChunk);
    const StoredItems copy = both.items;
    // Stepping by the chunk size looks at one position in each chunk.
    for (std::size_t i = 0; i < both.items.size(); i += kChunk)
        EXPECT_TRUE(copy.sharesChunkWith(both.items, i));
    // Writing through the index gives the original its own middle chunk; the chunks before and
    // after stay shared, and the copy keeps the old value.
    both.items[kChunk + 1].dirty = true;
    EXPECT_TRUE(copy.sharesChunkWith(both.items, 0));
    EXPECT_FALSE(copy.sharesChunkWith(both.items, kChunk));
    EXPECT_TRUE(copy.sharesChunkWith(both.items, 2 * kChunk));
    EXPECT_FALSE(copy[kChunk + 1].dirty);
    EXPECT_TRUE(both.items[kChunk + 1].dirty);
    // A chunk that is already the original's own is changed in place.
    const StoredItem *held = &both.items[kChunk + 2];
    both.items[kChunk + 2].rev = -1;
    // The same address before and after the write shows that the chunk was not copied a second
    // time.
    EXPECT_EQ(&both.items[kChunk + 2], held);
}

// A copy read on another thread while this one changes the original: the
// reader sees the items as they were at the copy, every time.
TEST(StoredItemsTest, ACopyReadOnAnotherThreadKeepsItsItemsWhileTheOriginalChanges)
{
    Both both = filled(4 * kChunk);
    for (int round = 0; round < 20; ++round) {
        const StoredItems copy = both.items;
        // Taken on this thread before the reader starts and before the original changes, so it is
        // a fixed reference.
        const std::vector<StoredItem> expected = copy.toVector();
        bool same = false;
        std::thread reader([&] { same = copy.toVector() == expected; });
        // Each round starts one item later, so round 0 changes items 0, 97, 194 and so on, and
        // round 1 changes 1, 98, 195. The writes run while the reader may still be going through
        // the shared chunks.
        for (std::size_t i = static_cast<std::size_t>(round); i < both.items.size(); i += 97)
            both.items[i].rev += 1000;
        both.items.push_back(item(100000 + static_cast<std::size_t>(round)));
        // The join comes before same is read, because the reader writes it, and before the copy
        // and the reference go out of scope.
        reader.join();
        EXPECT_TRUE(same) << round;
    }
}

} // namespace
} // namespace pellum
