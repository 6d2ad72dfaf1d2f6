/*
 * Counts words by walking the characters once and adding one at each step from white space, or
 * from the start, into a word.
 */
#include "markdown/WordCount.h"

#include "markdown/TextCharacters.h"

namespace pellum {

qint64 wordCount(const QString &input)
{
    const QStringView s(input);
    qint64 words = 0;
    bool inWord = false;
    text::forEachCharacter(s, [&](qsizetype start, qsizetype) {
        const bool separator = text::isWhiteSpaceScalar(text::codePointAt(s, start));
        if (!separator && !inWord)
            ++words;
        inWord = !separator;
        return true;
    });
    return words;
}

} // namespace pellum
