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

} // namespace pellum
