/*
 * Checks JSONValue from both ends: which texts parse refuses, which bytes serialize and
 * serializeInOneBuffer give, and that a value written and read back is the same value. Tables fix
 * the exact output, including the form of numbers, the order of keys and the escapes. Tests with
 * long and random strings then cover the room a read text keeps and the places where letters fall
 * against the reader's steps. The tests share no state, and the random one starts from a fixed
 * seed, so a failing round can be repeated.
 */
#include "vault/JSONValue.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <vector>

using namespace pellum;

namespace {

// The marker for a refused input is not JSON, so it cannot equal an expected output and shows in
// the failure message what went wrong.
QByteArray roundTrip(const char *json)
{
    auto v = JSONValue::parse(QByteArrayView(json));
    if (!v)
        return QByteArray("<refused>");
    return v->serialize();
}

} // namespace

TEST(JSONValue, WriterTable)
{
    struct Case {
        const char *in;
        const char *out;
    };
    // Whole numbers below 9e15 in magnitude are written as digits, so 8999999999999999 keeps its
    // sixteen digits while 9e15 becomes 9e+15. Negative zero loses its sign. Keys come out in
    // order of their code units, which puts "A" before "a" and "a" before "b" whatever the input
    // order, and slashes are left unescaped.
    const Case cases[] = {
        { "3.0", "3" },
        { "-0.0", "0" },
        { "-0", "0" },
        { "2.5", "2.5" },
        { "1e16", "1e+16" },
        { "9e15", "9e+15" },
        { "8999999999999999", "8999999999999999" },
        { "-8999999999999999", "-8999999999999999" },
        { "0.1", "0.1" },
        { "1.5e-7", "1.5e-07" },
        { "123456789.125", "123456789.125" },
        { "{\"b\":1,\"a\":[1,2.5,null,true],\"A\":false}", "{\"A\":false,\"a\":[1,2.5,null,true],\"b\":1}" },
        { "\"https://x.org/a/b\"", "\"https://x.org/a/b\"" },
        { "\"a\\/b\"", "\"a/b\"" },
        { "\"tab\\tnl\\nq\\\"bs\\\\\"", "\"tab\\tnl\\nq\\\"bs\\\\\"" },
        { "\"\\u0001\"", "\"\\u0001\"" },
        { "\"\\u00e7\\ud83d\\ude00\"", "\"\xc3\xa7\xf0\x9f\x98\x80\"" },
        { "  [ ]  ", "[]" },
        { "{}", "{}" },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(roundTrip(c.in), QByteArray(c.out)) << c.in;
        // The writer of plaintext payloads writes the same bytes.
        if (auto v = JSONValue::parse(QByteArrayView(c.in))) {
            EXPECT_EQ(v->serializeInOneBuffer(), QByteArray(c.out)) << c.in;
        }
    }
}

// Written in one buffer, reserved for the longest form: every unit a
// six-byte escape, a key of every kind of text, nesting.
TEST(JSONValue, OneBufferHoldsTheLongestForms)
{
    // Collects the 31 controls from 0x01 to 0x1F in one key, so short and six-byte escapes are
    // both needed in a key as well.
    QString controls;
    for (char16_t c = 1; c < 0x20; ++c)
        controls.append(QChar(c));
    JSONObject inner { { controls, JSONValue(QString(4000, QChar(u'\x1f'))) },
        { QStringLiteral("ç😀\"/"), JSONValue(JSONArray { JSONValue(-1e300), JSONValue(true), JSONValue() }) } };
    const JSONValue value(JSONObject { { QStringLiteral("a"), JSONValue(std::move(inner)) },
        { QStringLiteral("b"), JSONValue(JSONArray { JSONValue(QStringLiteral("x")), JSONValue(JSONObject {}) }) } });
    const QByteArray written = value.serializeInOneBuffer();
    // serialize is the reference: the one-buffer writer has to give the same bytes, not just
    // equivalent JSON.
    EXPECT_EQ(written, value.serialize());
    EXPECT_GE(written.capacity(), written.size());
}

TEST(JSONValue, ShortestFormReadsBackAsTheSameDouble)
{
    // 0.1 + 0.2 needs 17 digits, 0.30000000000000004, to be told from its neighbours; 9.0e15 + 2
    // needs its last digit although it is past the limit for plain digits; the last two are the
    // smallest subnormal and the smallest normal double. The comparison below is exact on purpose.
    for (double d : { 0.1 + 0.2, 1.0 / 3.0, 9.0e15 + 2, -1e300, 5e-324, 2.2250738585072014e-308 }) {
        const QByteArray text = JSONValue(d).serialize();
        auto back = JSONValue::parse(text);
        ASSERT_TRUE(back) << text.constData();
        EXPECT_EQ(back->number(), d) << text.constData();
    }
}

TEST(JSONValue, RefusesWhatIsNotStrictJSON)
{
    // Besides broken syntax the list holds well-formed numbers that a double cannot carry: 1e400
    // would become infinity and 1e-400 zero, and both are refused instead of being changed
    // silently. Comments, bare keys and single quotes are extensions the parser does not take.
    const char *refused[] = {
        "",
        "{",
        "[1,]",
        "{\"a\":1,}",
        "// c\n{}",
        "{a:1}",
        "'x'",
        "01",
        "1.",
        ".5",
        "+1",
        "1e",
        "NaN",
        "Infinity",
        "1e400",
        "-1e400",
        "1e-400",
        "\"\\ud800\"",
        "\"\\udc00\"",
        "\"\\ud800x\"",
        "\"\\x\"",
        "\"a\nb\"",
        "\"\xff\"",
        "\"\xc0\xaf\"",
        "\"\xed\xa0\x80\"",
        "[1] 2",
        "tru",
        "nulll",
    };
    for (const char *text : refused)
        EXPECT_FALSE(JSONValue::parse(QByteArrayView(text))) << text;
}

TEST(JSONValue, NestingIsBounded)
{
    // Depth is what is refused here, not form: both texts are balanced, and the second differs
    // from the first in its number of brackets alone.
    EXPECT_TRUE(JSONValue::parse(QByteArray(500, '[') + QByteArray(500, ']')));
    EXPECT_FALSE(JSONValue::parse(QByteArray(100000, '[') + QByteArray(100000, ']')));
}

TEST(JSONValue, EqualityIsByCaseAndContent)
{
    auto a = JSONValue::parse("{\"x\":1,\"y\":[true,null]}");
    // Differs from the first text in the order of its keys and in 1.0 for 1, neither of which is
    // part of the value.
    auto b = JSONValue::parse("{\"y\":[true,null],\"x\":1.0}");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
    // Values of different kinds are unequal even where C++ would convert one to the other, as with
    // false and 0.
    EXPECT_FALSE(JSONValue(1) == JSONValue("1"));
    EXPECT_FALSE(JSONValue(false) == JSONValue(0));
    EXPECT_FALSE(JSONValue(nullptr) == JSONValue(JSONArray {}));
    EXPECT_FALSE(*JSONValue::parse("[1,2]") == *JSONValue::parse("[2,1]"));
}

TEST(JSONValue, LastDuplicateKeyWins)
{
    auto v = JSONValue::parse("{\"a\":1,\"a\":2}");
    ASSERT_TRUE(v);
    // A repeated key is not an error at this level. VaultFile is stricter and refuses such a file,
    // as the store's tests show.
    EXPECT_EQ(v->object().at(QStringLiteral("a")).number(), 2);
}

TEST(JSONValue, WriterRefusesWhatCannotBeRead)
{
    // JSON has no form for infinity, and a lone surrogate has no UTF-8 form. Written anyway,
    // either would give text that parse refuses, so the writer throws.
    EXPECT_THROW(JSONValue(std::numeric_limits<double>::infinity()).serialize(), JSONWriteError);
    EXPECT_THROW(JSONValue(QString(QChar(0xd800))).serialize(), JSONWriteError);
}

TEST(JSONValue, LongTextsKeepNoMoreRoomThanTheirBytes)
{
    // A vault holds thousands of note bodies: each read text may take the
    // room of its bytes, never a rounded-up block of twice that.
    struct Case {
        const char *name;
        QString text;
    };
    const std::vector<Case> cases {
        { "ASCII", QString(2'000, QLatin1Char('a')) },
        { "Turkish", QString::fromUtf8("çalışma öğleden sonra ").repeated(90) },
        { "beyond the BMP", QString::fromUtf8("🔐 kasa ").repeated(250) },
        { "escapes", QStringLiteral("\"\\/\n").repeated(500) },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray json = JSONValue(c.text).serialize();
        const auto read = JSONValue::parse(json);
        ASSERT_TRUE(read && read->isString());
        EXPECT_EQ(read->string(), c.text);
        // Two limits apply. The 2,000 ASCII letters make 2,002 bytes of JSON, so a block of 4,000
        // units fails the first. For the escapes, 2,000 units make 3,502 bytes, and there the
        // second is the tighter one: 2,000 + 666 = 2,666 units.
        EXPECT_LE(read->string().capacity(), json.size());
        EXPECT_LE(read->string().capacity(), c.text.size() + c.text.size() / 3);
    }
}

TEST(JSONValue, TextsOfMixedLettersReadAsTheirPiecesWhereverTheyFall)
{
    // Strings built from pieces whose meaning is known, at every offset
    // against the reader's sixteen-byte steps: valid ones read as the
    // pieces' texts put together, a string with any broken piece is refused.
    struct Piece {
        QByteArray bytes;
        std::optional<QString> text; // none: the string is refused
    };
    // The order of this table is used below: the first twelve pieces are valid, places 2 to 5 are
    // the two-byte letters, and the broken pieces come last.
    const std::vector<Piece> pieces {
        { "a", QStringLiteral("a") },
        { "Kz9 ", QStringLiteral("Kz9 ") },
        { "\xC5\x9F", QStringLiteral("ş") },
        { "\xC4\xB1", QStringLiteral("ı") },
        { "\xC2\x80", QString(QChar(0x80)) },
        { "\xDF\xBF", QString(QChar(0x7FF)) },
        { "\xE2\x82\xAC", QStringLiteral("€") },
        { "\xF0\x9F\x94\x90", QStringLiteral("🔐") },
        { "\\n", QStringLiteral("\n") },
        { "\\/", QStringLiteral("/") },
        { "\\\"", QStringLiteral("\"") },
        { "\\u00e7", QStringLiteral("ç") },
        { "\xC3", std::nullopt }, // a lead byte alone
        { "\x9F", std::nullopt }, // a second byte alone
        { "\xC3\xC3", std::nullopt },
        { "\xC0\x80", std::nullopt }, // overlong
        { "\xC1\xBF", std::nullopt }, // overlong
        { "\xED\xA0\x80", std::nullopt }, // a surrogate
        { "\xF4\x90\x80\x80", std::nullopt }, // beyond U+10FFFF
        { "\xFF", std::nullopt },
        { "\x01", std::nullopt },
    };
    // Has to equal the number of valid pieces at the front of the table; a valid piece added there
    // moves this number and possibly the range of two-byte letters too.
    constexpr std::size_t kValid = 12;
    // The standard fixes the numbers this generator gives for a seed, and they are used through
    // plain remainders, so the strings are the same on each run.
    std::mt19937 rng(20);
    for (int round = 0; round < 4'000; ++round) {
        // Mostly letters of two bytes in a row, as in Turkish text.
        const bool broken = round % 4 == 0;
        QByteArray inner;
        QString expected;
        const int count = 1 + static_cast<int>(rng() % 40);
        // Lies within the count, so a broken round really contains its broken piece. It is drawn
        // in valid rounds as well.
        const int brokenAt = static_cast<int>(rng() % static_cast<unsigned>(count));
        for (int i = 0; i < count; ++i) {
            std::size_t which = rng() % kValid;
            // Half of the picks from 6 up are moved to the two-byte letters, which raises their
            // share from 4 in 12 to about 7 in 12.
            if (which >= 6 && rng() % 2)
                which = 2 + rng() % 4;
            // No valid piece begins with a second byte, so a lead byte placed here cannot be
            // completed by the piece behind it, and the whole string stays broken.
            if (broken && i == brokenAt)
                which = kValid + rng() % (pieces.size() - kValid);
            inner += pieces[which].bytes;
            if (pieces[which].text)
                expected += *pieces[which].text;
        }
        // Seventeen offsets pass through a whole sixteen-byte step and return to its start, so
        // each piece meets the edge of a step from both sides.
        for (int offset = 0; offset < 17; ++offset) {
            const QByteArray json = "[\"" + QByteArray(offset, 'x') + inner + "\"]";
            const auto read = JSONValue::parse(json);
            ASSERT_EQ(read.has_value(), !broken) << round << " " << offset << " " << inner.toHex().toStdString();
            if (!read)
                continue;
            ASSERT_EQ(read->array().at(0).string(), QString(offset, QLatin1Char('x')) + expected)
                << round << " " << offset;
        }
    }
}
