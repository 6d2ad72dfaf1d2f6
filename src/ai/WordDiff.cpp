#include "ai/WordDiff.h"

#include <QHash>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>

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

std::vector<QStringView> tokenizeWords(QStringView text)
{
    std::vector<QStringView> tokens;
    const qsizetype n = text.size();
    qsizetype start = 0;
    bool startClass = false;
    qsizetype i = 0;
    while (i < n) {
        char32_t c = text[i].unicode();
        qsizetype width = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            width = 2;
        }
        const bool cls = isDiffSeparator(c);
        if (i == 0) {
            startClass = cls;
        } else if (cls != startClass) {
            tokens.push_back(text.sliced(start, i - start));
            start = i;
            startClass = cls;
        }
        i += width;
    }
    if (n > 0)
        tokens.push_back(text.sliced(start, n - start));
    return tokens;
}

} // namespace worddiff

namespace {

using DiffKind = DiffPart::Kind;

struct ViewHash {
    std::size_t operator()(QStringView v) const noexcept { return qHash(v); }
};

// One id per distinct token, old tokens first; equal ids exactly for equal
// code units (for well-formed text the same as equal UTF-8 bytes, and a
// lone surrogate never makes two different tokens equal).
void internTokens(const std::vector<QStringView> &a, const std::vector<QStringView> &b, std::vector<std::int32_t> &idsA,
    std::vector<std::int32_t> &idsB)
{
    std::unordered_map<QStringView, std::int32_t, ViewHash> table;
    table.reserve(a.size() / 2 + b.size() / 4 + 16);
    const auto intern = [&table](const std::vector<QStringView> &tokens, std::vector<std::int32_t> &ids) {
        ids.resize(tokens.size());
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            const auto next = static_cast<std::int32_t>(table.size());
            ids[i] = table.try_emplace(tokens[i], next).first->second;
        }
    };
    intern(a, idsA);
    intern(b, idsB);
}

// A per-token step of the edit script: the token's kind and its index in
// the old text (same, del) or the new text (add).
struct Step {
    DiffKind kind;
    std::int32_t index;
};

// Reads the script back out of the snapshots (the one of step d holds the
// diagonals -d-1 … d+1 as they were after step d-1).
// The copies of V taken at the start of each step, kept in fixed blocks so
// that a growing search never copies the earlier ones again (and small
// blocks come from the heap, not from fresh pages each time).
class Snapshots {
public:
    explicit Snapshots(std::size_t expected) { starts_.reserve(expected); }

    void append(const std::int32_t *from, std::size_t count)
    {
        if (blocks_.empty() || used_ + count > kBlock) {
            blocks_.push_back(std::make_unique<std::int32_t[]>(std::max(kBlock, count)));
            used_ = 0;
        }
        std::int32_t *to = blocks_.back().get() + used_;
        std::copy(from, from + count, to);
        used_ += count;
        starts_.push_back(to);
    }
    const std::int32_t *at(std::int32_t d) const { return starts_[static_cast<std::size_t>(d)]; }

private:
    static constexpr std::size_t kBlock = 16384;
    std::vector<std::unique_ptr<std::int32_t[]>> blocks_;
    std::size_t used_ = 0;
    std::vector<const std::int32_t *> starts_;
};

std::vector<Step> traceEditScript(std::int32_t n, std::int32_t m, const Snapshots &snapshots, std::int32_t distance,
    std::int32_t offsetA, std::int32_t offsetB)
{
    std::vector<Step> steps;
    steps.reserve(static_cast<std::size_t>(std::max(n, m)) + static_cast<std::size_t>(distance));
    std::int32_t x = n;
    std::int32_t y = m;
    for (std::int32_t d = distance; d >= 1; --d) {
        const std::int32_t *snap = snapshots.at(d);
        const auto at = [snap, d](std::int32_t diagonal) { return snap[diagonal + d + 1]; };
        const std::int32_t k = x - y;
        bool down;
        if (k == -d)
            down = true;
        else if (k == d)
            down = false;
        else
            down = at(k - 1) < at(k + 1);
        const std::int32_t prev = down ? k + 1 : k - 1;
        const std::int32_t px = at(prev);
        const std::int32_t py = px - prev;
        while (x > px && y > py) {
            --x;
            --y;
            steps.push_back({ DiffKind::same, offsetA + x });
        }
        if (down) {
            --y;
            steps.push_back({ DiffKind::add, offsetB + y });
        } else {
            --x;
            steps.push_back({ DiffKind::del, offsetA + x });
        }
    }
    while (x > 0) {
        --x;
        steps.push_back({ DiffKind::same, offsetA + x });
    }
    std::reverse(steps.begin(), steps.end());
    return steps;
}

// The shortest edit script of the middle (greedy search), or none when it
// needs more than the limit.
std::optional<std::vector<Step>> editScript(const std::int32_t *a, std::int32_t n, const std::int32_t *b,
    std::int32_t m, std::int32_t offsetA, std::int32_t offsetB)
{
    const std::int64_t total = static_cast<std::int64_t>(n) + m;
    const auto limit = static_cast<std::int32_t>(std::min<std::int64_t>(total, kWordDiffEditLimit));
    std::vector<std::int32_t> v(static_cast<std::size_t>(2 * limit + 3), 0);
    std::int32_t *vk = v.data() + limit + 1; // vk[k] is diagonal k
    Snapshots snapshots(static_cast<std::size_t>(std::min<std::int64_t>(limit + 1, 64)));
    for (std::int32_t d = 0; d <= limit; ++d) {
        snapshots.append(vk - d - 1, static_cast<std::size_t>(2 * d + 3));
        for (std::int32_t k = -d; k <= d; k += 2) {
            std::int32_t x;
            if (k == -d || (k != d && vk[k - 1] < vk[k + 1]))
                x = vk[k + 1];
            else
                x = vk[k - 1] + 1;
            std::int32_t y = x - k;
            while (x < n && y < m && a[x] == b[y]) {
                ++x;
                ++y;
            }
            vk[k] = x;
            if (x >= n && y >= m)
                return traceEditScript(n, m, snapshots, d, offsetA, offsetB);
        }
    }
    return std::nullopt;
}

// A run in the making: a kind and a range of tokens of one side.
struct Run {
    DiffKind kind;
    std::int32_t first;
    std::int32_t end;
};

QString joined(const std::vector<QStringView> &tokens, std::int32_t first, std::int32_t end)
{
    if (first >= end)
        return {};
    const QStringView a = tokens[static_cast<std::size_t>(first)];
    const QStringView z = tokens[static_cast<std::size_t>(end - 1)];
    // Tokens of one side are consecutive slices of the same text.
    return QStringView(a.data(), z.data() + z.size()).toString();
}

} // namespace

std::vector<DiffPart> wordDiff(const QString &oldText, const QString &newText)
{
    const std::vector<QStringView> ta = worddiff::tokenizeWords(oldText);
    const std::vector<QStringView> tb = worddiff::tokenizeWords(newText);
    // Token positions are 32-bit: a text beyond that is shown as replaced.
    constexpr std::size_t kMaxTokens = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / 2);
    std::vector<std::int32_t> ia;
    std::vector<std::int32_t> ib;
    std::vector<Run> runs;
    const auto add = [&runs](DiffKind kind, std::int32_t first, std::int32_t end) {
        if (first >= end)
            return;
        if (!runs.empty() && runs.back().kind == kind && runs.back().end == first)
            runs.back().end = end;
        else
            runs.push_back({ kind, first, end });
    };
    if (ta.size() > kMaxTokens || tb.size() > kMaxTokens) {
        std::vector<DiffPart> parts;
        if (!oldText.isEmpty())
            parts.push_back({ DiffKind::del, oldText });
        if (!newText.isEmpty())
            parts.push_back({ DiffKind::add, newText });
        return parts;
    }
    internTokens(ta, tb, ia, ib);
    const auto n = static_cast<std::int32_t>(ia.size());
    const auto m = static_cast<std::int32_t>(ib.size());
    std::int32_t p = 0;
    while (p < n && p < m && ia[static_cast<std::size_t>(p)] == ib[static_cast<std::size_t>(p)])
        ++p;
    std::int32_t endA = n;
    std::int32_t endB = m;
    while (endA > p && endB > p && ia[static_cast<std::size_t>(endA - 1)] == ib[static_cast<std::size_t>(endB - 1)]) {
        --endA;
        --endB;
    }
    add(DiffKind::same, 0, p);
    const auto script = editScript(ia.data() + p, endA - p, ib.data() + p, endB - p, p, p);
    if (script) {
        for (const Step &step : *script)
            add(step.kind, step.index, step.index + 1);
    } else {
        add(DiffKind::del, p, endA);
        add(DiffKind::add, p, endB);
    }
    add(DiffKind::same, endA, n);

    std::vector<DiffPart> parts;
    parts.reserve(runs.size());
    for (const Run &run : runs) {
        const auto &tokens = run.kind == DiffKind::add ? tb : ta;
        parts.push_back({ run.kind, joined(tokens, run.first, run.end) });
    }
    return parts;
}

} // namespace pellum
