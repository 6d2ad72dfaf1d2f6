#pragma once

// The first half of the Markdown folder import: walks the picked folder,
// reads and parses every Markdown file, finds the images each note refers
// to inside the folder and tests whether each note fits one sealed item.
// Reads only the file system; runs on a pool thread.

#include "import/ImportError.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace pellum {

namespace platform {
class ConfinedFolder;
} // namespace platform

// One Markdown file that can become a note.
struct MarkdownImportItem {
    QString relativePath; // below the picked folder, "/" between components
    QString title;
    QString body;
    QStringList directories; // folders between the picked one and the file, outermost first, NFC
    QStringList images; // image files below the picked folder, standardised, each once, in order
    qint64 skippedAttachments = 0;
    qint64 missingImages = 0; // of the skipped: image links that lead to no file in the folder

    bool operator==(const MarkdownImportItem &) const = default;
};

// Why a Markdown file was not taken.
enum class MarkdownFileTrouble { nameNotUtf8, unreadable, notUtf8, tooLarge, tooLong };

struct MarkdownFolderScan {
    QString folderName;
    std::vector<MarkdownImportItem> items;
    QStringList unreadable;
    QStringList tooLong;
    // The reason of each file in unreadable and tooLong.
    QHash<QString, MarkdownFileTrouble> troubles;
    int emptyFiles = 0;
    // The picked folder, held open: images are read beneath it later.
    std::shared_ptr<platform::ConfinedFolder> root;

    bool operator==(const MarkdownFolderScan &o) const
    {
        return folderName == o.folderName && items == o.items && unreadable == o.unreadable && tooLong == o.tooLong
            && troubles == o.troubles && emptyFiles == o.emptyFiles;
    }
};

enum class MarkdownImportErrorKind { noFiles, tooMany, unreadable };
using MarkdownImportError = ImportError<MarkdownImportErrorKind>;
template <> const MarkdownImportError::Texts MarkdownImportError::texts;

// The scan ended because it was asked to stop.
struct MarkdownScanStopped : std::exception {
    const char *what() const noexcept override { return "markdown scan: stopped"; }
};

inline constexpr qsizetype kMarkdownFileLimit = 20000;
inline constexpr qint64 kMarkdownFileBytes = 4'194'304;
inline const QString kNotebookPathSeparator = QStringLiteral(" / ");

// Throws MarkdownImportError or MarkdownScanStopped.
MarkdownFolderScan scanMarkdownFolder(const QString &folder, const std::atomic<bool> &stop);

// The image file a link of a note refers to, as a path below the root, or
// none. noteFolder is the note file's folder below the root ("" at the
// root). The percent-decoded link is tried first, then the link as written;
// absolute and home paths, and paths leaving the root, never resolve.
std::optional<QString> resolveMarkdownImage(
    const QString &link, const QString &noteFolder, const platform::ConfinedFolder &root);

} // namespace pellum
