// The export work folder and the delivery of a finished file.

#include "app/model/AppModelTestAccess.h"
#include "app/model/ExportTempFiles.h"
#include "platform/MemoryFile.h"
#include "platform/ThreadPools.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThreadPool>

#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace pellum {
namespace {

// The ASSERT leaves only this helper, so a calling test runs on after a failed open. WriteOnly
// truncates an existing file, and the bytes are flushed when f closes at the end of the scope.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

using test::readAll;

// Permission bits of the entry itself: lstat does not follow a link. A regular file with st_mode
// 0100600 gives 0600. The failure value 0xFFFF lies outside the mask 07777, so it can never equal
// a real mode.
unsigned modeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0xFFFF;
}

// Hidden and System are included so that a forgotten temporary file with a dot name, a FIFO or a
// broken link shows up too. The list is sorted by name, which the comparisons with fixed lists
// rely on. A folder that does not exist gives an empty list.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

class ExportTempFilesTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString base() const { return dir.filePath(QStringLiteral("work")); }
    // Must stay below dir: its initialiser reads the path of dir, and it is destroyed before the
    // temporary folder is removed.
    ExportTempFiles files { platform::PrivateWorkFolders(dir.filePath(QStringLiteral("work"))), QStringLiteral("export") };
    QString out() const { return dir.filePath(QStringLiteral("out")); }

    void SetUp() override { ASSERT_TRUE(QDir().mkdir(out())); }
};

TEST_F(ExportTempFilesTest, RunFoldersAreFreshPrivateAndGoWithClear)
{
    const QString a = files.make();
    // No clear() in between, so both runs exist side by side and need different names.
    const QString b = files.make();
    EXPECT_NE(a, b);
    EXPECT_EQ(QFileInfo(a).absolutePath(), AppModelTestAccess::directory(files));
    EXPECT_EQ(QFileInfo(b).absolutePath(), AppModelTestAccess::directory(files));
    EXPECT_TRUE(entries(a).isEmpty());
    EXPECT_EQ(modeOf(a), 0700u);
    EXPECT_EQ(modeOf(AppModelTestAccess::directory(files)), 0700u);
    EXPECT_EQ(QFileInfo(a).fileName(), QFileInfo(a).fileName().toLower());
    // Gives clear() a run with content, which a plain removal of an empty folder could not handle.
    writeFile(a + QStringLiteral("/big.bin"), QByteArray(1000, 'x'));

    files.clear();
    // The root has to be gone from its path as soon as clear() returns. What lies under base() is
    // checked only after the job pool is idle, since the deletion may finish there.
    EXPECT_FALSE(QFileInfo::exists(AppModelTestAccess::directory(files)));
    platform::jobPool()->waitForDone();
    EXPECT_TRUE(entries(base()).isEmpty()) << entries(base()).join(QLatin1Char(' ')).toStdString();
    // A late write into a cleared run fails rather than making the root again.
    EXPECT_FALSE(QDir().mkdir(a));
    files.clear(); // nothing there: nothing reported
    // The root was cleared above, so make() has to build it again along with the run folder.
    const QString c = files.make();
    EXPECT_TRUE(QFileInfo(c).isDir());
}

TEST_F(ExportTempFilesTest, DeliveryCopiesOrReplacesAndLeavesNothingBeside)
{
    const QString source = files.make() + QStringLiteral("/a.md");
    writeFile(source, "yeni");
    const QString target = out() + QStringLiteral("/Not.md");
    ExportTempFiles::deliver(source, target);
    EXPECT_EQ(readAll(target), QByteArray("yeni"));
    EXPECT_EQ(modeOf(target), 0600u);
    // Delivery copies: the source stays and is written and delivered again below.
    EXPECT_EQ(readAll(source), QByteArray("yeni"));

    // The old text is longer on purpose: 25 bytes against the 6 of "ikinci". Writing over it
    // without truncating would leave 19 old bytes at the end.
    writeFile(target, "eski, daha uzun bir metin");
    writeFile(source, "ikinci");
    ExportTempFiles::deliver(source, target);
    EXPECT_EQ(readAll(target), QByteArray("ikinci"));
    // Exactly one entry: a temporary file left beside the target would appear here, even a hidden
    // one.
    EXPECT_EQ(entries(out()), QStringList { QStringLiteral("Not.md") });

    // A link at the destination is replaced itself; what it pointed at stays.
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    writeFile(elsewhere, "dokunma");
    const QString link = out() + QStringLiteral("/link.md");
    ASSERT_TRUE(QFile::link(elsewhere, link));
    ExportTempFiles::deliver(source, link);
    EXPECT_EQ(readAll(elsewhere), QByteArray("dokunma"));
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readAll(link), QByteArray("ikinci"));
}

TEST_F(ExportTempFilesTest, FailuresTouchNothingAndLeaveNoTemporaryFile)
{
    const QString run = files.make();
    const QString source = run + QStringLiteral("/a.pdf");
    writeFile(source, "pdf");
    const QString target = out() + QStringLiteral("/Rapor.pdf");
    writeFile(target, "eski");

    // A source that is gone, a folder or a FIFO (which must not hang).
    const QString fifo = run + QStringLiteral("/fifo");
    // Nobody opens the FIFO for writing, so a plain blocking open for reading would wait forever.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString &bad : { run + QStringLiteral("/gone.pdf"), run, fifo }) {
        SCOPED_TRACE(bad.toStdString());
        try {
            ExportTempFiles::deliver(bad, target);
            // Reached only when deliver() returns normally. It records the failure and lets the
            // loop go on to the next source.
            ADD_FAILURE() << "delivered";
        } catch (const ExportError &e) {
            EXPECT_EQ(e.errorDescription(), QStringLiteral("Dışa aktarma tamamlanamadı."));
        }
        // The target exists and could have been replaced, so the old text shows that the source
        // was refused before the target was touched.
        EXPECT_EQ(readAll(target), QByteArray("eski"));
    }

    // A folder in the file's place, and a file in the folder's place.
    const QString folderInTheWay = out() + QStringLiteral("/Klasör.pdf");
    ASSERT_TRUE(QDir().mkdir(folderInTheWay));
    writeFile(folderInTheWay + QStringLiteral("/içinde"), "kalır");
    // Trouble at the destination comes out as std::system_error, whereas the bad sources above
    // gave an ExportError with a text for the user.
    EXPECT_THROW(ExportTempFiles::deliver(source, folderInTheWay), std::system_error);
    EXPECT_EQ(readAll(folderInTheWay + QStringLiteral("/içinde")), QByteArray("kalır"));
    // Here the target, a regular file, stands where the path needs a folder.
    EXPECT_THROW(ExportTempFiles::deliver(source, target + QStringLiteral("/x.pdf")), std::system_error);
    EXPECT_EQ(readAll(target), QByteArray("eski"));
    EXPECT_EQ(entries(out()), (QStringList { QStringLiteral("Klasör.pdf"), QStringLiteral("Rapor.pdf") }));
}

// The note export's output lives in a memory file; a lock empties it, and a
// delivery that finds it emptied, or of another size than the run made,
// writes nothing.
TEST_F(ExportTempFilesTest, AMemoryFileIsDeliveredOnlyWhole)
{
    const std::shared_ptr<platform::MemoryFile> memory = platform::MemoryFile::create();
    writeFile(memory->path(), "bellekteki dosya");
    // Taken after the write, because it is the size a whole delivery has to match: 16 bytes here.
    const qint64 size = memory->size();
    const QString target = out() + QStringLiteral("/Not.md");
    ExportTempFiles::deliver(memory->path(), target, size);
    EXPECT_EQ(readAll(target), QByteArray("bellekteki dosya"));

    // Replaces the delivered text, so that an unchanged target can be told from a second delivery
    // of the same bytes.
    writeFile(target, "eski");
    // One byte off in either direction, 17 and 15 against 16: a file shorter than expected is
    // refused, and so is a longer one.
    for (const qint64 expected : { size + 1, size - 1 })
        EXPECT_THROW(ExportTempFiles::deliver(memory->path(), target, expected), ExportError);
    memory->wipe();
    // The expected size is the right one again, but the emptied file no longer has it.
    EXPECT_THROW(ExportTempFiles::deliver(memory->path(), target, size), ExportError);
    EXPECT_EQ(readAll(target), QByteArray("eski"));
    EXPECT_EQ(entries(out()), QStringList { QStringLiteral("Not.md") });
}

} // namespace
} // namespace pellum
