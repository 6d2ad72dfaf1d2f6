/*
 * Follows a CSV file of passwords from the picked path to the vault and the sheets that report on
 * it. An import reads the file's bytes, has a reader parse and plan them, writes the planned
 * entries to the vault, and leaves either an error text or an outcome in the shared UI state.
 * PasswordSheetHost watches that state and shows the alert or the result sheet; closing either one
 * clears its value. Most imports use a small reader built here, so that its refusals and its
 * timing can be controlled. The vault starts out closed, and a test that imports entries must open
 * it first.
 */
#include "PasswordViewTestSupport.h"

#include "app/ui/AppUITestAccess.h"
#include "app/ui/ConfirmSheet.h"
#include "app/ui/StyledButton.h"
#include "passwordio/PasswordImporter.h"
#include "passwords/PasswordCSVImport.h"
#include "passwords/PasswordSheets.h"
#include "passwords/PasswordsTestAccess.h"

#include <QFile>
#include <QLabel>
#include <QSemaphore>
#include <QTemporaryDir>

#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace pellum::test {
namespace {

// Thrown by the reader's parse for a file without content. refusalOf recognises it by its type;
// the message is not used.
struct EmptyCSV : std::runtime_error {
    EmptyCSV()
        : std::runtime_error("empty")
    { }
};
// Thrown when the header has no "password"; a type of its own lets refusalOf tell it from an empty
// file.
struct NoPasswordColumn : std::runtime_error {
    NoPasswordColumn()
        : std::runtime_error("no column")
    { }
};

// A reader of "title,password" lines, one entry per line, that refuses an
// empty file and a header without "password".
PasswordCSVReader fakeReader(int *reads = nullptr)
{
    PasswordCSVReader r;
    // The counter is captured as a pointer and must outlive the reader; null means no counting. It
    // goes up before any check, so a refused file counts as read too.
    r.importer.parse = [reads](const QByteArray &bytes, Date now) {
        if (reads)
            ++*reads;
        // Trimmed first, so the line break at the end does not make an extra row:
        // "title,password\nA,1\n" gives two lines and one entry.
        const QList<QByteArray> lines = bytes.trimmed().split('\n');
        if (bytes.trimmed().isEmpty())
            throw EmptyCSV();
        // Comes after the check for an empty file, so that such a file is not reported as one
        // lacking the column.
        if (!lines.front().contains("password"))
            throw NoPasswordColumn();
        ParsedPasswordCSV parsed;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> cells = lines[i].split(',');
            PasswordPayload p;
            // Cells are taken by position, whatever the header says. value() gives an empty cell
            // when a line is too short, where indexing would go out of range.
            p.title = QString::fromUtf8(cells.value(0));
            p.password = QString::fromUtf8(cells.value(1));
            p.createdAt = now;
            p.modifiedAt = now;
            parsed.entries.push_back(p);
            ++parsed.rows;
        }
        // Fixed for any file, which is why the result sheet further down names Google.
        parsed.source = PasswordPayload::Source::google;
        return parsed;
    };
    // Ignores the entries already in the vault and plans to add whatever was parsed. Importing one
    // file twice therefore stores its entries twice.
    r.importer.plan = [](const ParsedPasswordCSV &parsed, const std::vector<PasswordEntry> &) {
        PasswordImportPlan plan;
        plan.toAdd = parsed.entries;
        plan.result.source = parsed.source;
        plan.result.rows = parsed.rows;
        plan.result.added = int(parsed.entries.size());
        return plan;
    };
    // An exception_ptr can't be asked for its type, so it is thrown again and caught by type. An
    // exception of another type gives no refusal.
    r.refusalOf = [](const std::exception_ptr &e) -> std::optional<PasswordCSVReader::Refusal> {
        try {
            std::rethrow_exception(e);
        } catch (const EmptyCSV &) {
            return PasswordCSVReader::Refusal::emptyFile;
        } catch (const NoPasswordColumn &) {
            return PasswordCSVReader::Refusal::missingPasswordColumn;
        } catch (...) {
            return std::nullopt;
        }
    };
    return r;
}

// Adds a temporary folder for the files to import. It does not open the vault, which the test of
// the locked vault depends on.
class SheetsTest : public PasswordViewTest {
protected:
    // Creates the file, or replaces one of the same name, and returns its path. The QFile is
    // closed on return, so the bytes are written out before a caller reads them.
    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString p = files.path() + QLatin1Char('/') + name;
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return p;
    }
    QTemporaryDir files;
};

TEST_F(SheetsTest, PickedFileIsReadOnlyWhenItIsARegularFileWithinTheLimit)
{
    const QString fifo = files.path() + QStringLiteral("/boru");
    // Opening a FIFO for reading normally blocks until a writer comes, so a reader that didn't
    // look at the kind of file first could hang here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString big = files.path() + QStringLiteral("/buyuk.csv");
    const QString exact = files.path() + QStringLiteral("/tam.csv");
    // The two sizes lie on either side of the limit: 67108864 bytes must still be read and
    // 67108865 must be refused.
    for (const auto &[path, size] : { std::pair { big, kMaxCSVFileBytes + 1 }, std::pair { exact, kMaxCSVFileBytes } }) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(size)); // sparse: no disk used
    }
    // A size means the file must be read with that many bytes; no size means it must be refused.
    // An empty file is therefore read, with size 0.
    struct Case {
        const char *name;
        QString path;
        std::optional<qsizetype> size;
    };
    for (const Case &c : { Case { "plain file", file(QStringLiteral("a.csv"), "x,y\n"), 4 },
             Case { "empty file", file(QStringLiteral("bos.csv"), {}), 0 }, Case { "a folder", files.path(), {} },
             Case { "a FIFO without a writer", fifo, {} }, Case { "missing", files.path() + QStringLiteral("/yok"), {} },
             Case { "one byte past 64 MiB", big, {} }, Case { "exactly 64 MiB", exact, kMaxCSVFileBytes } }) {
        SCOPED_TRACE(c.name);
        const std::optional<QByteArray> bytes = readPickedCSVFile(c.path);
        // Has to stop the test on a mismatch, since *c.size below needs a value to be there.
        ASSERT_EQ(bytes.has_value(), c.size.has_value());
        if (bytes) {
            EXPECT_EQ(bytes->size(), *c.size);
        }
    }
}

TEST_F(SheetsTest, ImportTextsOfTheFakeReader)
{
    openVault();
    const PasswordCSVReader reader = fakeReader();
    // The exact message that the import should leave for the path.
    struct Case {
        const char *name;
        QString path;
        QString error;
    };
    const QString fifo = files.path() + QStringLiteral("/boru");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString big = files.path() + QStringLiteral("/buyuk.csv");
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(kMaxCSVFileBytes + 1)); // sparse: no disk used
    }
    // The file with a space and a line break has two bytes but is empty once trimmed. The folder
    // and the FIFO share the general message, while the other refusals say what to do or what is
    // wrong.
    for (const Case &c : { Case { "empty", file(QStringLiteral("bos.csv"), " \n"), QStringLiteral("Dosya boş.") },
             Case { "beyond the cap", big, QStringLiteral("Dosya çok büyük. En çok 64 MB olabilir.") },
             Case { "no password column", file(QStringLiteral("b.csv"), "name,url\nx,y\n"),
                 QStringLiteral("Dosyada \"password\" sütunu yok. Apple ya da Google parola dışa aktarımı seç.") },
             Case { "folder", files.path(), QStringLiteral("Dosya okunamadı.") },
             Case { "FIFO", fifo, QStringLiteral("Dosya okunamadı.") } }) {
        SCOPED_TRACE(c.name);
        // Cleared first, so the message checked below comes from this case and not from the one
        // before.
        ui.setImportError(std::nullopt);
        awaitTask(importPasswordCSVFile(host, ui, reader, c.path));
        EXPECT_EQ(ui.importError(), c.error);
        EXPECT_FALSE(ui.importOutcome());
    }
    EXPECT_TRUE(vault->activePasswords().empty());
    // A write of the vault that fails is not a success either.
    failSaves();
    ui.setImportError(std::nullopt);
    // The file itself is in order, so the failing save is the one thing that can cause the error.
    awaitTask(importPasswordCSVFile(host, ui, reader, file(QStringLiteral("c.csv"), "title,password\nA,1\n")));
    EXPECT_EQ(ui.importError(), QStringLiteral("Dosya okunamadı."));
    EXPECT_FALSE(ui.importOutcome());
}

// The vault is left closed. The import must give up before parsing, which the count of 0 shows,
// and without an error or a result.
TEST_F(SheetsTest, LockedVaultImportsNothingAndShowsNothing)
{
    int reads = 0;
    awaitTask(importPasswordCSVFile(host, ui, fakeReader(&reads), file(QStringLiteral("a.csv"), "title,password\nA,1\n")));
    EXPECT_EQ(reads, 0);
    EXPECT_FALSE(ui.importError());
    EXPECT_FALSE(ui.importOutcome());
}

TEST_F(SheetsTest, OneFileTwiceOpensTheResultTwiceAndTheSheetOffersTheTrash)
{
    openVault();
    QWidget window;
    window.resize(900, 700);
    window.show();
    // Created before the import, so that it sees the outcome arrive and opens the result sheet.
    PasswordSheetHost sheets(&window, host, ui);
    const QString path = file(QStringLiteral("parolalar.csv"), "title,password\nA,1\nB,2\n");
    awaitTask(importPasswordCSVFile(host, ui, fakeReader(), path));
    ASSERT_TRUE(PasswordsTestAccess::resultSheet(sheets));
    // Each import gets an id of its own. It is what tells the second result from the first, as
    // both come from the same file.
    const QUuid first = PasswordsTestAccess::resultSheet(sheets)->outcome().id;
    const QStringList texts = PasswordsTestAccess::texts(PasswordsTestAccess::resultSheet(sheets));
    EXPECT_TRUE(texts.contains(QStringLiteral("Google Parola Yöneticisi · 2 satır okundu")));
    // Two entries added and none found to exist already, with the three captions of the counts.
    for (const QString &t : { QStringLiteral("2"), QStringLiteral("0"), QStringLiteral("eklenen"),
             QStringLiteral("zaten var"), QStringLiteral("gözden geçirilecek") })
        EXPECT_TRUE(texts.contains(t)) << t.toStdString();
    // The lines about added codes and skipped rows must be missing, because their counts are zero.
    for (const QString &t : texts)
        EXPECT_FALSE(t.contains(QStringLiteral("kayda kod eklendi")) || t.contains(QStringLiteral("atlandı")));

    awaitTask(importPasswordCSVFile(host, ui, fakeReader(), path));
    ASSERT_TRUE(PasswordsTestAccess::resultSheet(sheets));
    EXPECT_NE(PasswordsTestAccess::resultSheet(sheets)->outcome().id, first);
    // Two entries from each import, as the reader's plan does not look for duplicates.
    EXPECT_EQ(vault->activePasswords().size(), 4u);

    // A file that vanished: the message names the file only.
    QFile::remove(path);
    // Makes moving to the trash fail. The message must give the file's name without its folder,
    // and the button must stay for another try.
    host.trashWorks = false;
    click(PasswordsTestAccess::trashButton(PasswordsTestAccess::resultSheet(sheets)));
    EXPECT_EQ(PasswordsTestAccess::trashError(PasswordsTestAccess::resultSheet(sheets)),
        QStringLiteral("Dosya taşınamadı. Lütfen elle sil: parolalar.csv"));
    EXPECT_TRUE(PasswordsTestAccess::trashButton(PasswordsTestAccess::resultSheet(sheets))->isVisibleTo(PasswordsTestAccess::resultSheet(sheets)));
    host.trashWorks = true;
    // The file was removed above, so it is made again for the trash to have something to move.
    file(QStringLiteral("parolalar.csv"), "x");
    click(PasswordsTestAccess::trashButton(PasswordsTestAccess::resultSheet(sheets)));
    EXPECT_TRUE(PasswordsTestAccess::trashed(PasswordsTestAccess::resultSheet(sheets)));
    EXPECT_FALSE(
        PasswordsTestAccess::trashButton(PasswordsTestAccess::resultSheet(sheets))->isVisibleTo(PasswordsTestAccess::resultSheet(sheets)));
    EXPECT_FALSE(QFile::exists(path));

    // Closing the sheet clears the outcome in the UI state, not just the window.
    click(PasswordsTestAccess::closeButton(PasswordsTestAccess::resultSheet(sheets)));
    EXPECT_FALSE(ui.importOutcome());
}

// A vault item has a largest sealed size. One entry beyond it must not stop the import: the others
// are stored and the result counts the one left out.
TEST_F(SheetsTest, AnEntryTooLongForOneItemIsLeftOutAndNamedInTheResult)
{
    openVault();
    QWidget window;
    window.resize(900, 700);
    window.show();
    PasswordSheetHost sheets(&window, host, ui);
    // One quoted field of 3 MB, line breaks and commas inside, between two
    // ordinary rows.
    const QByteArray huge = "\"" + QByteArray(1'500'000, 'a') + "\n,\"\"" + QByteArray(1'500'000, 'b') + "\"";
    // The long note belongs to bob's row in the middle, so both the row before it and the row
    // after it must come through. Unquoted it has 3000003 characters: two runs of 1500000 with a
    // line break, a comma and one quote between them.
    const QString path = file(QStringLiteral("uzun.csv"),
        "name,url,username,password,note\nA,a.com,ada,1,\nB,b.com,bob,2," + huge + "\nC,c.com,cem,3,\n");
    // Uses csvFileReader because quoting and the length limit are what is tested here, and the
    // small reader knows neither.
    awaitTask(importPasswordCSVFile(host, ui, csvFileReader(), path));
    ASSERT_TRUE(ui.importOutcome());
    // The break and comma inside quotes must not split the row. The three rows then add up as 2
    // added and 1 skipped.
    EXPECT_EQ(ui.importOutcome()->result.rows, 3);
    EXPECT_EQ(ui.importOutcome()->result.added, 2);
    EXPECT_EQ(ui.importOutcome()->result.skippedTooLong, 1);
    ASSERT_EQ(vault->activePasswords().size(), 2u);
    for (const PasswordEntry &e : vault->activePasswords())
        EXPECT_NE(e.payload.username, QStringLiteral("bob"));
    // Checks the stored items by their sealed size, which is what the limit applies to.
    for (const StoredItem &item : store->file.items)
        EXPECT_LE(item.payload.size(), kMaxSealedItemLength);
    ASSERT_TRUE(PasswordsTestAccess::resultSheet(sheets));
    EXPECT_TRUE(PasswordsTestAccess::texts(PasswordsTestAccess::resultSheet(sheets))
                    .contains(QStringLiteral("1 satır kaydedilemeyecek kadar uzun olduğu için atlandı.")));
}

TEST_F(SheetsTest, AVaultLockedWhileTheFileIsReadTakesNothing)
{
    openVault();
    // Kept to look into the vault after the host has been told that there is none.
    Vault *opened = vault.get();
    // The read is held until the vault is locked: a read that came back at
    // once would let the import finish before the lock.
    PasswordCSVReader reader = fakeReader();
    // Shared between the test and the wrapped parse, so it lives as long as either of them needs
    // it.
    auto held = std::make_shared<QSemaphore>();
    // The old parse is copied into the lambda before the assignment replaces it, so the call
    // inside reaches the original and not itself.
    reader.importer.parse = [held, parse = reader.importer.parse](const QByteArray &bytes, Date now) {
        // Blocks until the test releases it. Parsing must therefore run on another thread than the
        // test, or the release would not be reached.
        held->acquire();
        return parse(bytes, now);
    };
    // The task is kept instead of awaited, so that the vault can be locked while the import is
    // still under way.
    auto import = capture(
        importPasswordCSVFile(host, ui, reader, file(QStringLiteral("a.csv"), "title,password\nA,1\n")));
    // Locked before the read comes back.
    host.setVault(nullptr);
    held->release();
    awaitTask(std::move(import));
    // Ends as silently as an import begun with a locked vault: no error, no result and no entry in
    // the vault that was open at the start.
    EXPECT_FALSE(ui.importError());
    EXPECT_FALSE(ui.importOutcome());
    EXPECT_TRUE(opened->activePasswords().empty());
}

// A large file takes seconds to read: the toast says the import runs until
// it ends, then goes; a toast shown meanwhile by something else stays. A
// small file is done before it shows.
TEST_F(SheetsTest, AnImportUnderWayShowsProgressUntilItEnds)
{
    openVault();
    const QString importing = QStringLiteral("Parolalar içe aktarılıyor…");
    // Runs once with the progress toast left alone and once with another toast put in its place.
    for (const bool replaced : { false, true }) {
        SCOPED_TRACE(replaced ? "another toast meanwhile" : "alone");
        PasswordCSVReader reader = fakeReader();
        auto held = std::make_shared<QSemaphore>();
        reader.importer.parse = [held, parse = reader.importer.parse](const QByteArray &bytes, Date now) {
            held->acquire();
            return parse(bytes, now);
        };
        auto import = capture(
            importPasswordCSVFile(host, ui, reader, file(QStringLiteral("a.csv"), "title,password\nA,1\n")));
        // The toast comes with a delay. As the parse is held, the import can't end before the
        // toast has appeared.
        ASSERT_TRUE(waitUntil([&] { return ui.toast() == importing; }));
        EXPECT_EQ(ui.toastKind(), UIState::ToastKind::progress);
        if (replaced)
            ui.showToast(QStringLiteral("Kaydedildi"), 60);
        held->release();
        awaitTask(std::move(import));
        ASSERT_TRUE(ui.importOutcome());
        // At its end the import takes away its own toast but must leave one that has replaced it.
        EXPECT_EQ(ui.toast(), replaced ? std::optional<QString>(QStringLiteral("Kaydedildi")) : std::nullopt);
        // Reset for the next round, where a toast or an outcome left over would satisfy the checks
        // too early.
        ui.setToast(std::nullopt);
        ui.setImportOutcome(std::nullopt);
    }
    awaitTask(importPasswordCSVFile(host, ui, fakeReader(), file(QStringLiteral("b.csv"), "title,password\nB,2\n")));
    // The import is done already; the wait gives a delayed toast time to turn up if it had not
    // been called off.
    QTest::qWait(400);
    EXPECT_FALSE(ui.toast());
}

TEST_F(SheetsTest, ErrorAlertClearsTheErrorWhenClosed)
{
    QWidget window;
    window.show();
    PasswordSheetHost sheets(&window, host, ui);
    // Setting the error is enough to open the alert, with no import involved.
    ui.setImportError(QStringLiteral("Dosya boş."));
    ASSERT_TRUE(PasswordsTestAccess::errorAlert(sheets));
    EXPECT_EQ(AppUITestAccess::title(PasswordsTestAccess::errorAlert(sheets)), QStringLiteral("İçe aktarılamadı"));
    EXPECT_EQ(AppUITestAccess::message(PasswordsTestAccess::errorAlert(sheets)), QStringLiteral("Dosya boş."));
    click(AppUITestAccess::cancelButton(PasswordsTestAccess::errorAlert(sheets)));
    EXPECT_FALSE(ui.importError());
}

// A change between light and dark must recolour an open sheet without losing what it shows, here
// the error about the trash.
TEST_F(SheetsTest, ResultSheetFollowsALaterAppearanceChangeAndKeepsItsState)
{
    QWidget window;
    setForcedAppearance(&window, Appearance::light);
    window.show();
    ImportOutcome outcome;
    outcome.result.rows = 2;
    outcome.result.added = 2;
    outcome.fileURL = QUrl::fromLocalFile(files.filePath(QStringLiteral("gitti.csv")));
    // Declared after the window that is its parent, so it is destroyed first and the parent
    // doesn't try to delete an object on the stack.
    ImportResultView view(host, outcome, &window);
    view.show();
    host.trashWorks = false;
    // Brings up the error before any change of appearance; it is the state that has to survive.
    click(PasswordsTestAccess::trashButton(view));
    const QString error = QStringLiteral("Dosya taşınamadı. Lütfen elle sil: gitti.csv");
    ASSERT_EQ(PasswordsTestAccess::trashError(view), error);

    // Finds the label by its text at each call, so it still works if the labels were replaced by a
    // change. Without such a label it returns an invalid colour.
    const auto titleInk = [&view] {
        for (QLabel *l : view.findChildren<QLabel *>())
            if (l->text() == QStringLiteral("İçe aktarma tamamlandı"))
                return l->palette().color(QPalette::WindowText);
        return QColor();
    };
    EXPECT_EQ(titleInk(), Palette::light().ink);
    // Goes to dark and back to light, so colours that were set once and then kept would fail in
    // one of the rounds.
    for (const Appearance appearance : { Appearance::dark, Appearance::light }) {
        SCOPED_TRACE(appearance == Appearance::dark ? "dark" : "light");
        setForcedAppearance(&window, appearance);
        // Lets the events that follow the change reach the view before its colours are read.
        QApplication::processEvents();
        EXPECT_EQ(appearanceOf(&view), appearance);
        EXPECT_EQ(titleInk(), Palette::of(appearance).ink);
        EXPECT_EQ(PasswordsTestAccess::xButton(view)->buttonStyle().iconColor, Palette::of(appearance).textSecondary);
        EXPECT_EQ(PasswordsTestAccess::trashError(view), error);
        EXPECT_TRUE(PasswordsTestAccess::trashButton(view)->isVisibleTo(&view));
    }
}

TEST_F(SheetsTest, CountLinesAppearOnlyAboveZero)
{
    ImportOutcome outcome;
    outcome.result.source = PasswordPayload::Source::apple;
    // The counts 1, 2, 3 and 4 are all different, so a line that took its number from the wrong
    // field would not match its text.
    outcome.result.rows = 7;
    outcome.result.codeAdded = 1;
    outcome.result.invalidCodes = 2;
    outcome.result.skippedEmpty = 3;
    outcome.result.skippedTooLong = 4;
    // Has no parent and is not shown; its texts can be read without that.
    ImportResultView view(host, outcome);
    const QStringList texts = PasswordsTestAccess::texts(view);
    for (const QString &t : { QStringLiteral("Apple Parolalar · 7 satır okundu"), QStringLiteral("1 kayda kod eklendi."),
             QStringLiteral("2 satırın kodu tanınmadı, kodsuz okundu."),
             QStringLiteral("3 satır parolası ve kodu boş olduğu için atlandı."),
             QStringLiteral("4 satır kaydedilemeyecek kadar uzun olduğu için atlandı.") })
        EXPECT_TRUE(texts.contains(t)) << t.toStdString();
}

} // namespace
} // namespace pellum::test
