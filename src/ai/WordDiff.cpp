#include "ai/WordDiff.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

namespace pellum {

namespace worddiff {

bool isDiffSeparator(char32_t c)
{
    if (c >= 0x09 && c <= 0x0D)
        return true;
    switch (c) {
    case 0x20:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

namespace {

// Separators below U+0080: tab to carriage return, and the space.
constexpr bool isAsciiSeparator(char16_t u)
{
    return u == 0x20 || (u >= 0x09 && u <= 0x0D);
}

// Cuts the text into its tokens, calling sink(start, length) for each.
// ASCII units are classed at once; only the others are read as code points.
template <typename Sink> void eachToken(QStringView text, Sink &&sink)
{
    const char16_t *const p = text.utf16();
    const qsizetype n = text.size();
    if (n == 0)
        return;
    const auto classAt = [p, n](qsizetype i, qsizetype &width) {
        const char16_t u = p[i];
        width = 1;
        if (u < 0x80)
            return isAsciiSeparator(u);
        char32_t c = u;
        if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(p[i + 1])) {
            c = QChar::surrogateToUcs4(u, p[i + 1]);
            width = 2;
        }
        return isDiffSeparator(c);
    };
    qsizetype width = 1;
    bool cls = classAt(0, width);
    qsizetype start = 0;
    qsizetype i = width;
    while (i < n) {
        // The run of the same class, ASCII first.
        while (i < n && p[i] < 0x80 && isAsciiSeparator(p[i]) == cls)
            ++i;
        if (i == n)
            break;
        const bool next = classAt(i, width);
        if (next != cls) {
            sink(start, i - start);
            start = i;
            cls = next;
        }
        i += width;
    }
    sink(start, n - start);
}

} // namespace

std::vector<QStringView> tokenizeWords(QStringView text)
{
    std::vector<QStringView> tokens;
    tokens.reserve(static_cast<std::size_t>(text.size() / 4 + 1));
    eachToken(text, [&](qsizetype start, qsizetype length) { tokens.push_back(text.sliced(start, length)); });
    return tokens;
}

} // namespace worddiff

namespace {

using DiffKind = DiffPart::Kind;

std::uint32_t hashUnits(const char16_t *p, qsizetype n)
{
    // FNV-1a over the units, then mixed so that the low bits spread.
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (qsizetype i = 0; i < n; ++i)
        h = (h ^ p[i]) * 0x100000001b3ull;
    h ^= h >> 29;
    h *= 0xbf58476d1ce4e5b9ull;
    return static_cast<std::uint32_t>(h ^ (h >> 32));
}

// One id per distinct token, old tokens first; equal ids exactly for equal
// code units (for well-formed text the same as equal UTF-8 bytes, and a
// lone surrogate never makes two different tokens equal).
class TokenIds {
public:
    explicit TokenIds(std::size_t expected)
    {
        std::size_t size = 64;
        while (size < 2 * expected)
            size *= 2;
        slots_.assign(size, Slot {});
        texts_.reserve(expected);
        single_.fill(-1);
    }

    std::int32_t id(const char16_t *p, qsizetype length)
    {
        // Most separators are one space or one line break.
        if (length == 1 && p[0] < single_.size()) {
            std::int32_t &known = single_[p[0]];
            if (known < 0)
                known = fresh(p, length);
            return known;
        }
        const std::uint32_t hash = hashUnits(p, length);
        std::size_t at = hash & (slots_.size() - 1);
        for (;;) {
            Slot &slot = slots_[at];
            if (slot.id < 0) {
                const std::int32_t id = fresh(p, length);
                slot = { hash, id };
                if (2 * ++used_ > slots_.size())
                    grow();
                return id;
            }
            if (slot.hash == hash) {
                const Text &text = texts_[static_cast<std::size_t>(slot.id)];
                if (text.length == length && sameUnits(text.units, p, length))
                    return slot.id;
            }
            at = (at + 1) & (slots_.size() - 1);
        }
    }

private:
    // Words are short: compared in place rather than through a call.
    static bool sameUnits(const char16_t *a, const char16_t *b, qsizetype n)
    {
        if (n > 16)
            return std::memcmp(a, b, static_cast<std::size_t>(n) * sizeof(char16_t)) == 0;
        for (qsizetype i = 0; i < n; ++i)
            if (a[i] != b[i])
                return false;
        return true;
    }

    struct Slot {
        std::uint32_t hash = 0;
        std::int32_t id = -1;
    };
    struct Text {
        const char16_t *units;
        qsizetype length;
    };

    std::int32_t fresh(const char16_t *p, qsizetype length)
    {
        texts_.push_back({ p, length });
        return static_cast<std::int32_t>(texts_.size() - 1);
    }

    void grow()
    {
        std::vector<Slot> old(slots_.size() * 2, Slot {});
        old.swap(slots_);
        for (const Slot &slot : old) {
            if (slot.id < 0)
                continue;
            std::size_t at = slot.hash & (slots_.size() - 1);
            while (slots_[at].id >= 0)
                at = (at + 1) & (slots_.size() - 1);
            slots_[at] = slot;
        }
    }

    std::vector<Slot> slots_;
    std::size_t used_ = 0;
    std::vector<Text> texts_;
    std::array<std::int32_t, 128> single_;
};

// A text as token ids, with where each token starts (and the text's end).
struct Tokens {
    std::vector<std::int32_t> ids;
    std::vector<qsizetype> starts;

    Tokens(QStringView text, TokenIds &table)
    {
        const auto expected = static_cast<std::size_t>(text.size() / 3 + 2);
        ids.reserve(expected);
        starts.reserve(expected);
        const char16_t *const p = text.utf16();
        worddiff::eachToken(text, [&](qsizetype start, qsizetype length) {
            ids.push_back(table.id(p + start, length));
            starts.push_back(start);
        });
        starts.push_back(text.size());
    }
    std::size_t size() const { return ids.size(); }
};

// The shortest edit script of two id lists in linear space: each box is
// split at a point of an optimal path found by searching from both of its
// corners at once (the middle snake), and the halves are compared in turn.
// The result is which tokens of either side changed.
class ChangeMarks {
public:
    ChangeMarks(const std::int32_t *a, std::int32_t n, const std::int32_t *b, std::int32_t m)
        : a_(a)
        , b_(b)
        , changedA_(static_cast<std::size_t>(n), 0)
        , changedB_(static_cast<std::size_t>(m), 0)
        , diagonals_(static_cast<std::size_t>(n) + static_cast<std::size_t>(m) + 3)
        , forward_(std::make_unique_for_overwrite<std::int32_t[]>(diagonals_))
        , backward_(std::make_unique_for_overwrite<std::int32_t[]>(diagonals_))
        , fv_(forward_.get() + m + 1)
        , bv_(backward_.get() + m + 1)
        , n_(n)
        , m_(m)
    { }

    // Marks the changes; false, marking nothing, when the script needs more
    // than `limit` edits.
    bool compare(std::int32_t limit)
    {
        std::int32_t off1 = 0;
        std::int32_t lim1 = n_;
        std::int32_t off2 = 0;
        std::int32_t lim2 = m_;
        shrink(off1, lim1, off2, lim2);
        if (off1 == lim1 || off2 == lim2) {
            if ((lim1 - off1) + (lim2 - off2) > limit)
                return false;
            markRest(off1, lim1, off2, lim2);
            return true;
        }
        std::int32_t x = 0;
        std::int32_t y = 0;
        if (!split(off1, lim1, off2, lim2, limit, x, y))
            return false;
        box(off1, x, off2, y);
        box(x, lim1, y, lim2);
        return true;
    }

    const std::vector<char> &changedA() const { return changedA_; }
    const std::vector<char> &changedB() const { return changedB_; }

private:
    void shrink(std::int32_t &off1, std::int32_t &lim1, std::int32_t &off2, std::int32_t &lim2) const
    {
        while (off1 < lim1 && off2 < lim2 && a_[off1] == b_[off2]) {
            ++off1;
            ++off2;
        }
        while (off1 < lim1 && off2 < lim2 && a_[lim1 - 1] == b_[lim2 - 1]) {
            --lim1;
            --lim2;
        }
    }

    void markRest(std::int32_t off1, std::int32_t lim1, std::int32_t off2, std::int32_t lim2)
    {
        std::fill(changedA_.begin() + off1, changedA_.begin() + lim1, 1);
        std::fill(changedB_.begin() + off2, changedB_.begin() + lim2, 1);
    }

    void box(std::int32_t off1, std::int32_t lim1, std::int32_t off2, std::int32_t lim2)
    {
        shrink(off1, lim1, off2, lim2);
        if (off1 == lim1 || off2 == lim2) {
            markRest(off1, lim1, off2, lim2);
            return;
        }
        std::int32_t x = 0;
        std::int32_t y = 0;
        split(off1, lim1, off2, lim2, std::numeric_limits<std::int32_t>::max(), x, y);
        box(off1, x, off2, y);
        box(x, lim1, y, lim2);
    }

    // A point (x, y) on an optimal path through the box, which has no common
    // first or last token and no empty side; false when the box needs more
    // than `limit` edits. Forward, fv_[k] is the furthest x reached on
    // diagonal k = x - y; backward, bv_[k] the least.
    bool split(std::int32_t off1, std::int32_t lim1, std::int32_t off2, std::int32_t lim2, std::int32_t limit,
        std::int32_t &x, std::int32_t &y)
    {
        const std::int32_t dmin = off1 - lim2;
        const std::int32_t dmax = lim1 - off2;
        const std::int32_t fmid = off1 - off2;
        const std::int32_t bmid = lim1 - lim2;
        const bool odd = ((fmid - bmid) & 1) != 0;
        std::int32_t fmin = fmid;
        std::int32_t fmax = fmid;
        std::int32_t bmin = bmid;
        std::int32_t bmax = bmid;
        fv_[fmid] = off1;
        bv_[bmid] = lim1;
        for (std::int64_t d = 1;; ++d) {
            // After this forward step a meeting gives 2d - 1 edits.
            if (2 * d - 1 > limit)
                return false;
            if (fmin > dmin)
                fv_[--fmin - 1] = -1;
            else
                ++fmin;
            if (fmax < dmax)
                fv_[++fmax + 1] = -1;
            else
                --fmax;
            for (std::int32_t k = fmax; k >= fmin; k -= 2) {
                std::int32_t i1 = fv_[k - 1] >= fv_[k + 1] ? fv_[k - 1] + 1 : fv_[k + 1];
                std::int32_t i2 = i1 - k;
                while (i1 < lim1 && i2 < lim2 && a_[i1] == b_[i2]) {
                    ++i1;
                    ++i2;
                }
                fv_[k] = i1;
                if (odd && bmin <= k && k <= bmax && bv_[k] <= i1) {
                    x = i1;
                    y = i2;
                    return true;
                }
            }
            // And after this backward step, 2d.
            if (2 * d > limit)
                return false;
            if (bmin > dmin)
                bv_[--bmin - 1] = std::numeric_limits<std::int32_t>::max();
            else
                ++bmin;
            if (bmax < dmax)
                bv_[++bmax + 1] = std::numeric_limits<std::int32_t>::max();
            else
                --bmax;
            for (std::int32_t k = bmax; k >= bmin; k -= 2) {
                std::int32_t i1 = bv_[k - 1] < bv_[k + 1] ? bv_[k - 1] : bv_[k + 1] - 1;
                std::int32_t i2 = i1 - k;
                while (i1 > off1 && i2 > off2 && a_[i1 - 1] == b_[i2 - 1]) {
                    --i1;
                    --i2;
                }
                bv_[k] = i1;
                if (!odd && fmin <= k && k <= fmax && i1 <= fv_[k]) {
                    x = i1;
                    y = i2;
                    return true;
                }
            }
        }
    }

    const std::int32_t *a_;
    const std::int32_t *b_;
    std::vector<char> changedA_;
    std::vector<char> changedB_;
    std::size_t diagonals_;
    std::unique_ptr<std::int32_t[]> forward_;
    std::unique_ptr<std::int32_t[]> backward_;
    std::int32_t *fv_; // indexed by diagonal, -m - 1 … n + 1
    std::int32_t *bv_;
    std::int32_t n_;
    std::int32_t m_;
};

QString joined(QStringView text, const Tokens &tokens, std::size_t first, std::size_t end)
{
    // Tokens of one side are consecutive slices of the same text.
    return text.sliced(tokens.starts[first], tokens.starts[end] - tokens.starts[first]).toString();
}

} // namespace

std::vector<DiffPart> wordDiff(const QString &oldText, const QString &newText)
{
    // Token positions are 32-bit: a text beyond that is shown as replaced
    // (a text has at most as many tokens as units).
    constexpr qsizetype kMaxTokens = std::numeric_limits<std::int32_t>::max() / 4;
    if (oldText.size() > kMaxTokens || newText.size() > kMaxTokens) {
        std::vector<DiffPart> parts;
        if (!oldText.isEmpty())
            parts.push_back({ DiffKind::del, oldText });
        if (!newText.isEmpty())
            parts.push_back({ DiffKind::add, newText });
        return parts;
    }
    TokenIds table(static_cast<std::size_t>(oldText.size() / 8 + newText.size() / 16 + 16));
    const Tokens ta(oldText, table);
    const Tokens tb(newText, table);
    const std::vector<std::int32_t> &ia = ta.ids;
    const std::vector<std::int32_t> &ib = tb.ids;
    const auto n = static_cast<std::int32_t>(ia.size());
    const auto m = static_cast<std::int32_t>(ib.size());
    ChangeMarks marks(ia.data(), n, ib.data(), m);
    std::vector<char> allA;
    std::vector<char> allB;
    const std::vector<char> *changedA = &marks.changedA();
    const std::vector<char> *changedB = &marks.changedB();
    if (!marks.compare(kWordDiffEditLimit)) {
        // Beyond the limit: the middle between the common ends is replaced.
        std::int32_t p = 0;
        while (p < n && p < m && ia[static_cast<std::size_t>(p)] == ib[static_cast<std::size_t>(p)])
            ++p;
        std::int32_t endA = n;
        std::int32_t endB = m;
        while (endA > p && endB > p
            && ia[static_cast<std::size_t>(endA - 1)] == ib[static_cast<std::size_t>(endB - 1)]) {
            --endA;
            --endB;
        }
        allA.assign(static_cast<std::size_t>(n), 0);
        allB.assign(static_cast<std::size_t>(m), 0);
        std::fill(allA.begin() + p, allA.begin() + endA, 1);
        std::fill(allB.begin() + p, allB.begin() + endB, 1);
        changedA = &allA;
        changedB = &allB;
    }

    // The unchanged tokens of both sides pair up in order; between two of
    // them the deleted run comes before the added one.
    std::vector<DiffPart> parts;
    const auto &ca = *changedA;
    const auto &cb = *changedB;
    const auto un = static_cast<std::size_t>(n);
    const auto um = static_cast<std::size_t>(m);
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < un || j < um) {
        if (i < un && j < um && !ca[i] && !cb[j]) {
            const std::size_t first = i;
            while (i < un && j < um && !ca[i] && !cb[j]) {
                ++i;
                ++j;
            }
            parts.push_back({ DiffKind::same, joined(oldText, ta, first, i) });
            continue;
        }
        const std::size_t firstA = i;
        while (i < un && ca[i])
            ++i;
        const std::size_t firstB = j;
        while (j < um && cb[j])
            ++j;
        if (i > firstA)
            parts.push_back({ DiffKind::del, joined(oldText, ta, firstA, i) });
        if (j > firstB)
            parts.push_back({ DiffKind::add, joined(newText, tb, firstB, j) });
        if (i == firstA && j == firstB)
            break; // unreachable: the marks leave as many unchanged tokens on either side
    }
    return parts;
}

} // namespace pellum
