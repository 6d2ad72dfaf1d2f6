#pragma once

// The text side of the command palette's rows: the first match of a query in
// a row text (case and diacritics ignored by the lists' own rule,
// SearchQuery), the format range that marks it, and the snippet of a note
// body around the match. Positions are UTF-16 offsets grown to whole
// user-perceived characters.

#include "app/ui/Theme.h"

#include <QList>
#include <QString>
#include <QTextLayout>

#include <optional>
#include <vector>

namespace pellum {

struct TextRange {
    qsizetype start = 0;
    qsizetype length = 0;
    friend bool operator==(const TextRange &, const TextRange &) = default;
};

// The first occurrence of the query in the text, ignoring case and
// diacritics. None for an empty query or when it does not occur.
std::optional<TextRange> firstMatch(const QString &text, const QString &query);

// One format range over the first match (accentSoft behind accentStrong
// text); empty when the query is empty or does not occur. Later occurrences
// stay unmarked.
QList<QTextLayout::FormatRange> matchFormats(const QString &text, const QString &query, const Palette &palette);

// The second line of a note row: the body's preview (400 characters at most)
// cut to a window from 30 characters before the first match of the query to
// 60 after it, with "…" where the window leaves out text of the preview; for
// an empty query or no match the first 120 characters of the preview.
QString noteSnippet(const QString &body, const QString &query);

// The UTF-16 offsets of the user-perceived character boundaries of the text,
// 0 and its size included.
std::vector<qsizetype> graphemeBoundaries(const QString &text);

} // namespace pellum
