/*
 * Shortens long texts before a view lays them out, marking each cut with an ellipsis. shownPartOf
 * cuts once, at whichever of its two limits comes first, while shownLinesOf also shortens each
 * long line and carries on with the next. Both move a cut off the middle of a surrogate pair, and
 * return the original text when nothing was cut.
 */
#include "app/ui/ShownText.h"

#include <algorithm>

namespace pellum {
namespace {

constexpr QChar kEllipsis(0x2026);

// A cut at `at` moved back so that it never falls between the two halves of
// a surrogate pair.
qsizetype cutBetweenCharacters(const QString &text, qsizetype at)
{
    return at > 0 && at < text.size() && text.at(at - 1).isHighSurrogate() ? at - 1 : at;
}

} // namespace

QString shownPartOf(const QString &text, qsizetype maxChars, qsizetype maxLines)
{
    // A negative limit counts as 0.
    qsizetype cut = std::min(text.size(), std::max<qsizetype>(0, maxChars));
    if (maxLines < std::numeric_limits<qsizetype>::max()) {
        qsizetype lines = 1;
        for (qsizetype i = 0; i < cut; ++i) {
            // The newline that would begin one line too many becomes the cut: with two lines
            // allowed, "a\nb\nc" is cut at 3 and gives "a\nb…".
            if (text.at(i) == QLatin1Char('\n') && ++lines > maxLines) {
                cut = i;
                break;
            }
        }
    }
    if (cut >= text.size())
        return text;
    return text.first(cutBetweenCharacters(text, cut)) + kEllipsis;
}

QString shownLine(const QString &text)
{
    return shownPartOf(text, kShownLineChars, 1);
}

QString shownLinesOf(const QString &text, qsizetype maxChars, qsizetype maxLineChars)
{
    const qsizetype end = cutBetweenCharacters(text, std::min(text.size(), std::max<qsizetype>(0, maxChars)));
    // At least 1, so a limit of zero or less still shows something of most lines.
    const qsizetype lineChars = std::max<qsizetype>(1, maxLineChars);
    QString out;
    out.reserve(end + 1);
    bool shortened = end < text.size();
    bool endsInEllipsis = false;
    qsizetype from = 0;
    while (from < end) {
        const qsizetype newline = text.indexOf(QLatin1Char('\n'), from);
        const qsizetype lineEnd = newline < 0 ? text.size() : newline;
        // The line is measured to its real end, even past the overall cut. With 3 units a line,
        // "abcdef\ngh" gives "abc…\ngh": the rest of the long line is skipped up to its newline.
        if (lineEnd - from > lineChars) {
            const qsizetype kept = std::min(end, cutBetweenCharacters(text, from + lineChars));
            out.append(QStringView(text).sliced(from, kept - from)).append(kEllipsis);
            shortened = true;
            endsInEllipsis = true;
            from = lineEnd;
        } else {
            const qsizetype stop = std::min(lineEnd, end);
            out.append(QStringView(text).sliced(from, stop - from));
            endsInEllipsis = false;
            from = stop;
        }
        if (from < end) {
            out.append(QLatin1Char('\n'));
            endsInEllipsis = false;
            ++from;
        }
    }
    if (!shortened)
        return text;
    // A long line that was the last one copied already ends in an ellipsis; this avoids a second.
    if (end < text.size() && !endsInEllipsis)
        out.append(kEllipsis);
    return out;
}

} // namespace pellum
