/*
 * Tests the path from stored vault items to a finished backup file: a scan opens and sorts the
 * items, a writer turns the scan into a file, and a reader opens that file again. A test first
 * fills the rig's vault and attachment store, because a scan sees only the items handed to it at
 * that moment. The scan's counts, usable items and attachments then become the writer's input.
 * Several tests also compare the contents of the rig's folder afterwards, to prove that a failed
 * or stopped write leaves nothing behind. The last test needs no vault and checks only the texts
 * of the summary.
 */
#include "BackupVaultFixture.h"

#include "backup/BackupWriter.h"
#include "vault/Sealing.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace pellum;
using namespace pellum::test;

namespace {

// GoogleTest builds a new fixture object for every test, so a stop requested or a vault filled in
// one test does not reach the next.
class BackupWriterTest : public ::testing::Test {
protected:
    // Reads the rig's items anew at each call, so changes to the vault must come before it.
    BackupMaker::Scan scan() { return BackupMaker::scan(rig.items(), rig.key, stop); }
    // Builds the writer's input from a scan, with a fixed salt, key and creation time so that runs
    // are comparable. Tests that read the file back must use the same fixedKey(40). The
    // destination is the same at each call, so a second write in one test meets the first file
    // unless that was removed.
    BackupMaker::WriteInput input(const BackupMaker::Scan &s)
    {
        BackupMaker::WriteInput in;
        in.destination = rig.dir.filePath(QStringLiteral("Pellum yedek 2026-01-05.nuvora"));
        in.header = BackupHeader::make(kBackupIterations, fixedSalt());
        in.backupKey = fixedKey(40);
        in.manifest.createdAt = QStringLiteral("2026-01-05T10:00:00.000Z");
        // The manifest's counts come from the same scan as the items and attachments below, so
        // both describe one state of the vault.
        in.manifest.notes = s.notes;
        in.manifest.passwords = s.passwords;
        in.manifest.attachments = static_cast<qint64>(s.attachments.size());
        // Only attachments with conflicting declarations are entered as missing here; a test that
        // wants another number has to change the returned input.
        in.manifest.missingAttachments = s.conflicting;
        in.usable = s.usable;
        in.attachments = s.attachments;
        in.storeFolder = rig.storeFolder();
        return in;
    }

    VaultRig rig;
    BackupStop stop;
};

} // namespace

// Five items go in and one comes out. The trashed note, the tombstone and the setting drop out
// without being counted, the password is kept, and the note under the wrong key is the single
// unreadable one.
TEST_F(BackupWriterTest, ScanKeepsOnlyLiveItemsOfTheTwoKinds)
{
    const QString trashed = rig.vault->createNote(QStringLiteral("Çöpte"), QStringLiteral("x")).id;
    rig.vault->setDeleted(trashed, true);
    rig.addPassword(QStringLiteral("Banka"));
    // Taken after the note is trashed and the password added. The items pushed below exist only in
    // this list, not in the vault, which is why the test calls the static scan with the list
    // instead of the fixture's helper.
    std::vector<StoredItem> items = rig.items();
    items.push_back({ testID(70), QStringLiteral("note"), QByteArray(), false, 3, true }); // a tombstone
    // A setting with a payload is no part of a backup: not counted as unreadable.
    items.push_back({ testID(71), QStringLiteral("setting"),
        sealBytes(QByteArray("{}"), rig.key, itemAssociatedData(testID(71), QStringLiteral("setting"))), false, 0, true });
    // A note sealed with another key does not open.
    items.push_back({ testID(72), QStringLiteral("note"),
        sealBytes(QByteArray("{}"), fixedKey(99), itemAssociatedData(testID(72), QStringLiteral("note"))), false, 0,
        true });

    const BackupMaker::Scan result = BackupMaker::scan(items, rig.key, stop);
    // An assertion that ends the test, since the next line indexes the first element.
    ASSERT_EQ(result.usable.size(), 1u);
    EXPECT_EQ(result.usable[0].kind, QStringLiteral("password"));
    EXPECT_EQ(result.notes, 0);
    EXPECT_EQ(result.passwords, 1);
    // Exactly 1 shows two things: the foreign-key note was counted, and the tombstone's empty
    // payload was not mistaken for a failed decryption.
    EXPECT_EQ(result.unreadable, 1);
}

// Attachment 10 is declared with sizes 10 and 11, so neither is believed and it counts as one
// conflict. Attachment 11 is declared twice with size 5, which agrees, so it is kept once and not
// once for each note.
TEST_F(BackupWriterTest, ScanLeavesOutAttachmentsDeclaredWithTwoSizes)
{
    const QString a = rig.vault->createNote(QStringLiteral("A"), QStringLiteral("x")).id;
    const QString b = rig.vault->createNote(QStringLiteral("B"), QStringLiteral("y")).id;
    const QString c = rig.vault->createNote(QStringLiteral("C"), QStringLiteral("z")).id;
    rig.vault->addAttachment(a, testMeta(testID(10), 10));
    rig.vault->addAttachment(b, testMeta(testID(10), 11));
    rig.vault->addAttachment(a, testMeta(testID(11), 5));
    rig.vault->addAttachment(c, testMeta(testID(11), 5));
    const BackupMaker::Scan result = scan();
    EXPECT_EQ(result.conflicting, 1);
    ASSERT_EQ(result.attachments.size(), 1u);
    EXPECT_EQ(result.attachments[0].id, testID(11));

    // The backup written from that scan reads back.
    rig.storeAttachment(testID(11), QByteArray("12345"));
    // The five bytes stored for attachment 11 match its declared size of 5. Nothing is stored for
    // attachment 10, so the write succeeds only because the scan left it out.
    const QString written = BackupMaker::write(input(result), BackupKeyCopy(rig.key), stop, {});
    const ReadBack back = readBackup(written, fixedKey(40));
    // The scan's conflict count has travelled through the manifest into the file.
    EXPECT_EQ(back.manifest.missingAttachments, 1);
    ASSERT_EQ(back.attachments.size(), 1u);
    EXPECT_EQ(back.attachments[0].second, QByteArray("12345"));
}

// A note that keeps attachment entries that failed validation is written
// with its valid descriptors only, so that its backup can be read back.
TEST_F(BackupWriterTest, NoteWithInvalidEntriesStaysRestorable)
{
    const QString id = rig.vault->createNote(QStringLiteral("Eski"), QStringLiteral("x")).id;
    rig.vault->updateNote(id, [](NotePayload &p) {
        p.invalidAttachments.push_back(JSONValue(JSONObject { { QStringLiteral("id"), JSONValue("bozuk") } }));
    });
    // Makes sure the vault really kept the invalid entry. Without this check the last expectation
    // would also hold if the entry had been lost before the backup.
    ASSERT_FALSE(rig.vault->note(id)->payload.invalidAttachments.empty());
    const BackupMaker::Scan result = scan();
    ASSERT_EQ(result.notes, 1);
    const QString written = BackupMaker::write(input(result), BackupKeyCopy(rig.key), stop, {});
    const ReadBack back = readBackup(written, fixedKey(40));
    ASSERT_EQ(back.items.size(), 1u);
    EXPECT_TRUE(back.items[0].note().invalidAttachments.empty());
}

// Whatever shape a stored payload has, the backup that reports success
// reads back with its own reader: a shape the record cannot carry is
// written in the form the reader takes, or counted as unreadable.
TEST_F(BackupWriterTest, EveryStoredPayloadShapeReadsBack)
{
    // The declared size of 3 matches the bytes "abc" stored under this ID further down.
    const QString valid = QStringLiteral(R"({"id":"%1","mime":"text/plain","name":"a.txt","size":3})").arg(testID(20));
    // A payload nested as deep as the vault reads it, one level too deep
    // for the data of a record.
    const QString deep = QStringLiteral(R"({"title":"Derin","tief":%1%2})")
                             .arg(QStringLiteral("[").repeated(511), QStringLiteral("]").repeated(511));
    // Each row is one payload, sealed as it stands and so not passed through the vault's own
    // editing. The title is what the reader must return: it is empty where the payload has none or
    // has one of the wrong kind, such as the number 5. For rows that are left out it is not looked
    // at.
    const struct {
        const char *name;
        QString kind;
        QString json;
        bool written; // false: left out and counted as unreadable
        QString title;
    } cases[] = {
        { "attachments a text", QStringLiteral("note"), QStringLiteral(R"({"title":"Metin","attachments":"bozuk"})"),
            true, QStringLiteral("Metin") },
        { "attachments a number", QStringLiteral("note"), QStringLiteral(R"({"title":"Sayı","attachments":5})"), true,
            QStringLiteral("Sayı") },
        { "attachments an object", QStringLiteral("note"),
            QStringLiteral(R"({"title":"Nesne","attachments":{"id":"x"}})"), true, QStringLiteral("Nesne") },
        { "attachments false", QStringLiteral("note"), QStringLiteral(R"({"title":"Yanlış","attachments":false})"),
            true, QStringLiteral("Yanlış") },
        { "attachments null", QStringLiteral("note"), QStringLiteral(R"({"title":"Boş","attachments":null})"), true,
            QStringLiteral("Boş") },
        { "attachments empty", QStringLiteral("note"), QStringLiteral(R"({"title":"Dizi","attachments":[]})"), true,
            QStringLiteral("Dizi") },
        { "valid, invalid, valid", QStringLiteral("note"),
            QStringLiteral(R"({"title":"Karışık","attachments":[%1,{"id":"%2"},"metin",%1]})")
                .arg(valid, testID(21).toUpper()),
            true, QStringLiteral("Karışık") },
        { "only invalid entries", QStringLiteral("note"), QStringLiteral(R"({"title":"Geçersiz","attachments":[1,null]})"),
            true, QStringLiteral("Geçersiz") },
        { "descriptor keeping invalid values", QStringLiteral("note"),
            QStringLiteral(R"({"title":"Ek","attachments":[{"id":"%1","mime":"image/jpeg","name":"r.jpg","size":3,)"
                           R"("width":0,"durationMs":"uzun","thumb":"AAAA","createdAt":17,"x":[1,2.5]}]})")
                .arg(testID(22)),
            true, QStringLiteral("Ek") },
        { "empty note object", QStringLiteral("note"), QStringLiteral("{}"), true, QString() },
        { "wrong kinds and unknown keys", QStringLiteral("note"),
            QStringLiteral(R"({"title":5,"body":"b","tags":["a",1,null],"pinned":"evet","createdAt":3,"u":{"v":[1,null,true]}})"),
            true, QString() },
        { "nested too deep for a record", QStringLiteral("note"), deep, false, QString() },
        { "empty password object", QStringLiteral("password"), QStringLiteral("{}"), true, QString() },
        { "password of wrong kinds and unknown keys", QStringLiteral("password"),
            QStringLiteral(R"({"title":"Banka","password":7,"needsReview":true,"reviewReason":5,"source":"başka",)"
                           R"("createdAt":"dün","attachments":"x","u":[{"v":2.5}]})"),
            true, QStringLiteral("Banka") },
        { "password nested too deep for a record", QStringLiteral("password"), deep, false, QString() },
    };
    // The attachments the valid descriptors name are in the store.
    rig.storeAttachment(testID(20), QByteArray("abc"));
    // Three bytes again, as the descriptor with invalid optional values declares size 3.
    rig.storeAttachment(testID(22), QByteArray("jpg"));
    // Each case goes through the whole path alone: seal, scan, write, read back, compare.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = testID(30);
        const QByteArray json = c.json.toUtf8();
        // ID and kind are bound into the seal as associated data, so they must be the same here as
        // in the item, or opening would fail for a reason the case is not about.
        const std::vector<StoredItem> items { { id, c.kind,
            sealBytes(json, rig.key, itemAssociatedData(id, c.kind)), false, 1, false } };
        const BackupMaker::Scan result = BackupMaker::scan(items, rig.key, stop);
        EXPECT_EQ(result.usable.size(), c.written ? 1u : 0u);
        EXPECT_EQ(result.unreadable, c.written ? 0 : 1);
        // Written for the left-out cases too: a backup without any items must still be readable.
        const QString written = BackupMaker::write(input(result), BackupKeyCopy(rig.key), stop, {});
        ReadBack back;
        // The result is declared outside because the macro runs its statement in a block of its
        // own. The message is cut to 200 bytes as the deeply nested payloads are over a thousand
        // long.
        ASSERT_NO_THROW(back = readBackup(written, fixedKey(40))) << json.left(200).constData();
        // Frees the name for the next case, which writes to the same destination. This comes
        // before the assertions that can end the test.
        QFile::remove(written);
        ASSERT_EQ(back.items.size(), c.written ? 1u : 0u);
        if (!c.written)
            continue;
        EXPECT_EQ(back.items[0].id, id);
        if (c.kind == QStringLiteral("note")) {
            const NotePayload &note = back.items[0].note();
            EXPECT_EQ(note.title, c.title);
            EXPECT_TRUE(note.invalidAttachments.empty());
            // The malformed value must not survive as an unknown key either, so both places where
            // it could be kept are checked.
            EXPECT_EQ(jsonLookup(note.extra, QStringLiteral("attachments")), nullptr);
        } else {
            EXPECT_EQ(back.items[0].password().title, c.title);
        }
    }
}

// One byte missing from a stored attachment must be noticed both by the separate check and by the
// write itself.
TEST_F(BackupWriterTest, ShortAttachmentFileFailsCheckAndWrite)
{
    rig.noteWithAttachment(QStringLiteral("Belge"), testID(12), QByteArray(3000, 'b'));
    const QString stored = rig.storeFolder() + u'/' + testID(12);
    QByteArray bytes = readAll(stored);
    bytes.chop(1);
    writeAll(stored, bytes);
    // The scan still lists the attachment: it is given items and a key but no store folder, so it
    // cannot notice the shortened file.
    const BackupMaker::Scan result = scan();
    const BackupKeyCopy copy(rig.key);
    try {
        BackupMaker::verifyAttachment(result.attachments.at(0), stored, copy, stop);
        // Reached only if the check did not throw.
        ADD_FAILURE() << "no failure";
    } catch (const CryptoException &e) {
        EXPECT_EQ(e.error(), CryptoError::decryptionFailed);
    }
    BackupMaker::WriteInput in = input(result);
    EXPECT_THROW(BackupMaker::write(in, copy, stop, {}), CryptoException);
    // The rig's own entry is all that remains, so the partly written output was removed when the
    // write threw.
    EXPECT_EQ(entries(rig.dir.path()), QStringList { rig.name }) << "nothing is left beside the destination";
}

// The progress callback asks for the stop while the write is running. The attachment has 3 *
// 1,048,576 = 3,145,728 bytes, so that data is still left after the first report, and a second
// report would show that the writer had gone on.
TEST_F(BackupWriterTest, StopDuringAnAttachmentLeavesNoFile)
{
    rig.noteWithAttachment(QStringLiteral("Büyük"), testID(13), QByteArray(3 * 1'048'576, 'c'));
    const BackupMaker::Scan result = scan();
    int reports = 0;
    const BackupKeyCopy copy(rig.key);
    const auto error = backupErrorOf([&] {
        BackupMaker::write(input(result), copy, stop, [&](const BackupProgress &p) {
            EXPECT_EQ(p.stage, BackupProgress::Stage::writing);
            ++reports;
            stop.request(BackupStop::Reason::cancelled);
        });
    });
    EXPECT_EQ(error, BackupError::cancelled);
    EXPECT_EQ(reports, 1) << "stopped within one chunk";
    EXPECT_EQ(entries(rig.dir.path()), QStringList { rig.name });
}

// The name is settled at commit, not when the output is created: the plain name and "(2)" are
// taken in between, so the commit lands on "(3)". The later write finds all three taken and ends
// at "(4)".
TEST_F(BackupWriterTest, FileThatAppearedAtTheNameIsNeverReplaced)
{
    rig.addPassword(QStringLiteral("Banka"));
    const BackupMaker::Scan result = scan();
    BackupMaker::WriteInput in = input(result);
    std::vector<BackupProgress> reports;
    // Made while the backup was being written, after the name was chosen.
    BackupOutput output(in.destination);
    writeAll(in.destination, "benim");
    writeAll(rig.dir.filePath(QStringLiteral("Pellum yedek 2026-01-05 (2).nuvora")), "benim de");
    output.append("yeni");
    output.commit();
    // After the commit, url() gives the name really used, which can differ from the one asked for.
    // Callers must use it, or the path returned by write, to find the file.
    EXPECT_EQ(output.url(), rig.dir.filePath(QStringLiteral("Pellum yedek 2026-01-05 (3).nuvora")));
    EXPECT_EQ(readAll(in.destination), QByteArray("benim"));
    EXPECT_EQ(readAll(output.url()), QByteArray("yeni"));
    // In Qt's permission flags the two lowest hex digits hold the rights of group and others, so
    // the mask 0x0077 covers reading, writing and executing for both.
    EXPECT_EQ(QFileInfo(output.url()).permissions() & 0x0077, 0) << "readable by the owner only";

    const QString written = BackupMaker::write(in, BackupKeyCopy(rig.key), stop,
        [&](const BackupProgress &p) { reports.push_back(p); });
    EXPECT_EQ(written, rig.dir.filePath(QStringLiteral("Pellum yedek 2026-01-05 (4).nuvora")));
    EXPECT_TRUE(reports.empty()) << "no attachments, no progress of the writer's own";
    EXPECT_EQ(readBackup(written, fixedKey(40)).items.size(), 1u);
}

// Zeroing the key copy stands for the vault being locked during a backup. Both the write and the
// scan that take a copy must then report locked instead of working with an empty key.
TEST_F(BackupWriterTest, ZeroedKeyCopyEndsTheWriteAsLocked)
{
    rig.addPassword(QStringLiteral("Banka"));
    // Uses the rig's own key, not the copy, so the input is complete and the zeroed copy is the
    // only cause of the error.
    const BackupMaker::Scan result = scan();
    BackupKeyCopy copy(rig.key);
    copy.zero();
    EXPECT_EQ(backupErrorOf([&] { BackupMaker::write(input(result), copy, stop, {}); }), BackupError::locked);
    EXPECT_EQ(backupErrorOf([&] { BackupMaker::scanWithKeyCopy(copy, rig.items(), stop); }), BackupError::locked);
    EXPECT_EQ(entries(rig.dir.path()), QStringList { rig.name });
}

TEST(BackupSummaryTexts, HeadlineAndNoticesInOrder)
{
    // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
    // commas inside the braces. The first three values are notes, passwords and attachments.
    EXPECT_EQ((BackupSummary { 3, 2, 0, 0, 0 }).text(), QStringLiteral("3 not, 2 parola ve 0 ek yedeklendi."));
    EXPECT_TRUE((BackupSummary { 3, 2, 0, 0, 0 }).notices().empty());
    // The fourth value, 1, gives the notice about attachments that were not downloaded; the fifth,
    // 2, gives the one about items that could not be decrypted. The vector comparison fixes their
    // order as well.
    EXPECT_EQ((BackupSummary { 1, 0, 0, 1, 2 }).notices(),
        (std::vector<QString> {
            QStringLiteral("1 ek indirilemediği için yedeğe girmedi. İnternete bağlanıp yedeği yeniden al."),
            QStringLiteral("2 öğe çözülemediği için yedeğe girmedi.") }));
}
