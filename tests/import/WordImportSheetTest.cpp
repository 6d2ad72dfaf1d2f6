/*
 * Drives the Word import sheet with key presses and clicks, then checks what the vault holds. The
 * flow opens a sheet for a picked file, the controller reads the bytes and moves from phase to
 * phase, and the sheet turns the current phase into text, notices and buttons. Reading ends some
 * time after the pick, so tests wait for a phase before they look at what it shows. The id of a
 * created note comes back through the flow's callback into a list that the tests inspect.
 */
#include "import/WordImportFlow.h"
#include "import/WordImportSheet.h"

#include "import/ImportImageTestSupport.h"
#include "platform/ThreadPools.h"
#include "support/AsyncTest.h"
#include "vault/VaultTestSupport.h"

#include <gtest/gtest.h>

#include <future>

#include <QAbstractButton>
#include <QApplication>
#include <QProgressBar>
#include <QPointer>
#include <QFileDialog>
#include <QTest>
#include <QThreadPool>
#include <QWidget>

using namespace pellum;
using namespace pellum::test;

namespace {

class WordImportSheetTest : public VaultTest {
protected:
    RecordingAttacher attacher;
    std::unique_ptr<WordImportController> controller;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<WordImportFlow> flow;
    // Ids handed over by the flow, in order. A note can exist in the vault while this is still
    // empty, because the flow reports it only after the sheet has closed.
    std::vector<QString> created;
    QTemporaryDir files;

    void SetUp() override
    {
        VaultTest::SetUp();
        open();
        // Asks the fixture at call time, so the attacher works on the current vault instead of a
        // pointer captured during set-up.
        attacher.vault = [this]() -> Vault * { return vault.get(); };
        controller = std::make_unique<WordImportController>(
            [this]() -> Vault * { return vault.get(); }, attacher.attacher());
        window = std::make_unique<QWidget>();
        window->resize(960, 700);
        window->show();
        flow = std::make_unique<WordImportFlow>(
            window.get(), [this] { return controller.get(); },
            [] { return PdfImportDestination { QStringLiteral("İş"), {}, false }; },
            [this](QString id) {
                // Told only once the sheet is gone.
                EXPECT_TRUE(flow->sheet() == nullptr);
                created.push_back(id);
            });
    }

    // The flow goes first because its callbacks reach the window and the controller; the
    // controller goes last because a sheet under the window is built on a plain pointer to it.
    void TearDown() override
    {
        flow.reset();
        window.reset();
        controller.reset();
    }

    // Writes the bytes to a temporary file and starts the flow on its path. The result is the
    // flow's current sheet: do not use it after closed() holds, and call pick() again for a second
    // import.
    WordImportSheet *pick(const QString &name, const QByteArray &bytes)
    {
        const QString path = files.filePath(name);
        writeBytes(path, bytes);
        flow->start(path);
        return flow->sheet();
    }

    // Compares the kind alone, so the counts carried by a saving phase need a check of their own.
    bool phaseIs(WordImportPhase::Kind kind)
    {
        return waitUntil([&] { return controller->phase().kind == kind; });
    }

    bool closed()
    {
        return waitUntil([&] { return flow->sheet() == nullptr; });
    }
};

} // namespace

// The reading screen stays up from idle into the reading: a press on
// "Vazgeç" whose release comes after the reading began still closes.
TEST_F(WordImportSheetTest, ACancelPressedAcrossTheStartOfTheReadingCloses)
{
    auto sheet = std::make_unique<WordImportSheet>(controller.get(), nullptr, window.get());
    sheet->show();
    // A QPointer turns null when its button is destroyed, which is how a screen rebuilt between
    // press and release is noticed below.
    const QPointer<QAbstractButton> cancel = sheet->cancelButton();
    ASSERT_TRUE(cancel);
    QTest::mousePress(cancel, Qt::LeftButton);
    // Holds the reader back so that the phase is still reading when the mouse button is released.
    // The wait ends after 20 seconds even if the promise is never set, so a worker cannot hang on
    // it.
    auto go = std::make_shared<std::promise<void>>();
    std::shared_future<void> gone = go->get_future().share();
    controller->start(QStringLiteral("Rapor.docx"), [gone] {
        gone.wait_for(std::chrono::seconds(20));
        return QByteArray();
    });
    ASSERT_EQ(controller->phase().kind, WordImportPhase::Kind::reading);
    // Lets queued events run now, so a rebuild they might cause happens before the release and not
    // after it.
    QCoreApplication::processEvents();
    ASSERT_TRUE(cancel) << "the screen was built again";
    EXPECT_EQ(sheet->cancelButton(), cancel.data());
    QTest::mouseRelease(cancel, Qt::LeftButton);
    EXPECT_FALSE(sheet->isVisible());
    // The visibility check is done, so the reader may finish. Waiting for the pool keeps its job
    // from running on while the fixture is torn down.
    go->set_value();
    controller->reset();
    platform::jobPool()->waitForDone();
}

TEST_F(WordImportSheetTest, PreviewThenReturnCreatesTheNoteOnce)
{
    // Four pictures, two with image bytes and two empty: the preview counts the first pair and the
    // notice reports the second.
    WordImportSheet *sheet = pick(QStringLiteral("Rapor.docx"),
        wordDocument("Gövde metni", { WordPicture { imageBytes(8, 8) }, WordPicture {}, WordPicture {},
                                        WordPicture { imageBytes(6, 6) } }));
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    // The phase moves on the GUI thread only: while the read is still
    // running (a fast worker may already have posted its result), the
    // sheet says so.
    if (controller->phase().kind == WordImportPhase::Kind::reading) {
        EXPECT_EQ(sheet->statusText(), QStringLiteral("Okunuyor…"));
    }
    ASSERT_TRUE(phaseIs(WordImportPhase::Kind::ready));
    EXPECT_EQ(sheet->previewTitle(), QStringLiteral("Rapor"));
    EXPECT_EQ(sheet->pictureCountText(), QStringLiteral("2 görsel"));
    EXPECT_EQ(sheet->noticeTexts(),
        QStringList { QStringLiteral("2 görsel alınamıyor: dosyanın dışına bağlı ya da biçimi desteklenmiyor.") });
    EXPECT_EQ(sheet->previewText(), QStringLiteral("Gövde metni"));
    QTest::keyClick(sheet, Qt::Key_Return);
    ASSERT_TRUE(closed());
    // closed() looks at the sheet alone, so the arrival of the id is waited for separately before
    // the list is read.
    ASSERT_TRUE(waitUntil([&] { return !created.empty(); }));
    EXPECT_EQ(created.size(), 1u);
    const auto note = vault->note(created.front());
    ASSERT_TRUE(note.has_value());
    EXPECT_EQ(note->payload.notebook, QStringLiteral("İş"));
    EXPECT_EQ(note->payload.attachments.size(), 2u);
    EXPECT_EQ(controller->phase().kind, WordImportPhase::Kind::idle);
}

TEST_F(WordImportSheetTest, APickedDocFileEndsInTheLockedNotice)
{
    // The signature that opens an OLE compound file, followed by zeros: enough to be taken for an
    // old or password-protected document, with no real content needed.
    WordImportSheet *sheet = pick(QStringLiteral("eski.doc"), QByteArray::fromHex("d0cf11e0a1b11ae1") + QByteArray(512, '\0'));
    ASSERT_TRUE(phaseIs(WordImportPhase::Kind::failed));
    EXPECT_EQ(sheet->noticeTexts(),
        QStringList { QStringLiteral(
            "Bu dosya parolalı ya da eski .doc biçiminde. Parolasını kaldırıp .docx olarak kaydet.") });
    // Nothing can be created from a refused file, so the outcome button is the one way out that
    // the sheet offers here.
    EXPECT_EQ(sheet->createButton(), nullptr);
    EXPECT_EQ(sheet->cancelButton(), nullptr);
    ASSERT_NE(sheet->outcomeButton(), nullptr);
    EXPECT_EQ(sheet->outcomeButton()->text(), QStringLiteral("Kapat"));
    sheet->outcomeButton()->click();
    ASSERT_TRUE(closed());
    EXPECT_TRUE(created.empty());
    EXPECT_EQ(controller->phase().kind, WordImportPhase::Kind::idle);
    // The picker offers .doc files so that they can be refused with this text.
    EXPECT_TRUE(wordImportMimeTypes().contains(QStringLiteral("application/msword")));
}

TEST_F(WordImportSheetTest, ThePickerShowsDocxAndDocFilesAtOnce)
{
    std::unique_ptr<QFileDialog> picker(wordImportPicker(window.get(), [] { return true; }, [](const QString &) { }));
    const QString shown = picker->selectedNameFilter();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Word belgeleri"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("*.docx"))) << shown.toStdString();
    // "*.docx" contains "*.doc", so the shorter pattern is looked for together with the space or
    // bracket that ends it.
    EXPECT_TRUE(shown.contains(QStringLiteral("*.doc ")) || shown.contains(QStringLiteral("*.doc)")))
        << shown.toStdString();
    EXPECT_EQ(picker->fileMode(), QFileDialog::ExistingFile);
}

TEST_F(WordImportSheetTest, WhilePicturesAreAddedTheSheetStaysThenOffersTheNote)
{
    WordImportSheet *sheet = pick(QStringLiteral("a.docx"),
        wordDocument("x", { WordPicture { imageBytes(8, 8) }, WordPicture { "bozuk" } }));
    ASSERT_TRUE(phaseIs(WordImportPhase::Kind::ready));
    // Must be set before the click: it stops the attacher at 0 of 2, which leaves the saving
    // screen in place for the checks below.
    attacher.hold = true;
    sheet->createButton()->click();
    // The second picture is not an image, yet it counts in the total of 2; it fails only when it
    // is added.
    EXPECT_EQ(controller->phase(), WordImportPhase::saving(0, 2));
    EXPECT_EQ(sheet->statusText(), QStringLiteral("Görseller ekleniyor… 0/2"));
    ASSERT_NE(sheet->progressBar(), nullptr);
    EXPECT_EQ(sheet->progressBar()->maximum(), 2);
    EXPECT_EQ(sheet->cancelButton(), nullptr);
    EXPECT_EQ(sheet->outcomeButton(), nullptr);
    // While pictures are being added neither Escape nor close() may take the sheet away; close()
    // returns false when the widget refuses.
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_FALSE(sheet->close());
    attacher.hold = false;
    ASSERT_TRUE(phaseIs(WordImportPhase::Kind::imagesFailed));
    EXPECT_EQ(sheet->noticeTexts(), QStringList { QStringLiteral("Not oluştu, ama 1 görsel eklenemedi.") });
    // The note already exists, but its id is held back until the outcome button is pressed, so the
    // user sees the failure first.
    EXPECT_TRUE(created.empty());
    ASSERT_NE(sheet->outcomeButton(), nullptr);
    EXPECT_EQ(sheet->outcomeButton()->text(), QStringLiteral("Notu aç"));
    sheet->outcomeButton()->click();
    ASSERT_TRUE(closed());
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created.front(), vault->notes().front().id);
}

TEST_F(WordImportSheetTest, ALongBodyIsCutInThePreviewOnlyAndEscapeCloses)
{
    const QByteArray body(700, 'k');
    WordImportSheet *sheet = pick(QStringLiteral("uzun.docx"), wordDocument(body));
    ASSERT_TRUE(phaseIs(WordImportPhase::Kind::ready));
    // 700 characters become the first 600 plus an ellipsis, 601 in all. The second half of the
    // test shows that the cut never reaches the note.
    EXPECT_EQ(sheet->previewText(), QString(600, QLatin1Char('k')) + QChar(0x2026));
    EXPECT_TRUE(sheet->pictureCountText().isEmpty());
    EXPECT_TRUE(sheet->noticeTexts().isEmpty());
    QTest::keyClick(sheet, Qt::Key_Escape);
    ASSERT_TRUE(closed());
    EXPECT_TRUE(created.empty());
    EXPECT_TRUE(vault->notes().empty());

    // Again, and created: the note holds the whole body.
    sheet = pick(QStringLiteral("uzun.docx"), wordDocument(body));
    ASSERT_TRUE(phaseIs(WordImportPhase::Kind::ready));
    sheet->createButton()->click();
    ASSERT_TRUE(closed());
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(vault->note(created.front())->payload.body, QString::fromLatin1(body));
}
