// The backup job's one repair download, against the loopback test server.
#include "attachments/AttachmentTestSupport.h"

#include "backup/BackupJobs.h"
#include "backup/BackupError.h"
#include "vault/LocalStore.h"
#include "vault/Vault.h"

#include <gtest/gtest.h>

using namespace pellum;
using namespace pellum::test;

namespace {

// The size is that of the plain content, not of the encrypted file, and is needed again to decrypt
// it.
AttachmentMeta describe(const QString &id, qint64 size)
{
    AttachmentMeta meta;
    meta.id = id;
    meta.name = QStringLiteral("belge.pdf");
    meta.mime = QStringLiteral("application/pdf");
    meta.size = size;
    meta.createdAt = QStringLiteral("2026-01-05T10:00:00.000Z");
    return meta;
}

// Flips a single bit, so the byte is sure to change while the file keeps its length and the damage
// cannot be spotted by size. The position must lie inside the file.
void flipByte(const QString &path, qsizetype at)
{
    QByteArray bytes = readAll(path);
    bytes[at] = static_cast<char>(bytes[at] ^ 0x40);
    writeAll(path, bytes);
}

} // namespace

// Two attachments are damaged, but only one has a server copy. The backup has to repair that one,
// count the other as missing and still succeed; a restore into a second vault then shows what the
// file really contains.
TEST(BackupRepair, DamagedCopyIsFetchedOnceMoreAndAnUnsyncedOneIsLeftOut)
{
    StoreRig rig;
    const SymmetricKey key = testDataKey();
    LocalStore store(rig.dir.filePath(QStringLiteral("vault.json")));
    store.file.account = AccountInfo::localVault();
    store.file.wrappedDek = QStringLiteral("v1.AAAA");
    Vault vault(store, key);
    const QString note = vault.createNote(QStringLiteral("Belgeler"), QStringLiteral("x")).id;

    const QByteArray uploaded = pattern(1'048'576 + 10, 3);
    const QByteArray local = pattern(500, 4);
    const qint64 generation = awaitTask(rig.manager->generation());
    awaitTask(rig.manager->storeData(uploaded, kIDA, key, generation));
    awaitTask(rig.manager->storeData(local, kIDB, key, generation));
    // Uploads only the first attachment, and does so before the damage, so that the server holds
    // an intact copy to repair from.
    const UploadReport report = awaitTask(rig.manager->uploadPending({ kIDA }));
    ASSERT_EQ(report.uploaded, 1);
    vault.addAttachment(note, describe(kIDA, uploaded.size()));
    vault.addAttachment(note, describe(kIDB, local.size()));
    // Both stored copies damaged in place; only the first is on the server.
    flipByte(rig.file(kIDA), 100);
    flipByte(rig.file(kIDB), 40);

    BackupJobInput input;
    input.destination = rig.dir.filePath(QStringLiteral("yedek.nuvora"));
    input.password = QStringLiteral("yedek-parolası-1");
    // Taken after both attachments were added to the note, so the backup sees the two references.
    input.items = store.file.items;
    input.date = Date::fromMilliseconds(1'767'600'000'000);
    auto copy = std::make_shared<BackupKeyCopy>(key);
    auto stop = std::make_shared<BackupStop>();
    const BackupSummary summary
        = awaitTask(performBackup(std::move(input), copy, rig.manager.get(), stop, BackupProgressReport()));
    // One of the two was repaired and included, the other left out with a notice.
    EXPECT_EQ(summary.attachments, 1);
    EXPECT_EQ(summary.missingAttachments, 1);
    EXPECT_EQ(summary.notices().size(), 1u);
    EXPECT_EQ(decryptAttachment(key, kIDA, uploaded.size(), rig.file(kIDA)), uploaded) << "the fresh copy is in place";

    // The backup carries the repaired content.
    LocalStore otherStore(rig.dir.filePath(QStringLiteral("other.json")));
    otherStore.file.account = AccountInfo::localVault();
    otherStore.file.wrappedDek = QStringLiteral("v1.AAAA");
    const SymmetricKey otherKey = testDataKey(90);
    Vault other(otherStore, otherKey);
    // This manager gets no server interface, so the content checked below can only have come from
    // the backup file.
    AttachmentManager otherManager(
        rig.dir.filePath(QStringLiteral("other-attachments")), [] { return std::shared_ptr<AttachmentAPI>(); });
    std::function<Vault *()> current = [&other] { return &other; };
    const BackupRestoreResult result = awaitTask(performRestore(rig.dir.filePath(QStringLiteral("yedek.nuvora")),
        QStringLiteral("yedek-parolası-1"), current, std::make_shared<BackupKeyCopy>(otherKey), &otherManager,
        std::make_shared<BackupStop>(), BackupProgressReport()));
    EXPECT_EQ(result.attachments, 1);
    EXPECT_EQ(result.missingAttachments, 1);
    ASSERT_EQ(other.activeNotes().size(), 1u);
    // The repaired attachment was added first and keeps its place in the note. Its id is new, so
    // the file is looked up through the restored metadata and opened with the second vault's key.
    const AttachmentMeta restored = other.activeNotes()[0].payload.attachments.at(0);
    EXPECT_EQ(decryptAttachment(otherKey, restored.id, restored.size, otherManager.fileFor(restored.id)), uploaded);
}
