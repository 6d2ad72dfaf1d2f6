#include "VaultTestSupport.h"

#include "platform/ThreadPools.h"
#include "support/PoolThreads.h"
#include "vault/ItemOpening.h"

using namespace pellum;
using namespace pellum::test;

namespace {

// Enough items for many chunks, with every way an item can fail or be left
// out spread over them, so that order and failures across chunk borders
// show.
std::vector<StoredItem> itemsOfEveryKind(QSet<QString> &refused)
{
    std::vector<StoredItem> items;
    for (int i = 0; i < 1'500; ++i) {
        const QString id = QStringLiteral("%1-abcd-4000-8000-000000000000").arg(i, 8, 10, QLatin1Char('0'));
        switch (i % 9) {
        case 0:
            items.push_back(passwordItem(id, passwordPayload(QStringLiteral("Hesap %1").arg(i), QStringLiteral("x"))));
            break;
        case 1: // sealed under another key
            items.push_back(sealedItem(
                id, kinds::note, notePayload(QStringLiteral("yabancı")).encode(), false, 0, false, testKey(99)));
            break;
        case 2: // not a JSON object
            items.push_back(sealedItem(id, kinds::note, "[1]"));
            break;
        case 3: // trashed without a date, and trashed with one
            items.push_back(sealedItem(id, kinds::note, "{\"title\":\"çöp\"}", true));
            items.push_back(noteItem(id + QStringLiteral("-t"), notePayload(QStringLiteral("çöp %1").arg(i)), true));
            break;
        case 4: // a tombstone and a setting: neither opens
            items.push_back(StoredItem { id, kinds::note, {}, true, 3, true });
            items.push_back(sealedItem(id + QStringLiteral("-s"), kinds::setting, "{}"));
            break;
        case 5: // refused by the server: listed as failed, still opened
            items.push_back(noteItem(id.toUpper(), notePayload(QStringLiteral("ret %1").arg(i))));
            refused.insert(id);
            break;
        default:
            items.push_back(noteItem(id, notePayload(QStringLiteral("Not %1").arg(i), QStringLiteral("gövde"))));
        }
    }
    return items;
}

} // namespace

TEST(OpenedItems, OpeningInChunksOnThePoolGivesWhatOnePassGives)
{
    QSet<QString> refused;
    const std::vector<StoredItem> items = itemsOfEveryKind(refused);
    const OpenedItems whole = OpenedItems::open(items, 0, items.size(), testKey(), refused);
    const OpenedItems chunked = openItemsOnPool(items, testKey(), refused);
    EXPECT_EQ(chunked.notes, whole.notes);
    EXPECT_EQ(chunked.passwords, whole.passwords);
    EXPECT_EQ(chunked.failed, whole.failed);
    EXPECT_EQ(chunked.undated, whole.undated);
    // The table reached every case.
    EXPECT_EQ(whole.passwords.size(), 167u);
    EXPECT_EQ(whole.failed.size(), 3u * 167u);
    EXPECT_EQ(whole.undated.size(), 167u);
    // A short list opens the same in one step.
    const std::vector<StoredItem> few(items.begin(), items.begin() + 20);
    EXPECT_EQ(openItemsOnPool(few, testKey()).notes, OpenedItems::open(few, 0, few.size(), testKey()).notes);
}

TEST(OpenedItems, OpeningInChunksFromAJobEndsWithOneThreadPerPool)
{
    // A vault opened by a background job on a machine with one core: the
    // chunks never wait for a thread of the job's own pool.
    QSet<QString> refused;
    const std::vector<StoredItem> items = itemsOfEveryKind(refused);
    const PoolThreads oneCore({ { platform::jobPool(), 1 }, { platform::partPool(), 1 } });
    OpenedItems chunked;
    endsOnPool(platform::jobPool(), [&] { chunked = openItemsOnPool(items, testKey(), refused); });
    const OpenedItems whole = OpenedItems::open(items, 0, items.size(), testKey(), refused);
    EXPECT_EQ(chunked.notes, whole.notes);
    EXPECT_EQ(chunked.passwords, whole.passwords);
    EXPECT_EQ(chunked.failed, whole.failed);
}

TEST(OpenEachItem, HandsOnWantedItemsAndWipesEachPlaintextBeforeTheNext)
{
    // The trash expiry, the vault's opening and the backup's present items
    // all open through this loop: no plaintext of one item outlives its turn.
    const std::vector<StoredItem> items {
        noteItem(QStringLiteral("note"), notePayload(QStringLiteral("gizli başlık"), QStringLiteral("gizli gövde"))),
        sealedItem(QStringLiteral("setting"), kinds::setting, "{}"),
        StoredItem { QStringLiteral("tomb"), kinds::note, {}, true, 3, true },
        noteItem(QStringLiteral("skipped"), notePayload(QStringLiteral("istenmeyen"))),
        StoredItem { QStringLiteral("damaged"), kinds::note, "not a sealed box", false, 1, false },
    };
    QStringList seen;
    const char *firstPlain = nullptr;
    qsizetype firstSize = 0;
    const auto wanted = [](const StoredItem &item) { return item.id != QStringLiteral("skipped"); };
    openEachItem(items, testKey(), wanted, [&](const StoredItem &item, std::optional<QByteArrayView> plain) {
        seen.append(item.id + (plain ? QStringLiteral(":open") : QStringLiteral(":failed")));
        if (plain && !firstPlain) {
            EXPECT_TRUE(plain->contains("gizli gövde"));
            firstPlain = plain->data();
            firstSize = plain->size();
        } else if (firstPlain) {
            // The scratch still holds the first item's room, wiped.
            EXPECT_EQ(QByteArrayView(firstPlain, firstSize).count('\0'), firstSize);
        }
    });
    EXPECT_EQ(seen, (QStringList { QStringLiteral("note:open"), QStringLiteral("damaged:failed") }));
}
