/*
 * Drives the import sheet with real clicks and key presses while a real controller reads a fake
 * document. A test first gives the fake its pages or its failure, then either builds a sheet on
 * the controller directly or lets the flow take a picked path and open the sheet itself. The
 * controller's phase is the state that ties them together: tests wait for a phase and then compare
 * what the sheet shows. Pages are read on another thread, so page counts and results are awaited,
 * and hooks that hold that thread must be let go before the test ends.
 */
#include "import/PDFImportSheet.h"
#include "import/PDFImportFlow.h"

#include "import/PDFImportTestSupport.h"
#include "support/AsyncTest.h"
#include "vault/AttachmentError.h"
#include "vault/VaultTestSupport.h"

#include <gtest/gtest.h>
#include <mutex>
#include <condition_variable>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QProgressBar>
#include <QPointer>
#include <QTest>
#include <QThreadPool>
#include <QWidget>

using namespace pellum;
using namespace pellum::test;

namespace {

class PDFImportSheetTest : public VaultTest {
protected:
    std::shared_ptr<FakeDocument> doc = std::make_shared<FakeDocument>();
    // Looked up through the fixture at each call, so a test can replace it after SetUp to delay or
    // fail the attaching.
    std::function<QCoro::Task<void>(QString, QByteArray, QString, QString)> attach;
    std::unique_ptr<PDFImportController> controller;
    std::unique_ptr<QWidget> window;
    // Ids the flow has handed over for opening. Empty means none was handed over, not that no note
    // exists in the vault.
    std::vector<QString> created;
    QTemporaryDir files;
    QString pdfPath;

    void SetUp() override
    {
        VaultTest::SetUp();
        open();
        // The engine shares this document instead of copying it, so pages a test sets later are
        // the ones read.
        doc->pages = { textPage(QStringLiteral("Birinci sayfa metni.")) };
        attach = [](QString, QByteArray, QString, QString) -> QCoro::Task<void> { co_return; };
        controller = std::make_unique<PDFImportController>(
            engineFor(doc), [this]() -> Vault * { return vault.get(); },
            [this](QString id, QByteArray bytes, QString name, QString mime) {
                return attach(std::move(id), std::move(bytes), std::move(name), std::move(mime));
            });
        window = std::make_unique<QWidget>();
        window->resize(960, 700);
        window->show();
        pdfPath = files.filePath(QStringLiteral("Rapor.pdf"));
        // The header alone is enough: the engine from engineFor ignores the bytes and serves doc.
        writeBytes(pdfPath, QByteArrayLiteral("%PDF-1.7"));
    }

    void TearDown() override
    {
        // The window goes first, so no widget under it outlives the controller.
        window.reset();
        controller.reset();
    }

    // An empty picked plays a cancelled file dialog. The flow uses the window and the controller,
    // so it must be gone before TearDown; a local in the test body is.
    std::unique_ptr<PDFImportFlow> flow(std::optional<QString> picked)
    {
        return std::make_unique<PDFImportFlow>(
            window.get(), [this] { return controller.get(); },
            [] {
                return PdfImportDestination { QStringLiteral("İş"), {}, false };
            },
            [this](QString id) {
                // Told only once the sheet is gone.
                EXPECT_TRUE(
                    QApplication::activeModalWidget() == nullptr || !QApplication::activeModalWidget()->isVisible());
                created.push_back(id);
            },
            [picked](QWidget *) { return picked; });
    }

    bool phaseIs(PDFImportPhase::Kind kind)
    {
        return waitUntil([&] { return controller->phase().kind == kind; });
    }
};

} // namespace

TEST_F(PDFImportSheetTest, ProgressTexts)
{
    PDFImportSheet sheet(controller.get(), {});
    // No load has begun yet, and the sheet already shows its reading screen.
    EXPECT_EQ(sheet.statusText(), QStringLiteral("Okunuyor…"));
    EXPECT_EQ(sheet.progressBar()->maximum(), 0); // indeterminate
    bool release = false;
    bool ended = false;
    // Holds the bytes back, so the reading stays at the stage where no page count is known.
    controller->load(QStringLiteral("a.pdf"), [&release, &ended]() -> QCoro::Task<QByteArray> {
        while (!release)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        ended = true;
        co_return QByteArray();
    });
    EXPECT_EQ(sheet.statusText(), QStringLiteral("Okunuyor…"));
    ASSERT_NE(sheet.cancelButton(), nullptr);
    EXPECT_TRUE(sheet.cancelButton()->isEnabled());
    // A page count turns the indicator into a bar.
    controller->reset();
    release = true;
    // The abandoned loader still runs after the reset and writes to locals of this test, so it has
    // to finish first.
    ASSERT_TRUE(waitUntil([&] { return ended; }));
    // Replaced before the second load starts, because FakeSource reads the pages without a lock.
    doc->pages.assign(12, textPage(QStringLiteral("Bir sayfa metni burada.")));
    std::vector<QString> texts;
    std::vector<int> maxima;
    // The build waits before its fourth page until the sheet has shown the
    // third: progress is posted latest-wins, and a fast worker could
    // otherwise finish before the sheet sees a single count.
    std::mutex seenMutex;
    std::condition_variable seenChanged;
    bool thirdSeen = false;
    doc->beforePage = [&](int index) {
        if (index != 3)
            return;
        std::unique_lock lock(seenMutex);
        // Bounded, so a count that never appears does not hold the reading thread for good.
        seenChanged.wait_for(lock, std::chrono::seconds(20), [&] { return thirdSeen; });
    };
    // Connected after the sheet was built: Qt calls slots in connection order, so one the sheet
    // connected in its constructor has already updated the texts read here.
    QObject::connect(controller.get(), &PDFImportController::phaseChanged, &sheet, [&] {
        texts.push_back(sheet.statusText());
        // -1 marks a screen without a bar, distinct from 0, the indeterminate one.
        maxima.push_back(sheet.progressBar() ? sheet.progressBar()->maximum() : -1);
        if (texts.back() == QStringLiteral("Okunuyor… 3/12 sayfa")) {
            // Set under the lock, or the change could fall between the worker's check and its
            // sleep and the wake-up be lost.
            std::lock_guard lock(seenMutex);
            thirdSeen = true;
            seenChanged.notify_all();
        }
    });
    controller->load(QStringLiteral("a.pdf"), []() -> QCoro::Task<QByteArray> { co_return QByteArrayLiteral("%PDF"); });
    ASSERT_TRUE(waitUntil([&] { return controller->phase().kind == PDFImportPhase::Kind::ready; }));
    // Searched for, not compared as a whole list, since other counts may be skipped.
    EXPECT_NE(std::find(texts.begin(), texts.end(), QStringLiteral("Okunuyor… 3/12 sayfa")), texts.end());
    EXPECT_NE(std::find(maxima.begin(), maxima.end(), 12), maxima.end());
}

// A step of the reading moves the bar on the screen that is up: a press on
// "Vazgeç" whose release comes after the step still closes the sheet.
TEST_F(PDFImportSheetTest, ACancelPressedAcrossAPageStepCloses)
{
    doc->pages.assign(6, textPage(QStringLiteral("Bir sayfa metni burada.")));
    // The worker waits before the second and before the fifth page.
    std::mutex mutex;
    std::condition_variable changed;
    int allowed = 0; // how many of the two waits may pass
    doc->beforePage = [&](int index) {
        if (index != 1 && index != 4)
            return;
        std::unique_lock lock(mutex);
        // Index 1 needs one permit and index 4 needs two. So the count rests at 1/6, letGo(1)
        // takes it to 4/6 where it rests again, and letGo(2) frees the remainder.
        changed.wait_for(lock, std::chrono::seconds(20), [&] { return allowed >= (index == 1 ? 1 : 2); });
    };
    const auto letGo = [&](int n) {
        std::lock_guard lock(mutex);
        allowed = n;
        changed.notify_all();
    };
    PDFImportSheet sheet(controller.get(), {});
    sheet.show();
    controller->load(QStringLiteral("a.pdf"), []() -> QCoro::Task<QByteArray> { co_return QByteArrayLiteral("%PDF"); });
    ASSERT_TRUE(waitUntil([&] { return sheet.statusText() == QStringLiteral("Okunuyor… 1/6 sayfa"); }));
    // A QPointer turns null when its widget is deleted, so a rebuilt screen shows up as a failed
    // check and not as a dangling pointer.
    const QPointer<QAbstractButton> cancel = sheet.cancelButton();
    const QPointer<QProgressBar> bar = sheet.progressBar();
    ASSERT_TRUE(cancel && bar);
    QTest::mousePress(cancel, Qt::LeftButton);
    letGo(1);
    // Kept in a variable, not asserted, so a failure here still reaches the release of the worker
    // below.
    const bool stepped = waitUntil([&] { return sheet.statusText() == QStringLiteral("Okunuyor… 4/6 sayfa"); });
    EXPECT_TRUE(stepped);
    EXPECT_TRUE(cancel) << "the screen was built again";
    if (stepped && cancel) {
        EXPECT_EQ(sheet.cancelButton(), cancel.data());
        EXPECT_EQ(sheet.progressBar(), bar.data());
        EXPECT_EQ(bar->value(), 4);
        QTest::mouseRelease(cancel, Qt::LeftButton);
        EXPECT_FALSE(sheet.isVisible());
    }
    controller->reset();
    letGo(2);
    // The hook uses the mutex, condition and counter on this stack frame, so the worker must be
    // done before they go.
    QThreadPool::globalInstance()->waitForDone();
}

TEST_F(PDFImportSheetTest, PickingOpensTheSheetAndCreatingClosesIt)
{
    auto f = flow(pdfPath);
    f->pick();
    PDFImportSheet *sheet = f->sheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    ASSERT_TRUE(phaseIs(PDFImportPhase::Kind::ready));
    EXPECT_EQ(sheet->previewText(), QStringLiteral("Birinci sayfa metni."));
    EXPECT_TRUE(sheet->noticeTexts().isEmpty());
    ASSERT_NE(sheet->keepSwitch(), nullptr);
    // Keeping the original PDF is off until the user asks for it.
    EXPECT_FALSE(sheet->keepSwitch()->isChecked());
    QTest::keyClick(sheet, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !created.empty(); }));
    EXPECT_EQ(created.size(), 1u);
    EXPECT_TRUE(f->sheet() == nullptr || !f->sheet()->isVisible());
    const auto note = storedNote(created.front());
    ASSERT_TRUE(note.has_value());
    // The notebook comes from the destination given in flow().
    EXPECT_EQ(note->notebook, QStringLiteral("İş"));
    EXPECT_EQ(controller->phase().kind, PDFImportPhase::Kind::idle);
}

TEST_F(PDFImportSheetTest, NoticesOfThePreview)
{
    doc->pages = { textPage(QStringLiteral("Birinci sayfa metni.")), blankPage(), blankPage() };
    // Keyed by zero-based page index. The "!" has no letter or digit, so page two still counts as
    // unreadable while its flag brings the low-quality notice; page three has no entry and yields
    // nothing. That makes 2 of the 3 pages.
    doc->recognised[1] = { seen(QStringLiteral("!"), true) };
    auto f = flow(pdfPath);
    f->pick();
    ASSERT_TRUE(phaseIs(PDFImportPhase::Kind::ready));
    const QStringList notices = f->sheet()->noticeTexts();
    ASSERT_EQ(notices.size(), 2);
    EXPECT_TRUE(notices[0].startsWith(QStringLiteral("Metin tanıma bu sistemde düşük kalitede çalıştı.")));
    EXPECT_EQ(notices[1], QStringLiteral("2 sayfada okunabilir metin bulunamadı. Bu sayfalar notta eksik olabilir."));
}

// Text that all went as running headers gives an empty body: the preview
// says there is no readable text before the note is made.
TEST_F(PDFImportSheetTest, AnEmptyBodyIsNeverPreviewedWithoutItsNotice)
{
    PdfPage page = textPage(QStringLiteral("Gizli belge başlığı burada"));
    // At 20 of 842 points the line lies in the top margin, and it repeats on both pages, so it is
    // dropped as a running header. At textPage's usual 300 it would stay as body text.
    page.lines[0].top = 20;
    doc->pages = { page, page };
    auto f = flow(pdfPath);
    f->pick();
    ASSERT_TRUE(phaseIs(PDFImportPhase::Kind::ready));
    ASSERT_TRUE(controller->phase().preview->body.isEmpty());
    EXPECT_EQ(f->sheet()->noticeTexts(), QStringList { QStringLiteral("Bu PDF'te okunabilir metin bulunamadı.") });
}

TEST_F(PDFImportSheetTest, EscapeClosesAndResetsButNotWhileCreating)
{
    bool release = false;
    // Keeps the creating phase open until released, then fails, which leads to attachmentFailed.
    attach = [&release](QString, QByteArray, QString, QString) -> QCoro::Task<void> {
        while (!release)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        throw AttachmentException(AttachmentError::noteFull);
    };
    auto f = flow(pdfPath);
    f->pick();
    ASSERT_TRUE(phaseIs(PDFImportPhase::Kind::ready));
    PDFImportSheet *sheet = f->sheet();
    // The switch must be on, or the attaching that this test holds up would not take place.
    sheet->keepSwitch()->click();
    sheet->createButton()->click();
    EXPECT_EQ(controller->phase().kind, PDFImportPhase::Kind::creating);
    EXPECT_EQ(sheet->cancelButton(), nullptr);
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_TRUE(sheet->isVisible());
    // QWidget::close returns false when the close event is refused, so closing the window is
    // blocked as well as Escape.
    EXPECT_FALSE(sheet->close());
    release = true;
    ASSERT_TRUE(phaseIs(PDFImportPhase::Kind::attachmentFailed));
    EXPECT_TRUE(sheet->noticeTexts().front().startsWith(QStringLiteral("Not oluştu, ama özgün PDF eklenemedi: ")));
    ASSERT_NE(sheet->outcomeButton(), nullptr);
    // The note is already in the vault, but its id is handed over only when the button is pressed.
    EXPECT_TRUE(created.empty());
    sheet->outcomeButton()->click(); // "Notu aç"
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created.front(), vault->notes().front().id);

    // A fresh sheet: switch off again; Escape in the preview closes without a note.
    f->pick();
    ASSERT_TRUE(phaseIs(PDFImportPhase::Kind::ready));
    EXPECT_FALSE(f->sheet()->keepSwitch()->isChecked());
    QTest::keyClick(f->sheet(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return f->sheet() == nullptr || !f->sheet()->isVisible(); }));
    EXPECT_EQ(controller->phase().kind, PDFImportPhase::Kind::idle);
    // Still the one from the first round: Escape added nothing.
    EXPECT_EQ(created.size(), 1u);
}

TEST_F(PDFImportSheetTest, AFailureOffersOnlyClose)
{
    // Makes the engine throw on opening, before any page is read.
    doc->openFailure = PdfImportError::Kind::locked;
    auto f = flow(pdfPath);
    f->pick();
    ASSERT_TRUE(phaseIs(PDFImportPhase::Kind::failed));
    PDFImportSheet *sheet = f->sheet();
    EXPECT_EQ(
        sheet->noticeTexts(), QStringList { QStringLiteral("Bu PDF parolayla korunuyor. Önce parolasını kaldır.") });
    EXPECT_EQ(sheet->createButton(), nullptr);
    // The same button that opens the note after a failed attachment; here there is no note, so it
    // only closes.
    ASSERT_NE(sheet->outcomeButton(), nullptr);
    EXPECT_EQ(sheet->outcomeButton()->text(), QStringLiteral("Kapat"));
    sheet->outcomeButton()->click();
    EXPECT_EQ(controller->phase().kind, PDFImportPhase::Kind::idle);
    EXPECT_TRUE(created.empty());
}

TEST_F(PDFImportSheetTest, ACancelledPickerChangesNothing)
{
    auto f = flow(std::nullopt);
    f->pick();
    EXPECT_EQ(f->sheet(), nullptr);
    EXPECT_EQ(controller->phase().kind, PDFImportPhase::Kind::idle);
}
