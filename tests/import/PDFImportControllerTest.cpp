/*
 * Checks the PDF import at two levels, with a fake document in place of a real PDF. The first
 * tests call the static preview builder directly and look at titles, recognition, limits, errors
 * and reading on several threads. The fixture tests run the controller on the GUI thread with a
 * vault: a load goes from idle through reading to ready or failed, and creating the note goes on
 * to idle, failed or attachmentFailed. Loading is refused outside idle, so a test that loads again
 * resets first. Results arrive through the event loop, so these tests wait for a phase or for a
 * task.
 */
#include "import/PDFImportController.h"

#include "import/PDFImportTestSupport.h"
#include "support/AsyncTest.h"
#include "vault/AttachmentError.h"
#include "vault/VaultTestSupport.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QScopeGuard>

#include <condition_variable>
#include <mutex>

using namespace pellum;
using namespace pellum::test;

namespace {

// Records the progress calls in the order they come, as pages done, total and whether pages were
// being recognised. The callback keeps a pointer to this object, so the object must outlive the
// build it is given to.
struct Reports {
    std::vector<std::tuple<int, int, bool>> seen;
    PDFImportController::Progress progress()
    {
        return [this](int done, int total, bool recognizing) { seen.emplace_back(done, total, recognizing); };
    }
    bool anyRecognizing() const
    {
        return std::any_of(seen.begin(), seen.end(), [](const auto &r) { return std::get<2>(r); });
    }
};

// Runs one build to its end on the calling thread and turns a thrown PdfImportError into a value,
// so that a test can compare either outcome. Any other exception passes through and fails the
// test.
std::variant<PdfImportPreview, PdfImportError::Kind> build(const std::shared_ptr<FakeDocument> &doc,
    Reports *reports = nullptr, QByteArray data = QByteArrayLiteral("%PDF"), int pageReaders = 0)
{
    // Takes the reports when the caller wants none, so the builder gets a working callback either
    // way.
    Reports none;
    const std::atomic<bool> stop { false };
    try {
        return PDFImportController::buildPreview(data, QStringLiteral("Rapor.pdf"), engineFor(doc, pageReaders), stop,
            (reports ? reports : &none)->progress());
    } catch (const PdfImportError &e) {
        return e.kind();
    }
}

} // namespace

TEST(PDFImportPreview, FallbackTitles)
{
    // The ending is removed in either case, but only at the very end of the name and only if
    // something is left: ".pdf" and "a.pdf.txt" stay whole.
    const char *cases[][2] = { { "x.pdf", "x" }, { "Report.PDF", "Report" }, { ".pdf", ".pdf" }, { "notlar", "notlar" },
        { "a.pdf.txt", "a.pdf.txt" } };
    for (const auto &c : cases)
        EXPECT_EQ(PDFImportController::fallbackTitle(QString::fromUtf8(c[0])), QString::fromUtf8(c[1]));
}

TEST(PDFImportPreview, ReadablePagesAreNeverRecognised)
{
    auto doc = std::make_shared<FakeDocument>();
    doc->pages = { textPage(QStringLiteral("Birinci sayfa metni.")), textPage(QStringLiteral("İkinci sayfa metni.")) };
    Reports reports;
    const auto result = build(doc, &reports);
    ASSERT_TRUE(std::holds_alternative<PdfImportPreview>(result));
    const auto &preview = std::get<PdfImportPreview>(result);
    EXPECT_EQ(preview.title, QStringLiteral("Rapor"));
    EXPECT_EQ(preview.body, QStringLiteral("Birinci sayfa metni.\n\nİkinci sayfa metni."));
    EXPECT_EQ(preview.pageCount, 2);
    EXPECT_EQ(preview.unreadablePages, 0);
    EXPECT_FALSE(preview.lowQualityOCR);
    EXPECT_FALSE(reports.anyRecognizing());
    EXPECT_EQ(doc->recognitions, 0);
    // One report for each page read and none for recognition, as no page needed it.
    EXPECT_EQ(reports.seen, (std::vector<std::tuple<int, int, bool>> { { 1, 2, false }, { 2, 2, false } }));
}

TEST(PDFImportPreview, AtMostTwoHundredPagesAreRecognised)
{
    auto doc = std::make_shared<FakeDocument>();
    // Each page has text that recognition would find, so the limit alone decides: 200 pages are
    // recognised and 250 - 200 = 50 stay unreadable. The total reported during recognition is 200
    // as well, not 250.
    doc->pages.assign(250, blankPage());
    for (int i = 0; i < 250; ++i)
        doc->recognised[i] = { seen(QStringLiteral("Taranmış sayfa %1").arg(i)) };
    Reports reports;
    const auto result = build(doc, &reports);
    ASSERT_TRUE(std::holds_alternative<PdfImportPreview>(result));
    EXPECT_EQ(doc->recognitions, 200);
    EXPECT_EQ(std::get<PdfImportPreview>(result).unreadablePages, 50);
    EXPECT_EQ(reports.seen.back(), std::make_tuple(200, 200, true));

    // Nothing recognised anywhere: no text at all.
    doc->recognised.clear();
    // The fake goes on counting across builds, so the count starts again before the second one.
    doc->recognitions = 0;
    EXPECT_EQ(std::get<PdfImportError::Kind>(build(doc)), PdfImportError::Kind::noText);
    EXPECT_EQ(doc->recognitions, 200);
}

TEST(PDFImportPreview, RecognisedLinesReplaceOnlyWhenAtLeastAsReadable)
{
    auto doc = std::make_shared<FakeDocument>();
    // "abc" scores 3, below the threshold: the page is recognised.
    doc->pages = { textPage(QStringLiteral("abc.")), textPage(QStringLiteral("xyz.")), textPage(QStringLiteral("uvw.")),
        textPage(QStringLiteral("Okunur bir sayfa burada.")) };
    doc->recognised[0] = { seen(QStringLiteral("def.")) }; // same score: replaces
    doc->recognised[1] = {}; // nothing found: keeps its own lines
    doc->recognised[2] = { seen(QStringLiteral("q"), true) }; // lower score, fast pass: keeps, but flags
    const auto result = build(doc);
    ASSERT_TRUE(std::holds_alternative<PdfImportPreview>(result));
    const auto &preview = std::get<PdfImportPreview>(result);
    // Pages keep their order and are parted by an empty line, whichever source their text came
    // from.
    EXPECT_EQ(preview.body, QStringLiteral("def.\n\nxyz.\n\nuvw.\n\nOkunur bir sayfa burada."));
    // The flag comes from the third page, whose fast result was turned down: a fast pass marks the
    // preview even when its text is not used.
    EXPECT_TRUE(preview.lowQualityOCR);
    // Replacing the text does not make a page readable. The first page has "def." now, but that
    // scores 3 like "abc.", so it counts along with the two that kept their lines.
    EXPECT_EQ(preview.unreadablePages, 3);
}

TEST(PDFImportPreview, DocumentErrors)
{
    auto doc = std::make_shared<FakeDocument>();
    doc->pages = { textPage(QStringLiteral("Metin burada yazıyor.")) };
    // One byte over the limit is already too large.
    EXPECT_EQ(std::get<PdfImportError::Kind>(build(doc, nullptr, QByteArray(kImportSizeLimit + 1, 'x'))),
        PdfImportError::Kind::tooLarge);
    // The failure stays set in the fake until it is reset, so it is cleared before the next case,
    // which needs a document that opens but has no pages.
    doc->openFailure = PdfImportError::Kind::locked;
    EXPECT_EQ(std::get<PdfImportError::Kind>(build(doc)), PdfImportError::Kind::locked);
    doc->openFailure.reset();
    doc->pages.clear();
    EXPECT_EQ(std::get<PdfImportError::Kind>(build(doc)), PdfImportError::Kind::unreadable);
    // Too long for one note.
    doc->pages = { textPage(QString(800'000, QLatin1Char('a'))) };
    EXPECT_EQ(std::get<PdfImportError::Kind>(build(doc)), PdfImportError::Kind::tooLong);
}

TEST(PDFImportPreview, PagesReadSideBySideBuildWhatOneReaderBuilds)
{
    auto doc = std::make_shared<FakeDocument>();
    constexpr int count = 30;
    for (int i = 0; i < count; ++i) {
        // Pages 3, 10, 17 and 24 are blank and get their text from recognition; the others are
        // readable as they are. So the comparison covers both ways of getting text.
        doc->pages.push_back(i % 7 == 3 ? blankPage() : textPage(QStringLiteral("Sayfa %1 metni burada.").arg(i)));
        doc->recognised[i] = { seen(QStringLiteral("Taranmış sayfa %1 metni.").arg(i)) };
    }
    // The build with one reader is the measure for all the others.
    const auto serial = build(doc, nullptr, QByteArrayLiteral("%PDF"), 1);
    ASSERT_TRUE(std::holds_alternative<PdfImportPreview>(serial));
    EXPECT_TRUE(std::get<PdfImportPreview>(serial).body.contains(QStringLiteral("Taranmış sayfa 3 metni.")));
    std::vector<std::tuple<int, int, bool>> counted;
    for (int i = 1; i <= count; ++i)
        counted.emplace_back(i, count, false);
    // The last value is more readers than the 30 pages, so some of them find nothing to read.
    for (const int readers : { 2, 3, 4, 50 }) {
        SCOPED_TRACE(readers);
        Reports reports;
        const auto side = build(doc, &reports, QByteArrayLiteral("%PDF"), readers);
        ASSERT_TRUE(std::holds_alternative<PdfImportPreview>(side));
        EXPECT_EQ(std::get<PdfImportPreview>(side), std::get<PdfImportPreview>(serial));
        // Every page counted once, in order, whichever thread read it.
        ASSERT_GE(reports.seen.size(), std::size_t(count));
        // The reports of the recognition pass follow those of reading, so only the first 30 are
        // compared.
        const std::vector<std::tuple<int, int, bool>> reading(reports.seen.begin(), reports.seen.begin() + count);
        EXPECT_EQ(reading, counted);
    }

    // Two pages fail: the earlier one's error is the build's, as when the
    // pages are read one after the other, whichever thread fails first.
    doc->beforePage = [](int index) {
        // Pages 11 and 12 are neighbours, so several readers may well hold them at the same time
        // and the later one may fail first. One reader never gets to page 12.
        if (index == 11)
            throw PdfImportError(PdfImportError::Kind::locked);
        if (index == 12)
            throw PdfImportError(PdfImportError::Kind::tooLong);
    };
    for (const int readers : { 1, 3 }) {
        SCOPED_TRACE(readers);
        // The timing of the threads differs from run to run, so a wrong choice between the two
        // errors might show only in some rounds.
        for (int round = 0; round < 20; ++round)
            ASSERT_EQ(std::get<PdfImportError::Kind>(build(doc, nullptr, QByteArrayLiteral("%PDF"), readers)),
                PdfImportError::Kind::locked);
    }
}

TEST(PDFImportPreview, TextRemovedAsMarginsStillGivesAPreview)
{
    auto doc = std::make_shared<FakeDocument>();
    PdfPage first = textPage(QStringLiteral("Gizli belge başlığı burada"));
    // The same line at the same height on both pages is taken for a margin and removed. That
    // leaves no body, yet the result is a preview and not noText, because the pages themselves had
    // readable text.
    first.lines[0].top = 20;
    PdfPage second = first;
    doc->pages = { first, second };
    const auto result = build(doc);
    ASSERT_TRUE(std::holds_alternative<PdfImportPreview>(result));
    EXPECT_TRUE(std::get<PdfImportPreview>(result).body.isEmpty());
}

// The controller on the GUI thread, with a real vault.
class PDFImportControllerTest : public VaultTest {
protected:
    std::shared_ptr<FakeDocument> doc = std::make_shared<FakeDocument>();
    // Stands in for saving the attachment. The controller calls it through a lambda that reads
    // this field each time, so a test can replace it after the controller has been made.
    std::function<QCoro::Task<void>(QString, QByteArray, QString, QString)> attach;
    std::vector<QString> attached;
    // When false, the controller is told there is no vault, while the vault object itself stays
    // and can still be looked at.
    bool vaultOpen = true;
    std::unique_ptr<PDFImportController> controller;

    void SetUp() override
    {
        VaultTest::SetUp();
        open();
        doc->pages = { textPage(QStringLiteral("Birinci sayfa metni.")) };
        attach = [this](QString noteID, QByteArray, QString name, QString) -> QCoro::Task<void> {
            attached.push_back(noteID + QLatin1Char('/') + name);
            co_return;
        };
        makeController(engineFor(doc));
    }

    // Replaces the controller, since the engine is handed over on construction. Signal connections
    // to the earlier controller end with it, so a test connects afterwards.
    void makeController(PDFImportEngine engine)
    {
        controller = std::make_unique<PDFImportController>(
            std::move(engine), [this]() -> Vault * { return vaultOpen ? vault.get() : nullptr; },
            [this](QString id, QByteArray bytes, QString name, QString mime) {
                return attach(std::move(id), std::move(bytes), std::move(name), std::move(mime));
            });
    }

    static PDFImportController::ReadFile readBytes(QByteArray bytes)
    {
        // The bytes live in the lambda and not in the coroutine's frame. That holds here because a
        // QCoro task starts at once and this one never suspends, so they are read before the call
        // returns.
        return [bytes]() -> QCoro::Task<QByteArray> { co_return bytes; };
    }

    // A failed ASSERT inside this helper leaves only the helper; the calling test runs on.
    void loadReady(QByteArray bytes = QByteArrayLiteral("%PDF-1.7"))
    {
        controller->load(QStringLiteral("Rapor.pdf"), readBytes(std::move(bytes)));
        ASSERT_TRUE(waitUntil([&] { return controller->phase().kind == PDFImportPhase::Kind::ready; }));
    }

    // Waits for the whole creation, attachment included. No value means that no note was reported
    // as made, and the phase then tells why.
    std::optional<QString> create(PdfImportDestination destination = {}, bool keep = false)
    {
        return awaitTask(controller->createNote(std::move(destination), keep));
    }
};

TEST_F(PDFImportControllerTest, LoadsPreviewsAndCreatesTheNote)
{
    std::vector<PDFImportPhase::Kind> kinds;
    QObject::connect(
        controller.get(), &PDFImportController::phaseChanged, [&] { kinds.push_back(controller->phase().kind); });
    loadReady();
    // The phase was connected before the load, so the first change seen has to be reading.
    EXPECT_EQ(kinds.front(), PDFImportPhase::Kind::reading);
    EXPECT_EQ(controller->phase().preview->title, QStringLiteral("Rapor"));

    const PdfImportDestination destination { QStringLiteral("İş"), { QStringLiteral("rapor") }, true };
    const auto id = create(destination, true);
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(controller->phase().kind, PDFImportPhase::Kind::idle);
    // The PDF is attached once, to the new note and under its original file name, because keep was
    // true.
    EXPECT_EQ(attached, std::vector<QString> { *id + QStringLiteral("/Rapor.pdf") });
    const auto stored = storedNote(*id);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->notebook, QStringLiteral("İş"));
    EXPECT_TRUE(stored->pinned);
    // The phase left ready: a second confirmation makes nothing.
    EXPECT_EQ(create(destination), std::nullopt);
    EXPECT_EQ(vault->notes().size(), 1u);
}

TEST_F(PDFImportControllerTest, ALoadIsIgnoredUnlessIdle)
{
    controller->load(QStringLiteral("a.pdf"), []() -> QCoro::Task<QByteArray> {
        throw PdfImportError(PdfImportError::Kind::tooLarge);
        // Never reached, but a co_return is what makes the lambda a coroutine: the exception is
        // then kept in the task and thrown where it is awaited, not out of the call itself.
        co_return QByteArray();
    });
    ASSERT_TRUE(waitUntil([&] { return controller->phase().kind == PDFImportPhase::Kind::failed; }));
    EXPECT_EQ(controller->phase().message, QStringLiteral("Bu PDF çok büyük. En çok 100 MiB olabilir."));
    controller->load(QStringLiteral("b.pdf"), readBytes("%PDF"));
    // Checked right after the call: a load that was accepted would already show reading here.
    EXPECT_EQ(controller->phase().kind, PDFImportPhase::Kind::failed);
    controller->reset();
    loadReady();
}

TEST_F(PDFImportControllerTest, AResetDropsALateResult)
{
    controller->load(QStringLiteral("a.pdf"), readBytes("%PDF"));
    // No event loop turn lies between load and reset, so the build's result can only come after
    // the reset.
    controller->reset();
    EXPECT_EQ(controller->phase().kind, PDFImportPhase::Kind::idle);
    // Let the dropped build finish; nothing changes.
    waitUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(controller->phase().kind, PDFImportPhase::Kind::idle);
}

TEST_F(PDFImportControllerTest, AResetStopsEveryThreadReadingPages)
{
    constexpr int readers = 3;
    makeController(engineFor(doc, readers));
    // Far more pages than readers, so that a reader that missed the stop would have another page
    // to take.
    doc->pages.assign(40, textPage(QStringLiteral("Bir sayfa metni burada.")));
    // Each reader holds its first page until the test lets go (at the
    // latest when the test ends, so that a failure cannot hang it).
    struct Gate {
        // Guards the two fields below, which the reader threads and the test both use.
        std::mutex mutex;
        std::condition_variable changed;
        int entered = 0;
        bool released = false;
        int enteredPages()
        {
            std::lock_guard lock(mutex);
            return entered;
        }
        void release()
        {
            std::lock_guard lock(mutex);
            // Set under the lock, so a reader that is just about to wait cannot miss it. It stays
            // true, so later pages would pass freely and releasing twice does no harm.
            released = true;
            changed.notify_all();
        }
    };
    const auto gate = std::make_shared<Gate>();
    doc->beforePage = [gate](int) {
        std::unique_lock lock(gate->mutex);
        ++gate->entered;
        gate->changed.wait(lock, [&] { return gate->released; });
    };
    // Also runs when an ASSERT leaves the test early, and before the fixture's members are
    // destroyed, so no reader is still held by then.
    const auto letGo = qScopeGuard([gate] { gate->release(); });
    const auto openSources = [&] {
        std::lock_guard lock(doc->mutex);
        return doc->openSources;
    };
    controller->load(QStringLiteral("a.pdf"), readBytes("%PDF"));
    // All three readers are now inside their first page, so the reset reaches each of them in the
    // middle of its work.
    ASSERT_TRUE(waitUntil([&] { return gate->enteredPages() == readers; }));
    int phaseChanges = 0;
    QObject::connect(controller.get(), &PDFImportController::phaseChanged, [&] { ++phaseChanges; });
    controller->reset();
    gate->release();
    // Every reader ends (its source closes) without taking another page,
    // and nothing of the stopped build reaches the phase.
    ASSERT_TRUE(waitUntil([&] { return openSources() == 0; }));
    waitUntil([] { return false; }, std::chrono::milliseconds(100));
    // Still 3: after the release the gate no longer holds anyone, so a higher count would mean
    // that a reader went on to a fourth page.
    EXPECT_EQ(gate->enteredPages(), readers);
    EXPECT_EQ(controller->phase().kind, PDFImportPhase::Kind::idle);
    // The listener was connected after the load, so the one change is the reset's own step from
    // reading to idle.
    EXPECT_EQ(phaseChanges, 1);
}

TEST_F(PDFImportControllerTest, NoVaultAtConfirmationKeepsThePreview)
{
    loadReady();
    // The vault is asked for when the user confirms, not when the PDF is loaded. Without one the
    // phase stays ready, so the preview is not lost.
    vaultOpen = false;
    EXPECT_EQ(create(), std::nullopt);
    EXPECT_EQ(controller->phase().kind, PDFImportPhase::Kind::ready);
}

TEST_F(PDFImportControllerTest, KeepingThePDFCanMakeANoteTooLong)
{
    // The estimate for the same title with an empty body gives the size of everything but the
    // text. An "a" is one byte in UTF-8, so the page fills up what is left of 786,401: an estimate
    // of 400 bytes would mean 786,001 letters. Such a note fits on its own, but not together with
    // a kept PDF.
    const NotePayload bare
        = importEstimatePayload(QStringLiteral("Rapor"), QString(), PdfImportDestination(), QString());
    doc->pages = { textPage(QString(786'401 - bare.encode().size(), QLatin1Char('a'))) };
    loadReady();
    EXPECT_EQ(create({}, true), std::nullopt);
    EXPECT_EQ(controller->phase(), PDFImportPhase::failed(QStringLiteral("Bu PDF tek nota sığmayacak kadar uzun.")));
    // The length is found out before anything is saved, so no note is left behind.
    EXPECT_TRUE(vault->notes().empty());

    controller->reset();
    loadReady();
    EXPECT_TRUE(create({}, false).has_value());
    EXPECT_EQ(vault->notes().size(), 1u);
}

TEST_F(PDFImportControllerTest, AFailedSaveAndAFailedAttachment)
{
    loadReady();
    failSaves();
    EXPECT_EQ(create(), std::nullopt);
    EXPECT_EQ(controller->phase(), PDFImportPhase::failed(QStringLiteral("Not oluşturulamadı.")));
    // Without this the creation below would fail in the save and never reach the attachment.
    healSaves();

    controller->reset();
    loadReady();
    attach = [](QString, QByteArray, QString, QString) -> QCoro::Task<void> {
        throw AttachmentException(AttachmentError::noteFull);
        co_return;
    };
    EXPECT_EQ(create({}, true), std::nullopt);
    // A phase of its own, apart from failed, because the note does exist by now; its id goes with
    // the phase.
    ASSERT_EQ(controller->phase().kind, PDFImportPhase::Kind::attachmentFailed);
    EXPECT_EQ(controller->phase().message, attachmentErrorText(AttachmentError::noteFull));
    // The note stays without its attachment.
    ASSERT_EQ(vault->notes().size(), 1u);
    EXPECT_EQ(controller->phase().noteID, vault->notes().front().id);
}

TEST_F(PDFImportControllerTest, AResetWhileAttachingLeavesTheNote)
{
    loadReady();
    // The coroutine below reads this by reference through the lambda kept in attach, so neither
    // may go away or be replaced until the task has been awaited.
    bool release = false;
    attach = [&release](QString, QByteArray, QString, QString) -> QCoro::Task<void> {
        while (!release)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    };
    // The task starts at once and runs up to the sleep in attach, so the note is already made and
    // the phase is creating when the call returns.
    auto creating = controller->createNote({}, true);
    EXPECT_EQ(controller->phase().kind, PDFImportPhase::Kind::creating);
    controller->reset();
    release = true;
    // The creation that was overtaken by the reset gives no id and does not touch the phase,
    // although its note stays in the vault.
    EXPECT_EQ(awaitTask(std::move(creating)), std::nullopt);
    EXPECT_EQ(controller->phase().kind, PDFImportPhase::Kind::idle);
    EXPECT_EQ(vault->notes().size(), 1u);
}
