/*
 * Pins the byte format of a backup file and the errors that damage leads to. A plain stream of
 * records, put together with PlainBuilder, is cut into chunks, sealed under a header and written
 * to a file; reading opens the chunks in order and checks the records against the manifest.
 * Header, file name and manifest are tested on their own, then the sealing layer, then the record
 * rules on correctly sealed streams. The last test compares a whole file with a stored one and has
 * outside tools read it and derive its key.
 */
#include "BackupTestSupport.h"

#include "backup/BackupFormat.h"
#include "backup/BackupTestAccess.h"
#include "platform/Crypto.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pellum;
using namespace pellum::test;

namespace {

// Starts from a valid 45-byte header, 8 bytes of magic, 1 of version, 4 of rounds and the salt,
// and then changes what the case asks for. A shorter length cuts the end off, a longer one adds x
// bytes.
QByteArray headerBytes(std::uint8_t version, std::uint32_t iterations, qsizetype length = 45)
{
    QByteArray bytes = BackupHeader::make(iterations, fixedSalt()).bytes;
    bytes[8] = static_cast<char>(version);
    bytes.resize(length, 'x');
    return bytes;
}

class BackupFileTest : public ::testing::Test {
protected:
    QString path(const QString &name = QStringLiteral("b.nuvora")) const { return dir.filePath(name); }
    std::optional<BackupError> readError(const QString &file, const SymmetricKey &k)
    {
        return backupErrorOf([&] { readBackup(file, k); });
    }

    QTemporaryDir dir;
    // The rounds are written into the header but not carried out: the key beside it is fixed, and
    // of the tests on this fixture the golden file one alone derives a key.
    BackupHeader header = BackupHeader::make(kBackupIterations, fixedSalt());
    SymmetricKey key = fixedKey();
};

// A plain stream of about `chunks` full chunks: one password and one
// attachment record filling the rest.
QByteArray plainOfChunks(int chunks)
{
    PlainBuilder head;
    head.manifest(0, 1, 1, 0).record(2, passwordRecord(testID(1), testPassword(QStringLiteral("Banka"))));
    // What surrounds the content: the records so far, the attachment's 9-byte frame, its
    // 36-character id and the 9-byte end record. Leaving out 100 bytes more makes the last chunk
    // short: for three chunks the stream has 3 × 1 048 576 − 100 = 3 145 628 bytes, two full
    // chunks and one of 1 048 476.
    const qsizetype fixed = head.bytes.size() + 9 + 36 + 9;
    const qsizetype content = static_cast<qsizetype>(kBackupChunkSize) * chunks - fixed - 100;
    head.record(3, attachmentRecord(testID(9), QByteArray(content, 'a'))).end();
    return head.bytes;
}

} // namespace

TEST(BackupHeader, ParseRulesInTheirOrder)
{
    const QByteArray valid = headerBytes(1, 600'000);
    // The checks go from magic to version to length. Version 2 with ten bytes is reported as
    // newer, not as cut short, so a later format may change the length of its header. Version 0
    // counts as newer as well. The rounds are accepted from 600 000 to 5 000 000, both included.
    const struct {
        const char *name;
        QByteArray bytes;
        std::optional<BackupError> error;
    } cases[] = {
        { "empty", QByteArray(), BackupError::wrongPasswordOrCorrupt },
        { "eight bytes of magic", QByteArray("NUVORABK"), BackupError::wrongPasswordOrCorrupt },
        { "wrong magic", QByteArray("NUVORABX") + valid.mid(8), BackupError::wrongPasswordOrCorrupt },
        { "version 2, ten bytes", headerBytes(2, 600'000, 10), BackupError::newerVersion },
        { "version 0", headerBytes(0, 600'000), BackupError::newerVersion },
        { "44 bytes", headerBytes(1, 600'000, 44), BackupError::wrongPasswordOrCorrupt },
        { "46 bytes", headerBytes(1, 600'000, 46), BackupError::wrongPasswordOrCorrupt },
        { "599 999 rounds", headerBytes(1, 599'999), BackupError::wrongPasswordOrCorrupt },
        { "5 000 001 rounds", headerBytes(1, 5'000'001), BackupError::wrongPasswordOrCorrupt },
        { "600 000 rounds", headerBytes(1, 600'000), std::nullopt },
        { "5 000 000 rounds", headerBytes(1, 5'000'000), std::nullopt },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.error) {
            EXPECT_EQ(backupErrorOf([&] { (void)BackupHeader::parse(c.bytes); }), c.error);
        } else {
            const BackupHeader parsed = BackupHeader::parse(c.bytes);
            EXPECT_EQ(parsed.bytes, c.bytes);
            EXPECT_EQ(parsed.salt, fixedSalt());
        }
    }
}

TEST(BackupHeader, BuildsItsBytesAndBindsChunksToThem)
{
    const BackupHeader header = BackupHeader::make(600'000, fixedSalt());
    EXPECT_EQ(header.bytes.size(), 45);
    // The magic NUVORABK, version 01 and the rounds in big-endian order: 0x000927c0 is 600 000.
    // Twice 45 bytes gives the 90 hex digits below.
    EXPECT_EQ(header.bytes.first(13).toHex(), QByteArray("4e55564f5241424b01000927c0"));
    EXPECT_EQ(header.hex().size(), 90);
    // The associated data of a chunk: a label, the header's hex, the chunk's index and a flag for
    // the last one. A chunk that is moved, put under another header or left at the end by a cut
    // therefore fails to open.
    EXPECT_EQ(backupHeaderAAD(QStringLiteral("ab"), 0, false), QByteArray("pellum.backup.v1:ab:0:0"));
    EXPECT_EQ(backupHeaderAAD(QStringLiteral("ab"), 12, true), QByteArray("pellum.backup.v1:ab:12:1"));
    // One kind byte, 3 for an attachment, and the length in 8 big-endian bytes: the 9 bytes
    // counted elsewhere as a frame.
    EXPECT_EQ(backupRecordFrame(BackupRecordKind::attachment, 0x0102030405060708ull).toHex(),
        QByteArray("030102030405060708"));
}

TEST(BackupFileName, DayOfTheGivenZoneZeroFilled)
{
    // 2026-01-04 23:30 UTC is already 5 January in Istanbul.
    const Date date = Date::fromMilliseconds(1'767'569'400'000);
    EXPECT_EQ(defaultBackupFileName(date, QTimeZone("Europe/Istanbul")), QStringLiteral("Pellum yedek 2026-01-05.nuvora"));
    EXPECT_EQ(defaultBackupFileName(date, QTimeZone::utc()), QStringLiteral("Pellum yedek 2026-01-04.nuvora"));
}

TEST(BackupManifestJSON, SortedKeysAndStrictReading)
{
    BackupManifest manifest;
    manifest.createdAt = QStringLiteral("2026-01-05T10:00:00.000Z");
    manifest.notes = 3;
    manifest.passwords = 2;
    const QByteArray json = backupManifestJSON(manifest);
    // Compared byte for byte, since the manifest is part of the golden file: another key order or
    // spacing would change the format.
    EXPECT_EQ(json,
        QByteArray(R"({"attachments":0,"createdAt":"2026-01-05T10:00:00.000Z","format":"nuvora-backup",)"
                   R"("missingAttachments":0,"notes":3,"passwords":2,"version":1})"));
    EXPECT_EQ(BackupReader::readManifest(json), manifest);
    // Each text spoils one thing: no version, another format, version 2, a number for createdAt, a
    // negative count, a fraction, and no object at all. Unlike in the header, version 2 is corrupt
    // here and not newer.
    const char *refused[] = {
        R"({"attachments":0,"createdAt":"x","format":"nuvora-backup","missingAttachments":0,"notes":3,"passwords":2})",
        R"({"attachments":0,"createdAt":"x","format":"other","missingAttachments":0,"notes":3,"passwords":2,"version":1})",
        R"({"attachments":0,"createdAt":"x","format":"nuvora-backup","missingAttachments":0,"notes":3,"passwords":2,"version":2})",
        R"({"attachments":0,"createdAt":5,"format":"nuvora-backup","missingAttachments":0,"notes":3,"passwords":2,"version":1})",
        R"({"attachments":-1,"createdAt":"x","format":"nuvora-backup","missingAttachments":0,"notes":3,"passwords":2,"version":1})",
        R"({"attachments":0.5,"createdAt":"x","format":"nuvora-backup","missingAttachments":0,"notes":3,"passwords":2,"version":1})",
        "[]",
    };
    for (const char *text : refused) {
        SCOPED_TRACE(text);
        EXPECT_EQ(backupErrorOf([&] { (void)BackupReader::readManifest(QByteArray(text)); }), BackupError::corrupt);
    }
}

TEST_F(BackupFileTest, ChunkBoundaries)
{
    // A box is its chunk plus 28 bytes, so 1 048 576 gives 1 048 604, one byte gives 29 and five
    // give 33. A stream that ends with a full chunk gets no empty box after it. The writer can
    // therefore seal a full chunk only once it knows whether more follows, as the last-chunk flag
    // depends on it.
    const struct {
        qsizetype plain;
        std::vector<qint64> boxes;
    } cases[] = {
        { 1'048'576, { 1'048'604 } },
        { 1'048'577, { 1'048'604, 29 } },
        { 2 * 1'048'576 + 5, { 1'048'604, 1'048'604, 33 } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.plain);
        std::vector<qint64> boxes;
        BackupStreamWriter writer(header, key, [&](QByteArrayView box) { boxes.push_back(box.size()); });
        // Written in uneven pieces: the cut does not depend on them.
        QByteArray plain(c.plain, 'p');
        writer.write(QByteArrayView(plain).first(1000));
        writer.write(QByteArrayView(plain).sliced(1000));
        writer.finish();
        EXPECT_EQ(boxes, c.boxes);
        EXPECT_EQ(writer.plainBytes(), static_cast<std::uint64_t>(c.plain));
    }
    // finish() seals the last chunk and works once. A second call throws, and so does a first one
    // with nothing written.
    BackupStreamWriter once(header, key, [](QByteArrayView) {});
    once.write("x");
    once.finish();
    EXPECT_THROW(once.finish(), CryptoException);
    BackupStreamWriter empty(header, key, [](QByteArrayView) {});
    EXPECT_THROW(empty.finish(), CryptoException);
    BackupStreamWriter zero(header, SymmetricKey(32), [](QByteArrayView) {});
    zero.write("x");
    EXPECT_THROW(zero.finish(), CryptoException);
}

TEST_F(BackupFileTest, DamageTable)
{
    const QByteArray three = [&] {
        sealBackup(path(), header, key, plainOfChunks(3));
        return readAll(path());
    }();
    const QByteArray one = [&] {
        sealBackup(path(), header, key, PlainBuilder().manifest(0, 0).end().bytes);
        return readAll(path());
    }();
    // The 45 header bytes are not part of a box. The 1 taken off makes a file that ends on a full
    // box count that box as the last, not as one more before it.
    ASSERT_EQ((three.size() - 45 - 1) / kBackupBoxSize, 2); // two full chunks and a last one

    const auto flipped = [](QByteArray bytes, qsizetype at) {
        bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
        return bytes;
    };
    // The error depends on which chunk fails. If the first does not open, a wrong password and
    // damage look alike; once it has opened, the key is right and later trouble is corrupt. Hence
    // a byte appended to three chunks is corrupt, but appended to a single chunk it spoils the
    // first. Offset 60 lies in the first box. 28 bytes after the header hold no plain byte, the
    // smallest box being 29.
    const struct {
        const char *name;
        QByteArray bytes;
        SymmetricKey key;
        std::optional<BackupError> error;
    } cases[] = {
        { "three chunks", three, key, std::nullopt },
        { "one chunk", one, key, std::nullopt },
        { "header only", three.first(45), key, BackupError::wrongPasswordOrCorrupt },
        { "wrong key", three, fixedKey(9), BackupError::wrongPasswordOrCorrupt },
        { "first chunk flipped", flipped(three, 60), key, BackupError::wrongPasswordOrCorrupt },
        { "second chunk flipped", flipped(three, 45 + kBackupBoxSize + 20), key, BackupError::corrupt },
        { "last chunk removed", three.first(45 + 2 * kBackupBoxSize), key, BackupError::corrupt },
        { "byte appended to three", three + QByteArray("!"), key, BackupError::corrupt },
        { "cut inside the last chunk", three.first(three.size() - 1), key, BackupError::corrupt },
        { "byte appended to one", one + QByteArray("!"), key, BackupError::wrongPasswordOrCorrupt },
        { "one cut short", one.first(one.size() - 1), key, BackupError::wrongPasswordOrCorrupt },
        { "28 bytes after the header", one.first(45 + 28), key, BackupError::wrongPasswordOrCorrupt },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeAll(path(), c.bytes);
        if (c.error)
            EXPECT_EQ(readError(path(), c.key), c.error);
        else
            EXPECT_NO_THROW(readBackup(path(), c.key));
    }
}

TEST_F(BackupFileTest, RecordRuleTable)
{
    const QByteArray password = passwordRecord(testID(1), testPassword(QStringLiteral("Banka")));
    // Attachment 5 is said to have 3 bytes here and 4 in the note below; the size cases further
    // down play the two against each other.
    const QByteArray note = noteRecord(testID(2), testNote(QStringLiteral("Not"), { testMeta(testID(5), 3) }));
    const QByteArray otherSize = noteRecord(testID(3), testNote(QStringLiteral("Öteki"), { testMeta(testID(5), 4) }));
    NotePayload withInvalid = testNote(QStringLiteral("Bozuk ek"));
    // Goes in as raw JSON beside the typed attachments. The assertion below makes sure that it
    // reached the record, or the case would test an ordinary note.
    withInvalid.invalidAttachments.push_back(JSONValue(JSONObject { { QStringLiteral("id"), JSONValue("yok") } }));
    const QByteArray invalidDescriptor = noteRecord(testID(4), withInvalid);
    ASSERT_TRUE(invalidDescriptor.contains("\"attachments\":[{\"id\":\"yok\"}]"));
    QByteArray upper = password;
    upper.replace(testID(1).toUtf8(), testID(1).toUpper().toUtf8());
    QByteArray setting = password;
    setting.replace("\"kind\":\"password\"", "\"kind\":\"setting\"");
    const QByteArray bigItem = [&] {
        QByteArray record = passwordRecord(testID(6), testPassword(QStringLiteral("Uzun")));
        // Measures the record before its notes are filled, then closes the gap with n, one byte
        // each in UTF-8 and not escaped in JSON. The total is 4 194 305, one byte over 4 MiB. The
        // assertion after it guards the case against a change in the record's other fields.
        const qsizetype pad = 4'194'305 - record.size();
        PasswordPayload payload = testPassword(QStringLiteral("Uzun"));
        payload.notes = QString(pad, u'n');
        return passwordRecord(testID(6), payload);
    }();
    ASSERT_EQ(bigItem.size(), 4'194'305);

    // manifest() takes notes, passwords, attachments and missing attachments. The reader wants the
    // manifest first, then items, then attachments, then an end record with nothing after it, and
    // counts that match. Two notes may disagree on the size of an attachment counted as missing,
    // but not of one the file carries. The lengths 1 << 62 and ~0 go far past the stream and could
    // overflow a sum; both end as corrupt.
    const struct {
        const char *name;
        QByteArray plain;
        std::optional<BackupError> error;
    } cases[] = {
        { "valid", PlainBuilder().manifest(1, 1, 1).record(2, note).record(2, password)
              .record(3, attachmentRecord(testID(5), "abc")).end().bytes, std::nullopt },
        { "empty backup", PlainBuilder().manifest(0, 0).end().bytes, std::nullopt },
        { "unreferenced attachment", PlainBuilder().manifest(0, 1, 1).record(2, password)
              .record(3, attachmentRecord(testID(8), "xyz")).end().bytes, std::nullopt },
        { "missing attachment counted", PlainBuilder().manifest(1, 0, 0, 1).record(2, note).end().bytes, std::nullopt },
        { "item before manifest", PlainBuilder().record(2, password).manifest(0, 1).end().bytes, BackupError::corrupt },
        { "attachment before item", PlainBuilder().manifest(0, 1, 1).record(3, attachmentRecord(testID(8), "x"))
              .record(2, password).end().bytes, BackupError::corrupt },
        { "item of 4 194 305 bytes", PlainBuilder().manifest(0, 1).record(2, bigItem).end().bytes, BackupError::corrupt },
        { "setting item", PlainBuilder().manifest(0, 1).record(2, setting).end().bytes, BackupError::corrupt },
        { "upper-case id", PlainBuilder().manifest(0, 1).record(2, upper).end().bytes, BackupError::corrupt },
        { "repeated id", PlainBuilder().manifest(0, 2).record(2, password).record(2, password).end().bytes,
            BackupError::corrupt },
        { "invalid descriptor", PlainBuilder().manifest(1, 0).record(2, invalidDescriptor).end().bytes,
            BackupError::corrupt },
        { "one note more claimed", PlainBuilder().manifest(2, 1, 1).record(2, note).record(2, password)
              .record(3, attachmentRecord(testID(5), "abc")).end().bytes, BackupError::corrupt },
        { "attachment count wrong", PlainBuilder().manifest(1, 0, 0, 0).record(2, note).end().bytes,
            BackupError::corrupt },
        { "two sizes for one attachment", PlainBuilder().manifest(2, 0, 1).record(2, note).record(2, otherSize)
              .record(3, attachmentRecord(testID(5), "abc")).end().bytes, BackupError::corrupt },
        { "two sizes, attachment left out", PlainBuilder().manifest(2, 0, 0, 1).record(2, note).record(2, otherSize)
              .end().bytes, std::nullopt },
        { "size differs from the note's", PlainBuilder().manifest(1, 0, 1).record(2, note)
              .record(3, attachmentRecord(testID(5), "abcd")).end().bytes, BackupError::corrupt },
        { "repeated attachment", PlainBuilder().manifest(0, 1, 2).record(2, password)
              .record(3, attachmentRecord(testID(8), "x")).record(3, attachmentRecord(testID(8), "x")).end().bytes,
            BackupError::corrupt },
        { "attachment shorter than its id", PlainBuilder().manifest(0, 1, 1).record(2, password)
              .record(3, "0a1b2c3d").end().bytes, BackupError::corrupt },
        { "length past the end", PlainBuilder().manifest(0, 1, 1).record(2, password).frame(3, 1ull << 62)
              .raw(testID(8).toUtf8()).end().bytes, BackupError::corrupt },
        { "huge item length", PlainBuilder().manifest(0, 1).frame(2, ~0ull).end().bytes, BackupError::corrupt },
        { "no end record", PlainBuilder().manifest(0, 1).record(2, password).bytes, BackupError::corrupt },
        { "end with a length", PlainBuilder().manifest(0, 0).record(0, "x").bytes, BackupError::corrupt },
        { "bytes after the end", PlainBuilder().manifest(0, 0).end().raw("z").bytes, BackupError::corrupt },
        { "unknown kind", PlainBuilder().manifest(0, 0).record(7, "").end().bytes, BackupError::corrupt },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Sealed with the right key, so the chunks open and the error can come from the record
        // rules alone.
        sealBackup(path(), header, key, c.plain);
        if (c.error)
            EXPECT_EQ(readError(path(), key), c.error);
        else
            EXPECT_NO_THROW(readBackup(path(), key));
    }
}

TEST_F(BackupFileTest, CountMismatchStopsBeforeAnyAttachmentReachesASink)
{
    const QByteArray note = noteRecord(testID(2), testNote(QStringLiteral("Not"), { testMeta(testID(5), 3) }));
    // The manifest claims two notes and the stream brings one. That has to come out by the time
    // the attachment record arrives, before the items are handed over or a sink is asked for.
    sealBackup(path(), header, key,
        PlainBuilder().manifest(2, 0, 1).record(2, note).record(3, attachmentRecord(testID(5), "abc")).end().bytes);
    const QByteArray file = readAll(path());
    const int fd = ::open(QFile::encodeName(path()).constData(), O_RDONLY);
    ::lseek(fd, 45, SEEK_SET);
    // The stream reads on from the descriptor's position, hence the seek past the 45-byte header,
    // but it is given the size of the whole file.
    BackupPlainStream stream(fd, static_cast<std::uint64_t>(file.size()), header.hex(), key, nullptr);
    bool itemsCalled = false;
    bool sinkAsked = false;
    EXPECT_EQ(backupErrorOf([&] {
        BackupReader::readLoop(
            stream, [&](const BackupManifest &, std::vector<BackupItem> &) { itemsCalled = true; },
            [&](const QString &, qint64) -> std::unique_ptr<BackupChunkSink> {
                sinkAsked = true;
                return nullptr;
            });
    }),
        BackupError::corrupt);
    ::close(fd);
    EXPECT_FALSE(itemsCalled);
    EXPECT_FALSE(sinkAsked);
}

TEST_F(BackupFileTest, StopIsSeenBeforeTheNextChunk)
{
    sealBackup(path(), header, key, plainOfChunks(2));
    const QByteArray file = readAll(path());
    const int fd = ::open(QFile::encodeName(path()).constData(), O_RDONLY);
    ::lseek(fd, 45, SEEK_SET);
    BackupStop stop;
    BackupPlainStream stream(fd, static_cast<std::uint64_t>(file.size()), header.hex(), key, &stop);
    // The first chunk has to open before the stop, so that the error below comes from the stop and
    // not from the file. The reason given to the stop decides the error, here locked.
    EXPECT_TRUE(BackupTestAccess::nextChunk(stream));
    stop.request(BackupStop::Reason::locked);
    EXPECT_EQ(backupErrorOf([&] { BackupTestAccess::nextChunk(stream); }), BackupError::locked);
    ::close(fd);
}

// The golden file pins every byte of the format: fixed password, salt and
// nonces. An independent reader and the openssl tool check it.
TEST_F(BackupFileTest, GoldenFileIsReadByIndependentTools)
{
    const QString password = QStringLiteral("yedek-parolası-örnek");
    // Derived for real from the header's rounds, since the outside tools start from the password.
    // Its non-ASCII letters also check that all sides encode it alike.
    const SymmetricKey derived = deriveBackupKey(password, header);
    const QByteArray content = QByteArray("eklentinin içeriği");
    const QByteArray note = noteRecord(testID(2), testNote(QStringLiteral("Toplantı"), { testMeta(testID(5), content.size()) }));
    const QByteArray entry = passwordRecord(testID(1), testPassword(QStringLiteral("Banka")));
    const QByteArray plain = PlainBuilder().manifest(1, 1, 1).record(2, note).record(2, entry)
                                 .record(3, attachmentRecord(testID(5), content)).end().bytes;
    // Counting nonces make each run write the same bytes; with random ones the file could not be
    // compared with a stored one.
    sealBackup(path(), header, derived, plain, countingNonces());
    const QByteArray written = readAll(path());

    // With the variable set the stored file is replaced first, and the comparison below then meets
    // its own bytes. Set it for a wanted change of the format only.
    if (qEnvironmentVariableIsSet("PELLUM_WRITE_GOLDEN"))
        writeAll(QStringLiteral(PELLUM_BACKUP_GOLDEN), written);
    EXPECT_EQ(written, readAll(QStringLiteral(PELLUM_BACKUP_GOLDEN))) << "the backup format changed";

    const ReadBack back = readBackup(path(), derived);
    ASSERT_EQ(back.items.size(), 2u);
    EXPECT_EQ(back.items[0].note().title, QStringLiteral("Toplantı"));
    ASSERT_EQ(back.attachments.size(), 1u);
    EXPECT_EQ(back.attachments[0].second, content);

    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    ASSERT_FALSE(python.isEmpty()) << "python3 is needed for the independent reader";
    QProcess reader;
    reader.start(python, { QStringLiteral(PELLUM_BACKUP_READER), password, path() });
    ASSERT_TRUE(reader.waitForFinished(60'000));
    const QStringList lines = QString::fromUtf8(reader.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(reader.exitCode(), 0) << lines.join(u'\n').toStdString();
    const auto hex = [](const QByteArray &b) {
        const platform::Bytes digest
            = platform::sha256({ reinterpret_cast<const std::uint8_t *>(b.data()), static_cast<std::size_t>(b.size()) });
        return QString::fromLatin1(
            QByteArray(reinterpret_cast<const char *>(digest.data()), static_cast<qsizetype>(digest.size())).toHex());
    };
    // The reader prints one line per record, in file order, with a SHA-256 for items and
    // attachments. mid(9) takes the frame off the manifest record and leaves its JSON.
    const QStringList expected = {
        QStringLiteral("manifest ") + QString::fromUtf8(PlainBuilder().manifest(1, 1, 1).bytes.mid(9)),
        QStringLiteral("item %1 note %2").arg(testID(2), hex(note)),
        QStringLiteral("item %1 password %2").arg(testID(1), hex(entry)),
        QStringLiteral("attachment %1 %2 %3").arg(testID(5)).arg(content.size()).arg(hex(content)),
        QStringLiteral("end"),
    };
    EXPECT_EQ(lines, expected);

    // The key through the openssl tool: PBKDF2, then HKDF with the label.
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    ASSERT_FALSE(openssl.isEmpty());
    QProcess stretch;
    // The rounds are spelled out here and have to follow kBackupIterations, which the header was
    // made with. openssl prints the key as hex pairs with colons, and these are taken out before
    // it goes on as hexkey.
    stretch.start(openssl, { QStringLiteral("kdf"), QStringLiteral("-keylen"), QStringLiteral("32"),
        QStringLiteral("-kdfopt"), QStringLiteral("digest:SHA256"), QStringLiteral("-kdfopt"),
        QStringLiteral("pass:") + password, QStringLiteral("-kdfopt"),
        QStringLiteral("hexsalt:") + QString::fromLatin1(fixedSalt().toHex()), QStringLiteral("-kdfopt"),
        QStringLiteral("iter:600000"), QStringLiteral("PBKDF2") });
    ASSERT_TRUE(stretch.waitForFinished(60'000));
    const QString stretched = QString::fromLatin1(stretch.readAllStandardOutput()).trimmed().remove(u':');
    QProcess expand;
    expand.start(openssl, { QStringLiteral("kdf"), QStringLiteral("-keylen"), QStringLiteral("32"),
        QStringLiteral("-kdfopt"), QStringLiteral("digest:SHA256"), QStringLiteral("-kdfopt"),
        QStringLiteral("hexkey:") + stretched, QStringLiteral("-kdfopt"), QStringLiteral("info:pellum.backup.v1"),
        QStringLiteral("HKDF") });
    ASSERT_TRUE(expand.waitForFinished(60'000));
    const QByteArray toolKey = QByteArray::fromHex(expand.readAllStandardOutput().trimmed().replace(':', ""));
    // EXPECT_EQ would print both keys when they differ, so the comparison is done first and a bool
    // is passed on.
    EXPECT_TRUE(toolKey == QByteArray(reinterpret_cast<const char *>(derived.data()), 32))
        << "the derived key differs from openssl's (not printed)";
}
