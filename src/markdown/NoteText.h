#pragma once

// Small pure functions over a note's Markdown text shared by the lists, the
// editor and quick capture. They use the block parser's line split and task
// rule, so a task means the same thing everywhere. Lengths are in characters
// (user-perceived characters).

#include "vault/Note.h"

#include <QString>

#include <optional>
#include <utility>

namespace pellum {

// A one-line plain preview: headings, list, quote and task markers, code
// fences and their content, strong-emphasis markers and grave accents go;
// the parts are joined by single spaces and cut at limit characters with "…".
QString notePreviewText(const QString &body, qint64 limit);

// Drops grave accents and "**"; a backslash before a single ASCII
// punctuation character gives that character.
QString stripInlineMarkers(const QString &text);

// A backslash before a single ASCII punctuation character gives that
// character alone; everything else is copied.
QString markdownUnescaped(const QString &text);

struct TaskCounts {
    qint64 done = 0;
    qint64 total = 0;
    bool operator==(const TaskCounts &) const = default;
};

// Every task line counts, fenced or not.
TaskCounts taskCounts(const QString &body);
// "2/5 görev" for a note with task lines, else none.
std::optional<QString> taskProgressText(const Note &note);

// Flips the checkbox of the task on the given line; any other line, or an
// index outside the lines, leaves the body unchanged. Only the three
// characters of the checkbox change.
QString toggleTaskLine(const QString &body, qint64 line);

struct QuickCapture {
    QString title;
    QString body;
    bool operator==(const QuickCapture &) const = default;
};

// The title from the first line (at most 120 characters, "Hızlı not" for a
// task line), the rest as the body.
QuickCapture quickCaptureTitleAndBody(const QString &text);

} // namespace pellum
