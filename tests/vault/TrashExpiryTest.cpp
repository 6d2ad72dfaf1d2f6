/*
 * Checks which trashed items count as expired, using items sealed in memory and a fixed current
 * time. One helper seals a plaintext into a deleted item and another builds a plaintext holding a
 * modification date. The tests hand these to trashedAt, which reads the date out of a plaintext,
 * and to trashExpiryCandidates, which names the ids to purge. Sealing and opening must use equal
 * keys, so both take theirs from dataKey().
 */
#include "vault/TrashExpiry.h"
#include "vault/ISODate.h"

#include <gtest/gtest.h>

using namespace pellum;

namespace {

const Date kNow = *parseISODate(QStringLiteral("2024-06-01T12:00:00.000Z"));

SymmetricKey dataKey()
{
    SymmetricKey k(32);
    k.data()[0] = 7;
    return k;
}

StoredItem trashed(const QString &id, const QString &kind, const QByteArray &plaintext, bool dirty = false)
{
    StoredItem item;
    item.id = id;
    item.kind = kind;
    item.payload = sealBytes(plaintext, dataKey(), itemAssociatedData(id, kind));
    item.deleted = true;
    item.dirty = dirty;
    return item;
}

QByteArray modifiedAt(Date d)
{
    return "{\"modifiedAt\":\"" + formatISODate(d).toLatin1() + "\"}";
}

} // namespace

TEST(TrashedAt, Table)
{
    // A date counts when it is a string naming a day that exists. 2023 has no 29 February, so that
    // text gives nothing, as do a number, a missing field, an array and broken JSON.
    EXPECT_FALSE(trashedAt("{\"modifiedAt\":17}"));
    EXPECT_FALSE(trashedAt("{}"));
    EXPECT_FALSE(trashedAt("{\"modifiedAt\":\"2023-02-29T10:00:00Z\"}"));
    EXPECT_FALSE(trashedAt("[]"));
    EXPECT_FALSE(trashedAt("not json"));
    const auto offset = trashedAt("{\"modifiedAt\":\"2024-01-01T10:00:00+02:00\"}");
    ASSERT_TRUE(offset);
    EXPECT_EQ(formatISODate(*offset), QStringLiteral("2024-01-01T08:00:00.000Z"));
}

TEST(TrashExpiryCandidates, ThirtyDayBoundaryAndSkippedItems)
{
    // An item exactly as old as the window stays; one millisecond more and it expires.
    const Date exactly = Date::fromMilliseconds(kNow.wholeMilliseconds() - kTrashWindowMilliseconds);
    const Date oneMore = Date::fromMilliseconds(kNow.wholeMilliseconds() - kTrashWindowMilliseconds - 1);

    std::vector<StoredItem> items {
        trashed(QStringLiteral("Exact"), kinds::note, modifiedAt(exactly)),
        trashed(QStringLiteral("Old-Note"), kinds::note, modifiedAt(oneMore)),
        trashed(QStringLiteral("old-password"), kinds::password, modifiedAt(oneMore)),
        trashed(QStringLiteral("setting"), kinds::setting, modifiedAt(oneMore)),
        trashed(QStringLiteral("undated"), kinds::note, "{\"createdAt\":\"2020-01-01T00:00:00Z\"}"),
        trashed(QStringLiteral("bad-day"), kinds::note, "{\"modifiedAt\":\"2023-02-29T10:00:00Z\"}"),
        trashed(QStringLiteral("number"), kinds::note, "{\"modifiedAt\":5}"),
        trashed(QStringLiteral("dirty"), kinds::note, modifiedAt(oneMore), true),
    };
    StoredItem tombstone { QStringLiteral("tomb"), kinds::note, QByteArray(), true, 3, false };
    items.push_back(tombstone);
    StoredItem live = trashed(QStringLiteral("live"), kinds::note, modifiedAt(oneMore));
    live.deleted = false;
    items.push_back(live);
    StoredItem wrongKey = trashed(QStringLiteral("other-key"), kinds::note, modifiedAt(oneMore));
    wrongKey.id = QStringLiteral("renamed"); // no longer opens with its associated data
    items.push_back(wrongKey);

    // The last argument decides whether items with unsynced changes are named too. Ids come back
    // in the order and spelling of the items.
    EXPECT_EQ(trashExpiryCandidates(items, kNow, dataKey(), true),
        (std::vector<QString> { QStringLiteral("Old-Note"), QStringLiteral("old-password"), QStringLiteral("dirty") }));
    EXPECT_EQ(trashExpiryCandidates(items, kNow, dataKey(), false),
        (std::vector<QString> { QStringLiteral("Old-Note"), QStringLiteral("old-password") }));
}
