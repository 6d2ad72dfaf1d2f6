// The note export sheet and the share warning, through their widgets, over
// a real application model whose export controller fetches from a fake
// attachment store.

#include "app/model/AppModelTestSupport.h"
#include "app/model/UIState.h"
#include "app/ui/StyledButton.h"
#include "documents/DocumentsTestAccess.h"
#include "documents/ExportSheet.h"
#include "documents/ExportTestSupport.h"
#include "documents/ExportText.h"
#include "platform/ThreadPools.h"
#include "support/NoFreeDescriptor.h"
#include "support/PlainScratch.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QTest>
#include <QFileInfo>
#include <QThreadPool>

namespace pellum {
namespace {

using test::FakeStore;

// Runs the export sheet against a real model in which only the attachment fetch is replaced. A
// test starts a vault, adds its notes, calls open(), and then, if it wants no real save panel,
// answerSaves(); from there it presses the sheet's own buttons. The run goes on partly on worker
// threads, so results are awaited by polling. The sheet, the controller's phase, the toast in ui
// and fakeStore are the state the tests look at, and fakeStore's holding flag is how they stop a
// run at a known point.
class ExportSheetTest : public test::AppModelFixture {
protected:
    ExportSheetTest()
    {
        // The hook is set in the constructor so that it is in place before a test body starts its
        // vault. The factory takes its own shared pointer to the store, so the controller it makes
        // doesn't depend on the fixture's member staying alive.
        customize = [this](AppModel::Environment &env) {
            std::shared_ptr<FakeStore> fake = fakeStore;
            env.features.exports = [fake](const FeatureContext &) -> std::unique_ptr<ResettableJobFeature> {
                return std::make_unique<ExportController>(fake->function(fake));
            };
        };
    }
    ~ExportSheetTest() override
    {
        // The sheet refers to the model and to ui, so it has to go before they do. If a test has
        // already deleted it, the QPointer is null and the delete does nothing. Waiting for the
        // job pool then keeps a worker from running on into the teardown.
        delete sheet;
        platform::jobPool()->waitForDone();
    }

    // The model hands out its exports through a general interface; the cast gives the concrete
    // controller that the factory above put there.
    ExportController *controller() { return dynamic_cast<ExportController *>(model->exports()); }
    // No plain bytes of the export are left in memory files.
    static bool nothingLeft() { return test::filledMemoryFiles().isEmpty(); }

    // With notebook true the value is a notebook's name, otherwise a note's id. The pointer is
    // simply overwritten, so a test that opens a second sheet must delete the first. The ASSERT
    // leaves only this helper, not the test that called it.
    void open(bool notebook, const QString &value)
    {
        sheet = new ExportSheet(*model, ui, { notebook, value });
        sheet->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    }

    // The next save answers with this place (none: cancelled); counts asks.
    void answerSaves(std::optional<QString> place)
    {
        // The choice is made at once: done runs inside the sheet's own call, with no panel and no
        // waiting. The replacement belongs to the current sheet, so it has to be set after open()
        // and again for every new sheet.
        DocumentsTestAccess::setPickPlace(
            sheet, [this, place](ExportSheet *, const QString &name, std::function<void(std::optional<QString>)> done) {
                proposed << name;
                done(place);
            });
    }

    // False means the sheet was still visible when the wait ran out, so callers assert on the
    // result.
    bool waitForClose() { return test::waitUntil([this] { return !sheet->isVisible(); }); }

    Note addNote(const QString &title, const QString &body, const QString &notebook = {})
    {
        return model->vault()->createNote(title, body, notebook);
    }

    std::shared_ptr<FakeStore> fakeStore = std::make_shared<FakeStore>();
    UIState ui { &clock };
    // A QPointer turns null when the sheet is destroyed, which lets a test delete it early and the
    // destructor delete it again.
    QPointer<ExportSheet> sheet;
    // The file names the sheet offered when it asked for a place, in order. An empty list means
    // that no save was begun.
    QStringList proposed;
};

TEST_F(ExportSheetTest, IdleScreenPicksAFormatAndClosesWithEscape)
{
    startLocalVault();
    // A title of nothing but white space counts as no title, so the subtitle shows "Adsız not".
    const Note untitled = addNote(QStringLiteral(" \n "), QStringLiteral("gövde"));
    open(false, untitled.id);
    EXPECT_EQ(sheet->size(), QSize(440, 480));
    EXPECT_EQ(DocumentsTestAccess::subtitleLabel(sheet)->text(), QStringLiteral("Adsız not"));
    EXPECT_EQ(DocumentsTestAccess::format(sheet), ExportFormat::pdf);
    const std::vector<ExportFormatRow *> rows = DocumentsTestAccess::formatRows(sheet);
    ASSERT_EQ(rows.size(), 4u);
    QStringList titles;
    for (ExportFormatRow *row : rows)
        titles << row->text();
    // The order matters beyond this test: the others pick a format by its index, 2 for Markdown
    // and 3 for plain text.
    EXPECT_EQ(titles, (QStringList { QStringLiteral("PDF"), QStringLiteral("Word (.docx)"), QStringLiteral("Markdown (.md)"),
                          QStringLiteral("Düz metin (.txt)") }));
    EXPECT_TRUE(rows[0]->isChecked());
    QTest::mouseClick(rows[2], Qt::LeftButton);
    EXPECT_EQ(DocumentsTestAccess::format(sheet), ExportFormat::md);
    EXPECT_TRUE(rows[2]->isChecked());
    EXPECT_FALSE(rows[0]->isChecked());
    EXPECT_TRUE(DocumentsTestAccess::screenTexts(sheet).contains(
        QStringLiteral("Dışa aktarılan dosya şifresizdir. Açan herkes içeriğini görebilir.")));

    // While nothing runs, Escape closes the sheet as rejected and leaves the controller idle;
    // during a run it is ignored.
    QTest::keyClick(sheet, Qt::Key_Escape);
    ASSERT_TRUE(waitForClose());
    EXPECT_EQ(sheet->result(), QDialog::Rejected);
    EXPECT_EQ(controller()->phase(), ExportPhase::idle());

    // A new sheet starts with PDF again.
    delete sheet;
    open(false, untitled.id);
    EXPECT_EQ(DocumentsTestAccess::format(sheet), ExportFormat::pdf);
}

TEST_F(ExportSheetTest, NothingToExportShowsTheNoticeAndStartsNothing)
{
    startLocalVault();
    // The notebook "İş" holds one note, which is then deleted, while the living note is in "iş".
    // The count of 0 shows both that deleted notes are left out and that names differing in case
    // are different notebooks.
    const Note gone = addNote(QStringLiteral("Eski"), QStringLiteral("x"), QStringLiteral("İş"));
    addNote(QStringLiteral("Yeni"), QStringLiteral("y"), QStringLiteral("iş"));
    model->vault()->setDeleted(gone.id, true);
    open(true, QStringLiteral("İş"));
    EXPECT_EQ(DocumentsTestAccess::subtitleLabel(sheet)->text(), QStringLiteral("İş · 0 not"));
    // Return sets off the export without a click. As no note is left, the press ends in the notice
    // and the controller's phase stays idle.
    QTest::keyClick(sheet, Qt::Key_Return);
    EXPECT_EQ(DocumentsTestAccess::message(sheet), QStringLiteral("Dışa aktarılacak not yok."));
    EXPECT_TRUE(DocumentsTestAccess::screenTexts(sheet).contains(QStringLiteral("Dışa aktarılacak not yok.")));
    EXPECT_EQ(controller()->phase(), ExportPhase::idle());
    delete sheet;

    // A note moved to the trash after the sheet opened keeps its subtitle.
    const Note note = addNote(QStringLiteral("Plan"), QStringLiteral("z"));
    // The subtitle is fixed when the sheet opens, but the note is looked up when the button is
    // pressed. Deleting it in between therefore gives the old title together with the new notice.
    open(false, note.id);
    model->vault()->setDeleted(note.id, true);
    QTest::mouseClick(DocumentsTestAccess::primaryButton(sheet), Qt::LeftButton);
    EXPECT_EQ(DocumentsTestAccess::subtitleLabel(sheet)->text(), QStringLiteral("Plan"));
    EXPECT_EQ(DocumentsTestAccess::message(sheet), QStringLiteral("Dışa aktarılacak not yok."));
    EXPECT_EQ(controller()->phase(), ExportPhase::idle());
}

TEST_F(ExportSheetTest, RunningShowsProgressAndOnlyItsButtonStopsIt)
{
    startLocalVault();
    Note note = addNote(QStringLiteral("Defter notu"), QStringLiteral("metin"), QStringLiteral("Defter"));
    model->vault()->addAttachment(note.id, [] {
        AttachmentMeta m;
        m.id = QStringLiteral("00000000-0000-4000-8000-00000000000a");
        m.name = QStringLiteral("ek.txt");
        m.mime = QStringLiteral("text/plain");
        m.size = 3;
        return m;
    }());
    fakeStore->answers[QStringLiteral("00000000-0000-4000-8000-00000000000a")] = QByteArray("abc");
    // The answer is ready, but holding keeps the fetch from getting it, so the run stands still in
    // a state the test can inspect.
    fakeStore->holding = true;
    open(true, QStringLiteral("Defter"));
    EXPECT_EQ(DocumentsTestAccess::subtitleLabel(sheet)->text(), QStringLiteral("Defter · 1 not"));
    QTest::mouseClick(DocumentsTestAccess::formatRows(sheet)[2], Qt::LeftButton);
    QTest::mouseClick(DocumentsTestAccess::primaryButton(sheet), Qt::LeftButton);
    // Before the run has counted its steps: an indeterminate bar. (Its
    // work folder is made on a worker: when that is done before the click
    // returns, the run has counted its steps already.)
    ASSERT_NE(DocumentsTestAccess::progressBar(sheet), nullptr);
    if (DocumentsTestAccess::progressBar(sheet)->maximum() == 0)
        EXPECT_EQ(DocumentsTestAccess::statusLabel(sheet)->text(), QStringLiteral("Hazırlanıyor…"));
    else
        EXPECT_EQ(DocumentsTestAccess::statusLabel(sheet)->text(), QStringLiteral("Hazırlanıyor… 0/2"));
    // Once a fetch has been asked for, the steps have been counted and none is done, so the bar
    // must show exactly 0 of 2.
    ASSERT_TRUE(test::waitUntil([this] { return !fakeStore->fetched.empty(); }));
    EXPECT_EQ(DocumentsTestAccess::progressBar(sheet)->maximum(), 2);
    EXPECT_EQ(DocumentsTestAccess::progressBar(sheet)->value(), 0);
    EXPECT_EQ(DocumentsTestAccess::statusLabel(sheet)->text(), QStringLiteral("Hazırlanıyor… 0/2"));

    // Escape and the window's close do nothing while it runs.
    QTest::keyClick(sheet, Qt::Key_Escape);
    // Closing the window is a second way out besides Escape and must be refused too. The events
    // are processed before the check so that a close put off until later would show.
    sheet->close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(controller()->phase().kind, ExportPhase::Kind::running);

    // The same button slot reads "Kapat" after a failed run, so the label is checked before the
    // click to be sure that it is the stop button.
    ASSERT_EQ(DocumentsTestAccess::secondaryButton(sheet)->text(), QStringLiteral("Vazgeç"));
    QTest::mouseClick(DocumentsTestAccess::secondaryButton(sheet), Qt::LeftButton);
    ASSERT_TRUE(waitForClose());
    // The store is still holding the fetch here, so stopping must not wait for its answer.
    EXPECT_EQ(controller()->phase(), ExportPhase::idle());
    fakeStore->holding = false;
    // The condition is never true, so this just lets 200 ms pass after the fetch is released. A
    // late result must not bring the stopped run back, put plain bytes into memory files or show a
    // toast.
    test::waitUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(controller()->phase(), ExportPhase::idle());
    EXPECT_TRUE(nothingLeft());
    EXPECT_FALSE(ui.toast().has_value());
}

// A press on "Vazgeç" whose release comes after a progress step lands on
// the same button: the step moves the bar, it does not rebuild the screen.
TEST_F(ExportSheetTest, AStopPressedAcrossAProgressStepStops)
{
    startLocalVault();
    Note note = addNote(QStringLiteral("Defter notu"), QStringLiteral("metin"), QStringLiteral("Defter"));
    // Two attachments are needed: the first one's completion is the progress step, and the second
    // keeps the run from finishing.
    for (const char *id : { "00000000-0000-4000-8000-00000000000a", "00000000-0000-4000-8000-00000000000b" }) {
        AttachmentMeta m;
        m.id = QString::fromLatin1(id);
        m.name = QStringLiteral("ek.txt");
        m.mime = QStringLiteral("text/plain");
        m.size = 3;
        model->vault()->addAttachment(note.id, m);
        fakeStore->answers[m.id] = QByteArray("abc");
    }
    fakeStore->holding = true;
    // The second fetch waits again: the run stays between two steps.
    fakeStore->onFetch = [store = fakeStore.get()] { store->holding = true; };
    open(true, QStringLiteral("Defter"));
    QTest::mouseClick(DocumentsTestAccess::formatRows(sheet)[2], Qt::LeftButton);
    QTest::mouseClick(DocumentsTestAccess::primaryButton(sheet), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([this] { return !fakeStore->fetched.empty(); }));
    ASSERT_TRUE(test::waitUntil(
        [this] { return DocumentsTestAccess::progressBar(sheet) && DocumentsTestAccess::progressBar(sheet)->maximum() > 0; }));
    // If a step rebuilt the screen, the old widgets would be destroyed and these pointers would
    // turn null instead of dangling, which is how the test notices.
    const QPointer<StyledButton> stop = DocumentsTestAccess::secondaryButton(sheet);
    const QPointer<QProgressBar> bar = DocumentsTestAccess::progressBar(sheet);
    const int before = bar->value();
    ASSERT_EQ(stop->text(), QStringLiteral("Vazgeç"));

    // Press and release are sent apart, because mouseClick would leave no room for a progress step
    // between them.
    QTest::mousePress(stop, Qt::LeftButton);
    // This lets the first fetch finish. When the second is asked for, onFetch sets holding again,
    // so the run moves forward by one step and stops there.
    fakeStore->holding = false;
    ASSERT_TRUE(test::waitUntil([this] { return fakeStore->fetched.size() == 2; }));
    // The wait also ends when the bar is gone, so that a rebuilt screen is reported by the
    // assertion below and not as a time-out.
    ASSERT_TRUE(test::waitUntil([&] { return !bar || bar->value() > before; }));
    ASSERT_EQ(controller()->phase().kind, ExportPhase::Kind::running);
    ASSERT_TRUE(stop) << "the step rebuilt the screen";
    EXPECT_EQ(DocumentsTestAccess::secondaryButton(sheet), stop.data());
    EXPECT_EQ(DocumentsTestAccess::statusLabel(sheet)->text(),
        QStringLiteral("Hazırlanıyor… %1/%2").arg(bar->value()).arg(bar->maximum()));
    QTest::mouseRelease(stop, Qt::LeftButton);
    ASSERT_TRUE(waitForClose());
    EXPECT_EQ(controller()->phase(), ExportPhase::idle());
    // The held fetch is let go, the workers finish, and then the events they posted to this thread
    // are handled. Only after all three does an idle phase show that nothing came in late.
    fakeStore->holding = false;
    platform::jobPool()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(controller()->phase(), ExportPhase::idle());
}

TEST_F(ExportSheetTest, CleanExportSavesByItselfAndReplacesTheOldFile)
{
    startLocalVault();
    const Note note = addNote(QStringLiteral("Toplantı"), QStringLiteral("# Gündem\n\n- bir"));
    const QString destination = dir.filePath(QStringLiteral("kayıt.md"));
    // The old content must be gone afterwards: the comparison with the whole exported text would
    // fail if the save had appended to it or left it alone.
    QFile old(destination);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("eski");
    old.close();
    open(false, note.id);
    answerSaves(destination);
    QTest::mouseClick(DocumentsTestAccess::formatRows(sheet)[2], Qt::LeftButton);
    QTest::mouseClick(DocumentsTestAccess::primaryButton(sheet), Qt::LeftButton);
    // No save button was pressed: a run with no missing attachment goes straight on to saving and
    // then closes the sheet.
    ASSERT_TRUE(waitForClose());
    EXPECT_EQ(proposed, QStringList { QStringLiteral("Toplantı.md") });
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    // The expected text comes from the exporter's own function, so this checks the way into the
    // file and not the Markdown itself.
    EXPECT_EQ(QString::fromUtf8(old.readAll()), markdownExportText(ExportNote::fromNote(*model->vault()->note(note.id)), {}));
    EXPECT_EQ(ui.toast(), QStringLiteral("Kaydedildi"));
    EXPECT_EQ(controller()->phase(), ExportPhase::idle());
    // Polled, because the memory file need not be gone at the moment the sheet closes.
    ASSERT_TRUE(test::waitUntil([] { return nothingLeft(); }));
}

// A notebook of several notes is saved as one ZIP archive, and the toast
// says it is done.
TEST_F(ExportSheetTest, ANotebookIsSavedAsAnArchiveAndTheToastSaysSo)
{
    startLocalVault();
    addNote(QStringLiteral("Bir"), QStringLiteral("# Bir\n\nmetin"), QStringLiteral("Defter"));
    addNote(QStringLiteral("İki"), QStringLiteral("# İki\n\nmetin"), QStringLiteral("Defter"));
    const QString destination = dir.filePath(QStringLiteral("defter.zip"));
    open(true, QStringLiteral("Defter"));
    answerSaves(destination);
    QTest::mouseClick(DocumentsTestAccess::formatRows(sheet)[2], Qt::LeftButton);
    QTest::mouseClick(DocumentsTestAccess::primaryButton(sheet), Qt::LeftButton);
    ASSERT_TRUE(waitForClose());
    ASSERT_EQ(proposed.size(), 1);
    EXPECT_TRUE(proposed.front().endsWith(QStringLiteral(".zip"))) << proposed.front().toStdString();
    QFile written(destination);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // A ZIP file that holds entries starts with the letters PK, so this tells an archive from a
    // plain Markdown file under a .zip name.
    EXPECT_TRUE(written.read(2) == "PK");
    EXPECT_EQ(ui.toast(), QStringLiteral("Kaydedildi"));
    EXPECT_EQ(ui.toastKind(), UIState::ToastKind::confirmation);
}

// The same through the save panel itself: its filter names the archive in
// Turkish, and accepting it saves and says so.
TEST_F(ExportSheetTest, TheSavePanelNamesTheArchiveAndItsAcceptSaves)
{
    startLocalVault();
    addNote(QStringLiteral("Bir"), QStringLiteral("metin"), QStringLiteral("Defter"));
    addNote(QStringLiteral("İki"), QStringLiteral("metin"), QStringLiteral("Defter"));
    const QString destination = dir.filePath(QStringLiteral("Defter.zip"));
    open(true, QStringLiteral("Defter"));
    QTest::mouseClick(DocumentsTestAccess::formatRows(sheet)[3], Qt::LeftButton);
    QTest::mouseClick(DocumentsTestAccess::primaryButton(sheet), Qt::LeftButton);
    // No answer was set with answerSaves(), so the sheet opens its real panel, and it does so only
    // after the run has ended.
    ASSERT_TRUE(test::waitUntil([this] { return DocumentsTestAccess::savePanel(sheet) != nullptr; }));
    QFileDialog *panel = DocumentsTestAccess::savePanel(sheet);
    EXPECT_EQ(panel->nameFilters(), QStringList { QStringLiteral("ZIP arşivi (*.zip)") });
    panel->selectFile(destination);
    // As its "Kaydet" button does.
    ASSERT_EQ(panel->selectedFiles(), QStringList { destination });
    // accept() is protected in QFileDialog, so it is called by name through the meta-object. The
    // direct connection runs it before the next line.
    QMetaObject::invokeMethod(panel, "accept", Qt::DirectConnection);
    ASSERT_TRUE(waitForClose());
    EXPECT_TRUE(QFileInfo::exists(destination));
    EXPECT_EQ(ui.toast(), QStringLiteral("Kaydedildi"));
}

// With the keyboard alone: Tab to a format, Space picks it, Tab to the
// export button, Space exports, the file is written.
TEST_F(ExportSheetTest, KeyboardJourneyANoteIsExported)
{
    startLocalVault();
    const Note note = addNote(QStringLiteral("Gezi"), QStringLiteral("# Plan\n\n- bilet"));
    const QString destination = dir.filePath(QStringLiteral("gezi.md"));
    open(false, note.id);
    answerSaves(destination);
    // Without an active window the application has no focus widget, and the Tab presses below
    // would have nowhere to go.
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
    // Presses Tab until the target has the focus, at most 20 times, so a widget that can't be
    // reached makes the test fail instead of loop for ever. When nothing has the focus yet the
    // sheet gets it first, since a key press needs a receiver.
    const auto tabTo = [this](QWidget *target) {
        if (!QApplication::focusWidget())
            sheet->setFocus();
        for (int i = 0; i < 20 && QApplication::focusWidget() != target; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        return QApplication::focusWidget() == target;
    };
    // The format rows are one group: Tab reaches the chosen one, the arrows
    // go on to the others.
    ASSERT_TRUE(tabTo(DocumentsTestAccess::formatRows(sheet)[0]));
    // Each press moves the focus down one row, from PDF over Word to Markdown. The choice itself
    // is then checked after Space.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    ASSERT_EQ(QApplication::focusWidget(), DocumentsTestAccess::formatRows(sheet)[2]);
    QTest::keyClick(DocumentsTestAccess::formatRows(sheet)[2], Qt::Key_Space);
    EXPECT_EQ(DocumentsTestAccess::format(sheet), ExportFormat::md);
    ASSERT_TRUE(tabTo(DocumentsTestAccess::primaryButton(sheet)));
    QTest::keyClick(DocumentsTestAccess::primaryButton(sheet), Qt::Key_Space);
    ASSERT_TRUE(waitForClose());
    EXPECT_EQ(proposed, QStringList { QStringLiteral("Gezi.md") });
    QFile written(destination);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(written.readAll()),
        markdownExportText(ExportNote::fromNote(*model->vault()->note(note.id)), {}));
    EXPECT_EQ(ui.toast(), QStringLiteral("Kaydedildi"));
}

TEST_F(ExportSheetTest, MissingAttachmentsWaitForOneSave)
{
    startLocalVault();
    const Note note = addNote(QStringLiteral("Gezi"), QStringLiteral("foto"));
    AttachmentMeta photo;
    photo.id = QStringLiteral("00000000-0000-4000-8000-000000000001");
    photo.name = QStringLiteral("deniz.jpg");
    photo.mime = QStringLiteral("image/jpeg");
    photo.size = 10;
    AttachmentMeta second = photo;
    second.id = QStringLiteral("00000000-0000-4000-8000-000000000002");
    second.name = QStringLiteral("dağ.jpg");
    model->vault()->addAttachment(note.id, photo);
    model->vault()->addAttachment(note.id, second);
    // The two files fail for different reasons, and the sheet must say which: unavailable shows as
    // "Henüz yüklenmedi" and tampered as "Çözülemedi", each after the note's title.
    fakeStore->answers[photo.id] = AttachmentError::unavailable;
    fakeStore->answers[second.id] = AttachmentError::tampered;
    open(false, note.id);
    // The callbacks are kept instead of called, so the sheet stays in the middle of a save until
    // the test answers.
    std::vector<std::function<void(std::optional<QString>)>> pending;
    DocumentsTestAccess::setPickPlace(
        sheet, [&](ExportSheet *, const QString &name, std::function<void(std::optional<QString>)> done) {
            proposed << name;
            pending.push_back(std::move(done));
        });
    QTest::mouseClick(DocumentsTestAccess::primaryButton(sheet), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([this] { return controller()->phase().kind == ExportPhase::Kind::finished; }));
    QCoreApplication::processEvents();
    // Unlike a complete export, one with missing attachments waits: the list has to be seen first,
    // and no place is asked for until "Kaydet" is pressed.
    EXPECT_TRUE(proposed.isEmpty());
    const QStringList texts = DocumentsTestAccess::screenTexts(sheet);
    EXPECT_TRUE(texts.contains(QStringLiteral("Şu ekler alınamadı, dışa aktarma onlarsız tamamlandı:")));
    EXPECT_TRUE(texts.contains(QStringLiteral("deniz.jpg")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Gezi · Henüz yüklenmedi")));
    EXPECT_TRUE(texts.contains(QStringLiteral("dağ.jpg")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Gezi · Çözülemedi")));

    ASSERT_EQ(DocumentsTestAccess::primaryButton(sheet)->text(), QStringLiteral("Kaydet"));
    QTest::mouseClick(DocumentsTestAccess::primaryButton(sheet), Qt::LeftButton);
    // A second press while the place is being chosen starts nothing.
    DocumentsTestAccess::save(sheet, controller()->phase().output);
    EXPECT_EQ(proposed, QStringList { QStringLiteral("Gezi.pdf") });
    ASSERT_EQ(pending.size(), 1u);
    // The place cannot be written: the toast says so, the sheet closes.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.pdf")));
    // A folder already stands under this name, so the file can't be written there. The folder must
    // still be a folder afterwards, not replaced by the export.
    pending[0](dir.filePath(QStringLiteral("folder.pdf")));
    ASSERT_TRUE(waitForClose());
    EXPECT_EQ(ui.toast(), QStringLiteral("Dosya kaydedilemedi."));
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("folder.pdf"))).isDir());
}

TEST_F(ExportSheetTest, ClosingTheSheetCancelsItsSavePanel)
{
    startLocalVault();
    const Note note = addNote(QStringLiteral("Not"), QStringLiteral("x"));
    open(false, note.id);
    QTest::mouseClick(DocumentsTestAccess::primaryButton(sheet), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([this] { return DocumentsTestAccess::savePanel(sheet) != nullptr; }));
    // The pointer turns null when the panel is destroyed, which is what the wait below looks for;
    // hiding the panel would not be enough.
    QPointer<QFileDialog> panel = DocumentsTestAccess::savePanel(sheet);
    EXPECT_EQ(panel->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_TRUE(panel->testOption(QFileDialog::DontUseNativeDialog));
    // The panel gives a full path, and the part after the last slash is the proposed name.
    EXPECT_EQ(panel->selectedFiles().value(0).section(QLatin1Char('/'), -1), QStringLiteral("Not.pdf"));
    // Closing the sheet during the choice counts as cancelling: the panel goes with it, and no
    // toast speaks of a save that failed.
    sheet->reject();
    ASSERT_TRUE(test::waitUntil([&] { return !panel; }));
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_FALSE(ui.toast().has_value());
}

TEST_F(ExportSheetTest, FailedRunsShowTheirTextAndLockingClosesTheSheet)
{
    startLocalVault();
    const Note note = addNote(QStringLiteral("Not"), QStringLiteral("x"));
    open(false, note.id);
    // No memory file for the output: the run fails at once and says why.
    {
        // The shortage lasts just for this block. The failure is already on the screen when the
        // click returns, so the text is checked without waiting.
        const test::NoFreeDescriptor full;
        QTest::mouseClick(DocumentsTestAccess::primaryButton(sheet), Qt::LeftButton);
    }
    EXPECT_TRUE(DocumentsTestAccess::screenTexts(sheet).contains(QStringLiteral("Dışa aktarma için bellekte yer ayrılamadı.")));
    ASSERT_EQ(DocumentsTestAccess::secondaryButton(sheet)->text(), QStringLiteral("Kapat"));
    QTest::mouseClick(DocumentsTestAccess::secondaryButton(sheet), Qt::LeftButton);
    ASSERT_TRUE(waitForClose());

    // Locking with the sheet open closes it and resets the controller.
    delete sheet;
    fakeStore->holding = true;
    open(false, note.id);
    QTest::mouseClick(DocumentsTestAccess::primaryButton(sheet), Qt::LeftButton);
    // The lock comes while the sheet is open with its export started. It must close the sheet
    // although Escape could not during a run, and put the controller back to idle.
    model->lock();
    ASSERT_TRUE(waitForClose());
    EXPECT_EQ(controller()->phase(), ExportPhase::idle());
    fakeStore->holding = false;
}

// The sheet needs nothing but its text, so this test does without the fixture and its model.
TEST(ShareWarningSheet, OnlyItsButtonOpensThePickerWithTheText)
{
    // Line breaks and markup characters are in the text because it has to reach the clipboard
    // exactly as it is, neither escaped nor read as rich text.
    const QString text = QStringLiteral("# Başlık\n\ngövde & <b>");
    ShareWarningSheet sheet(text);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    EXPECT_EQ(sheet.size(), QSize(420, 220));
    // Return must not work as a shortcut past the warning; the picker opens with a click on the
    // share button.
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_EQ(DocumentsTestAccess::picker(sheet), nullptr);
    // The second round shows that the picker can be opened again after a share and that sharing
    // leaves the sheet open.
    for (int round = 0; round < 2; ++round) {
        QTest::mouseClick(DocumentsTestAccess::shareButton(sheet), Qt::LeftButton);
        ASSERT_NE(DocumentsTestAccess::picker(sheet), nullptr);
        QStringList titles;
        for (QAction *action : DocumentsTestAccess::picker(sheet)->actions())
            titles << action->text();
        EXPECT_EQ(titles, (QStringList { QStringLiteral("&Panoya kopyala"), QStringLiteral("&E-postayla gönder") }));
        // Cleared in each round, so that the second can't pass on the text the first one left
        // there.
        QApplication::clipboard()->clear();
        DocumentsTestAccess::picker(sheet)->actions().first()->trigger();
        EXPECT_EQ(QApplication::clipboard()->text(), text);
        DocumentsTestAccess::picker(sheet)->close();
        // Lets whatever the closed picker has put off happen before the sheet is checked and the
        // next round begins.
        QCoreApplication::processEvents();
        EXPECT_TRUE(sheet.isVisible());
    }
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.result(), QDialog::Rejected);
}

} // namespace
} // namespace pellum
