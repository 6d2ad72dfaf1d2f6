#pragma once

// Text helpers shared by the readers that turn outside documents (PDF pages,
// Word files) into note text.

#include <QString>
#include <QStringView>

#include <string>

namespace pellum::text {

// The Unicode scalars of a text; a lone surrogate stands for itself.
std::u32string scalarsOf(QStringView text);

// Letters (Lu, Ll, Lt, Lm, Lo) and numbers (Nd, Nl, No).
bool isLetterOrNumber(char32_t c);

// Appends one Unicode scalar as UTF-16.
void appendScalar(QString &out, char32_t c);

// U+0009 to U+000D, U+2028, U+2029, U+FEFF and every space separator (Zs).
bool isSpaceScalar(char32_t c);

// Removes the characters of isSpaceScalar at both ends (unlike
// platform::trimmed, U+0085 stays).
QString trimmedGaps(QStringView text);

// Escapes the characters that would turn plain text into Markdown syntax;
// atLineStart also guards the block markers a line may begin with.
QString escapeMarkdownText(QStringView text, bool atLineStart);

// NFC, soft hyphens and control characters removed, every run of gaps
// (tabs, line breaks, separators, byte-order marks, spaces) written as one
// space between words, the ff/fi/fl/ffi/ffl ligatures spelled out.
QString cleanExtractedText(QStringView text);

// What a character that opens a line marks in documents office programs
// write: a list bullet, an empty box or a ticked box (a task), or nothing.
// Besides the Unicode bullets and boxes, the characters of the Symbol and
// Wingdings fonts, which those programs write in the private use area
// (U+F020 to U+F0FF, the font's own code plus U+F000). The plain signs a
// writer types ("*", "-", "–") are the reader's to judge.
enum class LineMark { none, bullet, emptyBox, tickedBox };
LineMark lineMarkOf(char32_t c);

} // namespace pellum::text
