/*
 * Scores a page's text layer by counting the letters and numbers left after cleaning each line, so
 * punctuation adds nothing.
 */
#include "import/PdfPage.h"

#include "markdown/ExtractedText.h"

#include <algorithm>

namespace pellum {

int readableScore(const std::vector<PdfLine> &lines)
{
    int score = 0;
    for (const PdfLine &line : lines) {
        const std::u32string s = text::scalarsOf(text::cleanExtractedText(line.text));
        score += int(std::count_if(s.begin(), s.end(), text::isLetterOrNumber));
    }
    return score;
}

} // namespace pellum
