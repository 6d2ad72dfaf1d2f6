#pragma once

#include <QString>

namespace pellum::platform {

// The Unicode White_Space property (space, tab, line breaks, no-break space,
// the space separators, line and paragraph separators, next line).
bool isWhiteSpace(char32_t codePoint);

// Removes White_Space characters at both ends.
QString trimmedWhiteSpace(const QString &text);

// The text without the spaces (U+0020) and tabs at both ends: the blanks of
// the text formats read here (Markdown lines, MIME types, otpauth labels)
// and of a typed e-mail address; other white space stays.
QStringView trimmedSpacesAndTabs(QStringView text);

// Removes every Unicode space, line and paragraph separator and byte-order
// mark at both ends.
QString trimmed(const QString &text);

// Full Unicode lower-casing independent of the user's locale (never the
// Turkish dotless rules).
QString lowercasedRoot(const QString &text);

// Full Unicode case folding, independent of any locale ("ß" folds to "ss").
QString caseFolded(const QString &text);

// True when the text holds a character outside White_Space.
bool containsNonWhiteSpace(const QString &text);

} // namespace pellum::platform
