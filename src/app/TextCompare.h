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

// True when `needle` occurs in `haystack`, ignoring case and diacritics.
bool localizedContains(const QString &haystack, const QString &needle);

// The same search with the needle folded once, for searching many texts.
class SearchNeedle {
public:
    explicit SearchNeedle(const QString &needle);
    bool foundIn(const QString &haystack) const;

private:
    QString folded_;
};

// Locale-aware order of names, runs of digits by their value; negative,
// zero or positive.
int localizedStandardCompare(const QString &a, const QString &b);

} // namespace pellum
