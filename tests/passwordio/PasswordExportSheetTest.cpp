// The password export sheet through its real widgets, with the model's
// check and build replaced by a builder the test answers: the error lines,
// the busy state (spinner, nothing can start or close it), the save panel
// (one at a time), the summary, and every way the sheet can go away while
// work runs or the panel is open, none of which writes a file.

#include "passwordio/PasswordExportSheet.h"

#include "app/model/AppModelTestAccess.h"
#include "app/ui/StyledButton.h"
#include "passwordio/PasswordIOTestAccess.h"
#include "passwords/PasswordViewTestSupport.h"
#include "support/AsyncTest.h"
#include "vault/Vault.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPromise>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTest>

using namespace pellum;
using namespace pellum::test;

namespace {

// What the test answers the export's check and build with.
struct FakeBuild {
    // Each value but csv makes fakeBuild throw the PasswordExportError of the same kind.
    enum class Answer { csv, wrongMaster, nothingToExport, locked };
    Answer answer = Answer::csv;
    // When set, a build stops before answering until release() is called, so a test can look at
    // the sheet while it is busy.
    bool hold = false;
    int calls = 0;
    std::optional<PasswordCSVFormat> format;
    // The promise a held build waits on, null when none waits. There is room for one, so a second
    // held build would leave the first with no way to be released.
    std::shared_ptr<QPromise<int>> held;

    // held is emptied before the promise is finished, so a second call does nothing. The waiting
    // build resumes through the event loop, which is why callers wait or process events
    // afterwards.
    void release()
    {
        if (auto promise = std::exchange(held, nullptr)) {
            promise->addResult(0);
            promise->finish();
        }
    }
};

// Counts the call and notes the layout before it can suspend, so both are visible while the build
// is held. The answer is read only after the wait. The coroutine keeps a plain pointer, so the
// FakeBuild must outlive it; here it is a member of the fixture.
QCoro::Task<PasswordCSV> fakeBuild(FakeBuild *fake, PasswordCSVFormat format)
{
    ++fake->calls;
    fake->format = format;
    if (fake->hold) {
        auto promise = std::make_shared<QPromise<int>>();
        promise->start();
        fake->held = promise;
        QFuture<int> wait = promise->future();
        co_await wait;
    }
    switch (fake->answer) {
    case FakeBuild::Answer::wrongMaster:
        throw PasswordExportError(PasswordExportError::Kind::wrongMaster);
    case FakeBuild::Answer::nothingToExport:
        throw PasswordExportError(PasswordExportError::Kind::nothingToExport);
    case FakeBuild::Answer::locked:
        throw PasswordExportError(PasswordExportError::Kind::locked);
    case FakeBuild::Answer::csv:
        break;
    }
    // One entry with a password and one with a code alone: the Apple layout writes 2, the Google
    // layout writes 1 and skips the other.
    PasswordPayload p;
    p.title = QStringLiteral("Site");
    p.password = QStringLiteral("gizli");
    PasswordPayload codeOnly;
    codeOnly.title = QStringLiteral("Kod");
    codeOnly.otpauth = QStringLiteral("otpauth://totp/Kod?secret=JBFHX9CSUMMI2IFV");
    co_return PasswordCSV::build({ p, codeOnly }, format);
}

// Gives each test its own work folder, for temporary export files, and its own target folder,
// where the tests save to. The sheet's callbacks use members of the fixture, so a sheet must not
// outlive it; the tests hold theirs in local variables.
class PasswordExportSheetTest : public PasswordViewTest {
protected:
    void SetUp() override
    {
        PasswordViewTest::SetUp();
        ASSERT_TRUE(work.isValid() && target.isValid());
    }

    // Returns a fresh object for the same folder each time, so a test can create the folder
    // through one and look for it through another.
    ExportTempFiles exportFiles() const
    {
        return ExportTempFiles(platform::PrivateWorkFolders(work.path()), QStringLiteral("password-export"));
    }

    // failingWrite and heldWrite are read here, so a test sets them before making the sheet.
    // build.answer and build.hold are read when the export runs and can be set later.
    std::unique_ptr<PasswordExportSheet> makeSheet()
    {
        // The typed password is ignored: build.answer alone decides whether it counts as wrong.
        PasswordExportController::Environment environment {
            .build = [this](QString, PasswordCSVFormat format) { return fakeBuild(&build, format); },
            .files = exportFiles(),
            .toast = [this](const QString &text, double seconds) { toasts.push_back({ text, seconds }); },
        };
        environment.now = [] { return QDateTime(QDate(2026, 3, 4), QTime(21, 30), Qt::UTC); };
        environment.zone = QTimeZone("Europe/Istanbul");
        environment.panelFolder = target.path();
        // Without failingWrite the environment keeps its own write, and an accepted panel puts a
        // real file in the target folder.
        if (failingWrite)
            environment.write = [held = heldWrite](QByteArrayView, const QString &) {
                // The lambda holds its own reference to the semaphores, so they stay valid while
                // the worker waits, even after the test has replaced heldWrite.
                if (held) {
                    held->started.release();
                    held->go.acquire();
                }
                throw FileSystemError("rename", EACCES);
            };
        auto sheet = std::make_unique<PasswordExportSheet>(host, std::move(environment));
        sheet->show();
        return sheet;
    }

    static void type(PasswordExportSheet &sheet, const QString &text)
    {
        PasswordIOTestAccess::masterField(sheet)->setFocus();
        QTest::keyClicks(PasswordIOTestAccess::masterField(sheet), text);
    }

    // Types the password and presses Return; the build answers at once
    // unless held.
    static void exportWith(PasswordExportSheet &sheet, const QString &password = QStringLiteral("ana parola"))
    {
        type(sheet, password);
        QTest::keyClick(PasswordIOTestAccess::masterField(sheet), Qt::Key_Return);
    }

    // True as soon as anything at all is in the target folder, hidden files included, so a
    // leftover temporary file counts as well as a finished export.
    bool written() const
    {
        return !QDir(target.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty();
    }

    struct Toast {
        QString text;
        double seconds;
    };
    // A failing write that waits on its worker until the test lets it go.
    struct HeldWrite {
        // Released by the worker once it is inside the write.
        QSemaphore started;
        // Released by the test to let the write go on and fail.
        QSemaphore go;
    };
    FakeBuild build;
    bool failingWrite = false;
    // Null means that a failing write throws at once.
    std::shared_ptr<HeldWrite> heldWrite;
    std::vector<Toast> toasts;
    QTemporaryDir work;
    QTemporaryDir target;
};

TEST_F(PasswordExportSheetTest, TheErrorLinesLeaveTheFieldEmptyAndTheButtonWaitsForNewInput)
{
    openVault();
    const std::pair<FakeBuild::Answer, const char16_t *> cases[] = {
        { FakeBuild::Answer::wrongMaster, u"Ana parola yanlış." },
        { FakeBuild::Answer::nothingToExport, u"Dışa aktarılacak parola yok." },
        { FakeBuild::Answer::locked, u"Önce kasanın kilidini aç." },
    };
    for (const auto &[answer, text] : cases) {
        build.answer = answer;
        auto sheet = makeSheet();
        EXPECT_FALSE(PasswordIOTestAccess::exportButton(sheet)->isEnabled());
        // Return in the empty field does nothing.
        QTest::keyClick(PasswordIOTestAccess::masterField(sheet), Qt::Key_Return);
        EXPECT_EQ(build.calls, 0);
        type(*sheet, QStringLiteral("yanlis"));
        click(PasswordIOTestAccess::exportButton(sheet));
        ASSERT_TRUE(waitUntil([&] { return !PasswordIOTestAccess::controller(sheet).busy(); }));
        EXPECT_TRUE(PasswordIOTestAccess::texts(sheet).contains(QString::fromUtf16(text)));
        EXPECT_TRUE(PasswordIOTestAccess::masterField(sheet)->text().isEmpty());
        EXPECT_FALSE(PasswordIOTestAccess::exportButton(sheet)->isEnabled());
        EXPECT_EQ(PasswordIOTestAccess::savePanel(sheet), nullptr);
        type(*sheet, QStringLiteral("x"));
        EXPECT_TRUE(PasswordIOTestAccess::exportButton(sheet)->isEnabled());
        // The fake outlives the sheet, and the next turn again expects 0 calls after Return in the
        // empty field.
        build.calls = 0;
    }
}

TEST_F(PasswordExportSheetTest, WhileTheCheckRunsTheFormIsDisabledAndEscapeDoesNotClose)
{
    openVault();
    build.hold = true;
    auto sheet = makeSheet();
    // Chosen before the start, to show below that the picked layout reaches the build.
    click(PasswordIOTestAccess::formatButton(sheet, PasswordCSVFormat::google));
    exportWith(*sheet);
    ASSERT_TRUE(PasswordIOTestAccess::controller(sheet).busy());
    EXPECT_EQ(PasswordIOTestAccess::exportButton(sheet)->text(), QStringLiteral("Hazırlanıyor…"));
    EXPECT_FALSE(PasswordIOTestAccess::exportButton(sheet)->icon().isNull());
    for (QWidget *w : { static_cast<QWidget *>(PasswordIOTestAccess::exportButton(sheet)),
             static_cast<QWidget *>(PasswordIOTestAccess::cancelButton(sheet)),
             static_cast<QWidget *>(PasswordIOTestAccess::masterField(sheet)),
             static_cast<QWidget *>(PasswordIOTestAccess::formatButton(sheet, PasswordCSVFormat::apple)) })
        EXPECT_FALSE(w->isEnabled());
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    EXPECT_TRUE(sheet->isVisible());
    // A second start is refused while the first runs.
    PasswordIOTestAccess::controller(sheet).startExport(QStringLiteral("tekrar"));
    EXPECT_EQ(build.calls, 1);
    EXPECT_EQ(build.format, PasswordCSVFormat::google);

    build.release();
    ASSERT_TRUE(waitUntil([&] { return PasswordIOTestAccess::savePanel(sheet) != nullptr; }));
    // The spinner ends with the work.
    EXPECT_EQ(PasswordIOTestAccess::exportButton(sheet)->text(), QStringLiteral("Dışa aktar"));
    EXPECT_TRUE(PasswordIOTestAccess::exportButton(sheet)->icon().isNull());
    EXPECT_FALSE(PasswordIOTestAccess::controller(sheet).busy());
}

TEST_F(PasswordExportSheetTest, TheSavePanelProposesTodaysNameInTheUsersTimeZoneAndWritesTheFile)
{
    openVault();
    auto sheet = makeSheet();
    exportWith(*sheet);
    ASSERT_TRUE(waitUntil([&] { return PasswordIOTestAccess::savePanel(sheet) != nullptr; }));
    QFileDialog *panel = PasswordIOTestAccess::savePanel(sheet);
    // A native panel is not a Qt widget that the test could fill in and accept.
    EXPECT_TRUE(panel->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(panel->acceptMode(), QFileDialog::AcceptSave);
    // 21:30 UTC on 4 March is already 5 March in Istanbul.
    EXPECT_EQ(PasswordIOTestAccess::suggestedFileName(PasswordIOTestAccess::controller(sheet)),
        QStringLiteral("Pellum parolalar 2026-03-05.csv"));

    // With the panel open a second export is refused.
    EXPECT_FALSE(PasswordIOTestAccess::exportButton(sheet)->isEnabled());
    type(*sheet, QStringLiteral("yine"));
    // The button is disabled, so the controller is called directly: it has to refuse by itself and
    // not rely on the button.
    PasswordIOTestAccess::controller(sheet).startExport(QStringLiteral("yine"));
    EXPECT_EQ(build.calls, 1);
    EXPECT_EQ(sheet->findChildren<QFileDialog *>().size(), 1);

    const QString destination = target.filePath(QStringLiteral("parolalar.csv"));
    panel->selectFile(destination);
    // accept() is protected in QFileDialog but public in QDialog; the call is virtual, so the file
    // dialog's own version still runs.
    static_cast<QDialog *>(panel)->accept();
    ASSERT_TRUE(waitUntil([&] { return PasswordIOTestAccess::controller(sheet).state().finished.has_value(); }));
    // The 2 counts both entries of fakeBuild, the one with a code alone included, because the
    // sheet starts with the Apple layout.
    EXPECT_TRUE(PasswordIOTestAccess::texts(sheet).contains(QStringLiteral("2 parola dışa aktarıldı.")));
    EXPECT_FALSE(PasswordIOTestAccess::masterField(sheet)->isVisible());
    ASSERT_TRUE(PasswordIOTestAccess::closeButton(sheet)->isVisible());
    QFile file(destination);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().startsWith("Title,URL,Username,Password,Notes,OTPAuth\r\n"));
    EXPECT_TRUE(
        QDir(AppModelTestAccess::directory(exportFiles())).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    click(PasswordIOTestAccess::closeButton(sheet));
    EXPECT_FALSE(sheet->isVisible());
}

TEST_F(PasswordExportSheetTest, CancellingThePanelClosesTheSheetWithoutWriting)
{
    openVault();
    auto sheet = makeSheet();
    exportWith(*sheet);
    ASSERT_TRUE(waitUntil([&] { return PasswordIOTestAccess::savePanel(sheet) != nullptr; }));
    PasswordIOTestAccess::savePanel(sheet)->reject();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_FALSE(written());
    EXPECT_TRUE(toasts.empty());
}

TEST_F(PasswordExportSheetTest, ASheetClosedWhileTheCheckRunsOpensNoPanelAndWritesNothing)
{
    openVault();
    build.hold = true;
    auto sheet = makeSheet();
    exportWith(*sheet);
    ASSERT_TRUE(PasswordIOTestAccess::controller(sheet).busy());
    // Closed from the code (the vault closed, the host let go of it).
    sheet->close();
    EXPECT_FALSE(sheet->isVisible());
    // The build now ends successfully while its sheet still exists but is closed, so the result
    // has to be dropped.
    build.release();
    // There is no event to wait for when nothing should happen, so two rounds of events give the
    // resumed build the chance to open a panel if it were going to.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(PasswordIOTestAccess::savePanel(sheet), nullptr);
    EXPECT_TRUE(sheet->findChildren<QFileDialog *>().isEmpty());
    EXPECT_FALSE(written());
}

TEST_F(PasswordExportSheetTest, LockingWithThePanelOpenWritesNothingAndRemovesTheWorkFolder)
{
    openVault();
    auto sheet = makeSheet();
    // The fake build makes no work folder, so the test creates it; otherwise the check for its
    // removal would pass without proving anything.
    exportFiles().make();
    exportWith(*sheet);
    ASSERT_TRUE(waitUntil([&] { return PasswordIOTestAccess::savePanel(sheet) != nullptr; }));
    // Closing the sheet may delete the panel, so it is held in a QPointer, which turns null then.
    // The check below accepts a deleted panel as well as a hidden one.
    QPointer<QFileDialog> panel = PasswordIOTestAccess::savePanel(sheet);
    panel->selectFile(target.filePath(QStringLiteral("parolalar.csv")));
    // The lock clears the flag; the host closes the sheet from the code.
    sheet->close();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_TRUE(!panel || !panel->isVisible());
    QCoreApplication::processEvents();
    EXPECT_FALSE(written());
    EXPECT_FALSE(QFileInfo::exists(AppModelTestAccess::directory(exportFiles())));
    EXPECT_TRUE(PasswordIOTestAccess::masterField(sheet)->text().isEmpty());
}

TEST_F(PasswordExportSheetTest, TheBackgroundClosesTheFormButNotAnOpenPanel)
{
    openVault();
    {
        // No panel is open for this sheet, so going to the background closes it. The block
        // destroys it before the second sheet is made.
        auto sheet = makeSheet();
        gateContext.goToBackground();
        EXPECT_FALSE(sheet->isVisible());
    }
    auto sheet = makeSheet();
    exportWith(*sheet);
    ASSERT_TRUE(waitUntil([&] { return PasswordIOTestAccess::savePanel(sheet) != nullptr; }));
    gateContext.goToBackground();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(PasswordIOTestAccess::savePanel(sheet)->isVisible());
}

TEST_F(PasswordExportSheetTest, AFailedWriteShowsTheToastAndClosesTheSheet)
{
    openVault();
    failingWrite = true;
    auto sheet = makeSheet();
    exportWith(*sheet);
    ASSERT_TRUE(waitUntil([&] { return PasswordIOTestAccess::savePanel(sheet) != nullptr; }));
    PasswordIOTestAccess::savePanel(sheet)->selectFile(target.filePath(QStringLiteral("parolalar.csv")));
    static_cast<QDialog *>(PasswordIOTestAccess::savePanel(sheet))->accept();
    // heldWrite is null here, so the write throws at once, and the sheet closes instead of showing
    // a summary.
    ASSERT_TRUE(waitUntil([&] { return !sheet->isVisible(); }));
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0].text, QStringLiteral("Dosya kaydedilemedi."));
    EXPECT_EQ(toasts[0].seconds, 1.8);
    EXPECT_FALSE(written());
}

// The sheet goes away while the file is written (closed from the code, or
// closed and deleted as the main window does): the failure still reaches
// the user.
TEST_F(PasswordExportSheetTest, AWriteThatFailsAfterTheSheetClosedShowsTheToast)
{
    openVault();
    // In the first turn the closed sheet still exists, in the second it is destroyed while its
    // write is running. The toast therefore cannot depend on the sheet or on anything that dies
    // with it.
    for (const bool deleted : { false, true }) {
        SCOPED_TRACE(deleted ? "deleted" : "closed");
        toasts.clear();
        failingWrite = true;
        // New semaphores for each turn: go is released twice in a turn, by the test and by letGo,
        // and the spare count would let the next write through too early.
        heldWrite = std::make_shared<HeldWrite>();
        const std::shared_ptr<HeldWrite> held = heldWrite;
        // Never leaves the worker waiting, whatever fails below.
        const auto letGo = qScopeGuard([held] { held->go.release(); });
        auto sheet = makeSheet();
        exportWith(*sheet);
        ASSERT_TRUE(waitUntil([&] { return PasswordIOTestAccess::savePanel(sheet) != nullptr; }));
        PasswordIOTestAccess::savePanel(sheet)->selectFile(target.filePath(QStringLiteral("parolalar.csv")));
        static_cast<QDialog *>(PasswordIOTestAccess::savePanel(sheet))->accept();
        // Waits until the worker is inside the write, so that closing the sheet falls in the
        // middle of it and not before.
        ASSERT_TRUE(waitUntil([&] { return held->started.available() > 0; }));
        sheet->close();
        EXPECT_FALSE(sheet->isVisible());
        if (deleted)
            sheet.reset();
        EXPECT_TRUE(toasts.empty());
        held->go.release();
        ASSERT_TRUE(waitUntil([&] { return !toasts.empty(); }));
        EXPECT_EQ(toasts[0].text, QStringLiteral("Dosya kaydedilemedi."));
        EXPECT_EQ(toasts[0].seconds, 1.8);
        // One more round of events, in which a second toast for the same failure would show up.
        QCoreApplication::processEvents();
        EXPECT_EQ(toasts.size(), 1u);
        EXPECT_FALSE(written());
    }
}

TEST_F(PasswordExportSheetTest, TheGoogleLayoutSaysHowManyCodesItLeavesOut)
{
    // Four entries, of which the first three hold a code, so the expected 3 is the number of codes
    // and not of entries.
    std::vector<StoredItem> items;
    for (int i = 1; i <= 4; ++i) {
        PasswordPayload p = entry(QStringLiteral("Site %1").arg(i), QStringLiteral("https://site%1.com").arg(i));
        if (i <= 3)
            p.otpauth = QStringLiteral("otpauth://totp/S%1?secret=JBFHX9CSUMMI2IFV").arg(i);
        items.push_back(passwordItem(entryID(i), p));
    }
    // No export is started in this test, so the number in the line has to come from the entries of
    // the open vault and not from a build.
    openVault(std::move(items));
    auto sheet = makeSheet();
    const QString line = QStringLiteral("3 parolanın tek kullanımlık kodu Google biçiminde yazılmaz.");
    EXPECT_FALSE(PasswordIOTestAccess::texts(sheet).contains(line));
    click(PasswordIOTestAccess::formatButton(sheet, PasswordCSVFormat::google));
    EXPECT_TRUE(PasswordIOTestAccess::formatButton(sheet, PasswordCSVFormat::google)->isChecked());
    EXPECT_TRUE(PasswordIOTestAccess::texts(sheet).contains(line));
    click(PasswordIOTestAccess::formatButton(sheet, PasswordCSVFormat::apple));
    EXPECT_FALSE(PasswordIOTestAccess::texts(sheet).contains(line));
}

} // namespace
