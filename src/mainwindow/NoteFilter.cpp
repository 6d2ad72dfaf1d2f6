/*
 * Picks a scope's notes and searches them without regard to case or accents. The query is folded
 * once into a FoldedSearch; the vault's notes then pass the trash test, the scope test and the
 * text search in that order, and the survivors are sorted. Needle and haystack must be folded by
 * the same rules, so both end in appendFolded, which takes ASCII directly, low code points from a
 * table built on first use and the rest from a cache shared under a mutex.
 */
#include "mainwindow/NoteFilter.h"

#include "app/DateTexts.h"
#include "app/TextCompare.h"
#include "vault/Vault.h"

#include <QChar>
#include <QDateTime>
#include <QHash>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

namespace pellum {

namespace {

// The folded form of one code point, as UTF-16.
QString foldScalar(char32_t c)
{
    // Decomposing first splits a letter from its accents: U+00E9 becomes "e" and U+0301, the mark
    // is dropped and "e" stays.
    const QString decomposed = QString::fromUcs4(&c, 1).normalized(QString::NormalizationForm_D);
    QString kept;
    for (char32_t d : decomposed.toUcs4()) {
        const QChar::Category cat = QChar::category(d);
        if (cat == QChar::Mark_NonSpacing || cat == QChar::Mark_Enclosing || cat == QChar::Mark_SpacingCombining)
            continue;
        if (d == U'\u0131')
            d = U'i';
        kept.append(QString::fromUcs4(&d, 1));
    }
    return kept.toCaseFolded();
}

// Folded forms of the first code points, worked out once.
constexpr char32_t kTableSize = 0x0600;
// A fold of more than three units leaves inTable false, which sends the character to the cache
// instead. A length of 0 with inTable true is valid: a lone combining mark folds to nothing.
struct Entry {
    std::array<char16_t, 3> units {};
    std::uint8_t length = 0;
    bool inTable = false;
};

// The static local is filled on the first call, and the language makes other threads wait until it
// is complete; afterwards it is only read, so it needs no lock.
const std::array<Entry, kTableSize> &table()
{
    static const std::array<Entry, kTableSize> t = [] {
        std::array<Entry, kTableSize> out {};
        for (char32_t c = 0; c < kTableSize; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF)
                continue;
            const QString f = foldScalar(c);
            if (f.size() <= 3) {
                for (qsizetype i = 0; i < f.size(); ++i)
                    out[c].units[static_cast<std::size_t>(i)] = f.at(i).unicode();
                out[c].length = static_cast<std::uint8_t>(f.size());
                out[c].inTable = true;
            }
        }
        return out;
    }();
    return t;
}

void appendFolded(char32_t c, std::u16string &out)
{
    // Must agree with foldScalar for ASCII: "A" is 0x41, and adding 32 gives 0x61, "a". The same
    // shortcut is repeated in foundIn.
    if (c < 0x80) {
        out.push_back(static_cast<char16_t>(c >= U'A' && c <= U'Z' ? c + 32 : c));
        return;
    }
    if (c < kTableSize) {
        const Entry &e = table()[c];
        if (e.inTable) {
            out.append(e.units.data(), e.length);
            return;
        }
    }
    static std::mutex mutex;
    static QHash<char32_t, QString> cache;
    QString folded;
    {
        // The string is copied out while the lock is held, because an insert by another thread may
        // rehash the cache and invalidate the iterator.
        std::lock_guard lock(mutex);
        auto it = cache.constFind(c);
        if (it == cache.constEnd())
            it = cache.insert(c, foldScalar(c));
        folded = *it;
    }
    out.append(reinterpret_cast<const char16_t *>(folded.utf16()), static_cast<std::size_t>(folded.size()));
}

// Decodes the text's code points (a lone surrogate stands for itself) and
// calls `sink` for each until it returns true.
template <typename Sink> bool eachScalar(const QString &text, Sink &&sink)
{
    const char16_t *p = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = p[i];
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(p[i + 1])) {
            c = QChar::surrogateToUcs4(static_cast<char16_t>(c), p[i + 1]);
            ++i;
        }
        if (sink(c))
            return true;
    }
    return false;
}

// The current day of the context as a half-open range of milliseconds.
struct DayRange {
    qint64 begin = 0;
    qint64 end = 0;
    bool contains(Date d) const
    {
        // Floor rather than a cast, which would round times before 1970 towards zero: -0.5 ms
        // belongs to millisecond -1, not 0.
        const auto ms = static_cast<qint64>(std::floor(d.secondsSince1970 * 1000.0));
        return ms >= begin && ms < end;
    }
};

DayRange currentDay(const DateContext &context)
{
    const auto nowMs = static_cast<qint64>(std::floor(context.now().secondsSince1970 * 1000.0));
    const QDate day = QDateTime::fromMSecsSinceEpoch(nowMs, context.zone).date();
    // Both ends come from the calendar instead of adding 24 hours, since a day on which the clocks
    // change can last 23 or 25.
    return { day.startOfDay(context.zone).toMSecsSinceEpoch(),
        day.addDays(1).startOfDay(context.zone).toMSecsSinceEpoch() };
}

} // namespace

FoldedSearch::FoldedSearch(const QString &needle)
{
    eachScalar(needle, [this](char32_t c) {
        appendFolded(c, needle_);
        return false;
    });
}

bool FoldedSearch::foundIn(const QString &haystack) const
{
    // An empty needle matches every text. Past this point n is at least 1.
    if (needle_.empty())
        return true;
    // Kept per thread so that its capacity is reused from one haystack to the next; clear() drops
    // the contents only.
    thread_local std::u16string buffer;
    buffer.clear();
    const std::size_t n = needle_.size();
    // Start positions below `from` have been looked at already; the next
    // look comes once `step` more units are folded, the step doubling, so a
    // hit near the start is found early and a long text is looked at only a
    // few times.
    std::size_t from = 0;
    std::size_t step = 32;
    auto look = [&]() {
        if (buffer.size() < from + n)
            return false;
        if (buffer.find(needle_, from) != std::u16string::npos)
            return true;
        // The last n - 1 units stay open, as a hit may begin there and end in text not folded yet.
        // With n = 3 and 10 units, starts 0 to 7 are done and the next look begins at 8.
        from = buffer.size() - n + 1;
        return false;
    };
    const char16_t *p = reinterpret_cast<const char16_t *>(haystack.utf16());
    const qsizetype size = haystack.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t u = p[i];
        if (u < 0x80) {
            buffer.push_back(u >= u'A' && u <= u'Z' ? static_cast<char16_t>(u + 32) : u);
        } else {
            char32_t c = u;
            if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(p[i + 1])) {
                c = QChar::surrogateToUcs4(u, p[i + 1]);
                ++i;
            }
            appendFolded(c, buffer);
        }
        // For n = 3, and one unit added at a time, the first look comes at 35 units; from is then
        // 33 and step 64, so the second comes at 100.
        if (buffer.size() >= from + n + step) {
            if (look())
                return true;
            step *= 2;
        }
    }
    // Covers the tail since the last look, and texts too short to have had one.
    return look();
}

QString FoldedSearch::fold(const QString &text)
{
    std::u16string out;
    eachScalar(text, [&out](char32_t c) {
        appendFolded(c, out);
        return false;
    });
    return QString::fromUtf16(out.data(), static_cast<qsizetype>(out.size()));
}

// Copies the picked notes, so the result does not depend on the vault's list staying unchanged.
std::vector<Note> scopeNotes(const Vault &vault, const NoteScope &scope, const QString &query, const DateContext &today)
{
    const std::vector<const Note *> picked = scopeNotePointers(vault, scope, query, today);
    std::vector<Note> out;
    out.reserve(picked.size());
    for (const Note *n : picked)
        out.push_back(*n);
    return out;
}

std::vector<const Note *> scopeNotePointers(
    const Vault &vault, const NoteScope &scope, const QString &query, const DateContext &today)
{
    using Kind = NoteScope::Kind;
    if (scope.kind() == Kind::shared)
        return {};
    const bool inTrash = scope.kind() == Kind::trash;
    const FoldedSearch search(trimmedSpacesAndTabs(query));
    const DayRange day = scope.kind() == Kind::today ? currentDay(today) : DayRange {};
    // Names are compared in composed form, so "ü" typed as one code point equals "u" plus U+0308.
    // Unlike the search, this comparison keeps case and accents significant.
    const QString scopeName = scope.name().normalized(QString::NormalizationForm_C);
    auto sameName = [&scopeName](const QString &name) {
        return name == scopeName || name.normalized(QString::NormalizationForm_C) == scopeName;
    };

    std::vector<const Note *> picked;
    for (const Note &n : vault.notes()) {
        if (n.deleted != inTrash)
            continue;
        bool keep = true;
        switch (scope.kind()) {
        case Kind::pinned:
            keep = n.payload.pinned;
            break;
        case Kind::today:
            keep = day.contains(n.payload.modifiedAt);
            break;
        case Kind::notebook:
            keep = sameName(n.payload.notebook);
            break;
        case Kind::tag:
            keep = std::any_of(n.payload.tags.begin(), n.payload.tags.end(), sameName);
            break;
        // The remaining scopes need no further test; for the trash, the check of deleted above has
        // already decided.
        default:
            break;
        }
        if (!keep)
            continue;
        // Title, body and tags are searched separately, so a hit cannot span two of them, and a
        // later field is folded only when the earlier ones miss.
        if (!search.isEmpty() && !search.foundIn(n.payload.title) && !search.foundIn(n.payload.body)
            && std::none_of(n.payload.tags.begin(), n.payload.tags.end(),
                [&search](const QString &tag) { return search.foundIn(tag); }))
            continue;
        picked.push_back(&n);
    }

    const bool pinsLead = !inTrash;
    // Pinned notes come first except in the trash, then the latest change. Being stable, the sort
    // leaves notes with equal times in the vault's order.
    std::stable_sort(picked.begin(), picked.end(), [pinsLead](const Note *a, const Note *b) {
        if (pinsLead && a->payload.pinned != b->payload.pinned)
            return a->payload.pinned;
        return a->payload.modifiedAt > b->payload.modifiedAt;
    });
    return picked;
}

} // namespace pellum
