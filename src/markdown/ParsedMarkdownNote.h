#pragma once

// One imported Markdown file turned into a note: the text cleaned, the title
// found, links to local files rewritten (images become attachments for the
// importer to add; other local files cannot be carried and are counted).

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace pellum {

struct ParsedMarkdownNote {
    QString title;
    QString body;
    QStringList imageLinks; // local image paths as written, each once, in order
    qint64 skippedAttachments = 0; // dropped links to local non-image files and "data:" addresses
    bool isEmpty = false; // the cleaned text holds only white space and line breaks

    static ParsedMarkdownNote parse(const QString &text, const QString &fileName);

    bool operator==(const ParsedMarkdownNote &) const = default;
};

// Keeps tab and LF; drops U+FEFF and every other control character.
QString stripControlCharacters(const QString &text);

// The file name without its last extension, trimmed; "Adsız not" when empty.
QString fallbackNoteTitle(const QString &fileName);

// Rewrites the links of one line that point at local files.
QString rewriteMarkdownLinks(const QString &line, QStringList &imageLinks, qint64 &skippedAttachments);

// The title from a leading heading (or the file-name title) and the lines
// that remain.
std::pair<QString, QStringList> importedNoteTitle(const QStringList &lines, const QString &fileNameTitle);

// Percent-decoding that fails on a malformed escape and on bytes that are
// not UTF-8.
std::optional<QString> markdownPercentDecoded(const QString &text);

// Removes the blank lines at both ends.
QStringList trimBlankLines(const QStringList &lines);

} // namespace pellum
