#include "platform/Graphemes.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <algorithm>
#include <memory>

namespace pellum::platform {
namespace {

// One iterator per thread: creating one loads the rules, setting a text is
// cheap. The root locale: character boundaries do not depend on the user's
// language.
icu::BreakIterator *characterIterator()
{
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status))
            it.reset();
        return it;
    }();
    return iterator.get();
}

// The iterator over text (not copied; valid while text lives), or none.
class Iteration {
public:
    explicit Iteration(QStringView text)
    {
        UErrorCode status = U_ZERO_ERROR;
        utext_openUChars(
            &text_, reinterpret_cast<const UChar *>(text.utf16()), static_cast<int64_t>(text.size()), &status);
        icu::BreakIterator *it = characterIterator();
        if (it && U_SUCCESS(status)) {
            it->setText(&text_, status);
            if (U_SUCCESS(status))
                iterator_ = it;
        }
    }
    ~Iteration() { utext_close(&text_); }
    Iteration(const Iteration &) = delete;
    Iteration &operator=(const Iteration &) = delete;

    icu::BreakIterator *get() const { return iterator_; }

private:
    UText text_ = UTEXT_INITIALIZER;
    icu::BreakIterator *iterator_ = nullptr;
};

bool insidePair(QStringView text, qsizetype i)
{
    return i > 0 && i < text.size() && QChar::isLowSurrogate(text[i].unicode())
        && QChar::isHighSurrogate(text[i - 1].unicode());
}

} // namespace

void appendGraphemeBoundaries(QStringView text, std::vector<qsizetype> &out)
{
    if (text.isEmpty())
        return;
    const std::size_t first = out.size();
    {
        Iteration iteration(text);
        if (icu::BreakIterator *it = iteration.get()) {
            for (int32_t p = it->next(); p != icu::BreakIterator::DONE; p = it->next())
                out.push_back(p);
        }
    }
    if (out.size() == first || out.back() != text.size()) {
        // Without a working iterator every code point stands alone.
        out.resize(first);
        for (qsizetype i = 1; i < text.size(); ++i)
            if (!insidePair(text, i))
                out.push_back(i);
        out.push_back(text.size());
    }
}

std::vector<qsizetype> graphemeBoundaries(QStringView text)
{
    std::vector<qsizetype> out { 0 };
    appendGraphemeBoundaries(text, out);
    return out;
}

qsizetype graphemeCount(QStringView text)
{
    std::vector<qsizetype> bounds;
    appendGraphemeBoundaries(text, bounds);
    return static_cast<qsizetype>(bounds.size());
}

qsizetype graphemeStart(QStringView text, qsizetype offset)
{
    const qsizetype n = text.size();
    qsizetype o = std::clamp<qsizetype>(offset, 0, n);
    // ICU reads an offset inside a surrogate pair as the pair's start.
    if (insidePair(text, o))
        --o;
    if (o == 0 || o == n)
        return o;
    Iteration iteration(text);
    icu::BreakIterator *it = iteration.get();
    if (!it)
        return o;
    if (it->isBoundary(static_cast<int32_t>(o)))
        return o;
    const int32_t previous = it->preceding(static_cast<int32_t>(o));
    return previous == icu::BreakIterator::DONE ? 0 : previous;
}

} // namespace pellum::platform
