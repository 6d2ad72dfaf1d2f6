/*
 * Drives the Markdown import sheet the way a user would, with keys and clicks, and compares the
 * texts it shows in each phase of a real controller working on a vault and a temporary folder. The
 * first test needs no window and checks only the functions that format lines. The others write
 * files into the folder, open a sheet and press its primary button, first to pick and scan the
 * folder and then to import. Scan and import run asynchronously, so a test has to wait for a phase
 * before it looks at the sheet. Tests steer the run through the shared fixture fields: the
 * picker's answer, the closing flag and the attacher's hold.
 */
#include "import/MarkdownImportSheet.h"

#include "import/ImportImageTestSupport.h"
#include "import/MarkdownImportController.h"
#include "support/AsyncTest.h"
#include "vault/VaultTestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

using namespace pellum;
using namespace pellum::test;

TEST(MarkdownImportSheetText, DetailSubfolderAndProblemLines)
{
    MarkdownImportPreview preview;
    // Counts of zero give no line, so an empty preview gives an empty list rather than "0 görsel".
    EXPECT_TRUE(MarkdownImportSheet::previewDetailLines(preview).isEmpty());
    preview.images = 3;
    preview.duplicates = 2;
    preview.emptyFiles = 1;
    EXPECT_EQ(MarkdownImportSheet::previewDetailLines(preview),
        (QStringList { QStringLiteral("3 görsel"), QStringLiteral("2 not zaten var, atlanacak"),
            QStringLiteral("1 boş dosya atlanacak") }));

    const QStringList six { QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D"),
        QStringLiteral("E"), QStringLiteral("F") };
    // Up to four names are listed and the rest are only counted: with six names, A to D are shown
    // and 6 - 4 = 2 remain. No subfolder gives an empty line.
    const std::pair<int, const char *> lines[] = {
        { 0, "" },
        { 4, "Alt klasörler: A, B, C, D" },
        { 5, "Alt klasörler: A, B, C, D ve 1 pellum daha" },
        { 6, "Alt klasörler: A, B, C, D ve 2 pellum daha" },
    };
    for (const auto &[count, text] : lines)
        EXPECT_EQ(MarkdownImportSheet::subfolderLine(six.mid(0, count)), QString::fromUtf8(text)) << count;

    // Fifty problem files are still listed in full. The fifty-first is not named but counted in a
    // closing line, 51 - 50 = 1.
    std::vector<MarkdownProblemFile> fifty;
    QStringList fiftyLines;
    for (int i = 0; i < 50; ++i) {
        fifty.push_back({ QStringLiteral("f%1.md").arg(i), QStringLiteral("okunamadı, alınmadı") });
        fiftyLines.append(QStringLiteral("f%1.md: okunamadı, alınmadı").arg(i));
    }
    EXPECT_EQ(MarkdownImportSheet::problemFilesText(fifty), fiftyLines.join(u'\n'));
    std::vector<MarkdownProblemFile> fiftyOne = fifty;
    fiftyOne.push_back({ QStringLiteral("son.md"), QStringLiteral("okunamadı, alınmadı") });
    EXPECT_EQ(
        MarkdownImportSheet::problemFilesText(fiftyOne), fiftyLines.join(u'\n') + QStringLiteral("\nve 1 dosya daha"));
}

namespace {

class MarkdownImportSheetTest : public VaultTest {
protected:
    QTemporaryDir parent;
    // The last part of this path matters: the sheet proposes it as the name of the root notebook.
    QString folder;
    RecordingAttacher attacher;
    std::unique_ptr<MarkdownImportController> controller;
    std::unique_ptr<QWidget> window;
    // What the picker passed to the sheet answers; no value stands for a picker that was
    // cancelled.
    std::optional<QString> picked;
    bool closing = false; // the vault is closing
    // Counts the calls of the picker, so that a test can tell one key press opened it exactly
    // once.
    int picks = 0;

    void SetUp() override
    {
        VaultTest::SetUp();
        open();
        folder = parent.filePath(QStringLiteral("Notlarım"));
        QDir().mkpath(folder);
        picked = folder;
        // The vault is looked up at the time of each call, not captured here, so the attacher and
        // the controller see the same current vault.
        attacher.vault = [this]() -> Vault * { return vault.get(); };
        controller = std::make_unique<MarkdownImportController>(
            [this]() -> Vault * { return vault.get(); }, attacher.attacher());
        window = std::make_unique<QWidget>();
        window->resize(960, 700);
        window->show();
    }

    void TearDown() override
    {
        // The sheets work on a raw pointer to the controller, so the window that parents them goes
        // before the controller does.
        window.reset();
        controller.reset();
    }

    void note(const QString &relative, const QByteArray &text)
    {
        writeBytes(folder + u'/' + relative, text);
    }

    // Opens a new sheet over the one shared controller, so a second sheet starts in whatever phase
    // the controller was left in. The caller owns the sheet although the window is its parent:
    // deleting it first takes it out of the window's children, so it must not outlive the window.
    std::unique_ptr<MarkdownImportSheet> sheet()
    {
        auto s = std::make_unique<MarkdownImportSheet>(
            controller.get(),
            [this](QWidget *) {
                ++picks;
                return picked;
            },
            [this] { return closing; }, window.get());
        s->open();
        return s;
    }

    // Gives false if the phase does not come in time. Callers wrap it in ASSERT_TRUE, since the
    // checks that follow mean nothing in another phase.
    bool phaseIs(MarkdownImportPhase::Kind kind)
    {
        return waitUntil([&] { return controller->phase().kind == kind; });
    }
};

} // namespace

TEST_F(MarkdownImportSheetTest, FromTheIntroToTheSummary)
{
    // One file for each outcome: a note at the root, a note in a subfolder with a link to a file
    // that does not exist, a file of spaces only, and bytes that can never occur in UTF-8. Of
    // these four, two become notes.
    note(QStringLiteral("kök.md"), "# Kök\nmetin");
    note(QStringLiteral("İş/a.md"), "# A\n[ek](x.pdf) metin");
    note(QStringLiteral("bos.md"), "   ");
    note(QStringLiteral("bad.md"), "\xFF\xFE");
    auto s = sheet();
    EXPECT_EQ(s->noticeTexts(), QStringList());
    ASSERT_NE(s->primaryButton(), nullptr);
    EXPECT_EQ(s->primaryButton()->text(), QStringLiteral("Klasör seç"));
    QTest::keyClick(s.get(), Qt::Key_Return);
    EXPECT_EQ(picks, 1);
    ASSERT_TRUE(phaseIs(MarkdownImportPhase::Kind::ready));

    EXPECT_EQ(s->headline(), QStringLiteral("2 not eklenecek"));
    EXPECT_EQ(s->detailLines(), QStringList { QStringLiteral("1 boş dosya atlanacak") });
    ASSERT_NE(s->rootNotebookField(), nullptr);
    EXPECT_EQ(s->rootNotebookField()->text(), QStringLiteral("Notlarım"));
    EXPECT_EQ(s->rootNotebookField()->placeholderText(), QStringLiteral("Pellum yok"));
    EXPECT_EQ(s->subfolderText(), QStringLiteral("Alt klasörler: İş"));
    EXPECT_EQ(s->noticeTexts(),
        (QStringList { QStringLiteral("1 dosya alınamıyor: çok uzun ya da UTF-8 değil. Adlarını sonuçta göreceksin."),
            QStringLiteral("1 ek alınamıyor: görsel değil ya da klasörde bulunamadı. Notun metni yine eklenir.") }));
    // In the ready phase the box lists the titles of the notes to come; after the import the same
    // box lists the problem files.
    EXPECT_EQ(s->boxText(), QStringLiteral("A\nKök"));

    // Surrounding spaces of the typed name are removed.
    s->rootNotebookField()->setText(QStringLiteral("  Eski \n"));
    QTest::keyClick(s.get(), Qt::Key_Return);
    ASSERT_TRUE(phaseIs(MarkdownImportPhase::Kind::finished));
    EXPECT_EQ(s->headline(), QStringLiteral("2 not eklendi"));
    EXPECT_EQ(s->noticeTexts(),
        (QStringList { QStringLiteral("1 ek alınamadı."),
            QStringLiteral("Dışa aktardığın klasör şifresiz. Notların yerinde olduğunu gördükten sonra o klasörü sil.") }));
    // The blank file is not named here, since it was only skipped. A note that lost an attachment
    // is listed even though it was added.
    EXPECT_EQ(s->boxText(), QStringLiteral("bad.md: metni UTF-8 değil, alınmadı\nİş/a.md: not eklendi; 1 ek alınmadı"));
    // The typed name replaces the proposed one for notes at the root of the folder, so "Kök" has
    // to be in "Eski" and not in "Notlarım".
    bool rooted = false;
    for (const Note &n : vault->notes())
        rooted = rooted || (n.payload.title == QStringLiteral("Kök") && n.payload.notebook == QStringLiteral("Eski"));
    EXPECT_TRUE(rooted);

    QSignalSpy finished(s.get(), &QDialog::finished);
    s->primaryButton()->click(); // "Kapat"
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(s->isVisible());
}

// The steps are done in another application: they name neither it nor a
// key of another system.
TEST_F(MarkdownImportSheetTest, TheStepsNameNoOtherApplicationOrItsKeys)
{
    auto s = sheet();
    QStringList texts;
    for (const QLabel *label : s->findChildren<QLabel *>())
        texts += label->text();
    const QString step = QStringLiteral("Notlarının bulunduğu uygulamada bir klasör aç ve içindeki bütün notları seç.");
    // Also guards the loop below: if no label were found, the loop would have nothing to check and
    // would pass.
    EXPECT_TRUE(texts.contains(step)) << texts.join(u'|').toStdString();
    for (const QString &t : texts) {
        EXPECT_FALSE(t.contains(u'⌘')) << t.toStdString();
        EXPECT_FALSE(t.contains(QStringLiteral("Ctrl+A"))) << t.toStdString();
        EXPECT_FALSE(t.contains(QStringLiteral("Notlar uygulaması"))) << t.toStdString();
    }
}

TEST_F(MarkdownImportSheetTest, NothingNewDisablesTheImport)
{
    // The heading becomes the title and the rest the body, so this file equals the note made on
    // the next line and counts as already there.
    note(QStringLiteral("a.md"), "# A\nx");
    vault->createNote(QStringLiteral("A"), QStringLiteral("x"));
    auto s = sheet();
    s->primaryButton()->click();
    ASSERT_TRUE(phaseIs(MarkdownImportPhase::Kind::ready));
    EXPECT_EQ(s->headline(), QStringLiteral("0 not eklenecek"));
    EXPECT_EQ(s->detailLines(), QStringList { QStringLiteral("1 not zaten var, atlanacak") });
    EXPECT_FALSE(s->primaryButton()->isEnabled());
    EXPECT_TRUE(s->subfolderText().isEmpty());
    // Return must not get round the disabled button; the phase would leave ready if it did.
    QTest::keyClick(s.get(), Qt::Key_Return);
    EXPECT_EQ(controller->phase().kind, MarkdownImportPhase::Kind::ready);
    // Escape closes through the cancel button.
    QTest::keyClick(s.get(), Qt::Key_Escape);
    EXPECT_FALSE(s->isVisible());
}

TEST_F(MarkdownImportSheetTest, WhileImportingOnlyDurdurAndAVaultClose)
{
    // The picture makes the run enter the attacher, where the test can hold it. The second note
    // has none and is there to be left out after the stop.
    note(QStringLiteral("a.md"), "# Resimli\n![](r.png)");
    writeBytes(folder + QStringLiteral("/r.png"), imageBytes(4, 4));
    note(QStringLiteral("b.md"), "# Sonra\nx");
    auto s = sheet();
    s->primaryButton()->click();
    ASSERT_TRUE(phaseIs(MarkdownImportPhase::Kind::ready));
    // Set before the click, so that the run is caught inside the first note, with 0 of 2 done.
    attacher.hold = true;
    s->primaryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return attacher.entered == 1; }));
    EXPECT_EQ(controller->phase(), MarkdownImportPhase::importing(0, 2));
    EXPECT_EQ(s->statusText(), QStringLiteral("Notlar ekleniyor… 0/2"));
    ASSERT_NE(s->progressBar(), nullptr);
    EXPECT_EQ(s->progressBar()->maximum(), 2);
    // There is no cancel button during an import, and both Escape and close() are refused: the
    // only way out for the user is to stop the run.
    EXPECT_EQ(s->cancelButton(), nullptr);
    QTest::keyClick(s.get(), Qt::Key_Escape);
    EXPECT_TRUE(s->isVisible());
    EXPECT_FALSE(s->close());
    EXPECT_TRUE(s->isVisible());
    ASSERT_EQ(s->primaryButton()->text(), QStringLiteral("Durdur"));
    // A stop is only a request. The note being added is finished together with its picture and the
    // next one is not begun, which gives one note and one picture below.
    s->primaryButton()->click();
    EXPECT_TRUE(controller->stopRequested());
    attacher.hold = false;
    ASSERT_TRUE(phaseIs(MarkdownImportPhase::Kind::finished));
    EXPECT_EQ(s->headline(), QStringLiteral("1 not eklendi"));
    EXPECT_EQ(s->detailLines(), QStringList { QStringLiteral("1 görsel eklendi") });
    EXPECT_EQ(s->noticeTexts().front(), QStringLiteral("Durduruldu. Yeniden çalıştırırsan eklenenler atlanır."));

    // A vault that closes while importing still closes the sheet.
    controller->reset();
    // The only new note with a picture: the notes already in the vault are skipped. The attacher's
    // count goes on from the first run, so this picture is entry 2.
    note(QStringLiteral("c.md"), "# Yeni\n![](r.png)");
    auto again = sheet();
    again->primaryButton()->click();
    ASSERT_TRUE(phaseIs(MarkdownImportPhase::Kind::ready));
    attacher.hold = true;
    again->primaryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return attacher.entered == 2; }));
    closing = true;
    EXPECT_TRUE(again->close());
    EXPECT_FALSE(again->isVisible());
    // The reset comes while the run is still held, so the run wakes up with its import already
    // dropped. The wait that follows never succeeds; it only gives the event loop time to let the
    // run end before the fixture is destroyed.
    controller->reset();
    attacher.hold = false;
    waitUntil([] { return false; }, std::chrono::milliseconds(50));
}

// A step of the import moves the bar on the screen that is up: a press on
// "Durdur" whose release comes after the step still stops.
TEST_F(MarkdownImportSheetTest, AStopPressedAcrossAStepStops)
{
    // Each note has a picture, so each one enters the attacher once and can be held there.
    for (const char *name : { "a.md", "b.md", "c.md" })
        note(QString::fromLatin1(name), QByteArray("# ") + name + "\n![](r.png)");
    writeBytes(folder + QStringLiteral("/r.png"), imageBytes(4, 4));
    auto s = sheet();
    s->primaryButton()->click();
    ASSERT_TRUE(phaseIs(MarkdownImportPhase::Kind::ready));
    attacher.hold = true;
    // The run waits again in the picture of the next note after one step.
    QObject::connect(controller.get(), &MarkdownImportController::phaseChanged, s.get(), [this] {
        // Runs when the first note is done and before the second picture, which is why the test
        // can lift the hold once and still find the run held at 1 of 3.
        if (controller->phase().kind == MarkdownImportPhase::Kind::importing && controller->phase().done == 1)
            attacher.hold = true;
    });
    s->primaryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return attacher.entered == 1; }));
    // A QPointer turns null when its button is destroyed, so a screen rebuilt by the step is
    // noticed instead of leaving a dangling pointer.
    const QPointer<QAbstractButton> stop = s->primaryButton();
    ASSERT_TRUE(stop);
    ASSERT_EQ(stop->text(), QStringLiteral("Durdur"));
    // Only the press. A click needs press and release on the same button, so a button replaced in
    // between would lose it.
    QTest::mousePress(stop, Qt::LeftButton);
    attacher.hold = false;
    ASSERT_TRUE(waitUntil([&] { return attacher.entered == 2; }));
    ASSERT_EQ(controller->phase(), MarkdownImportPhase::importing(1, 3));
    ASSERT_TRUE(stop) << "the screen was built again";
    EXPECT_EQ(s->primaryButton(), stop.data());
    EXPECT_EQ(s->statusText(), QStringLiteral("Notlar ekleniyor… 1/3"));
    EXPECT_EQ(s->progressBar()->value(), 1);
    QTest::mouseRelease(stop, Qt::LeftButton);
    EXPECT_TRUE(controller->stopRequested());
    attacher.hold = false;
    ASSERT_TRUE(phaseIs(MarkdownImportPhase::Kind::finished));
    // The stop came during the second note, which is still finished; the third is never begun.
    EXPECT_EQ(s->headline(), QStringLiteral("2 not eklendi"));
}

TEST_F(MarkdownImportSheetTest, AFailedScanOffersOnlyClose)
{
    note(QStringLiteral("a.txt"), "metin");
    auto s = sheet();
    s->primaryButton()->click();
    ASSERT_TRUE(phaseIs(MarkdownImportPhase::Kind::failed));
    EXPECT_EQ(s->noticeTexts(), QStringList { QStringLiteral("Bu klasörde Markdown dosyası bulunamadı.") });
    EXPECT_EQ(s->primaryButton(), nullptr);
    ASSERT_NE(s->cancelButton(), nullptr);
    EXPECT_EQ(s->cancelButton()->text(), QStringLiteral("Kapat"));
    // A cancelled picker leaves the intro as it was.
    controller->reset();
    // The picker now answers as if it had been cancelled.
    picked.reset();
    auto intro = sheet();
    intro->primaryButton()->click();
    EXPECT_EQ(controller->phase().kind, MarkdownImportPhase::Kind::idle);
}
