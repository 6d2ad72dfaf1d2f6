/*
 * Pins down the encrypted attachment format: a file is a row of sealed chunks, each holding a
 * 12-byte nonce, up to 1 MiB of ciphertext and a 16-byte tag. Encryption takes the data key, the
 * attachment's id and bytes or a source file, and replaces the target only on success. Whole-file
 * decryption must be told the plain size, since that decides the chunk count and stored length it
 * accepts. Associated data ties each chunk to its id, index and count. Tests that compare stored
 * bytes fix the nonces, and FaultyFiles injects failures through AttachmentIO.
 */
#include "AttachmentTestSupport.h"

#include "attachments/AttachmentFormat.h"
#include "vault/AttachmentError.h"
#include "vault/CryptoError.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>
#include <numeric>

#include <sys/stat.h>

using namespace pellum;
using namespace pellum::test;

namespace {

constexpr qint64 kMiB = 1'048'576;
const QString kID = QStringLiteral("3f2b8c1e-9a4d-4e7b-8c21-5d6e7f8091a2");
const QString kOtherID = QStringLiteral("3f2b8c1e-9a4d-4e7b-8c21-5d6e7f8091a3");

// Gives byte j of the nonce for chunk index the value 0xa0 + index + j, cut to eight bits: chunk 0
// gets a0 to ab, chunk 1 gets a1 to ac. This makes the output reproducible, which the golden files
// and the comparisons of file and memory input depend on.
AttachmentIO fixedNonces()
{
    AttachmentIO io;
    io.nonces = [](qint64 index) {
        std::array<std::uint8_t, 12> nonce {};
        for (std::size_t j = 0; j < nonce.size(); ++j)
            nonce[j] = static_cast<std::uint8_t>(0xa0 + index + static_cast<qint64>(j));
        return nonce;
    };
    return io;
}

int modeOf(const QString &file)
{
    struct stat info {};
    return ::stat(QFile::encodeName(file).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// Returns the error carried by the CryptoException that the call throws. When nothing is thrown
// the test is marked failed, and badFormat is returned only because a value is needed; other
// exception types pass through.
CryptoError cryptoErrorOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const CryptoException &e) {
        return e.error();
    }
    ADD_FAILURE() << "no CryptoException";
    return CryptoError::badFormat;
}

class AttachmentFormatTest : public ::testing::Test {
protected:
    QString path(const QString &name) const { return dir.filePath(name); }
    QTemporaryDir dir;
    // The golden digests hold for this key together with kID and the fixed nonces, so changing
    // testDataKey() means new digests.
    SymmetricKey key = testDataKey();
};

} // namespace

TEST(AttachmentGeometry, ChunkCountsAndStoredLengths)
{
    // The stored length is the plain size plus 28 bytes per chunk, so 3 MiB in three chunks gains
    // 84. Zero bytes still take one chunk. The largest qint64 rounds up to 2^43 chunks, but adding
    // 28 for each would overflow, so it has no stored length; adding kMiB - 1 before dividing
    // would overflow as well.
    const struct {
        qint64 plain;
        std::optional<qint64> chunks;
        std::optional<qint64> stored;
    } cases[] = {
        { 0, 1, 28 },
        { 1, 1, 29 },
        { kMiB, 1, 1'048'604 },
        { kMiB + 1, 2, 1'048'633 },
        { 3 * kMiB, 3, 3 * kMiB + 84 },
        { -1, std::nullopt, std::nullopt },
        { std::numeric_limits<qint64>::max(), 8'796'093'022'208, std::nullopt },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(attachmentChunkCount(c.plain), c.chunks) << c.plain;
        EXPECT_EQ(storedAttachmentLength(c.plain), c.stored) << c.plain;
    }
}

TEST(AttachmentGeometry, AssociatedDataNamesIdIndexAndCount)
{
    EXPECT_EQ(attachmentChunkAAD(kID, 0, 1), QStringLiteral("pellum.attachment.v1:") + kID + QStringLiteral(":0:1"));
    EXPECT_EQ(attachmentChunkAAD(kID, 12, 130), QStringLiteral("pellum.attachment.v1:") + kID + QStringLiteral(":12:130"));
}

// Fixed key, id and nonces give exactly these files; an independent reader
// opens them.
TEST_F(AttachmentFormatTest, GoldenFilesAreExactAndOpenElsewhere)
{
    const struct {
        qint64 size;
        qint64 stored;
        const char *digest;
        const char *hex; // the whole file, for the small ones
    } cases[] = {
        { 0, 28, "e4b355b445fead1dc4918bd146138f0fa6f56dd1df0f4aae73ec92a38f14c8ba",
            "a0a1a2a3a4a5a6a7a8a9aaab66d6d01f72c0fe797160cedc98b5a3ff" },
        { 1, 29, "ca589002d89eba7c6cbf4679b9c9da66dda1fa9aeb64e84c0ad1479046e6f684",
            "a0a1a2a3a4a5a6a7a8a9aaab9e9e15897ebcc264ae38900eefd022fdd5" },
        { kMiB, 1'048'604, "77d645423eb784b2dcfff34f58192aa142d18e8b644525c45dd25121aa036c4c", nullptr },
        { kMiB + 1, 1'048'633, "57a636fe77c8e484602c28ba3c722b956456b3eeb512f8eec83de7e67916744a", nullptr },
    };
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    ASSERT_FALSE(python.isEmpty()) << "python3 is needed for the independent reader";
    const QString keyHex = QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(key.data()), 32).toHex());

    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        const QByteArray plain = pattern(c.size);
        const QString file = path(QStringLiteral("golden-%1").arg(c.size));
        // The return value is the plain size, not the larger stored one.
        EXPECT_EQ(encryptAttachmentData(key, kID, plain, file, fixedNonces()), c.size);
        const QByteArray stored = readAll(file);
        EXPECT_EQ(stored.size(), c.stored);
        EXPECT_EQ(sha256Hex(stored), QLatin1String(c.digest));
        if (c.hex) {
            EXPECT_EQ(stored.toHex(), QByteArray(c.hex));
        }

        // The same bytes from a file source.
        const QString source = path(QStringLiteral("plain-%1").arg(c.size));
        writeAll(source, plain);
        const QString fromFile = path(QStringLiteral("from-file-%1").arg(c.size));
        EXPECT_EQ(encryptAttachmentFile(key, kID, source, fromFile, fixedNonces()), c.size);
        EXPECT_TRUE(readAll(fromFile) == stored);

        EXPECT_TRUE(decryptAttachment(key, kID, c.size, file) == plain);

        // The reader gets the key, id, size and path as arguments and prints the SHA-256 of the
        // plaintext it recovered, which is compared with the digest taken here.
        QProcess reader;
        reader.start(python,
            { QStringLiteral(PELLUM_ATTACHMENT_READER), keyHex, kID, QString::number(c.size), file });
        // A reader that fails to start or runs beyond 60 seconds ends the test here, since its
        // output would mean nothing.
        ASSERT_TRUE(reader.waitForFinished(60'000));
        EXPECT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
        EXPECT_EQ(QString::fromLatin1(reader.readAllStandardOutput()).trimmed(), sha256Hex(plain));
    }
}

TEST_F(AttachmentFormatTest, FreshNoncesGiveDifferentFilesThatBothOpen)
{
    const QByteArray plain = pattern(5000);
    // No AttachmentIO is passed, so the default nonces apply. Both files open because each chunk
    // carries its nonce in front.
    encryptAttachmentData(key, kID, plain, path(QStringLiteral("a")));
    encryptAttachmentData(key, kID, plain, path(QStringLiteral("b")));
    EXPECT_NE(readAll(path(QStringLiteral("a"))), readAll(path(QStringLiteral("b"))));
    EXPECT_TRUE(decryptAttachment(key, kID, 5000, path(QStringLiteral("a"))) == plain);
    EXPECT_TRUE(decryptAttachment(key, kID, 5000, path(QStringLiteral("b"))) == plain);
}

TEST_F(AttachmentFormatTest, AlteredFilesDoNotOpen)
{
    // Two full chunks, so that they can be swapped.
    const qint64 size = 2 * kMiB;
    const QByteArray plain = pattern(size);
    const QString good = path(QStringLiteral("good"));
    encryptAttachmentData(key, kID, plain, good);
    const QByteArray stored = readAll(good);
    // Length of one full sealed chunk, 1,048,604 bytes, and so also the offset of the second
    // chunk's nonce.
    const qint64 box = kMiB + 28;

    // The alter function changes the stored bytes, while size, id and key change what the reader
    // is told about them. Swapped and duplicated chunks keep the right length and are each intact,
    // so only the index in the associated data gives them away. A size of kMiB calls for 1,048,604
    // bytes while the file has 2,097,208, and the negative and the overflowing size have no stored
    // length at all.
    const struct {
        const char *name;
        std::function<QByteArray(QByteArray)> alter;
        qint64 size;
        QString id;
        SymmetricKey key;
    } cases[] = {
        { "one byte more", [](QByteArray b) { return b + '\0'; }, size, kID, key },
        { "one byte less", [](QByteArray b) { return b.chopped(1); }, size, kID, key },
        { "flipped ciphertext", [](QByteArray b) { b[100] = char(b[100] ^ 1); return b; }, size, kID, key },
        { "flipped nonce", [box](QByteArray b) { b[box] = char(b[box] ^ 0x80); return b; }, size, kID, key },
        { "flipped tag", [](QByteArray b) { b[b.size() - 1] = char(b[b.size() - 1] ^ 1); return b; }, size, kID, key },
        { "swapped chunks", [box](QByteArray b) { return b.mid(box) + b.left(box); }, size, kID, key },
        { "duplicated chunk", [box](QByteArray b) { return b.left(box) + b.left(box); }, size, kID, key },
        { "other id", [](QByteArray b) { return b; }, size, kOtherID, key },
        { "other key", [](QByteArray b) { return b; }, size, kID, testDataKey(2) },
        { "smaller size, one chunk", [](QByteArray b) { return b; }, kMiB, kID, key },
        { "negative size", [](QByteArray b) { return b; }, -1, kID, key },
        { "overflowing size", [](QByteArray b) { return b; }, std::numeric_limits<qint64>::max(), kID, key },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QStringLiteral("altered"));
        writeAll(file, c.alter(stored));
        EXPECT_EQ(cryptoErrorOf([&] { decryptAttachment(c.key, c.id, c.size, file); }), CryptoError::decryptionFailed);
        const QString plainFile = path(QStringLiteral("plain-out"));
        // Takes the key already derived for the attachment, whereas decryptAttachment starts from
        // the data key and the id.
        EXPECT_EQ(cryptoErrorOf([&] {
            decryptAttachmentToFile(file, c.size, c.id, attachmentKey(c.key, c.id), plainFile);
        }),
            CryptoError::decryptionFailed);
        // No plaintext may be left under the final name after a failure, even when the first chunk
        // was genuine.
        EXPECT_FALSE(QFile::exists(plainFile));
    }
}

TEST_F(AttachmentFormatTest, ChunkOpensOnlyAtItsIndexAndCount)
{
    const QString file = path(QStringLiteral("one"));
    encryptAttachmentData(key, kID, pattern(300), file);
    const QByteArray sealed = readAll(file);
    const SymmetricKey attachment = attachmentKey(key, kID);
    EXPECT_TRUE(streamDecryptedAttachment(sealed, attachment, kID, 0, 1) == pattern(300));
    // Key and bytes are right here, so the refusal comes from the associated data alone: the chunk
    // was sealed as 0 of 1, not 0 of 2.
    EXPECT_EQ(cryptoErrorOf([&] { streamDecryptedAttachment(sealed, attachment, kID, 0, 2); }),
        CryptoError::decryptionFailed);
    EXPECT_EQ(cryptoErrorOf([&] { streamDecryptedAttachment(sealed, attachment, kID, 1, 1); }),
        CryptoError::decryptionFailed);
    // 27 bytes cannot hold even the nonce and the tag, which take 12 + 16.
    EXPECT_EQ(cryptoErrorOf([&] { streamDecryptedAttachment(sealed.left(27), attachment, kID, 0, 1); }),
        CryptoError::decryptionFailed);
}

TEST_F(AttachmentFormatTest, EmptyAttachmentIsOneSealedChunk)
{
    const QString file = path(QStringLiteral("empty"));
    EXPECT_EQ(encryptAttachmentData(key, kID, QByteArray(), file), 0);
    EXPECT_EQ(QFileInfo(file).size(), 28);
    EXPECT_TRUE(decryptAttachment(key, kID, 0, file).isEmpty());
    // Zero stored bytes are not an empty attachment: a sealed chunk has to vouch for the
    // emptiness, so a file cut to nothing is rejected.
    writeAll(file, QByteArray());
    EXPECT_EQ(cryptoErrorOf([&] { decryptAttachment(key, kID, 0, file); }), CryptoError::decryptionFailed);
}

TEST_F(AttachmentFormatTest, ZeroKeyWritesNothing)
{
    const QString file = path(QStringLiteral("zero"));
    writeAll(path(QStringLiteral("src")), "abc");
    EXPECT_EQ(cryptoErrorOf([&] { encryptAttachmentData(SymmetricKey(32), kID, "abc", file); }), CryptoError::zeroKey);
    EXPECT_EQ(cryptoErrorOf([&] { encryptAttachmentFile(SymmetricKey(32), kID, path(QStringLiteral("src")), file); }),
        CryptoError::zeroKey);
    EXPECT_EQ(entries(dir.path()), QStringList { QStringLiteral("src") });
}

TEST_F(AttachmentFormatTest, ShrinkingSourceFailsAndGrowingSourceKeepsMeasuredSize)
{
    const QString source = path(QStringLiteral("source"));
    const QString target = path(QStringLiteral("target"));
    FaultyFiles files;
    AttachmentIO io;
    io.fs = &files;
    // Makes the hook change the source once, at a moment after its size was measured.
    bool changed = false;

    // The source shrinks before its first chunk is read, or (in a file
    // sealed chunks ahead of its writing) after four chunks were read.
    const struct {
        qint64 size;
        // Number of bytes to hand out before the source is cut. 9 MiB + 5 makes ten chunks, and
        // the cut comes at the first read after 4 MiB.
        qint64 shrinkAfter;
    } shrinking[] = { { kMiB + 5, 0 }, { 9 * kMiB + 5, 4 * kMiB } };
    for (const auto &c : shrinking) {
        SCOPED_TRACE(c.size);
        writeAll(target, "old");
        writeAll(source, pattern(c.size));
        changed = false;
        qint64 consumed = 0;
        files.onRead = [&](int fd, void *buffer, std::size_t count) {
            if (!changed && consumed >= c.shrinkAfter) {
                changed = true;
                // Ten bytes remain, so reading meets the end of the file before the measured size
                // is reached.
                QFile::resize(source, 10);
            }
            const ssize_t n = files.realRead(fd, buffer, count);
            consumed += std::max<ssize_t>(n, 0);
            return n;
        };
        try {
            encryptAttachmentFile(key, kID, source, target, io);
            ADD_FAILURE() << "no failure";
        } catch (const AttachmentException &e) {
            EXPECT_EQ(e.error(), AttachmentError::sourceChanged);
        }
        EXPECT_EQ(readAll(target), QByteArray("old"));
        EXPECT_EQ(entries(dir.path()), (QStringList { QStringLiteral("source"), QStringLiteral("target") }));
    }

    // Bytes added after the size was taken are not read.
    writeAll(source, pattern(1000));
    changed = false;
    files.onRead = [&](int fd, void *buffer, std::size_t count) {
        if (!changed) {
            changed = true;
            QFile f(source);
            if (f.open(QIODevice::Append))
                f.write(QByteArray(500, 'x'));
        }
        return files.realRead(fd, buffer, count);
    };
    // The source holds 1500 bytes by now, but the 1000 measured at the start fix the chunk count
    // and the size returned.
    EXPECT_EQ(encryptAttachmentFile(key, kID, source, target, io), 1000);
    EXPECT_TRUE(decryptAttachment(key, kID, 1000, target) == pattern(1000));
}

// Files of many chunks are read, sealed and written by separate threads:
// the file is still the one sealing the same bytes in memory gives, chunk
// for chunk, with the nonces drawn once per chunk in chunk order.
TEST_F(AttachmentFormatTest, ManyChunkFileEqualsTheSameBytesSealedInMemory)
{
    // Three full chunks, then fourteen with a last one of 7 bytes.
    for (const qint64 size : { 3 * kMiB, 13 * kMiB + 7 }) {
        SCOPED_TRACE(size);
        const QByteArray plain = pattern(size);
        const QString source = path(QStringLiteral("plain"));
        writeAll(source, plain);
        std::vector<qint64> drawn;
        AttachmentIO io = fixedNonces();
        // The init-capture copies the old function before io.nonces is replaced, so the wrapper
        // calls the fixed generator and not itself.
        io.nonces = [&drawn, fixed = io.nonces](qint64 index) {
            drawn.push_back(index);
            return fixed(index);
        };
        const QString fromFile = path(QStringLiteral("from-file"));
        EXPECT_EQ(encryptAttachmentFile(key, kID, source, fromFile, io), size);
        std::vector<qint64> expected(static_cast<std::size_t>(*attachmentChunkCount(size)));
        std::iota(expected.begin(), expected.end(), 0);
        EXPECT_EQ(drawn, expected);

        const QString fromMemory = path(QStringLiteral("from-memory"));
        encryptAttachmentData(key, kID, plain, fromMemory, fixedNonces());
        EXPECT_TRUE(readAll(fromFile) == readAll(fromMemory));
        EXPECT_TRUE(decryptAttachment(key, kID, size, fromFile) == plain);
    }
}

TEST_F(AttachmentFormatTest, FailedRenameKeepsDestinationAndLeavesNoTemporary)
{
    const QString target = path(QStringLiteral("target"));
    writeAll(target, "old");
    FaultyFiles files;
    // The rename comes last, so the sealed data is already in the temporary when this fails.
    files.onRename = [](const QByteArray &, const QByteArray &) { return failWith(EACCES); };
    AttachmentIO io;
    io.fs = &files;
    EXPECT_THROW(encryptAttachmentData(key, kID, "new", target, io), FileSystemError);
    EXPECT_EQ(readAll(target), QByteArray("old"));
    EXPECT_EQ(entries(dir.path()), QStringList { QStringLiteral("target") });
}

TEST_F(AttachmentFormatTest, FailingWriteOfALaterChunkKeepsDestinationAndLeavesNoTemporary)
{
    const QString source = path(QStringLiteral("source"));
    const QString target = path(QStringLiteral("target"));
    // Three full chunks and a fourth of 5 plain bytes, which is 33 bytes once sealed.
    writeAll(source, pattern(3 * kMiB + 5));
    // The write of the first, second or last of four chunks fails.
    for (const int failing : { 1, 2, 4 }) {
        SCOPED_TRACE(failing);
        writeAll(target, "old");
        FaultyFiles files;
        int writes = 0;
        files.onWrite = [&](int fd, const void *buffer, std::size_t count) -> ssize_t {
            if (++writes == failing)
                return failWith(ENOSPC);
            // The qualified name calls the base class version directly, past the virtual override
            // that would run this hook again.
            return files.AttachmentFileSystem::writeSome(fd, buffer, count);
        };
        AttachmentIO io;
        io.fs = &files;
        try {
            encryptAttachmentFile(key, kID, source, target, io);
            ADD_FAILURE() << "no failure";
        } catch (const FileSystemError &e) {
            // The code of the failed write must survive up to the caller, whichever chunk it hit.
            EXPECT_EQ(e.code(), ENOSPC);
        }
        EXPECT_EQ(readAll(target), QByteArray("old"));
        EXPECT_EQ(entries(dir.path()), (QStringList { QStringLiteral("source"), QStringLiteral("target") }));
    }
    // Without a fault the same file comes out whole.
    EXPECT_EQ(encryptAttachmentFile(key, kID, source, target), 3 * kMiB + 5);
    EXPECT_TRUE(decryptAttachment(key, kID, 3 * kMiB + 5, target) == pattern(3 * kMiB + 5));
}

TEST_F(AttachmentFormatTest, DecryptionFailingMidwayKeepsDestination)
{
    const QString stored = path(QStringLiteral("stored"));
    encryptAttachmentData(key, kID, pattern(3 * kMiB), stored);
    QByteArray bytes = readAll(stored);
    // A full sealed chunk takes 1,048,604 bytes, so this is offset 2,097,258, past the third
    // chunk's 12-byte nonce and inside its ciphertext. The two chunks before it still open, so the
    // failure comes when part of the plaintext may already have been written.
    bytes[2 * (kMiB + 28) + 50] = char(bytes[2 * (kMiB + 28) + 50] ^ 4); // the third chunk
    writeAll(stored, bytes);
    const QString destination = path(QStringLiteral("plain"));
    writeAll(destination, "previous");
    EXPECT_EQ(cryptoErrorOf([&] {
        decryptAttachmentToFile(stored, 3 * kMiB, kID, attachmentKey(key, kID), destination);
    }),
        CryptoError::decryptionFailed);
    EXPECT_EQ(readAll(destination), QByteArray("previous"));
    EXPECT_EQ(entries(dir.path()), (QStringList { QStringLiteral("plain"), QStringLiteral("stored") }));

    // An intact file replaces the destination with private permissions.
    encryptAttachmentData(key, kID, pattern(3 * kMiB), stored);
    decryptAttachmentToFile(stored, 3 * kMiB, kID, attachmentKey(key, kID), destination);
    EXPECT_TRUE(readAll(destination) == pattern(3 * kMiB));
    EXPECT_EQ(modeOf(destination), 0600);
}

TEST_F(AttachmentFormatTest, MissingSourceIsAMissingFileError)
{
    try {
        encryptAttachmentFile(key, kID, path(QStringLiteral("none")), path(QStringLiteral("t")));
        ADD_FAILURE() << "no failure";
    } catch (const FileSystemError &e) {
        // The failed open reaches the caller as a file system error, so a missing source can be
        // told from other failures.
        EXPECT_TRUE(isMissingFileError(e));
    }
    // Neither the target nor a temporary is left when the source cannot be opened.
    EXPECT_TRUE(entries(dir.path()).isEmpty());
}
