/*
 * Checks the whole import of a Markdown folder, from the scan through the preview to the stored
 * notes and the summary. The controller moves through phases (idle, reading, ready, importing,
 * then finished or failed), and the tests drive it by calling start, waiting for ready and then
 * running the import. The fixture supplies a real vault, a fixed clock, an attacher that can be
 * held, and optionally a scanner of its own. Reset leads back to idle from any of the states tried
 * here, and a new scan can only start from there.
 */
#include "import/MarkdownImportController.h"

#include "import/ImportImageTestSupport.h"
#include "support/AsyncTest.h"
#include "vault/VaultTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <unistd.h>

using namespace pellum;
using namespace pellum::test;

namespace pellum {
// Failure messages show the file and what became of it.
void PrintTo(const MarkdownProblemFile &file, std::ostream *out)
{
    *out << '"' << file.path.toStdString() << ": " << file.what.toStdString() << '"';
}
} // namespace pellum

namespace {

// Creates missing parent folders and replaces an existing file, so tests can write nested paths in
// any order.
void put(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

} // namespace

// Holds one source folder and one controller per test. Notes are written to the folder first,
// because the scan reads it when it starts and later additions need a reset and a new scan.
class MarkdownImportControllerTest : public VaultTest {
protected:
    QTemporaryDir folder;
    // Asked anew on every call by both the controller and the attacher, so setting it to false
    // locks the vault for both in the middle of a test.
    bool vaultOpen = true;
    // The callback given to the controller points back to this object, so it is declared before
    // the controller and destroyed after it.
    RecordingAttacher attacher;
    // Handed over when the controller is made; a test that sets it must call make again for it to
    // take effect. Left empty, the real folder is scanned.
    MarkdownImportController::Scanner scanner;
    std::unique_ptr<MarkdownImportController> controller;
    // Each phase the controller announced, oldest first. It is not cleared between runs unless a
    // test does so.
    std::vector<MarkdownImportPhase> phases;

    void SetUp() override
    {
        // The base class prepares the vault that the callbacks below hand out, so it goes first.
        VaultTest::SetUp();
        open();
        attacher.vault = [this]() -> Vault * { return vaultOpen ? vault.get() : nullptr; };
        make();
    }

    // Replaces the controller with a fresh one in the idle phase. The clock is fixed at 3 May
    // 2025, 09:07, which is where the names of attached images in the expectations come from.
    void make()
    {
        controller = std::make_unique<MarkdownImportController>(
            [this]() -> Vault * { return vaultOpen ? vault.get() : nullptr; }, attacher.attacher(),
            [] { return QDateTime(QDate(2025, 5, 3), QTime(9, 7)); }, scanner);
        QObject::connect(controller.get(), &MarkdownImportController::phaseChanged,
            [this] { phases.push_back(controller->phase()); });
    }

    QString at(const QString &relative) const { return folder.filePath(relative); }
    void note(const QString &relative, const QByteArray &text) { put(at(relative), text); }
    // File numbers are padded to four digits so that name order equals number order: number 7
    // becomes n0007.md, titled "n 7".
    void notes(int count, const QString &prefix = QStringLiteral("n"))
    {
        for (int i = 0; i < count; ++i)
            note(QStringLiteral("%1%2.md").arg(prefix).arg(i, 4, 10, QLatin1Char('0')),
                "# " + prefix.toUtf8() + " " + QByteArray::number(i) + "\ngövde");
    }

    // Scans and waits for the preview. The result refers to the controller's current phase, so it
    // must be copied if it is needed after the import or a reset. Without a preview an empty one
    // is returned, since a function with a result cannot use the fatal assertions.
    const MarkdownImportPreview &scanReady()
    {
        controller->start(folder.path());
        EXPECT_TRUE(waitUntil([&] { return controller->phase().kind != MarkdownImportPhase::Kind::reading; }));
        EXPECT_EQ(controller->phase().kind, MarkdownImportPhase::Kind::ready) << controller->phase().message.toStdString();
        static const MarkdownImportPreview none;
        return controller->phase().preview ? *controller->phase().preview : none;
    }

    // Needs a controller in the ready phase. If no summary is there, an empty one comes back and
    // the caller's comparisons fail instead of the test crashing.
    MarkdownImportSummary runImport(const QString &root = {})
    {
        awaitTask(controller->importNotes(root));
        EXPECT_EQ(controller->phase().kind, MarkdownImportPhase::Kind::finished);
        return controller->phase().summary.value_or(MarkdownImportSummary {});
    }

    // The progress numbers alone, so that batch sizes can be compared without the phases around
    // them.
    std::vector<int> doneSeen() const
    {
        std::vector<int> out;
        for (const MarkdownImportPhase &p : phases) {
            if (p.kind == MarkdownImportPhase::Kind::importing)
                out.push_back(p.done);
        }
        return out;
    }

    // Gives the first match or null. The pointer leads into the vault's list and should not be
    // kept across changes to it.
    const Note *noteTitled(const QString &title) const
    {
        for (const Note &n : vault->notes()) {
            if (n.payload.title == title)
                return &n;
        }
        return nullptr;
    }
};

TEST_F(MarkdownImportControllerTest, ImportsOnceAndAgainCreatesNothing)
{
    note(QStringLiteral("Kök.md"), "# Kök notu\nmetin");
    note(QStringLiteral("Work/Projects/Plan.md"), "# Plan\nadımlar ![](a.png) [ek](x.pdf)");
    put(at(QStringLiteral("Work/Projects/a.png")), imageBytes(16, 12));
    note(QStringLiteral("Work/Kopya.md"), "# Kök notu\nmetin"); // repeats an earlier file
    // No heading and no text, so the title comes from the file name and the image is all there is
    // to recognise the note by.
    note(QStringLiteral("Yalnız resim.md"), "![](Work/Projects/a.png)");

    const MarkdownImportPreview preview = scanReady();
    // The copy under Work matches the title and text of the root note and counts as a duplicate
    // although its folder differs. The same image used by two notes counts twice.
    EXPECT_EQ(preview.newNotes, 3);
    EXPECT_EQ(preview.duplicates, 1);
    EXPECT_EQ(preview.images, 2);
    EXPECT_EQ(preview.skippedAttachments, 1);
    // Folder names are joined with a slash. Work alone is missing because the only file directly
    // in it is the duplicate.
    EXPECT_EQ(preview.notebooks, QStringList { QStringLiteral("Work / Projects") });
    EXPECT_EQ(preview.sampleTitles,
        (QStringList { QStringLiteral("Kök notu"), QStringLiteral("Plan"), QStringLiteral("Yalnız resim") }));

    const MarkdownImportSummary summary = runImport(QStringLiteral("Eski"));
    EXPECT_EQ(summary.created, 3);
    EXPECT_EQ(summary.duplicates, 1);
    EXPECT_EQ(summary.imagesAdded, 2);
    EXPECT_EQ(summary.imagesFailed, 0);
    EXPECT_EQ(summary.skippedAttachments, 1);
    // A note that was created can still be listed here: it arrived, but without its PDF.
    EXPECT_EQ(summary.problemFiles,
        (std::vector<MarkdownProblemFile> { { QStringLiteral("Work/Projects/Plan.md"),
            QStringLiteral("not eklendi; 1 ek alınmadı") } }));
    EXPECT_FALSE(summary.stopped);
    EXPECT_FALSE(summary.saveFailed);
    ASSERT_NE(noteTitled(QStringLiteral("Kök notu")), nullptr);
    // The chosen root notebook applies only to files directly in the folder; the others keep the
    // notebook made from their path.
    EXPECT_EQ(noteTitled(QStringLiteral("Kök notu"))->payload.notebook, QStringLiteral("Eski"));
    EXPECT_EQ(noteTitled(QStringLiteral("Plan"))->payload.notebook, QStringLiteral("Work / Projects"));
    EXPECT_EQ(noteTitled(QStringLiteral("Plan"))->payload.attachments.size(), 1u);
    EXPECT_EQ(noteTitled(QStringLiteral("Plan"))->payload.attachments.front().name,
        QStringLiteral("Görsel 2025-05-03 09.07.jpg"));

    // The same folder again: every note is already there, also the one made
    // of an image only.
    controller->reset();
    const MarkdownImportPreview again = scanReady();
    // The four duplicates are the three stored notes and the copy that was a repeat the first
    // time.
    EXPECT_EQ(again.newNotes, 0);
    EXPECT_EQ(again.duplicates, 4);
    EXPECT_EQ(runImport().created, 0);
    EXPECT_EQ(vault->notes().size(), 3u);

    // A note in the trash does not keep its file from coming back.
    vault->setDeleted(noteTitled(QStringLiteral("Plan"))->id, true);
    controller->reset();
    // Only the trashed note is new again; the other three files still match notes in use.
    EXPECT_EQ(scanReady().newNotes, 1);
}

TEST_F(MarkdownImportControllerTest, BatchesOfAHundredInScanOrder)
{
    notes(250);
    EXPECT_EQ(scanReady().newNotes, 250);
    phases.clear();
    const MarkdownImportSummary summary = runImport();
    EXPECT_EQ(summary.created, 250);
    // Progress is announced at the start and after each batch, so 250 notes give two full batches
    // and one of 50.
    EXPECT_EQ(doneSeen(), (std::vector<int> { 0, 100, 200, 250 }));
    ASSERT_EQ(vault->notes().size(), 250u);
    EXPECT_EQ(vault->notes().front().payload.title, QStringLiteral("n 0"));
    EXPECT_EQ(vault->notes().back().payload.title, QStringLiteral("n 249"));
    // An empty root notebook: no notebook at the root.
    EXPECT_TRUE(vault->notes().front().payload.notebook.isEmpty());

    // Notes without images before one with images are stored before it.
    controller->reset();
    // The numbers of the first run would otherwise be mixed into the progress compared at the end.
    phases.clear();
    note(QStringLiteral("p0.md"), "# önce 1\nx");
    note(QStringLiteral("p1.md"), "# önce 2\nx");
    note(QStringLiteral("p2.md"), "# resimli\n![](r.png)");
    put(at(QStringLiteral("r.png")), imageBytes(4, 4));
    // The 250 files from before are still in the folder but already stored, so only these three
    // are new.
    EXPECT_EQ(scanReady().newNotes, 3);
    EXPECT_EQ(runImport().created, 3);
    const auto &all = vault->notes();
    ASSERT_EQ(all.size(), 253u);
    EXPECT_EQ(all[250].payload.title, QStringLiteral("önce 1"));
    EXPECT_EQ(all[251].payload.title, QStringLiteral("önce 2"));
    EXPECT_EQ(all[252].payload.title, QStringLiteral("resimli"));
    // The two plain notes do not wait for a full batch: they are written before the note with the
    // image, which then counts as a step of its own.
    EXPECT_EQ(doneSeen(), (std::vector<int> { 0, 2, 3 }));
}

TEST_F(MarkdownImportControllerTest, ARefusedVaultWriteEndsWithSaveFailed)
{
    notes(250);
    scanReady();
    // The handler runs within the announcement that 100 notes are done, so the first batch is
    // already saved and the second is the first to meet the failure.
    QObject::connect(controller.get(), &MarkdownImportController::phaseChanged, [this] {
        if (controller->phase() == MarkdownImportPhase::importing(100, 250))
            failSaves();
    });
    const MarkdownImportSummary summary = runImport();
    // Saves work again before the results are checked, so that nothing later in the test or its
    // teardown meets the failure.
    healSaves();
    EXPECT_TRUE(summary.saveFailed);
    // The failed batch leaves nothing behind: the memory and the file both hold exactly the first
    // hundred.
    EXPECT_EQ(summary.created, 100);
    EXPECT_EQ(vault->notes().size(), 100u);
    EXPECT_EQ(onDisk().items.size(), 100u);
}

TEST_F(MarkdownImportControllerTest, StopAndResetDuringTheImport)
{
    // The prefixes fix the order: 30 plain notes, then the one with an image, then 30 more.
    // Holding the image therefore stops the import at a known place.
    notes(30, QStringLiteral("a"));
    note(QStringLiteral("b.md"), "# resimli\n![](r.png)");
    put(at(QStringLiteral("r.png")), imageBytes(4, 4));
    notes(30, QStringLiteral("c"));
    scanReady();
    attacher.hold = true;
    auto importing = controller->importNotes(QString());
    // Once the attacher has been entered, the first 30 notes are stored and the import is waiting
    // on the image.
    ASSERT_TRUE(waitUntil([&] { return attacher.entered == 1; }));
    // Asked while the image is still held, so the stop is in place before the import can reach the
    // last 30 notes.
    controller->requestStop();
    attacher.hold = false;
    awaitTask(std::move(importing));
    ASSERT_EQ(controller->phase().kind, MarkdownImportPhase::Kind::finished);
    // Copied, because the reset below discards the phase that holds it.
    const MarkdownImportSummary stopped = *controller->phase().summary;
    EXPECT_TRUE(stopped.stopped);
    // The notes before the stop are kept, the one in hand is finished.
    EXPECT_EQ(stopped.created, 31);
    EXPECT_EQ(vault->notes().size(), 31u);

    // A reset while an image is in hand: no summary, the notes stay.
    controller->reset();
    // In the trash it counts as new again, which gives the second import an image to be held at.
    vault->setDeleted(noteTitled(QStringLiteral("resimli"))->id, true);
    scanReady();
    attacher.hold = true;
    auto second = controller->importNotes(QString());
    // The counter runs on from the first import, so the second image is entry number two.
    ASSERT_TRUE(waitUntil([&] { return attacher.entered == 2; }));
    controller->reset();
    attacher.hold = false;
    awaitTask(std::move(second));
    // The import that was still running must not replace idle with a finished phase when it ends.
    EXPECT_EQ(controller->phase().kind, MarkdownImportPhase::Kind::idle);
    // 30 notes from the first run plus the note with the image made anew; none of the last 30 were
    // reached.
    EXPECT_EQ(vault->activeNotes().size(), 31u);
}

TEST_F(MarkdownImportControllerTest, ALongRootNotebookIsTestedAgain)
{
    // Fits one note without a notebook, not with a long one.
    NotePayload bare;
    bare.title = QStringLiteral("Uzun");
    bare.createdAt = bare.modifiedAt = Date::now();
    // What is left for an ASCII body after the title and dates, with no notebook.
    const qsizetype room = 786'401 - bare.encode().size();
    // About 20 bytes stay free, too few for the 40 letters of the root notebook used below. The
    // scan does not know that name yet and still counts the file as new.
    note(QStringLiteral("uzun.md"), "# Uzun\n" + QByteArray(room - 20, 'a'));
    // Lies in a subfolder, so the long root notebook is not applied to it; the 40 bytes kept free
    // cover its longer title and the notebook "Alt".
    note(QStringLiteral("Alt/uzun.md"), "# Alt uzun\n" + QByteArray(room - 40, 'b'));
    EXPECT_EQ(scanReady().newNotes, 2);
    const MarkdownImportSummary summary = runImport(QString(40, QLatin1Char('E')));
    EXPECT_EQ(summary.created, 1);
    EXPECT_EQ(summary.problemFiles,
        (std::vector<MarkdownProblemFile> {
            { QStringLiteral("uzun.md"), QStringLiteral("bir not için çok uzun, alınmadı") } }));
    ASSERT_EQ(vault->notes().size(), 1u);
    EXPECT_EQ(vault->notes().front().payload.title, QStringLiteral("Alt uzun"));
}

// Every file to look at says what became of it: the files not taken and
// why, in the order of the scan's lists, then the notes that came without
// something, each part counted.
TEST_F(MarkdownImportControllerTest, TheFilesToLookAtSayWhy)
{
    // The heading comes on top of a text that already fills the limit, so the file is just over
    // it.
    note(QStringLiteral("büyük.md"), "# Büyük\n" + QByteArray(kMarkdownFileBytes, 'a'));
    // Single bytes above 0x7F followed by plain letters are not valid UTF-8, so the file is not
    // taken at all.
    note(QStringLiteral("latin.md"), "# Eski\nk\xf6t\xfc kodlanm\xfd\xfe");
    // One of the three images exists. The two missing ones and the PDF are counted apart, as the
    // expected text shows.
    note(QStringLiteral("resimsiz.md"), "# Resimsiz\n![](yok.png) ![](var.png) ![](yok2.jpg) [ek](x.pdf)");
    put(at(QStringLiteral("var.png")), imageBytes(8, 8));
    note(QStringLiteral("tamam.md"), "# Tamam\n![](var.png)");
    // An image embedded as data is counted with the attachments and not with the missing pictures,
    // which makes three.
    note(QStringLiteral("ekli.md"), "# Ekli\n[a](a.pdf) [b](b.zip) ![](data:image/png;base64,AAAA)");
    scanReady();
    const MarkdownImportSummary summary = runImport();
    EXPECT_EQ(summary.created, 3);
    // Unreadable files come before those that are too large, and the notes follow in scan order.
    // tamam.md got everything it asked for and is not listed.
    const std::vector<MarkdownProblemFile> expected {
        { QStringLiteral("latin.md"), QStringLiteral("metni UTF-8 değil, alınmadı") },
        { QStringLiteral("büyük.md"), QStringLiteral("4 MB'tan büyük, alınmadı") },
        { QStringLiteral("ekli.md"), QStringLiteral("not eklendi; 3 ek alınmadı") },
        { QStringLiteral("resimsiz.md"), QStringLiteral("not eklendi; 2 resim klasörde bulunamadı, 1 ek alınmadı") },
    };
    EXPECT_EQ(summary.problemFiles, expected);
    // No file above leads to these two reasons, so their texts are checked directly.
    EXPECT_EQ(notTakenText(MarkdownFileTrouble::nameNotUtf8), QStringLiteral("adı UTF-8 değil, alınmadı"));
    EXPECT_EQ(notTakenText(MarkdownFileTrouble::unreadable), QStringLiteral("okunamadı, alınmadı"));
}

TEST_F(MarkdownImportControllerTest, ImagesThatFailAlone)
{
    QTemporaryDir outside;
    put(outside.filePath(QStringLiteral("secret.png")), imageBytes(9, 9));
    note(QStringLiteral("a.md"), "# Üç resim\n![](bir.png) ![](bozuk.png) ![](iki.png) metin");
    put(at(QStringLiteral("bir.png")), imageBytes(10, 10));
    // The file exists, so the scan accepts the link; only the processing during the import finds
    // that it is no image.
    put(at(QStringLiteral("bozuk.png")), "bu bir resim değil");
    put(at(QStringLiteral("iki.png")), imageBytes(20, 20));
    QByteArray many = "# Çok resim\n";
    // Two more than the 50 images that one note takes. Each has its own path, since repeated links
    // to one file would count once.
    for (int i = 0; i < 52; ++i) {
        put(at(QStringLiteral("m/%1.png").arg(i)), imageBytes(3, 3));
        many += "![](m/" + QByteArray::number(i) + ".png)\n";
    }
    note(QStringLiteral("b.md"), many);
    scanReady();
    // After the scan, one image is swapped for a link that leads outside.
    ASSERT_TRUE(QFile::remove(at(QStringLiteral("iki.png"))));
    // The link leads to a valid image, so only its location can make it fail. This shows that the
    // path is confined again when the image is read, not just during the scan.
    ASSERT_EQ(::symlink(QFile::encodeName(outside.filePath(QStringLiteral("secret.png"))).constData(),
                  QFile::encodeName(at(QStringLiteral("iki.png"))).constData()),
        0);

    const MarkdownImportSummary summary = runImport();
    EXPECT_EQ(summary.created, 2);
    EXPECT_EQ(summary.imagesAdded, 1 + 50);
    // In the first note the broken file and the swapped link fail; in the second, the two images
    // beyond the fiftieth.
    EXPECT_EQ(summary.imagesFailed, 2 + 2);
    EXPECT_EQ(summary.problemFiles,
        (std::vector<MarkdownProblemFile> { { QStringLiteral("a.md"), QStringLiteral("not eklendi; 2 resim eklenemedi") },
            { QStringLiteral("b.md"), QStringLiteral("not eklendi; 2 resim eklenemedi") } }));
    const Note *three = noteTitled(QStringLiteral("Üç resim"));
    ASSERT_NE(three, nullptr);
    ASSERT_EQ(three->payload.attachments.size(), 1u);
    // The width of 10 tells that the image kept is bir.png and not the 9 pixel one from outside.
    EXPECT_EQ(three->payload.attachments.front().width, 10);
    EXPECT_EQ(noteTitled(QStringLiteral("Çok resim"))->payload.attachments.size(), 50u);
}

TEST_F(MarkdownImportControllerTest, ScanOutcomesAndAResetMidScan)
{
    // Failures of the scan show their text.
    note(QStringLiteral("a.txt"), "metin");
    controller->start(folder.path());
    ASSERT_TRUE(waitUntil([&] { return controller->phase().kind == MarkdownImportPhase::Kind::failed; }));
    EXPECT_EQ(controller->phase().message, QStringLiteral("Bu klasörde Markdown dosyası bulunamadı."));
    // Not idle: a start does nothing.
    controller->start(folder.path());
    // The failure stays on show until a reset, even when start is called again.
    EXPECT_EQ(controller->phase().kind, MarkdownImportPhase::Kind::failed);

    // Set by the scanner away from this thread and read here, hence atomic.
    std::atomic<bool> entered { false };
    std::atomic<bool> sawStop { false };
    // Stays inside the scan until it is told to stop, then ends the way the real scan does, by
    // throwing.
    scanner = [&](const QString &, const std::atomic<bool> &stop) -> MarkdownFolderScan {
        entered = true;
        while (!stop.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sawStop = true;
        throw MarkdownScanStopped();
    };
    // The controller made in the setup was given the empty scanner, so a new one is needed.
    make();
    controller->start(folder.path());
    ASSERT_TRUE(waitUntil([&] { return entered.load(); }));
    controller->reset();
    // The reset takes effect at once, without waiting for the scanner to notice the flag.
    EXPECT_EQ(controller->phase().kind, MarkdownImportPhase::Kind::idle);
    ASSERT_TRUE(waitUntil([&] { return sawStop.load(); }));
    // The condition is never true, so this simply waits 50 milliseconds and gives a late answer
    // from the stopped scan time to arrive. It must not change the phase.
    waitUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(controller->phase().kind, MarkdownImportPhase::Kind::idle);

    // Any other error of the scan: the folder could not be read.
    scanner = [](const QString &, const std::atomic<bool> &) -> MarkdownFolderScan { throw std::runtime_error("x"); };
    make();
    controller->start(folder.path());
    ASSERT_TRUE(waitUntil([&] { return controller->phase().kind == MarkdownImportPhase::Kind::failed; }));
    // An unexpected error shows the general text and not its own message "x".
    EXPECT_EQ(controller->phase().message, QStringLiteral("Bu klasör okunamadı."));
}

TEST_F(MarkdownImportControllerTest, ImportKeysAndTheLockedVault)
{
    // The number matters only when the text is empty: with text "b", 3 and 0 give the same key,
    // while without text 3 and 2 differ. Upper and lower case in the text are told apart.
    EXPECT_EQ(MarkdownImportController::importKey(QStringLiteral("a"), QStringLiteral("b"), 3),
        MarkdownImportController::importKey(QStringLiteral("a"), QStringLiteral("b"), 0));
    EXPECT_NE(MarkdownImportController::importKey(QStringLiteral("a"), QString(), 3),
        MarkdownImportController::importKey(QStringLiteral("a"), QString(), 2));
    EXPECT_NE(MarkdownImportController::importKey(QStringLiteral("a"), QStringLiteral("B"), 0),
        MarkdownImportController::importKey(QStringLiteral("a"), QStringLiteral("b"), 0));

    note(QStringLiteral("a.md"), "# A\nx");
    scanReady();
    // The vault is locked between the scan and the import. The import then returns without a
    // summary and leaves the phase at ready.
    vaultOpen = false;
    awaitTask(controller->importNotes(QString()));
    EXPECT_EQ(controller->phase().kind, MarkdownImportPhase::Kind::ready);
}
