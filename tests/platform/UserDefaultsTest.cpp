#include "platform/PlatformTestAccess.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <sys/stat.h>

using namespace pellum::platform;
using pellum::PlatformTestAccess;

namespace {

// The typed readers behave the same on both stores.
void checkTypedReads(UserDefaults &defaults)
{
    defaults.setInteger(QStringLiteral("n"), 300);
    defaults.setValue(QStringLiteral("whole"), QJsonValue(600.0));
    defaults.setValue(QStringLiteral("fraction"), QJsonValue(300.5));
    defaults.setString(QStringLiteral("text"), QStringLiteral("300"));
    defaults.setBoolean(QStringLiteral("flag"), true);

    EXPECT_EQ(defaults.integer(QStringLiteral("n")), 300);
    EXPECT_EQ(defaults.integer(QStringLiteral("whole")), 600);
    EXPECT_EQ(defaults.integer(QStringLiteral("fraction")), std::nullopt);
    EXPECT_EQ(defaults.integer(QStringLiteral("text")), std::nullopt);
    EXPECT_EQ(defaults.integer(QStringLiteral("flag")), std::nullopt);
    EXPECT_EQ(defaults.integer(QStringLiteral("missing")), std::nullopt);
    EXPECT_EQ(defaults.string(QStringLiteral("text")), QStringLiteral("300"));
    EXPECT_EQ(defaults.string(QStringLiteral("n")), std::nullopt);
    EXPECT_EQ(defaults.boolean(QStringLiteral("flag")), true);
    EXPECT_EQ(defaults.boolean(QStringLiteral("n")), std::nullopt);

    defaults.remove(QStringLiteral("n"));
    EXPECT_FALSE(defaults.value(QStringLiteral("n")).has_value());
}

} // namespace

TEST(UserDefaultsTest, InMemoryTypes)
{
    InMemoryUserDefaults defaults;
    checkTypedReads(defaults);
}

TEST(UserDefaultsTest, FileKeepsTypesAcrossRuns)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Pellum/defaults.json"));
    {
        FileUserDefaults defaults(path);
        checkTypedReads(defaults);
        defaults.setInteger(QStringLiteral("autoLockAfter"), 0);
        EXPECT_TRUE(defaults.flush());
        EXPECT_TRUE(PlatformTestAccess::lastWriteSucceeded(defaults));
    }
    FileUserDefaults again(path);
    EXPECT_EQ(again.integer(QStringLiteral("autoLockAfter")), 0);
    EXPECT_EQ(again.integer(QStringLiteral("whole")), 600);
    EXPECT_EQ(again.integer(QStringLiteral("text")), std::nullopt);
    EXPECT_EQ(again.string(QStringLiteral("text")), QStringLiteral("300"));
    EXPECT_EQ(again.boolean(QStringLiteral("flag")), true);
    EXPECT_FALSE(again.value(QStringLiteral("n")).has_value());

    // Private file, and no temporary file left beside it.
    struct stat info { };
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("Pellum"))).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// The folders made for the file are private like the file; a folder that
// already exists keeps its mode.
TEST(UserDefaultsTest, MissingFoldersAreCreatedPrivate)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    FileUserDefaults defaults(dir.filePath(QStringLiteral("config/Pellum/defaults.json")));
    defaults.setBoolean(QStringLiteral("flag"), true);
    ASSERT_TRUE(defaults.flush());
    const auto modeOf = [&](const QString &relative) {
        struct stat info { };
        EXPECT_EQ(::stat(QFile::encodeName(dir.filePath(relative)).constData(), &info), 0);
        return info.st_mode & 0777;
    };
    EXPECT_EQ(modeOf(QStringLiteral("config")), 0700u);
    EXPECT_EQ(modeOf(QStringLiteral("config/Pellum")), 0700u);
    EXPECT_EQ(modeOf(QStringLiteral(".")), 0755u);
}

TEST(UserDefaultsTest, UnreadableFileAndFailedWrite)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("defaults.json"));
    for (const QByteArray &content : { QByteArray("not json"), QByteArray("[1,2]"), QByteArray("") }) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        FileUserDefaults defaults(path);
        EXPECT_FALSE(defaults.value(QStringLiteral("autoLockAfter")).has_value());
        defaults.setInteger(QStringLiteral("autoLockAfter"), 600);
        EXPECT_TRUE(defaults.flush());
        EXPECT_EQ(FileUserDefaults(path).integer(QStringLiteral("autoLockAfter")), 600);
    }

    // A folder where the file's folder should be: the write fails, the value
    // still holds for this run.
    QFile blocker(dir.filePath(QStringLiteral("blocked")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString blockedPath = dir.filePath(QStringLiteral("blocked/defaults.json"));
    FileUserDefaults defaults(blockedPath);
    defaults.setInteger(QStringLiteral("autoLockAfter"), 1800);
    EXPECT_FALSE(defaults.flush());
    EXPECT_FALSE(PlatformTestAccess::lastWriteSucceeded(defaults));
    EXPECT_EQ(defaults.integer(QStringLiteral("autoLockAfter")), 1800);

    // Once the disk allows it, the same value set again is written, with
    // everything else the store holds.
    ASSERT_TRUE(blocker.remove());
    defaults.setInteger(QStringLiteral("autoLockAfter"), 1800);
    EXPECT_TRUE(defaults.flush());
    EXPECT_EQ(FileUserDefaults(blockedPath).integer(QStringLiteral("autoLockAfter")), 1800);
}

// A change returns before the file is written: with the writer held, the
// value reads back at once while the file still holds the old state. A
// burst of changes made meanwhile costs at most one more write, of the
// newest state, which flush() waits for; a new store reads it back.
TEST(UserDefaultsTest, WritesLeaveTheCallerAndTheNewestStateWins)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Pellum/defaults.json"));
    FileUserDefaults defaults(path);
    defaults.setString(QStringLiteral("theme"), QStringLiteral("dark"));
    ASSERT_TRUE(defaults.flush());
    const int writesBefore = PlatformTestAccess::writesDone(defaults);
    {
        const auto held = PlatformTestAccess::holdWrites(defaults);
        for (int i = 1; i <= 200; ++i)
            defaults.setInteger(QStringLiteral("n"), i);
        defaults.setString(QStringLiteral("lastFolder.pdfImport"), QStringLiteral("/tmp"));
        defaults.remove(QStringLiteral("theme"));
        EXPECT_EQ(defaults.integer(QStringLiteral("n")), 200);
        EXPECT_FALSE(defaults.value(QStringLiteral("theme")).has_value());
        // Nothing of the burst is on the disk yet.
        const FileUserDefaults onDisk(path);
        EXPECT_EQ(onDisk.string(QStringLiteral("theme")), QStringLiteral("dark"));
        EXPECT_FALSE(onDisk.value(QStringLiteral("n")).has_value());
        EXPECT_EQ(PlatformTestAccess::writesDone(defaults), writesBefore);
    }
    EXPECT_TRUE(defaults.flush());
    EXPECT_LE(PlatformTestAccess::writesDone(defaults) - writesBefore, 2);
    const FileUserDefaults again(path);
    EXPECT_EQ(again.integer(QStringLiteral("n")), 200);
    EXPECT_EQ(again.string(QStringLiteral("lastFolder.pdfImport")), QStringLiteral("/tmp"));
    EXPECT_FALSE(again.value(QStringLiteral("theme")).has_value());
}

// What is still pending when the store goes is written by its end.
TEST(UserDefaultsTest, PendingChangesAreWrittenWhenTheStoreGoes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("defaults.json"));
    {
        FileUserDefaults defaults(path);
        for (int i = 1; i <= 50; ++i)
            defaults.setInteger(QStringLiteral("n"), i);
    }
    EXPECT_EQ(FileUserDefaults(path).integer(QStringLiteral("n")), 50);
}
