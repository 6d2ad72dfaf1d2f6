/*
 * Exercises the file layer beneath attachments: complete reads, atomic replacement, moves across
 * file systems and quiet removal. Each test works in a temporary directory of its own, and listing
 * that directory afterwards shows whether a temporary file was left behind. Failures come from
 * FaultyFiles, whose hooks stand in for single system calls and can pass a call on to the real
 * one.
 */
#include "AttachmentTestSupport.h"

#include "attachments/AttachmentFiles.h"
#include "attachments/AttachmentsTestAccess.h"
#include "platform/FileCalls.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pellum;
using namespace pellum::test;

namespace {

// Keeps the set-user-ID, set-group-ID and sticky bits along with the permissions, so a stray
// special bit also fails a comparison with 0600. A failing stat gives -1, which no real mode
// equals.
int modeOf(const QString &file)
{
    struct stat info {};
    return ::stat(QFile::encodeName(file).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

class AttachmentFilesTest : public ::testing::Test {
protected:
    QString path(const QString &name) const { return dir.filePath(name); }
    // Created anew for each test and deleted with it, so directory listings hold only what the
    // test itself made.
    QTemporaryDir dir;
};

} // namespace

TEST_F(AttachmentFilesTest, ReadFullyLoopsOverShortReadsAndInterruptions)
{
    writeAll(path(QStringLiteral("f")), pattern(100));
    FaultyFiles files;
    int calls = 0;
    files.onRead = [&](int fd, void *buffer, std::size_t count) -> ssize_t {
        // Every second call is interrupted and the others hand over at most 7 bytes, so 40 bytes
        // take at least six successful reads (5 * 7 + 5) with interruptions between them.
        if (++calls % 2 == 0)
            return failWith(EINTR);
        return files.realRead(fd, buffer, std::min<std::size_t>(count, 7));
    };
    // Asking for more than the 100 bytes in the file stops at its end, and a zero or negative
    // count yields an empty array.
    const struct {
        qint64 ask;
        qint64 get;
    } cases[] = { { 40, 40 }, { 100, 100 }, { 500, 100 }, { 0, 0 }, { -3, 0 } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ask);
        const int fd = openForReading(path(QStringLiteral("f")), files);
        // Reset after opening, so the count covers readFully alone and the first read of each case
        // is an odd, successful one.
        calls = 0;
        const QByteArray got = readFully(c.ask, fd, files);
        EXPECT_TRUE(got == pattern(100).left(c.get));
        if (c.ask <= 0) {
            EXPECT_EQ(calls, 0);
        }
        EXPECT_EQ(fileLength(fd), 100);
        closeQuietly(fd);
    }
}

TEST_F(AttachmentFilesTest, ReadErrorIsThrown)
{
    writeAll(path(QStringLiteral("f")), "abc");
    FaultyFiles files;
    files.onRead = [](int, void *, std::size_t) -> ssize_t { return failWith(EIO); };
    const int fd = openForReading(path(QStringLiteral("f")), files);
    EXPECT_THROW(readFully(3, fd, files), FileSystemError);
    closeQuietly(fd);
}

TEST_F(AttachmentFilesTest, MissingFileErrorsAreENOENTAndENOTDIR)
{
    writeAll(path(QStringLiteral("plain")), "x");
    // The first path gives ENOENT. The second gives ENOTDIR, because a regular file stands where a
    // folder is needed.
    const QString cases[] = { path(QStringLiteral("none")), path(QStringLiteral("plain/below")) };
    for (const QString &missing : cases) {
        try {
            openForReading(missing);
            ADD_FAILURE() << "opened " << missing.toStdString();
        } catch (const FileSystemError &e) {
            EXPECT_TRUE(isMissingFileError(e));
        }
    }
    // An I/O error must not pass for a missing file, or an unreadable file would look like an
    // absent one.
    EXPECT_FALSE(isMissingFileError(FileSystemError("read", EIO)));
}

TEST_F(AttachmentFilesTest, WriterReplacesDestinationPrivatelyOnlyWhenFinished)
{
    const QString target = path(QStringLiteral("target"));
    writeAll(target, "old");
    {
        // Goes out of scope without finish(), so its destructor has to remove the temporary and
        // leave the target alone.
        AtomicFileWriter dropped(target);
        dropped.append("never");
        EXPECT_TRUE(QFile::exists(AttachmentsTestAccess::temp(dropped)));
        // The temporary's name extends the target's full path, which puts both in one folder and
        // lets a plain rename replace the target.
        EXPECT_TRUE(AttachmentsTestAccess::temp(dropped).startsWith(target + u'.'));
        EXPECT_TRUE(AttachmentsTestAccess::temp(dropped).endsWith(QStringLiteral(".tmp")));
    }
    EXPECT_EQ(readAll(target), QByteArray("old"));
    EXPECT_EQ(entries(dir.path()), QStringList { QStringLiteral("target") });

    AtomicFileWriter writer(target);
    writer.append("new content");
    writer.finish();
    AttachmentsTestAccess::discard(writer); // nothing left to do
    EXPECT_EQ(readAll(target), QByteArray("new content"));
    EXPECT_EQ(modeOf(target), 0600);
    EXPECT_EQ(entries(dir.path()), QStringList { QStringLiteral("target") });
}

TEST_F(AttachmentFilesTest, FailingStepsLeaveNoTemporaryAndTheOldFile)
{
    const QString target = path(QStringLiteral("target"));
    const struct {
        const char *name;
        std::function<void(FaultyFiles &)> fault;
    } cases[] = {
        { "write", [](FaultyFiles &f) { f.onWrite = [](int, const void *, std::size_t) -> ssize_t { return failWith(ENOSPC); }; } },
        { "sync", [](FaultyFiles &f) { f.onSync = [](int) { return failWith(EIO); }; } },
        { "rename", [](FaultyFiles &f) { f.onRename = [](const QByteArray &, const QByteArray &) { return failWith(EXDEV); }; } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeAll(target, "old");
        FaultyFiles files;
        c.fault(files);
        {
            // The inner scope ends the writer before the folder is listed, as cleanup may happen
            // as late as its destructor.
            AtomicFileWriter writer(target, files);
            // Both calls share one statement, since the fault may surface in append or only in
            // finish.
            EXPECT_THROW(
                {
                    writer.append("new");
                    writer.finish();
                },
                FileSystemError);
        }
        EXPECT_EQ(readAll(target), QByteArray("old"));
        EXPECT_EQ(entries(dir.path()), QStringList { QStringLiteral("target") });
    }
    // A folder that is not there: nothing is created.
    EXPECT_THROW(AtomicFileWriter(path(QStringLiteral("none/target"))), FileSystemError);
    EXPECT_EQ(entries(dir.path()), QStringList { QStringLiteral("target") });
}

TEST_F(AttachmentFilesTest, MoveReplacingRenamesOrCopiesAcrossFileSystems)
{
    const QString source = path(QStringLiteral("source"));
    const QString target = path(QStringLiteral("target"));

    writeAll(source, "first");
    writeAll(target, "old");
    moveReplacing(source, target);
    EXPECT_EQ(readAll(target), QByteArray("first"));
    EXPECT_FALSE(QFile::exists(source));

    // Another volume: copied beside the destination and renamed over it;
    // the source stays for the caller.
    FaultyFiles files;
    // Only the first rename, source to target, reports EXDEV. The second one, which puts the
    // finished copy in place, goes through.
    bool crossed = false;
    files.onRename = [&](const QByteArray &from, const QByteArray &to) {
        if (!crossed) {
            crossed = true;
            return failWith(EXDEV);
        }
        return files.realRename(from, to);
    };
    writeAll(source, pattern(3 << 20));
    moveReplacing(source, target, files);
    EXPECT_TRUE(readAll(target) == pattern(3 << 20));
    EXPECT_EQ(modeOf(target), 0600);
    EXPECT_TRUE(QFile::exists(source));
    EXPECT_EQ(entries(dir.path()), (QStringList { QStringLiteral("source"), QStringLiteral("target") }));
}

TEST_F(AttachmentFilesTest, FailedCopyAcrossFileSystemsKeepsTheOldDestination)
{
    const QString source = path(QStringLiteral("source"));
    const QString target = path(QStringLiteral("target"));
    writeAll(source, pattern(2 << 20));
    writeAll(target, "old");
    FaultyFiles files;
    files.onRename = [](const QByteArray &, const QByteArray &) { return failWith(EXDEV); };
    int reads = 0;
    files.onRead = [&](int fd, void *buffer, std::size_t count) -> ssize_t {
        // The first read succeeds and later ones fail, so the copy breaks off after it has begun.
        if (++reads > 1)
            return failWith(EIO);
        return files.realRead(fd, buffer, count);
    };
    EXPECT_THROW(moveReplacing(source, target, files), FileSystemError);
    EXPECT_EQ(readAll(target), QByteArray("old"));
    EXPECT_EQ(entries(dir.path()), (QStringList { QStringLiteral("source"), QStringLiteral("target") }));

    // Any other rename failure is reported without copying.
    files.onRead = nullptr;
    files.onRename = [](const QByteArray &, const QByteArray &) { return failWith(EACCES); };
    EXPECT_THROW(moveReplacing(source, target, files), FileSystemError);
    EXPECT_EQ(readAll(target), QByteArray("old"));
}

TEST_F(AttachmentFilesTest, RemoveQuietlyNeverFollowsLinks)
{
    // Lies outside the tested directory, so a removal that went through a link would show here as
    // a lost file.
    QTemporaryDir outside;
    writeAll(outside.filePath(QStringLiteral("keep")), "keep");
    const QString folder = path(QStringLiteral("folder"));
    QDir().mkpath(folder + QStringLiteral("/inner"));
    writeAll(folder + QStringLiteral("/inner/file"), "x");
    // This link sits inside the folder that is removed recursively; the one below is passed to
    // removeQuietly directly.
    ASSERT_EQ(::symlink(QFile::encodeName(outside.path()).constData(),
                  QFile::encodeName(folder + QStringLiteral("/link")).constData()),
        0);
    const QString fileLink = path(QStringLiteral("file-link"));
    ASSERT_EQ(::symlink(QFile::encodeName(outside.filePath(QStringLiteral("keep"))).constData(),
                  QFile::encodeName(fileLink).constData()),
        0);

    platform::removeQuietly(folder);
    platform::removeQuietly(fileLink);
    // A path that does not exist must be accepted without an exception.
    platform::removeQuietly(path(QStringLiteral("missing")));
    EXPECT_TRUE(entries(dir.path()).isEmpty());
    EXPECT_EQ(readAll(outside.filePath(QStringLiteral("keep"))), QByteArray("keep"));
}
