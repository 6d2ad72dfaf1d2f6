/*
 * Checks how the ZIP reader finds the central directory, which archives it refuses and how it
 * limits the data it hands out. Archives are built in memory, some with false values in the end
 * record, then parsed and read by entry name. parseError and readError turn the exceptions of
 * those two steps into comparable values. The amount already spent is shared by all reads of one
 * archive, so the last two tests also look at that counter.
 */
#include "import/DocxZip.h"

#include "import/ImportTestAccess.h"
#include "import/ZipFixture.h"

#include <gtest/gtest.h>

#include <thread>

using namespace pellum;
using namespace pellum::ziptest;

namespace {

// Gives nullopt when the archive parses, so the same comparison serves for accepted and refused
// input.
std::optional<ZipReadError> parseError(const QByteArray &bytes)
{
    try {
        DocxZip::parse(bytes);
        return std::nullopt;
    } catch (const ZipReadException &e) {
        return e.error();
    }
}

// A missing entry does not throw, so it gives nullopt here just as a successful read does.
std::optional<ZipReadError> readError(DocxZip &zip, const QString &name, std::int64_t limit)
{
    try {
        zip.data(name, limit);
        return std::nullopt;
    } catch (const ZipReadException &e) {
        return e.error();
    }
}

} // namespace

TEST(DocxZip, FindsTheDirectoryAndRefusesWhatItCannotRead)
{
    const QByteArray small = makeZip({stored(QStringLiteral("a"), "x")});
    // An end record takes at least 22 bytes, so 21 cannot hold one.
    EXPECT_EQ(parseError(QByteArray(21, 'P')), ZipReadError::notZip);
    EXPECT_EQ(parseError(QByteArray(4096, 'x')), ZipReadError::notZip);
    // 65 535 is the longest comment the 16-bit length field allows. With the 22 bytes of the
    // record, the search must reach back 65 557 bytes.
    EXPECT_EQ(parseError(makeZip({stored(QStringLiteral("a"), "x")}, {QByteArray(65'535, 'c')})), std::nullopt);

    // An end record 65 558 bytes before the end is outside the window.
    QByteArray far = small;
    far += QByteArray(65'536, 'c');
    EXPECT_EQ(parseError(far), ZipReadError::notZip);

    // The end record claims entries that the archive does not hold. 10 000 is still an allowed
    // count, so the failure comes from the missing directory; one more is refused for the count
    // itself.
    EXPECT_EQ(parseError(makeZip({}, {QByteArray(), 10'000, 0})), ZipReadError::corrupt);
    EXPECT_EQ(parseError(makeZip({}, {QByteArray(), 10'001, 0})), ZipReadError::tooManyEntries);
    EXPECT_EQ(parseError(makeZip({}, {QByteArray(), 0xFFFF, 0})), ZipReadError::tooManyEntries);
    // An offset of all ones is how ZIP64 archives say that the real value is elsewhere.
    EXPECT_EQ(parseError(makeZip({stored(QStringLiteral("a"), "x")}, {QByteArray(), -1, 0xFFFFFFFF})),
        ZipReadError::unsupported);
    // Offset 5 lies inside the archive, but no directory entry begins there.
    EXPECT_EQ(parseError(makeZip({stored(QStringLiteral("a"), "x")}, {QByteArray(), -1, 5})),
        ZipReadError::corrupt);

    // One encrypted entry refuses the whole archive at parsing, even beside a readable one.
    ZipEntry locked = stored(QStringLiteral("secret"), "x");
    locked.flags = 1;
    EXPECT_EQ(parseError(makeZip({stored(QStringLiteral("a"), "x"), locked})), ZipReadError::encrypted);

    const auto empty = DocxZip::parse(makeZip({}));
    EXPECT_EQ(ImportTestAccess::entryCount(empty), 0u);
    EXPECT_EQ(empty->data(QStringLiteral("a"), 10), std::nullopt);
}

TEST(DocxZip, ReadsEntriesWithinTheirLimits)
{
    const QByteArray text(1000, 'z');
    // Method 12 is neither stored (0) nor deflated (8). Parsing still succeeds, and the error
    // appears only when this entry is read.
    ZipEntry odd = stored(QStringLiteral("odd"), "x");
    odd.method = 12;
    const auto zip = DocxZip::parse(makeZip({stored(QStringLiteral("s"), text), deflated(QStringLiteral("d"), text),
        stored(QStringLiteral("dup"), "first"), stored(QStringLiteral("dup"), "second"), odd,
        {QStringLiteral("cut"), rawDeflate(text).left(10), 8, 0}}));
    // The limit is inclusive: 1000 bytes pass with a limit of 1000 and fail with 999, for both
    // methods.
    EXPECT_EQ(zip->data(QStringLiteral("s"), 1000), text);
    EXPECT_EQ(readError(*zip, QStringLiteral("s"), 999), ZipReadError::tooLarge);
    EXPECT_EQ(zip->data(QStringLiteral("d"), 1000), text);
    EXPECT_EQ(readError(*zip, QStringLiteral("d"), 999), ZipReadError::tooLarge);
    // When a name occurs twice, the later entry wins.
    EXPECT_EQ(zip->data(QStringLiteral("dup"), 100), QByteArray("second"));
    EXPECT_EQ(readError(*zip, QStringLiteral("odd"), 100), ZipReadError::unsupported);
    EXPECT_EQ(readError(*zip, QStringLiteral("cut"), 10'000), ZipReadError::corrupt);

    const std::int64_t spent = ImportTestAccess::spent(zip);
    EXPECT_EQ(zip->data(QStringLiteral("missing"), 100), std::nullopt);
    EXPECT_EQ(readError(*zip, QStringLiteral("s"), 1), ZipReadError::tooLarge);
    EXPECT_EQ(ImportTestAccess::spent(zip), spent); // misses and failures cost nothing
}

TEST(DocxZip, DeflateBombStopsAtTheLimitAndTheBudgetIsShared)
{
    // 256 MiB of zeros deflate to about 256 KiB: more than the archive may hand out.
    z_stream z{};
    // The negative window size writes raw deflate data without a zlib header, which is the form
    // ZIP entries hold.
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    QByteArray bomb;
    const QByteArray zeros(1 << 20, '\0');
    QByteArray out(1 << 16, '\0');
    for (int block = 0; block < 256; ++block) {
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.constData()));
        z.avail_in = uInt(zeros.size());
        const int flush = block == 255 ? Z_FINISH : Z_NO_FLUSH;
        // A full output buffer means that more may be waiting, so deflate runs again until it
        // leaves room. Only the filled part is appended.
        do {
            z.next_out = reinterpret_cast<Bytef *>(out.data());
            z.avail_out = uInt(out.size());
            deflate(&z, flush);
            bomb.append(out.constData(), out.size() - qsizetype(z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);

    const auto zip = DocxZip::parse(makeZip({{QStringLiteral("bomb"), bomb, 8, 0},
        stored(QStringLiteral("empty"), QByteArray()), stored(QStringLiteral("one"), "1")}));
    EXPECT_EQ(readError(*zip, QStringLiteral("bomb"), 33'554'432), ZipReadError::tooLarge);
    // The caller's limit of 1 TiB is far above the 256 MiB of data, so here the archive's own
    // bound must stop the read.
    EXPECT_EQ(readError(*zip, QStringLiteral("bomb"), std::int64_t(1) << 40), ZipReadError::tooLarge);

    // Several threads read one archive; the budget counts each read once.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i)
                zip->data(QStringLiteral("one"), 10);
        });
    // All threads must finish before the counter is read.
    for (auto &thread : threads)
        thread.join();
    // Four threads read one byte 100 times each, which makes 400. An exact match also shows that
    // the failed bomb reads were not charged.
    EXPECT_EQ(ImportTestAccess::spent(zip), 400);
    // An empty entry gives an empty array, unlike a missing one, which gives nullopt.
    EXPECT_EQ(zip->data(QStringLiteral("empty"), 10), QByteArray());
}
