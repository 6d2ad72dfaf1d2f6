#include "platform/FileCalls.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <optional>
#include <vector>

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
