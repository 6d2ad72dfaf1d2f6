/*
 * Checks how a folder of Markdown files is turned into a list of notes to import, and the two
 * layers beneath that: the walk through the folder and the reading of files confined to it. Each
 * test builds a real tree on disk, with links, pipes and damaged names where needed, scans it and
 * compares the lists that come back. Files that cannot be taken are sorted into lists of their own
 * or left out, while failures of the whole folder arrive as exceptions, which a helper turns into
 * values.
 */
#include "import/MarkdownFolderScan.h"

#include "platform/ConfinedFolder.h"
#include "platform/FolderWalk.h"
#include "import/ImportImageTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

using namespace pellum;

namespace {

// A folder tree built in the test.
struct Tree {
    // The folder and all that was put in it are removed when the tree goes out of scope.
    QTemporaryDir dir;

    QString path(const QString &relative = {}) const { return relative.isEmpty() ? dir.path() : dir.filePath(relative); }

    void file(const QString &relative, const QByteArray &bytes) const
    {
        // Opening a file for writing does not create its parent folders, so they are made first;
        // folders that already exist are no error.
        QDir().mkpath(QFileInfo(path(relative)).path());
        QFile f(path(relative));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // A file whose name is the given bytes, whatever they are.
    void rawFile(const QByteArray &name, const QByteArray &bytes) const
    {
        // The path is joined as bytes because a name that is not valid UTF-8 would not survive the
        // way through a QString.
        const QByteArray full = QFile::encodeName(dir.path()) + '/' + name;
        const int fd = ::open(full.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, bytes.constData(), std::size_t(bytes.size())), bytes.size());
        ::close(fd);
    }
    // The target is stored as given and need not exist. A relative one is resolved from the folder
    // that holds the link: "sub" placed at notes/inner leads to notes/sub.
    void link(const QString &target, const QString &relative) const
    {
        QDir().mkpath(QFileInfo(path(relative)).path());
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path(relative)).constData()), 0);
    }
    // Parent folders are not created here, so the pipe has to go into a folder that already
    // exists.
    void fifo(const QString &relative) const
    {
        ASSERT_EQ(::mkfifo(QFile::encodeName(path(relative)).constData(), 0600), 0);
    }
};

// Scans with a flag that is never raised, for the tests that want a complete result.
MarkdownFolderScan scan(const QString &folder)
{
    const std::atomic<bool> stop { false };
    return scanMarkdownFolder(folder, stop);
}

// Gives nullopt when the scan completes, so a missing failure shows up as a plain mismatch in the
// caller's comparison.
std::optional<MarkdownImportError::Kind> scanError(const QString &folder)
{
    try {
        scan(folder);
        return std::nullopt;
    } catch (const MarkdownImportError &e) {
        return e.kind();
    }
}

// The pointer leads into the scan's own list, so the scan must outlive it; null means the path was
// not taken as a note.
const MarkdownImportItem *item(const MarkdownFolderScan &s, const QString &relative)
{
    for (const MarkdownImportItem &i : s.items) {
        if (i.relativePath == relative)
            return &i;
    }
    return nullptr;
}

QStringList itemPaths(const MarkdownFolderScan &s)
{
    QStringList out;
    for (const MarkdownImportItem &i : s.items)
        out.append(i.relativePath);
    return out;
}

} // namespace

TEST(MarkdownFolderScan, WhichFilesCountAndWhereTheyGo)
{
    Tree tree;
    tree.file(QStringLiteral("README.MD"), "# Beni oku\nmetin");
    tree.file(QStringLiteral("Plan.markdown"), "plan");
    // Only the last extension decides, so this one is a text file. For the endings that do count,
    // upper and lower case are the same, as README.MD shows.
    tree.file(QStringLiteral("notes.md.txt"), "not markdown");
    // A folder of this name is skipped at any depth and in any case, while a file called
    // attachments.md is still a note.
    tree.file(QStringLiteral("Attachments/x.md"), "inside attachments");
    tree.file(QStringLiteral("sub/ATTACHMENTS/y.md"), "inside attachments too");
    tree.file(QStringLiteral("attachments.md"), "a file named attachments");
    tree.file(QStringLiteral(".hidden.md"), "hidden");
    tree.file(QStringLiteral(".gizli/z.md"), "in a hidden folder");
    tree.file(QStringLiteral("target.txt"), "# Hedef");
    // The target is a regular file inside the same tree, yet the link is passed over and appears
    // in none of the lists.
    tree.link(tree.path(QStringLiteral("target.txt")), QStringLiteral("link.md"));
    tree.fifo(QStringLiteral("pipe.md"));
    // This size is 4 × 1024 × 1024 bytes, the largest that is read; the next file is one byte
    // larger and must be refused.
    tree.file(QStringLiteral("exact.md"), QByteArray(4'194'304, ' '));
    tree.file(QStringLiteral("over.md"), QByteArray(4'194'305, ' '));
    // Far below the size limit for files, but its text is too long for one note, so it ends up in
    // the same list as the oversized file.
    tree.file(QStringLiteral("megabyte.md"), QByteArray(1'048'576, 'a'));
    // The literal is split because a hex escape swallows every hex digit after it, and the "e"
    // that follows is one. The last two bytes make the file invalid UTF-8.
    tree.file(QStringLiteral("bad.md"), "ge\xC3\xA7" "erli de\xC4\x9F" "il \xFF\xFE");
    tree.file(QStringLiteral("blank.md"), "  \n\n\t \r\n");
    tree.file(QStringLiteral("a.md"), "a");
    tree.file(QStringLiteral("b/10.md"), "on");
    tree.file(QStringLiteral("b/2.md"), "iki");
    tree.file(QStringLiteral("Work/Projects/Plan.md"), "# Proje planı\nadımlar");
    // The accent is a separate combining character here. The relative path must keep these bytes
    // to find the file again, while the directory name is expected in composed form.
    tree.file(QString::fromUtf8("Cafe\xCC\x81/menu.md"), "menü");
    // A file name that is not UTF-8.
    tree.rawFile(QByteArray("kod\xFF.md"), "metin");

    const MarkdownFolderScan s = scan(tree.path());
    EXPECT_EQ(s.folderName, QFileInfo(tree.path()).fileName());
    // The order ignores case and compares numbers by value, which puts b/2.md before b/10.md and
    // Cafe between b and Plan.
    EXPECT_EQ(itemPaths(s),
        (QStringList { QStringLiteral("a.md"), QStringLiteral("attachments.md"), QStringLiteral("b/2.md"),
            QStringLiteral("b/10.md"), QString::fromUtf8("Cafe\xCC\x81/menu.md"), QStringLiteral("Plan.markdown"),
            QStringLiteral("README.MD"), QStringLiteral("Work/Projects/Plan.md") }));
    EXPECT_EQ(s.tooLong, (QStringList { QStringLiteral("megabyte.md"), QStringLiteral("over.md") }));
    ASSERT_EQ(s.unreadable.size(), 2);
    EXPECT_EQ(s.unreadable.at(0), QStringLiteral("bad.md"));
    // The byte that is not UTF-8 has no fixed text form, so only the readable start of the name is
    // compared.
    EXPECT_TRUE(s.unreadable.at(1).startsWith(QStringLiteral("kod")));
    // The file of exactly 4 MiB was read: it holds only spaces.
    EXPECT_EQ(s.emptyFiles, 2);

    const MarkdownImportItem *plan = item(s, QStringLiteral("Work/Projects/Plan.md"));
    ASSERT_NE(plan, nullptr);
    // The heading becomes the title and is taken out of the body, so it does not appear twice.
    EXPECT_EQ(plan->title, QStringLiteral("Proje planı"));
    EXPECT_EQ(plan->body, QStringLiteral("adımlar"));
    EXPECT_EQ(plan->directories, (QStringList { QStringLiteral("Work"), QStringLiteral("Projects") }));
    EXPECT_TRUE(item(s, QStringLiteral("a.md"))->directories.isEmpty());
    EXPECT_EQ(item(s, QString::fromUtf8("Cafe\xCC\x81/menu.md"))->directories, QStringList { QStringLiteral("Café") });
    EXPECT_EQ(item(s, QStringLiteral("README.MD"))->title, QStringLiteral("Beni oku"));
}

TEST(MarkdownFolderScan, ImageLinksResolveOnlyInsideTheFolder)
{
    Tree tree;
    QTemporaryDir outside;
    // The file really exists, so a link to it is refused for where it leads and not because
    // nothing is there.
    QFile(outside.filePath(QStringLiteral("secret.png"))).open(QIODevice::WriteOnly);
    tree.file(QStringLiteral("notes/my photo.png"), "png");
    // Decoding %20 would give a name with a space that does not exist; the link must still find
    // the file whose name contains the percent sign.
    tree.file(QStringLiteral("notes/lit%20eral.png"), "png");
    tree.file(QStringLiteral("notes/a.png"), "png");
    tree.file(QStringLiteral("notes/sub/b.png"), "png");
    tree.file(QStringLiteral("top.png"), "png");
    tree.link(outside.path(), QStringLiteral("notes/out"));
    tree.link(outside.filePath(QStringLiteral("secret.png")), QStringLiteral("notes/linked.png"));
    // A relative link that stays inside the folder may be passed through.
    tree.link(QStringLiteral("sub"), QStringLiteral("notes/inner"));
    // Links count from the note's own folder, notes. So ../top.png is still inside the tree, while
    // ../../outside.png leaves it.
    tree.file(QStringLiteral("notes/n.md"),
        "# Resimler\n"
        "![](my%20photo.png) ![](lit%20eral.png) ![](a.png) ![x](./a.png) ![](a.png)\n"
        "![](../top.png) ![](../../outside.png) ![](/tmp/a.png) ![](~/a.png)\n"
        "![](out/secret.png) ![](linked.png) ![](inner/b.png) ![](missing.png) ![](bad%zz.png)\n"
        "[belge](rapor.pdf) metin\n");

    const MarkdownFolderScan s = scan(tree.path());
    const MarkdownImportItem *note = item(s, QStringLiteral("notes/n.md"));
    ASSERT_NE(note, nullptr);
    // The three spellings of a.png give one entry, at the place of the first. The image behind the
    // inner link keeps the path as written, not the path of its target.
    EXPECT_EQ(note->images,
        (QStringList { QStringLiteral("notes/my photo.png"), QStringLiteral("notes/lit%20eral.png"),
            QStringLiteral("notes/a.png"), QStringLiteral("top.png"), QStringLiteral("notes/inner/b.png") }));
    // ../../outside.png, /tmp/a.png, ~/a.png, out/secret.png, linked.png,
    // missing.png, bad%zz.png, and the PDF the parser skipped.
    EXPECT_EQ(note->skippedAttachments, 8);
    // Images vanish from the text, whereas the skipped PDF link leaves its label behind.
    EXPECT_EQ(note->body, QStringLiteral("belge metin"));
}

TEST(MarkdownFolderScan, WholeFolderFailures)
{
    Tree onlyText;
    // The folder can be read but holds no Markdown, which is told apart from a folder that is
    // missing or is really a file.
    onlyText.file(QStringLiteral("a.txt"), "metin");
    EXPECT_EQ(scanError(onlyText.path()), MarkdownImportError::Kind::noFiles);
    EXPECT_EQ(scanError(onlyText.path(QStringLiteral("missing"))), MarkdownImportError::Kind::unreadable);
    EXPECT_EQ(scanError(onlyText.path(QStringLiteral("a.txt"))), MarkdownImportError::Kind::unreadable);

    EXPECT_EQ(MarkdownImportError(MarkdownImportError::Kind::tooMany).message(),
        QStringLiteral("Bu klasörde çok fazla dosya var. En çok 20000 not aktarılabilir."));
    EXPECT_EQ(MarkdownImportError(MarkdownImportError::Kind::noFiles).message(),
        QStringLiteral("Bu klasörde Markdown dosyası bulunamadı."));
    EXPECT_EQ(MarkdownImportError(MarkdownImportError::Kind::unreadable).message(), QStringLiteral("Bu klasör okunamadı."));
}

TEST(MarkdownFolderScan, TwentyThousandFilesScanOneMoreDoesNot)
{
    Tree tree;
    // Empty files are enough: they count towards the limit like others and come back in the number
    // of empty files.
    for (int i = 0; i < 20000; ++i) {
        QFile f(tree.path(QStringLiteral("n%1.md").arg(i)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Other files do not count towards the limit.
    tree.file(QStringLiteral("extra.txt"), "x");
    const MarkdownFolderScan s = scan(tree.path());
    EXPECT_EQ(s.emptyFiles, 20000);
    tree.file(QStringLiteral("one-more.md"), "");
    // One file too many fails the whole scan instead of returning the first 20000.
    EXPECT_EQ(scanError(tree.path()), MarkdownImportError::Kind::tooMany);
}

TEST(MarkdownFolderScan, AStopEndsTheWalkItself)
{
    Tree tree;
    // None of these files is Markdown, so the scan has no note to read and the stop has to be
    // noticed on the way through the folders.
    for (int i = 0; i < 600; ++i)
        tree.file(QStringLiteral("d%1/x.txt").arg(i), "");
    const std::atomic<bool> stop { true };
    EXPECT_THROW(scanMarkdownFolder(tree.path(), stop), MarkdownScanStopped);

    // The walk looks at the flag while it walks, not only between files.
    int asked = 0;
    std::atomic<bool> late { false };
    platform::FolderWalkOptions options;
    options.counts = [&](const QByteArray &) {
        if (++asked == 300)
            late = true;
        return true;
    };
    // Far above the number of files, so that only the flag can end this walk.
    options.limit = 100000;
    const platform::FolderWalk walk = platform::walkFolder(QFile::encodeName(tree.path()), options, late);
    EXPECT_EQ(walk.status, platform::FolderWalk::Status::stopped);
    // The walk may go on a little after the flag is raised at the 300th question, so the test asks
    // only that it ends before 600, the number of files.
    EXPECT_LT(asked, 600);
}

TEST(ConfinedFolder, ReadsOnlyRegularFilesBeneathIt)
{
    Tree tree;
    QTemporaryDir outside;
    tree.file(QStringLiteral("a.md"), "metin");
    // One byte above the limit of 100 that the reads below pass in.
    tree.file(QStringLiteral("big.md"), QByteArray(101, 'x'));
    tree.fifo(QStringLiteral("pipe.md"));
    tree.link(tree.path(QStringLiteral("a.md")), QStringLiteral("link.md"));
    QFile(outside.filePath(QStringLiteral("o.md"))).open(QIODevice::WriteOnly);
    tree.link(outside.path(), QStringLiteral("out"));
    const auto root = platform::ConfinedFolder::open(QFile::encodeName(tree.path()));
    ASSERT_NE(root, nullptr);
    using Status = platform::RegularFileRead::Status;
    // A link as the last part of the path is refused as not regular, even when its target lies
    // inside. A path that leads out through a linked folder or through ".." looks the same as a
    // missing file.
    const std::pair<const char *, Status> cases[] = {
        { "a.md", Status::ok },
        { "big.md", Status::tooLarge },
        { "pipe.md", Status::notRegular }, // opened without blocking, then refused
        { "link.md", Status::notRegular },
        { "out/o.md", Status::notFound },
        { "../x.md", Status::notFound },
        { "missing.md", Status::notFound },
    };
    for (const auto &[name, status] : cases)
        EXPECT_EQ(root->read(name, 100).status, status) << name;
    EXPECT_EQ(root->read("a.md", 100).bytes, QByteArray("metin"));
    EXPECT_TRUE(root->isRegularFile("a.md"));
    EXPECT_FALSE(root->isRegularFile("link.md"));
    EXPECT_FALSE(root->isRegularFile("pipe.md"));
    EXPECT_FALSE(root->isRegularFile("out/o.md"));
    // Opening something that is not a folder gives null.
    EXPECT_EQ(platform::ConfinedFolder::open(QFile::encodeName(tree.path(QStringLiteral("a.md")))), nullptr);
}
