#pragma once

// User-perceived characters (extended grapheme clusters) and the character
// classes the note dialect tests on a character's first scalar. Shared by the
// block parser, the inline parser and the text utilities.

#include <QString>
#include <QStringView>

#include <cstdint>
#include <vector>

namespace pellum::text {

// Offsets of the character boundaries of a text, in UTF-16 code units, from 0
// to the text's size inclusive (a single 0 for the empty text).
std::vector<qsizetype> characterBoundaries(QStringView text);

// Whether pos (0 ≤ pos ≤ size) falls on a character boundary.
bool isCharacterBoundary(QStringView text, qsizetype pos);

// The offset of the character boundary that follows pos (pos < size).
qsizetype nextCharacterBoundary(QStringView text, qsizetype pos);

// Number of characters; counting stops once it exceeds stopAfter.
qsizetype characterCount(QStringView text, qsizetype stopAfter = -1);

// The first n characters of the text (all of it when it has fewer).
QStringView firstCharacters(QStringView text, qsizetype n);

// Prefix test by character: the text's code units begin with the prefix's and
// the prefix ends on a character boundary of the text.
bool hasCharacterPrefix(QStringView text, QStringView prefix);

// The character starting at pos is exactly the one scalar c.
bool isCharacterAt(QStringView text, qsizetype pos, char16_t c);

// The code point that starts at pos.
char32_t codePointAt(QStringView text, qsizetype pos);

// Classes of a character, taken from its first scalar.
enum CharacterClass : std::uint8_t {
    WhiteSpace = 1, // the White_Space property
    Letter = 2, // the Alphabetic property
    Number = 4, // any Numeric_Type but None
    Control = 8, // general category Cc
    SpaceSeparator = 16, // general category Zs
};
std::uint8_t characterClass(char32_t firstScalar);

inline bool isWhiteSpaceScalar(char32_t c) { return characterClass(c) & WhiteSpace; }

// U+0021–U+002F, U+003A–U+0040, U+005B–U+0060, U+007B–U+007E.
constexpr bool isASCIIPunctuation(char32_t c)
{
    return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60)
        || (c >= 0x7B && c <= 0x7E);
}

// Removes the space separators (general category Zs) and the horizontal tab
// at both ends; other white space stays.
QStringView trimmedSpaces(QStringView text);
inline QString trimmedSpaces(const QString &text) { return trimmedSpaces(QStringView(text)).toString(); }

// Removes every White_Space scalar (spaces and line breaks) at both ends.
QStringView trimmedWhiteSpace(QStringView text);

// Removes the line-break scalars (U+000A–U+000D, U+0085, U+2028, U+2029) at
// both ends.
QStringView trimmedLineBreaks(QStringView text);

// Locale-independent lower-casing of ASCII letters only (schemes, file
// extensions); other characters are kept.
QString asciiLowercased(QStringView text);

} // namespace pellum::text
