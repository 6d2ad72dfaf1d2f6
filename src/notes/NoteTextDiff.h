#pragma once

// Cheap comparisons of long note texts. Each keystroke changes a few code
// units of a body that can be megabytes long, so these helpers compare code
// units first and look at the normalised form only of the part that really
// differs.

#include <QString>
#include <QStringView>

namespace pellum {

// The changed span between two texts: `prefix` units agree at the front and
// `suffix` at the back; the suffix never overlaps the prefix.
struct TextWindow {
    qsizetype prefix = 0;
    qsizetype suffix = 0;

    qsizetype removed(QStringView a) const { return a.size() - prefix - suffix; }
    qsizetype inserted(QStringView b) const { return b.size() - prefix - suffix; }
    bool operator==(const TextWindow &) const = default;
};

// Common prefix, then common suffix limited to min(|a|, |b|) - prefix, in
// UTF-16 code units.
TextWindow diffWindow(QStringView a, QStringView b);

// Equal under Unicode canonical equivalence (a composed and a decomposed
// letter are the same). Identical code units answer at once; otherwise only
// the differing window, widened to normalisation boundaries, is normalised.
bool canonicallyEqual(QStringView a, QStringView b);

// The number of bytes of the text in UTF-8; an unpaired surrogate counts as
// the three bytes of its replacement character.
qint64 utf8Size(QStringView text);

} // namespace pellum
