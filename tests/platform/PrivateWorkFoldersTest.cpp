/*
 * Checks the private folders for temporary work: prepare creates them with mode 0700, remove
 * deletes one with its contents, and removeAll clears those in kStartupOrder. Most tests put
 * something unsuitable in place, such as a link, a mode open to others or a plain file, and expect
 * remove to return false and prepare to throw. They then check that the contents were left alone.
 * Each fixture test works in a temporary directory of its own.
 */
#include "platform/PrivateWorkFolders.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace pellum::platform;

namespace {

// Uses lstat, so a link would report itself and not its target. The mask keeps the setuid, setgid
// and sticky bits, so a comparison with 0700 also fails if one of them is set.
mode_t modeOf(const QString &path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 07777;
}

// ASSERT_TRUE returns from this helper only; the calling test goes on with the failure recorded.
// The file is closed when the QFile goes out of scope.
void writeFile(const QString &path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
}

class PrivateWorkFoldersTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(temp.isValid()); }
    QString at(const QString &rel) const { return temp.path() + QLatin1Char('/') + rel; }

    QTemporaryDir temp;
};

} // namespace

TEST_F(PrivateWorkFoldersTest, CreatesBaseAndFolderOwnerOnlyAndRemovesThemWhole)
{
    // Neither cache nor pellum exists yet, so prepare has to create the missing parents as well.
    const PrivateWorkFolders folders(at(QStringLiteral("cache/pellum")));
    const QString voice = folders.prepare(QStringLiteral("voice"));
    EXPECT_EQ(voice, at(QStringLiteral("cache/pellum/voice")));
    EXPECT_EQ(modeOf(folders.base()), 0700u);
    EXPECT_EQ(modeOf(voice), 0700u);
    // Prepared again: still fine.
    EXPECT_EQ(folders.prepare(QStringLiteral("voice")), voice);

    ASSERT_TRUE(QDir().mkpath(voice + QStringLiteral("/deep/er")));
    writeFile(voice + QStringLiteral("/deep/er/take.m4a"));
    writeFile(voice + QStringLiteral("/top.m4a"));
    EXPECT_TRUE(folders.remove(QStringLiteral("voice")));
    EXPECT_FALSE(QFileInfo::exists(voice));
    // Removing a work folder leaves the base in place for the others.
    EXPECT_TRUE(QFileInfo::exists(folders.base()));
    // Missing counts as removed.
    EXPECT_TRUE(folders.remove(QStringLiteral("voice")));
    EXPECT_TRUE(PrivateWorkFolders(at(QStringLiteral("nowhere/pellum"))).remove(QStringLiteral("voice")));
}

TEST_F(PrivateWorkFoldersTest, StartUpCleanUpRemovesEveryFolder)
{
    const PrivateWorkFolders folders(at(QStringLiteral("pellum")));
    // Goes through the same list that removeAll is expected to clear, so a name added to
    // kStartupOrder is tested without a change here.
    for (const QString &name : PrivateWorkFolders::kStartupOrder) {
        writeFile(folders.prepare(name) + QStringLiteral("/left-over"));
    }
    folders.removeAll();
    for (const QString &name : PrivateWorkFolders::kStartupOrder)
        EXPECT_FALSE(QFileInfo::exists(folders.path(name))) << name.toStdString();
}

TEST_F(PrivateWorkFoldersTest, APlantedLinkIsRefusedAndItsTargetUntouched)
{
    const QString target = at(QStringLiteral("someone-elses"));
    // The target gets mode 0700, as a proper work folder has, so its permissions cannot be what
    // causes the refusal.
    ASSERT_TRUE(QDir().mkpath(target));
    ::chmod(QFile::encodeName(target).constData(), 0700);
    writeFile(target + QStringLiteral("/precious"));

    // A link in place of a work folder.
    const PrivateWorkFolders folders(at(QStringLiteral("pellum")));
    // Creates the base, which must exist before the link can be placed in it, and a real folder
    // for removeAll to clear.
    folders.prepare(QStringLiteral("images"));
    ASSERT_TRUE(QFile::link(target, folders.path(QStringLiteral("export"))));
    EXPECT_FALSE(folders.remove(QStringLiteral("export")));
    // The refused link must not stop the clean-up: images is gone afterwards, while the link's
    // target keeps its file.
    folders.removeAll();
    try {
        folders.prepare(QStringLiteral("export"));
        ADD_FAILURE() << "a link was accepted";
    } catch (const WorkFolderException &e) {
        EXPECT_EQ(e.error(), WorkFolderError::notPrivate);
    }
    EXPECT_TRUE(QFileInfo::exists(target + QStringLiteral("/precious")));
    EXPECT_FALSE(QFileInfo::exists(folders.path(QStringLiteral("images"))));

    // A link in place of the base itself.
    const QString linkedBase = at(QStringLiteral("linked-base"));
    ASSERT_TRUE(QFile::link(target, linkedBase));
    // A real voice folder behind the linked base: its path resolves and its mode is right, so
    // checking the last component alone would let it through. The base has to be checked for being
    // a link too.
    ASSERT_TRUE(QDir().mkpath(target + QStringLiteral("/voice")));
    ::chmod(QFile::encodeName(target + QStringLiteral("/voice")).constData(), 0700);
    const PrivateWorkFolders viaLink(linkedBase);
    EXPECT_FALSE(viaLink.remove(QStringLiteral("voice")));
    viaLink.removeAll();
    EXPECT_THROW(viaLink.prepare(QStringLiteral("voice")), WorkFolderException);
    EXPECT_TRUE(QFileInfo::exists(target + QStringLiteral("/voice")));

    // A link inside a work folder is removed, not followed.
    const QString inside = folders.prepare(QStringLiteral("voice"));
    // Here the folder is genuine and only an entry in it is a link. remove succeeds by deleting
    // the link, and precious in the target must remain.
    ASSERT_TRUE(QFile::link(target, inside + QStringLiteral("/escape")));
    EXPECT_TRUE(folders.remove(QStringLiteral("voice")));
    EXPECT_TRUE(QFileInfo::exists(target + QStringLiteral("/precious")));
}

TEST_F(PrivateWorkFoldersTest, FoldersOpenToOthersOrNotFoldersAreRefused)
{
    const PrivateWorkFolders folders(at(QStringLiteral("pellum")));
    const QString images = folders.prepare(QStringLiteral("images"));
    writeFile(images + QStringLiteral("/kept"));
    // 0755 lets others list and enter the folder. That is enough for remove to refuse it and for
    // prepare to throw instead of tightening the mode, and the file inside stays.
    ASSERT_EQ(::chmod(QFile::encodeName(images).constData(), 0755), 0);
    EXPECT_FALSE(folders.remove(QStringLiteral("images")));
    EXPECT_THROW(folders.prepare(QStringLiteral("images")), WorkFolderException);
    EXPECT_TRUE(QFileInfo::exists(images + QStringLiteral("/kept")));

    // A base open to others is refused as a whole.
    ASSERT_EQ(::chmod(QFile::encodeName(folders.base()).constData(), 0777), 0);
    ::chmod(QFile::encodeName(images).constData(), 0700);
    // images is back at 0700, so the refusal now comes from the base at 0777. Others who can write
    // to the base could swap the folders in it.
    EXPECT_FALSE(folders.remove(QStringLiteral("images")));
    EXPECT_THROW(folders.prepare(QStringLiteral("voice")), WorkFolderException);
    ::chmod(QFile::encodeName(folders.base()).constData(), 0700);

    // A plain file in place of a folder.
    writeFile(folders.path(QStringLiteral("export")));
    EXPECT_FALSE(folders.remove(QStringLiteral("export")));
    // The plain file must still be there: remove refuses it and does not delete it.
    EXPECT_TRUE(QFileInfo::exists(folders.path(QStringLiteral("export"))));

    // Names that leave the base.
    EXPECT_FALSE(folders.remove(QStringLiteral("..")));
    // A folder name has to be a single component. A slash is refused even where, as in a/b, the
    // path would stay below the base.
    EXPECT_FALSE(folders.remove(QStringLiteral("a/b")));
    EXPECT_THROW(folders.prepare(QStringLiteral("../escape")), WorkFolderException);
}

TEST(PrivateWorkFoldersBase, PrefersTheRuntimeFolder)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
    // The environment belongs to the whole process, so the value is saved here and put back at the
    // end for the tests that follow.
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    EXPECT_EQ(PrivateWorkFolders::defaultBase(), runtime.path() + QStringLiteral("/pellum"));
    // A runtime folder open to others is not used.
    ::chmod(QFile::encodeName(runtime.path()).constData(), 0755);
    // The variable is unchanged and only the mode differs, so defaultBase must look at the folder
    // again on each call and not keep its first answer.
    EXPECT_NE(PrivateWorkFolders::defaultBase(), runtime.path() + QStringLiteral("/pellum"));
    qputenv("XDG_RUNTIME_DIR", saved);
}
