#include "platform/FileCalls.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pellum::platform;

namespace {

using pellum::test::readAll;

} // namespace

TEST(FileCallsTest, WriteFullyGoesOnAfterShortWritesAndInterruptions)
{
    // What each call of the writer answers: a count of bytes taken, or -1
    // with the errno value.
    struct Answer {
        ssize_t taken;
        int error = 0;
    };
    const struct {
        const char *name;
        std::vector<Answer> answers;
        std::optional<int> failure; // none: every byte written
        QByteArray written;
    } cases[] = {
        { "all at once", { { 6 } }, std::nullopt, "abcdef" },
        { "short writes", { { 1 }, { 2 }, { 3 } }, std::nullopt, "abcdef" },
        { "interrupted", { { -1, EINTR }, { 4 }, { -1, EINTR }, { 2 } }, std::nullopt, "abcdef" },
        { "no space", { { 2 }, { -1, ENOSPC } }, ENOSPC, "ab" },
        { "nothing taken", { { 3 }, { 0 } }, EIO, "abc" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t next = 0;
        QByteArray written;
        const auto failure = writeFully(QByteArrayView("abcdef"), [&](const char *data, std::size_t count) -> ssize_t {
            const Answer answer = c.answers.at(next++);
            if (answer.taken < 0) {
                errno = answer.error;
                return -1;
            }
            const auto taken = std::min<std::size_t>(count, static_cast<std::size_t>(answer.taken));
            written.append(data, static_cast<qsizetype>(taken));
            return static_cast<ssize_t>(taken);
        });
        EXPECT_EQ(next, c.answers.size());
        EXPECT_EQ(written, c.written);
        ASSERT_EQ(failure.has_value(), c.failure.has_value());
        if (failure) {
            EXPECT_STREQ(failure->operation, "write");
            EXPECT_EQ(failure->code, *c.failure);
        }
    }
}

TEST(FileCallsTest, NewPrivateFileIsOwnerOnlyAndNeverReplacesAnything)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fresh = dir.filePath(QStringLiteral("fresh"));
    EXPECT_FALSE(writeNewPrivateFile(QFile::encodeName(fresh), "secret"));
    EXPECT_EQ(readAll(fresh), QByteArray("secret"));
    struct stat st { };
    ASSERT_EQ(::stat(QFile::encodeName(fresh).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const QString link = dir.filePath(QStringLiteral("link"));
    ASSERT_EQ(::symlink(QFile::encodeName(dir.filePath(QStringLiteral("elsewhere"))).constData(),
                  QFile::encodeName(link).constData()),
        0);
    const struct {
        const char *name;
        QString path;
        int error;
    } refused[] = {
        { "an existing file", fresh, EEXIST },
        { "a link", link, EEXIST },
        { "a missing folder", dir.filePath(QStringLiteral("missing/file")), ENOENT },
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.name);
        const auto failure = writeNewPrivateFile(QFile::encodeName(c.path), "other");
        ASSERT_TRUE(failure);
        EXPECT_STREQ(failure->operation, "create");
        EXPECT_EQ(failure->code, c.error);
    }
    EXPECT_EQ(readAll(fresh), QByteArray("secret"));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("elsewhere"))));
}

TEST(FileCallsTest, FolderOfAPathAndItsSync)
{
    const struct {
        const char *path;
        const char *folder;
    } cases[] = {
        { "/a/b/c.txt", "/a/b" },
        { "/c.txt", "/" },
        { "c.txt", "." },
        { "a/c.txt", "a" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(folderOf(c.path), QByteArray(c.folder)) << c.path;

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_FALSE(syncFolder(QFile::encodeName(dir.path())));
    const auto failure = syncFolder(QFile::encodeName(dir.filePath(QStringLiteral("missing"))));
    ASSERT_TRUE(failure);
    EXPECT_STREQ(failure->operation, "open folder");
    EXPECT_EQ(failure->code, ENOENT);
}

TEST(FileCallsTest, ReadFullyGoesOnAfterShortReadsAndInterruptionsUntilTheEnd)
{
    // What each call of the reader answers: a count of bytes given, or -1
    // with the errno value.
    struct Answer {
        ssize_t given;
        int error = 0;
    };
    const struct {
        const char *name;
        std::vector<Answer> answers;
        std::optional<int> failure;
        QByteArray read;
    } cases[] = {
        { "all at once", { { 6 } }, std::nullopt, "abcdef" },
        { "short reads", { { 1 }, { 2 }, { 3 } }, std::nullopt, "abcdef" },
        { "interrupted", { { -1, EINTR }, { 4 }, { -1, EINTR }, { 2 } }, std::nullopt, "abcdef" },
        { "the end first", { { 2 }, { 0 } }, std::nullopt, "ab" },
        { "an error", { { 3 }, { -1, EIO } }, EIO, "abc" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t next = 0;
        qsizetype at = 0;
        QByteArray room(6, '-');
        const FullRead read = readFully(room.data(), room.size(), [&](char *data, std::size_t count) -> ssize_t {
            const Answer answer = c.answers.at(next++);
            if (answer.given < 0) {
                errno = answer.error;
                return -1;
            }
            const auto given = std::min<std::size_t>(count, static_cast<std::size_t>(answer.given));
            std::copy_n("abcdef" + at, given, data);
            at += static_cast<qsizetype>(given);
            return static_cast<ssize_t>(given);
        });
        EXPECT_EQ(next, c.answers.size());
        EXPECT_EQ(room.left(read.count), c.read);
        ASSERT_EQ(read.failure.has_value(), c.failure.has_value());
        if (read.failure) {
            EXPECT_STREQ(read.failure->operation, "read");
            EXPECT_EQ(read.failure->code, *c.failure);
        }
    }
}

TEST(FileCallsTest, NewFilesAreOwnerOnlyAndClosedOnExec)
{
    // The settings file once went through a temporary that a started
    // process inherited; every new file is made the same way now.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray target = QFile::encodeName(dir.filePath(QStringLiteral("defaults.json")));
    QByteArray temp;
    const struct {
        const char *name;
        FileDescriptor fd;
        QString path;
    } made[] = {
        { "a private file", createPrivateFile(dir.filePath(QStringLiteral("new file"))),
            dir.filePath(QStringLiteral("new file")) },
        { "a temporary beside a target", createTemporaryBeside(target, temp), QFile::decodeName(temp) },
    };
    for (const auto &c : made) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.fd.valid());
        EXPECT_TRUE(::fcntl(c.fd.get(), F_GETFD) & FD_CLOEXEC);
        struct stat st { };
        ASSERT_EQ(::fstat(c.fd.get(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_TRUE(QFile::exists(c.path));
    }
    EXPECT_TRUE(temp.startsWith(QFile::encodeName(dir.path()) + "/.defaults.json."));
    EXPECT_FALSE(createPrivateFile(dir.filePath(QStringLiteral("new file"))).valid());
    EXPECT_EQ(errno, EEXIST);
}

TEST(FileCallsTest, ReplacingAFileAndRenamingWithoutReplacing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("target"));
    EXPECT_FALSE(replaceFile(QFile::encodeName(target), "first"));
    EXPECT_FALSE(replaceFile(QFile::encodeName(target), "second"));
    EXPECT_EQ(readAll(target), QByteArray("second"));
    struct stat st { };
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // No temporary is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("target") });
    const auto missing = replaceFile(QFile::encodeName(dir.filePath(QStringLiteral("missing/target"))), "x");
    ASSERT_TRUE(missing);
    EXPECT_STREQ(missing->operation, "create");
    EXPECT_EQ(missing->code, ENOENT);

    const QString other = dir.filePath(QStringLiteral("other"));
    ASSERT_FALSE(writeNewPrivateFile(QFile::encodeName(other), "other"));
    const auto taken = renameWithoutReplacing(QFile::encodeName(other), QFile::encodeName(target));
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->code, EEXIST);
    EXPECT_EQ(readAll(target), QByteArray("second"));
    EXPECT_EQ(readAll(other), QByteArray("other"));
    const QString moved = dir.filePath(QStringLiteral("moved"));
    EXPECT_FALSE(renameWithoutReplacing(QFile::encodeName(other), QFile::encodeName(moved)));
    EXPECT_EQ(readAll(moved), QByteArray("other"));
    EXPECT_FALSE(QFile::exists(other));
}
