/*
 * Checks how a .docx becomes a preview and how the controller turns that preview into a note with
 * pictures. The first group calls the static reading functions directly and compares the preview
 * or the kind of error. The second drives one controller through its phases, from idle over
 * reading and ready to saving, and ends in idle, imagesFailed or failed. It works on a real vault
 * and a recording attacher that can hold a picture, and both reach the vault through a callback
 * that a test can switch to null. A start is taken only in idle and a confirmation only in ready,
 * so the order of calls matters in each test.
 */
#include "import/WordImportController.h"

#include "attachments/NoteLimits.h"
#include "documents/DocxWriter.h"
#include "import/DocxZip.h"
#include "import/ImportImageTestSupport.h"
#include "support/AsyncTest.h"
#include "vault/VaultTestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using namespace pellum;
using namespace pellum::test;

namespace {

// Turns a thrown WordImportError into a value, so that a test can compare success and failure in
// one expression. Other exceptions pass through and fail the test. Of the pair that readDocx
// returns, only the preview is kept.
std::variant<WordImportPreview, WordImportError::Kind> read(QByteArray bytes, const QString &name = QStringLiteral("Rapor.docx"))
{
    const std::atomic<bool> stop { false };
    try {
        return WordImportController::readDocx(std::move(bytes), name, stop).first;
    } catch (const WordImportError &e) {
        return e.kind();
    }
}

// A document that was read after all gives -1, which equals none of the expected kinds. The
// comparison then fails with a plain message instead of std::get throwing.
WordImportError::Kind failure(QByteArray bytes)
{
    const auto result = read(std::move(bytes));
    return std::holds_alternative<WordImportError::Kind>(result) ? std::get<WordImportError::Kind>(result)
                                                                  : WordImportError::Kind(-1);
}

// A valid document whose file is exactly `size` bytes: padded by a stored entry.
QByteArray documentOfSize(qsizetype size)
{
    // The bare document already holds the pad entry with no content, so its name and headers are
    // part of the measured size. A stored entry is not compressed, so each pad byte adds exactly
    // one byte: with a bare size of 1,000, a target of 5,000 needs 4,000 bytes of padding.
    const QByteArray bare = wordDocument("Metin", {}, "pad.bin", 0);
    return wordDocument("Metin", {}, "pad.bin", size - bare.size());
}

} // namespace

// The extension goes whatever its case, but only from the very end of the name, and a name that
// consists of nothing else stays as it is.
TEST(WordImportRead, FallbackTitles)
{
    const char *cases[][2] = { { "Rapor.DOCX", "Rapor" }, { "Toplantı.docx", "Toplantı" },
        { "Rapor.docx.yedek", "Rapor.docx.yedek" }, { ".docx", ".docx" }, { "x.docx", "x" }, { "notlar", "notlar" } };
    for (const auto &c : cases)
        EXPECT_EQ(WordImportController::fallbackTitle(QString::fromUtf8(c[0])), QString::fromUtf8(c[1])) << c[0];
}

TEST(WordImportRead, DocumentsThatCannotBeTaken)
{
    // The size limit: exactly 100 MiB passes, one byte more fails.
    const QByteArray atLimit = documentOfSize(kImportSizeLimit);
    // Guards the padding itself: if the size were off, the two checks at the limit would prove
    // nothing about the boundary.
    ASSERT_EQ(atLimit.size(), kImportSizeLimit);
    EXPECT_TRUE(std::holds_alternative<WordImportPreview>(read(atLimit)));
    EXPECT_EQ(failure(documentOfSize(kImportSizeLimit + 1)), WordImportError::Kind::tooLarge);

    // A legacy or encrypted document starts with the compound-file signature.
    EXPECT_EQ(failure(QByteArray::fromHex("d0cf11e0a1b11ae1") + QByteArray(600, '\0')), WordImportError::Kind::locked);
    // Plain text is no zip archive, so there is no document to open.
    EXPECT_EQ(failure("Bu bir Word dosyası değil"), WordImportError::Kind::unreadable);
    // No bytes at all count as unreadable. The kind called empty is kept for a document that opens
    // but holds nothing to import.
    EXPECT_EQ(failure(QByteArray()), WordImportError::Kind::unreadable);
    // Only pictures linked outside the file: nothing to import.
    EXPECT_EQ(failure(wordDocument({}, { WordPicture {}, WordPicture {} })), WordImportError::Kind::empty);
    // Too long for one note.
    EXPECT_EQ(failure(wordDocument(QByteArray(800'000, 'a'))), WordImportError::Kind::tooLong);
}

TEST(WordImportRead, TitlesAndPictures)
{
    // No title paragraph: the file name without its extension.
    const auto plain = read(wordDocument("Gündem maddeleri"), QStringLiteral("Toplantı.DOCX"));
    ASSERT_TRUE(std::holds_alternative<WordImportPreview>(plain));
    EXPECT_EQ(std::get<WordImportPreview>(plain).title, QStringLiteral("Toplantı"));
    EXPECT_EQ(std::get<WordImportPreview>(plain).body, QStringLiteral("Gündem maddeleri"));
    // Nothing would remain of the name: it is kept whole.
    EXPECT_EQ(std::get<WordImportPreview>(read(wordDocument("x"), QStringLiteral(".docx"))).title, QStringLiteral(".docx"));

    // Pictures only, one linked outside, one in a format that is not taken.
    const auto pictures = read(wordDocument({}, { WordPicture { imageBytes(8, 8) }, WordPicture {},
                                                    WordPicture { "emf", QStringLiteral("emf") } }));
    // The body is empty, yet the document is accepted because one usable picture remains. With
    // linked pictures alone it would fail as empty.
    ASSERT_TRUE(std::holds_alternative<WordImportPreview>(pictures));
    const auto &preview = std::get<WordImportPreview>(pictures);
    EXPECT_TRUE(preview.body.isEmpty());
    // The preview lists pictures by their entry names inside the archive.
    EXPECT_EQ(preview.images, QStringList { QStringLiteral("word/media/image1.png") });
    // One for the linked picture and one for the emf.
    EXPECT_EQ(preview.skippedImages, 2);
}

TEST(WordImportRead, AStopEndsTheConversion)
{
    // The flag is set before the call, so the outcome does not depend on timing between threads.
    const std::atomic<bool> stop { true };
    EXPECT_THROW(WordImportController::readDocx(wordDocument("Metin"), QStringLiteral("a.docx"), stop),
        WordImportController::StoppedError);
}

TEST(WordImportRead, LoadMapsTheReadersErrors)
{
    QTemporaryDir dir;
    const QString big = dir.filePath(QStringLiteral("big.docx"));
    {
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Gives the file its size without writing the content. It holds no document, so the
        // expected tooLarge also shows that the size decides before the content is looked at.
        ASSERT_TRUE(file.resize(kImportSizeLimit + 1));
    }
    // As in failure, -1 stands for a load that did not throw.
    const auto kindOf = [](const QString &path) {
        try {
            WordImportController::load(path);
            return WordImportError::Kind(-1);
        } catch (const WordImportError &e) {
            return e.kind();
        }
    };
    EXPECT_EQ(kindOf(big), WordImportError::Kind::tooLarge);
    EXPECT_EQ(kindOf(dir.filePath(QStringLiteral("missing.docx"))), WordImportError::Kind::unreadable);
    const QString fifo = dir.filePath(QStringLiteral("fifo.docx"));
    // Opening a pipe for reading normally blocks until someone opens it for writing, and nobody
    // does here. A load that opened it like an ordinary file would hang the test instead of
    // failing it.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(kindOf(fifo), WordImportError::Kind::unreadable);
}

// The controller on the GUI thread, with a real vault.
class WordImportControllerTest : public VaultTest {
protected:
    // False makes both callbacks return null, which is how a locked vault looks to the controller
    // and the attacher.
    bool vaultOpen = true;
    RecordingAttacher attacher;
    // Declared after the attacher it was built with, so it is destroyed first.
    std::unique_ptr<WordImportController> controller;

    // The base class has to be set up and the vault opened before the controller is used. The
    // callbacks look the vault up on each call instead of keeping a pointer. The fixed clock makes
    // the names of the added pictures predictable.
    void SetUp() override
    {
        VaultTest::SetUp();
        open();
        attacher.vault = [this]() -> Vault * { return vaultOpen ? vault.get() : nullptr; };
        controller = std::make_unique<WordImportController>(
            [this]() -> Vault * { return vaultOpen ? vault.get() : nullptr; }, attacher.attacher(),
            [] { return QDateTime(QDate(2025, 5, 3), QTime(9, 7)); });
    }

    // The lambda holds its own copy of the bytes, because the reading may go on after this helper
    // has returned. Without a title paragraph in the document, the default name gives the title
    // Rapor.
    void startWith(QByteArray bytes, QString name = QStringLiteral("Rapor.docx"))
    {
        controller->start(std::move(name), [bytes] { return bytes; });
    }

    // Has to return void, since ASSERT_TRUE leaves the function with a plain return. It needs an
    // idle controller, or the start is ignored and the wait runs out.
    void readyWith(QByteArray bytes)
    {
        startWith(std::move(bytes));
        ASSERT_TRUE(waitUntil([&] { return controller->phase().kind == WordImportPhase::Kind::ready; }));
    }

    // Waits for the whole import. An empty result does not mean that no note exists: it also comes
    // back when the note was made but some of its pictures failed, and then the phase carries the
    // note's id.
    std::optional<QString> create(PdfImportDestination destination = {})
    {
        return awaitTask(controller->createNote(std::move(destination)));
    }

    // An unknown id gives an empty list, so tests that expect attachments fail on the count.
    std::vector<AttachmentMeta> attachmentsOf(const QString &id) const
    {
        const auto note = vault->note(id);
        return note ? note->payload.attachments : std::vector<AttachmentMeta> {};
    }
};

TEST_F(WordImportControllerTest, PreviewsAndCreatesTheNoteWithItsPictures)
{
    std::vector<WordImportPhase> phases;
    // Connected before the reading starts, so that the first phase recorded is reading.
    QObject::connect(controller.get(), &WordImportController::phaseChanged, [&] { phases.push_back(controller->phase()); });
    readyWith(wordDocument("Gövde", { WordPicture { imageBytes(30, 20) }, WordPicture { imageBytes(20, 10, "JPEG"), QStringLiteral("jpg") } }));
    EXPECT_EQ(phases.front(), WordImportPhase::reading());
    EXPECT_EQ(controller->phase().preview->images.size(), 2);

    const PdfImportDestination destination { QStringLiteral("İş"), { QStringLiteral("rapor") }, true };
    const auto id = create(destination);
    ASSERT_TRUE(id.has_value());
    // Full success returns to idle, ready for the next document.
    EXPECT_EQ(controller->phase().kind, WordImportPhase::Kind::idle);
    const auto attachments = attachmentsOf(*id);
    ASSERT_EQ(attachments.size(), 2u);
    // The widths differ so that they show the order: 30 and then 20, as in the document.
    EXPECT_EQ(attachments[0].width, 30);
    EXPECT_EQ(attachments[1].width, 20);
    // The name comes from the clock and not from the archive, and it ends in jpg although this
    // picture's entry is a png.
    EXPECT_EQ(attachments[0].name, QStringLiteral("Görsel 2025-05-03 09.07.jpg"));
    const auto stored = storedNote(*id);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->notebook, QStringLiteral("İş"));
    EXPECT_EQ(stored->tags, QStringList { QStringLiteral("rapor") });
    EXPECT_TRUE(stored->pinned);
    EXPECT_EQ(stored->title, QStringLiteral("Rapor"));
    // The progress went through every picture.
    EXPECT_NE(std::find(phases.begin(), phases.end(), WordImportPhase::saving(0, 2)), phases.end());
    EXPECT_NE(std::find(phases.begin(), phases.end(), WordImportPhase::saving(2, 2)), phases.end());

    // The phase left ready: a second confirmation makes nothing.
    EXPECT_EQ(create(destination), std::nullopt);
    EXPECT_EQ(vault->notes().size(), 1u);
}

// The broken picture sits between two good ones, so the widths 10 and 30 show that the work went
// on after the failure and kept the order.
TEST_F(WordImportControllerTest, AnUndecodablePictureFailsAlone)
{
    readyWith(wordDocument({}, { WordPicture { imageBytes(10, 10) }, WordPicture { QByteArray("not a picture") },
                                   WordPicture { imageBytes(30, 30) } }));
    EXPECT_EQ(create(), std::nullopt);
    ASSERT_EQ(controller->phase().kind, WordImportPhase::Kind::imagesFailed);
    // Counts the pictures that failed, not those that were added.
    EXPECT_EQ(controller->phase().count, 1);
    ASSERT_EQ(vault->notes().size(), 1u);
    const QString id = vault->notes().front().id;
    EXPECT_EQ(controller->phase().noteID, id);
    const auto attachments = attachmentsOf(id);
    ASSERT_EQ(attachments.size(), 2u);
    EXPECT_EQ(attachments[0].width, 10);
    EXPECT_EQ(attachments[1].width, 30);
}

TEST_F(WordImportControllerTest, SixtyPicturesFromTheProjectsWriterGiveFiftyImages)
{
    QTemporaryDir work;
    const QString jpeg = work.filePath(QStringLiteral("p.jpg"));
    writeBytes(jpeg, imageBytes(12, 8, "JPEG"));
    ExportNote note;
    note.id = QStringLiteral("n");
    note.title = QStringLiteral("Albüm");
    note.body = QStringLiteral("Resimler");
    std::vector<ExportImage> images;
    for (int i = 0; i < 60; ++i) {
        AttachmentMeta meta;
        // The counter is padded with zeros to 12 digits, so 7 ends in 000000000007 and the sixty
        // ids all differ while keeping the same length.
        meta.id = QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
        meta.mime = QStringLiteral("image/jpeg");
        note.attachments.push_back(meta);
        // The sixty entries share one file on disk; only their ids differ.
        images.push_back(ExportImage { meta, jpeg, 12, 8 });
    }
    const QString file = work.filePath(QStringLiteral("Albüm.docx"));
    writeNoteDocx(note, images, file);
    QFile docx(file);
    ASSERT_TRUE(docx.open(QIODevice::ReadOnly));
    readyWith(docx.readAll());
    // The writer's title paragraph gives the title.
    EXPECT_EQ(controller->phase().preview->title, QStringLiteral("Albüm"));
    // The limit per note is not applied to the preview, which still lists all the pictures. It
    // takes effect when they are added.
    EXPECT_EQ(controller->phase().preview->images.size(), 60);

    EXPECT_EQ(create(), std::nullopt);
    EXPECT_EQ(controller->phase().kind, WordImportPhase::Kind::imagesFailed);
    // Of 60 pictures, 50 fit into the note, and the 10 beyond the limit are reported as failed.
    EXPECT_EQ(controller->phase().count, 10);
    EXPECT_EQ(attachmentsOf(vault->notes().front().id).size(), std::size_t(kMaxImagesPerNote));
}

TEST_F(WordImportControllerTest, ADocumentMadeByPandoc)
{
    const QString pandoc = QStandardPaths::findExecutable(QStringLiteral("pandoc"));
    if (pandoc.isEmpty())
        GTEST_SKIP() << "pandoc is not installed";
    QTemporaryDir work;
    writeBytes(work.filePath(QStringLiteral("foto.png")), imageBytes(40, 30));
    writeBytes(work.filePath(QStringLiteral("not.md")),
        "# Haftalık plan\n\nPazartesi **toplantı** var.\n\n![foto](foto.png)\n\n- süt\n- ekmek\n");
    QProcess run;
    // The arguments and the picture link are relative names, so pandoc has to run inside the
    // folder that holds them.
    run.setWorkingDirectory(work.path());
    run.start(pandoc, { QStringLiteral("not.md"), QStringLiteral("-o"), QStringLiteral("not.docx") });
    ASSERT_TRUE(run.waitForFinished(60'000));
    ASSERT_EQ(run.exitCode(), 0);
    QFile docx(work.filePath(QStringLiteral("not.docx")));
    ASSERT_TRUE(docx.open(QIODevice::ReadOnly));
    readyWith(docx.readAll());
    // A copy, because creating the note moves the controller to other phases and the preview
    // belongs to the ready one.
    const WordImportPreview preview = *controller->phase().preview;
    // The heading wins over the file name, which would have given Rapor.
    EXPECT_EQ(preview.title, QStringLiteral("Haftalık plan"));
    EXPECT_TRUE(preview.body.contains(QStringLiteral("**toplantı**")));
    EXPECT_TRUE(preview.body.contains(QStringLiteral("ekmek")));
    EXPECT_EQ(preview.images.size(), 1);
    const auto id = create();
    ASSERT_TRUE(id.has_value());
    ASSERT_EQ(attachmentsOf(*id).size(), 1u);
    EXPECT_EQ(attachmentsOf(*id).front().width, 40);
}

TEST_F(WordImportControllerTest, ReadingFailuresShowTheirText)
{
    struct Case {
        QByteArray bytes;
        QString text;
    };
    const Case cases[] = {
        { QByteArray::fromHex("d0cf11e0a1b11ae1") + QByteArray(100, '\0'),
            QStringLiteral("Bu dosya parolalı ya da eski .doc biçiminde. Parolasını kaldırıp .docx olarak kaydet.") },
        { QByteArray("PK nope"), QStringLiteral("Bu Word dosyası açılamadı.") },
        { wordDocument({}, { WordPicture {} }), QStringLiteral("Bu belgede aktarılacak bir şey yok.") },
    };
    for (const Case &c : cases) {
        // The case before ended in failed, and a start is ignored there, so each round has to
        // return to idle first.
        controller->reset();
        startWith(c.bytes);
        ASSERT_TRUE(waitUntil([&] { return controller->phase().kind == WordImportPhase::Kind::failed; }));
        EXPECT_EQ(controller->phase().message, c.text);
    }
    // A reader error of another kind shows the unreadable text too.
    controller->reset();
    // The reader throws something that is not a WordImportError, and the controller still has to
    // end in failed with a message.
    controller->start(QStringLiteral("a.docx"), []() -> QByteArray { throw std::runtime_error("disk"); });
    ASSERT_TRUE(waitUntil([&] { return controller->phase().kind == WordImportPhase::Kind::failed; }));
    EXPECT_EQ(controller->phase().message, QStringLiteral("Bu Word dosyası açılamadı."));
    // Not idle: a start does nothing.
    startWith(wordDocument("x"));
    EXPECT_EQ(controller->phase().kind, WordImportPhase::Kind::failed);
}

TEST_F(WordImportControllerTest, AResetDropsTheReadingAndStopsItsConversion)
{
    std::atomic<bool> release { false };
    std::atomic<bool> returned { false };
    const QByteArray bytes = wordDocument("Metin");
    controller->start(QStringLiteral("a.docx"), [&release, &returned, bytes] {
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        returned = true;
        return bytes;
    });
    // The reader cannot have returned yet, since release is still false, so its bytes are certain
    // to arrive after the reset.
    controller->reset();
    EXPECT_EQ(controller->phase().kind, WordImportPhase::Kind::idle);
    release = true;
    ASSERT_TRUE(waitUntil([&] { return returned.load(); }));
    // The condition never holds, so this simply runs the loop for 100 ms. A late result gets its
    // chance to be delivered; without the pause the next check could pass just because it had not
    // arrived yet.
    waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(controller->phase().kind, WordImportPhase::Kind::idle);
    // The next pick starts afresh.
    readyWith(bytes);
}

TEST_F(WordImportControllerTest, ConfirmingWithoutAVaultOrAfterAFailedSave)
{
    readyWith(wordDocument("Metin", { WordPicture { imageBytes(5, 5) } }));
    vaultOpen = false;
    EXPECT_EQ(create(), std::nullopt);
    // A missing vault uses nothing up: the preview stays, and the import can be confirmed again
    // once the vault is back, as the next step does.
    EXPECT_EQ(controller->phase().kind, WordImportPhase::Kind::ready);
    vaultOpen = true;

    // The vault is there again but cannot save, so this confirmation gets further and ends in
    // failed, with no note left behind.
    failSaves();
    EXPECT_EQ(create(), std::nullopt);
    EXPECT_EQ(controller->phase(), WordImportPhase::failed(QStringLiteral("Not oluşturulamadı.")));
    EXPECT_TRUE(vault->notes().empty());
    healSaves();
    // The note is saved before any picture is handed over, so after a failed save the attacher has
    // seen none.
    EXPECT_TRUE(attacher.seen.empty());
}

TEST_F(WordImportControllerTest, ADestinationNotebookCanMakeTheNoteTooLong)
{
    // Measures the encoded note with an empty body. The title has to be the Rapor that startWith
    // leads to, or the sum below is off. Each letter adds one byte, so if the bare note took 200
    // bytes, the body would get 786,201 letters and the whole would come to 786,401.
    const NotePayload bare = importEstimatePayload(QStringLiteral("Rapor"), QString(), PdfImportDestination(), QString());
    readyWith(wordDocument(QByteArray(786'401 - bare.encode().size(), 'a')));
    // The document was accepted while reading, with no notebook chosen. The notebook's name makes
    // the encoded note longer, so the length has to be checked again here, before anything is
    // saved.
    EXPECT_EQ(create({ QStringLiteral("Uzun defter adı"), {}, false }), std::nullopt);
    EXPECT_EQ(controller->phase(), WordImportPhase::failed(QStringLiteral("Bu belge tek nota sığmayacak kadar uzun.")));
    EXPECT_TRUE(vault->notes().empty());
}

TEST_F(WordImportControllerTest, AResetWhilePicturesAreAddedKeepsWhatWasAdded)
{
    readyWith(wordDocument("Metin", { WordPicture { imageBytes(10, 10) }, WordPicture { imageBytes(20, 20) },
                                       WordPicture { imageBytes(30, 30) } }));
    attacher.hold = true;
    auto creating = controller->createNote({});
    // Holds as soon as createNote returns, before the loop has run: the phase changes at once, and
    // a second confirmation would already find it out of ready.
    EXPECT_EQ(controller->phase(), WordImportPhase::saving(0, 3));
    // The first picture is in the attacher's hands when the vault locks.
    ASSERT_TRUE(waitUntil([&] { return attacher.entered == 1; }));
    controller->reset();
    attacher.hold = false;
    // The task has to be awaited even after the reset, since the held picture is finished only
    // when the attacher lets go of it.
    EXPECT_EQ(awaitTask(std::move(creating)), std::nullopt);
    EXPECT_EQ(controller->phase().kind, WordImportPhase::Kind::idle);
    ASSERT_EQ(vault->notes().size(), 1u);
    // The picture in hand at the reset is still added to the note, and the note is not taken back.
    EXPECT_EQ(attachmentsOf(vault->notes().front().id).size(), 1u);
    // The second and third pictures were never offered to the attacher, so the reset ended the
    // loop after the first.
    EXPECT_EQ(attacher.entered, 1);
}
