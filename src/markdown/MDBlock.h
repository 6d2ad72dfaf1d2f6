#pragma once

// The note dialect's block model: a note body is cut into lines, and each
// line, or a run of plain lines, becomes one block. Nothing spans a blank line
// except a fenced code block.

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <vector>

namespace pellum {

struct MDBlock {
    enum class Kind { Heading, Paragraph, Bullet, Numbered, Task, Quote, Code, Divider };

    Kind kind = Kind::Paragraph;
    qint64 level = 0; // headings: 1 to 3
    QString marker; // numbered items: the number followed by "."
    bool done = false; // tasks
    QString text; // never holds the block's marker
    qint64 line = 0; // index of the block's first source line

    // The block's identity within one parse.
    qint64 id() const { return line; }

    static MDBlock heading(qint64 level, QString text, qint64 line);
    static MDBlock paragraph(QString text, qint64 line);
    static MDBlock bullet(QString text, qint64 line);
    static MDBlock numbered(QString marker, QString text, qint64 line);
    static MDBlock task(bool done, QString text, qint64 line);
    static MDBlock quote(QString text, qint64 line);
    static MDBlock code(QString text, qint64 line);
    static MDBlock divider(qint64 line);

    // Same kind and equal payload.
    bool operator==(const MDBlock &) const = default;
};

struct MDTaskLine {
    bool done = false;
    QString text;
    bool operator==(const MDTaskLine &) const = default;
};

struct MDNumberedLine {
    QString marker;
    QString text;
    bool operator==(const MDNumberedLine &) const = default;
};

// The lines of a text, cut at every LF, CR LF pair and lone CR (and nowhere
// else). Empty lines remain; the empty text is one empty line.
QStringList markdownLines(const QString &text);

// The same split, as views into the text (which must outlive them).
std::vector<QStringView> markdownLineViews(QStringView text);

// A task line: optional leading U+0020 spaces, then "- [ ] ", "* [ ] ",
// "- [x] ", "- [X] ", "* [x] " or "* [X] " and the text, or exactly one of the
// bare forms "- [ ]", "* [ ]", "- [x]", "- [X]". The line is not trimmed.
std::optional<MDTaskLine> parseTaskLine(QStringView line);

// A numbered item of a trimmed line: one or more numeric characters, ".",
// one space, then the text.
std::optional<MDNumberedLine> parseNumberedLine(QStringView line);

// The blocks of a note body, in source order. A pure function of the text.
QList<MDBlock> parseMarkdownBlocks(const QString &text);

} // namespace pellum
