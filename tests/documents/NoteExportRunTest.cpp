// The export run and the export controller, with a fake attachment fetch:
// progress, archives, every way an attachment is left out, the errors that
// end a run, cancellation and resets.

#include "attachments/NoteExportImages.h"
#include "documents/ExportController.h"
#include "documents/ExportTestSupport.h"
#include "documents/ExportText.h"
#include "documents/NoteExporter.h"
#include "documents/ZipWriter.h"
#include "platform/ThreadPools.h"
#include "support/AsyncTest.h"
#include "support/NoFreeDescriptor.h"
#include "support/PlainScratch.h"
#include "support/TestFiles.h"
#include "sync/APIError.h"
#include "sync/CancellationError.h"
#include "vault/AttachmentError.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThreadPool>
#include <QTimer>

#include <map>
#include <variant>
#include <system_error>

namespace pellum {
namespace {

using test::Answer;
using test::FakeStore;
using test::jpegBytes;
using test::openMemoryFiles;


// Drives the export run and its controller with made-up notes and a fake attachment store, then
// compares names, bytes, progress and left-out attachments with what is expected. Small builders
// make the notes and jobs. The ExportRun tests wait for one run and look at its output or its
// exception, while the controller tests record each phase the controller signals. Archives are
// copied to disk so that zipinfo and unzip can read them. Many tests end by counting the open
// memory files, since plain note bytes must not outlive the output that holds them.
AttachmentMeta meta(const QString &id, const QString &name, const QString &mime, qint64 size = 100)
{
    AttachmentMeta m;
    m.id = id;
    m.name = name;
    m.mime = mime;
    m.size = size;
    m.createdAt = QStringLiteral("2024-03-01T10:00:00Z");
    return m;
}

// Takes the attachment list by value and moves it in. The modification time is the same fixed
// second for every note, so no result depends on when the test runs.
ExportNote note(const QString &id, const QString &title, const QString &body, std::vector<AttachmentMeta> attachments = {})
{
    ExportNote n;
    n.id = id;
    n.title = title;
    n.body = body;
    n.modifiedAt = Date::fromSecondsSince1970(1700000000);
    n.attachments = std::move(attachments);
    return n;
}

ExportJob noteJob(ExportNote n, ExportFormat format)
{
    return { ExportJob::NoteScope { std::move(n) }, format };
}

// An empty note list is accepted here on purpose: the tests use it to provoke the error for a
// notebook with nothing to export.
ExportJob notebookJob(const QString &name, std::vector<ExportNote> notes, ExportFormat format)
{
    return { ExportJob::NotebookScope { name, std::move(notes) }, format };
}

using test::readAll;

// The run's output as a file the tools, each a process of its own, can read.
class OnDisk {
public:
    explicit OnDisk(const QString &file)
    {
        copy_.open();
        copy_.write(readAll(file));
        // Without the flush the bytes could still sit in Qt's own buffer, and another process
        // opening the path would read a short file.
        copy_.flush();
    }
    QString path() const { return copy_.fileName(); }

private:
    // Owns the file on disk and removes it when destroyed, so an OnDisk has to live until the tool
    // reading its path has finished.
    QTemporaryFile copy_;
};

// Lists an archive's entries in their stored order by running zipinfo, whose -1 option prints one
// bare name a line. Skipping empty parts drops the piece after the last line feed. Callers compare
// the whole list, so order and surplus entries count too.
QStringList zipNames(const QString &archive)
{
    const OnDisk copy(archive);
    QProcess process;
    process.start(QStringLiteral("zipinfo"), { QStringLiteral("-1"), copy.path() });
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QByteArray imageBytes(const char *format)
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkBlue);
    QByteArray bytes;
    // The buffer writes straight into bytes, so the encoded picture is there as soon as save
    // returns, with nothing to copy afterwards.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Googletest builds a new fixture for each test, so the store, the cancel flag and the progress
// list start fresh; several runs inside one test share them.
class ExportRun : public testing::Test {
protected:
    // Runs the job to its end before returning, or lets the run's exception through to the caller.
    // Because it waits, the progress callback can hold a bare pointer to the fixture.
    ExportOutput run(const ExportJob &job)
    {
        NoteExporter::Options options;
        options.fetch = store->function(store);
        options.progress = [this](int done, int total) { progress.emplace_back(done, total); };
        options.cancel = cancel;
        options.images = &prepareNoteExportImage;
        return test::awaitTask(NoteExporter::run(job, options));
    }

    std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
    // The run is handed this same pointer, so a test can raise the flag from a callback in the
    // middle of a run. It stays raised until a test lowers it again.
    std::shared_ptr<std::atomic_bool> cancel = std::make_shared<std::atomic_bool>(false);
    // Each report as done and total, in the order they came. Nothing clears it between two runs of
    // one test, so a test that needs one run's reports alone does that itself.
    std::vector<std::pair<int, int>> progress;
};

TEST_F(ExportRun, SingleMarkdownNoteIsOneFileWithOneStep)
{
    const ExportNote n = note(QStringLiteral("n1"), QStringLiteral("Alışveriş"), QStringLiteral("- süt\n- ekmek"));
    const ExportOutput output = run(noteJob(n, ExportFormat::md));
    EXPECT_EQ(output.name, QStringLiteral("Alışveriş.md"));
    // The expected text comes from the exporter's own text function with no attachments, so the
    // test checks that the file carries that text unchanged, Turkish letters included.
    EXPECT_EQ(QString::fromUtf8(readAll(output.file)), markdownExportText(n, {}));
    EXPECT_TRUE(output.missing.empty());
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>> { { 0, 1 }, { 1, 1 } }));
    // The output is the one memory file left; it goes with the last holder.
    EXPECT_EQ(openMemoryFiles(), QStringList { output.file });
    // Wiping goes through the output's memory handle while its path is still known, so a read of
    // that path must now give nothing.
    output.memory->wipe();
    EXPECT_TRUE(readAll(output.file).isEmpty());
}

TEST_F(ExportRun, PdfCountsImageStepsAndNeverFetchesOtherAttachments)
{
    store->answers[QStringLiteral("j1")] = jpegBytes(400, 300);
    store->answers[QStringLiteral("j2")] = jpegBytes(100, 200);
    // The PDF attachment has an answer ready, so a wrong fetch would succeed quietly; only the
    // fetched list below would give it away.
    store->answers[QStringLiteral("p1")] = QByteArray("%PDF-1.4");
    const ExportNote n = note(QStringLiteral("n1"), QStringLiteral("Gezi"), QStringLiteral("Fotoğraflar"),
        { meta(QStringLiteral("j1"), QStringLiteral("a.jpg"), QStringLiteral("image/jpeg")),
            meta(QStringLiteral("p1"), QStringLiteral("bilet.pdf"), QStringLiteral("application/pdf")),
            meta(QStringLiteral("j2"), QStringLiteral("b.jpg"), QStringLiteral("IMAGE/JPEG")),
            meta(QStringLiteral("j1"), QStringLiteral("a.jpg"), QStringLiteral("image/jpeg")) });
    const ExportOutput output = run(noteJob(n, ExportFormat::pdf));
    EXPECT_EQ(store->fetched, (std::vector<QString> { QStringLiteral("j1"), QStringLiteral("j2") }));
    // Three steps: two distinct pictures and the note itself. The repeated j1 and the attached PDF
    // add none, and the upper-case IMAGE/JPEG still counts as a picture.
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>> { { 0, 3 }, { 1, 3 }, { 2, 3 }, { 3, 3 } }));
    EXPECT_TRUE(readAll(output.file).startsWith("%PDF-"));
    EXPECT_EQ(output.name, QStringLiteral("Gezi.pdf"));
    // The fetched and the prepared images are gone: the output alone is left.
    EXPECT_EQ(openMemoryFiles(), QStringList { output.file });
}

TEST_F(ExportRun, NotebookArchiveHoldsSharedAttachmentOnce)
{
    store->answers[QStringLiteral("s")] = QByteArray("ortak dosya");
    const AttachmentMeta shared = meta(QStringLiteral("s"), QStringLiteral("plan.txt"), QStringLiteral("text/plain"));
    ExportNote first = note(QStringLiteral("n1"), QStringLiteral("Bir"), QStringLiteral("birinci"), { shared });
    ExportNote second = note(QStringLiteral("n2"), QStringLiteral("İki"), QStringLiteral("ikinci"), { shared });
    const ExportOutput output = run(notebookJob(QStringLiteral("İş"), { first, second }, ExportFormat::md));
    // The shared file follows the first note that has it and is not stored again after the second
    // one.
    EXPECT_EQ(zipNames(output.file), (QStringList { QStringLiteral("Bir.md"), QStringLiteral("ekler/plan.txt"), QStringLiteral("İki.md") }));
    EXPECT_EQ(store->fetched, std::vector<QString> { QStringLiteral("s") });
    // Two notes and one shared attachment make three steps; counting the attachment once per note
    // would give four.
    EXPECT_EQ(progress.front(), std::make_pair(0, 3));
    EXPECT_EQ(progress.back(), std::make_pair(3, 3));
    const OnDisk copy(output.file);
    QProcess test;
    // unzip -t unpacks every entry in memory and checks its CRC, so damaged data is found as well
    // as a wrong list of names.
    test.start(QStringLiteral("unzip"), { QStringLiteral("-tq"), copy.path() });
    test.waitForFinished(30000);
    EXPECT_EQ(test.exitCode(), 0);
}

TEST_F(ExportRun, AttachmentsLeftOutCarryTheirReasons)
{
    struct Case {
        const char *name;
        Answer answer;
        QString reason;
    };
    // Three reasons cover all cases: not uploaded yet has its own, data that fails its check or
    // does not decode as a picture shares one, and every other fetch error falls to the general
    // one. None of them ends the run.
    const std::vector<Case> cases = {
        { "not uploaded yet", AttachmentError::unavailable, QStringLiteral("Henüz yüklenmedi") },
        { "tampered", AttachmentError::tampered, QStringLiteral("Çözülemedi") },
        { "not found", AttachmentError::notFound, QStringLiteral("Alınamadı") },
        { "server", APIError::http(500, QStringLiteral("boom")), QStringLiteral("Alınamadı") },
        { "other", std::runtime_error("disk"), QStringLiteral("Alınamadı") },
        { "not a picture", QByteArray("no image here"), QStringLiteral("Çözülemedi") },
        // Only the formats of the attachments' pipeline are decoded.
        { "an XPM picture", imageBytes("XPM"), QStringLiteral("Çözülemedi") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both formats are needed: a docx has to decode the picture, while Markdown only stores
        // its bytes, so the two byte answers end differently.
        for (const ExportFormat format : { ExportFormat::docx, ExportFormat::md }) {
            store->answers[QStringLiteral("x")] = c.answer;
            progress.clear();
            const ExportNote n = note(QStringLiteral("n"), QStringLiteral("Not"), QStringLiteral("metin"),
                { meta(QStringLiteral("x"), QStringLiteral("resim.jpg"), QStringLiteral("image/jpeg")) });
            const ExportOutput output = run(noteJob(n, format));
            if (format == ExportFormat::md && std::holds_alternative<QByteArray>(c.answer)) {
                // Markdown archives carry the bytes as they are.
                EXPECT_TRUE(output.missing.empty());
                continue;
            }
            // Stops the test here on a wrong count, since the next line reads the first element.
            ASSERT_EQ(output.missing.size(), 1u);
            EXPECT_EQ(output.missing[0], (ExportMissing { QStringLiteral("Not"), QStringLiteral("resim.jpg"), c.reason }));
            // One attachment and one note make two steps. A left-out attachment still counts as
            // done, so the progress reaches its total.
            EXPECT_EQ(progress.back(), std::make_pair(2, 2));
            if (format == ExportFormat::md) {
                // The text still links to it; the archive has no such file.
                EXPECT_EQ(zipNames(output.file), QStringList { QStringLiteral("Not.md") });
            }
        }
    }
}

TEST_F(ExportRun, HugeImagesAreNeverFetchedAndRepeatsAreListedPerNote)
{
    // The metadata claims 60 × 1,048,576 = 62,914,560 bytes. No answer is stored for this id: the
    // picture must be refused by its stated size, before any fetch.
    const AttachmentMeta huge = meta(QStringLiteral("h"), QStringLiteral("dev.jpg"), QStringLiteral("image/jpeg"), 60LL << 20);
    const AttachmentMeta waiting = meta(QStringLiteral("w"), QStringLiteral("bekleyen.jpg"), QStringLiteral("image/jpeg"));
    store->answers[QStringLiteral("w")] = AttachmentError::unavailable;
    const ExportOutput output = run(notebookJob(QStringLiteral("Defter"),
        { note(QStringLiteral("a"), QStringLiteral("Birinci"), QString(), { huge, waiting }),
            note(QStringLiteral("b"), QStringLiteral("İkinci"), QString(), { waiting }) },
        ExportFormat::pdf));
    // The waiting picture is asked for once for each note. A failed fetch is not remembered from
    // one note to the next, and the huge one never appears.
    EXPECT_EQ(store->fetched, (std::vector<QString> { QStringLiteral("w"), QStringLiteral("w") }));
    // The list follows the notes and, within a note, its attachments. The same waiting picture is
    // named under both titles, so a reader can see which notes lack it.
    EXPECT_EQ(output.missing,
        (std::vector<ExportMissing> { { QStringLiteral("Birinci"), QStringLiteral("dev.jpg"), QStringLiteral("Çok büyük") },
            { QStringLiteral("Birinci"), QStringLiteral("bekleyen.jpg"), QStringLiteral("Henüz yüklenmedi") },
            { QStringLiteral("İkinci"), QStringLiteral("bekleyen.jpg"), QStringLiteral("Henüz yüklenmedi") } }));
    EXPECT_EQ(zipNames(output.file), (QStringList { QStringLiteral("Birinci.pdf"), QStringLiteral("İkinci.pdf") }));
    // Two pictures in the first note, one in the second and the two notes themselves give five
    // steps. The refused picture is counted although it is never fetched.
    EXPECT_EQ(progress.back(), std::make_pair(5, 5));
}

TEST_F(ExportRun, ErrorsThatEndTheRun)
{
    // Runs a job that must fail and hands the exception on as a pointer, because each case expects
    // another type. ADD_FAILURE only records a failure and does not throw, so the catch below does
    // not swallow it.
    const auto expectEnds = [this](const ExportJob &job, auto check) {
        try {
            run(job);
            ADD_FAILURE() << "the run finished";
        } catch (...) {
            check(std::current_exception());
        }
        // A failed run leaves none of its plain bytes.
        EXPECT_TRUE(openMemoryFiles().isEmpty());
    };
    const ExportNote withImage = note(QStringLiteral("n"), QStringLiteral("Not"), QString(),
        { meta(QStringLiteral("x"), QStringLiteral("x.jpg"), QStringLiteral("image/jpeg")) });

    expectEnds(notebookJob(QStringLiteral("Boş"), {}, ExportFormat::pdf), [](std::exception_ptr e) {
        // Only the expected type is caught. Any other one leaves the check and the test body, and
        // googletest reports it as a failure.
        try {
            std::rethrow_exception(e);
        } catch (const ExportError &error) {
            EXPECT_EQ(error.errorDescription(), QStringLiteral("Dışa aktarılacak not yok."));
        }
    });
    // Unlike the attachment errors that merely leave a file out, a locked vault stops the whole
    // run.
    store->answers[QStringLiteral("x")] = AttachmentError::locked;
    expectEnds(noteJob(withImage, ExportFormat::pdf), [](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const AttachmentException &error) {
            EXPECT_EQ(error.error(), AttachmentError::locked);
        }
    });
    // An expired session ends the run as well, whereas the HTTP 500 in the test above only left
    // the attachment out.
    store->answers[QStringLiteral("x")] = APIError::sessionExpired();
    expectEnds(noteJob(withImage, ExportFormat::docx), [](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const APIError &error) {
            EXPECT_EQ(error.kind(), APIError::Kind::sessionExpired);
        }
    });
    // Cancelled while an attachment is fetched: the next check ends it.
    store->answers[QStringLiteral("x")] = jpegBytes(10, 10);
    store->onFetch = [this] { cancel->store(true); };
    expectEnds(noteJob(withImage, ExportFormat::pdf), [](std::exception_ptr e) {
        EXPECT_THROW(std::rethrow_exception(e), CancellationError);
    });
    // Cancelled while a notebook's archive is half written.
    store->onFetch = nullptr;
    // The flag is still raised from the case before; left so, the run would end at its first check
    // and never reach the archive.
    cancel->store(false);
    // The callback below counts reports from the start of this run, so the older ones have to go
    // first.
    progress.clear();
    const ExportNote plain = note(QStringLiteral("p"), QStringLiteral("Düz"), QStringLiteral("metin"));
    const auto cancelAfterFirst = [this] {
        // The first report says nothing is done yet and the second follows the first finished
        // step, so the flag goes up with one step done and others still to come.
        if (progress.size() == 2)
            cancel->store(true);
    };
    // These options are built here because the fixture's own run only records progress and has no
    // place for the cancelling callback.
    NoteExporter::Options options;
    options.fetch = store->function(store);
    options.progress = [this, cancelAfterFirst](int done, int total) {
        progress.emplace_back(done, total);
        cancelAfterFirst();
    };
    options.cancel = cancel;
    EXPECT_THROW(test::awaitTask(NoteExporter::run(
                     notebookJob(QStringLiteral("D"), { plain, withImage, plain }, ExportFormat::pdf), options)),
        CancellationError);
    EXPECT_TRUE(openMemoryFiles().isEmpty());
}

class ExportControllerTest : public testing::Test {
protected:
    ExportControllerTest()
        : controller(store->function(store))
    {
        // Keeps a copy of the phase at each signal, so a test can compare the whole sequence and
        // not just the last state.
        QObject::connect(&controller, &ExportController::phaseChanged, [this] { phases.push_back(controller.phase()); });
    }
    // Runs before any member is destroyed, so jobs still in the pool finish while the store and
    // the controller exist.
    ~ExportControllerTest() override { platform::jobPool()->waitForDone(); }

    // Has to stay above the controller: members are initialised in order of declaration, and the
    // controller's constructor argument uses the store.
    std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
    ExportController controller;
    std::vector<ExportPhase> phases;
};

TEST_F(ExportControllerTest, RunsOnceAndPublishesProgressThenTheOutput)
{
    store->answers[QStringLiteral("x")] = QByteArray("veri");
    store->slow = true;
    const ExportJob job = noteJob(note(QStringLiteral("n"), QStringLiteral("Not"), QStringLiteral("metin"),
                                      { meta(QStringLiteral("x"), QStringLiteral("ek.txt"), QStringLiteral("text/plain")) }),
        ExportFormat::txt);
    controller.start(job);
    controller.start(job); // a second press does nothing
    EXPECT_EQ(controller.phase().kind, ExportPhase::Kind::running);
    ASSERT_TRUE(test::waitUntil([this] { return controller.phase().kind == ExportPhase::Kind::finished; }));
    // One fetch shows that the second press started no run of its own.
    EXPECT_EQ(store->fetched.size(), 1u);
    // Zero of zero is published at once, before the total is known; then come the attachment and
    // the note as two steps. The finished phase is the fifth and is checked by itself, as it
    // carries the output.
    std::vector<ExportPhase> expected = { ExportPhase::running(0, 0), ExportPhase::running(0, 2), ExportPhase::running(1, 2),
        ExportPhase::running(2, 2) };
    ASSERT_EQ(phases.size(), expected.size() + 1);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), phases.begin()));
    // A copy, so the test still holds the output after the controller has let go of it.
    const ExportOutput output = controller.phase().output;
    EXPECT_EQ(output.name, QStringLiteral("Not.zip"));
    EXPECT_EQ(zipNames(output.file), (QStringList { QStringLiteral("Not.txt"), QStringLiteral("ekler/ek.txt") }));
    // Pressed again while finished: nothing changes.
    const std::size_t seen = phases.size();
    controller.start(job);
    EXPECT_EQ(phases.size(), seen);

    // The reset empties the output, even for a holder of it.
    controller.reset();
    EXPECT_EQ(controller.phase(), ExportPhase::idle());
    EXPECT_EQ(output.memory->size(), 0);
    EXPECT_TRUE(readAll(output.file).isEmpty());
}

TEST_F(ExportControllerTest, ResetMidRunDropsEveryLateResult)
{
    store->answers[QStringLiteral("x")] = jpegBytes(50, 50);
    store->slow = true;
    std::vector<AttachmentMeta> many;
    for (int i = 0; i < 5; ++i)
        many.push_back(meta(QStringLiteral("x"), QStringLiteral("r%1.jpg").arg(i), QStringLiteral("image/jpeg")));
    const ExportJob job = notebookJob(QStringLiteral("D"),
        { note(QStringLiteral("a"), QStringLiteral("A"), QString(), many), note(QStringLiteral("b"), QStringLiteral("B"), QString(), many) },
        ExportFormat::docx);
    controller.start(job);
    // Waits for a first fetch, so that the reset meets a run that is under way and not one still
    // waiting to begin.
    ASSERT_TRUE(test::waitUntil([this] { return !store->fetched.empty(); }));
    controller.reset();
    EXPECT_EQ(controller.phase(), ExportPhase::idle());
    // Forgets the phases up to and including the reset; whatever is recorded from here on came too
    // late.
    phases.clear();
    // The run winds down on its own; nothing it does reaches the phase.
    const std::size_t fetches = store->fetched.size();
    // The condition never holds, so this just gives the old run 300 milliseconds in which it could
    // still report something.
    test::waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(phases.empty());
    EXPECT_EQ(controller.phase(), ExportPhase::idle());
    // One more fetch is allowed, as it may already have been on its way when the reset came; a
    // second would mean that the run carried on.
    EXPECT_LE(store->fetched.size(), fetches + 1);
    ASSERT_TRUE(test::waitUntil([] { return openMemoryFiles().isEmpty(); }));
    // A new run after the reset works.
    store->slow = false;
    controller.start(noteJob(note(QStringLiteral("c"), QStringLiteral("C"), QStringLiteral("c")), ExportFormat::md));
    ASSERT_TRUE(test::waitUntil([this] { return controller.phase().kind == ExportPhase::Kind::finished; }));
}

TEST_F(ExportControllerTest, FailuresShowTheirTextOrNothing)
{
    struct Case {
        const char *name;
        std::exception_ptr error;
        std::optional<QString> text;
    };
    // An empty optional means that nothing is shown, as for a cancelled run or a closed vault.
    // Archive and file system errors share one general sentence, while the session error keeps its
    // own description.
    const std::vector<Case> cases = {
        { "cancelled", std::make_exception_ptr(CancellationError()), std::nullopt },
        { "vault closed", std::make_exception_ptr(AttachmentException(AttachmentError::locked)), std::nullopt },
        { "too large", std::make_exception_ptr(ExportError(ExportError::Kind::tooLarge)),
            QStringLiteral("Dışa aktarılacak dosya 4 GB sınırını aşıyor.") },
        { "no notes", std::make_exception_ptr(ExportError(ExportError::Kind::noNotes)), QStringLiteral("Dışa aktarılacak not yok.") },
        { "zip", std::make_exception_ptr(ZipError::duplicateName(QStringLiteral("a"))), QStringLiteral("Dışa aktarma tamamlanamadı.") },
        { "file system", std::make_exception_ptr(std::system_error(ENOSPC, std::generic_category())),
            QStringLiteral("Dışa aktarma tamamlanamadı.") },
        { "session", std::make_exception_ptr(APIError::sessionExpired()), APIError::sessionExpired().errorDescription() },
        { "no memory file", std::make_exception_ptr(platform::MemoryFileError(EMFILE)),
            QStringLiteral("Dışa aktarma için bellekte yer ayrılamadı.") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ExportController::failureText(c.error), c.text);
    }

    // A run that fails leaves its message and no files of its own.
    controller.start(notebookJob(QStringLiteral("Boş"), {}, ExportFormat::md));
    ASSERT_TRUE(test::waitUntil([this] { return controller.phase().kind == ExportPhase::Kind::failed; }));
    EXPECT_EQ(controller.phase().message, QStringLiteral("Dışa aktarılacak not yok."));
    EXPECT_TRUE(openMemoryFiles().isEmpty());
    controller.reset();

    // A vault that closes under the run ends it quietly.
    store->answers[QStringLiteral("x")] = AttachmentError::locked;
    controller.start(noteJob(note(QStringLiteral("n"), QStringLiteral("N"), QString(),
                                 { meta(QStringLiteral("x"), QStringLiteral("x.jpg"), QStringLiteral("image/jpeg")) }),
        ExportFormat::pdf));
    // The phase returns to idle instead of failed, in line with the empty text for a locked vault
    // above.
    ASSERT_TRUE(test::waitUntil([this] { return controller.phase().kind == ExportPhase::Kind::idle; }));
    EXPECT_NE(phases.back(), ExportPhase::failed(QStringLiteral("Dışa aktarma tamamlanamadı.")));

    // No memory file for the output: failed at once, and it says why.
    controller.reset();
    {
        // Takes the free descriptors only while start is called. The failure expected below
        // therefore means that the run asks for its memory file before start returns.
        const test::NoFreeDescriptor full;
        controller.start(noteJob(note(QStringLiteral("n"), QStringLiteral("N"), QString()), ExportFormat::md));
    }
    // Waits for any end, not just for a failure, so a run that finished by mistake shows up in the
    // comparison below instead of as a timeout.
    ASSERT_TRUE(test::waitUntil([this] { return controller.phase().kind != ExportPhase::Kind::running; }));
    EXPECT_EQ(controller.phase(), ExportPhase::failed(QStringLiteral("Dışa aktarma için bellekte yer ayrılamadı.")));
}

TEST(ExportControllerFactory, UsesTheContextsFetch)
{
    auto store = std::make_shared<FakeStore>();
    store->answers[QStringLiteral("x")] = QByteArray("abc");
    FeatureContext context;
    context.decryptAttachment = store->function(store);
    std::unique_ptr<ResettableJobFeature> feature = exportControllerFactory(&prepareNoteExportImage)(context);
    // The factory returns the general feature type; the cast gives access to start and phase,
    // while feature remains the owner.
    auto *controller = dynamic_cast<ExportController *>(feature.get());
    ASSERT_NE(controller, nullptr);
    controller->start(noteJob(note(QStringLiteral("n"), QStringLiteral("N"), QString(),
                                  { meta(QStringLiteral("x"), QStringLiteral("a.bin"), QStringLiteral("application/octet-stream")) }),
        ExportFormat::md));
    ASSERT_TRUE(test::waitUntil([&] { return controller->phase().kind == ExportPhase::Kind::finished; }));
    // The id can only have come to this store through the function placed in the context, which
    // shows that the factory passed it on.
    EXPECT_EQ(store->fetched, std::vector<QString> { QStringLiteral("x") });
    feature->reset();
    EXPECT_EQ(controller->phase(), ExportPhase::idle());
    // There is no fixture here to wait for the pool, so the test does it before its locals go
    // away.
    platform::jobPool()->waitForDone();
}

} // namespace
} // namespace pellum
