#pragma once

// The one way note titles and attachment names become file names: safe as
// one path component, at most 100 characters and 240 UTF-8 bytes, never
// empty, and unique within a folder (" (2)", " (3)" … before the extension).
// Characters are extended grapheme clusters.

#include <QString>

#include <set>
#include <utility>

namespace pellum {

// Path separators, the characters other systems refuse, controls, line and
// paragraph separators and the bidirectional controls become "-"; white
// space, newlines and "." are trimmed from both ends. May be empty.
QString sanitizeFileName(const QString &text);

// (base, extension); the extension is empty or begins with "." and holds at
// most 16 characters, 64 bytes and no white space.
std::pair<QString, QString> splitFileExtension(const QString &name);

// The base cut to fit beside the extension (which is never cut), without
// trailing white space or dots; an empty base becomes "Adsız not".
QString fitFileName(const QString &base, const QString &extension);

// The key two names collide under: NFC, case-folded without a locale.
QString fileNameKey(const QString &name);

// A name whose key was not yet in used; records that key.
QString uniqueFileName(const QString &name, std::set<QString> &used);

} // namespace pellum
