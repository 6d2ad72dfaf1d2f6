/*
 * Turns a picked folder into notes ready to be created, without writing anything. The walk yields
 * names as bytes; these are put in the user's order, and each file is then read beneath the held
 * folder, parsed, its image links resolved and the result measured against the one-note limit. A
 * file ends up as an item, as an entry in one of the two refusal lists with its reason in
 * troubles, or only in the count of empty files. Trouble with the folder as a whole and a stop
 * request leave as exceptions, so the caller never gets a partial scan.
 */
#include "import/MarkdownFolderScan.h"

#include "import/ImportedNote.h"
#include "markdown/ParsedMarkdownNote.h"
#include "platform/ConfinedFolder.h"
#include "platform/FolderWalk.h"
#include "platform/Utf8.h"
#include "vault/Date.h"
#include "vault/NotePayload.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QFile>
#include <QLocale>

#include <algorithm>
#include <numeric>

namespace pellum {

// Any other kind is an unreadable folder.
template <>
const MarkdownImportError::Texts MarkdownImportError::texts {
    {
        { Kind::noFiles, { "markdown scan: no files", QStringLiteral("Bu klasörde Markdown dosyası bulunamadı.") } },
        { Kind::tooMany,
            { "markdown scan: too many files",
                QStringLiteral("Bu klasörde çok fazla dosya var. En çok %1 not aktarılabilir.")
                    .arg(kMarkdownFileLimit) } },
    },
    { "markdown scan: unreadable", QStringLiteral("Bu klasör okunamadı.") },
};

namespace {

bool isMarkdownName(const QByteArray &name)
{
    // The last dot decides: "a.md.txt" has the extension "txt" and is not counted, "a.b.MD" has
    // "md" and is.
    const qsizetype dot = name.lastIndexOf('.');
    // A name that is only an extension (".md") is hidden anyway.
    if (dot <= 0)
        return false;
    const QByteArray extension = name.mid(dot + 1).toLower();
    return extension == "md" || extension == "markdown";
}

// "." and ".." taken lexically; none when ".." would climb above the start.
std::optional<QString> standardised(const QString &path)
{
    QStringList parts;
    // Empty pieces and "." drop out and ".." takes back the piece before it: "a/./b/../c.png"
    // becomes "a/c.png", while "a/../../c.png" finds nothing left to take back and gives none.
    for (const QString &piece : path.split(u'/')) {
        if (piece.isEmpty() || piece == u".")
            continue;
        if (piece == u"..") {
            if (parts.isEmpty())
                return std::nullopt;
            parts.removeLast();
            continue;
        }
        parts.append(piece);
    }
    // A path such as "a/.." comes down to the root itself, which is no file.
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(u'/');
}

QString lastComponent(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? path : path.mid(slash + 1);
}

QCollator pathCollator()
{
    // The user's order of names: letter case ignored, digit runs by value.
    // The C locale has no such order; English is the neutral stand-in.
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    // With digit runs read as numbers, "note 2" comes before "note 10".
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

} // namespace

std::optional<QString> resolveMarkdownImage(
    const QString &link, const QString &noteFolder, const platform::ConfinedFolder &root)
{
    QStringList candidates;
    if (const std::optional<QString> decoded = markdownPercentDecoded(link))
        candidates.append(*decoded);
    candidates.append(link);
    for (const QString &candidate : candidates) {
        // Tested before the note's folder is put in front. Joined first, "/x.png" in folder "a"
        // would become "a//x.png" and, with the empty piece dropped, pass for a file inside the
        // folder.
        if (candidate.startsWith(u'/') || candidate.startsWith(u'~'))
            continue;
        // Links are relative to the note's own folder: "../img/x.png" in a note under "a/b" leads
        // to "a/img/x.png".
        const std::optional<QString> path
            = standardised(noteFolder.isEmpty() ? candidate : noteFolder + u'/' + candidate);
        if (!path)
            continue;
        // Opened beneath the held folder: a link on the way that leads out,
        // or a link as the last component, does not count.
        if (root.isRegularFile(path->toUtf8()))
            return path;
    }
    return std::nullopt;
}

MarkdownFolderScan scanMarkdownFolder(const QString &folder, const std::atomic<bool> &stop)
{
    const std::shared_ptr<platform::ConfinedFolder> root = platform::ConfinedFolder::open(QFile::encodeName(folder));
    if (!root)
        throw MarkdownImportError(MarkdownImportError::Kind::unreadable);

    platform::FolderWalkOptions options;
    // This concerns the walk only. Image links into such a folder still resolve, because
    // resolveMarkdownImage asks the root directly and not the walk's list.
    options.skippedFolders = { QByteArrayLiteral("attachments") };
    options.counts = isMarkdownName;
    options.limit = kMarkdownFileLimit;
    platform::FolderWalk walk = platform::walkFolder(root->path(), options, stop);
    switch (walk.status) {
    case platform::FolderWalk::Status::ok:
        break;
    case platform::FolderWalk::Status::stopped:
        throw MarkdownScanStopped();
    case platform::FolderWalk::Status::tooMany:
        throw MarkdownImportError(MarkdownImportError::Kind::tooMany);
    case platform::FolderWalk::Status::unreadable:
        throw MarkdownImportError(MarkdownImportError::Kind::unreadable);
    }
    if (walk.files.empty())
        throw MarkdownImportError(MarkdownImportError::Kind::noFiles);

    // Names are bytes; the order and the texts shown use their UTF-8 reading
    // (a name that is not UTF-8 is shown with replacement characters and
    // listed as unreadable).
    const std::size_t count = walk.files.size();
    std::vector<QString> paths(count);
    std::vector<bool> validNames(count);
    for (std::size_t i = 0; i < count; ++i) {
        validNames[i] = platform::isValidUtf8(walk.files[i].relativePath);
        paths[i] = platform::decodeUtf8(walk.files[i].relativePath);
    }
    const QCollator collator = pathCollator();
    // Each path's key is made once here, so the many comparisons of the sort work on finished
    // keys.
    std::vector<QCollatorSortKey> keys;
    keys.reserve(count);
    for (const QString &path : paths)
        keys.push_back(collator.sortKey(path));
    // Sorting indices instead of files keeps paths, validNames, keys and walk.files in step: one
    // index means the same file in all four.
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const int c = keys[a].compare(keys[b]);
        // Names equal to the collator keep a fixed order by their bytes.
        return c != 0 ? c < 0 : walk.files[a].relativePath < walk.files[b].relativePath;
    });

    MarkdownFolderScan scan;
    scan.root = root;
    // "/home/x/Notes" gives "Notes". For "/" nothing follows the last slash, hence the replacement
    // below.
    scan.folderName = platform::decodeUtf8(root->path().mid(root->path().lastIndexOf('/') + 1));
    if (scan.folderName.isEmpty())
        scan.folderName = QStringLiteral("/");
    // Used only to fill the dates of the payloads measured below; the items themselves carry no
    // dates.
    const Date now = Date::now();
    for (const std::size_t index : order) {
        if (stop.load())
            throw MarkdownScanStopped();
        const platform::WalkedFile &file = walk.files[index];
        const QString &relative = paths[index];
        // The decoded path is both the list entry and the key of the reason, which is how the
        // import later finds the text to show for a refused file.
        const auto refuse = [&](QStringList &list, MarkdownFileTrouble why) {
            list.append(relative);
            scan.troubles.insert(relative, why);
        };
        if (!validNames[index]) {
            refuse(scan.unreadable, MarkdownFileTrouble::nameNotUtf8);
            continue;
        }
        // The size seen by the walk spares opening a file that is plainly too large. The read
        // below applies the limit again, since the file may have grown meanwhile. Exactly
        // kMarkdownFileBytes is still accepted.
        if (file.size > kMarkdownFileBytes) {
            refuse(scan.tooLong, MarkdownFileTrouble::tooLarge);
            continue;
        }
        // Opened again beneath the held folder, without following a link
        // or blocking on a FIFO swapped in since the walk, and read at most
        // one byte past the limit.
        platform::RegularFileRead read = root->read(file.relativePath, kMarkdownFileBytes);
        if (read.status == platform::RegularFileRead::Status::tooLarge) {
            refuse(scan.tooLong, MarkdownFileTrouble::tooLarge);
            continue;
        }
        if (read.status != platform::RegularFileRead::Status::ok) {
            refuse(scan.unreadable, MarkdownFileTrouble::unreadable);
            continue;
        }
        // Must come before QString::fromUtf8, which would quietly put replacement characters into
        // the note's text.
        if (!platform::isValidUtf8(read.bytes)) {
            refuse(scan.unreadable, MarkdownFileTrouble::notUtf8);
            continue;
        }
        const QString fileName = lastComponent(relative);
        const ParsedMarkdownNote parsed = ParsedMarkdownNote::parse(QString::fromUtf8(read.bytes), fileName);
        if (parsed.isEmpty) {
            ++scan.emptyFiles;
            continue;
        }

        MarkdownImportItem item;
        item.relativePath = relative;
        item.title = parsed.title;
        item.body = parsed.body;
        item.skippedAttachments = parsed.skippedAttachments;
        // "a/b/n.md" gives the pieces "a" and "b" once the file name is removed; a file at the
        // root leaves none and an empty noteFolder.
        QStringList pieces = relative.split(u'/', Qt::SkipEmptyParts);
        pieces.removeLast();
        // Built from the names as they are on disk. The NFC forms made below are for the notebook
        // name only; a normalised path might not match the file's real name.
        const QString noteFolder = pieces.join(u'/');
        for (const QString &link : parsed.imageLinks) {
            const std::optional<QString> image = resolveMarkdownImage(link, noteFolder, *root);
            // A missing image counts in both numbers. noteProblem relies on this when it subtracts
            // missingImages to get the other skipped attachments.
            if (!image) {
                ++item.skippedAttachments;
                ++item.missingImages;
            }
            else if (!item.images.contains(*image))
                item.images.append(*image);
        }
        for (const QString &piece : pieces)
            item.directories.append(piece.normalized(QString::NormalizationForm_C));

        // Measured with the notebook made from the folders. A file at the root is measured without
        // one, so planImport has to measure it again once a notebook has been chosen for it.
        NotePayload payload;
        payload.title = item.title;
        payload.body = item.body;
        payload.notebook = item.directories.join(kNotebookPathSeparator);
        payload.createdAt = now;
        payload.modifiedAt = now;
        if (!fitsInOneNote(payload)) {
            refuse(scan.tooLong, MarkdownFileTrouble::tooLong);
            continue;
        }
        scan.items.push_back(std::move(item));
    }
    return scan;
}

} // namespace pellum
