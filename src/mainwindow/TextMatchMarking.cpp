/*
 * Finds a query in a text through its folded form and maps the hit back to offsets in the
 * original. firstMatch does the search; matchFormats turns its range into colours and noteSnippet
 * cuts a window around it, counted in whole characters.
 */
#include "mainwindow/TextMatchMarking.h"

#include "markdown/NoteText.h"
#include "platform/Graphemes.h"
#include "vault/SearchQuery.h"

#include <QTextCharFormat>

#include <algorithm>

namespace pellum {

std::vector<qsizetype> graphemeBoundaries(const QString &text)
{
    return platform::graphemeBoundaries(text);
}

std::optional<TextRange> firstMatch(const QString &text, const QString &query)
{
    if (query.isEmpty() || text.isEmpty())
        return std::nullopt;
    const SearchQuery needle(query);
    // A query that isn't empty may fold to nothing, and the index of its last unit below needs at
    // least one.
    if (needle.isEmpty())
        return std::nullopt;
    const FoldedWithSources haystack = searchFoldedWithSources(text);
    const std::optional<std::size_t> at = needle.firstInFolded(haystack.folded);
    if (!at)
        return std::nullopt;
    qsizetype start = haystack.starts.at(*at);
    // Both tables are indexed by folded position: a hit at 4 with 3 folded units reads starts[4]
    // and ends[6].
    qsizetype end = haystack.ends.at(*at + needle.folded().size() - 1);
    // Whole user-perceived characters: a dropped accent after the last
    // letter belongs to the match.
    const std::vector<qsizetype> bounds = graphemeBoundaries(text);
    // Since 0 and the text's size are boundaries, both searches find one. For "cafe" plus a
    // combining accent the boundaries are 0, 1, 2, 3, 5, so an end of 4 grows to 5.
    auto below = std::upper_bound(bounds.begin(), bounds.end(), start);
    start = *(below - 1);
    end = *std::lower_bound(bounds.begin(), bounds.end(), end);
    return TextRange { start, end - start };
}

QList<QTextLayout::FormatRange> matchFormats(const QString &text, const QString &query, const Palette &palette)
{
    const std::optional<TextRange> range = firstMatch(text, query);
    if (!range)
        return {};
    QTextLayout::FormatRange marked;
    marked.start = static_cast<int>(range->start);
    marked.length = static_cast<int>(range->length);
    marked.format.setBackground(palette.accentSoft);
    marked.format.setForeground(palette.accentText);
    return { marked };
}

QString noteSnippet(const QString &body, const QString &query)
{
    const QString preview = notePreviewText(body, 400);
    const std::vector<qsizetype> bounds = graphemeBoundaries(preview);
    const std::size_t count = bounds.size() - 1;
    const std::optional<TextRange> match = firstMatch(preview, query);
    if (!match) {
        const std::size_t end = std::min<std::size_t>(count, 120);
        return preview.left(bounds.at(end));
    }
    const auto indexOf = [&bounds](qsizetype offset) {
        return static_cast<std::size_t>(std::lower_bound(bounds.begin(), bounds.end(), offset) - bounds.begin());
    };
    const std::size_t first = indexOf(match->start);
    const std::size_t last = indexOf(match->start + match->length);
    // The test keeps the unsigned subtraction from wrapping. A match over characters 50 to 55
    // gives a window from 20 to 115, or to the preview's end.
    const std::size_t from = first > 30 ? first - 30 : 0;
    const std::size_t to = std::min(count, last + 60);
    QString snippet;
    if (from > 0)
        snippet += QStringLiteral("…");
    snippet += preview.mid(bounds.at(from), bounds.at(to) - bounds.at(from));
    if (to < count)
        snippet += QStringLiteral("…");
    return snippet;
}

} // namespace pellum
