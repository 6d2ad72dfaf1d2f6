// The note reader decodes straight from the bytes; the JSON text reader
// takes sixteen bytes at a time, or one where it is told to. Both are held to plain reference readers
// on thousands of damaged inputs: whatever one accepts, refuses or gives,
// the other does too.
#include "vault/JSONText.h"
#include "vault/JSONValue.h"
#include "vault/NotePayload.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace pellum;

namespace {

// The note as the generic tree gives it: the reference for the reader.
std::optional<NotePayload> throughTheTree(QByteArrayView bytes)
{
    auto object = parseJSONObject(bytes);
    if (!object)
        return std::nullopt;
    return NotePayload::fromObject(*object);
}

// Printable form of a damaged input for a failure message.
std::string shown(const QByteArray &bytes)
{
    std::string out;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7f && u != '\\') {
            out += c;
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", u);
            out += buf;
        }
    }
    return out;
}

// Bytes that matter to a JSON reader: structure, escapes, the lead and
// continuation bytes of UTF-8, overlong and surrogate forms.
const QByteArray kAlphabet = QByteArray("{}[]:,\"\\ \t\n/u0aAfFe.-+tn5") + QByteArray("\x00\x1f\x7f", 3)
    + QByteArray("\x80\xbf\xc0\xc1\xc2\xc3\xdf\xe0\xed\xef\xf0\xf4\xf5\xff");

// One random damage: a byte replaced, inserted or removed, a span repeated
// or the end cut off.
QByteArray mutated(const QByteArray &seed, std::mt19937 &rng)
{
    QByteArray out = seed;
    std::uniform_int_distribution<int> kind(0, 5);
    const int rounds = 1 + static_cast<int>(rng() % 3);
    for (int r = 0; r < rounds; ++r) {
        const qsizetype at = out.isEmpty() ? 0 : static_cast<qsizetype>(rng() % static_cast<unsigned>(out.size()));
        const char byte = kAlphabet.at(static_cast<qsizetype>(rng() % static_cast<unsigned>(kAlphabet.size())));
        switch (kind(rng)) {
        case 0:
        case 1:
            if (!out.isEmpty())
                out[at] = byte;
            break;
        case 2:
            out.insert(at, byte);
            break;
        case 3:
            if (!out.isEmpty())
                out.remove(at, 1);
            break;
        case 4: {
            const qsizetype n = std::min<qsizetype>(out.size() - at, 1 + static_cast<qsizetype>(rng() % 12));
            out.insert(at, out.mid(at, n));
            break;
        }
        default:
            out.truncate(at);
        }
    }
    return out;
}

// Notes with every key, every kind of value and the forms a key or a text
// may take.
std::vector<QByteArray> noteSeeds()
{
    const QByteArray id = "123e4567-e89b-12d3-a456-426614174000";
    return {
        "{}",
        " { \"title\" : \"Toplantı\" , \"body\":\"Yarın sabah\\nproje takvimi, müşteri görüşmesi; şirket bütçesi ve "
        "rapor için öneri.\",\"notebook\":\"İş\",\"tags\":[\"etiket\",\"ğ\"],\"pinned\":true,\"createdAt\":"
        "\"2024-03-05T14:07:09.123Z\",\"modifiedAt\":\"2024-03-06T10:00:00Z\"}\r\n",
        "{\"ti\\u0074le\":\"escaped key\",\"b\\u006fdy\":\"\\ud83d\\udd10 kasa \\\"alıntı\\\" \\\\ \\/ \\t\",\"title\":"
        "7,\"title\":\"last\"}",
        "{\"attachments\":[{\"id\":\"" + id
            + "\",\"name\":\"a.jpg\",\"mime\":\"image/jpeg\",\"size\":10},{\"id\":"
              "\"bad\"},5,null],\"body\":\""
            + QByteArray("ABCDEFGHIJKLMNOP", 16).repeated(5) + "\"}",
        "{\"attachments\":\"not a list\",\"zeta\":{\"list\":[1,2.5e3,-0,null,true,false,{\"x\":[]}]},\"bodyX\":3.0,"
        "\"pinned\":\"yes\",\"tags\":{\"a\":1},\"createdAt\":5,\"modifiedAt\":\"not a date\"}",
        "{\"attachments\":null,\"notebook\":null,\"ağaç\":\"key beyond ASCII\",\"k\\u00e9y\":[[[[\"deep\"]]]],"
        "\"body\":\"🔐 emoji and 中文 and ASCII long enough to pass a whole block of sixteen bytes at once\"}",
        "{\"pinned\":false,\"pinned\":true,\"tags\":[\"a\"],\"tags\":\"b\",\"createdAt\":\"2020-01-01T00:00:00.000Z\","
        "\"createdAt\":\"2021-02-03T04:05:06.789+03:00\",\"extra\":1,\"extra\":{\"twice\":true}}",
    };
}

} // namespace

TEST(NoteDecoding, DamagedNotesDecodeAsThroughTheJSONTree)
{
    std::mt19937 rng(20);
    int accepted = 0;
    int refused = 0;
    for (const QByteArray &seed : noteSeeds()) {
        ASSERT_TRUE(throughTheTree(seed)) << shown(seed);
        ASSERT_EQ(NotePayload::decode(seed), throughTheTree(seed)) << shown(seed);
        for (int i = 0; i < 4'000; ++i) {
            const QByteArray bytes = mutated(seed, rng);
            const auto direct = NotePayload::decode(bytes);
            const auto reference = throughTheTree(bytes);
            ASSERT_EQ(direct.has_value(), reference.has_value()) << shown(bytes);
            if (direct) {
                ASSERT_EQ(*direct, *reference) << shown(bytes);
                ++accepted;
            } else {
                ++refused;
            }
        }
    }
    // Both outcomes were met often enough to mean something.
    EXPECT_GT(accepted, 2'000);
    EXPECT_GT(refused, 2'000);
}

namespace {

// The rest of a JSON string read one byte at a time: the reference for the
// sixteen-byte reader. Gives the text and where the reading ended.
std::optional<std::pair<QString, qsizetype>> readOneByOne(const QByteArray &in, qsizetype start)
{
    std::u16string out;
    qsizetype i = start;
    const qsizetype n = in.size();
    auto byte = [&](qsizetype k) { return static_cast<unsigned char>(in.at(k)); };
    auto hex4 = [&](qsizetype k, char16_t &u) {
        if (n - k < 4)
            return false;
        unsigned v = 0;
        for (qsizetype j = k; j < k + 4; ++j) {
            const char c = in.at(j);
            const int d = (c >= '0' && c <= '9') ? c - '0'
                : (c >= 'a' && c <= 'f')         ? c - 'a' + 10
                : (c >= 'A' && c <= 'F')         ? c - 'A' + 10
                                                 : -1;
            if (d < 0)
                return false;
            v = v * 16 + static_cast<unsigned>(d);
        }
        u = static_cast<char16_t>(v);
        return true;
    };
    for (;;) {
        if (i >= n)
            return std::nullopt;
        const unsigned char c = byte(i);
        if (c == '"')
            return std::pair { QString::fromStdU16String(out), i + 1 };
        if (c < 0x20)
            return std::nullopt;
        if (c == '\\') {
            if (i + 1 >= n)
                return std::nullopt;
            const char e = in.at(i + 1);
            i += 2;
            const char *simple = "\"\\/bfnrt";
            const char16_t meant[] = { u'"', u'\\', u'/', u'\b', u'\f', u'\n', u'\r', u'\t' };
            if (const char *hit = e ? std::strchr(simple, e) : nullptr) {
                out += meant[hit - simple];
                continue;
            }
            if (e != 'u')
                return std::nullopt;
            char16_t u = 0;
            if (!hex4(i, u))
                return std::nullopt;
            i += 4;
            if (QChar::isLowSurrogate(u))
                return std::nullopt;
            if (QChar::isHighSurrogate(u)) {
                char16_t low = 0;
                if (n - i < 6 || in.at(i) != '\\' || in.at(i + 1) != 'u' || !hex4(i + 2, low)
                    || !QChar::isLowSurrogate(low))
                    return std::nullopt;
                i += 6;
                out += u;
                out += low;
                continue;
            }
            out += u;
            continue;
        }
        if (c < 0x80) {
            out += static_cast<char16_t>(c);
            ++i;
            continue;
        }
        const int extra = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 && c < 0xF0 ? 2 : c >= 0xC0 && c < 0xE0 ? 1 : -1;
        if (extra < 0 || n - i < extra + 1)
            return std::nullopt;
        char32_t cp = c & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            if ((byte(i + k) & 0xC0) != 0x80)
                return std::nullopt;
            cp = (cp << 6) | (byte(i + k) & 0x3F);
        }
        const char32_t least[] = { 0, 0x80, 0x800, 0x10000 };
        if (cp < least[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return std::nullopt;
        i += extra + 1;
        if (cp >= 0x10000) {
            out += QChar::highSurrogate(cp);
            out += QChar::lowSurrogate(cp);
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
}

} // namespace

TEST(JSONText, DamagedTextsReadAsOneByteAtATime)
{
    // Texts of many lengths, so that every special byte falls at every
    // place of a sixteen- and a 32-byte block, with something after the
    // closing quote.
    const std::vector<QByteArray> pieces { "plain ascii words ", "çalışma öğle ", "\\n\\\"\\\\\\/\\u00e7 ",
        "\\t\\r\\b\\f\\n", "yarın sabah toplantı notları için ", "🔐\\ud83d\\udd10 ", "中文 ", "x" };
    std::mt19937 rng(2020);
    int accepted = 0;
    int refused = 0;
    for (int i = 0; i < 30'000; ++i) {
        QByteArray text;
        const int parts = 1 + static_cast<int>(rng() % 16);
        for (int k = 0; k < parts; ++k)
            text += pieces[rng() % pieces.size()];
        text += "\",1]";
        if (i % 4 != 0)
            text = mutated(text, rng);
        const auto reference = readOneByOne(text, 0);
        for (const auto lanes : { jsontext::Lanes::widest, jsontext::Lanes::scalar }) {
            const char *p = text.constData();
            QString out;
            const bool ok = jsontext::readString(p, text.constData() + text.size(), out, lanes);
            ASSERT_EQ(ok, reference.has_value()) << shown(text);
            if (ok) {
                ASSERT_EQ(out, reference->first) << shown(text);
                ASSERT_EQ(p - text.constData(), reference->second) << shown(text);
                ++accepted;
            } else {
                ++refused;
            }
        }
    }
    EXPECT_GT(accepted, 3'000);
    EXPECT_GT(refused, 3'000);
}
