#pragma once

// The part of a user's text that a view lays out. A field may hold many
// megabytes (a vault written on another device, an old import); a label
// that wraps or measures all of it stops the window for minutes. Views show
// this part and keep the whole text for copying and editing.

#include <QString>

#include <limits>

namespace pellum {

// At most `maxChars` UTF-16 units and `maxLines` lines of `text`, cut
// between two characters with "…" after the cut; a text within both bounds
// comes back unchanged.
QString shownPartOf(
    const QString &text, qsizetype maxChars, qsizetype maxLines = std::numeric_limits<qsizetype>::max());

// Far more of a one-line text (a title, a name) than the widest row shows.
inline constexpr qsizetype kShownLineChars = 1000;

// The part of a one-line text that a row or a heading lays out: its first
// line, at most kShownLineChars units of it.
QString shownLine(const QString &text);

// Far more of one paragraph than a screen shows; a paragraph is laid out as
// a whole, so a longer one would hold the window while it is wrapped.
inline constexpr qsizetype kShownParagraphChars = 10'000;

// At most `maxChars` UTF-16 units of `text`, and of each of its lines at
// most `maxLineChars`: a longer line ends in "…" and the text goes on with
// the next line, so every line keeps its place. A cut never splits a
// character; a text within both bounds comes back unchanged.
QString shownLinesOf(const QString &text, qsizetype maxChars, qsizetype maxLineChars = kShownParagraphChars);

} // namespace pellum
