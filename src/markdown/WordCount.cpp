#include "markdown/WordCount.h"

#include "markdown/TextCharacters.h"

namespace pellum {

qint64 wordCount(const QString &input)
{
    const QStringView s(input);
    qint64 words = 0;
    bool inWord = false;
    qsizetype i = 0;
    while (i < s.size()) {
        const bool separator = text::isWhiteSpaceScalar(text::codePointAt(s, i));
        if (!separator && !inWord)
            ++words;
        inWord = !separator;
        i = text::nextCharacterBoundary(s, i);
    }
    return words;
}

} // namespace pellum
