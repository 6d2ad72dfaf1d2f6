/*
 * Checks a file that lives in memory and is reached through its /proc/self/fd path. The tests
 * write and read through separate descriptors of that path, wipe the contents, and try paths that
 * must not reopen. They also follow the file's lifetime, which its shared_ptr holders decide, and
 * the error thrown when no descriptor is left.
 */
#include "platform/MemoryFile.h"

#include "support/NoFreeDescriptor.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

#include <unistd.h>

namespace pellum::platform {
namespace {

QByteArray readPath(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "unreadable";
    return file.readAll();
}

TEST(MemoryFile, ItsPathOpensTheSameBytesAndAWipeEmptiesIt)
{
    const std::shared_ptr<MemoryFile> file = MemoryFile::create();
    EXPECT_EQ(file->path(), QStringLiteral("/proc/self/fd/") + QString::number(file->fd()));
    EXPECT_EQ(file->size(), 0);

    // Written through a descriptor of its path, read through another.
    {
        const FileDescriptor writer = MemoryFile::reopen(file->path());
        ASSERT_TRUE(writer.valid());
        ASSERT_EQ(::write(writer.get(), "gizli ses", 9), 9);
    }
    EXPECT_EQ(file->size(), 9);
    EXPECT_EQ(readPath(file->path()), QByteArray("gizli ses"));

    // Opened before the wipe: the wipe must empty the file itself, so that descriptors already
    // held lose the bytes too. pread then returns 0, the end of the file.
    const FileDescriptor held = MemoryFile::reopen(file->path());
    file->wipe();
    EXPECT_EQ(file->size(), 0);
    EXPECT_EQ(readPath(file->path()), QByteArray());
    char byte = 0;
    EXPECT_EQ(::pread(held.get(), &byte, 1, 0), 0) << "a reader that still holds it finds nothing";
}

TEST(MemoryFile, OnlyOurOwnMemoryFilesReopen)
{
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("düz.txt"));
    QFile disk(plain);
    ASSERT_TRUE(disk.open(QIODevice::WriteOnly));
    // This path has the right form and a live descriptor, but it leads to a file on disk, so the
    // form alone must not be enough.
    const QString diskByDescriptor = QStringLiteral("/proc/self/fd/") + QString::number(disk.handle());
    const std::shared_ptr<MemoryFile> file = MemoryFile::create();
    // The rest are near misses: no number, a negative one, trailing characters, another process's
    // folder and an empty path.
    for (const QString &path : { plain, diskByDescriptor, QStringLiteral("/proc/self/fd/"),
             QStringLiteral("/proc/self/fd/-1"), QStringLiteral("/proc/self/fd/1x"), file->path() + u'/',
             QStringLiteral("/proc/1/fd/") + QString::number(file->fd()), QString() }) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_FALSE(MemoryFile::reopen(path).valid());
    }
    EXPECT_TRUE(MemoryFile::reopen(file->path()).valid());
}

TEST(MemoryFile, ItGoesWithItsLastHolder)
{
    QString path;
    {
        std::shared_ptr<MemoryFile> file = MemoryFile::create();
        path = file->path();
        ASSERT_EQ(::write(file->fd(), "ses", 3), 3);
        std::shared_ptr<MemoryFile> reader = file;
        // The first holder lets go while reader still shares the file, so the path must go on
        // working until the inner scope ends.
        file.reset();
        EXPECT_EQ(readPath(path), QByteArray("ses"));
    }
    EXPECT_FALSE(MemoryFile::reopen(path).valid());
}

TEST(MemoryFile, NoDescriptorLeftIsAnError)
{
    // Keeps the exception beyond its catch block, so the checks run after exhausted is destroyed
    // and descriptors can be opened again.
    std::exception_ptr failure;
    {
        const test::NoFreeDescriptor exhausted;
        try {
            MemoryFile::create();
        } catch (const MemoryFileError &) {
            failure = std::current_exception();
        }
    }
    ASSERT_TRUE(failure);
    try {
        std::rethrow_exception(failure);
    } catch (const MemoryFileError &e) {
        EXPECT_EQ(e.error(), EMFILE);
    }
}

} // namespace
} // namespace pellum::platform
