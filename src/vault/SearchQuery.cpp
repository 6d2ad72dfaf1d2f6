#include "vault/SearchQuery.h"

#include <QChar>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pellum {

namespace {

constexpr char32_t kLastScalar = 0x10FFFF;

bool isCombiningMark(UChar32 c)
{
    const std::int8_t type = u_charType(c);
    return type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK || type == U_ENCLOSING_MARK;
}

// One round of the rule over a string of code points: canonical
// decomposition, combining marks dropped, ı as i, full case folding.
icu::UnicodeString foldRound(const icu::UnicodeString &text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString kept;
    for (int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        i += U16_LENGTH(c);
        icu::UnicodeString decomposition;
        if (!U_SUCCESS(status) || !nfd->getDecomposition(c, decomposition))
            decomposition = icu::UnicodeString(c);
        for (int32_t k = 0; k < decomposition.length();) {
            UChar32 d = decomposition.char32At(k);
            k += U16_LENGTH(d);
            if (isCombiningMark(d))
                continue;
            if (d == 0x0131)
                d = U'i';
            kept.append(d);
        }
    }
    kept.foldCase(U_FOLD_CASE_DEFAULT);
    return kept;
}

void appendUtf8(char32_t c, std::string &out)
{
    // Surrogate code points (a lone surrogate of the text) are encoded like
    // any other, so that they stay distinct and match only themselves.
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The search form of one code point, worked out with ICU. The rounds repeat
// until the form no longer changes (folding can give a letter that
// decomposes), so folding a search form again leaves it as it is.
std::string foldScalarSlowly(char32_t c)
{
    icu::UnicodeString form(static_cast<UChar32>(c));
    for (int round = 0; round < 4; ++round) {
        icu::UnicodeString next = foldRound(form);
        if (next == form)
            break;
        form = std::move(next);
    }
    std::string out;
    for (int32_t i = 0; i < form.length();) {
        const UChar32 d = form.char32At(i);
        i += U16_LENGTH(d);
        appendUtf8(static_cast<char32_t>(d), out);
    }
    return out;
}

// The search forms of the code points, in blocks of 256 worked out on first
// use and kept for the life of the process. Safe from any thread: two
// threads that meet an empty block both fill one, the first one stored
// stays.
struct FoldEntry {
    std::uint8_t length = 0; // kTooLong: worked out each time
    std::array<char, 7> bytes {};
};
constexpr std::uint8_t kTooLong = 0xFF;
struct FoldBlock {
    std::array<FoldEntry, 256> entries;
};
constexpr std::size_t kBlocks = (kLastScalar + 1) / 256;
std::array<std::atomic<const FoldBlock *>, kBlocks> foldBlocks {};

// Works out the block of c and stores it, unless another thread was first.
[[gnu::noinline]] const FoldBlock &makeFoldBlock(char32_t c)
{
    std::atomic<const FoldBlock *> &slot = foldBlocks[c >> 8];
    auto *fresh = new FoldBlock;
    const char32_t first = c & ~char32_t { 0xFF };
    for (char32_t k = 0; k < 256; ++k) {
        const std::string form = foldScalarSlowly(first + k);
        FoldEntry &e = fresh->entries[k];
        if (form.size() > e.bytes.size()) {
            e.length = kTooLong;
            continue;
        }
        e.length = static_cast<std::uint8_t>(form.size());
        std::memcpy(e.bytes.data(), form.data(), form.size());
    }
    const FoldBlock *expected = nullptr;
    if (slot.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel))
        return *fresh;
    delete fresh;
    return *expected;
}

inline const FoldBlock &foldBlock(char32_t c)
{
    const FoldBlock *block = foldBlocks[c >> 8].load(std::memory_order_acquire);
    return block ? *block : makeFoldBlock(c);
}

void appendFoldedScalar(char32_t c, std::string &out)
{
    const FoldEntry &e = foldBlock(c).entries[c & 0xFF];
    if (e.length == kTooLong)
        out += foldScalarSlowly(c);
    else
        out.append(e.bytes.data(), e.length);
}

// Calls `sink(scalar, start, end)` for each code point of the text, with
// its UTF-16 range; a lone surrogate is a code point of its own.
template <typename Sink> void eachScalar(QStringView text, Sink &&sink)
{
    const char16_t *p = text.utf16();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        const char16_t u = p[i];
        if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(p[i + 1])) {
            sink(QChar::surrogateToUcs4(u, p[i + 1]), i, i + 2);
            i += 2;
        } else {
            sink(char32_t { u }, i, i + 1);
            ++i;
        }
    }
}

} // namespace

void appendSearchFolded(QStringView text, std::string &out)
{
    const char16_t *p = text.utf16();
    const qsizetype n = text.size();
    out.reserve(out.size() + static_cast<std::size_t>(n));
    // The form is written into a small buffer first and handed over to the
    // string in runs, which keeps the string's calls out of the loop.
    char buffer[512];
    std::size_t used = 0;
    const auto flush = [&] {
        out.append(buffer, used);
        used = 0;
    };
    for (qsizetype i = 0; i < n; ++i) {
        if (used > sizeof buffer - 16)
            flush();
#if defined(__SSE2__)
        // Eight units at a time while they are ASCII: A to Z lowered, the
        // rest as they are, narrowed to bytes.
        while (n - i >= 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
            const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF80))),
                _mm_setzero_si128());
            const int mask = _mm_movemask_epi8(ascii);
            const __m128i upper
                = _mm_and_si128(_mm_cmpgt_epi16(v, _mm_set1_epi16('A' - 1)), _mm_cmplt_epi16(v, _mm_set1_epi16('Z' + 1)));
            const __m128i lowered = _mm_add_epi16(v, _mm_and_si128(upper, _mm_set1_epi16(32)));
            // Eight bytes written; only the ASCII ones are kept.
            _mm_storel_epi64(reinterpret_cast<__m128i *>(buffer + used), _mm_packus_epi16(lowered, lowered));
            if (mask == 0xFFFF) {
                used += 8;
                i += 8;
                if (used > sizeof buffer - 16)
                    flush();
                continue;
            }
            // The ASCII units before the first other one.
            const int plain = __builtin_ctz(static_cast<unsigned>(~mask)) / 2;
            used += static_cast<std::size_t>(plain);
            i += plain;
            break;
        }
        if (i == n)
            break;
#endif
        const char16_t u = p[i];
        if (u < 0x80) {
            buffer[used++] = static_cast<char>(u >= u'A' && u <= u'Z' ? u + 32 : u);
            continue;
        }
        char32_t c = u;
        if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(p[i + 1])) {
            c = QChar::surrogateToUcs4(u, p[i + 1]);
            ++i;
        }
        const FoldEntry &e = foldBlock(c).entries[c & 0xFF];
        if (e.length == kTooLong) {
            flush();
            out += foldScalarSlowly(c);
        } else {
            // At most seven bytes: the room is there.
            std::memcpy(buffer + used, e.bytes.data(), e.bytes.size());
            used += e.length;
        }
    }
    flush();
}

std::string searchFolded(QStringView text)
{
    std::string out;
    appendSearchFolded(text, out);
    return out;
}

FoldedWithSources searchFoldedWithSources(QStringView text)
{
    FoldedWithSources out;
    eachScalar(text, [&out](char32_t c, qsizetype start, qsizetype end) {
        const std::size_t before = out.folded.size();
        appendFoldedScalar(c, out.folded);
        for (std::size_t k = before; k < out.folded.size(); ++k) {
            out.starts.push_back(start);
            out.ends.push_back(end);
        }
    });
    return out;
}

SearchQuery::SearchQuery(QStringView query)
    : folded_(searchFolded(query))
{ }

std::optional<std::size_t> SearchQuery::firstInFolded(std::string_view folded, std::size_t from) const
{
    if (from > folded.size())
        return std::nullopt;
    if (folded_.empty())
        return from;
    const std::size_t length = folded_.size();
#if defined(__SSE2__)
    // Sixteen places at a time where the first and the last byte of the
    // query both stand; only those are compared whole.
    if (length >= 2) {
        const char *const text = folded.data();
        const __m128i first = _mm_set1_epi8(folded_.front());
        const __m128i last = _mm_set1_epi8(folded_.back());
        for (; from + length - 1 + 16 <= folded.size(); from += 16) {
            const __m128i heads = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + from));
            const __m128i tails = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + from + length - 1));
            auto mask = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(heads, first), _mm_cmpeq_epi8(tails, last))));
            while (mask != 0) {
                const auto at = from + static_cast<std::size_t>(__builtin_ctz(mask));
                if (std::memcmp(text + at + 1, folded_.data() + 1, length - 2) == 0)
                    return at;
                mask &= mask - 1;
            }
        }
    }
#endif
    const void *hit = ::memmem(folded.data() + from, folded.size() - from, folded_.data(), length);
    if (!hit)
        return std::nullopt;
    return static_cast<std::size_t>(static_cast<const char *>(hit) - folded.data());
}

bool SearchQuery::foundIn(QStringView text) const
{
    if (folded_.empty())
        return true;
    // One buffer per thread, reused, so that testing many texts allocates
    // nothing once it has grown.
    thread_local std::string buffer;
    buffer.clear();
    appendSearchFolded(text, buffer);
    return foundInFolded(buffer);
}

} // namespace pellum
