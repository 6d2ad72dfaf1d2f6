#pragma once

// The ways the lists compare texts: plain equality and order (canonical
// equivalence, Unicode scalar order), the search that ignores case and
// diacritics, and the locale-aware order of titles.

#include <QString>

namespace pellum {

// Equal when their NFC forms are equal.
bool plainTextEqual(const QString &a, const QString &b);
// Order of the Unicode scalars of the NFC forms; ignores the locale.
bool plainTextLess(const QString &a, const QString &b);

// Removes space separators (category Zs) and tabs at both ends; line breaks
// stay.
QString trimmedSpacesAndTabs(const QString &text);
// True when the text holds nothing but space separators and tabs (or
// nothing at all).
bool isBlankOfSpacesAndTabs(const QString &text);

// True when `needle` occurs in `haystack`, ignoring case and diacritics
// (the rule of SearchQuery; a search over many texts folds the needle once
// with SearchQuery itself).
bool localizedContains(const QString &haystack, const QString &needle);

// Locale-aware order of names, runs of digits by their value; negative,
// zero or positive.
int localizedStandardCompare(const QString &a, const QString &b);

} // namespace pellum
