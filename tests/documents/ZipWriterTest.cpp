// The ZIP writer: exact bytes, what unzip, zipinfo and Python's zipfile make
// of its archives, the name rules and the size limits.

#include "documents/ZipWriter.h"
#include "documents/DocumentsTestAccess.h"
#include "documents/ExportJob.h"
#include "support/TestFiles.h"
#include "sync/CancellationError.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <time.h>

namespace pellum {

namespace {

using test::readAll;

// Runs a tool; its exit code and standard output.
std::pair<int, QString> run(const QString &program, const QStringList &args)
{
    // A tool that cannot be started, or that runs longer than 60 seconds, gives -1 and an empty
    // string, so a missing program shows up as a failed exit code check. Standard error is not
    // returned.
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000))
        return { -1, QString() };
    return { p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()) };
}

// Every test gets a new fixture and so its own empty folder. Writers within one test share the
// path a.zip, so a later one replaces the archive of an earlier one.
class ZipWriterTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("a.zip")); }

    void SetUp() override
    {
        // DOS times carry no time zone, so the expected fields hold only in a fixed one. tzset()
        // makes the C library take up the changed variable.
        qputenv("TZ", "UTC");
        tzset();
    }
};

TEST(ZipCRC, MatchesTheStandardCheckValues)
{
    // crc32Update works on the bare running value: the caller starts with all ones and inverts the
    // result. Without input, ~0xFFFFFFFF gives 0. Only the last call of a split run is inverted,
    // so pieces can be chained.
    const auto crc = [](QByteArrayView bytes) { return ~crc32Update(0xFFFFFFFF, bytes); };
    EXPECT_EQ(crc(QByteArrayView("123456789")), 0xCBF43926u);
    EXPECT_EQ(crc(QByteArrayView()), 0u);
    EXPECT_EQ(crc(QByteArrayView("a")), 0xE8B7BE43u);
    // Running over pieces gives the same value as over the whole.
    const std::uint32_t split = ~crc32Update(crc32Update(0xFFFFFFFF, QByteArrayView("1234")), QByteArrayView("56789"));
    EXPECT_EQ(split, 0xCBF43926u);
}

// The time is hour * 2048 + minute * 32 + second / 2, and the date is (year - 1980) << 9 | month
// << 5 | day. Second 59 is stored as 29 and reads back as 58; 2024 is stored as 44.
TEST_F(ZipWriterTest, DosDateTimes)
{
    struct Case {
        std::optional<Date> moment;
        DOSDateTime expected;
    };
    const auto at = [](int y, int mo, int d, int h, int mi, int s) {
        return Date::fromMilliseconds(QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC).toMSecsSinceEpoch());
    };
    // No date and dates before 1980 become 1 January 1980 at midnight, 0x0021, so the 23:59:59 of
    // 1979 is dropped. The year field ends at 127, which is 2107: the year 2150 is cut to that,
    // while its month, day and time are kept.
    const std::vector<Case> cases = {
        { std::nullopt, { 0, 0x0021 } },
        { at(1979, 12, 31, 23, 59, 59), { 0, 0x0021 } },
        { at(1980, 1, 1, 0, 0, 0), { 0, 0x0021 } },
        { at(2024, 3, 7, 12, 34, 59), { 12 * 2048 + 34 * 32 + 29, (44 << 9) | (3 << 5) | 7 } },
        { at(2150, 6, 15, 8, 9, 10), { 8 * 2048 + 9 * 32 + 5, (127 << 9) | (6 << 5) | 15 } },
    };
    for (const Case &c : cases)
        EXPECT_EQ(dosDateTime(c.moment), c.expected);
}

TEST_F(ZipWriterTest, AnEmptyArchiveIsTheEndRecordAlone)
{
    ZipWriter w(path());
    w.finish();
    // The record is 22 bytes: a four-byte signature and 18 zero bytes for the counts, sizes,
    // offsets and comment length.
    EXPECT_EQ(readAll(path()), QByteArray::fromHex("504b0506000000000000000000000000000000000000"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &st), 0);
    // The archive file itself is private to its owner. This is separate from the 0644 mode
    // recorded for the entries inside it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The offsets can be checked by hand. The first entry takes 30 + 6 + 11 = 47 bytes, so the second
// header starts at 0x2f. That one takes 30 + 14, which puts the central directory at 91, or 0x5b.
// Its two records take 46 + 6 + 46 + 14 = 112 bytes, or 0x70. Name lengths count UTF-8 bytes, so
// the ş in the second name counts twice.
TEST_F(ZipWriterTest, TwoEntriesGoldenBytesAndOtherReaders)
{
    {
        ZipWriter w(path());
        // The text arrives in two chunks, of 4 and 7 bytes, so the CRC and the size of 11 must add
        // up across calls.
        w.add(QStringLiteral("not.md"), Date::fromSecondsSince1970(1'709'814'899), [](const ZipWriter::ChunkWriter &write) {
            write(QByteArrayView("# Ba"));
            write(QByteArrayView("şlık\n"));
        });
        w.add(QStringLiteral("ekler/boş.txt"), std::nullopt, [](const ZipWriter::ChunkWriter &) {});
        w.finish();
    }
    const QByteArray bytes = readAll(path());
    // Local header of "not.md" (patched CRC and sizes), its data, the empty
    // entry, two central records (mode 0100644) and the end record.
    EXPECT_EQ(bytes.toHex(),
        QByteArray("504b03041400000800005d646758bce839a20b0000000b00000006000000" "6e6f742e6d64"
                   "23204261c59f6cc4b16b0a"
                   "504b0304140000080000000021000000000000000000000000000e000000" "656b6c65722f626fc59f2e747874"
                   "504b010214031400000800005d646758bce839a20b0000000b000000060000000000000000000000a48100000000"
                   "6e6f742e6d64"
                   "504b01021403140000080000000021000000000000000000000000000e0000000000000000000000a4812f000000"
                   "656b6c65722f626fc59f2e747874"
                   "504b05060000000002000200700000005b0000000000"));

    // The unzip and zipinfo checks are skipped where unzip is not installed. Python is not
    // optional: without it run() gives -1 and the test fails below.
    if (QFile::exists(QStringLiteral("/usr/bin/unzip"))) {
        EXPECT_EQ(run(QStringLiteral("unzip"), { QStringLiteral("-tq"), path() }).first, 0);
        const auto [code, listing] = run(QStringLiteral("zipinfo"), { path() });
        EXPECT_EQ(code, 0);
        EXPECT_TRUE(listing.contains(QStringLiteral("-rw-r--r--"))) << listing.toStdString();
        EXPECT_TRUE(listing.contains(QStringLiteral("ekler/boş.txt"))) << listing.toStdString();
        EXPECT_TRUE(listing.contains(QStringLiteral("24-Mar-07 12:34"))) << listing.toStdString();
    }
    const auto [code, out] = run(QStringLiteral("python3"),
        { QStringLiteral("-c"),
            QStringLiteral("import sys, zipfile\n"
                           "z = zipfile.ZipFile(sys.argv[1])\n"
                           "assert z.testzip() is None\n"
                           "for i in z.infolist(): print(i.filename, i.file_size, i.date_time, oct(i.external_attr >> 16))\n"
                           "print(z.read('not.md').decode())"),
            path() });
    ASSERT_EQ(code, 0);
    // The seconds read 58 because of the two-second steps, and the entry without a date shows
    // 1980. The text ends in a newline and print adds another, hence the two at the end.
    EXPECT_EQ(out,
        QStringLiteral("not.md 11 (2024, 3, 7, 12, 34, 58) 0o100644\n"
                       "ekler/boş.txt 0 (1980, 1, 1, 0, 0, 0) 0o100644\n"
                       "# Başlık\n\n"));
}

TEST_F(ZipWriterTest, NameRules)
{
    struct Case {
        QString name;
        bool valid;
    };
    // An empty part, from a leading, trailing or doubled slash, is refused, as are the parts "."
    // and "..", but "..a" is an ordinary name. The length limit is 65535 because the header stores
    // it in 16 bits.
    const std::vector<Case> cases = {
        { QStringLiteral("a/b/c.md"), true },
        { QStringLiteral("ekler/foto (2).jpg"), true },
        { QStringLiteral("..a"), true },
        { QString(), false },
        { QStringLiteral("/a"), false },
        { QStringLiteral("a/"), false },
        { QStringLiteral("a//b"), false },
        { QStringLiteral("a/./b"), false },
        { QStringLiteral("../a"), false },
        { QStringLiteral("a\\b"), false },
        { QStringLiteral("a") + QChar(0) + QStringLiteral("b"), false },
        { QString(65535, QLatin1Char('x')), true },
        { QString(65536, QLatin1Char('x')), false },
    };
    ZipWriter w(path());
    for (const Case &c : cases) {
        // The trace is cut short because the longest names have more than 65000 characters.
        SCOPED_TRACE(c.name.left(20).toStdString());
        EXPECT_EQ(ZipWriter::validateName(c.name), c.valid);
        if (!c.valid) {
            try {
                // The one writer takes every refused name in turn and must stay usable, since a
                // valid entry is added to it after the loop.
                w.add(c.name, std::nullopt, [](const ZipWriter::ChunkWriter &) {});
                ADD_FAILURE() << "accepted";
            } catch (const ZipError &e) {
                EXPECT_EQ(e, ZipError::invalidName(c.name));
            }
        }
    }
    w.add(QStringLiteral("Sözlük.md"), std::nullopt, [](const ZipWriter::ChunkWriter &) {});
    // The same name spelled with combining marks: the strings differ, yet they must count as
    // duplicates. The error carries the spelling that was passed in.
    const QString decomposed = QStringLiteral("So\u0308zlu\u0308k.md");
    try {
        w.add(decomposed, std::nullopt, [](const ZipWriter::ChunkWriter &) {});
        ADD_FAILURE() << "accepted";
    } catch (const ZipError &e) {
        EXPECT_EQ(e, ZipError::duplicateName(decomposed));
    }
}

TEST_F(ZipWriterTest, FinishedOnceEvenWhenItFails)
{
    ZipWriter w(path());
    // Moves the recorded offset past the limit without writing 4 GB, so that finish() fails. The
    // failed attempt still closes the writer: the second finish() and the add() are refused with
    // ZipError instead of hitting the size limit again.
    DocumentsTestAccess::setPosition(w, ZipWriter::kLimit + 1);
    EXPECT_THROW(w.finish(), ExportError);
    EXPECT_THROW(w.finish(), ZipError);
    EXPECT_THROW(w.add(QStringLiteral("a"), std::nullopt, [](const ZipWriter::ChunkWriter &) {}), ZipError);
}

TEST_F(ZipWriterTest, SizeLimits)
{
    const auto empty = [](const ZipWriter::ChunkWriter &) {};
    {
        // A local header may start at 0xFFFFFFFE, not after.
        ZipWriter w(path());
        DocumentsTestAccess::setPosition(w, ZipWriter::kLimit + 1);
        EXPECT_THROW(w.add(QStringLiteral("late"), std::nullopt, empty), ExportError);
    }
    {
        // One entry holds at most 0xFFFFFFFE bytes: the refused chunk is not
        // read or written.
        ZipWriter w(path());
        const char byte = 'x';
        try {
            w.add(QStringLiteral("big"), std::nullopt, [&](const ZipWriter::ChunkWriter &write) {
                write(QByteArrayView(&byte, 1));
                // The view claims far more bytes than the single one behind it, so this works only
                // because the writer checks the length before touching the data. One byte plus
                // 0xFFFFFFFE is one over the limit.
                write(QByteArrayView(&byte, qsizetype(ZipWriter::kLimit)));
            });
            ADD_FAILURE() << "accepted";
        } catch (const ExportError &e) {
            EXPECT_EQ(e.kind(), ExportError::Kind::tooLarge);
            EXPECT_EQ(e.errorDescription(), QStringLiteral("Dışa aktarılacak dosya 4 GB sınırını aşıyor."));
        }
        // The position counts the 30-byte header, the three letters of the name and the one
        // accepted byte, and nothing of the refused chunk.
        EXPECT_EQ(DocumentsTestAccess::position(w), 30u + 3u + 1u);
    }
    {
        ZipWriter w(path());
        for (std::size_t i = 0; i < ZipWriter::kMaxEntries; ++i)
            w.add(QString::number(i), std::nullopt, empty);
        // The refused entry must leave the writer open and its count unchanged, because finish()
        // follows and the end record is checked afterwards.
        EXPECT_THROW(w.add(QStringLiteral("one more"), std::nullopt, empty), ExportError);
        w.finish();
    }
    const QByteArray bytes = readAll(path());
    // Bytes 8 to 11 of the end record are two 16-bit entry counts, for this disk and for the whole
    // archive. Both are at 65535, the highest value they can hold.
    EXPECT_EQ(bytes.right(22).mid(8, 4).toHex(), QByteArray("ffffffff"));
}

TEST_F(ZipWriterTest, FilesAreCopiedAndACancelStopsBeforeTheNextBlock)
{
    const QString source = dir.filePath(QStringLiteral("src.bin"));
    // Three full blocks and five bytes more, so the copy has to handle a short last read. The
    // array starts uninitialized, so the loop below must set every byte.
    QByteArray data(3 * ZipWriter::kCopyChunk + 5, Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7);
    {
        // The scope closes the file, and so flushes it, before the writer reads it.
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    {
        ZipWriter w(path());
        w.addFile(QStringLiteral("ekler/src.bin"), source, std::nullopt);
        w.finish();
    }
    // Python prints a hash instead of the content, because run() decodes the output as UTF-8 and
    // would damage binary data.
    const auto [code, out] = run(QStringLiteral("python3"),
        { QStringLiteral("-c"),
            QStringLiteral("import sys, zipfile, hashlib\n"
                           "z = zipfile.ZipFile(sys.argv[1])\n"
                           "assert z.testzip() is None\n"
                           "print(hashlib.sha256(z.read('ekler/src.bin')).hexdigest())"),
            path() });
    ASSERT_EQ(code, 0);
    EXPECT_EQ(out.trimmed().toLatin1(), QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());

    // The flag is set before the call, so the copy stops ahead of the first block. By then the
    // 30-byte header and the one-letter name are written, which gives 31.
    std::atomic_bool cancel { true };
    ZipWriter w(path());
    EXPECT_THROW(w.addFile(QStringLiteral("x"), source, std::nullopt, &cancel), CancellationError);
    EXPECT_EQ(DocumentsTestAccess::position(w), 31u); // the header only
    EXPECT_THROW(w.addFile(QStringLiteral("y"), dir.filePath(QStringLiteral("missing")), std::nullopt), std::system_error);
}

// Opening the path through the link would overwrite the file it points to. The target must keep
// its text, while the path becomes a regular file holding the 22 bytes of an empty archive.
TEST_F(ZipWriterTest, ReplacesWhatIsAtThePathWithoutFollowingALink)
{
    const QString target = dir.filePath(QStringLiteral("elsewhere"));
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep");
    }
    ASSERT_TRUE(QFile::link(target, path()));
    {
        ZipWriter w(path());
        w.finish();
    }
    EXPECT_EQ(readAll(target), QByteArray("keep"));
    EXPECT_EQ(readAll(path()).size(), 22);
    EXPECT_FALSE(QFileInfo(path()).isSymLink());
    // A folder in the way cannot be replaced.
    const QString folder = dir.filePath(QStringLiteral("folder.zip"));
    ASSERT_TRUE(QDir().mkdir(folder));
    // The braces matter: ZipWriter(folder) as a statement would declare a new variable called
    // folder instead of passing the path.
    EXPECT_THROW(ZipWriter { folder }, ExportError);
}

} // namespace
} // namespace pellum
