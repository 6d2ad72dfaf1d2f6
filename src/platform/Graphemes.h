#pragma once

// User-perceived characters (Unicode extended grapheme clusters) by ICU's
// character break rules: an emoji ZWJ sequence, a flag, an emoji with its
// skin tone and a letter with its combining marks are one character each.
// Every caret placement, cut and character count of the interface goes
// through these. Offsets are in UTF-16 units.

#include <QString>
#include <QStringView>

#include <vector>

namespace pellum::platform {

// Appends the character boundaries of text after 0 to out, in order; the
// last one is text.size(). Nothing for an empty text.
void appendGraphemeBoundaries(QStringView text, std::vector<qsizetype> &out);

// Every boundary, 0 and text.size() included.
std::vector<qsizetype> graphemeBoundaries(QStringView text);

// The number of characters.
qsizetype graphemeCount(QStringView text);

// The start of the character that holds offset (offset itself when it is a
// boundary), with offset first limited to 0 … text.size().
qsizetype graphemeStart(QStringView text, qsizetype offset);

} // namespace pellum::platform
