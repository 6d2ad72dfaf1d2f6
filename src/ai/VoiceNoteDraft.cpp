/*
 * Splits a reply into title and body at its first line that is not blank.
 */
#include "ai/VoiceNoteDraft.h"

#include "markdown/ExtractedText.h"

#include <QStringList>

namespace pellum {

QString aiTrimmed(const QString &text)
{
    return text::trimmedGaps(text);
}

std::optional<VoiceNoteDraft> VoiceNoteDraft::fromText(const QString &text)
{
    QString unified = text;
    // Pairs go first; otherwise "\r\n" would become two line breaks and add blank lines to the
    // body.
    unified.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    unified.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QStringList lines = unified.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (aiTrimmed(lines[i]).isEmpty())
            continue;
        // Heading marks and gaps go in any order: "# # x" and "#\u00A0## x"
        // both leave "x".
        QString title = aiTrimmed(lines[i]);
        // "## # x" takes two rounds: first "# x" is left, then "x".
        while (title.startsWith(QLatin1Char('#'))) {
            qsizetype hashes = 0;
            while (hashes < title.size() && title[hashes] == QLatin1Char('#'))
                ++hashes;
            title = aiTrimmed(title.mid(hashes));
        }
        // A first line of marks alone, such as "##", ends the search; later lines are not tried as
        // a title.
        if (title.isEmpty())
            return std::nullopt;
        return VoiceNoteDraft { title, aiTrimmed(lines.mid(i + 1).join(QLatin1Char('\n'))) };
    }
    return std::nullopt;
}

} // namespace pellum
