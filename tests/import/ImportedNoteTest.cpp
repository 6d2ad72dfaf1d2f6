/*
 * Checks the path from a picked PDF to a stored note: reading the file within a size limit,
 * cutting text for a preview, judging whether a note still fits, and creating it. The first three
 * are tried right at their boundaries, one step inside and one step outside. The creation tests
 * run on a vault fixture and compare the vault in memory, its store and the file on disk, with
 * saves that succeed, fail or are held halfway.
 */
#include "import/ImportedNote.h"

#include "support/AsyncTest.h"
#include "vault/VaultTestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace pellum;
using namespace pellum::test;

namespace {

// Turns the outcome of a read into a value that can be compared: nullopt for success, otherwise
// the kind of the error. The buffer is written only on success, so after a failure it still holds
// what an earlier call put there.
std::optional<PdfImportError::Kind> readFailure(const QString &path, QByteArray *bytes = nullptr)
{
    try {
        const QByteArray read = readPickedFile(path);
        if (bytes)
            *bytes = read;
        return std::nullopt;
    } catch (const PdfImportError &e) {
        return e.kind();
    }
}

// Resizing fills the new length with zeros, so a file of the full limit needs no buffer of that
// size here. A failed assertion leaves only this helper, not the test that called it.
void writeSized(const QString &path, qint64 size)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(size));
}

} // namespace

TEST(PickedFile, ReadsUpToTheLimitAndRefusesWhatIsNotAFile)
{
    QTemporaryDir dir;
    const QString exact = dir.filePath(QStringLiteral("exact.pdf"));
    const QString over = dir.filePath(QStringLiteral("over.pdf"));
    const QString empty = dir.filePath(QStringLiteral("empty.pdf"));
    const QString fifo = dir.filePath(QStringLiteral("fifo.pdf"));
    const QString device = dir.filePath(QStringLiteral("device.pdf"));
    writeSized(exact, kImportSizeLimit);
    writeSized(over, kImportSizeLimit + 1);
    writeSized(empty, 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Reached through a link, so the name looks like an ordinary PDF and only the kind of file
    // behind it gives it away.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), device));

    QByteArray bytes;
    EXPECT_EQ(readFailure(exact, &bytes), std::nullopt);
    EXPECT_EQ(bytes.size(), kImportSizeLimit);
    // The buffer still holds the large file from the read before, so the emptiness check below
    // proves that an empty file really was read and handed over.
    EXPECT_EQ(readFailure(empty, &bytes), std::nullopt);
    EXPECT_TRUE(bytes.isEmpty());
    EXPECT_EQ(readFailure(over), PdfImportError::Kind::tooLarge);
    // A FIFO without a writer and an endless device neither block nor grow.
    EXPECT_EQ(readFailure(fifo), PdfImportError::Kind::unreadable);
    EXPECT_EQ(readFailure(device), PdfImportError::Kind::unreadable);
    EXPECT_EQ(readFailure(dir.path()), PdfImportError::Kind::unreadable);
    EXPECT_EQ(readFailure(dir.filePath(QStringLiteral("missing.pdf"))), PdfImportError::Kind::unreadable);

    // The background variant has to carry the error across to whoever awaits it, with its type
    // intact.
    EXPECT_THROW(test::awaitTask(readPickedFileInBackground(over)), PdfImportError);
    EXPECT_EQ(test::awaitTask(readPickedFileInBackground(empty)), QByteArray());
}

TEST(PickedFile, ErrorTexts)
{
    const std::pair<PdfImportError::Kind, const char *> cases[] = {
        { PdfImportError::Kind::tooLarge, "Bu PDF çok büyük. En çok 100 MiB olabilir." },
        { PdfImportError::Kind::locked, "Bu PDF parolayla korunuyor. Önce parolasını kaldır." },
        { PdfImportError::Kind::unreadable, "Bu PDF açılamadı." },
        { PdfImportError::Kind::noText, "Bu PDF'te okunabilir metin bulunamadı." },
        { PdfImportError::Kind::tooLong, "Bu PDF tek nota sığmayacak kadar uzun." },
    };
    for (const auto &[kind, text] : cases)
        EXPECT_EQ(PdfImportError(kind).message(), QString::fromUtf8(text));
}

TEST(ImportPreview, UnescapesAndCutsAfterSixHundredScalars)
{
    // The emoji is one scalar but two UTF-16 units, so this text has 600 scalars in 601 units and
    // must come back whole. One more letter makes 601 scalars, and the cut keeps the emoji intact
    // before the ellipsis.
    const QString six = QString(599, QLatin1Char('a')) + QStringLiteral("😀");
    EXPECT_EQ(importPreviewExcerpt(six), six);
    EXPECT_EQ(importPreviewExcerpt(six + QLatin1Char('b')), six + QChar(0x2026));
    // A backslash goes only where it escapes punctuation such as the asterisk; before a letter or
    // a digit it is text and stays.
    EXPECT_EQ(importPreviewExcerpt(QStringLiteral("a\\*b \\q \\1")), QStringLiteral("a*b \\q \\1"));
    // Escapes are removed before counting.
    const QString escaped = QString(600, QLatin1Char('a')).replace(QLatin1Char('a'), QStringLiteral("\\*"));
    EXPECT_EQ(importPreviewExcerpt(escaped), QString(600, QLatin1Char('*')));
}

TEST(ImportSize, FitsUpToTheLargestSealableEncoding)
{
    // Measures the encoding with an empty body, then fills the rest with ASCII letters that take
    // one byte each. The inner check confirms that the total is exact, without which the boundary
    // below would mean nothing.
    const auto payloadOfBytes = [](qsizetype bytes) {
        NotePayload p = notePayload(QStringLiteral("t"), QString());
        const qsizetype base = p.encode().size();
        p.body = QString(bytes - base, QLatin1Char('a'));
        EXPECT_EQ(p.encode().size(), bytes);
        return p;
    };
    EXPECT_TRUE(fitsInOneNote(payloadOfBytes(786'401)));
    EXPECT_FALSE(fitsInOneNote(payloadOfBytes(786'402)));
}

TEST(ImportSize, TheKeptPDFCountsInTheEstimate)
{
    const PdfImportDestination destination { QStringLiteral("İş"), { QStringLiteral("rapor") }, true };
    const NotePayload bare = importEstimatePayload(QStringLiteral("t"), QString(), destination, QString());
    EXPECT_TRUE(bare.attachments.empty());
    // The estimate leaves the note unpinned although the destination asks for a pin.
    EXPECT_FALSE(bare.pinned);
    EXPECT_EQ(bare.notebook, QStringLiteral("İş"));
    EXPECT_EQ(bare.createdAt, bare.modifiedAt);
    // The body uses up every byte the bare payload leaves, so the note fits exactly and the
    // attachment entry alone must tip it over.
    const qsizetype room = 786'401 - bare.encode().size();
    const QString body(room, QLatin1Char('a'));
    EXPECT_TRUE(fitsInOneNote(importEstimatePayload(QStringLiteral("t"), body, destination, QString())));
    const NotePayload kept = importEstimatePayload(QStringLiteral("t"), body, destination, QStringLiteral("Rapor.pdf"));
    ASSERT_EQ(kept.attachments.size(), 1u);
    EXPECT_EQ(kept.attachments[0].id.size(), 36);
    EXPECT_EQ(kept.attachments[0].mime, QStringLiteral("application/pdf"));
    // The entry is estimated with the largest size a picked file may have, not with the size of a
    // real file.
    EXPECT_EQ(kept.attachments[0].size, kImportSizeLimit);
    EXPECT_FALSE(fitsInOneNote(kept));
}

class ImportedNoteTest : public VaultTest { };

TEST_F(ImportedNoteTest, CreatesADirtyNoteInTheDestination)
{
    open();
    const PdfImportDestination destination { QStringLiteral("İş"), { QStringLiteral("rapor") }, true };
    const QString id
        = awaitTask(createImportedNote(*vault, QStringLiteral("Rapor"), QStringLiteral("Gövde"), destination));
    EXPECT_EQ(id, id.toLower());
    const auto stored = store->item(id);
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(stored->dirty);
    EXPECT_EQ(stored->rev, 0);
    const auto payload = storedNote(id);
    ASSERT_TRUE(payload.has_value());
    EXPECT_EQ(payload->createdAt, clock);
    EXPECT_EQ(payload->modifiedAt, clock);
    EXPECT_EQ(payload->notebook, QStringLiteral("İş"));
    EXPECT_EQ(payload->tags, QStringList { QStringLiteral("rapor") });
    // Unlike the estimate, the stored note does take the pin from the destination.
    EXPECT_TRUE(payload->pinned);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(onDisk().items.size(), 1u);
}

TEST_F(ImportedNoteTest, AFailedSaveLeavesTheVaultAsItWas)
{
    open();
    const QByteArray before = readBytes(path());
    const std::size_t notesBefore = vault->notes().size();
    failSaves();
    EXPECT_ANY_THROW(awaitTask(createImportedNote(*vault, QStringLiteral("Rapor"), QStringLiteral("Gövde"), {})));
    // The failed note must be gone from the file, from the list in memory and from the store's
    // dirty items alike.
    EXPECT_EQ(readBytes(path()), before);
    EXPECT_EQ(vault->notes().size(), notesBefore);
    EXPECT_EQ(store->dirtyCount(), 0);
    // Healed, the next write holds no trace of the note either.
    healSaves();
    // Had the store kept the note in memory, this save would bring it to disk.
    store->save();
    EXPECT_TRUE(onDisk().items.empty());
}

// The file is written on the store's writer thread: the caller's thread
// goes on while it is written, and the note is there, sealed, when the
// creation's answer comes.
TEST_F(ImportedNoteTest, TheFileIsWrittenOffTheCallersThread)
{
    open();
    // Both flags are atomic because the hook runs on the writer thread while the test reads and
    // sets them here.
    std::atomic<bool> writing { false };
    std::atomic<bool> release { false };
    // Held before its rename until the caller has looked (a few seconds at
    // most, so that a caller that waits for the write sees it landed).
    fs.whileWriting = [&] {
        writing = true;
        for (int waited = 0; !release && waited < 3000; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    auto creating = createImportedNote(*vault, QStringLiteral("Rapor"), QStringLiteral("Gövde"), {});
    ASSERT_TRUE(waitUntil([&] { return writing.load(); }));
    // The write has begun but is still held, so the file must show the old, empty state.
    EXPECT_TRUE(onDisk().items.empty());
    release = true;
    const QString id = awaitTask(std::move(creating));
    // The hook refers to local variables of this test, so it is removed before they go out of
    // scope.
    fs.whileWriting = nullptr;
    ASSERT_EQ(onDisk().items.size(), 1u);
    EXPECT_EQ(onDisk().items[0].id, id);
}
