#pragma once

// Word-by-word comparison of a note text with its corrected form, as an
// ordered list of unchanged, deleted and added runs. Pure: no shared state,
// callable from any thread.

#include <QString>
#include <QStringView>

#include <cstdint>
#include <vector>

namespace pellum {

struct DiffPart {
    enum class Kind { same, del, add };
    Kind kind = Kind::same;
    QString text;

    friend bool operator==(const DiffPart &, const DiffPart &) = default;
};

// Every result satisfies: the same and del texts in order give the old text,
// the same and add texts give the new one; no part is empty and no two
// neighbours share a kind; an add is never directly followed by a del.
// A middle that needs more than kWordDiffEditLimit token edits comes out as
// one deletion followed by one addition.
std::vector<DiffPart> wordDiff(const QString &oldText, const QString &newText);

inline constexpr std::int32_t kWordDiffEditLimit = 2000;

namespace worddiff {

// Tab to carriage return, space, no-break space, the other space
// separators, line and paragraph separators and the byte-order mark.
// Punctuation, U+0085 and U+200B are word characters.
bool isDiffSeparator(char32_t scalar);

// The text cut into alternating word and separator tokens (by code point);
// the tokens joined give the text.
std::vector<QStringView> tokenizeWords(QStringView text);

} // namespace worddiff

} // namespace pellum
