// The one-time-code import sheet through its real widgets: the gate or
// none, the spinner, the preview's labels, confirming, the summary with the
// trash and the next QR, every error text, and late parse results dropped.

#include "passwordio/OTPImportSheet.h"

#include "passwordio/OTPImport.h"

#include "access/AccessTestAccess.h"
#include "access/PasswordGateView.h"
#include "app/ui/AppUITestAccess.h"
#include "app/ui/ProgressSpinner.h"
#include "app/ui/StyledButton.h"
#include "passwordio/PasswordIOTestAccess.h"
#include "passwords/PasswordViewTestSupport.h"
#include "platform/ThreadPools.h"
#include "support/AsyncTest.h"
#include "support/KeyboardChecks.h"
#include "vault/Vault.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QTest>

#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

using namespace pellum;
using namespace pellum::test;

namespace {

using Step = OTPImportController::Step;

const QString kGitHub = QStringLiteral("otpauth://totp/GitHub:ada?secret=JBFHX9CSUMMI2IFV&issuer=GitHub");
const QString kBank = QStringLiteral("otpauth://totp/Banka:ada?secret=KRSXG5CTMVRXEZLU&issuer=Banka");
// Has no issuer in the label or the query. The %40 is read as @, so the preview shows
// yalniz@hesap.
const QString kNoIssuer = QStringLiteral("otpauth://totp/yalniz%40hesap?secret=MFRGGZDFMZTWQ2LK");

// A parse the test lets finish when it wants.
struct HeldParser {
    // Guards open and started, which the worker and the test thread both touch.
    std::mutex mutex;
    std::condition_variable released;
    // Never goes back to false: once released, later parses run straight through.
    bool open = false;
    // Lets a test wait until a worker is really inside the parser.
    int started = 0;

    // The returned function keeps a pointer to this object, so the object has to outlive any parse
    // that uses it. A test that starts a parse must also call release(), or the worker waits
    // forever.
    OTPImportController::Parser parser()
    {
        return [this](const QByteArray &bytes) {
            {
                std::unique_lock lock(mutex);
                ++started;
                // Waiting gives up the mutex, so the test can read started and call release()
                // meanwhile. The condition also covers a release that came before the wait.
                released.wait(lock, [this] { return open; });
            }
            // The real parser runs once the lock is gone, so a held parse gives the same result as
            // an ordinary one.
            return parseOTPImport(bytes);
        };
    }
    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        released.notify_all();
    }
};

// Adds a folder for import files and a sheet shown on the base fixture's host. Tests pick the
// gate's state themselves with passGate() or closeGate() before they import.
class OTPImportSheetTest : public PasswordViewTest {
protected:
    void SetUp() override
    {
        PasswordViewTest::SetUp();
        // The gate asks for the PIN and waits for the test.
        biometrics.available = false;
        ASSERT_TRUE(files.isValid());
    }

    // The file is closed when f goes out of scope on return, so its bytes are on disk before the
    // caller hands the path to the sheet.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = files.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    // Without an argument the sheet parses with its usual parser. It is shown at once, because the
    // tests check visibility, focus and size.
    std::unique_ptr<OTPImportSheet> makeSheet(OTPImportController::Parser parser = {})
    {
        auto sheet = std::make_unique<OTPImportSheet>(host, std::move(parser));
        sheet->show();
        return sheet;
    }

    // Waits for the step and for idle together. The step stays at choose while a parse runs, so
    // the step alone could match too early.
    static bool waitForStep(OTPImportSheet &sheet, Step step)
    {
        return waitUntil(
            [&] { return PasswordIOTestAccess::controller(sheet).step() == step && !PasswordIOTestAccess::controller(sheet).busy(); });
    }
    // For imports that end where they began: a failure leaves the step at choose, so the end of
    // the work is the signal to wait for.
    static bool waitIdle(OTPImportSheet &sheet)
    {
        return waitUntil([&] { return !PasswordIOTestAccess::controller(sheet).busy(); });
    }

    // Removed with its contents when the fixture goes, including anything a test left behind.
    QTemporaryDir files;
};

TEST_F(OTPImportSheetTest, InsideTheGraceWindowTheParseStartsAtOnceWithTheSpinner)
{
    openVault();
    passGate();
    HeldParser held;
    auto sheet = makeSheet(held.parser());
    PasswordIOTestAccess::controller(sheet).fileImported(
        writeFile(QStringLiteral("codes.txt"), (kGitHub + u'\n' + kBank).toUtf8()));
    // The parser is still held, so this looks at the sheet in the middle of a parse: the step has
    // not moved, and the spinner is the sign of work.
    EXPECT_EQ(PasswordIOTestAccess::controller(sheet).step(), Step::choose);
    ASSERT_TRUE(PasswordIOTestAccess::spinner(sheet));
    EXPECT_TRUE(PasswordIOTestAccess::spinner(sheet)->isVisible());
    EXPECT_TRUE(AppUITestAccess::isTurning(PasswordIOTestAccess::spinner(sheet)));
    // While a parse runs no second file can be chosen.
    EXPECT_FALSE(PasswordIOTestAccess::chooseButton(sheet)->isEnabled());
    held.release();
    ASSERT_TRUE(waitForStep(*sheet, Step::preview));
    // The spinner is gone from the sheet, not just stopped.
    EXPECT_EQ(PasswordIOTestAccess::spinner(sheet), nullptr);
    EXPECT_EQ(PasswordIOTestAccess::previewRows(sheet).size(), 2);
    EXPECT_TRUE(PasswordIOTestAccess::confirmButton(sheet)->isVisible());
}

TEST_F(OTPImportSheetTest, OutsideTheGraceWindowTheGateComesFirstAndCancellingLeavesNothingPending)
{
    openVault();
    closeGate();
    auto sheet = makeSheet();
    const QString path = writeFile(QStringLiteral("codes.txt"), kGitHub.toUtf8());
    PasswordIOTestAccess::controller(sheet).fileImported(path);
    EXPECT_EQ(PasswordIOTestAccess::controller(sheet).step(), Step::gate);
    ASSERT_TRUE(PasswordIOTestAccess::gateView(sheet));
    EXPECT_EQ(AccessTestAccess::reason(PasswordIOTestAccess::gateView(sheet)), QStringLiteral("Kodları önizlemek için doğrula."));
    // The picked file waits behind the gate, and nothing has been parsed yet.
    EXPECT_TRUE(PasswordIOTestAccess::hasPending(PasswordIOTestAccess::controller(sheet)));

    // Escape in the gate step is the gate's cancel, not the sheet's close.
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(PasswordIOTestAccess::controller(sheet).step(), Step::choose);
    EXPECT_FALSE(PasswordIOTestAccess::hasPending(PasswordIOTestAccess::controller(sheet)));
    // Cancelling is not a failure, so the choose step shows no error.
    EXPECT_EQ(PasswordIOTestAccess::error(PasswordIOTestAccess::controller(sheet)), std::nullopt);

    // Picked again: the gate asks again; passing it starts the parse.
    PasswordIOTestAccess::controller(sheet).fileImported(path);
    ASSERT_EQ(PasswordIOTestAccess::controller(sheet).step(), Step::gate);
    // Emits the gate's own signal in place of typing a PIN. The parse starts within the signal,
    // which is why busy() is checked right after it.
    Q_EMIT PasswordIOTestAccess::gateView(sheet)->succeeded();
    EXPECT_TRUE(PasswordIOTestAccess::controller(sheet).busy());
    ASSERT_TRUE(waitForStep(*sheet, Step::preview));
}

TEST_F(OTPImportSheetTest, APreviewShowsEveryCodesFateAndNothingIsWrittenBeforeConfirming)
{
    PasswordPayload stored = entry(QStringLiteral("GitHub"), QStringLiteral("https://github.com"), QStringLiteral("ada"));
    // The stored entry has the very address that is imported below, which makes that code one the
    // vault already has.
    stored.otpauth = kGitHub;
    openVault({ passwordItem(entryID(1), stored) });
    passGate();
    auto sheet = makeSheet();
    // Three addresses, one line that is no address, an empty line and a comment. The last two
    // count as nothing, so the preview reports 3 codes found and 1 entry skipped.
    const QString text = kGitHub + u'\n' + kBank + u'\n' + kNoIssuer + QStringLiteral("\nbu bir adres değil\n\n# yorum\n");
    PasswordIOTestAccess::controller(sheet).fileImported(writeFile(QStringLiteral("codes.txt"), text.toUtf8()));
    ASSERT_TRUE(waitForStep(*sheet, Step::preview));
    const QStringList texts = PasswordIOTestAccess::texts(sheet);
    EXPECT_TRUE(texts.contains(QStringLiteral("3 kod bulundu. Onaylamadan hiçbir şey yazılmaz.")));
    EXPECT_TRUE(texts.contains(QStringLiteral("1 girdi atlanacak (HOTP, Steam ya da bozuk).")));
    const QList<QStringList> rows = PasswordIOTestAccess::previewRows(sheet);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0], (QStringList { QStringLiteral("GitHub"), QStringLiteral("ada"), QStringLiteral("Zaten var") }));
    EXPECT_EQ(rows[1], (QStringList { QStringLiteral("Banka"), QStringLiteral("ada"), QStringLiteral("Yeni") }));
    // Without an issuer the account is the row's only line.
    EXPECT_EQ(rows[2], (QStringList { QStringLiteral("yalniz@hesap"), QStringLiteral("Yeni") }));
    // Still just the entry the vault was opened with.
    EXPECT_EQ(vault->activePasswords().size(), 1u);

    // "Vazgeç" goes back to choosing and writes nothing.
    click(PasswordIOTestAccess::cancelButton(sheet));
    EXPECT_EQ(PasswordIOTestAccess::controller(sheet).step(), Step::choose);
    // Going back also drops the parsed codes, so the secrets don't wait in the controller for a
    // later confirm.
    EXPECT_FALSE(PasswordIOTestAccess::hasParsed(PasswordIOTestAccess::controller(sheet)));
    EXPECT_EQ(vault->activePasswords().size(), 1u);
}

TEST_F(OTPImportSheetTest, ConfirmingStoresTheCodesAndTheSummaryOffersTheTrash)
{
    openVault();
    passGate();
    auto sheet = makeSheet();
    // The second line is no address and gives the summary its one skipped entry. The file name has
    // a space and comes back in the message for a refused move.
    const QString path = writeFile(QStringLiteral("gizli kodlar.txt"), (kGitHub + QStringLiteral("\nbozuk")).toUtf8());
    PasswordIOTestAccess::controller(sheet).fileImported(path);
    ASSERT_TRUE(waitForStep(*sheet, Step::preview));
    click(PasswordIOTestAccess::confirmButton(sheet));
    // Checked without waiting: the codes are stored within the click.
    ASSERT_EQ(PasswordIOTestAccess::controller(sheet).step(), Step::result);
    EXPECT_EQ(vault->activePasswords().size(), 1u);
    QStringList texts = PasswordIOTestAccess::texts(sheet);
    for (const char16_t *t : { u"İçe aktarma tamamlandı", u"eklenen", u"kayda eklendi", u"zaten var",
             u"1 girdi atlandı (HOTP, Steam ya da bozuk).", u"Kodların çalıştığını görmeden eski uygulamadan silme.",
             u"Bu dosya gizli anahtarlar içerir. Şimdi silmeni öneririz." })
        EXPECT_TRUE(texts.contains(QString::fromUtf16(t))) << QString::fromUtf16(t).toStdString();
    EXPECT_EQ(texts.count(QStringLiteral("0")), 2); // attached and existing, shown even at 0
    // A plain list of addresses is not part of a larger export, so no next code is offered.
    EXPECT_EQ(PasswordIOTestAccess::nextButton(sheet), nullptr);

    // A refused move keeps the button and names the file.
    host.trashWorks = false;
    click(PasswordIOTestAccess::trashButton(sheet));
    EXPECT_TRUE(
        PasswordIOTestAccess::texts(sheet).contains(QStringLiteral("Dosya taşınamadı. Lütfen elle sil: gizli kodlar.txt")));
    // The button has to survive the refusal, since the next click tries the same file again.
    ASSERT_TRUE(PasswordIOTestAccess::trashButton(sheet));
    host.trashWorks = true;
    click(PasswordIOTestAccess::trashButton(sheet));
    EXPECT_TRUE(PasswordIOTestAccess::texts(sheet).contains(QStringLiteral("Dosya çöp kutusuna taşındı.")));
    EXPECT_EQ(PasswordIOTestAccess::trashButton(sheet), nullptr);
    // The file has really left its place, and the message is not the only change.
    EXPECT_FALSE(QFile::exists(path));

    // The summary stays when the application goes to the background.
    gateContext.goToBackground();
    // Unlike the gate and the preview, which the background sends back to choosing.
    EXPECT_EQ(PasswordIOTestAccess::controller(sheet).step(), Step::result);
    click(PasswordIOTestAccess::closeButton(sheet));
    EXPECT_FALSE(sheet->isVisible());
}

// A failed write must not cost the user the parsed codes: the second click stores them without
// picking the file again.
TEST_F(OTPImportSheetTest, AStoringErrorKeepsThePreviewForAnotherTry)
{
    openVault();
    passGate();
    auto sheet = makeSheet();
    PasswordIOTestAccess::controller(sheet).fileImported(writeFile(QStringLiteral("codes.txt"), kGitHub.toUtf8()));
    ASSERT_TRUE(waitForStep(*sheet, Step::preview));
    // Makes writes fail from here until the fault is lifted below, so the first confirm can't
    // save.
    fs.fault = FaultyFileSystem::Fault::write;
    click(PasswordIOTestAccess::confirmButton(sheet));
    EXPECT_EQ(PasswordIOTestAccess::controller(sheet).step(), Step::preview);
    EXPECT_TRUE(PasswordIOTestAccess::texts(sheet).contains(QStringLiteral("Kaydedilemedi.")));
    fs.fault = FaultyFileSystem::Fault::none;
    click(PasswordIOTestAccess::confirmButton(sheet));
    EXPECT_EQ(PasswordIOTestAccess::controller(sheet).step(), Step::result);
}

TEST_F(OTPImportSheetTest, AMultiPartExportLeadsToTheNextQRCode)
{
    openVault();
    passGate();
    QFile part(QStringLiteral(PELLUM_TEST_DATA "/part-2-of-3.bin"));
    ASSERT_TRUE(part.open(QIODevice::ReadOnly));
    // The part is binary and has to travel in a query. The URL alphabet uses - and _ where plain
    // Base64 has + and /, which a query could misread.
    const QString address = QStringLiteral("otpauth-migration://offline?data=")
        + QString::fromLatin1(part.readAll().toBase64(QByteArray::Base64UrlEncoding));
    auto sheet = makeSheet();
    PasswordIOTestAccess::controller(sheet).fileImported(writeFile(QStringLiteral("qr.txt"), address.toUtf8()));
    ASSERT_TRUE(waitForStep(*sheet, Step::preview));
    click(PasswordIOTestAccess::confirmButton(sheet));
    ASSERT_EQ(PasswordIOTestAccess::controller(sheet).step(), Step::result);
    // The file holds part 2 of 3, so the summary asks for another code instead of ending the
    // import.
    EXPECT_TRUE(PasswordIOTestAccess::texts(sheet).contains(QStringLiteral("2/3. QR okundu, sıradakini okut")));
    click(PasswordIOTestAccess::nextButton(sheet));
    EXPECT_EQ(PasswordIOTestAccess::controller(sheet).step(), Step::choose);
    // Nothing of the previous part's count is carried into the next choice.
    EXPECT_EQ(PasswordIOTestAccess::controller(sheet).state().batch, std::nullopt);
    EXPECT_TRUE(PasswordIOTestAccess::chooseButton(sheet)->isEnabled());
}

// Each failure ends at the choose step with its own text and a button that works again, so the
// user can pick another file straight away.
TEST_F(OTPImportSheetTest, EveryFailureIsATextAtTheChooseStep)
{
    openVault();
    passGate();
    struct Case {
        const char *name;
        QByteArray bytes;
        const char16_t *error;
    };
    // Comment and empty lines are not counted as skipped, while two lines of prose give "2 girdi
    // atlandı". The JSON has its db as one string and a key slot in its header, which is read as
    // encrypted. The lone \xff makes the next file invalid UTF-8, and the last one starts like a
    // PNG but has no picture behind it.
    const Case cases[] = {
        { "nothing.txt", "# yalnız yorum\n\n", u"Tek kullanımlık kod bulunamadı." },
        { "prose.txt", "bir satır\niki satır\n", u"Tek kullanımlık kod bulunamadı. 2 girdi atlandı." },
        { "aegis.json", R"({"version":1,"header":{"slots":[{}],"params":{}},"db":"c2lmcmVsaQ=="})",
            u"Bu dosya şifreli. Uygulamadan şifresiz dışa aktar." },
        { "latin1.txt", "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV\xff", u"Bu dosya tanınmadı." },
        { "fake.png", QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(64, 'x'), u"Görsel okunamadı." },
    };
    for (const Case &c : cases) {
        // A new sheet for each case, so an error left by the one before can't satisfy the check.
        auto sheet = makeSheet();
        PasswordIOTestAccess::controller(sheet).fileImported(writeFile(QString::fromLatin1(c.name), c.bytes));
        ASSERT_TRUE(waitIdle(*sheet)) << c.name;
        EXPECT_EQ(PasswordIOTestAccess::controller(sheet).step(), Step::choose) << c.name;
        EXPECT_TRUE(PasswordIOTestAccess::texts(sheet).contains(QString::fromUtf16(c.error))) << c.name;
        EXPECT_TRUE(PasswordIOTestAccess::chooseButton(sheet)->isEnabled()) << c.name;
    }
}

TEST_F(OTPImportSheetTest, FilesThatAreNotRegularOrTooLargeAreRefusedBeforeTheyAreRead)
{
    openVault();
    passGate();
    // Opening a pipe for reading normally blocks until someone writes to it, and nobody does here.
    // That the sheet becomes idle at all shows it did not wait on one.
    const QString fifo = files.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Writes the given start and then stretches the file to the wanted size. The added part reads
    // as zeros, so a 20 MB file needs no buffer of that size.
    const auto sized = [&](const QString &name, const QByteArray &head, qint64 size) {
        const QString path = writeFile(name, head);
        EXPECT_EQ(::truncate(QFile::encodeName(path).constData(), off_t(size)), 0);
        return path;
    };
    const QByteArray png("\x89PNG\r\n\x1a\n", 8);
    struct Case {
        QString path;
        const char16_t *error;
    };
    // One byte above 20'000'000 the size alone refuses the file, with a text for its kind. Exactly
    // at the limit the picture is read and fails for what is in it.
    const Case cases[] = {
        { fifo, u"Dosya okunamadı." },
        { files.path(), u"Dosya okunamadı." },
        { files.filePath(QStringLiteral("yok.txt")), u"Dosya okunamadı." },
        { sized(QStringLiteral("big.txt"), "otpauth://", 20'000'001), u"Dosya çok büyük. En çok 1 MB olabilir." },
        { sized(QStringLiteral("big.png"), png, 20'000'001),
            u"Görsel çok büyük. En çok 20 MB ve 100 megapiksel olabilir." },
        // Exactly at the limit the file is read; the text reader then
        // refuses it by its own limit.
        { sized(QStringLiteral("limit.txt"), "otpauth://", 20'000'000), u"Dosya çok büyük. En çok 1 MB olabilir." },
        { sized(QStringLiteral("limit.png"), png, 20'000'000), u"Görsel okunamadı." },
    };
    for (const Case &c : cases) {
        auto sheet = makeSheet();
        PasswordIOTestAccess::controller(sheet).fileImported(c.path);
        ASSERT_TRUE(waitIdle(*sheet));
        // Compares the controller's error itself, so a text with anything added to it would fail
        // too.
        EXPECT_EQ(PasswordIOTestAccess::error(PasswordIOTestAccess::controller(sheet)), QString::fromUtf16(c.error))
            << c.path.toStdString();
    }
}

TEST_F(OTPImportSheetTest, AParseOutlivingTheBackgroundEpochIsDropped)
{
    openVault();
    passGate();
    HeldParser held;
    auto sheet = makeSheet(held.parser());
    PasswordIOTestAccess::controller(sheet).fileImported(writeFile(QStringLiteral("codes.txt"), kGitHub.toUtf8()));
    ASSERT_TRUE(PasswordIOTestAccess::controller(sheet).busy());
    // Makes sure the worker is already inside the parser; otherwise the background could come
    // before the parse began and the test would prove less. The count is read under the mutex
    // because the worker writes it.
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(held.mutex);
        return held.started == 1;
    }));
    gateContext.goToBackground();
    // The worker is still held, yet the sheet is free again: it lets go of the run instead of
    // waiting for it.
    EXPECT_FALSE(PasswordIOTestAccess::controller(sheet).busy());
    EXPECT_EQ(PasswordIOTestAccess::spinner(sheet), nullptr);
    EXPECT_TRUE(PasswordIOTestAccess::chooseButton(sheet)->isEnabled());
    // The run's number after the background. A late result that was accepted or started anything
    // would show up against it.
    const qint64 run = PasswordIOTestAccess::run(PasswordIOTestAccess::controller(sheet));
    // Has to come before the wait on the pool, which would not end while the parser is held.
    held.release();
    // The worker's result arrives and changes nothing.
    platform::jobPool()->waitForDone();
    // Handles what the finished job queued for this thread, so the checks below come after the
    // late result had its chance.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(PasswordIOTestAccess::run(PasswordIOTestAccess::controller(sheet)), run);
    EXPECT_EQ(PasswordIOTestAccess::controller(sheet).step(), Step::choose);
    EXPECT_FALSE(PasswordIOTestAccess::hasParsed(PasswordIOTestAccess::controller(sheet)));
    EXPECT_EQ(PasswordIOTestAccess::error(PasswordIOTestAccess::controller(sheet)), std::nullopt);
}

TEST_F(OTPImportSheetTest, TheBackgroundLeavesTheGateAndThePreviewForChoosing)
{
    openVault();
    closeGate();
    auto sheet = makeSheet();
    const QString path = writeFile(QStringLiteral("codes.txt"), kGitHub.toUtf8());
    PasswordIOTestAccess::controller(sheet).fileImported(path);
    ASSERT_EQ(PasswordIOTestAccess::controller(sheet).step(), Step::gate);
    gateContext.goToBackground();
    EXPECT_EQ(PasswordIOTestAccess::controller(sheet).step(), Step::choose);
    // The file picked before the gate is forgotten, so passing the gate later can't start an old
    // import.
    EXPECT_FALSE(PasswordIOTestAccess::hasPending(PasswordIOTestAccess::controller(sheet)));

    // Opens the grace window for the second half, so this import goes straight to the preview
    // without the gate step.
    passGate();
    PasswordIOTestAccess::controller(sheet).fileImported(path);
    ASSERT_TRUE(waitForStep(*sheet, Step::preview));
    gateContext.goToBackground();
    EXPECT_EQ(PasswordIOTestAccess::controller(sheet).step(), Step::choose);
    // The parsed codes go together with the preview.
    EXPECT_FALSE(PasswordIOTestAccess::hasParsed(PasswordIOTestAccess::controller(sheet)));
}

TEST_F(OTPImportSheetTest, AParseFinishingAfterTheVaultClosedChangesNothing)
{
    openVault();
    passGate();
    HeldParser held;
    auto sheet = makeSheet(held.parser());
    PasswordIOTestAccess::controller(sheet).fileImported(writeFile(QStringLiteral("codes.txt"), kGitHub.toUtf8()));
    // Closes the vault while the parser is held, so the parse ends with nowhere to store its
    // codes.
    host.setVault(nullptr);
    held.release();
    ASSERT_TRUE(waitIdle(*sheet));
    // No preview and no codes, although the file itself was a good one.
    EXPECT_EQ(PasswordIOTestAccess::controller(sheet).step(), Step::choose);
    EXPECT_FALSE(PasswordIOTestAccess::hasParsed(PasswordIOTestAccess::controller(sheet)));
    // Confirming without a vault does nothing either.
    PasswordIOTestAccess::controller(sheet).confirm();
    EXPECT_EQ(PasswordIOTestAccess::controller(sheet).step(), Step::choose);
}

TEST_F(OTPImportSheetTest, TheCloseButtonAndEscapeCloseTheSheetAndDropTheRun)
{
    openVault();
    passGate();
    {
        // The X button first, on a sheet with nothing running.
        auto sheet = makeSheet();
        click(PasswordIOTestAccess::xButton(sheet));
        EXPECT_FALSE(sheet->isVisible());
    }
    HeldParser held;
    auto sheet = makeSheet(held.parser());
    PasswordIOTestAccess::controller(sheet).fileImported(writeFile(QStringLiteral("codes.txt"), kGitHub.toUtf8()));
    const qint64 run = PasswordIOTestAccess::run(PasswordIOTestAccess::controller(sheet));
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    EXPECT_FALSE(sheet->isVisible());
    // Closing moves the run number on, so the result still to come belongs to an older run.
    EXPECT_GT(PasswordIOTestAccess::run(PasswordIOTestAccess::controller(sheet)), run);
    EXPECT_FALSE(PasswordIOTestAccess::controller(sheet).busy());
    held.release();
    platform::jobPool()->waitForDone();
    QCoreApplication::processEvents();
    // The parser has finished by now, and its codes were still not taken in.
    EXPECT_FALSE(PasswordIOTestAccess::hasParsed(PasswordIOTestAccess::controller(sheet)));
}

TEST_F(OTPImportSheetTest, TheChooseButtonOpensAFilePickerWhoseFileIsRead)
{
    openVault();
    passGate();
    auto sheet = makeSheet();
    const QString path = writeFile(QStringLiteral("codes.txt"), kGitHub.toUtf8());
    click(PasswordIOTestAccess::chooseButton(sheet));
    QFileDialog *picker = PasswordIOTestAccess::filePicker(sheet);
    ASSERT_TRUE(picker);
    // Qt's own dialog rather than the platform's, so the test can select a file and accept it as
    // with any widget.
    EXPECT_TRUE(picker->testOption(QFileDialog::DontUseNativeDialog));
    picker->selectFile(path);
    // accept() is protected in QFileDialog but public in QDialog. The call through the base
    // pointer is virtual and still runs the file dialog's version.
    static_cast<QDialog *>(picker)->accept();
    ASSERT_TRUE(waitForStep(*sheet, Step::preview));
}

} // namespace

// The sheet is as tall as its step: the choice ends under its button, a
// preview under its buttons; a preview of many codes stops at the sheet's
// most and scrolls.
TEST_F(OTPImportSheetTest, TheSheetIsAsTallAsItsStepUpToItsMost)
{
    openVault({});
    passGate();
    auto sheet = makeSheet();
    // Distance from the button's lower edge to the sheet's, after a short wait for the layout. In
    // a sheet 300 high, a button whose lower edge is at 276 gives 24.
    const auto bottomGap = [&sheet](const QWidget *button) {
        QTest::qWait(50);
        return sheet->height() - button->mapTo(sheet.get(), QPoint(0, button->height())).y();
    };
    EXPECT_EQ(sheet->width(), 500);
    EXPECT_EQ(bottomGap(PasswordIOTestAccess::chooseButton(sheet)), 24);

    // Codes of their own secrets, one per line.
    const auto codes = [](int count) {
        // The 32 characters of Base32. A code's number is written with two of them, i / 32 and i %
        // 32, so 33 gives BB, and the secrets stay different for up to 1024 codes.
        const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567");
        QString lines;
        for (int i = 0; i < count; ++i)
            lines += QStringLiteral("otpauth://totp/Hesap%1:ada?secret=JBSWY3DPEHPK%2%3XP&issuer=Hesap%1\n")
                         .arg(i)
                         .arg(alphabet.at(i / 32))
                         .arg(alphabet.at(i % 32));
        return lines;
    };
    const QString few = codes(2);
    PasswordIOTestAccess::controller(sheet).fileImported(writeFile(QStringLiteral("few.txt"), few.toUtf8()));
    ASSERT_TRUE(waitForStep(*sheet, Step::preview));
    EXPECT_EQ(bottomGap(PasswordIOTestAccess::confirmButton(sheet)), 16);
    // Two codes stay under the sheet's greatest height, so the gap above is the natural one and
    // nothing has to scroll.
    EXPECT_LT(sheet->height(), 600);

    // Back to the choose step, from where the second file is imported.
    click(PasswordIOTestAccess::cancelButton(sheet));
    const QString many = codes(40);
    PasswordIOTestAccess::controller(sheet).fileImported(writeFile(QStringLiteral("many.txt"), many.toUtf8()));
    ASSERT_TRUE(waitForStep(*sheet, Step::preview));
    EXPECT_EQ(bottomGap(PasswordIOTestAccess::confirmButton(sheet)), 16) << "the buttons stay in view";
    // Forty codes reach the limit exactly. With the buttons still 16 from the edge, it is the list
    // that gives way.
    EXPECT_EQ(sheet->height(), 600);
}

// The sheet opens with the focus on "Dosya ya da görsel seç": Return there
// chooses a file instead of closing the sheet, and each later step gives
// the focus to its own primary button.
TEST_F(OTPImportSheetTest, ReturnChoosesAFileAndEachStepFocusesItsPrimaryButton)
{
    installAppKeyboard();
    openVault();
    passGate();
    auto sheet = makeSheet();
    // The sheet has to be the active window before a button in it can hold the keyboard focus.
    sheet->activateWindow();
    ASSERT_TRUE(waitForFocus(PasswordIOTestAccess::chooseButton(sheet)));
    // Sent to whatever has the focus rather than to the button itself, so the key goes where a
    // user's would.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(sheet->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return PasswordIOTestAccess::filePicker(sheet) != nullptr; }, 5000));
    PasswordIOTestAccess::filePicker(sheet)->reject();
    // The picker has to be gone before the next import, so that it can't keep the focus from the
    // preview's button.
    ASSERT_TRUE(QTest::qWaitFor([&] { return PasswordIOTestAccess::filePicker(sheet) == nullptr; }, 5000));

    PasswordIOTestAccess::controller(sheet).fileImported(writeFile(QStringLiteral("codes.txt"), kGitHub.toUtf8()));
    ASSERT_TRUE(waitForStep(*sheet, Step::preview));
    EXPECT_TRUE(waitForFocus(PasswordIOTestAccess::confirmButton(sheet)));
}
