#include "notes/NoteCounts.h"

#include "markdown/TextCharacters.h"
#include "markdown/WordCount.h"
#include "notes/NoteTextDiff.h"

#include <algorithm>

namespace pellum {
namespace {

// Chunks grow to about this many units before the next cut.
constexpr qsizetype kChunkUnits = 2048;

bool isCutSeparator(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n';
}

// A cut before position k: the two units before it and the one at it are
// ASCII (no combining mark, prepended mark or joiner can bind across), and
// the unit just before is a separator other than CR.
bool isCut(const char16_t *u, qsizetype n, qsizetype k)
{
    if (k <= 0 || k >= n)
        return false;
    if (u[k] >= 0x80 || !isCutSeparator(u[k - 1]))
        return false;
    return k < 2 || u[k - 2] < 0x80;
}

} // namespace

qint64 NoteCounts::graphemeCount(const QString &text)
{
    return text::characterCount(text);
}

void NoteCounts::chunkRange(const QString &body, qsizetype from, qsizetype to, std::vector<Chunk> &out) const
{
    const auto *u = reinterpret_cast<const char16_t *>(body.utf16());
    const qsizetype n = body.size();
    qsizetype start = from;
    while (start < to) {
        qsizetype end = std::min(to, start + kChunkUnits);
        while (end < to && !isCut(u, n, end))
            ++end;
        const QString piece = body.sliced(start, end - start);
        out.push_back({ end - start, wordCount(piece), graphemeCount(piece) });
        start = end;
    }
}

void NoteCounts::reset(const QString &body)
{
    body_ = body;
    chunks_.clear();
    chunkRange(body_, 0, body_.size(), chunks_);
    words_ = 0;
    characters_ = 0;
    for (const auto &c : chunks_) {
        words_ += c.words;
        characters_ += c.characters;
    }
}

void NoteCounts::update(const QString &body)
{
    if (body.size() == body_.size() && (body.constData() == body_.constData() || body == body_)) {
        body_ = body;
        return;
    }
    if (chunks_.empty()) {
        reset(body);
        return;
    }
    const TextWindow w = diffWindow(body_, body);
    const qsizetype oldEnd = body_.size() - w.suffix;
    // The first chunk to recount holds the unit before the change (its start
    // is a cut made of unchanged units), the last one holds the unit a few
    // places after it (its end is a cut made of unchanged units, or the end).
    const qsizetype from = std::max<qsizetype>(w.prefix - 1, 0);
    const qsizetype through = std::min(oldEnd + 3, body_.size());
    std::size_t first = 0;
    qsizetype firstStart = 0;
    qsizetype pos = 0;
    std::size_t i = 0;
    for (; i < chunks_.size(); ++i) {
        if (pos + chunks_[i].length > from) {
            first = i;
            firstStart = pos;
            break;
        }
        pos += chunks_[i].length;
    }
    if (i == chunks_.size()) {
        first = chunks_.size() - 1;
        firstStart = body_.size() - chunks_.back().length;
        pos = firstStart;
    }
    std::size_t last = first;
    qsizetype lastEnd = firstStart + chunks_[first].length;
    while (lastEnd < through && last + 1 < chunks_.size()) {
        ++last;
        lastEnd += chunks_[last].length;
    }
    const qsizetype newEnd = lastEnd + (body.size() - body_.size());
    std::vector<Chunk> fresh;
    chunkRange(body, firstStart, newEnd, fresh);
    for (std::size_t k = first; k <= last; ++k) {
        words_ -= chunks_[k].words;
        characters_ -= chunks_[k].characters;
    }
    for (const auto &c : fresh) {
        words_ += c.words;
        characters_ += c.characters;
    }
    chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(first),
        chunks_.begin() + static_cast<std::ptrdiff_t>(last) + 1);
    chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(first), fresh.begin(), fresh.end());
    body_ = body;
}

QString NoteCounts::head() const
{
    if (chunks_.empty())
        return {};
    return body_.first(chunks_.front().length);
}

qint64 NoteCounts::wordsWithTitle(const QString &title) const
{
    const QString h = head();
    const qint64 headWords = chunks_.empty() ? 0 : chunks_.front().words;
    return wordCount(title + QLatin1Char(' ') + h) - headWords + words_;
}

qint64 NoteCounts::charactersWithTitle(const QString &title) const
{
    if (title.isEmpty())
        return characters_;
    const QString h = head();
    const qint64 headCharacters = chunks_.empty() ? 0 : chunks_.front().characters;
    return graphemeCount(title + h) - headCharacters + characters_;
}

} // namespace pellum
