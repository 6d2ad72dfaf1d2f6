#include "platform/Base64.h"
#include "platform/ProcessorFeatures.h"

#include <array>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace pellum::platform {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> makeTable()
{
    std::array<std::int8_t, 256> t {};
    for (auto &v : t)
        v = -1;
    for (int i = 0; i < 64; ++i)
        t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return t;
}
constexpr auto kTable = makeTable();

template <typename Out> void encode(std::span<const std::uint8_t> bytes, Out *out)
{
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    const std::uint8_t *b = bytes.data();
    for (; i + 3 <= n; i += 3) {
        const std::uint32_t v = (std::uint32_t(b[i]) << 16) | (std::uint32_t(b[i + 1]) << 8) | b[i + 2];
        out[0] = static_cast<Out>(kAlphabet[(v >> 18) & 63]);
        out[1] = static_cast<Out>(kAlphabet[(v >> 12) & 63]);
        out[2] = static_cast<Out>(kAlphabet[(v >> 6) & 63]);
        out[3] = static_cast<Out>(kAlphabet[v & 63]);
        out += 4;
    }
    const std::size_t rest = n - i;
    if (rest == 0)
        return;
    const std::uint32_t v = (std::uint32_t(b[i]) << 16) | (rest == 2 ? std::uint32_t(b[i + 1]) << 8 : 0);
    out[0] = static_cast<Out>(kAlphabet[(v >> 18) & 63]);
    out[1] = static_cast<Out>(kAlphabet[(v >> 12) & 63]);
    out[2] = static_cast<Out>(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
    out[3] = static_cast<Out>('=');
}

// Two output symbols per 12 input bits.
template <typename Char> struct PairTable {
    std::array<Char, 2 * 4096> pairs {};
    constexpr PairTable()
    {
        for (int i = 0; i < 4096; ++i) {
            pairs[2 * i] = static_cast<Char>(kAlphabet[i >> 6]);
            pairs[2 * i + 1] = static_cast<Char>(kAlphabet[i & 63]);
        }
    }
};
constexpr PairTable<char16_t> kPairs;
constexpr PairTable<char> kBytePairs;

template <typename Char> void encodeWithPairs(std::span<const std::uint8_t> bytes, Char *out, const PairTable<Char> &table)
{
    const std::size_t whole = bytes.size() / 3 * 3;
    const std::uint8_t *b = bytes.data();
    for (std::size_t i = 0; i < whole; i += 3) {
        const std::uint32_t v = (std::uint32_t(b[i]) << 16) | (std::uint32_t(b[i + 1]) << 8) | b[i + 2];
        const Char *hi = &table.pairs[2 * (v >> 12)];
        const Char *lo = &table.pairs[2 * (v & 0xFFF)];
        out[0] = hi[0];
        out[1] = hi[1];
        out[2] = lo[0];
        out[3] = lo[1];
        out += 4;
    }
    encode(bytes.subspan(whole), out);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define PELLUM_BASE64_AVX2 1

// 24 input bytes give 32 symbols. Each 16-byte lane takes 12 bytes: every
// group of three (a, b, c) is spread to the four bytes b a c b, the four
// 6-bit fields are moved into place with two multiplications, and each value
// is turned into its character by adding an offset picked by its range.
__attribute__((target("avx2"))) inline __m256i symbols24(const std::uint8_t *in)
{
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 12));
    const __m256i spread = _mm256_shuffle_epi8(_mm256_set_m128i(hi, lo),
        _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10, 1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9,
            11, 10));
    const __m256i first = _mm256_mulhi_epu16(
        _mm256_and_si256(spread, _mm256_set1_epi32(0x0fc0fc00)), _mm256_set1_epi32(0x04000040));
    const __m256i second = _mm256_mullo_epi16(
        _mm256_and_si256(spread, _mm256_set1_epi32(0x003f03f0)), _mm256_set1_epi32(0x01000010));
    const __m256i values = _mm256_or_si256(first, second);
    // 0..25 -> 'A'.., 26..51 -> 'a'.., 52..61 -> '0'.., 62 -> '+', 63 -> '/'.
    const __m256i offsets = _mm256_setr_epi8(65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0, 65, 71,
        -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0);
    __m256i range = _mm256_subs_epu8(values, _mm256_set1_epi8(51));
    range = _mm256_sub_epi8(range, _mm256_cmpgt_epi8(values, _mm256_set1_epi8(25)));
    return _mm256_add_epi8(values, _mm256_shuffle_epi8(offsets, range));
}

// Encodes whole blocks while 28 bytes remain (each step reads 28); returns
// how many input bytes it took, a multiple of 24.
__attribute__((target("avx2"))) std::size_t encodeBlocks(const std::uint8_t *in, std::size_t n, char *out)
{
    std::size_t i = 0;
    for (; i + 28 <= n; i += 24, out += 32)
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), symbols24(in + i));
    return i;
}

__attribute__((target("avx2"))) std::size_t encodeBlocks(const std::uint8_t *in, std::size_t n, char16_t *out)
{
    std::size_t i = 0;
    for (; i + 28 <= n; i += 24, out += 32) {
        const __m256i symbols = symbols24(in + i);
        _mm256_storeu_si256(
            reinterpret_cast<__m256i *>(out), _mm256_cvtepu8_epi16(_mm256_castsi256_si128(symbols)));
        _mm256_storeu_si256(
            reinterpret_cast<__m256i *>(out + 16), _mm256_cvtepu8_epi16(_mm256_extracti128_si256(symbols, 1)));
    }
    return i;
}

#endif

// The vector path for the bulk where the processor has it, the pair table
// for the rest; both give the same characters.
template <typename Char> void encodeFast(std::span<const std::uint8_t> bytes, Char *out, const PairTable<Char> &table)
{
#ifdef PELLUM_BASE64_AVX2
    if (hasAvx2() && bytes.size() >= 28) {
        const std::size_t done = encodeBlocks(bytes.data(), bytes.size(), out);
        bytes = bytes.subspan(done);
        out += done / 3 * 4;
    }
#endif
    encodeWithPairs(bytes, out, table);
}

// The length the text decodes to; none when it is no multiple of four.
template <typename Char> std::optional<std::size_t> decodedLength(const Char *text, std::size_t size)
{
    if (size % 4 != 0)
        return std::nullopt;
    std::size_t padding = 0;
    if (size > 0 && text[size - 1] == Char('=')) {
        padding = 1;
        if (size >= 2 && text[size - 2] == Char('='))
            padding = 2;
    }
    return size / 4 * 3 - padding;
}

// Decodes into room for decodedLength bytes; false for anything not strict.
template <typename Char> bool decodeTo(const Char *text, std::size_t size, std::uint8_t *o)
{
    std::size_t padding = 0;
    if (size > 0 && text[size - 1] == Char('=')) {
        padding = 1;
        if (size >= 2 && text[size - 2] == Char('='))
            padding = 2;
    }
    auto symbol = [&](std::size_t i) -> int {
        const auto c = static_cast<std::uint32_t>(text[i]);
        return c < 256 ? kTable[c] : -1;
    };
    const std::size_t full = padding ? size - 4 : size;
    for (std::size_t i = 0; i < full; i += 4) {
        const int a = symbol(i), b = symbol(i + 1), c = symbol(i + 2), d = symbol(i + 3);
        if ((a | b | c | d) < 0)
            return false;
        const std::uint32_t v
            = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) | (std::uint32_t(c) << 6) | std::uint32_t(d);
        o[0] = static_cast<std::uint8_t>(v >> 16);
        o[1] = static_cast<std::uint8_t>(v >> 8);
        o[2] = static_cast<std::uint8_t>(v);
        o += 3;
    }
    if (padding) {
        const std::size_t i = size - 4;
        const int a = symbol(i), b = symbol(i + 1);
        const int c = padding == 1 ? symbol(i + 2) : 0;
        if ((a | b | c) < 0)
            return false;
        const std::uint32_t v = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) | (std::uint32_t(c) << 6);
        // The unused low bits of the last symbol must be zero.
        if ((padding == 2 && (v & 0xFFFF) != 0) || (padding == 1 && (v & 0xFF) != 0))
            return false;
        o[0] = static_cast<std::uint8_t>(v >> 16);
        if (padding == 1)
            o[1] = static_cast<std::uint8_t>(v >> 8);
    }
    return true;
}

#ifdef PELLUM_BASE64_AVX2

// 32 symbols to 24 bytes: each character is checked and turned into its
// 6-bit value by two nibble lookups, the values of every group of four are
// joined by two multiply-adds, and the three bytes of each group are packed
// together. Writes 32 bytes, of which the last 8 are scratch. False, with
// nothing written, when a character is not of the alphabet (padding
// included): the plain code takes the block from there.
__attribute__((target("avx2"))) inline bool bytes32(const char *in, std::uint8_t *out)
{
    const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in));
    // A bit of the low nibble's class that the high nibble's class shares
    // marks a character outside the alphabet.
    const __m256i classOfLow = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13,
        0x1A, 0x1B, 0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B,
        0x1B, 0x1B, 0x1A);
    const __m256i classOfHigh = _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10,
        0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10,
        0x10, 0x10, 0x10);
    // What to add to a character of each high nibble ('/' apart) to get its
    // value: '+' 19, '/' 16, digits 4, capitals -65, small letters -71.
    const __m256i shiftOfHigh = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16,
        19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    // 0x2F keeps the nibble and clears the top bit, which would make the
    // lookup give zero.
    const __m256i nibble = _mm256_set1_epi8(0x2F);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi32(text, 4), nibble);
    const __m256i low = _mm256_and_si256(text, nibble);
    if (!_mm256_testz_si256(_mm256_shuffle_epi8(classOfLow, low), _mm256_shuffle_epi8(classOfHigh, high)))
        return false;
    const __m256i slash = _mm256_cmpeq_epi8(text, nibble);
    const __m256i values = _mm256_add_epi8(text, _mm256_shuffle_epi8(shiftOfHigh, _mm256_add_epi8(slash, high)));
    // a b c d -> (a << 6 | b) and (c << 6 | d) -> a b c d as 24 bits.
    const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
    const __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
    const __m256i packed = _mm256_shuffle_epi8(groups,
        _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13,
            12, -1, -1, -1, -1));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out),
        _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7)));
    return true;
}

// Decodes whole blocks of 32 symbols while the output has room for the 32
// bytes each writes, up to the first block with a character outside the
// alphabet; returns how many characters it took, a multiple of 32.
__attribute__((target("avx2"))) std::size_t decodeBlocks(const char *text, std::size_t size, std::uint8_t *out,
    std::size_t room)
{
    std::size_t i = 0;
    for (std::size_t o = 0; i + 32 <= size && o + 32 <= room; i += 32, o += 24) {
        if (!bytes32(text + i, out + o))
            break;
    }
    return i;
}

#endif

// The vector path for the bulk where the processor has it, the plain code
// for the rest: the padding, the last symbols, and any block the vector
// path did not take (which the plain code then refuses).
bool decodeFast(const char *text, std::size_t size, std::uint8_t *out, std::size_t length)
{
#ifdef PELLUM_BASE64_AVX2
    if (hasAvx2() && size >= 64) {
        const std::size_t done = decodeBlocks(text, size, out, length);
        text += done;
        size -= done;
        out += done / 4 * 3;
    }
#else
    (void)length;
#endif
    return decodeTo(text, size, out);
}

template <typename Char> bool decodeAny(const Char *text, std::size_t size, std::uint8_t *out, std::size_t length)
{
    if constexpr (std::is_same_v<Char, char>)
        return decodeFast(text, size, out, length);
    else
        return decodeTo(text, size, out);
}

template <typename Char> std::optional<std::vector<std::uint8_t>> decode(const Char *text, std::size_t size)
{
    const std::optional<std::size_t> length = decodedLength(text, size);
    if (!length)
        return std::nullopt;
    std::vector<std::uint8_t> out(*length);
    if (!decodeAny(text, size, out.data(), *length))
        return std::nullopt;
    return out;
}

} // namespace

std::size_t base64EncodedLength(std::size_t n)
{
    return (n + 2) / 3 * 4;
}

void base64EncodeTo(std::span<const std::uint8_t> bytes, char16_t *out)
{
    encodeFast(bytes, out, kPairs);
}

void base64EncodeTo(std::span<const std::uint8_t> bytes, char *out)
{
    encodeFast(bytes, out, kBytePairs);
}

std::string base64Encode(std::span<const std::uint8_t> bytes)
{
    std::string out(base64EncodedLength(bytes.size()), '\0');
    encodeFast(bytes, out.data(), kBytePairs);
    return out;
}

std::optional<std::vector<std::uint8_t>> base64DecodeStrict(std::string_view text)
{
    return decode(text.data(), text.size());
}

std::optional<std::vector<std::uint8_t>> base64DecodeStrict(std::u16string_view text)
{
    return decode(text.data(), text.size());
}

bool base64DecodeStrictInto(std::string_view text, std::vector<std::uint8_t> &out)
{
    const std::optional<std::size_t> length = decodedLength(text.data(), text.size());
    if (!length)
        return false;
    out.resize(*length);
    return decodeFast(text.data(), text.size(), out.data(), *length);
}

bool base64DecodeStrictIntoPlain(std::string_view text, std::vector<std::uint8_t> &out)
{
    const std::optional<std::size_t> length = decodedLength(text.data(), text.size());
    if (!length)
        return false;
    out.resize(*length);
    return decodeTo(text.data(), text.size(), out.data());
}

} // namespace pellum::platform
